// dvrfetch-cli sync against several dvrsim processes on distinct loopback addresses: what a
// first, second and repairing sync fetch, login failures, the lock, and a run killed mid-way.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "hosts/HostFile.h"
#include "ledger/Ledger.h"
#include "ledger/UtcText.h"
#include "sync/OutputFolderLock.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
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

    /// Source file of each served recording by "port|channel|start|end|size_kb".
    std::map<std::string, std::string> servedSource;

    /// A dvrsim on `address` (port `port`, 0: any) serving `recordings` ({channel, start, end,
    /// bytes}), each from a file of its own; `extra` is added to its configuration.
    std::string serve(const std::string& address, const std::string& name, const nlohmann::json& recordings,
                      nlohmann::json extra = nlohmann::json::object(), std::uint16_t port = 0) {
        nlohmann::json config = extra;
        config["recordings"] = nlohmann::json::array();
        std::vector<std::pair<std::string, std::string>> keyed;  // key without port, source
        for (std::size_t i = 0; i < recordings.size(); ++i) {
            nlohmann::json recording = recordings[i];
            const std::size_t bytes = recording["bytes"];
            recording.erase("bytes");
            recording["file"] = test::writeRecording(dir, name + "-" + std::to_string(i) + ".bin", bytes);
            const std::string key = std::to_string(recording["channel"].get<int>()) + "|" +
                                    recording["start"].get<std::string>() + "|" + recording["end"].get<std::string>() +
                                    "|" + std::to_string((bytes + 1023) / 1024);
            keyed.emplace_back(key, recording["file"]);
            config["recordings"].push_back(recording);
        }
        dvrs.push_back(std::make_unique<test::Dvrsim>(dir, name, address, port, test::writeConfig(dir, name + ".json", config)));
        const std::string portText = std::to_string(dvrs.back()->port());
        for (const auto& [key, source] : keyed) servedSource[portText + "|" + key] = source;
        const std::string target = address + ":" + portText;
        hostArguments.insert(hostArguments.end(), {"--host", target});
        return target;
    }
    /// Every file the report says is downloaded or skipped holds its own recording's bytes,
    /// and no two recordings share a file.
    void expectReportedFilesWhole(const nlohmann::json& report) const {
        std::set<std::string> paths;
        for (const auto& file : report["files"]) {
            const std::string path = file["path"];
            EXPECT_TRUE(paths.insert(fs::path(path).lexically_normal().string()).second) << "two recordings in " << path;
            if (file["state"] != "downloaded" && file["state"] != "skipped") continue;
            const std::string key = std::to_string(file["port"].get<int>()) + "|" + std::to_string(file["channel"].get<int>()) +
                                    "|" + file["start"].get<std::string>() + "|" + file["end"].get<std::string>() + "|" +
                                    std::to_string(file["size_kb"].get<int>());
            ASSERT_TRUE(servedSource.count(key)) << key;
            // Compared as a truth value: a mismatch would otherwise print both files whole.
            EXPECT_TRUE(test::readWholeFile(path) == test::readWholeFile(servedSource.at(key))) << path << " differs from " << key;
        }
    }
    static std::map<std::string, int> stateCounts(const nlohmann::json& report) {
        std::map<std::string, int> counts;
        for (const auto& file : report["files"]) ++counts[file["state"].get<std::string>()];
        return counts;
    }

    /// Runs a sync of the fixture's DVRs into `outArgument` through the POSIX shell, after
    /// `shellPrefix` ("cd …", "ulimit …"); expects `exitCode` and gives the JSON report.
    nlohmann::json syncThroughShell(const std::string& shellPrefix, const std::string& outArgument, int exitCode) {
        std::string command = shellPrefix + "exec '" + DVRFETCH_CLI_PATH + "' sync";
        for (const auto& argument : hostArguments) command += " '" + argument + "'";
        command += std::string(" --from '") + test::kFrom + "' --to '" + test::kTo + "' --out '" + outArgument + "' --json";
        const std::string name = dir + "/sync" + std::to_string(++runs);
        test::ChildProcess run("/bin/sh", {"-c", command}, name + ".out", name + ".err");
        EXPECT_EQ(run.wait(), exitCode) << run.err();
        return nlohmann::json::parse(run.out());
    }

    /// The first DVR's recordings that the ledger of `out` holds as done.
    int doneRowsOfFirstDvr(const Ledger& ledger) const {
        int done = 0;
        for (const auto& entry : ledger.entries("127.0.0.2", dvrs[0]->port())) done += entry.outcome == LedgerOutcome::Done;
        return done;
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
                                                       R"(,"login":"ok","reason":"","files":3,"downloaded":3,"skipped":0,"failed":0,"unconfirmed":0,)"
                                                       R"("failed_channels":[],"truncated_channels":[]})"));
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
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBFhost,port,channel,start,end,size_kb,path,state,reason\r\n", 0), 0u) << csv;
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
    // Why, as download says it: the line after the fixed message.
    EXPECT_NE(run->err().find("\nreason: "), std::string::npos) << run->err();
    EXPECT_NE(report["hosts"][0]["reason"], "");
    EXPECT_EQ(test::readWholeFile(out + "/" + savedAs(2, 0)),
              test::readWholeFile(dir + "/127_0_0_2-0.bin"));
}

