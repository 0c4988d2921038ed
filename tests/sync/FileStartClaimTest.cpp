// Recordings are claimed in the output folder's ledger before they are requested, so two runs
// never write one file; and file names the ledger has given stay with their recordings.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ledger/Ledger.h"
#include "sync/ClaimingProcess.h"
#include "sync/FileStartClaim.h"
#include "sync/LedgerPaths.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// No system hands out process ids this high (Linux stops at 2^22, Windows' are far lower).
constexpr std::int64_t kProcessThatIsGone = 0x7FFFFFF0;

FileRecording fileIn(const std::string& out) {
    FileRecording file;
    file.dvr = {"10.0.0.1", 9000};
    file.channel = 2;
    file.start = {2024, 5, 1, 10, 0, 0};
    file.end = {2024, 5, 1, 10, 30, 0};
    file.sizeKb = 300;
    file.savePath = out + "/10_0_0_1_9000/f.mpg";
    file.outputFolder = out;
    return file;
}

TEST(ClaimingProcess, OnlyAProcessOfThisMachineThatIsGoneHasLetGo) {
    const LedgerClaimant self = thisProcess();
    EXPECT_GT(self.process, 0);
    EXPECT_FALSE(self.machine.empty());
    EXPECT_TRUE(claimantStillRunning(self));
    EXPECT_FALSE(claimantStillRunning({kProcessThatIsGone, self.machine}));
    // Another machine's process ids cannot be looked up here: its claim stands.
    EXPECT_TRUE(claimantStillRunning({kProcessThatIsGone, self.machine + "-elsewhere"}));
}

TEST(FileStartClaim, ARunningClaimSkipsTheFileAndAStaleOneIsTakenOver) {
    test::TempFolder out;
    const FileRecording file = fileIn(out.path());
    const RecordingIdentity recording = recordingOf(file);
    FileStartClaim claims;
    const auto claimBy = [&](const LedgerClaimant& claimant) {
        Ledger(out.path()).claim(recording, file.savePath, claimant, [](const LedgerClaimant&) { return false; });
    };

    EXPECT_EQ(claims.check(file), FailureReason::None);
    EXPECT_EQ(Ledger(out.path()).find(recording)->claimant, thisProcess());
    EXPECT_EQ(claims.check(file), FailureReason::None);  // asking again for its own claim

    claimBy({kProcessThatIsGone, thisProcess().machine + "-elsewhere"});
    EXPECT_EQ(claims.check(file), FailureReason::InProgressElsewhere);

    claimBy({kProcessThatIsGone, thisProcess().machine});
    EXPECT_EQ(claims.check(file), FailureReason::None);
    EXPECT_EQ(Ledger(out.path()).find(recording)->claimant, thisProcess());
}

TEST(FileStartClaim, ALedgerThatCannotBeOpenedLetsTheFileGoAheadAndSaysSo) {
    test::TempFolder out;
    std::ofstream(out / ".dvrfetch") << "a file where the ledger folder goes";
    std::vector<std::string> problems;
    FileStartClaim claims([&](const std::string& problem) { problems.push_back(problem); });
    EXPECT_EQ(claims.check(fileIn(out.path())), FailureReason::None);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(".dvrfetch"), std::string::npos) << problems[0];
}

// A job as a query leaves it: each file's channel, times, size and computed name.
struct JobFile {
    int channel;
    int startHour;
    int endMinute;
    int sizeKb;
    std::string name;  // relative to the output folder
};

FileInfo jobOf(const std::string& out, const std::vector<JobFile>& files) {
    FileInfo job;
    job.outputFolder = out;
    for (const JobFile& file : files) {
        auto info = std::make_unique<RecordFileInfo>();
        info->size = file.sizeKb;
        info->start = {2024, 5, 1, file.startHour, 0, 0};
        info->end = {2024, 5, 1, file.startHour, file.endMinute, 0};
        job.infos.push_back(std::move(info));
        job.names.push_back((std::filesystem::path(out) / file.name).make_preferred().string());
        job.channels.push_back(file.channel);
        job.done.push_back(0);
        job.selected.push_back(1);
    }
    job.count = static_cast<std::int32_t>(files.size());
    return job;
}

