// dvrfetch-cli download against dvrsim processes: rows, JSON, exit codes, Ctrl-C.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <stdlib.h>

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

struct CliEndToEnd : ::testing::Test {
    test::TempFolder folder;
    std::string dir = folder.path();
    int runs = 0;

    std::unique_ptr<test::ChildProcess> cli(std::vector<std::string> arguments) {
        // A settings file of the test's own: the user's own settings never reach a test.
        arguments.insert(arguments.begin(), {"--config", dir + "/dvrfetch.ini", "download"});
        // Each run gets numbered files cli1.out, cli1.err, cli2.out and so on, so no run reads the
        // output of an earlier one.
        const std::string name = dir + "/cli" + std::to_string(++runs);
        return std::make_unique<test::ChildProcess>(DVRFETCH_CLI_PATH, arguments, name + ".out", name + ".err");
    }
    std::vector<std::string> range() const { return {"--from", test::kFrom, "--to", test::kTo, "--out", dir + "/out"}; }
    static std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    /// Two recordings from files, optionally throttled.
    nlohmann::json twoFiles(const std::string& prefix, int rateKbPerS = 0, std::size_t firstBytes = 300 * 1024) {
        nlohmann::json config = {{"rate_kb_per_s", rateKbPerS}, {"recordings", nlohmann::json::array()}};
        config["recordings"].push_back(test::recordingAt(0));
        config["recordings"].back()["file"] = test::writeRecording(dir, prefix + "1.bin", firstBytes);
        config["recordings"].push_back(test::recordingAt(1));
        config["recordings"].back()["file"] = test::writeRecording(dir, prefix + "2.bin", 100 * 1024 + 3);
        return config;
    }
    /// The folder of the DVR on 127.0.0.`lastOctet`: each listens on a port of its own, which
    /// names its folder.
    std::string hostFolder(int lastOctet, const test::Dvrsim& sim) const {
        // For example lastOctet 2 and a port of 40000 give dir/out/127_0_0_2_40000.
        return dir + "/out/127_0_0_" + std::to_string(lastOctet) + "_" + std::to_string(sim.port());
    }
    // Slot 0 reads the file named for 10 o'clock, slot 1 the one for 11; a file that is missing
    // reads as an empty string.
    std::string saved(const std::string& hostFolder, int slot) {
        return test::readWholeFile(hostFolder + "/2024年5月1日" + std::to_string(10 + slot) + "时0分0秒.mpg");
    }
};

TEST_F(CliEndToEnd, TwoHostsSideBySideGiveJsonRowsAndExitOneForARefusedFile) {
    test::Dvrsim simA(dir, "a", "127.0.0.2", 0, test::writeConfig(dir, "a.json", twoFiles("a")));
    nlohmann::json c = twoFiles("c");
    c["recordings"][1]["refuse_download"] = true;
    // simC listens on simA's port, since a single --port serves both hosts.
    test::Dvrsim simC(dir, "c", "127.0.0.4", simA.port(), test::writeConfig(dir, "c.json", c));

    // With --retries 0 the refused file fails on its first try, which makes the exit code 1.
    auto run = cli(join({"--host", "127.0.0.2", "--host", "127.0.0.4", "--port", std::to_string(simA.port()), "--json",
                         "--retries", "0"},
                        range()));
    ASSERT_EQ(run->wait(), 1) << run->err();
    // ordered_json keeps the keys in output order, so names checks the column order as well as the
    // set of keys.
    const auto rows = nlohmann::ordered_json::parse(run->out());
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> names;
    for (const auto& item : rows[0].items()) names.push_back(item.key());
    EXPECT_EQ(names, (std::vector<std::string>{"state", "host", "port", "channel", "login", "progress", "files", "done",
                                               "failed", "rate_kbps", "remaining_seconds", "size_kb", "incomplete",
                                               "failed_channels", "truncated_channels", "not_fetched"}));
    // Numbers as numbers, states and logins in the words of sync's report.
    EXPECT_EQ(rows[0], nlohmann::ordered_json::parse(R"({"state":"done","host":"127.0.0.2","port":)" +
                                                     std::to_string(simA.port()) +
                                                     R"(,"channel":0,"login":"ok","progress":100,"files":2,
                                                     "done":2,"failed":0,"rate_kbps":null,"remaining_seconds":null,
                                                     "size_kb":401,"incomplete":0,"failed_channels":[],
                                                     "truncated_channels":[],"not_fetched":[]})"));
    EXPECT_EQ(rows[1]["host"], "127.0.0.4");
    EXPECT_EQ(rows[1]["done"], 1);
    EXPECT_EQ(rows[1]["failed"], 1);
    // Only the refused second recording appears in not_fetched, with its state and reason.
    ASSERT_EQ(rows[1]["not_fetched"].size(), 1u);
    EXPECT_EQ(rows[1]["not_fetched"][0]["state"], "failed");
    EXPECT_EQ(rows[1]["not_fetched"][0]["reason"], "refused");
    EXPECT_EQ(saved(hostFolder(2, simA), 0), test::readWholeFile(dir + "/a1.bin"));
    EXPECT_EQ(saved(hostFolder(2, simA), 1), test::readWholeFile(dir + "/a2.bin"));
    // Only slot 0 is compared for the second DVR, since its slot 1 was refused.
    EXPECT_EQ(saved(hostFolder(4, simC), 0), test::readWholeFile(dir + "/c1.bin"));
}

