// dvrfetch-cli over months: SHA256SUMS that sha256sum accepts, verify finding a changed and a
// missing file that the next sync fetches again, the disk floor, and retention.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

namespace fs = std::filesystem;

struct MonthsEndToEnd : ::testing::Test {
    test::TempFolder folder;
    std::string dir = folder.path();
    std::string out = dir + "/out";
    int runs = 0;
    std::vector<std::unique_ptr<test::Dvrsim>> dvrs;
    std::vector<std::string> hostArguments;
    std::vector<std::string> hostFolders;  // relative to out, one per DVR

    /// A dvrsim on 127.0.0.`lastOctet` serving `files` recordings of about `kb` KB on channel 1.
    void addDvr(int lastOctet, int files, std::size_t kb) {
        const std::string address = "127.0.0." + std::to_string(lastOctet);
        const std::string tag = "127_0_0_" + std::to_string(lastOctet);
        nlohmann::json config = {{"recordings", nlohmann::json::array()}};
        for (int slot = 0; slot < files; ++slot) {
            config["recordings"].push_back(test::recordingAt(slot));
            config["recordings"].back()["file"] =
                test::writeRecording(dir, tag + "-" + std::to_string(slot) + ".bin", kb * 1024 + 11 * slot + 3);
        }
        dvrs.push_back(std::make_unique<test::Dvrsim>(dir, tag, address, 0, test::writeConfig(dir, tag + ".json", config)));
        hostFolders.push_back(tag + "_" + std::to_string(dvrs.back()->port()));
        hostArguments.insert(hostArguments.end(), {"--host", address + ":" + std::to_string(dvrs.back()->port())});
    }

    /// The file of `slot` in the host folder of DVR `index`, absolute.
    std::string fileOf(std::size_t index, int slot) const {
        return out + "/" + hostFolders[index] + "/2024年5月1日" + std::to_string(10 + slot) + "时0分0秒.mpg";
    }

    struct Ran {
        int exitCode;
        std::string out, err;
    };
    /// Runs dvrfetch-cli with `arguments` (and `environment` set for it only).
    Ran cli(const std::vector<std::string>& arguments, const std::string& environment = {}) {
        std::string command = environment.empty() ? "exec" : "exec env " + environment;
        command += std::string(" '") + DVRFETCH_CLI_PATH + "'";
        for (const auto& argument : arguments) command += " '" + argument + "'";
        const std::string name = dir + "/run" + std::to_string(++runs);
        test::ChildProcess run("/bin/sh", {"-c", command}, name + ".out", name + ".err");
        const int exitCode = run.wait();
        return {exitCode, run.out(), run.err()};
    }
    Ran sync(std::vector<std::string> extra = {}, const std::string& environment = {}) {
        std::vector<std::string> arguments{"sync"};
        arguments.insert(arguments.end(), hostArguments.begin(), hostArguments.end());
        arguments.insert(arguments.end(), {"--from", test::kFrom, "--to", test::kTo, "--out", out, "--json"});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return cli(arguments, environment);
    }
    /// `path` (a file under out, as the tests and the reports name it) relative to out.
    std::string relativeToOut(const std::string& path) const {
        return path.rfind(out + "/", 0) == 0 ? path.substr(out.size() + 1) : path;
    }
    /// file name (relative to out) -> state, over a report's files.
    std::map<std::string, std::string> states(const std::string& reportText) const {
        std::map<std::string, std::string> result;
        const auto report = nlohmann::json::parse(reportText);
        for (const auto& file : report["files"])
            result[relativeToOut(file["path"])] = file["state"];
        return result;
    }
    /// `sha256sum -c` run inside `hostFolder`: its exit code.
    int sha256sumCheck(const std::string& hostFolder) {
        const std::string name = dir + "/sha256sum" + std::to_string(++runs);
        test::ChildProcess run("/bin/sh", {"-c", "cd '" + out + "/" + hostFolder + "' && exec sha256sum --quiet -c SHA256SUMS"},
                               name + ".out", name + ".err");
        const int exitCode = run.wait();
        EXPECT_EQ(exitCode, 0) << run.out() << run.err();
        return exitCode;
    }
};

