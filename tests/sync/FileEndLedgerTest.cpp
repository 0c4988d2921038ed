// Files that end become ledger rows in the folder their task writes into.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ledger/Ledger.h"
#include "sync/FileEndLedger.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

FileEndEvent endedFile(const std::string& savePath, FileOutcome outcome, FailureReason reason) {
    FileEndEvent event;
    event.dvr = {"10.0.0.1", 9000};
    event.channel = 4;
    event.start = {2024, 5, 1, 10, 0, 0};
    event.end = {2024, 5, 1, 10, 30, 0};
    event.sizeKb = 300;
    event.savePath = savePath;
    event.outcome = outcome;
    event.reason = reason;
    event.bytesOnDisk = 1234;
    return event;
}

TEST(FileEndLedger, OutcomesBecomeDoneIncompleteOrFailed) {
    const std::tuple<FileOutcome, FailureReason, LedgerOutcome> cases[] = {
        {FileOutcome::Downloaded, FailureReason::None, LedgerOutcome::Done},
        {FileOutcome::Failed, FailureReason::Cut, LedgerOutcome::Incomplete},
        {FileOutcome::Failed, FailureReason::Stalled, LedgerOutcome::Incomplete},
        {FileOutcome::Failed, FailureReason::ConnectionLost, LedgerOutcome::Incomplete},  // with bytes on disk
        {FileOutcome::Failed, FailureReason::Refused, LedgerOutcome::Failed},
        {FileOutcome::Failed, FailureReason::WriteFailed, LedgerOutcome::Failed},
        {FileOutcome::Failed, FailureReason::UnsafePath, LedgerOutcome::Failed},
        {FileOutcome::Failed, FailureReason::SizeNotListed, LedgerOutcome::Unconfirmed},
        {FileOutcome::Failed, FailureReason::ListingOutOfDate, LedgerOutcome::Unconfirmed},
    };
    for (const auto& [outcome, reason, expected] : cases) {
        const LedgerEntry entry = ledgerEntryFor(endedFile("o/h/f.mpg", outcome, reason));
        EXPECT_EQ(entry.outcome, expected);
        EXPECT_EQ(entry.recording.port, 9000);
        EXPECT_EQ(entry.recording.channel, 4);
        EXPECT_EQ(entry.recording.start.hour, 10);
        EXPECT_EQ(entry.recording.end.minute, 30);
        EXPECT_EQ(entry.bytesOnDisk, 1234);
        EXPECT_EQ(entry.recording.sizeKb, 300);
        EXPECT_EQ(entry.reason, failureReasonWord(reason));
    }
    // The connection lost before anything came (a refusal once the DVR had gone) left nothing.
    FileEndEvent lostBeforeAnyBytes = endedFile("o/h/f.mpg", FileOutcome::Failed, FailureReason::ConnectionLost);
    lostBeforeAnyBytes.bytesOnDisk = 0;
    EXPECT_EQ(ledgerEntryFor(lostBeforeAnyBytes).outcome, LedgerOutcome::Failed);
}

TEST(FileEndLedger, EachTaskFolderGetsItsOwnRowsAndATroubleIsReported) {
    test::TempFolder folder;
    std::vector<std::string> problems;
    FileEndLedger recorder([&](const std::string& problem) { problems.push_back(problem); });
    const std::string a = (folder / "a").string(), b = (folder / "b").string();
    std::filesystem::create_directories(a + "/10_0_0_1");
    std::ofstream(a + "/10_0_0_1/f.mpg", std::ios::binary) << std::string(1234, 'x');
    // One delivery with files of two task folders: each folder's ledger gets its own row.
    recorder.record({endedFile(a + "/10_0_0_1/f.mpg", FileOutcome::Downloaded, FailureReason::None),
                     endedFile(b + "/10_0_0_1/f.mpg", FileOutcome::Failed, FailureReason::Cut)});

    const RecordingIdentity identity = ledgerEntryFor(endedFile("", FileOutcome::Downloaded, FailureReason::None)).recording;
    EXPECT_TRUE(Ledger(a).isComplete(identity));
    const auto row = Ledger(b).find(identity);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->outcome, LedgerOutcome::Incomplete);
    EXPECT_EQ(row->reason, "cut");
    EXPECT_EQ(row->bytesOnDisk, 1234);
    EXPECT_TRUE(problems.empty());

    std::filesystem::create_directories(folder / "c");
    std::ofstream(folder / "c" / ".dvrfetch") << "a file where the ledger folder goes";
    recorder.record({endedFile((folder / "c" / "h" / "f.mpg").string(), FileOutcome::Downloaded, FailureReason::None)});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(".dvrfetch"), std::string::npos) << problems[0];
}