TEST_F(CliEndToEnd, OnlyTheListedFilesArePlainLinesWithoutEscapesAndExitZero) {
    test::Dvrsim sim(dir, "a", "127.0.0.2", 0, test::writeConfig(dir, "a.json", twoFiles("a")));
    // --only 1 picks the second listed file: the file for slot 0 must not exist afterwards and the
    // one for slot 1 must.
    auto run = cli(join({"--host", "127.0.0.2", "--port", std::to_string(sim.port()), "--only", "1"}, range()));
    ASSERT_EQ(run->wait(), 0) << run->err();
    const std::string out = run->out();
    // Standard output goes to a file here, and no ESC byte may appear in it.
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    // The summary counts only the selected file: 1 of 1.
    EXPECT_NE(out.find("下载完成  100%  done 1, failed 0 of 1"), std::string::npos) << out;
    EXPECT_NE(out.find("状态\t主机IP\t主机端口"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(hostFolder(2, sim) + "/2024年5月1日10时0分0秒.mpg"));
    EXPECT_EQ(saved(hostFolder(2, sim), 1), test::readWholeFile(dir + "/a2.bin"));
}

// The plain table gives counts; each file that did not arrive is named after it with its reason,
// as --json gives it, and the files that arrived are not.
TEST_F(CliEndToEnd, PlainOutputNamesEachFailedFileAndWhy) {
    nlohmann::json config = twoFiles("p");
    config["recordings"][1]["refuse_download"] = true;
    test::Dvrsim sim(dir, "p", "127.0.0.2", 0, test::writeConfig(dir, "p.json", config));
    auto run = cli(join({"--host", "127.0.0.2", "--port", std::to_string(sim.port()), "--retries", "0"}, range()));
    ASSERT_EQ(run->wait(), 1) << run->err();
    const std::string out = run->out();
    // The refused recording is slot 1, the file named for 11 o'clock.
    const std::string refused = hostFolder(2, sim) + "/2024年5月1日11时0分0秒.mpg";
    const auto named = out.find("failed: " + refused + " (");
    ASSERT_NE(named, std::string::npos) << out;
    // "failed: " is 8 characters, so "(" sits at named + size + 9; a ")" later than named + size +
    // 10 means at least one character of reason.
    EXPECT_GT(out.find(')', named), named + refused.size() + 10) << out;  // a reason inside the brackets
    // The slot 0 file arrived, so it must not be named with a reason.
    EXPECT_EQ(out.find("10时0分0秒.mpg ("), std::string::npos) << out;
}

TEST_F(CliEndToEnd, ARefusedLoginGetsItsRowAndItsReasonBesideTheHostsThatWork) {
    nlohmann::json refusing = twoFiles("r");
    refusing["login_failures"] = 1;
    test::Dvrsim good(dir, "g", "127.0.0.2", 0, test::writeConfig(dir, "g.json", twoFiles("g")));
    test::Dvrsim refused(dir, "r", "127.0.0.3", good.port(), test::writeConfig(dir, "r.json", refusing));
    const std::string port = std::to_string(good.port());

    auto run = cli(join({"--host", "127.0.0.3", "--host", "127.0.0.2", "--port", port, "--json"}, range()));
    // The host's own line names it, and the reason follows on a line of its own in the error text.
    ASSERT_EQ(run->wait(), 3) << run->err();
    EXPECT_NE(run->err().find("127.0.0.3: 无法连接前端主机，请检查网络\nreason: the DVR refused the login\n"),
              std::string::npos)
        << run->err();
    const auto rows = nlohmann::json::parse(run->out());
    ASSERT_EQ(rows.size(), 2u);  // one per --host, in their order
    EXPECT_EQ(rows[0]["host"], "127.0.0.3");
    EXPECT_EQ(rows[0]["state"], "unreachable");
    EXPECT_EQ(rows[0]["login"], "failed");
    // The unreachable host's row still carries the port it was given and channel 0.
    EXPECT_EQ(rows[0]["port"], good.port());
    EXPECT_EQ(rows[0]["channel"], 0);
    EXPECT_EQ(rows[1]["host"], "127.0.0.2");
    EXPECT_EQ(rows[1]["done"], 2);
}

TEST_F(CliEndToEnd, AFailedChannelListingIsNamedAndExitsOneThoughEveryListedFileArrived) {
    nlohmann::json config = twoFiles("f");
    // Only channel 3's listing fails; every file listed elsewhere arrives, and the named failed
    // channel alone makes the exit 1.
    config["fail_query_channels"] = {3};
    test::Dvrsim sim(dir, "f", "127.0.0.2", 0, test::writeConfig(dir, "f.json", config));
    auto run = cli(join({"--host", "127.0.0.2", "--port", std::to_string(sim.port()), "--json"}, range()));
    ASSERT_EQ(run->wait(), 1) << run->err();
    EXPECT_NE(run->err().find("127.0.0.2: channel 3: the record query failed"), std::string::npos) << run->err();
    const auto rows = nlohmann::json::parse(run->out());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["failed_channels"], nlohmann::json::array({3}));
    EXPECT_EQ(rows[0]["done"], 2);
    EXPECT_EQ(rows[0]["failed"], 0);
}