// One entry no DVR can have (a port of 99999) costs that entry only.
TEST_F(SyncEndToEnd, AnUnusableHostFileEntryIsReportedAndTheOtherDvrsAreSynced) {
    const std::string good = addDvr(2, 2, 20);
    const std::string hostFile = dir + "/hosts.dat";
    saveHostAddresses(hostFile, {"127.0.0.7:99999", good});

    auto run = startSync({"--hosts-file", hostFile, "--from", test::kFrom, "--to", test::kTo, "--out", out, "--json"});
    ASSERT_EQ(run->wait(), 3) << run->err();
    EXPECT_NE(run->err().find("127.0.0.7:99999"), std::string::npos) << run->err();
    const auto report = nlohmann::json::parse(run->out());
    ASSERT_EQ(report["hosts"].size(), 2u);
    EXPECT_EQ(report["hosts"][0]["login"], "ok");
    EXPECT_EQ(report["hosts"][0]["downloaded"], 2);
    EXPECT_EQ(report["hosts"][1]["host"], "127.0.0.7:99999");
    EXPECT_EQ(report["hosts"][1]["login"], "failed");
    EXPECT_NE(report["hosts"][1]["reason"].get<std::string>().find("1 to 65535"), std::string::npos);
    expectEveryFileIdentical();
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
        const std::string path = entry.savePath;  // relative to the output folder
        completeBefore.insert(path);
        timesBefore[path] = fs::last_write_time(out + "/" + path);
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
    const auto doneCount = [&] { return doneRowsOfFirstDvr(ledger); };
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

nlohmann::json servedRecording(int channel, const std::string& start, const std::string& end, std::size_t bytes) {
    return {{"channel", channel}, {"start", "2024-05-01 " + start}, {"end", "2024-05-01 " + end}, {"bytes", bytes}};
}

// Port forwarding at a site: two DVRs behind one address, recordings at the same times. Each
// keeps its own files, and the next run finds them all.
TEST_F(SyncEndToEnd, TwoDvrsBehindOneAddressNeverShareAFile) {
    serve("127.0.0.2", "first", {servedRecording(1, "10:00:00", "10:30:00", 20 * 1024 + 3),
                                 servedRecording(1, "11:00:00", "11:30:00", 22 * 1024 + 5)});
    serve("127.0.0.2", "second", {servedRecording(1, "10:00:00", "10:30:00", 30 * 1024 + 7),
                                  servedRecording(1, "11:00:00", "11:30:00", 32 * 1024 + 9)});
    const auto first = sync(0);
    EXPECT_EQ(stateCounts(first), (std::map<std::string, int>{{"downloaded", 4}}));
    expectReportedFilesWhole(first);
    const auto second = sync(0);
    EXPECT_EQ(stateCounts(second), (std::map<std::string, int>{{"skipped", 4}}));
    expectReportedFilesWhole(second);
}

// Two recordings with the same times and other sizes are two files; a recording the DVR was
// still writing is fetched again, once grown, into the file it had, and then left alone.
TEST_F(SyncEndToEnd, ARecordingThatGrewIsFetchedAgainIntoItsOwnFile) {
    const nlohmann::json twins = {servedRecording(1, "11:00:00", "11:30:00", 20 * 1024 + 1),
                                  servedRecording(1, "11:00:00", "11:30:00", 24 * 1024 + 1)};
    nlohmann::json recordings = twins;
    recordings.push_back(servedRecording(1, "10:00:00", "10:20:00", 10 * 1024 + 1));
    serve("127.0.0.3", "growing", recordings);
    const auto first = sync(0);
    EXPECT_EQ(stateCounts(first), (std::map<std::string, int>{{"downloaded", 3}}));
    expectReportedFilesWhole(first);
    std::string shorterPath;
    for (const auto& file : first["files"])
        if (file["start"] == "2024-05-01 10:00:00") shorterPath = file["path"];

    // The DVR has written on: the same start, a later end, more bytes.
    const std::uint16_t port = dvrs.back()->port();
    dvrs.pop_back();
    hostArguments.clear();
    recordings = twins;
    recordings.push_back(servedRecording(1, "10:00:00", "10:45:00", 16 * 1024 + 1));
    serve("127.0.0.3", "growing", recordings, nlohmann::json::object(), port);  // the same sources for the twins
    const auto second = sync(0);
    EXPECT_EQ(stateCounts(second), (std::map<std::string, int>{{"downloaded", 1}, {"skipped", 2}}));
    expectReportedFilesWhole(second);
    for (const auto& file : second["files"]) {
        if (file["state"] == "downloaded") {
            EXPECT_EQ(file["path"], shorterPath);
        }
    }
    EXPECT_EQ(stateCounts(sync(0)), (std::map<std::string, int>{{"skipped", 3}}));
}

// Two channels with one name and recordings that start together: a run of one channel must
// not write into the file the other channel's run finished, and a full run then skips both.
TEST_F(SyncEndToEnd, ARunOfOneChannelNeverWritesOverAnotherChannelsFile) {
    serve("127.0.0.4", "named", {servedRecording(1, "10:00:00", "10:30:00", 20 * 1024 + 1),
                                 servedRecording(2, "10:00:00", "10:40:00", 26 * 1024 + 1)},
          {{"channel_names", nlohmann::json::array({"Gate", "Gate"})}});
    const auto channelOne = sync(0, {"--channel", "1"});
    EXPECT_EQ(stateCounts(channelOne), (std::map<std::string, int>{{"downloaded", 1}}));
    const auto channelTwo = sync(0, {"--channel", "2"});
    EXPECT_EQ(stateCounts(channelTwo), (std::map<std::string, int>{{"downloaded", 1}}));
    EXPECT_NE(channelOne["files"][0]["path"], channelTwo["files"][0]["path"]);
    expectReportedFilesWhole(channelOne);  // still channel 1's bytes
    expectReportedFilesWhole(channelTwo);
    const auto all = sync(0);
    EXPECT_EQ(stateCounts(all), (std::map<std::string, int>{{"skipped", 2}}));
    expectReportedFilesWhole(all);
}

// A channel whose listing failed leaves its recordings unknown: the report names it and the
// run does not pass for a complete backup.
// A host folder or a recording replaced by a symbolic link: nothing is written through it, the
// file fails as "unsafe path" and the run says so.
TEST_F(SyncEndToEnd, LinksInsideTheOutputFolderAreNeverWrittenThrough) {
    addDvr(2, 2, 20);
    const std::string outside = dir + "/outside";
    fs::create_directories(outside);
    fs::create_directories(out);
    fs::create_directory_symlink(outside, out + "/" + hostFolderOf.at(2));
    const auto linkedFolder = sync(1, {"--retries", "0"});
    ASSERT_EQ(linkedFolder["files"].size(), 2u);
    for (const auto& file : linkedFolder["files"]) {
        EXPECT_EQ(file["state"], "failed");
        EXPECT_EQ(file["reason"], "unsafe path");
    }
    EXPECT_TRUE(fs::is_empty(outside)) << "written through the host folder's link";

    fs::remove(out + "/" + hostFolderOf.at(2));
    EXPECT_EQ(stateCounts(sync(0))["downloaded"], 2);
    const std::string victim = outside + "/victim.txt";
    std::ofstream(victim) << "not a recording";
    fs::remove(out + "/" + savedAs(2, 0));
    fs::create_symlink(victim, out + "/" + savedAs(2, 0));
    const auto linkedFile = sync(1, {"--retries", "0"});
    ASSERT_EQ(linkedFile["files"].size(), 2u);
    for (const auto& file : linkedFile["files"]) {
        // Compared by name: resolving the path would follow the link.
        const bool replaced = file["path"].get<std::string>() == out + "/" + savedAs(2, 0);
        EXPECT_EQ(file["state"], replaced ? "failed" : "skipped") << file.dump();
        if (replaced) {
            EXPECT_EQ(file["reason"], "unsafe path");
        }
    }
    EXPECT_EQ(test::readWholeFile(victim), "not a recording");
}

TEST_F(SyncEndToEnd, AFailedListingIsInTheReportAndExitsOne) {
    serve("127.0.0.5", "failing", {servedRecording(1, "10:00:00", "10:30:00", 10 * 1024),
                                   servedRecording(3, "10:00:00", "10:30:00", 10 * 1024)},
          {{"fail_query_channels", nlohmann::json::array({3})}});
    const auto report = sync(1);
    ASSERT_EQ(report["hosts"].size(), 1u);
    EXPECT_EQ(report["hosts"][0]["failed_channels"], nlohmann::json::array({3}));
    EXPECT_EQ(report["hosts"][0]["truncated_channels"], nlohmann::json::array());
    EXPECT_EQ(stateCounts(report), (std::map<std::string, int>{{"downloaded", 1}}));
}

// Without --json, standard output is what a log or cron's mail keeps: each DVR's "finished" line
// gives its real counts (never a "finished 0 of 2" before them), and each file that failed is
// named with its reason.
TEST_F(SyncEndToEnd, PlainOutputNamesEachFailedFileAndFinishesWithTheRealCounts) {
    nlohmann::json refused = servedRecording(1, "11:00:00", "11:30:00", 10 * 1024);
    refused["refuse_download"] = true;
    serve("127.0.0.6", "plain", {servedRecording(1, "10:00:00", "10:30:00", 10 * 1024), refused});
    std::vector<std::string> arguments = hostArguments;
    arguments.insert(arguments.end(), {"--from", test::kFrom, "--to", test::kTo, "--out", out, "--retries", "0"});
    auto run = startSync(arguments);
    ASSERT_EQ(run->wait(), 1) << run->err();
    const std::string printed = run->out();

    std::vector<std::string> finishedLines;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        if (line.find("  finished  ") != std::string::npos) finishedLines.push_back(line);
    ASSERT_EQ(finishedLines.size(), 1u) << printed;
    EXPECT_NE(finishedLines[0].find("finished  1 of 2 files, 1 failed"), std::string::npos) << printed;
    EXPECT_NE(printed.find("failed: " + out + "/"), std::string::npos) << printed;
    EXPECT_NE(printed.find("2024年5月1日11时0分0秒.mpg (refused)\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("10时0分0秒.mpg ("), std::string::npos) << printed;  // the file that arrived is not named
}

// The ledger's paths belong to its folder: moved elsewhere and synced from another working
// directory, the folder keeps its skips; a file of the same relative name under that other
// directory vouches for nothing.
TEST_F(SyncEndToEnd, AMovedFolderKeepsItsSkipsAndTheWorkingDirectoryMeansNothing) {
    serve("127.0.0.6", "moving", {servedRecording(1, "10:00:00", "10:30:00", 10 * 1024 + 1),
                                  servedRecording(1, "11:00:00", "11:30:00", 12 * 1024 + 1)});
    fs::create_directories(dir + "/a");
    fs::create_directories(dir + "/b");
    const auto syncFrom = [&](const std::string& workingDirectory, const std::string& outArgument) {
        return syncThroughShell("cd '" + workingDirectory + "' && ", outArgument, 0);
    };
    const auto first = syncFrom(dir + "/a", "out");
    EXPECT_EQ(stateCounts(first), (std::map<std::string, int>{{"downloaded", 2}}));

    fs::rename(dir + "/a/out", dir + "/moved");
    const auto moved = syncFrom(dir + "/b", "../moved");
    EXPECT_EQ(stateCounts(moved), (std::map<std::string, int>{{"skipped", 2}}));

    // One file gone from the moved folder; a stranger of its size under the old relative name.
    const std::string relative = fs::path(first["files"][0]["path"].get<std::string>()).lexically_relative("out").string();
    const std::uintmax_t bytes = fs::file_size(dir + "/moved/" + relative);
    fs::remove(dir + "/moved/" + relative);
    fs::create_directories(fs::path(dir + "/b/out/" + relative).parent_path());
    std::ofstream(dir + "/b/out/" + relative, std::ios::binary) << std::string(bytes, 'x');
    const auto repaired = syncFrom(dir + "/b", dir + "/moved");
    EXPECT_EQ(stateCounts(repaired), (std::map<std::string, int>{{"downloaded", 1}, {"skipped", 1}}));
    expectReportedFilesWhole(repaired);
}

// A ledger that cannot be read is moved aside and a new one started: the backup goes on, the
// files on disk are taken again by their size, and the run says so and exits 1 so that someone
// looks.
TEST_F(SyncEndToEnd, ADamagedLedgerIsMovedAsideAndTheBackupGoesOn) {
    addDvr(2, 2, 20);
    const std::string database = out + "/.dvrfetch/ledger.sqlite3";
    const struct {
        const char* damage;
        std::function<void()> apply;
    } cases[] = {
        {"not a database", [&] { std::ofstream(database, std::ios::binary) << std::string(8192, '\x5a'); }},
    };
    EXPECT_EQ(states(sync(0)), allStates("downloaded"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        c.apply();
        // One file gone meanwhile: fetched again; the others are whole under their names and kept.
        const std::string gone = sourceOf.begin()->first;
        fs::remove(out + "/" + gone);
        auto expected = allStates("skipped");
        expected[gone] = "download";
        EXPECT_EQ(states(sync(1, {"--dry-run"})), expected);
        auto run = startSync(standard());
        EXPECT_EQ(run->wait(), 1) << run->err();
        const auto report = nlohmann::json::parse(run->out());
        expected[gone] = "downloaded";
        EXPECT_EQ(states(report), expected);
        ASSERT_EQ(report["problems"].size(), 1u);
        EXPECT_NE(report["problems"][0].get<std::string>().find("moved to"), std::string::npos) << report["problems"];
        EXPECT_NE(run->err().find("damaged-"), std::string::npos) << run->err();
        expectEveryFileIdentical();
        EXPECT_EQ(states(sync(0)), allStates("skipped"));  // the new ledger is trusted from then on
    }
    int movedAside = 0;
    for (const auto& entry : fs::directory_iterator(out + "/.dvrfetch"))
        movedAside += entry.path().filename().string().rfind("ledger.sqlite3.damaged-", 0) == 0;
    EXPECT_EQ(movedAside, 1);
}

/// Runs `sql` on the database file `file` as another program would.
void runSql(const std::string& file, const char* sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &connection), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(connection);
    sqlite3_close(connection);
}

// download keeps the ledger as sync does. A damaged ledger is moved aside and a new one started:
// the files arrive, recorded in the new ledger, and the run exits 1 saying so. One that cannot
// be used at all stops either command before any DVR is asked: exit 2, naming the file or
// folder and what to do, and the ledger left as it was.
TEST_F(SyncEndToEnd, BothCommandsMoveADamagedLedgerAsideAndStopAtOneTheyCannotUse) {
    addDvr(2, 2, 20);
    const std::string ledgerFolder = out + "/.dvrfetch";
    const std::string database = ledgerFolder + "/ledger.sqlite3";
    const struct {
        const char* name;
        std::function<void()> apply;
        int exitCode;
        std::string named;  // in what standard error says
        bool rootWritesAnyway = false;
    } cases[] = {
        {"not a database",
         [&] {
             fs::create_directories(ledgerFolder);
             std::ofstream(database, std::ios::binary) << std::string(8192, '\x5a');
         },
         1, "moved to"},
        {"a folder in the ledger's place", [&] { fs::create_directories(database + "/inside"); }, 2, database},
        {"a file in the ledger folder's place",
         [&] {
             fs::create_directories(out);
             std::ofstream(ledgerFolder) << "not a folder";
         },
         2, ledgerFolder},
        {"written by a newer dvrfetch",
         [&] {
             Ledger{out};
             runSql(database, "PRAGMA user_version = 99");
         },
         2, "newer dvrfetch"},
        {"a ledger folder this user cannot write",
         [&] {
             Ledger{out};
             fs::permissions(ledgerFolder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
         },
         2, ledgerFolder, true},
    };
    const std::vector<std::string> download = {"download", "--host", "127.0.0.2", "--port", std::to_string(dvrs[0]->port()),
                                               "--from", test::kFrom, "--to", test::kTo, "--out", out, "--json"};
    for (const bool isSync : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(isSync ? "sync: " : "download: ") + c.name);
            if (c.rootWritesAnyway && geteuid() == 0) continue;  // permissions do not stop root
            if (fs::exists(ledgerFolder)) fs::permissions(ledgerFolder, fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(out);
            c.apply();
            const std::string name = dir + "/ledger-case" + std::to_string(++runs);
            test::ChildProcess run(DVRFETCH_CLI_PATH, isSync ? [&] {
                std::vector<std::string> arguments = standard();
                arguments.insert(arguments.begin(), "sync");
                return arguments;
            }() : download, name + ".out", name + ".err");
            EXPECT_EQ(run.wait(), c.exitCode) << run.err();
            EXPECT_NE(run.err().find(c.named), std::string::npos) << run.err();
            if (c.exitCode == 1) {
                // Every file arrived, each recorded done with its hash in the new ledger.
                expectEveryFileIdentical();
                const auto rows = Ledger(out).entries("127.0.0.2", dvrs[0]->port());
                EXPECT_EQ(rows.size(), sourceOf.size());
                for (const auto& row : rows) {
                    EXPECT_EQ(row.outcome, LedgerOutcome::Done) << row.savePath;
                    EXPECT_EQ(row.sha256.size(), 64u) << row.savePath;
                }
            } else {
                // Said before any DVR was asked: no DVR folder, no file; and what to do.
                EXPECT_FALSE(fs::exists(out + "/" + hostFolderOf.at(2))) << run.err();
                EXPECT_TRUE(run.err().find("choose another output folder") != std::string::npos) << run.err();
                // Nor is what stands there moved aside: it is not ours to replace.
                if (fs::is_directory(ledgerFolder)) {
                    for (const auto& entry : fs::directory_iterator(ledgerFolder)) {
                        EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos) << entry.path();
                    }
                }
            }
        }
    }
}

// What systemd sends to stop a service: handled as Ctrl-C is, with the shell's code for it.
TEST_F(SyncEndToEnd, SigtermStopsWithExit143AndAReport) {
    addDvr(2, 4, 150, 100);
    auto run = startSync(standard({"--report", dir + "/stopped.json"}));
    Ledger ledger(out);
    const auto doneCount = [&] { return doneRowsOfFirstDvr(ledger); };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (doneCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_GT(doneCount(), 0) << run->err();
    kill(run->pid(), SIGTERM);
    ASSERT_EQ(run->wait(), 143) << run->err();
    const auto report = nlohmann::json::parse(test::readWholeFile(dir + "/stopped.json"));
    int downloaded = 0;
    for (const auto& [path, state] : states(report)) downloaded += state == "downloaded";
    EXPECT_EQ(downloaded, doneCount());
    EXPECT_LT(downloaded, static_cast<int>(sourceOf.size()));
    // The report says the run was interrupted, and why each unfinished file failed.
    for (const auto& file : report["files"])
        if (file["state"] == "failed") {
            EXPECT_EQ(file["reason"], "interrupted") << file.dump();
        }
    EXPECT_TRUE(std::any_of(report["problems"].begin(), report["problems"].end(), [](const nlohmann::json& problem) {
        return problem.get<std::string>().find("interrupted") != std::string::npos;
    })) << report["problems"].dump();
    // The stopped run holds no claim: the next run, from any machine, may fetch the rest at once.
    for (const auto& entry : Ledger(out).allEntries()) EXPECT_NE(entry.outcome, LedgerOutcome::InProgress) << entry.savePath;
}

// A DVR that takes minutes to list its channels must not hold up a stop.
TEST_F(SyncEndToEnd, CtrlCDuringListingsEndsTheRunWithoutWaitingForThem) {
    nlohmann::json config = {{"query_delay_ms", 600000}, {"recordings", {test::recordingAt(0)}}};
    config["recordings"][0]["size_kb"] = 10;
    dvrs.push_back(std::make_unique<test::Dvrsim>(dir, "slow", "127.0.0.2", 0, test::writeConfig(dir, "slow.json", config)));
    hostArguments = {"--host", "127.0.0.2:" + std::to_string(dvrs.back()->port())};
    auto run = startSync(standard());
    // The sync says it is querying before its first listing is answered.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (run->err().find("querying") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(run->err().find("querying"), std::string::npos) << run->err();
    kill(run->pid(), SIGINT);
    // Waiting for the listings would take sixteen times ten minutes; the test's own time limit
    // would end it long before.
    ASSERT_EQ(run->wait(), 130) << run->err();
    const auto report = nlohmann::json::parse(run->out());
    ASSERT_EQ(report["hosts"].size(), 1u);
    EXPECT_EQ(report["files"].size(), 0u);
}

// Under a file-size limit the write fails: the file is reported failed and the run goes on
// instead of being killed by SIGXFSZ.
TEST_F(SyncEndToEnd, AFileSizeLimitFailsTheFileNotTheRun) {
    serve("127.0.0.8", "limited", {servedRecording(1, "10:00:00", "10:30:00", 10 * 1024 + 1),
                                   servedRecording(1, "11:00:00", "11:30:00", 900 * 1024)});
    // 400 blocks: 200 KB or 400 KB, as the shell counts them; room for the ledger, not the file.
    const auto report = syncThroughShell("ulimit -f 400 && ", out, 1);
    ASSERT_EQ(report["files"].size(), 2u);
    EXPECT_EQ(report["files"][0]["state"], "downloaded");
    EXPECT_EQ(report["files"][1]["state"], "failed");
    EXPECT_EQ(report["files"][1]["reason"], "write failed");
    expectReportedFilesWhole(report);
}

/// Every file and folder under `root` with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> treeOf(const std::string& root) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
    return tree;
}

// A dry run leaves no trace (no folder, ledger, lock or DVR folder) and says what the real run
// then does, file by file.
TEST_F(SyncEndToEnd, ADryRunWritesNothingAndPredictsTheRealRun) {
    addDvr(2, 3, 20);
    const auto fresh = sync(0, {"--dry-run"});
    EXPECT_EQ(states(fresh), allStates("download"));
    EXPECT_FALSE(fs::exists(out));

    sync(0);
    const std::string deleted = fs::relative(fresh["files"][1]["path"].get<std::string>(), out).generic_string();
    fs::remove(out + "/" + deleted);
    fs::create_directories(out + "/unrelated");  // the user's own folder stays
    const auto before = treeOf(out);
    const auto predicted = sync(0, {"--dry-run"});
    EXPECT_EQ(treeOf(out), before);

    auto expected = allStates("skipped");
    expected[deleted] = "download";
    EXPECT_EQ(states(predicted), expected);
    expected[deleted] = "downloaded";
    EXPECT_EQ(states(sync(0)), expected);
}

// A download and a sync into one folder, against one slow DVR: each recording is fetched by
// one of them, the other skips it, and no file is written by both.
TEST_F(SyncEndToEnd, ADownloadAndASyncIntoOneFolderFetchEachRecordingOnce) {
    addDvr(2, 2, 300, 100);  // about three seconds a file
    const std::string name = dir + "/download";
    test::ChildProcess download(DVRFETCH_CLI_PATH,
                                {"download", "--host", "127.0.0.2", "--port", std::to_string(dvrs[0]->port()), "--from",
                                 test::kFrom, "--to", test::kTo, "--out", out, "--json", "--retries", "0"},
                                name + ".out", name + ".err");
    // The download has claimed its first recording: it is under way.
    const auto claimed = [&] {
        if (!fs::exists(out + "/.dvrfetch/ledger.sqlite3")) return false;
        for (const auto& entry : Ledger(out).entries("127.0.0.2", dvrs[0]->port()))
            if (entry.outcome == LedgerOutcome::InProgress) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!claimed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(claimed()) << download.err();

    // What one left to the other is not in its backup: neither run can say it has everything.
    const auto report = sync(1);
    const int downloadExit = download.wait();
    const auto rows = nlohmann::json::parse(download.out());
    ASSERT_EQ(rows.size(), 1u);
    std::set<std::string> skippedByDownload;
    for (const auto& file : rows[0]["not_fetched"]) {
        EXPECT_EQ(file["state"], "skipped");
        EXPECT_EQ(file["reason"], "in progress elsewhere");
        skippedByDownload.insert(fs::relative(file["path"].get<std::string>(), out).generic_string());
    }
    int skippedBySync = 0;
    for (const auto& file : report["files"]) {
        const std::string path = fs::relative(file["path"].get<std::string>(), out).generic_string();
        if (file["state"] == "skipped") {
            ++skippedBySync;
            EXPECT_EQ(file["reason"], "in progress elsewhere");
            EXPECT_EQ(skippedByDownload.count(path), 0u) << path << " was skipped by both";
        } else {
            EXPECT_EQ(file["state"], "downloaded");
            EXPECT_EQ(skippedByDownload.count(path), 1u) << path << " was downloaded by both";
        }
    }
    EXPECT_GE(skippedBySync, 1);  // the recording the download had claimed
    EXPECT_EQ(downloadExit, skippedByDownload.empty() ? 0 : 1) << download.err();
    expectEveryFileIdentical();
}

// A claim its run stopped renewing (the run was killed, its machine renamed, the folder mounted
// elsewhere) runs out: the next sync on any machine takes it over and fetches the file. A claim
// still renewed is respected, and the run says that recording is not in its backup: exit 1,
// naming it, whose claim it is and since when.
TEST_F(SyncEndToEnd, AStaleClaimIsTakenOverAndAFreshOneIsNamedWithExitOne) {
    addDvr(2, 2, 20);
    const auto planned = sync(0, {"--dry-run"});
    ASSERT_EQ(planned["files"].size(), 2u);
    const auto recordingOf = [&](const nlohmann::json& file) {
        return RecordingIdentity{file["host"], file["port"], file["channel"],
                                 *parseRecordingTime(file["start"].get<std::string>()),
                                 *parseRecordingTime(file["end"].get<std::string>()), file["size_kb"]};
    };
    const LedgerClaimant elsewhere{4242, "a-machine-since-renamed"};
    const auto now = std::chrono::system_clock::now();
    {
        Ledger ledger(out);
        for (const auto& file : planned["files"])
            ASSERT_EQ(ledger.claim(recordingOf(file), file["path"], elsewhere, nullptr, utcText(now - 2min)),
                      LedgerClaim::Claimed);
    }
    EXPECT_EQ(states(sync(0)), allStates("downloaded"));
    expectEveryFileIdentical();
    for (const auto& entry : Ledger(out).allEntries()) EXPECT_EQ(entry.outcome, LedgerOutcome::Done) << entry.savePath;

    const auto& held = planned["files"][1];
    const std::string claimedAt = utcText(std::chrono::system_clock::now());
    fs::remove(held["path"].get<std::string>());
    ASSERT_EQ(Ledger(out).claim(recordingOf(held), held["path"], elsewhere, nullptr, claimedAt), LedgerClaim::Claimed);
    auto run = startSync(standard());
    EXPECT_EQ(run->wait(), 1) << run->err();
    const auto report = nlohmann::json::parse(run->out());
    auto expected = allStates("skipped");
    EXPECT_EQ(states(report), expected);
    EXPECT_EQ(report["files"][1]["reason"], "in progress elsewhere");
    EXPECT_EQ(report["files"][0]["reason"], "");
    ASSERT_EQ(report["problems"].size(), 1u) << report["problems"];
    const std::string problem = report["problems"][0];
    for (const std::string& part : {held["path"].get<std::string>(), elsewhere.machine, "since " + claimedAt})
        EXPECT_NE(problem.find(part), std::string::npos) << part << " not in: " << problem;
    EXPECT_NE(run->err().find(problem), std::string::npos) << run->err();
    EXPECT_FALSE(fs::exists(held["path"].get<std::string>()));
    EXPECT_EQ(Ledger(out).find(recordingOf(held))->claimant, elsewhere);  // left as it was
}

// download keeps the same ledger: what it fetched, the next sync skips.
TEST_F(SyncEndToEnd, WhatADownloadFetchedTheNextSyncSkips) {
    addDvr(2, 3, 20);
    const std::string name = dir + "/download";
    test::ChildProcess download(DVRFETCH_CLI_PATH,
                                {"download", "--host", "127.0.0.2", "--port", std::to_string(dvrs[0]->port()), "--from",
                                 test::kFrom, "--to", test::kTo, "--out", out, "--json"},
                                name + ".out", name + ".err");
    ASSERT_EQ(download.wait(), 0) << download.err();
    for (const auto& entry : Ledger(out).entries("127.0.0.2", dvrs[0]->port())) {
        EXPECT_EQ(entry.outcome, LedgerOutcome::Done);
        EXPECT_TRUE(sourceOf.count(entry.savePath)) << entry.savePath;  // relative to the output folder
    }
    EXPECT_EQ(states(sync(0)), allStates("skipped"));
    expectEveryFileIdentical();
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
             with({"--host", "127.0.0.2", "--out", out, "--since", "3y"}, false),
             with({"--host", "127.0.0.2", "--out", out, "--from", test::kFrom}, false),
             with({"--host", "127.0.0.2", "--out", out, "--from", test::kTo, "--to", test::kFrom}, false),
             with({"--host", "127.0.0.2", "--out", out, "--report", ""}),
         }) {
        auto run = startSync(arguments);
        std::string line;
        for (const auto& argument : arguments) line += argument + ' ';
        EXPECT_EQ(run->wait(), 2) << line << run->err();
    }
    EXPECT_FALSE(fs::exists(out + "/.dvrfetch/ledger.sqlite3"));
}

}  // namespace

// A DVR that lists a recording as 0 KB, or smaller than it is, and cuts its transfer: nothing
// proves the cut file short, so neither command calls it downloaded. It is kept under its name,
// unconfirmed (sync exits 5, download 1; no SHA256SUMS line); the next run fetches it again and
// a longer copy replaces it, but fetches that agree confirm nothing: only a size the DVR states.
TEST_F(SyncEndToEnd, ASizeThatIsNotListedOrOutOfDateConfirmsNothing) {
    const struct {
        const char* what;
        const char* command;
        int listedKb, cutAtKb;
        const char* reason;
    } cases[] = {
        {"listed 0 KB, sync", "sync", 0, 100, "size not listed"},
        {"listed 100 KB of 300, sync", "sync", 100, 150, "listing out of date"},
        {"listed 0 KB, download", "download", 0, 100, "size not listed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dvrs.clear();
        hostArguments.clear();
        fs::remove_all(out);
        nlohmann::json recording = test::recordingAt(0);
        recording["bytes"] = 300 * 1024;
        recording["size_kb"] = c.listedKb;
        recording["drop_after_kb"] = c.cutAtKb;
        const std::string target = serve("127.0.0.2", "unlisted", nlohmann::json::array({recording}));
        const std::uint16_t port = dvrs.back()->port();
        const std::string folder = out + "/127_0_0_2_" + std::to_string(port);
        const std::string file = folder + "/2024年5月1日10时0分0秒.mpg";
        const std::string source = dir + "/unlisted-0.bin";
        // One run of the case's command: its exit, and the recording's state and reason.
        const auto fetch = [&](int exitCode) -> std::pair<std::string, std::string> {
            if (std::string(c.command) == "sync") {
                const auto report = sync(exitCode);
                return {report["files"][0]["state"], report["files"][0]["reason"]};
            }
            const std::string name = dir + "/download" + std::to_string(++runs);
            test::ChildProcess download(DVRFETCH_CLI_PATH,
                                        {"download", "--host", target, "--from", test::kFrom, "--to", test::kTo, "--out",
                                         out, "--json", "--retries", "0"},
                                        name + ".out", name + ".err");
            EXPECT_EQ(download.wait(), exitCode) << download.err();
            const auto rows = nlohmann::json::parse(download.out());
            if (rows[0]["not_fetched"].empty()) return {"downloaded", ""};
            return {rows[0]["not_fetched"][0]["state"], rows[0]["not_fetched"][0]["reason"]};
        };
        const auto lineOfFile = [&] { return readSha256Sums(folder).count("2024年5月1日10时0分0秒.mpg"); };

        const int unconfirmedExit = std::string(c.command) == "sync" ? 5 : 1;
        EXPECT_EQ(fetch(unconfirmedExit), std::make_pair(std::string("unconfirmed"), std::string(c.reason)));
        EXPECT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(c.cutAtKb) * 1024);
        EXPECT_EQ(lineOfFile(), 0u);
        EXPECT_EQ(Ledger(out).entries("127.0.0.2", port).at(0).outcome, LedgerOutcome::Unconfirmed);

        // The DVR serves the whole recording from now on: the longer copy replaces the cut one,
        // and the fetch after it, with the same bytes, still proves nothing.
        dvrs.clear();
        hostArguments.clear();
        recording.erase("drop_after_kb");
        serve("127.0.0.2", "unlisted", nlohmann::json::array({recording}), nlohmann::json::object(), port);
        EXPECT_EQ(fetch(unconfirmedExit), std::make_pair(std::string("unconfirmed"), std::string(c.reason)));
        EXPECT_TRUE(test::readWholeFile(file) == test::readWholeFile(source));
        EXPECT_EQ(lineOfFile(), 0u);
        EXPECT_EQ(fetch(unconfirmedExit), std::make_pair(std::string("unconfirmed"), std::string(c.reason)));
        EXPECT_EQ(lineOfFile(), 0u);
        EXPECT_TRUE(test::readWholeFile(file) == test::readWholeFile(source));

        // Once the DVR lists the size, the file is proved and the backup complete.
        dvrs.clear();
        hostArguments.clear();
        recording.erase("size_kb");
        serve("127.0.0.2", "unlisted", nlohmann::json::array({recording}), nlohmann::json::object(), port);
        EXPECT_EQ(fetch(0), std::make_pair(std::string("downloaded"), std::string()));
        EXPECT_TRUE(test::readWholeFile(file) == test::readWholeFile(source));
        if (std::string(c.command) == "sync") {
            // It begins with every byte of the unconfirmed copy: that copy grown, in its place.
            EXPECT_EQ(lineOfFile(), 1u);
        } else {
            // download fetches it beside the unconfirmed copy, which it never replaces.
            const auto lines = readSha256Sums(folder);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(std::optional<std::string>(lines.begin()->second), sha256OfFile(source));
        }
    }
}

// verify reads SHA256SUMS too: a line for a file that is not there is stale, one whose hash is
// not the ledger's is wrong; both fail verify (as they fail `sha256sum -c`) and the next sync
// mends them. That sync also clears what killed or failed fetches left (.part files,
// SHA256SUMS temporaries) and says how many; a .part another run's live claim covers stays. After a damaged ledger, the files
// trusted again are ok for verify when their lines prove them.
TEST_F(SyncEndToEnd, VerifyReadsSha256SumsAndTheNextSyncMendsItAndClearsLeftovers) {
    addDvr(2, 2, 20);
    EXPECT_EQ(states(sync(0)), allStates("downloaded"));
    const std::string folder = out + "/" + hostFolderOf.at(2);
    const auto verify = [&](int exitCode) {
        const std::string name = dir + "/verify" + std::to_string(++runs);
        test::ChildProcess run(DVRFETCH_CLI_PATH, {"verify", "--out", out, "--json"}, name + ".out", name + ".err");
        EXPECT_EQ(run.wait(), exitCode) << run.err();
        return nlohmann::json::parse(run.out());
    };
    const auto sha256sumCheck = [&] {
        test::ChildProcess check("/bin/sh", {"-c", "cd '" + folder + "' && sha256sum --quiet -c SHA256SUMS"},
                                 dir + "/check.out", dir + "/check.err");
        return check.wait();
    };
    EXPECT_EQ(verify(0)["ok"], 2);
    EXPECT_EQ(sha256sumCheck(), 0);

    // A bogus line for a file that is not there, and a wrong hash on a real file's line.
    const std::string first = fs::path(savedAs(2, 0)).filename().string();
    std::map<std::string, std::string> lines = readSha256Sums(folder);
    lines["ghost.mpg"] = std::string(64, 'a');
    lines[first] = std::string(64, 'b');
    std::ofstream(folder + "/SHA256SUMS", std::ios::trunc) << sha256SumsText(lines);
    // Leftovers: what killed runs left, and a .part of a recording the ledger holds.
    const auto old = fs::file_time_type::clock::now() - 2h;
    for (const std::string name : {"gone 2024年5月1日9时0分0秒.mpg.part", "SHA256SUMS.new", "SHA256SUMS.tmp-99-0"}) {
        std::ofstream(folder + "/" + name) << "left";
        fs::last_write_time(folder + "/" + name, old);
    }
    std::ofstream(out + "/" + savedAs(2, 1) + ".part") << "left by a failed fetch";
    // And one that another run, on another machine, is writing now: its claim is renewed.
    {
        const RecordingIdentity elsewhere{"127.0.0.2", dvrs[0]->port(), 9, {2024, 5, 1, 9, 0, 0}, {2024, 5, 1, 9, 30, 0}, 4};
        ASSERT_EQ(Ledger(out).claim(elsewhere, folder + "/claimed elsewhere.mpg", LedgerClaimant{1, "another machine"}, {}),
                  LedgerClaim::Claimed);
        std::ofstream(folder + "/claimed elsewhere.mpg.part") << "being written";
    }

    const auto problems = verify(1);
    EXPECT_EQ(problems["ok"], 2);
    EXPECT_EQ(problems["stale_line"], 1);
    EXPECT_EQ(problems["wrong_line"], 1);
    std::map<std::string, std::string> lineStates;
    for (const auto& line : problems["lines"]) lineStates[line["path"]] = line["state"];
    EXPECT_EQ(lineStates, (std::map<std::string, std::string>{{hostFolderOf.at(2) + "/ghost.mpg", "stale line"},
                                                              {savedAs(2, 0), "wrong line"}}));
    EXPECT_NE(sha256sumCheck(), 0);

    auto run = startSync(standard());
    EXPECT_EQ(run->wait(), 0) << run->err();
    const auto report = nlohmann::json::parse(run->out());
    EXPECT_EQ(report["leftovers_removed"], 4);
    // The wrong line is put right as the listing is checked; the stale one goes after the downloads.
    EXPECT_EQ(report["lines_mended"], 1);
    EXPECT_NE(run->err().find("removed 4 leftover files"), std::string::npos) << run->err();
    EXPECT_TRUE(fs::exists(folder + "/claimed elsewhere.mpg.part"));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{first, fs::path(savedAs(2, 1)).filename().string(), "SHA256SUMS",
                                           "claimed elsewhere.mpg.part"}));
    EXPECT_EQ(verify(0)["ok"], 2);
    EXPECT_EQ(sha256sumCheck(), 0);

    // A damaged ledger: the files are trusted again, and their lines make them ok, not unknown.
    std::ofstream(out + "/.dvrfetch/ledger.sqlite3", std::ios::binary | std::ios::trunc) << std::string(8192, 'Z');
    EXPECT_EQ(states(sync(1)), allStates("skipped"));
    const auto recovered = verify(0);
    EXPECT_EQ(recovered["ok"], 2);
    EXPECT_EQ(recovered["unknown"], 0);
}

