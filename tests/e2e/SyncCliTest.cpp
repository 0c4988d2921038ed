// dvrfetch-cli sync against several dvrsim processes on distinct loopback addresses: what a
// first, second and repairing sync fetch, login failures, the lock, and a run killed mid-way.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "hosts/HostFile.h"
#include "ledger/Ledger.h"
#include "sync/OutputFolderLock.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

struct SyncEndToEnd : ::testing::Test {
    test::TempFolder folder;
    std::string dir = folder.path();
    std::string out = dir + "/out";
    int runs = 0;
    std::vector<std::unique_ptr<test::Dvrsim>> dvrs;
    std::vector<std::string> hostArguments;  // "--host", "127.0.0.x:port", ...
    std::map<std::string, std::string> sourceOf;  // save path relative to out -> source file
    std::map<int, std::string> hostFolderOf;      // last octet -> the DVR's folder under out

    /// Where the recording in `slot` of the DVR on 127.0.0.`lastOctet` is saved, relative to out.
    std::string savedAs(int lastOctet, int slot) const {
        return hostFolderOf.at(lastOctet) + "/2024年5月1日" + std::to_string(10 + slot) + "时0分0秒.mpg";
    }

    /// A dvrsim on 127.0.0.`lastOctet` serving `files` recordings on channel 1 (one per hour),
    /// each from a file of about `kb` KB, throttled to `rate` KB/s per transfer (0: not).
    std::string addDvr(int lastOctet, int files, std::size_t kb, int rate = 0, int loginFailures = 0) {
        const std::string address = "127.0.0." + std::to_string(lastOctet);
        const std::string tag = "127_0_0_" + std::to_string(lastOctet);
        nlohmann::json config = {{"rate_kb_per_s", rate}, {"login_failures", loginFailures},
                                 {"recordings", nlohmann::json::array()}};
        for (int slot = 0; slot < files; ++slot) {
            const std::string name = tag + "-" + std::to_string(slot) + ".bin";
            config["recordings"].push_back(test::recordingAt(slot));
            // Not a whole number of KB, so a file one KB short would show.
            config["recordings"].back()["file"] = test::writeRecording(dir, name, kb * 1024 + 17 * slot + 5);
        }
        dvrs.push_back(std::make_unique<test::Dvrsim>(dir, tag, address, 0,
                                                      test::writeConfig(dir, tag + ".json", config)));
        // Each DVR listens on a port of its own, which names its folder.
        const std::string folder = tag + "_" + std::to_string(dvrs.back()->port());
        hostFolderOf[lastOctet] = folder;
        for (int slot = 0; slot < files; ++slot)
            sourceOf[savedAs(lastOctet, slot)] = dir + "/" + tag + "-" + std::to_string(slot) + ".bin";
        const std::string target = address + ":" + std::to_string(dvrs.back()->port());
        hostArguments.insert(hostArguments.end(), {"--host", target});
        return target;
    }

    std::unique_ptr<test::ChildProcess> startSync(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "sync");
        const std::string name = dir + "/sync" + std::to_string(++runs);
        return std::make_unique<test::ChildProcess>(DVRFETCH_CLI_PATH, arguments, name + ".out", name + ".err");
    }
    std::vector<std::string> standard(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = hostArguments;
        arguments.insert(arguments.end(), {"--from", test::kFrom, "--to", test::kTo, "--out", out, "--json"});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    /// Runs a sync to its end, expects `exitCode` and gives the JSON report it printed.
    nlohmann::json sync(int exitCode, std::vector<std::string> extra = {}) {
        auto run = startSync(standard(std::move(extra)));
        EXPECT_EQ(run->wait(), exitCode) << run->err();
        return nlohmann::json::parse(run->out());
    }

    /// path relative to out -> state, over the report's files.
    std::map<std::string, std::string> states(const nlohmann::json& report) const {
        std::map<std::string, std::string> result;
        for (const auto& file : report["files"])
            result[fs::relative(file["path"].get<std::string>(), out).generic_string()] = file["state"];
        return result;
    }
    std::map<std::string, std::string> allStates(const std::string& state) const {
        std::map<std::string, std::string> result;
        for (const auto& [path, source] : sourceOf) result[path] = state;
        return result;
    }
    void expectEveryFileIdentical() const {
        for (const auto& [path, source] : sourceOf)
            EXPECT_EQ(test::readWholeFile(out + "/" + path), test::readWholeFile(source)) << path;
    }
    std::map<std::string, fs::file_time_type> modificationTimes() const {
        std::map<std::string, fs::file_time_type> times;
        for (const auto& [path, source] : sourceOf)
            if (fs::exists(out + "/" + path)) times[path] = fs::last_write_time(out + "/" + path);
        return times;
    }
};