// Files that end together: each complete file's SHA-256 goes into its row and its host folder's
// SHA256SUMS (written once for all of them); a failed file gets neither; a done file that
// cannot be read back is recorded unhashed, the trouble is said, and the others go on.
TEST(FileEndLedger, CompleteFilesAreHashedIntoTheirRowsAndSha256Sums) {
    test::TempFolder out;
    std::filesystem::create_directories(out / "10_0_0_1");
    const std::string first(1234, 'q'), second(99, 'r');
    std::ofstream(out / "10_0_0_1" / "f.mpg", std::ios::binary) << first;
    std::ofstream(out / "10_0_0_1" / "h.mpg", std::ios::binary) << second;
    FileEndEvent done = endedFile(out.path() + "/10_0_0_1/f.mpg", FileOutcome::Downloaded, FailureReason::None);
    FileEndEvent cut = endedFile(out.path() + "/10_0_0_1/g.mpg", FileOutcome::Failed, FailureReason::Cut);
    cut.channel = 5;
    FileEndEvent vanished = endedFile(out.path() + "/10_0_0_1/gone.mpg", FileOutcome::Downloaded, FailureReason::None);
    vanished.channel = 6;
    FileEndEvent alsoDone = endedFile(out.path() + "/10_0_0_1/h.mpg", FileOutcome::Downloaded, FailureReason::None);
    alsoDone.channel = 7;
    Ledger ledger(out.path());
    std::vector<std::string> problems;
    recordFileEnds(ledger, {done, cut, vanished, alsoDone}, [&](const std::string& problem) { problems.push_back(problem); });

    EXPECT_EQ(ledger.find(ledgerEntryFor(done).recording)->sha256, sha256Hex(first));
    EXPECT_EQ(ledger.find(ledgerEntryFor(alsoDone).recording)->sha256, sha256Hex(second));
    EXPECT_EQ(ledger.find(ledgerEntryFor(cut).recording)->sha256, "");
    EXPECT_EQ(ledger.find(ledgerEntryFor(vanished).recording)->outcome, LedgerOutcome::Done);
    EXPECT_EQ(ledger.find(ledgerEntryFor(vanished).recording)->sha256, "");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("gone.mpg"), std::string::npos) << problems[0];
    std::ifstream sums(out / "10_0_0_1" / kSha256SumsFileName);
    std::stringstream text;
    text << sums.rdbuf();
    EXPECT_EQ(text.str(), sha256Hex(first) + "  f.mpg\n" + sha256Hex(second) + "  h.mpg\n");
}

