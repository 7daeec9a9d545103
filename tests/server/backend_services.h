#pragma once
// Redis, PostgreSQL and nginx started by a test on free loopback ports, each in a temp folder of
// its own, stopped (and the folder removed) when the object goes, also when the test fails.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <postgresql/libpq-fe.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace servertest {

inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

inline bool PortAccepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

inline bool WaitForPort(int port, std::chrono::milliseconds wait = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (PortAccepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The first of the paths that is an executable file; empty when none is.
inline std::string FindProgram(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A PostgreSQL program of the newest installed version.
inline std::string FindPostgresProgram(const std::string& name) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        found.push_back((version.path() / "bin" / name).string());
    }
    std::sort(found.rbegin(), found.rend());
    return FindProgram(found);
}

// PostgreSQL refuses to run as root; as root its programs run as this user.
struct RunAs {
    uid_t uid = 0;
    gid_t gid = 0;
    bool needed = false;
};
inline RunAs UnprivilegedUser() {
    RunAs user;
    if (::geteuid() != 0) return user;
    for (const char* name : {"postgres", "nobody"}) {
        if (const passwd* entry = ::getpwnam(name)) {
            user = {entry->pw_uid, entry->pw_gid, true};
            break;
        }
    }
    return user;
}

// A child process killed with the test process, its output in a file.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::string& logFile, RunAs user = {}) {
        pid = ::fork();
        if (pid != 0) return;
        ::setpgid(0, 0);
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        if (user.needed && (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)) {
            ::_exit(126);
        }
        // After setuid, which clears it: the child dies with the test, even when the test crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (auto& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ~ChildProcess() { Stop(SIGTERM); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends the signal and waits; after five seconds the process (group) is killed.
    void Stop(int signal = SIGTERM) {
        if (pid <= 0) return;
        ::kill(pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(-pid, SIGKILL);  // whatever it started itself (nginx workers)
        pid = -1;
    }
    // Exit status after the process ended, -1 while it runs or when it was signalled.
    int WaitExit() {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Running() const { return pid > 0 && ::kill(pid, 0) == 0; }

private:
    pid_t pid = -1;
};

// A folder the unprivileged user may write (the temp folder itself stays private to others).
inline void HandOver(const std::filesystem::path& folder, const RunAs& user) {
    if (!user.needed) return;
    ::chmod(folder.parent_path().c_str(), 0711);
    [[maybe_unused]] const int changed = ::chown(folder.c_str(), user.uid, user.gid);
}

class RedisService {
public:
    // Empty with the reason set when redis-server is missing or does not start.
    static std::unique_ptr<RedisService> Start(std::string& reason) {
        const std::string program = FindProgram({"/usr/bin/redis-server", "/usr/local/bin/redis-server"});
        if (program.empty()) {
            reason = "redis-server is not installed (./dev installs it)";
            return nullptr;
        }
        auto service = std::unique_ptr<RedisService>(new RedisService);
        service->port = FreeLoopbackPort();
        service->process = std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "--port", std::to_string(service->port), "--bind", "127.0.0.1",
                                     "--save", "", "--appendonly", "no", "--dir", service->dir.path.string()},
            service->dir.File("redis.log"));
        if (!WaitForPort(service->port)) {
            reason = "redis-server did not start: see " + service->dir.File("redis.log");
            return nullptr;
        }
        return service;
    }
    std::string Url(int database = 0) const {
        return "redis://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(database);
    }
    void Kill() { process->Stop(SIGKILL); }

    int port = 0;

private:
    RedisService() = default;
    TempDir dir;
    std::unique_ptr<ChildProcess> process;
};

class PostgresService {
public:
    static std::unique_ptr<PostgresService> Start(std::string& reason) {
        const std::string initdb = FindPostgresProgram("initdb");
        const std::string postgres = FindPostgresProgram("postgres");
        if (initdb.empty() || postgres.empty()) {
            reason = "PostgreSQL's initdb and postgres are not installed (./dev installs them)";
            return nullptr;
        }
        auto service = std::unique_ptr<PostgresService>(new PostgresService);
        const RunAs user = UnprivilegedUser();
        const std::filesystem::path data = service->dir.path / "data";
        std::filesystem::create_directory(data);
        HandOver(data, user);
        const std::string log = service->dir.File("postgres.log");
        // Trust on loopback only: a throwaway cluster of one test run.
        ChildProcess setup({initdb, "-D", data.string(), "-U", "drivetown", "--auth=trust", "--no-sync",
                            "--encoding=UTF8", "--locale=C"},
                           service->dir.File("initdb.log"), user);
        if (setup.WaitExit() != 0) {
            reason = "initdb failed: see " + service->dir.File("initdb.log");
            return nullptr;
        }
        service->port = FreeLoopbackPort();
        service->process = std::make_unique<ChildProcess>(
            std::vector<std::string>{postgres, "-D", data.string(), "-p", std::to_string(service->port), "-k",
                                     data.string(), "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c",
                                     "max_connections=200"},
            service->dir.File("postgres.log"), user);
        if (!WaitForPort(service->port) || !service->WaitReady()) {
            reason = "postgres did not start: see " + service->dir.File("postgres.log");
            return nullptr;
        }
        return service;
    }

