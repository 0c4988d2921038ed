#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/LedgerError.h"
#include "ledger/UtcText.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
using namespace dvr::test;
namespace fs = std::filesystem;

namespace {

fs::path pathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

RecordingIdentity recordingOf(const std::string& host, std::uint16_t port, int channel, int minute, std::int64_t sizeKb = 5) {
    return RecordingIdentity{host, port, channel, {2024, 3, 1, 22, minute, 0}, {2024, 3, 1, 22, minute, 59}, sizeKb};
}

// An output folder with its ledger, and recording files of chosen sizes inside it.
class LedgerTest : public ::testing::Test {
protected:
    // A file of `bytes` bytes in the output folder; returns its path as the ledger is given it.
    std::string writeRecordingFile(const std::string& name, std::size_t bytes) const {
        const std::string path = out.path() + "/" + name;
        std::ofstream(pathFromUtf8(path), std::ios::binary) << std::string(bytes, 'v');
        return path;
    }

    LedgerEntry entryFor(const RecordingIdentity& recording, const std::string& savePath, std::int64_t bytes,
                         LedgerOutcome outcome = LedgerOutcome::Done) const {
        return LedgerEntry{recording, savePath, outcome, bytes, "", "", {}, "", "", ""};
    }

    TempFolder out;
    Ledger ledger{out.path()};
};

TEST_F(LedgerTest, ADoneFileIsCompleteWhileItHoldsItsBytes) {
    const auto recording = recordingOf("192.168.0.22", 9901, 3, 0);
    ledger.record(entryFor(recording, writeRecordingFile("a.mpg", 5000), 5000));

    EXPECT_TRUE(ledger.isComplete(recording));
    EXPECT_EQ(ledger.areComplete({recording}), std::vector<bool>{true});
    EXPECT_TRUE(fs::is_regular_file(out / ".dvrfetch" / "ledger.sqlite3"));
    EXPECT_EQ(pathFromUtf8(ledger.databasePath()), out / ".dvrfetch" / "ledger.sqlite3");
}

// Twins, alike in channel, span and size, are two recordings: a row each, found by its place
// among its twins, and neither taken for an earlier copy of the other when it is done.
TEST_F(LedgerTest, TwinsHaveARowEachFoundByTheirPlace) {
    const auto first = recordingOf("h", 9901, 1, 0);
    auto second = first;
    second.twin = 1;
    EXPECT_FALSE(isEarlierCopyOf(first, second));
    ledger.record(entryFor(first, writeRecordingFile("a.mpg", 100), 100));
    ledger.record(entryFor(second, writeRecordingFile("a (2).mpg", 200), 200));
    ASSERT_EQ(ledger.allEntries().size(), 2u);
    EXPECT_EQ(ledger.find(first)->savePath, "a.mpg");
    EXPECT_EQ(ledger.find(second)->savePath, "a (2).mpg");
    fs::remove(out / "a.mpg");
    EXPECT_EQ(ledger.areComplete({first, second}), (std::vector<bool>{false, true}));
}

// After the run, the user (or a crash, or a full disk) may have changed the file: only the
// exact bytes recorded still count.
TEST_F(LedgerTest, ADoneFileChangedOnDiskIsNotComplete) {
    const struct {
        const char* change;
        std::function<void(const fs::path&)> apply;
    } cases[] = {
        {"deleted", [](const fs::path& file) { fs::remove(file); }},
        {"truncated", [](const fs::path& file) { fs::resize_file(file, 4999); }},
        {"emptied", [](const fs::path& file) { fs::resize_file(file, 0); }},
        {"grown", [](const fs::path& file) { fs::resize_file(file, 5001); }},
        {"replaced by a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         }},
    };
    int minute = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const auto recording = recordingOf("192.168.0.22", 9901, 1, minute++);
        const std::string path = writeRecordingFile(std::string(c.change) + ".mpg", 5000);
        ledger.record(entryFor(recording, path, 5000));
        ASSERT_TRUE(ledger.isComplete(recording));

        c.apply(pathFromUtf8(path));
        EXPECT_FALSE(ledger.isComplete(recording));
        EXPECT_EQ(ledger.areComplete({recording}), std::vector<bool>{false});
    }
}

TEST_F(LedgerTest, OnlyADoneOutcomeCanBeComplete) {
    for (const auto outcome : {LedgerOutcome::Failed, LedgerOutcome::Incomplete}) {
        SCOPED_TRACE(std::string(ledgerOutcomeText(outcome)));
        const auto recording = recordingOf("10.0.0.5", 9901, 2, static_cast<int>(outcome));
        // The file holds exactly the bytes recorded: the outcome alone must decide.
        const std::string path = writeRecordingFile(std::string(ledgerOutcomeText(outcome)) + ".mpg", 700);
        ledger.record(entryFor(recording, path, 700, outcome));

        EXPECT_FALSE(ledger.isComplete(recording));
        EXPECT_EQ(ledger.areComplete({recording}), std::vector<bool>{false});
        ASSERT_TRUE(ledger.find(recording));
        EXPECT_EQ(ledger.find(recording)->outcome, outcome);
    }
    EXPECT_FALSE(ledger.isComplete(recordingOf("10.0.0.5", 9901, 2, 59)));
    EXPECT_EQ(ledger.find(recordingOf("10.0.0.5", 9901, 2, 59)), std::nullopt);
}

TEST_F(LedgerTest, RecordingTheSameRecordingAgainReplacesItsRow) {
    const auto recording = recordingOf("192.168.0.22", 9901, 4, 10);
    const std::string partial = writeRecordingFile("partial.mpg", 300);
    ledger.record(entryFor(recording, partial, 300, LedgerOutcome::Incomplete));
    ASSERT_FALSE(ledger.isComplete(recording));

    // The next night's run fetches it whole into another file.
    const std::string whole = writeRecordingFile("whole.mpg", 2048);
    ledger.record(entryFor(recording, whole, 2048));
    EXPECT_TRUE(ledger.isComplete(recording));
    const auto rows = ledger.entries("192.168.0.22", 9901);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].savePath, "whole.mpg");  // relative to the output folder
    EXPECT_EQ(rows[0].bytesOnDisk, 2048);
    EXPECT_EQ(rows[0].recording.sizeKb, 5);

    // A later attempt that breaks off overwrites the file, so its word is the one that counts.
    std::filesystem::resize_file(pathFromUtf8(whole), 1000);
    ledger.record(entryFor(recording, whole, 1000, LedgerOutcome::Incomplete));
    EXPECT_FALSE(ledger.isComplete(recording));
    EXPECT_EQ(ledger.entries("192.168.0.22", 9901).size(), 1u);
}

