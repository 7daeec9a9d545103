#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace servertest {

// drivetown-server started as a child with its output in a file, for tests that stop it the
// hard way and start it again. The destructor kills what is still running.
class ServerChild {
public:
    ServerChild(std::string logFile, std::vector<std::string> args) : logFile(std::move(logFile)) {
        const int log = ::open(this->logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log < 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            std::string program = DRIVETOWN_SERVER_BINARY;
            std::vector<char*> argv{program.data()};
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(log);
    }
    ~ServerChild() { Stop(SIGKILL); }
    static bool Built() { return ::access(DRIVETOWN_SERVER_BINARY, X_OK) == 0; }
    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;

    // The port from the "Listening on" line; 0 when the server ended or said nothing in time.
    unsigned short WaitUntilListening(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        static const std::regex kListening("Listening on https?://[^:]+:([0-9]+)/");
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline && Running()) {
            std::smatch match;
            const std::string output = Output();
            if (std::regex_search(output, match, kListening)) {
                return static_cast<unsigned short>(std::stoi(match[1].str()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // Sends the signal and waits for the end; the exit code, or 128 + the signal that ended it.
    std::optional<int> Stop(int signal, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        if (pid <= 0) return exitCode;
        ::kill(pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        int status = 0;
        while (true) {
            const pid_t ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == pid || (ended < 0 && errno == ECHILD)) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode;
    }

    bool Running() {
        if (pid <= 0) return false;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return true;
        pid = -1;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }

    std::string Output() const {
        std::ifstream in(logFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string logFile;
    pid_t pid = -1;
    std::optional<int> exitCode;
};

}  // namespace servertest