    std::string Url(const std::string& database = "postgres") const {
        return "postgresql://drivetown@127.0.0.1:" + std::to_string(port) + "/" + database;
    }

    // A new empty database; its connection string, empty on failure.
    std::string CreateDatabase() {
        const std::string name = "accounts_" + std::to_string(++databases);
        PGconn* connection = PQconnectdb(Url().c_str());
        PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
        const bool made = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        PQfinish(connection);
        return made ? Url(name) : std::string();
    }

    int port = 0;

private:
    PostgresService() = default;

    bool WaitReady() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            PGconn* connection = PQconnectdb(Url().c_str());
            const bool ready = PQstatus(connection) == CONNECTION_OK;
            PQfinish(connection);
            if (ready) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    TempDir dir;
    std::unique_ptr<ChildProcess> process;
    int databases = 0;
};

// nginx as the one address in front of the given servers: round-robin over kept-alive
// connections, the next server tried when one is down.
class NginxService {
public:
    static std::unique_ptr<NginxService> Start(const std::vector<int>& upstreamPorts, std::string& reason) {
        const std::string program = FindProgram({"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"});
        if (program.empty()) {
            reason = "nginx is not installed (./dev installs it)";
            return nullptr;
        }
        auto service = std::unique_ptr<NginxService>(new NginxService);
        service->port = FreeLoopbackPort();
        const std::string root = service->dir.path.string();
        std::ofstream config(service->dir.File("nginx.conf"));
        // One process, so that it dies with the test like every other child.
        config << "daemon off;\nmaster_process off;\npid " << root << "/nginx.pid;\nerror_log " << root
               << "/error.log warn;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            config << "  " << temp << "_temp_path " << root << "/" << temp << ";\n";
        }
        config << "  upstream game {\n";
        for (const int upstream : upstreamPorts) {
            config << "    server 127.0.0.1:" << upstream << " max_fails=1 fail_timeout=10s;\n";
        }
        config << "    keepalive 32;\n    keepalive_timeout 4s;\n  }\n  server {\n    listen 127.0.0.1:" << service->port
               << ";\n    location / {\n      proxy_pass http://game;\n      proxy_http_version 1.1;\n"
               << "      proxy_set_header Connection \"\";\n"
               << "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n      proxy_connect_timeout 1s;\n"
               << "      proxy_next_upstream error timeout non_idempotent;\n    }\n  }\n}\n";
        config.close();
        service->process = std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-p", root, "-e", root + "/error.log", "-c", root + "/nginx.conf"},
            service->dir.File("nginx.log"));
        if (!WaitForPort(service->port)) {
            reason = "nginx did not start: see " + service->dir.File("error.log");
            return nullptr;
        }
        return service;
    }

    int port = 0;

private:
    NginxService() = default;
    TempDir dir;
    std::unique_ptr<ChildProcess> process;
};

// The shared backends, started once per test binary on first use and stopped at its end.
class BackendEnvironment : public ::testing::Environment {
public:
    static BackendEnvironment& Get() {
        static BackendEnvironment* environment = [] {
            auto* made = new BackendEnvironment;
            ::testing::AddGlobalTestEnvironment(made);  // gtest owns it from here
            return made;
        }();
        return *environment;
    }

    // Both servers, or false with the reason for skipping.
    bool Ready(std::string& reason) {
        if (!started) {
            started = true;
            redis = RedisService::Start(why);
            if (redis) postgres = PostgresService::Start(why);
            if (!postgres) redis.reset();
        }
        reason = why;
        return redis && postgres;
    }

    void TearDown() override {
        redis.reset();
        postgres.reset();
    }

    std::unique_ptr<RedisService> redis;
    std::unique_ptr<PostgresService> postgres;

private:
    bool started = false;
    std::string why;
};

// Keys of one test case, so cases sharing a Redis never see each other's rooms.
inline std::string FreshKeyPrefix() {
    static int cases = 0;
    return "test" + std::to_string(::getpid()) + "-" + std::to_string(++cases) + ":";
}

}  // namespace servertest