TEST_F(LedgerTest, ANewLedgerReadsWhatAnEarlierOneWrote) {
    const LedgerEntry given{recordingOf("192.168.0.22", 9901, 16, 30, 4), writeRecordingFile("given.mpg", 4000),
                            LedgerOutcome::Done, 4000, "2024-03-02T04:05:06Z", "", {}, "", "", ""};
    const auto stampedRecording = recordingOf("192.168.0.22", 9901, 1, 31);
    ledger.record(given);
    ledger.record(entryFor(stampedRecording, "", 0, LedgerOutcome::Failed));

    const Ledger reopened(out.path());
    EXPECT_EQ(reopened.databasePath(), ledger.databasePath());
    const auto rows = reopened.entries("192.168.0.22", 9901);
    ASSERT_EQ(rows.size(), 2u);
    // By channel, then start time.
    EXPECT_EQ(rows[0].recording, stampedRecording);
    EXPECT_EQ(rows[0].outcome, LedgerOutcome::Failed);
    EXPECT_TRUE(std::regex_match(rows[0].recordedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << rows[0].recordedAt;
    const LedgerEntry& read = rows[1];
    EXPECT_EQ(read.recording, given.recording);
    EXPECT_EQ(read.savePath, "given.mpg");
    EXPECT_EQ(read.outcome, given.outcome);
    EXPECT_EQ(read.bytesOnDisk, given.bytesOnDisk);
    EXPECT_EQ(read.recordedAt, given.recordedAt);
    EXPECT_TRUE(reopened.isComplete(given.recording));
}

// The identity is all six parts: a row of another DVR, channel, time span or size says
// nothing about this recording.
TEST_F(LedgerTest, ABatchAnswersEachRecordingByItsWholeIdentity) {
    const auto done = recordingOf("192.168.0.22", 9901, 1, 0);
    const auto truncated = recordingOf("192.168.0.22", 9901, 1, 1);
    const auto failed = recordingOf("192.168.0.22", 9901, 2, 0);
    const auto otherDvrDone = recordingOf("192.168.0.23", 9901, 1, 0);
    ledger.record(entryFor(done, writeRecordingFile("done.mpg", 100), 100));
    const std::string truncatedPath = writeRecordingFile("truncated.mpg", 100);
    ledger.record(entryFor(truncated, truncatedPath, 100));
    fs::resize_file(pathFromUtf8(truncatedPath), 50);
    ledger.record(entryFor(failed, writeRecordingFile("failed.mpg", 100), 100, LedgerOutcome::Failed));
    ledger.record(entryFor(otherDvrDone, writeRecordingFile("other.mpg", 100), 100));

    auto otherPort = done;
    otherPort.port = 9902;
    auto otherChannel = done;
    otherChannel.channel = 5;
    auto otherEnd = done;
    otherEnd.end.second = 58;
    auto otherHostSameSpan = otherDvrDone;
    otherHostSameSpan.host = "192.168.0.24";
    auto otherSize = done;  // same times, another recording (or the same one, grown)
    otherSize.sizeKb = 6;

    const std::vector<RecordingIdentity> asked{otherPort, done,         truncated, otherDvrDone,      failed,
                                               otherEnd,  otherChannel, done,      otherHostSameSpan, otherSize};
    const std::vector<bool> expected{false, true, false, true, false, false, false, true, false, false};
    EXPECT_EQ(ledger.areComplete(asked), expected);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(ledger.isComplete(asked[i]), expected[i]) << "recording " << i;
    }
    EXPECT_TRUE(ledger.areComplete({}).empty());

    // Answered from rows the caller has read: only what they hold counts.
    std::vector<LedgerEntry> rows = ledger.entries("192.168.0.22", 9901);
    EXPECT_EQ(ledger.areComplete(asked, rows),
              (std::vector<bool>{false, true, false, false, false, false, false, true, false, false}));
    for (LedgerEntry& row : ledger.entries("192.168.0.23", 9901)) rows.push_back(std::move(row));
    EXPECT_EQ(ledger.areComplete(asked, rows), expected);
}

TEST_F(LedgerTest, TextsThatLookLikeSqlAreStoredVerbatim) {
    const std::string hostile = "x'); DROP TABLE recordings; --";
    const RecordingIdentity recording{"o'brien\"; " + hostile, 9901, 1, {2024, 1, 1, 0, 0, 0}, {2024, 1, 1, 1, 0, 0}, 1};
    // Quotes in the file name, and the UTF-8 of a Chinese channel name, as save paths have.
    // Windows takes no '"' in a file name (ours never hold one there), only the other quote.
#if defined(_WIN32)
    const std::string quote = "'";
#else
    const std::string quote = "\"";
#endif
    const std::string name = "门口 it's " + quote + hostile + quote + ".mpg";
    const std::string path = writeRecordingFile(name, 321);
    ledger.record(entryFor(recording, path, 321));

    const auto read = ledger.find(recording);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->recording.host, recording.host);
    EXPECT_EQ(read->savePath, name);
    EXPECT_TRUE(ledger.isComplete(recording));
    EXPECT_EQ(ledger.areComplete({recording}), std::vector<bool>{true});
    ASSERT_EQ(ledger.entries(recording.host, 9901).size(), 1u);

    // The table is still there for everyone else.
    const auto plain = recordingOf("192.168.0.22", 9901, 1, 0);
    ledger.record(entryFor(plain, writeRecordingFile("plain.mpg", 1), 1));
    EXPECT_TRUE(Ledger(out.path()).isComplete(plain));
}