// A ledger folder the run's user cannot write stops both commands before any DVR is asked,
// naming the folder, with exit 2. Root writes through any permission bits, so the folder is made
// read-only the way root cannot write through either: a read-only bind mount, in a mount
// namespace of the command's own.
TEST_F(SyncEndToEnd, ALedgerFolderThatCannotBeWrittenStopsBothCommandsBeforeAnyDvr) {
    addDvr(2, 1, 20);
    const std::string ledgerFolder = out + "/.dvrfetch";
    Ledger{out};
    const auto readOnlyRun = [&](const std::string& command, int& exitCode) {
        std::string line = "mount --bind '" + ledgerFolder + "' '" + ledgerFolder + "' && mount -o remount,bind,ro '" +
                           ledgerFolder + "' '" + ledgerFolder + "' && exec '" + DVRFETCH_CLI_PATH + "' " + command;
        for (const auto& argument : hostArguments) line += " '" + argument + "'";
        line += std::string(" --from '") + test::kFrom + "' --to '" + test::kTo + "' --out '" + out + "'";
        const std::string name = dir + "/readonly" + std::to_string(++runs);
        test::ChildProcess run("/usr/bin/unshare", {"-m", "/bin/sh", "-c", line}, name + ".out", name + ".err");
        exitCode = run.wait();
        return run.err();
    };
    int probe = 0;
    {
        const std::string name = dir + "/probe";
        test::ChildProcess run("/usr/bin/unshare", {"-m", "/bin/sh", "-c", "mount --bind '" + ledgerFolder + "' '" + ledgerFolder + "'"},
                               name + ".out", name + ".err");
        probe = run.wait();
    }
    if (probe != 0) GTEST_SKIP() << "no mount namespace here: the read-only case cannot be made";
    for (const std::string command : {"sync", "download"}) {
        SCOPED_TRACE(command);
        int exitCode = 0;
        const std::string err = readOnlyRun(command, exitCode);
        EXPECT_EQ(exitCode, 2) << err;
        EXPECT_NE(err.find(ledgerFolder), std::string::npos) << err;
        EXPECT_NE(err.find("choose another output folder"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out + "/" + hostFolderOf.at(2))) << err;
    }
}

