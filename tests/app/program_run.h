#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

namespace program_run {

// Replaces the child with the program, HOME and XDG_DATA_HOME inside home.
[[noreturn]] inline void Exec(const std::string& binary, const std::vector<std::string>& args, const TempDir& home) {
    const std::string homeVariable = "HOME=" + home.File("home");
    const std::string dataVariable = "XDG_DATA_HOME=" + home.File("data");
    std::string program = binary;
    std::vector<std::string> copies = args;
    std::vector<char*> argv{program.data()};
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    std::vector<char*> environment{path.data(), const_cast<char*>(homeVariable.c_str()),
                                   const_cast<char*>(dataVariable.c_str()), nullptr};
    ::execve(program.c_str(), argv.data(), environment.data());
    ::_exit(127);
}

}  // namespace program_run

// Runs a program to its end, its two outputs kept apart; a program silent for `quiet` is killed.
inline Outcome RunProgram(const std::string& binary, const std::vector<std::string>& args, const TempDir& home,
                          int quietMilliseconds = 30000) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        program_run::Exec(binary, args, home);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    Outcome run;
    pollfd ends[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* targets[2] = {&run.out, &run.err};
    bool hung = false;
    for (int open = 2; open > 0;) {
        if (::poll(ends, 2, quietMilliseconds) <= 0) {  // a hung program fails the test instead of hanging it
            hung = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || !(ends[i].revents & (POLLIN | POLLHUP))) continue;
            char chunk[4096];
            const ssize_t got = ::read(ends[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                targets[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                ::close(ends[i].fd);
                ends[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& end : ends) {
        if (end.fd >= 0) ::close(end.fd);
    }
    int status = 0;
    // Both pipes close a moment before the child can be reaped, so wait for it unless it hung.
    if (hung) ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    if (hung) return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A program running beside the test, both outputs into one file; stopped with the object.
class BackgroundProgram {
public:
    BackgroundProgram(const std::string& binary, const std::vector<std::string>& args, const TempDir& home,
                      std::string logFile)
        : log(std::move(logFile)) {
        child = ::fork();
        if (child == 0) {
            const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(file, STDOUT_FILENO);
            ::dup2(file, STDERR_FILENO);
            program_run::Exec(binary, args, home);
        }
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram() {
        if (child <= 0) return;
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
    }

    std::string Output() const {
        std::ifstream in(log, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Waits (up to `limit`) for the output to hold `mark`; returns the output.
    std::string WaitFor(const std::string& mark, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string seen = Output();
        while (seen.find(mark) == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen = Output();
        }
        return seen;
    }

private:
    std::string log;
    pid_t child = -1;
};

// drivetown-server on a free loopback port, its accounts in the home's folder.
struct ChildServer {
    BackgroundProgram program;
    std::string url;  // empty when it did not start

    ChildServer(const std::string& binary, const TempDir& home)
        : program(binary, {"--port", "0", "--db", home.File("accounts.db")}, home, home.File("server.log")) {
        const std::string listening = program.WaitFor("/drivetown/", std::chrono::seconds(20));
        const std::string prefix = "http://127.0.0.1:";
        const std::size_t at = listening.find(prefix);
        if (at == std::string::npos) return;
        const std::size_t end = listening.find('/', at + prefix.size());
        if (end != std::string::npos) url = listening.substr(at, end + 1 - at);
    }
};