// The ledger stores where a file is relative to its output folder: the folder can be moved
// or copied and still knows what it holds.
TEST_F(LedgerTest, PathsAreStoredRelativeSoAMovedFolderKeepsItsSkips) {
    const auto recording = recordingOf("192.168.0.22", 9901, 1, 0);
    fs::create_directories(out / "192_168_0_22");
    ledger.record(entryFor(recording, writeRecordingFile("192_168_0_22/a.mpg", 900), 900));
    ASSERT_EQ(ledger.entries("192.168.0.22", 9901).at(0).savePath, "192_168_0_22/a.mpg");

    TempFolder elsewhere;
    fs::copy(out.path(), elsewhere / "copy", fs::copy_options::recursive);
    const Ledger copied((elsewhere / "copy").string());
    EXPECT_TRUE(copied.isComplete(recording));
    fs::remove(out / "192_168_0_22" / "a.mpg");  // the original going changes nothing for the copy
    EXPECT_TRUE(copied.isComplete(recording));
    EXPECT_FALSE(ledger.isComplete(recording));
}

// A row can only ever vouch for a plain file inside its own output folder.
TEST_F(LedgerTest, APathThatLeavesTheFolderIsNotTrusted) {
    TempFolder elsewhere;
    const std::string outside = (elsewhere / "outside.mpg").string();
    std::ofstream(outside, std::ios::binary) << std::string(600, 'o');
    writeRecordingFile("inside.mpg", 600);
    const struct {
        const char* stored;  // written into the row as another program might
    } cases[] = {{"../outside.mpg"}, {"a/../../outside.mpg"}, {""}};
    int minute = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto recording = recordingOf("10.0.0.9", 9901, 1, minute++);
        ledger.record(entryFor(recording, writeRecordingFile("inside.mpg", 600), 600));
        ASSERT_TRUE(ledger.isComplete(recording));
        sqlite3* connection = nullptr;
        ASSERT_EQ(sqlite3_open(ledger.databasePath().c_str(), &connection), SQLITE_OK);
        const std::string update = "UPDATE recordings SET save_path = '" + std::string(c.stored) + "'";
        EXPECT_EQ(sqlite3_exec(connection, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(connection);
        EXPECT_FALSE(ledger.isComplete(recording));
        EXPECT_EQ(ledger.areComplete({recording}), std::vector<bool>{false});
    }
    // Given a path outside the folder, the row keeps it as it is and never trusts it.
    const auto absolute = recordingOf("10.0.0.9", 9901, 2, 0);
    ledger.record(entryFor(absolute, outside, 600));
    EXPECT_EQ(ledger.find(absolute)->savePath, outside);
    EXPECT_FALSE(ledger.isComplete(absolute));
#if !defined(_WIN32)
    // A link in the file's place, even to a file of the right size, is not the file.
    const auto linked = recordingOf("10.0.0.9", 9901, 3, 0);
    ledger.record(entryFor(linked, writeRecordingFile("linked.mpg", 600), 600));
    fs::remove(out / "linked.mpg");
    fs::create_symlink(outside, out / "linked.mpg");
    EXPECT_FALSE(ledger.isComplete(linked));
#endif
}

// A recording the DVR was still writing when it was fetched comes back with a later end and a
// larger size: it is not complete, and once fetched whole it takes the shorter copy's place.
TEST_F(LedgerTest, AGrownRecordingIsNotCompleteAndItsFetchReplacesTheShorterCopy) {
    const auto shorter = recordingOf("192.168.0.22", 9901, 1, 0, 5);
    auto grown = shorter;
    grown.end.minute += 20;
    grown.sizeKb = 9;
    EXPECT_TRUE(isEarlierCopyOf(shorter, grown));
    EXPECT_FALSE(isEarlierCopyOf(grown, shorter));
    EXPECT_FALSE(isEarlierCopyOf(shorter, shorter));

    ledger.record(entryFor(shorter, writeRecordingFile("a.mpg", 5000), 5000));
    EXPECT_FALSE(ledger.isComplete(grown));
    ledger.record(entryFor(grown, writeRecordingFile("a.mpg", 9000), 9000));
    EXPECT_TRUE(ledger.isComplete(grown));
    const auto rows = ledger.entries("192.168.0.22", 9901);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].recording, grown);

    // A failed attempt at the grown one leaves the shorter copy's row (its file is still whole).
    auto grownAgain = grown;
    grownAgain.sizeKb = 12;
    ledger.record(entryFor(grownAgain, out.path() + "/a.mpg", 100, LedgerOutcome::Incomplete));
    EXPECT_EQ(ledger.entries("192.168.0.22", 9901).size(), 2u);
    EXPECT_TRUE(ledger.isComplete(grown));
}