// A row the ledger refuses costs only its own file: the others of the batch keep their rows
// and lines, and the refused file gets no SHA256SUMS line to vouch for it.
TEST(FileEndLedger, ARefusedRowCostsOnlyItsOwnFile) {
    test::TempFolder out;
    std::filesystem::create_directories(out / "10_0_0_1");
    std::ofstream(out / "10_0_0_1" / "f.mpg", std::ios::binary) << std::string(1234, 'q');
    std::ofstream(out / "10_0_0_1" / "g.mpg", std::ios::binary) << std::string(1234, 'r');
    const FileEndEvent kept = endedFile(out.path() + "/10_0_0_1/f.mpg", FileOutcome::Downloaded, FailureReason::None);
    FileEndEvent refused = endedFile(out.path() + "/10_0_0_1/g.mpg", FileOutcome::Downloaded, FailureReason::None);
    refused.channel = 5;
    Ledger ledger(out.path());
    {
        // Another writer's rule that turns one row away, as a damaged or foreign ledger might.
        sqlite3* connection = nullptr;
        ASSERT_EQ(sqlite3_open(ledger.databasePath().c_str(), &connection), SQLITE_OK);
        const char* refuseChannelFive =
            "CREATE TRIGGER refuse_channel_five BEFORE INSERT ON recordings WHEN NEW.channel = 5 "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;";
        EXPECT_EQ(sqlite3_exec(connection, refuseChannelFive, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(connection);
    }
    std::vector<std::string> problems;
    recordFileEnds(ledger, {kept, refused}, [&](const std::string& problem) { problems.push_back(problem); });

    EXPECT_EQ(ledger.find(ledgerEntryFor(kept).recording)->sha256, sha256Hex(std::string(1234, 'q')));
    EXPECT_FALSE(ledger.find(ledgerEntryFor(refused).recording));
    ASSERT_EQ(problems.size(), 1u);
    std::ifstream sums(out / "10_0_0_1" / kSha256SumsFileName);
    std::stringstream text;
    text << sums.rdbuf();
    EXPECT_EQ(text.str(), sha256Hex(std::string(1234, 'q')) + "  f.mpg\n");
}

std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A run that ended between a file's row and its SHA256SUMS line (killed, or the disk full for the
// line) left a complete file that no line vouches for; the next check of the DVR's files writes
// what the ledger vouches for, and only that.
TEST(FileEndLedger, MendingWritesTheLinesOfCompleteFilesThatTheLedgerVouchesFor) {
    test::TempFolder out;
    const std::filesystem::path host = out / "10_0_0_1";
    std::filesystem::create_directories(host);
    Ledger ledger(out.path());
    struct File {
        const char* name;
        bool onDisk;
        bool hashed;
        bool removed;
        const char* lineBefore;  // "" when SHA256SUMS has none
        bool lineAfter;          // the ledger's hash
    };
    const std::string wrongHash(64, 'a');
    const File files[] = {
        {"lost.mpg", true, true, false, "", true},
        {"stale.mpg", true, true, false, "wrong", true},
        {"kept.mpg", true, true, false, "right", true},
        {"missing.mpg", false, true, false, "", false},  // not complete: nothing to vouch for
        {"unhashed.mpg", true, false, false, "", false},  // fetched before hashing
        {"removed.mpg", false, true, true, "", false},    // retention took it, and its line
    };
    std::vector<RecordingIdentity> recordings;
    std::map<std::string, std::string> before{{"other.mpg", std::string(64, 'b')}};
    std::map<std::string, std::string> expected = before;
    for (const File& file : files) {
        const std::string content = std::string("content of ") + file.name;
        if (file.onDisk || file.removed) std::ofstream(host / file.name, std::ios::binary) << content;
        FileEndEvent event = endedFile((host / file.name).string(), FileOutcome::Downloaded, FailureReason::None);
        event.channel = 1 + static_cast<int>(recordings.size());
        event.bytesOnDisk = content.size();
        LedgerEntry entry = ledgerEntryFor(event);
        if (file.hashed) entry.sha256 = sha256Hex(content);
        ledger.record(entry);
        if (file.removed) {
            ledger.markRemoved(entry.recording);
            std::filesystem::remove(host / file.name);
        }
        recordings.push_back(entry.recording);
        if (std::string(file.lineBefore) == "wrong") before[file.name] = wrongHash;
        if (std::string(file.lineBefore) == "right") before[file.name] = entry.sha256;
        if (file.lineAfter) expected[file.name] = entry.sha256;
    }
    std::ofstream(host / kSha256SumsFileName, std::ios::binary) << sha256SumsText(before);

    const std::vector<LedgerEntry> rows = ledger.entries("10.0.0.1", 9000);
    const std::vector<bool> complete = ledger.areComplete(recordings, rows);
    std::vector<std::string> problems;
    mendSha256Sums(ledger, recordings, complete, rows, [&](const std::string& problem) { problems.push_back(problem); });
    EXPECT_EQ(textOf(host / kSha256SumsFileName), sha256SumsText(expected));
    EXPECT_TRUE(problems.empty());

    // A folder with nothing to mend is left as it is; one that cannot be written is a problem.
    mendSha256Sums(ledger, recordings, complete, rows, [&](const std::string& problem) { problems.push_back(problem); });
    EXPECT_TRUE(problems.empty());
    std::filesystem::remove(host / kSha256SumsFileName);
    std::filesystem::create_directories(host / kSha256SumsFileName / "in the way");
    mendSha256Sums(ledger, recordings, complete, rows, [&](const std::string& problem) { problems.push_back(problem); });
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(kSha256SumsFileName), std::string::npos) << problems[0];
}

// A file skipped because another run is fetching it leaves that run's claim in place; the end
// of a file this run claimed replaces its claim.
// A file kept unconfirmed is hashed into its row but never confirmed by fetches: two alike
// prove only that the DVR sends the same bytes, also when it cuts them at the same byte every
// time. It stays unconfirmed, without a SHA256SUMS line, whatever the fetches bring.
TEST(FileEndLedger, AnUnconfirmedFileIsNeverConfirmedByFetchesThatAgree) {
    struct Fetch {
        const char* bytes;
        bool earlierCopyKept;
        LedgerOutcome expected;
    };
    const struct {
        const char* what;
        std::vector<Fetch> fetches;
    } cases[] = {
        {"three alike",
         {{"abc", false, LedgerOutcome::Unconfirmed}, {"abc", false, LedgerOutcome::Unconfirmed},
          {"abc", false, LedgerOutcome::Unconfirmed}}},
        {"a longer one replaces, then two alike",
         {{"ab", false, LedgerOutcome::Unconfirmed}, {"abcd", false, LedgerOutcome::Unconfirmed},
          {"abcd", false, LedgerOutcome::Unconfirmed}}},
        {"a shorter one dropped proves nothing",
         {{"abcd", false, LedgerOutcome::Unconfirmed}, {"abcd", true, LedgerOutcome::Unconfirmed}}},
        {"same length, other bytes", {{"abcd", false, LedgerOutcome::Unconfirmed}, {"abce", false, LedgerOutcome::Unconfirmed}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder out;
        std::filesystem::create_directories(out / "10_0_0_1");
        const std::string file = (out / "10_0_0_1" / "f.mpg").string();
        Ledger ledger(out.path());
        const LedgerClaimant self{42, "here"};
        for (const Fetch& fetch : c.fetches) {
            FileEndEvent event = endedFile(file, FileOutcome::Failed, FailureReason::SizeNotListed);
            // The run claims the recording before it fetches it, over the earlier row.
            ASSERT_EQ(ledger.claim(ledgerEntryFor(event).recording, file, self, {}), LedgerClaim::Claimed);
            if (!fetch.earlierCopyKept) std::ofstream(file, std::ios::binary) << fetch.bytes;
            event.bytesOnDisk = std::filesystem::file_size(file);
            event.earlierCopyKept = fetch.earlierCopyKept;
            std::vector<std::string> problems;
            recordFileEnds(ledger, {event}, [&](const std::string& problem) { problems.push_back(problem); });
            EXPECT_TRUE(problems.empty());
            const auto row = ledger.find(ledgerEntryFor(event).recording);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->outcome, fetch.expected) << fetch.bytes;
            EXPECT_EQ(row->sha256, *sha256OfFile(file));
            EXPECT_EQ(readSha256Sums(out / "10_0_0_1").count("f.mpg"), fetch.expected == LedgerOutcome::Done ? 1u : 0u);
        }
    }
}

// A host folder swapped for a link fails the next fetch as "unsafe path" before anything is
// written: the finished file's row stays as it was (verify must still find it and say the path
// is unsafe); a recording never fetched gets its failed row.
TEST(FileEndLedger, AnUnsafePathLeavesAFinishedRowAsItWas) {
    test::TempFolder out;
    std::filesystem::create_directories(out / "10_0_0_1");
    const std::string file = out.path() + "/10_0_0_1/f.mpg";
    std::ofstream(file, std::ios::binary) << std::string(1234, 'q');
    Ledger ledger(out.path());
    recordFileEnds(ledger, {endedFile(file, FileOutcome::Downloaded, FailureReason::None)}, {});
    FileEndEvent refused = endedFile(file, FileOutcome::Failed, FailureReason::UnsafePath);
    refused.bytesOnDisk = 0;
    FileEndEvent neverFetched = refused;
    neverFetched.channel = 5;
    recordFileEnds(ledger, {refused, neverFetched}, {});
    const auto finished = ledger.find(ledgerEntryFor(refused).recording);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->outcome, LedgerOutcome::Done);
    EXPECT_EQ(finished->sha256, sha256Hex(std::string(1234, 'q')));
    const auto failed = ledger.find(ledgerEntryFor(neverFetched).recording);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->outcome, LedgerOutcome::Failed);
    EXPECT_EQ(failed->reason, "unsafe path");
}

