#pragma once
#include <string>
#include <vector>

#include "platform/math.h"

namespace app {

// One client's drive as the plot draws it: where the car really went, and where each other
// client's remote copy of it went.
struct PlottedClient {
    std::vector<engine::Vector3> path;
    std::vector<std::vector<engine::Vector3>> copiesSeenByOthers;
};

// The city's streets from above with every client's path (a line in its colour) and the
// others' copies of it (dots of a lighter shade), written as a PNG. False when it cannot be
// written.
bool WriteDemoPlot(const std::string& file, const std::vector<PlottedClient>& clients);

// The colour name of a client's lines in the plot, for the legend the demo prints.
const char* PlotColourName(std::size_t client);

}  // namespace app