// Files that end together are recorded in one transaction, in their order: a later entry of
// the batch replaces an earlier one as a separate record() would.
TEST_F(LedgerTest, ABatchIsRecordedInOrderAsSeparateRecordsWouldBe) {
    const auto shorter = recordingOf("192.168.0.22", 9901, 1, 0, 5);
    auto grown = shorter;
    grown.end.minute += 20;
    grown.sizeKb = 9;
    const auto other = recordingOf("192.168.0.22", 9901, 2, 0);
    const std::string path = writeRecordingFile("a.mpg", 9000);
    ledger.record(std::vector<LedgerEntry>{entryFor(shorter, path, 5000), entryFor(other, out.path() + "/b.mpg", 10, LedgerOutcome::Incomplete),
                                           entryFor(grown, path, 9000)});
    const auto rows = ledger.entries("192.168.0.22", 9901);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].recording, grown);
    EXPECT_EQ(rows[1].recording, other);
    EXPECT_EQ(rows[1].outcome, LedgerOutcome::Incomplete);
    EXPECT_EQ(ledger.areComplete({shorter, grown, other}), (std::vector<bool>{false, true, false}));
    ledger.record(std::vector<LedgerEntry>{});
    EXPECT_EQ(ledger.entries("192.168.0.22", 9901).size(), 2u);
}

