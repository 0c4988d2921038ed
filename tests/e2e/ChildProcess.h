#pragma once
// Programs started by the end-to-end tests: dvrsim instances on loopback addresses and
// dvrfetch-cli runs. Output goes to files in the test's folder; a child still running when the
// test ends is stopped with SIGTERM and reaped.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dvr::test {

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ChildProcess {
public:
    ChildProcess(const std::string& program, std::vector<std::string> arguments, const std::string& outPath,
                 const std::string& errPath)
        : outPath_(outPath), errPath_(errPath) {
        // A file of an earlier child under the same name goes first: whoever reads the output
        // (Dvrsim's port, say) must never see that child's. The truncation by the file actions
        // alone is not enough where posix_spawn returns before the child has run them (an
        // emulator such as qemu-user turns its vfork into a fork).
        std::remove(outPath.c_str());
        std::remove(errPath.c_str());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed) throw std::runtime_error("cannot start " + program);
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string out() const { return readWholeFile(outPath_); }
    std::string err() const { return readWholeFile(errPath_); }

    /// Waits for the exit; the exit code, or -1 when it did not end normally in time.
    int wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string outPath_, errPath_;
};

/// dvrsim on HOST:PORT (0: a free port) serving a config file; knows the port it got.
class Dvrsim {
public:
    Dvrsim(const std::string& folder, const std::string& name, const std::string& host, std::uint16_t port,
           const std::string& configPath)
        : process_(DVRSIM_PATH, {"--listen", host + ":" + std::to_string(port), "--config", configPath},
                   folder + "/" + name + ".out", folder + "/" + name + ".err") {
        const std::regex listening("listening on [0-9.]+:([0-9]+)\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::smatch match;
        std::string text;  // the match points into it
        for (;;) {
            text = process_.out();
            if (std::regex_search(text, match, listening)) break;
            int status = 0;
            if (std::chrono::steady_clock::now() > deadline || waitpid(process_.pid(), &status, WNOHANG) != 0)
                throw std::runtime_error("dvrsim did not start on " + host + ": " + process_.err());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
    }
    std::uint16_t port() const { return port_; }
    /// What the simulated DVR wrote to its standard error so far.
    std::string errors() const { return process_.err(); }
    /// Ends the simulated DVR at once, as a power cut would: its connections simply drop.
    void killNow() { kill(process_.pid(), SIGKILL); }

private:
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

}  // namespace dvr::test
