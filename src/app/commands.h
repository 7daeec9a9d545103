#pragma once
#include <string>

namespace app {

struct NetOptions {
    std::string action;  // "config", "auth", "rooms" or "join"
    std::string room;    // of "join"
    std::string server;
    std::string gameFolder = "drivetown";
    std::string caFile;
    double timeout = 10;
};

// Sends one request as a tool (the world does not play) and prints the server's answer.
int Net(const NetOptions& options);

}  // namespace app
