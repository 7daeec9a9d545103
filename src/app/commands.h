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

namespace app {

struct DemoOptions {
    int clients = 3;
    double seconds = 20;
    std::string json;  // the summary as JSON, when set
    std::string plot;  // a PNG of the paths and their copies, when set
};

// The reference server in-process and N autopiloted clients in the city's room, stepped in
// turn in real time; exits 0 only when every client saw every other one.
int Demo(const DemoOptions& options);

}  // namespace app