// A ledger written by the first release: times-only identities and paths as the download was
// given them.
TEST(LedgerMigration, AFirstVersionLedgerKeepsItsSkipsAndFetchesWhatItMerged) {
    TempFolder out;
    fs::create_directories(out / ".dvrfetch");
    fs::create_directories(out / "h");
    std::ofstream(out / "h" / "whole.mpg", std::ios::binary) << std::string(3000, 'w');
    std::ofstream(out / "h" / "short.mpg", std::ios::binary) << std::string(1000, 's');
    TempFolder elsewhere;
    std::ofstream(elsewhere / "else.mpg", std::ios::binary) << std::string(3000, 'e');
    {
        sqlite3* connection = nullptr;
        ASSERT_EQ(sqlite3_open((out / ".dvrfetch" / "ledger.sqlite3").string().c_str(), &connection), SQLITE_OK);
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(connection, &sqlite3_close);
        const std::string sql = R"sql(
CREATE TABLE recordings (
    host TEXT NOT NULL, port INTEGER NOT NULL, channel INTEGER NOT NULL,
    start_time TEXT NOT NULL, end_time TEXT NOT NULL, size_kb INTEGER NOT NULL,
    save_path TEXT NOT NULL,
    outcome TEXT NOT NULL CHECK (outcome IN ('done', 'failed', 'incomplete')),
    bytes_on_disk INTEGER NOT NULL, recorded_at TEXT NOT NULL,
    PRIMARY KEY (host, port, channel, start_time, end_time)
) WITHOUT ROWID;
PRAGMA user_version = 1;
INSERT INTO recordings VALUES ('h', 9901, 1, '2024-03-01 22:00:00', '2024-03-01 22:00:59', 3,
    ')sql" + (out / "h" / "whole.mpg").string() + R"sql(', 'done', 3000, '2024-03-02T01:00:00Z');
INSERT INTO recordings VALUES ('h', 9901, 1, '2024-03-01 22:01:00', '2024-03-01 22:01:59', 1,
    ')sql" + (out / "h" / "short.mpg").string() + R"sql(', 'incomplete', 1000, '2024-03-02T01:00:00Z');
INSERT INTO recordings VALUES ('h', 9901, 2, '2024-03-01 22:00:00', '2024-03-01 22:00:59', 3,
    ')sql" + (elsewhere / "else.mpg").string() + R"sql(', 'done', 3000, '2024-03-02T01:00:00Z');
)sql";
        ASSERT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(connection);
    }

    const Ledger ledger(out.path());
    const auto whole = recordingOf("h", 9901, 1, 0, 3);
    EXPECT_TRUE(ledger.isComplete(whole));
    EXPECT_EQ(ledger.find(whole)->savePath, "h/whole.mpg");
    EXPECT_EQ(ledger.find(whole)->recordedAt, "2024-03-02T01:00:00Z");
    EXPECT_EQ(ledger.find(recordingOf("h", 9901, 1, 1, 1))->outcome, LedgerOutcome::Incomplete);
    EXPECT_FALSE(ledger.isComplete(recordingOf("h", 9901, 1, 1, 1)));
    // The first version took another recording with the same times for this one: no longer.
    EXPECT_FALSE(ledger.isComplete(recordingOf("h", 9901, 1, 0, 4)));
    // A row whose file lay outside the folder vouches for nothing.
    EXPECT_FALSE(ledger.isComplete(recordingOf("h", 9901, 2, 0, 3)));
    EXPECT_EQ(ledger.entries("h", 9901).size(), 3u);

    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(ledger.databasePath().c_str(), &connection), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(connection, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), 5);
    sqlite3_finalize(version);
    sqlite3_close(connection);
}

// A ledger of the release before hashes: its rows keep everything, read as not hashed and not
// removed, and take a hash and a removal from then on; its claim counts as renewed when it was
// made, so it runs out as any claim no longer renewed.
TEST(LedgerMigration, ASecondVersionLedgerGainsHashRemovalAndRenewalColumns) {
    TempFolder out;
    fs::create_directories(out / ".dvrfetch");
    fs::create_directories(out / "h");
    std::ofstream(out / "h" / "a.mpg", std::ios::binary) << std::string(3000, 'a');
    {
        sqlite3* connection = nullptr;
        ASSERT_EQ(sqlite3_open((out / ".dvrfetch" / "ledger.sqlite3").string().c_str(), &connection), SQLITE_OK);
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(connection, &sqlite3_close);
        const char* sql = R"sql(
CREATE TABLE recordings (
    host TEXT NOT NULL, port INTEGER NOT NULL, channel INTEGER NOT NULL,
    start_time TEXT NOT NULL, end_time TEXT NOT NULL, size_kb INTEGER NOT NULL,
    save_path TEXT NOT NULL,
    outcome TEXT NOT NULL CHECK (outcome IN ('done', 'failed', 'incomplete', 'in progress')),
    reason TEXT NOT NULL DEFAULT '', bytes_on_disk INTEGER NOT NULL,
    claim_process INTEGER NOT NULL DEFAULT 0, claim_machine TEXT NOT NULL DEFAULT '',
    recorded_at TEXT NOT NULL,
    PRIMARY KEY (host, port, channel, start_time, end_time, size_kb)
) WITHOUT ROWID;
CREATE INDEX recordings_by_path ON recordings (save_path);
PRAGMA user_version = 2;
INSERT INTO recordings VALUES ('h', 9901, 1, '2024-03-01 22:00:00', '2024-03-01 22:00:59', 3,
    'h/a.mpg', 'done', '', 3000, 0, '', '2024-03-02T01:00:00Z');
INSERT INTO recordings VALUES ('h', 9901, 1, '2024-03-01 22:01:00', '2024-03-01 22:01:59', 3,
    'h/b.mpg', 'in progress', '', 0, 77, 'there', '2024-03-02T01:30:00Z');
)sql";
        ASSERT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(connection);
    }

    Ledger ledger(out.path());
    const auto recording = recordingOf("h", 9901, 1, 0, 3);
    const auto before = ledger.find(recording);
    ASSERT_TRUE(before);
    EXPECT_TRUE(ledger.isComplete(recording));
    EXPECT_EQ(before->recordedAt, "2024-03-02T01:00:00Z");
    EXPECT_EQ(before->sha256, "");
    EXPECT_EQ(before->removedAt, "");
    EXPECT_EQ(before->claimRenewedAt, "");
    const auto claimed = ledger.find(recordingOf("h", 9901, 1, 1, 3));
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->claimant, (LedgerClaimant{77, "there"}));
    EXPECT_EQ(claimed->claimRenewedAt, "2024-03-02T01:30:00Z");

    LedgerEntry hashed = *before;
    hashed.sha256 = std::string(64, 'f');
    ledger.record(hashed);
    EXPECT_EQ(ledger.find(recording)->sha256, std::string(64, 'f'));
    // A second opening finds nothing left to bring up to date.
    EXPECT_EQ(Ledger(out.path()).find(recording)->sha256, std::string(64, 'f'));
    // Brought up to the version whose rows may say a file is kept unconfirmed.
    LedgerEntry unconfirmed = *claimed;
    unconfirmed.outcome = LedgerOutcome::Unconfirmed;
    unconfirmed.reason = "size not listed";
    unconfirmed.savePath = (out / "h" / "b.mpg").string();
    ledger.record(unconfirmed);
    EXPECT_EQ(ledger.find(recordingOf("h", 9901, 1, 1, 3))->outcome, LedgerOutcome::Unconfirmed);
    EXPECT_EQ(ledger.allEntries().size(), 2u);
}

