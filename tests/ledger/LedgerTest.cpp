#include <gtest/gtest.h>

#include <sqlite3.h>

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
#include "tests/support/TempFolder.h"

using namespace dvr;
using namespace dvr::test;
namespace fs = std::filesystem;

namespace {

fs::path pathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

RecordingIdentity recordingOf(const std::string& host, int port, int channel, int minute) {
    return RecordingIdentity{host, port, channel, {2024, 3, 1, 22, minute, 0}, {2024, 3, 1, 22, minute, 59}};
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
        return LedgerEntry{recording, (bytes + 1023) / 1024, savePath, outcome, bytes, ""};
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
    EXPECT_EQ(rows[0].savePath, whole);
    EXPECT_EQ(rows[0].bytesOnDisk, 2048);
    EXPECT_EQ(rows[0].sizeKb, 2);

    // A later attempt that breaks off overwrites the file, so its word is the one that counts.
    std::filesystem::resize_file(pathFromUtf8(whole), 1000);
    ledger.record(entryFor(recording, whole, 1000, LedgerOutcome::Incomplete));
    EXPECT_FALSE(ledger.isComplete(recording));
    EXPECT_EQ(ledger.entries("192.168.0.22", 9901).size(), 1u);
}

TEST_F(LedgerTest, ANewLedgerReadsWhatAnEarlierOneWrote) {
    const LedgerEntry given{recordingOf("192.168.0.22", 9901, 16, 30), 4, writeRecordingFile("given.mpg", 4000),
                            LedgerOutcome::Done, 4000, "2024-03-02T04:05:06Z"};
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
    EXPECT_EQ(read.sizeKb, given.sizeKb);
    EXPECT_EQ(read.savePath, given.savePath);
    EXPECT_EQ(read.outcome, given.outcome);
    EXPECT_EQ(read.bytesOnDisk, given.bytesOnDisk);
    EXPECT_EQ(read.recordedAt, given.recordedAt);
    EXPECT_TRUE(reopened.isComplete(given.recording));
}

// The identity is all five parts: a row of another DVR, channel or time span says nothing
// about this recording.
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

    const std::vector<RecordingIdentity> asked{otherPort, done,     truncated,    otherDvrDone,     failed,
                                               otherEnd,  otherChannel, done, otherHostSameSpan};
    const std::vector<bool> expected{false, true, false, true, false, false, false, true, false};
    EXPECT_EQ(ledger.areComplete(asked), expected);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(ledger.isComplete(asked[i]), expected[i]) << "recording " << i;
    }
    EXPECT_TRUE(ledger.areComplete({}).empty());
}

TEST_F(LedgerTest, TextsThatLookLikeSqlAreStoredVerbatim) {
    const std::string hostile = "x'); DROP TABLE recordings; --";
    const RecordingIdentity recording{"o'brien\"; " + hostile, 9901, 1, {2024, 1, 1, 0, 0, 0}, {2024, 1, 1, 1, 0, 0}};
    // Quotes in the file name, and the UTF-8 of a Chinese channel name, as save paths have.
    const std::string path = writeRecordingFile("门口 it's \"" + hostile + "\".mpg", 321);
    ledger.record(entryFor(recording, path, 321));

    const auto read = ledger.find(recording);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->recording.host, recording.host);
    EXPECT_EQ(read->savePath, path);
    EXPECT_TRUE(ledger.isComplete(recording));
    EXPECT_EQ(ledger.areComplete({recording}), std::vector<bool>{true});
    ASSERT_EQ(ledger.entries(recording.host, 9901).size(), 1u);

    // The table is still there for everyone else.
    const auto plain = recordingOf("192.168.0.22", 9901, 1, 0);
    ledger.record(entryFor(plain, writeRecordingFile("plain.mpg", 1), 1));
    EXPECT_TRUE(Ledger(out.path()).isComplete(plain));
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
            ledger.record(LedgerEntry{recordingOf(host, 9901, 1 + i % 16, i / 16), 1, "/nowhere/" + host,
                                      LedgerOutcome::Done, 1024, ""});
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

}  // namespace