TEST(FileEndLedger, ASkippedFileLeavesTheOtherRunsClaim) {
    test::TempFolder out;
    FileEndEvent event = endedFile(out.path() + "/10_0_0_1/f.mpg", FileOutcome::Skipped, FailureReason::InProgressElsewhere);
    event.outputFolder = out.path();
    const LedgerClaimant other{1, "another machine"};
    Ledger ledger(out.path());
    ASSERT_EQ(ledger.claim(ledgerEntryFor(event).recording, event.savePath, other, [](const LedgerEntry&) { return true; }),
              LedgerClaim::Claimed);

    FileEndLedger recorder;
    recorder.record({event});
    EXPECT_EQ(ledger.find(ledgerEntryFor(event).recording)->claimant, other);
    EXPECT_EQ(ledger.find(ledgerEntryFor(event).recording)->outcome, LedgerOutcome::InProgress);

    event.outcome = FileOutcome::Failed;
    event.reason = FailureReason::ConnectionLost;
    event.bytesOnDisk = 0;  // nothing came before it went: failed, with no partial copy
    recorder.record({event});
    EXPECT_EQ(ledger.find(ledgerEntryFor(event).recording)->outcome, LedgerOutcome::Failed);
    EXPECT_EQ(ledger.find(ledgerEntryFor(event).recording)->reason, "connection lost");
}

}  // namespace