TEST_F(CliEndToEnd, UsageErrorsExitTwoBeforeAnyDvrIsContacted) {
    nlohmann::json config = twoFiles("u");
    test::Dvrsim sim(dir, "u", "127.0.0.3", 0, test::writeConfig(dir, "u.json", config));
    const std::string port = std::to_string(sim.port());
    const std::vector<std::string> backwards = {"--from", test::kTo, "--to", test::kFrom, "--out", dir + "/out"};

    // The output folder is made just before the first query: while it is missing, no DVR has
    // been asked anything.
    for (const auto& [bad, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {join({"--host", "127.0.0.3", "--port", port, "--channel", "256"}, range()), "channel"},
             {join({"--port", port}, range()), "--host"},
             {join({"--host", "", "--port", port}, range()), "--host needs a DVR address"},
             {join({"--host", "127.0.0.3", "--port", port, "--only", ""}, range()), "'' is not a valid integer"},
             {join({"--host", "127.0.0.3", "--port", port, "--only", "1,x"}, range()), "'x' is not a valid integer"},
             {join({"--host", "127.0.0.3", "--port", port}, backwards), "is after --to"},
         }) {
        auto run = cli(bad);
        EXPECT_EQ(run->wait(), 2) << says << run->err();
        EXPECT_NE(run->err().find(says), std::string::npos) << run->err();
        EXPECT_FALSE(std::filesystem::exists(dir + "/out")) << says;
    }
    // A file number needs the query's answer first.
    auto missingFile = cli(join({"--host", "127.0.0.3", "--port", port, "--only", "9"}, range()));
    // Here the folder is not checked: only two files exist, numbered 0 and 1, and the refusal
    // comes after the query has answered.
    EXPECT_EQ(missingFile->wait(), 2) << missingFile->err();
    EXPECT_NE(missingFile->err().find("no file number 9"), std::string::npos) << missingFile->err();
}

