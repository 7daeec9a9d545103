/*
 * Starts drivetown-server as a child and checks its command line, its first answers, its reaction
 * to signals and its handling of idle connections. ServerProcess gathers stdout and stderr through
 * one pipe, and its waiting methods are what pull text out of that pipe, so output has to be
 * awaited before AllOutput can show it. The tests that need a connection pass port 0, read the
 * real port from the "Listening on" line and then talk to it with a LoopbackClient.
 */
#include <chrono>
#include <csignal>
#include <optional>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_client.h"
#include "server_test_support.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// drivetown-server as a child process, its stdout and stderr read through one pipe.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& args) {
        int pipeEnds[2];
        // Close-on-exec keeps the original pipe ends out of the server, while the copies made by
        // dup2 stay open across execv. If the pipe cannot be made, pid and output stay -1.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::dup2(pipeEnds[1], STDERR_FILENO);
            std::vector<char*> argv;
            std::string program = DRIVETOWN_SERVER_BINARY;
            argv.push_back(program.data());
            // execv wants writable char pointers, so the arguments are copied. argv points into
            // program and copies, and neither may change or go away before the execv call.
            std::vector<std::string> copies = args;
            for (auto& arg : copies) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        // The parent has closed its write end. Otherwise the pipe would never report end of
        // output, even after the server is gone.
        output = pipeEnds[0];
    }

    ~ServerProcess() {
        // Once WaitForExit has reaped the child, its pid may belong to another process, so exited
        // prevents a kill by a stale number.
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0) ::close(output);
    }

    // Reads output until the pattern matches a line; empty on timeout or end of output.
    std::optional<std::smatch> WaitForLine(const std::regex& pattern, std::chrono::milliseconds wait = 10s) {
        // Fixed once for the whole call, so a server that keeps printing other lines cannot
        // stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (true) {
            // Lines already received are searched before more is read. After a match the rest
            // stays in pending, so the next call goes on behind the matched line.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                std::smatch match;
                // The match holds iterators into the stored line, which is why a temporary string
                // is not searched. Take the text out of it before the next call that adds lines.
                if (std::regex_search(lines.back(), match, pattern)) return match;
            }
            if (!ReadSome(deadline)) return std::nullopt;
        }
    }

    // The exit code, or empty when the process did not end in time.
    std::optional<int> WaitForExit(std::chrono::milliseconds wait = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Draining comes before waiting: a child blocked on a full pipe could not exit. The loop
        // ends at end of output or at the deadline, and the text stays in pending.
        while (ReadSome(deadline)) {
        }
        int status = 0;
        // The pipe can close a moment before the process can be reaped, hence the polling. If
        // draining used up the time, the result is empty and the destructor does the killing.
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                // Death by a signal is kept apart from a clean exit: SIGTERM, 15, gives 143, which
                // a test expecting 0 rejects.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    std::string AllOutput() const {
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        // The unsplit remainder is added too, since WaitForExit does not cut its text into lines.
        return all + pending;
    }

    pid_t pid = -1;