// After a damaged ledger, a file on disk becomes a recording's copy only when its SHA256SUMS line
// proves it: with two channels of one name, channel 2's bytes put under channel 1's name are not
// taken for channel 1's recording. They are kept aside as .unverified-<UTC> (never removed), the
// recording is fetched again, and verify then finds every file ok.
TEST_F(SyncEndToEnd, RecoveryTrustsOnlyFilesItsSha256SumsLinesProve) {
    nlohmann::json recordings = nlohmann::json::array();
    for (const int channel : {1, 2}) {
        recordings.push_back(test::recordingAt(0, channel));
        recordings.back()["bytes"] = 20 * 1024 + 7;
    }
    serve("127.0.0.2", "twochannels", recordings, {{"channel_names", {"Door", "Door"}}});
    const auto first = sync(0);
    ASSERT_EQ(first["files"].size(), 2u);
    const std::string channel1 = first["files"][0]["path"], channel2 = first["files"][1]["path"];
    ASSERT_NE(channel1, channel2);
    expectReportedFilesWhole(first);

    // Channel 2's bytes under channel 1's name (the same size), then a damaged ledger.
    fs::copy_file(channel2, channel1, fs::copy_options::overwrite_existing);
    std::ofstream(out + "/.dvrfetch/ledger.sqlite3", std::ios::binary | std::ios::trunc) << std::string(8192, 'Z');
    const auto recovery = sync(1);
    std::map<std::string, std::string> state;
    for (const auto& file : recovery["files"]) state[file["path"]] = file["state"];
    EXPECT_EQ(state, (std::map<std::string, std::string>{{channel1, "downloaded"}, {channel2, "skipped"}}));
    expectReportedFilesWhole(recovery);
    int keptAside = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(channel1).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(fs::path(channel1).filename().string() + ".unverified-", 0) != 0) continue;
        ++keptAside;
        EXPECT_TRUE(test::readWholeFile(entry.path().string()) == test::readWholeFile(channel2));
    }
    EXPECT_EQ(keptAside, 1);

    const std::string name = dir + "/verify-recovered";
    test::ChildProcess verify(DVRFETCH_CLI_PATH, {"verify", "--out", out, "--json"}, name + ".out", name + ".err");
    EXPECT_EQ(verify.wait(), 0) << verify.out();
    EXPECT_EQ(nlohmann::json::parse(verify.out())["ok"], 2);
}