TEST_F(CliEndToEnd, APortThatIsNoIntegerIsRefusedBeforeAnyNetworkTraffic) {
    // The letter o in place of a zero; the message is prefixed with the option that gave the port.
    auto run = cli(join({"--host", "127.0.0.5", "--port", "99o1", "--json"}, range()));
    ASSERT_EQ(run->wait(), 2) << run->err();
    EXPECT_NE(run->err().find("--port: port '99o1' is not a number from 1 to 65535"), std::string::npos) << run->err();
    EXPECT_EQ(run->out(), "");  // no task row: no task was ever made
    EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
}

TEST_F(CliEndToEnd, AChannelWithMoreRecordingsThanOneAnswerIsDownloadedCompletely) {
    constexpr int kRecordings = 2500;
    nlohmann::json config = {{"recordings", nlohmann::json::array()}};
    char text[32];
    for (int i = 0; i < kRecordings; ++i) {
        // One recording a minute from midnight on 1 May: i = 999 gives day 1, 999 / 60 = 16 hours
        // and 39 minutes, the file checked at the end; i = 2499 gives day 2, 1059 minutes, 17:39.
        std::snprintf(text, sizeof text, "2024-05-%02d %02d:%02d:00", 1 + i / 1440, i % 1440 / 60, i % 60);
        // Ten recordings run for an hour across the first answer's last start.
        const int length = i >= 990 && i < 1000 ? 60 : 0;
        char end[32];
        std::snprintf(end, sizeof end, "2024-05-%02d %02d:%02d:30", 1 + (i + length) / 1440, (i + length) % 1440 / 60,
                      (i + length) % 60);
        // 1 KB each, so every saved file must be 1024 bytes.
        config["recordings"].push_back({{"channel", 1}, {"start", text}, {"end", end}, {"size_kb", 1}});
    }
    test::Dvrsim sim(dir, "m", "127.0.0.2", 0, test::writeConfig(dir, "m.json", config));

    auto run = cli({"--host", "127.0.0.2", "--port", std::to_string(sim.port()), "--channel", "1", "--json", "--from",
                    "2024-05-01 00:00:00", "--to", "2024-05-03 00:00:00", "--out", dir + "/out"});
    // 2,500 files one after another: minutes under a sanitizer on a busy machine.
    ASSERT_EQ(run->wait(std::chrono::seconds(280)), 0) << run->err();
    const auto rows = nlohmann::json::parse(run->out());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["files"], kRecordings);
    EXPECT_EQ(rows[0]["done"], kRecordings);
    EXPECT_EQ(rows[0]["failed"], 0);
    std::size_t written = 0;
    // Every file except SHA256SUMS must be 1024 bytes, and there must be exactly 2,500 of them.
    for (const auto& entry : std::filesystem::directory_iterator(hostFolder(2, sim))) {
        if (entry.path().filename() == "SHA256SUMS") continue;  // one line per recording
        EXPECT_EQ(entry.file_size(), 1024u) << entry.path();
        ++written;
    }
    EXPECT_EQ(written, static_cast<std::size_t>(kRecordings));
    const std::string sums = test::readWholeFile(hostFolder(2, sim) + "/SHA256SUMS");
    EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), kRecordings);
    EXPECT_TRUE(std::filesystem::exists(hostFolder(2, sim) + "/2024年5月1日16时39分0秒.mpg"));  // no. 999
    EXPECT_TRUE(std::filesystem::exists(hostFolder(2, sim) + "/2024年5月2日17时39分0秒.mpg"));  // the last
}

