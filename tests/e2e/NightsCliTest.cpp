// Nights of dvrfetch-cli sync against one dvrsim whose listing changes between nights, each
// night judged by what a person restoring footage would look at: the exit status, which file
// holds which bytes, the ledger's rows and the host folder's SHA256SUMS. The cases are the ways
// a recording could be lost or a cut one passed off as whole: a DVR whose clock was set back,
// a transfer that is cut at the same byte every night, our own file-size limit, a desktop
// switch that turns the size check off, and a ledger damaged in its middle pages.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <map>
#include <random>
#include <set>

#include "ledger/Ledger.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t KB = 1024;

/// One recording as a night's listing gives it. Its content is made from `content` alone
/// (`bytes` of it): two recordings with one content name share their first bytes.
struct Listed {
    std::string start, end;  // times on 2024-05-01
    std::string content;
    std::size_t bytes = 0;
    std::optional<int> listedKb;     // what the listing says, when not the content's size (0: none)
    std::optional<int> dropAfterKb;  // the DVR cuts every transfer there
};

/// What one recording should be after a night.
struct Expect {
    std::string start, end;
    std::string state;              // in the report
    std::size_t onDisk = 0;         // bytes under the reported path: its content's first bytes; 0: no file
    std::string row;                // the ledger row's outcome ("" for none)
    bool line = false;              // a SHA256SUMS line with the file's hash
};

struct Night {
    std::vector<Listed> listed;
    int exitCode = 0;
    std::vector<Expect> expect;
    std::size_t filesInFolder = 0;  // recordings' files in the host folder, kept copies included
    std::string said;               // standard error says this ("" : nothing asked)
    std::string shellPrefix;        // run through the shell after this ("ulimit -f …; ")
    std::function<void(const std::string& out)> before;  // done to the output folder first
};

struct NightsCase {
    std::string name;
    std::vector<Night> nights;
    // The settings file's text. No retry rounds within a night: the nights are the retries.
    std::string settings = "[download]\nretries=0\n";
};

struct SyncNights : ::testing::TestWithParam<NightsCase> {
    test::TempFolder folder;
    std::string dir = folder.path();
    std::string out = dir + "/out";
    std::uint16_t port = 0;
    int runs = 0;

    /// The first `bytes` of content `content` (as long as the largest listing of it needs).
    static std::string contentOf(const std::string& content, std::size_t bytes) {
        std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(content)));
        std::string text(bytes, '\0');
        for (char& byte : text) byte = static_cast<char>(random());
        return text;
    }

    std::unique_ptr<test::Dvrsim> serve(const Night& night) {
        nlohmann::json config = {{"recordings", nlohmann::json::array()}};
        for (const Listed& listed : night.listed) {
            const std::string file = dir + "/" + listed.content + "-" + std::to_string(listed.bytes) + ".bin";
            std::ofstream(file, std::ios::binary) << contentOf(listed.content, listed.bytes);
            nlohmann::json recording = {{"channel", 1},
                                        {"start", "2024-05-01 " + listed.start},
                                        {"end", "2024-05-01 " + listed.end},
                                        {"file", file}};
            if (listed.listedKb) recording["size_kb"] = *listed.listedKb;
            if (listed.dropAfterKb) recording["drop_after_kb"] = *listed.dropAfterKb;
            config["recordings"].push_back(recording);
        }
        const std::string name = "dvr-night" + std::to_string(runs + 1);
        auto dvr = std::make_unique<test::Dvrsim>(dir, name, "127.0.0.4", port, test::writeConfig(dir, name + ".json", config));
        port = dvr->port();  // every night on the same port: the same DVR, the same folder
        return dvr;
    }

    struct Ran {
        int exitCode = -1;
        nlohmann::json report;
        std::string err;
    };
    Ran sync(const Night& night) {
        std::string command = night.shellPrefix + "exec '" + DVRFETCH_CLI_PATH + "' --config '" + dir +
                              "/dvrfetch.ini' sync --host 127.0.0.4:" + std::to_string(port) + " --from '" + test::kFrom +
                              "' --to '" + test::kTo + "' --out '" + out + "' --json";
        const std::string name = dir + "/sync" + std::to_string(++runs);
        test::ChildProcess run("/bin/sh", {"-c", command}, name + ".out", name + ".err");
        Ran ran;
        ran.exitCode = run.wait();
        ran.err = run.err();
        ran.report = nlohmann::json::parse(run.out(), nullptr, false);
        return ran;
    }

    std::map<std::string, std::string> rowsByTimes() const {
        std::map<std::string, std::string> rows;
        Ledger ledger(out);
        for (const LedgerEntry& row : ledger.entries("127.0.0.4", port)) {
            const std::string times =
                formatTimeText(row.recording.start).substr(11) + "-" + formatTimeText(row.recording.end).substr(11);
            rows[times] = std::string(ledgerOutcomeText(row.outcome));
        }
        return rows;
    }
};