TEST_F(SyncEndToEnd, FirstSyncFetchesAllSecondNothingAndARepairOnlyWhatWasDamaged) {
    addDvr(2, 3, 40);
    addDvr(3, 2, 60);
    addDvr(4, 2, 30);

    const auto dry = sync(0, {"--dry-run"});
    EXPECT_EQ(states(dry), allStates("download"));
    EXPECT_FALSE(fs::exists(out + "/" + savedAs(2, 0)));

    const auto first = sync(0, {"--jobs", "2"});
    EXPECT_EQ(states(first), allStates("downloaded"));
    ASSERT_EQ(first["hosts"].size(), 3u);
    EXPECT_EQ(first["hosts"][0], nlohmann::json::parse(R"({"host":"127.0.0.2","port":)" + std::to_string(dvrs[0]->port()) +
                                                       R"(,"login":"ok","files":3,"downloaded":3,"skipped":0,"failed":0})"));
    EXPECT_EQ(first["files"][0]["start"], "2024-05-01 10:00:00");
    EXPECT_EQ(first["files"][0]["channel"], 1);
    EXPECT_EQ(first["files"][0]["reason"], "");
    expectEveryFileIdentical();

    // Old enough that a rewrite could not keep the same time by chance.
    const auto past = fs::file_time_type::clock::now() - 1h;
    for (const auto& [path, source] : sourceOf) fs::last_write_time(out + "/" + path, past);
    const auto before = modificationTimes();
    const auto second = sync(0);
    EXPECT_EQ(states(second), allStates("skipped"));
    EXPECT_EQ(second["hosts"][1]["skipped"], 2);
    EXPECT_EQ(modificationTimes(), before);

    const std::string deleted = savedAs(2, 1);
    const std::string truncated = savedAs(3, 0);
    fs::remove(out + "/" + deleted);
    fs::resize_file(out + "/" + truncated, fs::file_size(out + "/" + truncated) - 1);
    auto expected = allStates("skipped");
    expected[deleted] = expected[truncated] = "download";
    EXPECT_EQ(states(sync(0, {"--dry-run"})), expected);

    const auto repair = sync(0, {"--report", dir + "/repair.csv"});
    expected[deleted] = expected[truncated] = "downloaded";
    EXPECT_EQ(states(repair), expected);
    expectEveryFileIdentical();
    auto after = modificationTimes();
    auto untouched = before;
    for (const auto& path : {deleted, truncated}) after.erase(path), untouched.erase(path);
    EXPECT_EQ(after, untouched);

    const std::string csv = test::readWholeFile(dir + "/repair.csv");
    EXPECT_EQ(csv.rfind("host,port,channel,start,end,size_kb,path,state,reason\r\n", 0), 0u) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + static_cast<long>(sourceOf.size()));
    EXPECT_NE(csv.find("127.0.0.2," + std::to_string(dvrs[0]->port()) + ",1,2024-05-01 11:00:00,2024-05-01 11:30:00,"),
              std::string::npos);
}

TEST_F(SyncEndToEnd, ADvrThatRefusesLoginsGivesExitThreeWhileTheOthersFromAHostFileComplete) {
    const std::string good = addDvr(2, 2, 20);
    const std::string refusing = addDvr(5, 2, 20, 0, 1000000);
    const std::string hostFile = dir + "/hosts.dat";
    saveHostAddresses(hostFile, {refusing, good});

    auto run = startSync({"--hosts-file", hostFile, "--from", test::kFrom, "--to", test::kTo, "--out", out, "--json"});
    ASSERT_EQ(run->wait(), 3) << run->err();
    const auto report = nlohmann::json::parse(run->out());
    ASSERT_EQ(report["hosts"].size(), 2u);
    EXPECT_EQ(report["hosts"][0]["host"], "127.0.0.5");
    EXPECT_EQ(report["hosts"][0]["login"], "failed");
    EXPECT_EQ(report["hosts"][1]["login"], "ok");
    EXPECT_EQ(report["hosts"][1]["downloaded"], 2);
    EXPECT_NE(run->err().find("127.0.0.5"), std::string::npos) << run->err();
    EXPECT_EQ(test::readWholeFile(out + "/" + savedAs(2, 0)),
              test::readWholeFile(dir + "/127_0_0_2-0.bin"));
}