// Verify and retention change a done row in place: a changed file is fetched again, a removed
// one is not (the removal was wanted), and both leave the other rows alone.
TEST_F(LedgerTest, AChangedFileIsFetchedAgainARemovedOneIsNot) {
    const auto changed = recordingOf("h", 9901, 1, 0);
    const auto removed = recordingOf("h", 9901, 1, 1);
    const auto kept = recordingOf("h", 9901, 1, 2);
    ledger.record(entryFor(changed, writeRecordingFile("c.mpg", 100), 100));
    ledger.record(entryFor(removed, writeRecordingFile("r.mpg", 100), 100));
    ledger.record(entryFor(kept, writeRecordingFile("k.mpg", 100), 100));

    ledger.markChanged(changed);
    ledger.markRemoved(removed, "2026-01-02T03:04:05Z");
    fs::remove(out / "r.mpg");

    EXPECT_EQ(ledger.find(changed)->outcome, LedgerOutcome::Failed);
    EXPECT_EQ(ledger.find(changed)->reason, kChangedOnDiskReason);
    EXPECT_EQ(ledger.find(removed)->removedAt, "2026-01-02T03:04:05Z");
    EXPECT_EQ(ledger.areComplete({changed, removed, kept}), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(ledger.isComplete(removed));
    EXPECT_FALSE(ledger.fileIsAsRecorded(*ledger.find(removed)));
    EXPECT_EQ(ledger.allEntries().size(), 3u);
}

// Two runs reaching one recording: the first claim wins while it is held; one no longer held
// is taken over; the end of the download replaces the claim; renewing and releasing touch only
// the claimant's own claims.
TEST_F(LedgerTest, AClaimHoldsWhileItIsHeldAndIsRenewedAndReleasedByItsClaimant) {
    const auto recording = recordingOf("192.168.0.22", 9901, 1, 0);
    const LedgerClaimant first{101, "here"}, second{202, "here"};
    const auto held = [](const LedgerEntry&) { return true; };
    const auto notHeld = [](const LedgerEntry&) { return false; };

    EXPECT_EQ(ledger.claim(recording, out.path() + "/a.mpg", first, held, "2026-01-02T03:04:05Z"), LedgerClaim::Claimed);
    EXPECT_EQ(ledger.find(recording)->outcome, LedgerOutcome::InProgress);
    EXPECT_EQ(ledger.find(recording)->claimant, first);
    EXPECT_EQ(ledger.find(recording)->recordedAt, "2026-01-02T03:04:05Z");
    EXPECT_EQ(ledger.find(recording)->claimRenewedAt, "2026-01-02T03:04:05Z");
    EXPECT_EQ(Ledger(out.path()).claim(recording, out.path() + "/a.mpg", second, held), LedgerClaim::HeldElsewhere);
    EXPECT_EQ(ledger.find(recording)->claimant, first);
    EXPECT_EQ(ledger.claim(recording, out.path() + "/a.mpg", first, held), LedgerClaim::Claimed);  // its own
    EXPECT_EQ(ledger.claim(recording, out.path() + "/a.mpg", second, notHeld), LedgerClaim::Claimed);
    EXPECT_EQ(ledger.find(recording)->claimant, second);

    // Renewing moves the renewal only, of the claimant's own claims.
    EXPECT_EQ(ledger.renewClaims(first, "2026-01-02T03:05:00Z"), 0);
    EXPECT_EQ(ledger.renewClaims(second, "2026-01-02T03:05:00Z"), 1);
    EXPECT_EQ(ledger.find(recording)->claimRenewedAt, "2026-01-02T03:05:00Z");

    ledger.record(entryFor(recording, writeRecordingFile("a.mpg", 5000), 5000));
    EXPECT_EQ(ledger.find(recording)->outcome, LedgerOutcome::Done);
    EXPECT_EQ(ledger.find(recording)->claimant, LedgerClaimant{});
    EXPECT_EQ(ledger.renewClaims(second), 0);  // a done row is no claim
    EXPECT_EQ(ledger.claim(recording, out.path() + "/a.mpg", first, held), LedgerClaim::Claimed);

    // Another recording on its way into the same file waits its turn too.
    auto other = recording;
    other.channel = 2;
    EXPECT_EQ(ledger.claim(other, out.path() + "/a.mpg", second, held), LedgerClaim::HeldElsewhere);
    EXPECT_EQ(ledger.claim(other, out.path() + "/b.mpg", second, held), LedgerClaim::Claimed);

    // Released claims are gone; the others stay.
    EXPECT_EQ(ledger.releaseClaims(first), 1);
    EXPECT_FALSE(ledger.find(recording));
    EXPECT_EQ(ledger.find(other)->claimant, second);
}

// A machine whose clock runs ahead stamps its claims in the future; were their age counted from
// that stamp, a claim its run left behind would hold the recording until that date. It counts
// from when this machine first saw it.
TEST_F(LedgerTest, AClaimStampedInTheFutureAgesFromWhenItWasFirstSeen) {
    const auto recording = recordingOf("192.168.0.22", 9901, 1, 0);
    const LedgerClaimant ahead{101, "clock ahead"}, here{202, "here"};
    ASSERT_EQ(ledger.claim(recording, out.path() + "/a.mpg", ahead, {}, "2099-01-01T00:00:00Z"), LedgerClaim::Claimed);
    // Held for as long as it was renewed within the last `window` of this machine's clock.
    const auto heldWithin = [](std::chrono::seconds window) {
        return [window](const LedgerEntry& row) {
            const auto renewed = parseUtcText(row.claimRenewedAt);
            return renewed && std::chrono::system_clock::now() - *renewed < window;
        };
    };
    EXPECT_EQ(ledger.claim(recording, out.path() + "/a.mpg", here, heldWithin(std::chrono::hours(1))),
              LedgerClaim::HeldElsewhere);
    const auto seen = parseUtcText(ledger.find(recording)->claimRenewedAt);
    ASSERT_TRUE(seen);
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *seen), std::chrono::minutes(1));
    // Once it has run out by this machine's clock, it is taken over.
    EXPECT_EQ(ledger.claim(recording, out.path() + "/a.mpg", here, heldWithin(std::chrono::seconds(-1))),
              LedgerClaim::Claimed);
    EXPECT_EQ(ledger.find(recording)->claimant, here);
}