TEST_P(SyncNights, EachNightLeavesTheFilesRowsAndLinesItShould) {
    const NightsCase& c = GetParam();
    std::ofstream(dir + "/dvrfetch.ini") << c.settings;
    for (std::size_t n = 0; n < c.nights.size(); ++n) {
        SCOPED_TRACE("night " + std::to_string(n + 1));
        const Night& night = c.nights[n];
        auto dvr = serve(night);
        if (night.before) night.before(out);
        const Ran ran = sync(night);
        ASSERT_EQ(ran.exitCode, night.exitCode) << ran.err;
        ASSERT_TRUE(ran.report.is_object()) << ran.err;
        if (!night.said.empty()) EXPECT_NE(ran.err.find(night.said), std::string::npos) << ran.err;

        std::map<std::string, nlohmann::json> reported;  // "start-end" -> the report's file
        for (const auto& file : ran.report["files"])
            reported[file["start"].get<std::string>().substr(11) + "-" + file["end"].get<std::string>().substr(11)] = file;
        const std::map<std::string, std::string> rows = rowsByTimes();
        const std::string hostFolder = out + "/127_0_0_4_" + std::to_string(port);
        const auto lines = readSha256Sums(hostFolder);
        for (const Expect& expect : night.expect) {
            const std::string times = expect.start + "-" + expect.end;
            SCOPED_TRACE(times);
            ASSERT_TRUE(reported.count(times)) << ran.report.dump();
            const nlohmann::json& file = reported.at(times);
            EXPECT_EQ(file["state"], expect.state) << file.dump();
            const std::string path = file["path"];
            const std::string content = [&] {
                for (const Listed& listed : night.listed)
                    if (listed.start == expect.start && listed.end == expect.end) return contentOf(listed.content, listed.bytes);
                return std::string();
            }();
            if (expect.onDisk == 0) {
                EXPECT_FALSE(fs::exists(path)) << path;
            } else {
                const std::string bytes = test::readWholeFile(path);
                EXPECT_EQ(bytes.size(), expect.onDisk) << path;
                EXPECT_TRUE(bytes == content.substr(0, expect.onDisk)) << path << " does not hold its recording's bytes";
            }
            const auto row = rows.find(times);
            EXPECT_EQ(row == rows.end() ? std::string() : row->second, expect.row);
            const auto line = lines.find(fs::path(path).filename().string());
            EXPECT_EQ(line != lines.end(), expect.line) << path;
            if (line != lines.end()) EXPECT_EQ(std::optional<std::string>(line->second), sha256OfFile(path));
        }
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(hostFolder))
            files += entry.path().extension() == ".mpg";
        EXPECT_EQ(files, night.filesInFolder);
    }
}