TEST_F(MonthsEndToEnd, Sha256sumAcceptsEveryHostFolderAndVerifyFindsWhatChanged) {
    addDvr(2, 3, 40);
    addDvr(3, 2, 30);
    const Ran first = sync();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    for (const std::string& host : hostFolders) {
        sha256sumCheck(host);
        std::ifstream sums(out + "/" + host + "/SHA256SUMS");
        int lines = 0;
        for (std::string line; std::getline(sums, line);) ++lines;
        EXPECT_EQ(lines, host == hostFolders[0] ? 3 : 2);
    }
    const Ran clean = cli({"verify", "--out", out});
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_NE(clean.out.find("5 files: 5 ok, 0 missing, 0 changed, 0 unknown"), std::string::npos) << clean.out;

    // One flipped byte in one file, another file deleted.
    const std::string changed = fileOf(0, 1), deleted = fileOf(1, 0);
    {
        std::fstream file(changed, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(100);
        const char byte = static_cast<char>(file.get());
        file.seekp(100);
        file.put(static_cast<char>(byte ^ 0x01));
    }
    fs::remove(deleted);
    const Ran found = cli({"verify", "--out", out, "--json"});
    EXPECT_EQ(found.exitCode, 1) << found.err;
    const auto report = nlohmann::json::parse(found.out);
    EXPECT_EQ(report["ok"], 3);
    EXPECT_EQ(report["changed"], 1);
    EXPECT_EQ(report["missing"], 1);
    std::map<std::string, std::string> verdicts;
    std::string keptAs;
    for (const auto& file : report["files"]) {
        verdicts[file["path"]] = file["state"];
        if (file["state"] == "changed") keptAs = file["kept_as"];
    }
    EXPECT_EQ(verdicts[relativeToOut(changed)], "changed");
    EXPECT_EQ(verdicts[relativeToOut(deleted)], "missing");
    // The changed copy is kept for inspection, under a name that says so.
    EXPECT_TRUE(keptAs.find(".changed-") != std::string::npos) << keptAs;
    EXPECT_TRUE(fs::is_regular_file(out + "/" + keptAs));
    EXPECT_FALSE(fs::exists(changed));

    // Only --host's DVR: the other one's missing file is not its concern, and its changed file
    // no longer counts as complete; but the line SHA256SUMS still holds for the changed file
    // (kept aside, so no longer there) is stale until the next sync.
    const Ran onlyFirst = cli({"verify", "--out", out, "--host", hostArguments[1]});
    EXPECT_EQ(onlyFirst.exitCode, 1) << onlyFirst.out;
    EXPECT_NE(onlyFirst.out.find("2 files: 2 ok"), std::string::npos) << onlyFirst.out;
    EXPECT_NE(onlyFirst.out.find("stale line  " + relativeToOut(changed)), std::string::npos) << onlyFirst.out;

    const Ran again = sync();
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const auto fetched = states(again.out);
    EXPECT_EQ(fetched.at(relativeToOut(changed)), "downloaded");
    EXPECT_EQ(fetched.at(relativeToOut(deleted)), "downloaded");
    EXPECT_EQ(fetched.at(relativeToOut(fileOf(0, 0))), "skipped");
    EXPECT_EQ(cli({"verify", "--out", out}).exitCode, 0);
    for (const std::string& host : hostFolders) sha256sumCheck(host);
}

// A sync that ended between a file's ledger row and its SHA256SUMS line (killed, or the disk full
// for the line) left the folder's SHA256SUMS short of a line, or with an older hash: the next
// sync writes them back from the ledger; a dry run does not.
TEST_F(MonthsEndToEnd, TheNextSyncWritesTheSha256SumsLinesThatARunDidNotGetTo) {
    addDvr(2, 3, 20);
    ASSERT_EQ(sync().exitCode, 0);
    const std::string sums = out + "/" + hostFolders[0] + "/SHA256SUMS";
    const auto textOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string whole = textOf(sums);
    // Three lines: drop the second, and give the third another file's hash.
    const std::size_t first = whole.find('\n') + 1, second = whole.find('\n', first) + 1;
    const std::string shortened = whole.substr(0, first) + whole.substr(0, 64) + whole.substr(second + 64);
    std::ofstream(sums, std::ios::binary | std::ios::trunc) << shortened;

    // verify says so: the whole file without its line cannot be checked by whoever gets it.
    const Ran checked = cli({"verify", "--out", out, "--json"});
    EXPECT_EQ(checked.exitCode, 1) << checked.out << checked.err;
    const auto verdicts = nlohmann::json::parse(checked.out);
    EXPECT_EQ(verdicts["missing_line"], 1) << checked.out;
    EXPECT_EQ(verdicts["wrong_line"], 1) << checked.out;
    EXPECT_EQ(verdicts["ok"], 3) << checked.out;

    const Ran dry = sync({"--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(textOf(sums), shortened);
    const Ran again = sync();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    for (const auto& [path, state] : states(again.out)) EXPECT_EQ(state, "skipped") << path;
    EXPECT_EQ(textOf(sums), whole);
    sha256sumCheck(hostFolders[0]);
}

// The disk (pretended through the test seam) has 1 MB free: a 1G floor refuses every file of
// sync and of download before it is requested, nothing is written, and both say why.
TEST_F(MonthsEndToEnd, BelowTheDiskFloorNothingIsFetchedAndTheRunFails) {
    addDvr(2, 2, 40);
    const Ran run = sync({"--min-free", "1G"}, "DVRFETCH_TEST_FREE_BYTES=1048576");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto report = nlohmann::json::parse(run.out);
    ASSERT_EQ(report["files"].size(), 2u);
    for (const auto& file : report["files"]) {
        EXPECT_EQ(file["state"], "failed");
        EXPECT_EQ(file["reason"], "disk floor");
    }
    const std::string stop = "disk floor on " + out + ": 1.0 MB free, the floor is 1.0 GB; 2 files (82.0 KB) not fetched";
    EXPECT_NE(run.err.find(stop), std::string::npos) << run.err;
    EXPECT_EQ(report["problems"], nlohmann::json::array({stop}));
    EXPECT_FALSE(fs::exists(fileOf(0, 0)));
    EXPECT_FALSE(fs::exists(fileOf(0, 0) + ".part"));

    // Plenty free: the same floor lets everything through.
    EXPECT_EQ(sync({"--min-free", "1G"}, "DVRFETCH_TEST_FREE_BYTES=10000000000").exitCode, 0);
    EXPECT_TRUE(fs::exists(fileOf(0, 1)));

    const std::string downloadOut = dir + "/download";
    const Ran download = cli({"download", "--host", "127.0.0.2", "--port", std::to_string(dvrs[0]->port()), "--from",
                              test::kFrom, "--to", test::kTo, "--out", downloadOut, "--min-free", "50%", "--json"},
                             "DVRFETCH_TEST_FREE_BYTES=1048576");
    EXPECT_EQ(download.exitCode, 1) << download.err;
    EXPECT_NE(download.err.find("disk floor on " + downloadOut), std::string::npos) << download.err;
    EXPECT_NE(download.out.find("disk floor"), std::string::npos) << download.out;
    EXPECT_FALSE(fs::exists(downloadOut + "/" + hostFolders[0] + "/2024年5月1日10时0分0秒.mpg"));

    EXPECT_EQ(cli({"sync", "--host", "127.0.0.2", "--since", "1d", "--out", out, "--min-free", "lots"}).exitCode, 2);
}

// The recordings are from 2024: older than any --keep here. prune removes only the ledger's
// complete files with the bytes they were fetched with, never a file a person put there or
// edited in place (same size), never through a link; a dry run removes nothing; the next sync
// does not fetch what retention removed. Minutes are refused: "6m" is not six months.
TEST_F(MonthsEndToEnd, PruneRemovesOnlyOurFilesAndFollowsNoLink) {
    addDvr(2, 3, 20);
    ASSERT_EQ(sync().exitCode, 0);
    const std::string stray = out + "/" + hostFolders[0] + "/notes.txt";
    std::ofstream(stray) << "a person's file";
    const std::string outside = dir + "/elsewhere.mpg";
    std::ofstream(outside) << "not ours";
    fs::remove(fileOf(0, 2));
    fs::create_symlink(outside, fileOf(0, 2));
    std::string edited = test::readWholeFile(fileOf(0, 1));
    edited[100] = static_cast<char>(~edited[100]);
    std::ofstream(fileOf(0, 1), std::ios::binary) << edited;  // in place, the same size

    for (const char* refused : {"6m", "90s"}) {
        const Ran minutes = cli({"prune", "--out", out, "--keep", refused});
        EXPECT_EQ(minutes.exitCode, 2) << refused;
        EXPECT_NE(minutes.err.find("hours, days or weeks"), std::string::npos) << minutes.err;
    }
    EXPECT_TRUE(fs::exists(fileOf(0, 0)));

    const Ran dry = cli({"prune", "--out", out, "--keep", "4w", "--dry-run", "--json"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    const auto listed = nlohmann::json::parse(dry.out);
    EXPECT_EQ(listed["dry_run"], true);
    EXPECT_EQ(listed["removed"], nlohmann::json::array({relativeToOut(fileOf(0, 0))}));
    const auto kept = nlohmann::json::array({{{"path", relativeToOut(fileOf(0, 1))}, {"reason", "changed"}}});
    EXPECT_EQ(listed["kept"], kept);
    EXPECT_TRUE(fs::exists(fileOf(0, 0)));

    const Ran pruned = cli({"prune", "--out", out, "--keep", "30d", "--json"});
    EXPECT_EQ(pruned.exitCode, 0) << pruned.err;
    EXPECT_EQ(nlohmann::json::parse(pruned.out)["removed"], listed["removed"]);
    EXPECT_EQ(nlohmann::json::parse(pruned.out)["kept"], kept);
    EXPECT_FALSE(fs::exists(fileOf(0, 0)));
    EXPECT_EQ(test::readWholeFile(fileOf(0, 1)), edited);
    EXPECT_NE(cli({"prune", "--out", out, "--keep", "30d"}).out.find("kept: changed  " + relativeToOut(fileOf(0, 1))),
              std::string::npos);
    EXPECT_TRUE(fs::is_symlink(fileOf(0, 2)));
    EXPECT_EQ(test::readWholeFile(outside), "not ours");
    EXPECT_EQ(test::readWholeFile(stray), "a person's file");
    // The removed file's line left SHA256SUMS; the kept file and the link's recording keep theirs.
    const std::string sums = test::readWholeFile(out + "/" + hostFolders[0] + "/SHA256SUMS");
    EXPECT_EQ(sums.find("10时0分0秒.mpg"), std::string::npos) << sums;
    EXPECT_NE(sums.find("11时0分0秒.mpg"), std::string::npos) << sums;
    EXPECT_NE(sums.find("12时0分0秒.mpg"), std::string::npos) << sums;

    // Fetching what retention removed would undo it: the next sync skips them.
    fs::remove(fileOf(0, 2));
    const Ran again = sync();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    const auto after = states(again.out);
    EXPECT_EQ(after.at(relativeToOut(fileOf(0, 0))), "skipped");
    EXPECT_EQ(after.at(relativeToOut(fileOf(0, 2))), "downloaded");
}

// sync --keep prunes after its downloads, never this run's own files; a host folder it empties
// goes with them.
TEST_F(MonthsEndToEnd, SyncKeepSparesThisRunsFilesAndRemovesEmptiedHostFolders) {
    addDvr(2, 2, 20);
    const Ran first = sync({"--keep", "1d"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(nlohmann::json::parse(first.out)["removed"], nlohmann::json::array());
    EXPECT_TRUE(fs::exists(fileOf(0, 1)));

    const Ran second = sync({"--keep", "1d"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(nlohmann::json::parse(second.out)["removed"],
              nlohmann::json::array({relativeToOut(fileOf(0, 0)), relativeToOut(fileOf(0, 1))}));
    EXPECT_FALSE(fs::exists(out + "/" + hostFolders[0]));
    EXPECT_TRUE(fs::exists(out + "/.dvrfetch"));
}

TEST_F(MonthsEndToEnd, VerifyWithoutALedgerSaysSoAndCreatesNothing) {
    fs::create_directories(out);
    const Ran run = cli({"verify", "--out", out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("No ledger"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out + "/.dvrfetch"));
}

}  // namespace