TEST_F(SyncEndToEnd, ALockedFolderExitsFourAtOnceAndAKilledSyncIsRepairedWithoutRefetching) {
    // Two throttled DVRs: about 1.5 s per file, so the kill lands mid-run.
    addDvr(2, 4, 150, 100);
    addDvr(3, 4, 150, 100);
    auto killed = startSync(standard());

    // The first file of either DVR done and in the ledger: the run is under way.
    Ledger ledger(out);
    const auto doneRows = [&] {
        std::vector<LedgerEntry> done;
        for (std::size_t i = 0; i < dvrs.size(); ++i)
            for (auto& entry : ledger.entries("127.0.0." + std::to_string(2 + i), dvrs[i]->port()))
                if (entry.outcome == LedgerOutcome::Done) done.push_back(entry);
        return done;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (doneRows().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(doneRows().empty()) << killed->err();

    auto second = startSync(standard());
    EXPECT_EQ(second->wait(), 4);
    EXPECT_NE(second->err().find("Another sync is running into"), std::string::npos) << second->err();

    kill(killed->pid(), SIGKILL);
    EXPECT_EQ(killed->wait(), -1);
    std::set<std::string> completeBefore;
    std::map<std::string, fs::file_time_type> timesBefore;
    for (const auto& entry : doneRows()) {
        const std::string path = fs::relative(entry.savePath, out).generic_string();
        completeBefore.insert(path);
        timesBefore[path] = fs::last_write_time(entry.savePath);
    }
    ASSERT_LT(completeBefore.size(), sourceOf.size());

    const auto repair = sync(0);
    for (const auto& [path, state] : states(repair))
        EXPECT_EQ(state, completeBefore.count(path) ? "skipped" : "downloaded") << path;
    for (const auto& [path, time] : timesBefore) EXPECT_EQ(fs::last_write_time(out + "/" + path), time) << path;
    expectEveryFileIdentical();
}

TEST_F(SyncEndToEnd, CtrlCStopsWithExit130AReportAndALedgerTheNextRunTrusts) {
    addDvr(2, 4, 150, 100);
    auto run = startSync(standard());
    Ledger ledger(out);
    const auto doneCount = [&] {
        int done = 0;
        for (const auto& entry : ledger.entries("127.0.0.2", dvrs[0]->port())) done += entry.outcome == LedgerOutcome::Done;
        return done;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (doneCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_GT(doneCount(), 0) << run->err();
    kill(run->pid(), SIGINT);
    ASSERT_EQ(run->wait(), 130) << run->err();

    const auto report = nlohmann::json::parse(run->out());
    std::set<std::string> downloaded;
    for (const auto& [path, state] : states(report)) {
        EXPECT_TRUE(state == "downloaded" || state == "failed") << path << ' ' << state;
        if (state == "downloaded") downloaded.insert(path);
    }
    EXPECT_EQ(static_cast<int>(downloaded.size()), doneCount());
    EXPECT_LT(downloaded.size(), sourceOf.size());

    // The lock went with the process, and what the report called downloaded is trusted.
    for (const auto& [path, state] : states(sync(0, {"--dry-run"})))
        EXPECT_EQ(state, downloaded.count(path) ? "skipped" : "download") << path;
}

TEST_F(SyncEndToEnd, UsageErrorsExitTwoBeforeAnyDvrIsAsked) {
    const std::vector<std::string> range = {"--from", test::kFrom, "--to", test::kTo};
    const auto with = [&](std::vector<std::string> arguments, bool addRange = true) {
        if (addRange) arguments.insert(arguments.end(), range.begin(), range.end());
        return arguments;
    };
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             with({"--host", "127.0.0.2"}),                                    // no --out
             with({"--out", out}),                                             // no DVR
             with({"--host", "127.0.0.2:99999", "--out", out}),                // port out of range
             with({"--host", "127.0.0.2", "--port", "99o1", "--out", out}),    // port not a number
             with({"--host", "127.0.0.2", "--hosts-file", dir + "/h.dat", "--out", out}),
             with({"--host", "127.0.0.2", "--out", out, "--report", dir + "/r.txt"}),
             with({"--host", "127.0.0.2", "--out", out, "--channel", "0"}),
             with({"--host", "127.0.0.2", "--out", out, "--jobs", "0"}),
             with({"--host", "127.0.0.2", "--out", out}, false),               // no span
             with({"--host", "127.0.0.2", "--out", out, "--since", "24h"}),    // two spans
             with({"--host", "127.0.0.2", "--out", out, "--since", "3w"}, false),
             with({"--host", "127.0.0.2", "--out", out, "--from", test::kFrom}, false),
         }) {
        auto run = startSync(arguments);
        std::string line;
        for (const auto& argument : arguments) line += argument + ' ';
        EXPECT_EQ(run->wait(), 2) << line << run->err();
    }
    EXPECT_FALSE(fs::exists(out + "/.dvrfetch/ledger.sqlite3"));
}

}  // namespace