// Desktop tasks and a sync of several DVRs finish files at the same moment: one Ledger shared
// by two threads and a second Ledger on the same folder, all opened and writing at once.
TEST(LedgerConcurrency, WritersOnOneFolderLoseNothing) {
    TempFolder out;
    constexpr int kRowsPerThread = 150;
    // A thread's LedgerError becomes a test failure instead of ending the program.
    std::mutex errorsMutex;
    std::vector<std::string> errors;
    const auto reportingErrors = [&](auto work) {
        return [&errorsMutex, &errors, work] {
            try {
                work();
            } catch (const LedgerError& error) {
                std::lock_guard lock(errorsMutex);
                errors.push_back(error.what());
            }
        };
    };

    std::unique_ptr<Ledger> shared;
    std::unique_ptr<Ledger> second;
    {
        // Both open a folder that has no ledger yet, so they also race to create it.
        std::jthread openShared(reportingErrors([&] { shared = std::make_unique<Ledger>(out.path()); }));
        std::jthread openSecond(reportingErrors([&] { second = std::make_unique<Ledger>(out.path()); }));
    }
    ASSERT_EQ(errors, std::vector<std::string>{});
    const auto writeRows = [](Ledger& ledger, const std::string& host) {
        for (int i = 0; i < kRowsPerThread; ++i) {
            ledger.record(LedgerEntry{recordingOf(host, 9901, 1 + i % 16, i / 16), "/nowhere/" + host,
                                      LedgerOutcome::Done, 1024, "", "", {}, "", "", ""});
        }
    };
    {
        std::jthread a(reportingErrors([&] { writeRows(*shared, "10.0.0.1"); }));
        std::jthread b(reportingErrors([&] { writeRows(*shared, "10.0.0.2"); }));
        std::jthread c(reportingErrors([&] { writeRows(*second, "10.0.0.3"); }));
    }
    EXPECT_EQ(errors, std::vector<std::string>{});
    const Ledger reader(out.path());
    for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        EXPECT_EQ(reader.entries(host, 9901).size(), static_cast<std::size_t>(kRowsPerThread)) << host;
    }
}