// Twins: two recordings of one channel with the same start, end and size but other bytes. Each
// has a ledger row and a file of its own, told apart by its place among its twins in the
// listing, stably across runs: a deleted twin is fetched again alone, the other is skipped.
TEST_F(SyncEndToEnd, TwinsAreToldApartByTheirPlaceInTheListing) {
    nlohmann::json recordings = nlohmann::json::array();
    for (int twin = 0; twin < 2; ++twin) {
        recordings.push_back(test::recordingAt(0));
        recordings.back()["bytes"] = 20 * 1024 + 3;
    }
    serve("127.0.0.2", "twins", recordings);
    const auto first = sync(0);
    ASSERT_EQ(first["files"].size(), 2u);
    const std::string one = first["files"][0]["path"], other = first["files"][1]["path"];
    ASSERT_NE(one, other);
    EXPECT_EQ(stateCounts(first), (std::map<std::string, int>{{"downloaded", 2}}));
    EXPECT_TRUE(test::readWholeFile(one) == test::readWholeFile(dir + "/twins-0.bin"));
    EXPECT_TRUE(test::readWholeFile(other) == test::readWholeFile(dir + "/twins-1.bin"));
    EXPECT_EQ(Ledger(out).entries("127.0.0.2", dvrs[0]->port()).size(), 2u);

    fs::remove(other);
    const auto second = sync(0);
    std::map<std::string, std::string> state;
    for (const auto& file : second["files"]) state[file["path"]] = file["state"];
    EXPECT_EQ(state, (std::map<std::string, std::string>{{one, "skipped"}, {other, "downloaded"}}));
    EXPECT_TRUE(test::readWholeFile(other) == test::readWholeFile(dir + "/twins-1.bin"));
    EXPECT_EQ(stateCounts(sync(0)), (std::map<std::string, int>{{"skipped", 2}}));
}