struct LedgerPathsTest : ::testing::Test {
    test::TempFolder out;
    Ledger ledger{out.path()};
    const SyncTarget dvr{"10.0.0.1", 9000};

    /// Records the job's file `index` as done under the name the job gives it.
    void recordDone(const FileInfo& job, std::size_t index) {
        LedgerEntry entry;
        entry.recording = recordingIdentities(job, dvr)[index];
        entry.savePath = job.names[index];
        entry.outcome = LedgerOutcome::Done;
        ledger.record(entry);
    }
    std::string stored(const FileInfo& job, std::size_t index) const { return ledger.storedPathOf(job.names[index]); }
};

TEST_F(LedgerPathsTest, ARecordingKeepsItsNameAndAGrownOneTakesItsShorterCopysName) {
    FileInfo first = jobOf(out.path(), {{1, 10, 30, 300, "h/a.mpg"}, {1, 11, 30, 300, "h/b.mpg"}});
    recordDone(first, 0);
    recordDone(first, 1);

    // This run's query names them otherwise (what else it listed changed): the ledger's names win.
    FileInfo later = jobOf(out.path(), {{1, 10, 30, 300, "h/a (2).mpg"}, {1, 11, 45, 450, "h/b (2).mpg"}});
    LedgerPaths(ledger).apply(later, dvr);
    EXPECT_EQ(stored(later, 0), "h/a.mpg");
    EXPECT_EQ(stored(later, 1), "h/b.mpg");  // the grown recording replaces its shorter copy
}

TEST_F(LedgerPathsTest, ANameTheLedgerGaveAnotherRecordingIsNeverReused) {
    FileInfo first = jobOf(out.path(), {{1, 10, 30, 300, "h/cam.mpg"}});
    recordDone(first, 0);

    // A run of another channel whose recording the query gives the same name.
    FileInfo other = jobOf(out.path(), {{2, 10, 20, 200, "h/cam.mpg"}});
    LedgerPaths(ledger).apply(other, dvr);
    EXPECT_EQ(stored(other, 0), "h/cam (ch2 10-20-00 200KB).mpg");
    // The same name in every run, also before its own row exists.
    FileInfo again = jobOf(out.path(), {{2, 10, 20, 200, "h/cam.mpg"}});
    LedgerPaths(ledger).apply(again, dvr);
    EXPECT_EQ(again.names, other.names);

    // Two recordings of one job that the query named alike are kept apart too.
    FileInfo twins = jobOf(out.path(), {{3, 12, 10, 100, "h/x.mpg"}, {3, 12, 10, 120, "h/x.mpg"}});
    LedgerPaths run(ledger);
    run.apply(twins, dvr);
    EXPECT_EQ(stored(twins, 0), "h/x.mpg");
    EXPECT_EQ(stored(twins, 1), "h/x (ch3 12-10-00 120KB).mpg");
    // And so are two DVRs of one run behind one address (their rows are not in the ledger yet).
    FileInfo otherPort = jobOf(out.path(), {{3, 12, 10, 100, "h/x.mpg"}});
    run.apply(otherPort, SyncTarget{"10.0.0.1", 9001});
    EXPECT_EQ(stored(otherPort, 0), "h/x (ch3 12-10-00 100KB).mpg");
}

TEST_F(LedgerPathsTest, AStoredPathOutsideTheFolderIsNotHandedOut) {
    test::TempFolder elsewhere;
    FileInfo job = jobOf(out.path(), {{1, 10, 30, 300, "h/a.mpg"}});
    LedgerEntry entry;
    entry.recording = recordingIdentities(job, dvr)[0];
    entry.savePath = (elsewhere / "a.mpg").string();
    entry.outcome = LedgerOutcome::Done;
    ledger.record(entry);

    LedgerPaths(ledger).apply(job, dvr);
    EXPECT_EQ(stored(job, 0), "h/a.mpg");
}

}  // namespace