// Runs `sql` on the ledger file the way another program might.
void runOnLedgerFile(const fs::path& file, const char* sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &connection), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(connection, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(connection);
}

// The error text goes to a nightly log: it must say which file and what is wrong with it.
TEST(LedgerErrors, NameTheFileAndTheReason) {
    // Returns the error text of opening the ledger of `folder`, or "" if it opened.
    const auto openError = [](const fs::path& folder) -> std::string {
        try {
            Ledger ledger(folder.string());
        } catch (const LedgerError& error) {
            return error.what();
        }
        return "";
    };

    {
        TempFolder out;
        fs::create_directory(out / ".dvrfetch");
        std::ofstream(out / ".dvrfetch" / "ledger.sqlite3", std::ios::binary)
            << std::string(8192, '\x5a') << "not a database, whatever it was";
        const std::string error = openError(out.path());
        EXPECT_NE(error.find((out / ".dvrfetch" / "ledger.sqlite3").string()), std::string::npos) << error;
        EXPECT_NE(error.find("not a database"), std::string::npos) << error;
    }
    {
        TempFolder out;
        { Ledger create(out.path()); }
        runOnLedgerFile(out / ".dvrfetch" / "ledger.sqlite3", "PRAGMA user_version = 7");
        const std::string error = openError(out.path());
        EXPECT_NE(error.find((out / ".dvrfetch" / "ledger.sqlite3").string()), std::string::npos) << error;
        EXPECT_NE(error.find("newer"), std::string::npos) << error;
    }
    {
        // An output "folder" that is a file: nowhere to put the ledger.
        TempFolder out;
        std::ofstream(out / "recordings") << "x";
        const std::string error = openError(out / "recordings");
        EXPECT_NE(error.find((out / "recordings" / ".dvrfetch").string()), std::string::npos) << error;
        EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    }
}

// A ledger of this version damaged past its first page, or without its table, opens without a
// word in SQLite; the ledger says it is damaged, so that it is moved aside before any night
// fetches files it cannot claim or record.
TEST(LedgerErrors, DamageInTheMiddleOrAMissingTableIsFoundOnOpening) {
    const auto openError = [](const fs::path& folder) -> std::pair<std::string, LedgerError::Kind> {
        try {
            Ledger ledger(folder.string());
        } catch (const LedgerError& error) {
            return {error.what(), error.kind()};
        }
        return {"", LedgerError::Kind::Other};
    };
    {
        TempFolder out;
        {
            Ledger create(out.path());
            for (int i = 0; i < 400; ++i)
                create.record(LedgerEntry{recordingOf("10.0.0.1", 9901, 1 + i % 16, i % 60, i + 1),
                                          out.path() + "/f" + std::to_string(i) + std::string(80, 'x') + ".mpg",
                                          LedgerOutcome::Failed, 0, "", "cut", {}, "", "", ""});
        }
        runOnLedgerFile(out / ".dvrfetch" / "ledger.sqlite3", "PRAGMA wal_checkpoint(TRUNCATE)");
        const fs::path database = out / ".dvrfetch" / "ledger.sqlite3";
        const auto size = fs::file_size(database);
        ASSERT_GE(size, 10u * 4096);
        EXPECT_EQ(openError(out.path()).first, "");
        std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(5 * 4096);
        std::string noise(4 * 4096, '\0');
        std::uint32_t state = 41;
        for (char& byte : noise) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
        file.close();
        ASSERT_EQ(fs::file_size(database), size);
        const auto [error, kind] = openError(out.path());
        EXPECT_EQ(kind, LedgerError::Kind::Damaged) << error;
        EXPECT_NE(error.find(database.string()), std::string::npos) << error;
    }
    {
        TempFolder out;
        { Ledger create(out.path()); }
        runOnLedgerFile(out / ".dvrfetch" / "ledger.sqlite3", "DROP TABLE recordings");
        const auto [error, kind] = openError(out.path());
        EXPECT_EQ(kind, LedgerError::Kind::Damaged) << error;
        EXPECT_NE(error.find("no recordings table"), std::string::npos) << error;
    }
}

}  // namespace