private:
    bool ReadSome(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The rest is cut to whole milliseconds, so under 1 ms counts as over. A negative value
        // must not get through, because poll would take it as a wait without end.
        if (left <= 0ms || output < 0) return false;
        pollfd ready{output, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t got = ::read(output, chunk, sizeof chunk);
        // A closed pipe also wakes poll, and read then returns 0, which ends the callers' loops.
        if (got <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int output = -1;
    bool exited = false;
    std::string pending;
    std::vector<std::string> lines;
};

TEST(ServerProcess, HelpNamesEveryFlag) {
    ServerProcess help({"--help"});
    // Has to come before AllOutput, because this wait is what reads the help text.
    ASSERT_EQ(help.WaitForExit(), 0);
    for (const char* flag : {"--host", "--port", "--db", "--game-folder", "--config", "--player-timeout",
                             "--idle-timeout", "--max-connections", "--max-connections-per-address",
                             "--password-threads", "--cert", "--key"}) {
        EXPECT_THAT(help.AllOutput(), HasSubstr(flag));
    }
}

TEST(ServerProcess, BadFlagsStopItBeforeItListens) {
    servertest::TempDir dir;
    const std::vector<std::vector<std::string>> kBad = {
        {"--config", "2000%12"},
        {"--player-timeout", "0"},
        {"--idle-timeout", "0"},
        {"--idle-timeout", "4000"},
        {"--game-folder", "a b"},
        {"--max-connections", "0"},
        {"--max-connections-per-address", "0"},
        {"--password-threads", "0"},
        {"--cert", dir.File("missing.pem"), "--key", dir.File("missing.key")},
    };
    for (auto args : kBad) {
        // Port and database are valid in each case, which leaves the listed flag as the reason to
        // refuse. The loop takes args by value so that they can be appended.
        args.insert(args.end(), {"--port", "0", "--db", dir.File("a.db")});
        ServerProcess server(args);
        const std::optional<int> code = server.WaitForExit();
        // No exit code means the server was still running after ten seconds, so it had accepted
        // the flag.
        ASSERT_TRUE(code.has_value()) << args[0];
        EXPECT_NE(*code, 0) << args[0];
        EXPECT_THAT(server.AllOutput(), ::testing::Not(HasSubstr("Listening"))) << args[0];
    }
}

struct RunCase {
    std::vector<std::string> extraArgs;
    const char* timeoutText;
    int stopSignal;
};

TEST(ServerProcess, ServesTheConfigurationAndStopsCleanlyOnASignal) {
    // Without --player-timeout the expected 6500 ms equals 500 * (10 + 3) from the config string.
    // In the second run the flag's 1.5 seconds takes its place.
    const RunCase kRuns[] = {
        {{"--config", "500%10%3"}, "player timeout 6500 ms", SIGTERM},
        {{"--config", "500%10%3", "--player-timeout", "1.5"}, "player timeout 1500 ms", SIGINT},
    };
    for (const auto& run : kRuns) {
        servertest::TempDir dir;
        std::vector<std::string> args = {"--port", "0", "--db", dir.File("accounts.db")};
        args.insert(args.end(), run.extraArgs.begin(), run.extraArgs.end());
        ServerProcess server(args);
        const std::regex listeningLine("Listening on http://127\\.0\\.0\\.1:([0-9]+)/drivetown/");
        const auto listening = server.WaitForLine(listeningLine);
        ASSERT_TRUE(listening.has_value()) << server.AllOutput();
        // AllOutput reads nothing new, so the timeout text must have arrived by the time the
        // listening line was found.
        EXPECT_THAT(server.AllOutput(), HasSubstr(run.timeoutText));
        const auto port = static_cast<unsigned short>(std::stoi((*listening)[1].str()));

        servertest::LoopbackClient client(port);
        ASSERT_TRUE(client.Connect()) << client.error();
        EXPECT_EQ(client.Post("/drivetown/setuper.php", "Request=Config").body, "Config?500%10%3");
        const auto auth =
            client.Post("/drivetown/usercontroller.php", "Request=Auth&Login=PROCESSTEST1&Password=abcdef0123456789");
        // The database is new, so the first account gets id 1, and the second 1 marks it as made
        // by this sign-in.
        EXPECT_TRUE(auth.body.starts_with("Auth?1|1|")) << auth.body;

        // The client's connection is still open here, so the server has to end with a live
        // connection and close it, as checked below.
        ASSERT_EQ(::kill(server.pid, run.stopSignal), 0);
        EXPECT_EQ(server.WaitForExit(), 0) << server.AllOutput();
        EXPECT_THAT(server.AllOutput(), HasSubstr("Stopped"));
        EXPECT_TRUE(client.ClosedByServer()) << client.error();
    }
}

// Behind a balancer the server must not close a kept-alive connection the balancer may be
// sending on, so how long it waits is the operator's to set.
TEST(ServerProcess, IdleConnectionsAreClosedAfterTheIdleTimeout) {
    struct IdleCase {
        const char* seconds;
        std::chrono::milliseconds watch;
        bool closed;
    };
    // The 30 second case is watched for 1.5 s, three times the short timeout, so a server that
    // ignored the flag's value and used half a second would be caught without waiting out the 30.
    const IdleCase kCases[] = {
        {"0.5", std::chrono::seconds(3), true},
        {"30", std::chrono::milliseconds(1500), false},
    };
    for (const IdleCase& idle : kCases) {
        servertest::TempDir dir;
        ServerProcess server({"--port", "0", "--db", dir.File("accounts.db"), "--idle-timeout", idle.seconds});
        const auto listening = server.WaitForLine(std::regex("Listening on http://127\\.0\\.0\\.1:([0-9]+)/"));
        ASSERT_TRUE(listening.has_value()) << server.AllOutput();
        const auto port = static_cast<unsigned short>(std::stoi((*listening)[1].str()));

        servertest::LoopbackClient client(port);
        ASSERT_TRUE(client.Connect()) << client.error();
        ASSERT_EQ(client.Post("/drivetown/setuper.php", "Request=Config").body, "Config?2000%12%2");
        const auto since = std::chrono::steady_clock::now();
        EXPECT_EQ(client.ClosedByServer(idle.watch), idle.closed) << idle.seconds;
        // The 50 ms below the half second allow for the client starting its clock later than the
        // server, after the answer has travelled back.
        if (idle.closed) EXPECT_GE(std::chrono::steady_clock::now() - since, std::chrono::milliseconds(450));
        ASSERT_EQ(::kill(server.pid, SIGTERM), 0);
        EXPECT_EQ(server.WaitForExit(), 0) << server.AllOutput();
    }
}

}  // namespace