// The ledger's file with pages 6 to 9 overwritten by random bytes, its size unchanged: SQLite
// opens it without a word and fails only when those pages are read.
void damageMiddlePages(const std::string& out) {
    const std::string database = out + "/.dvrfetch/ledger.sqlite3";
    {
        // Enough rows of another DVR for the file to have pages past the damage, and every row
        // in the file itself (not its write-ahead log).
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        for (int i = 0; i < 300; ++i) {
            const std::string sql = "INSERT INTO recordings (host, port, channel, start_time, end_time, size_kb, twin, "
                                    "save_path, outcome, bytes_on_disk, recorded_at, reason) VALUES ('10.9.9.9', 9901, 1, "
                                    "'2024-05-01 00:00:00', '2024-05-01 00:10:00', " +
                                    std::to_string(i + 1) + ", 0, 'other/f" + std::to_string(i) +
                                    std::string(60, 'x') + ".mpg', 'failed', 0, '2024-05-01T00:00:00Z', 'cut')";
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        }
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const auto size = fs::file_size(database);
    ASSERT_GE(size, 10u * 4096) << "too few pages to damage the middle ones";
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    std::mt19937 random(41);
    std::string noise(4 * 4096, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    file.seekp(5 * 4096);
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    file.close();
    ASSERT_EQ(fs::file_size(database), size);
}

std::vector<NightsCase> nightsCases() {
    const Listed a{"13:00:00", "13:30:00", "a", 64 * KB};
    const Listed b{"13:00:00", "13:59:59", "b", 128 * KB};  // other bytes: another recording
    const Expect aKept{"13:00:00", "13:30:00", "skipped", 64 * KB, "done", true};
    const Expect aNew{"13:00:00", "13:30:00", "downloaded", 64 * KB, "done", true};
    const Expect bBeside{"13:00:00", "13:59:59", "downloaded", 128 * KB, "done", true};
    const Expect bSkipped{"13:00:00", "13:59:59", "skipped", 128 * KB, "done", true};
    const Listed aGrown{"13:00:00", "13:45:00", "a", 96 * KB};
    const Expect aGrownNew{"13:00:00", "13:45:00", "downloaded", 96 * KB, "done", true};
    const Expect aGrownSkipped{"13:00:00", "13:45:00", "skipped", 96 * KB, "done", true};
    const char* const notGrown = "does not begin with its bytes";

    // No size in the listing, and a transfer that always ends at 120 KB: kept, hashed, never done.
    const Listed unsized{"14:00:00", "14:30:00", "c", 300 * KB, 0, 120};
    const Expect unsizedKept{"14:00:00", "14:30:00", "unconfirmed", 120 * KB, "unconfirmed", false};
    // Listed at 100 KB, 300 KB there, cut at 200: more than the listing, still unproven.
    const Listed shortListing{"15:00:00", "15:30:00", "d", 300 * KB, 100, 200};
    const Expect shortListingKept{"15:00:00", "15:30:00", "unconfirmed", 200 * KB, "unconfirmed", false};
    // No size in the listing, and a file-size limit of ours below the recording's size.
    const Listed overLimit{"16:00:00", "16:30:00", "e", 900 * KB, 0};
    const Expect overLimitFailed{"16:00:00", "16:30:00", "failed", 0, "failed", false};
    // A transfer cut at 100 KB of a listed 300 KB.
    const Listed cut{"17:00:00", "17:30:00", "f", 300 * KB, std::nullopt, 100};
    const Expect cutFailed{"17:00:00", "17:30:00", "failed", 0, "incomplete", false};

    std::vector<Listed> many;  // enough done rows for a ledger of several pages
    std::vector<Expect> manyDone, manySkipped;
    for (int i = 0; i < 12; ++i) {
        const std::string minute = (i < 10 ? "0" : "") + std::to_string(i);
        many.push_back({"18:" + minute + ":00", "18:" + minute + ":30", "g" + std::to_string(i), 2 * KB + 7});
        manyDone.push_back({"18:" + minute + ":00", "18:" + minute + ":30", "downloaded", 2 * KB + 7, "done", true});
        manySkipped.push_back({"18:" + minute + ":00", "18:" + minute + ":30", "skipped", 2 * KB + 7, "done", true});
    }

    return {
        {"ClockSetBack",
         {{{a}, 0, {aNew}, 1},
          {{b}, 1, {bBeside}, 2, notGrown},
          {{b}, 0, {bSkipped}, 2}}},
        // Both listed, the new one first: two recordings, each in a file of its own.
        {"ClockSetBackBothListed",
         {{{a}, 0, {aNew}, 1},
          {{b, a}, 0, {bBeside, aKept}, 2},
          {{b, a}, 0, {bSkipped, aKept}, 2}}},
        // The same recording grown (it begins with every byte of the first fetch): it takes
        // the first fetch's file and row.
        {"GrownCopyProved",
         {{{a}, 0, {aNew}, 1},
          {{aGrown}, 0, {aGrownNew}, 1},
          {{aGrown}, 0, {aGrownSkipped}, 1}}},
        {"RepeatedCutWithoutASize",
         {{{unsized}, 5, {unsizedKept}, 1},
          {{unsized}, 5, {unsizedKept}, 1},
          {{unsized}, 5, {unsizedKept}, 1}}},
        {"RepeatedCutOfAShortListing",
         {{{shortListing}, 5, {shortListingKept}, 1},
          {{shortListing}, 5, {shortListingKept}, 1}}},
        {"OurFileSizeLimit",
         {{{overLimit}, 1, {overLimitFailed}, 0, "", "ulimit -f 500; "},
          {{overLimit}, 1, {overLimitFailed}, 0, "", "ulimit -f 500; "}}},
        {"CompletenessSwitchedOffOnTheDesktop",
         {{{cut}, 1, {cutFailed}, 0, "checkComplete=false in the settings is ignored"},
          {{cut}, 1, {cutFailed}, 0}},
         "[download]\nretries=0\ncheckComplete=false\n"},
        {"LedgerDamagedInItsMiddlePages",
         {{many, 0, manyDone, 12},
          {many, 1, manySkipped, 12, "moved to", "", damageMiddlePages},
          {many, 0, manySkipped, 12}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncNights, ::testing::ValuesIn(nightsCases()),
                         [](const ::testing::TestParamInfo<NightsCase>& info) { return info.param.name; });

}  // namespace