// A library whose stop call never returns: each stop is left behind on its own thread, its file
// fails as stalled, and the program ends on its own (exit 1) naming the calls it left behind,
// and on SIGTERM, instead of waiting for them forever (a nightly job would hold its lock).
TEST_F(CliEndToEnd, AStopCallThatNeverReturnsCostsItsFileButTheProgramStillEnds) {
    test::Dvrsim sim(dir, "s", "127.0.0.2", 0, test::writeConfig(dir, "s.json", twoFiles("s")));
    const std::vector<std::string> arguments =
        join({"--host", "127.0.0.2", "--port", std::to_string(sim.port()), "--stall-seconds", "1", "--retries", "0", "--json"},
             range());
    ::setenv("DVRSDK_SIM_BEHAVIOUR", "stop-hangs", 1);
    auto ended = cli(arguments);
    const int endedExit = ended->wait();
    ::unsetenv("DVRSDK_SIM_BEHAVIOUR");
    EXPECT_EQ(endedExit, 1) << ended->err();
    const auto rows = nlohmann::json::parse(ended->out());
    ASSERT_EQ(rows.size(), 1u);
    // Both files fail: the first because its stop never returns, and the second as well, as the
    // row's count shows.
    EXPECT_EQ(rows[0]["failed"], 2) << rows.dump();
    EXPECT_NE(ended->err().find("calls into the SDK library did not return and were left behind: stop of the transfer of"),
              std::string::npos)
        << ended->err();
    // The first recording never appears under its final name.
    EXPECT_FALSE(std::filesystem::exists(hostFolder(2, sim) + "/2024年5月1日10时0分0秒.mpg"));

    // Stopped while a stop hangs: the program still ends as a stopped one does.
    test::Dvrsim slow(dir, "t", "127.0.0.3", 0, test::writeConfig(dir, "t.json", twoFiles("t", 100)));
    ::setenv("DVRSDK_SIM_BEHAVIOUR", "stop-hangs", 1);
    auto stopped = cli(join({"--host", "127.0.0.3", "--port", std::to_string(slow.port()), "--stall-seconds", "1"},
                            {"--from", test::kFrom, "--to", test::kTo, "--out", dir + "/out2"}));
    ::unsetenv("DVRSDK_SIM_BEHAVIOUR");
    std::this_thread::sleep_for(1500ms);  // mid-transfer: the stop the shutdown makes hangs
    kill(stopped->pid(), SIGTERM);
    // wait gives -1 for a death by signal, so 143 (128 + 15, SIGTERM) means the program exited on
    // its own.
    EXPECT_EQ(stopped->wait(), 143) << stopped->err();
}

TEST_F(CliEndToEnd, CtrlCStopsTheDownloadsKeepsTheFilesAndExits130) {
    // A 2 MiB first file at 200 KB per second is still arriving when SIGINT is sent.
    test::Dvrsim sim(dir, "s", "127.0.0.2", 0, test::writeConfig(dir, "s.json", twoFiles("s", 200, 2048 * 1024)));
    auto run = cli(join({"--host", "127.0.0.2", "--port", std::to_string(sim.port()), "--json"}, range()));
    // Until it is whole, a recording is written under its name with ".part".
    const std::string partial = hostFolder(2, sim) + "/2024年5月1日10时0分0秒.mpg.part";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Up to 30 s for the .part file to exist and hold at least one byte, so the interrupt lands
    // mid-transfer.
    while (!(std::filesystem::exists(partial) && std::filesystem::file_size(partial) > 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(partial));
    kill(run->pid(), SIGINT);
    // 130 is 128 + 2 (SIGINT), returned by the program's own exit rather than a death by the
    // signal.
    ASSERT_EQ(run->wait(), 130) << run->err();
    const auto rows = nlohmann::json::parse(run->out());
    ASSERT_EQ(rows.size(), 1u);
    // The row printed on interruption keeps the state the host was in.
    EXPECT_EQ(rows[0]["state"], "downloading");
    const auto kept = std::filesystem::file_size(partial);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 2048u * 1024u);
    // What is kept must be exactly the first bytes of the served file, nothing more.
    EXPECT_EQ(test::readWholeFile(partial), test::readWholeFile(dir + "/s1.bin").substr(0, kept));
}

}  // namespace
