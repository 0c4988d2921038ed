// dvrsim as a program: the "listening on" line, a clean stop on SIGTERM, exit code 2 for bad
// arguments and bad configs.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "tests/sim/SimFixture.h"

// environ is handed to posix_spawn so dvrsim inherits this test process's environment.
extern char** environ;

namespace dvr::sim::test {
namespace {

// A running dvrsim: its pid plus the read ends of the pipes carrying its stdout and stderr, which
// finish closes before reaping the pid.
struct Child {
    pid_t pid = -1;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
};

Child spawnDvrsim(std::vector<std::string> arguments) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    // argv[0] is the program path, and argv's pointers point into `arguments`, which therefore
    // must stay alive until posix_spawn returns.
    arguments.insert(arguments.begin(), DVRSIM_PATH);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    Child child;
    const int failed = posix_spawn(&child.pid, DVRSIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that readAll sees end of file once dvrsim exits; with
    // them open, fread would block forever.
    close(outPipe[1]);
    close(errPipe[1]);
    if (failed) throw std::runtime_error("cannot start dvrsim");
    child.out = fdopen(outPipe[0], "r");
    child.err = fdopen(errPipe[0], "r");
    return child;
}

std::string readAll(std::FILE* file) {
    std::string text;
    char buffer[512];
    while (const auto got = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, got);
    return text;
}

/// Waits for the child and returns its exit code (-1 if it did not exit normally).
int finish(Child& child, std::string* errors = nullptr) {
    // stderr is drained before waitpid, so a child that writes more than the pipe holds cannot
    // block while the test waits for it; stdout is closed unread.
    const std::string err = readAll(child.err);
    if (errors) *errors = err;
    std::fclose(child.out);
    std::fclose(child.err);
    int status = 0;
    waitpid(child.pid, &status, 0);
    // A child ended by a signal yields -1, so a SIGTERM that dvrsim does not handle fails the
    // expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SimFixture, DvrsimListensServesAndStopsOnSigterm) {
    std::ofstream(folder() / "sim.json") << R"({"channel_count": 4,
        "recordings": [{"channel": 2, "start": "2008-06-02 09:05:00", "end": "2008-06-02 10:05:00", "size_kb": 3}]})";
    // Port 0 lets the system pick a free port, which dvrsim must report on its first stdout line.
    Child child = spawnDvrsim({"--listen", "127.0.0.1:0", "--config", (folder() / "sim.json").string()});
    char line[128] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, child.out));
    std::smatch match;
    const std::string text = line;
    ASSERT_TRUE(std::regex_match(text, match, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)\n"))) << text;
    const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));
    EXPECT_NE(port, 0);

    DeviceInfo info;
    std::int32_t error = 0;
    // A real login through the library proves the config was loaded, since its channel_count of 4
    // comes back in info.channelCount.
    const SdkHandle handle = sdk().CLIENT_LoginEx("127.0.0.1", port, "admin", "qorvu", 1, nullptr, &info, &error);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(info.channelCount, 4);
    sdk().CLIENT_Logout(handle);

    kill(child.pid, SIGTERM);
    EXPECT_EQ(finish(child), 0);
}

// Each case must end with exit code 2 and name the culprit on stderr: 70000 is over the 16-bit
// port range, "chanel_count" is a misspelt key, broken.json stops mid-object, and --demo is
// refused alongside --config.
TEST_F(SimFixture, DvrsimRejectsBadArgumentsAndConfigsWithExitCodeTwo) {
    std::ofstream(folder() / "typo.json") << R"({"chanel_count": 4})";
    std::ofstream(folder() / "broken.json") << R"({"channel_count": )";
    const struct {
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {{"--listen", "127.0.0.1"}, "--listen"},
        {{"--listen", "127.0.0.1:70000"}, "--listen"},
        {{"--frobnicate"}, "frobnicate"},
        {{"--config", (folder() / "typo.json").string()}, "chanel_count"},
        {{"--config", (folder() / "broken.json").string()}, "not valid JSON"},
        {{"--config", (folder() / "absent.json").string()}, "absent.json"},
        {{"--demo", "--config", (folder() / "typo.json").string()}, "--demo"},
    };
    for (const auto& c : cases) {
        Child child = spawnDvrsim(c.arguments);
        std::string errors;
        // The last argument labels which case failed.
        EXPECT_EQ(finish(child, &errors), 2) << c.arguments.back();
        EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
    }
}

}  // namespace
}  // namespace dvr::sim::test
