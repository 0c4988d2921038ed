// Recordings are claimed in the output folder's ledger before they are requested, so two runs
// never write one file; and file names the ledger has given stay with their recordings.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "ledger/Ledger.h"
#include "ledger/UtcText.h"
#include "sync/ClaimKeeper.h"
#include "sync/ClaimingProcess.h"
#include "sync/FileStartClaim.h"
#include "sync/LedgerPaths.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
using namespace std::chrono_literals;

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
        Ledger(out.path()).claim(recording, file.savePath, claimant, [](const LedgerEntry&) { return false; });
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

// When one run's claim keeps another off a recording, judged at chosen times (no waiting): a
// claim holds while it is renewed, from any machine; one not renewed for the hold is taken over
// by a run on any machine; on this machine a claimant that is gone lets go at once, and a live
// process id (perhaps reused) holds only while it renews.
TEST(ClaimExpiry, AClaimHoldsWhileRenewedAndIsTakenOverOnceItRunsOut) {
    const auto t0 = *parseUtcText("2026-03-01T10:00:00Z");
    const std::string machine = thisProcess().machine;
    const struct {
        const char* name;
        LedgerClaimant holder;
        std::optional<std::chrono::seconds> renewedAfter;  // after the claim
        std::chrono::seconds askedAfter;                     // when the other run asks
        LedgerClaim expected;
    } cases[] = {
        {"another machine, fresh", {kProcessThatIsGone, machine + "-elsewhere"}, {}, 30s, LedgerClaim::HeldElsewhere},
        {"another machine, just short of the hold", {kProcessThatIsGone, machine + "-elsewhere"}, {}, 59s,
         LedgerClaim::HeldElsewhere},
        {"another machine, not renewed for the hold", {kProcessThatIsGone, machine + "-elsewhere"}, {}, 60s,
         LedgerClaim::Claimed},
        {"another machine, not renewed for hours", {kProcessThatIsGone, machine + "-elsewhere"}, {}, 5h,
         LedgerClaim::Claimed},
        {"this machine, its process gone", {kProcessThatIsGone, machine}, {}, 1s, LedgerClaim::Claimed},
        {"this machine, a live process, fresh", thisProcess(), {}, 30s, LedgerClaim::HeldElsewhere},
        {"this machine, a live process that stopped renewing", thisProcess(), {}, 61s, LedgerClaim::Claimed},
        {"renewed, so still held", {kProcessThatIsGone, machine + "-elsewhere"}, 50s, 100s, LedgerClaim::HeldElsewhere},
        {"renewed, then not for the hold", {kProcessThatIsGone, machine + "-elsewhere"}, 50s, 110s, LedgerClaim::Claimed},
        {"renewed by a clock running ahead", {kProcessThatIsGone, machine + "-elsewhere"}, 300s, 100s,
         LedgerClaim::HeldElsewhere},
    };
    // The other run: neither the holder nor gone.
    const LedgerClaimant asker{kProcessThatIsGone - 1, machine + "-asking"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder out;
        const FileRecording file = fileIn(out.path());
        Ledger ledger(out.path());
        ASSERT_EQ(ledger.claim(recordingOf(file), file.savePath, c.holder, nullptr, utcText(t0)), LedgerClaim::Claimed);
        if (c.renewedAfter) {
            EXPECT_EQ(ledger.renewClaims(c.holder, utcText(t0 + *c.renewedAfter)), 1);
        }
        const auto askedAt = t0 + c.askedAfter;
        const auto stillHeld = [&](const LedgerEntry& held) { return claimStillHeld(held, 60s, askedAt); };
        EXPECT_EQ(ledger.claim(recordingOf(file), file.savePath, asker, stillHeld, utcText(askedAt)), c.expected);
        EXPECT_EQ(ledger.find(recordingOf(file))->claimant, c.expected == LedgerClaim::Claimed ? asker : c.holder);
    }
    EXPECT_EQ(utcText(t0 + 59s), "2026-03-01T10:00:59Z");
    EXPECT_FALSE(parseUtcText("2026-03-01 10:00:00"));
    EXPECT_FALSE(parseUtcText("2026-02-30T10:00:00Z"));
}

// The keeper renews its claims from its own thread by its clock, and gives back what it still
// holds when it goes; a claim another run holds is left alone.
TEST(ClaimKeeper, RenewsItsClaimsAndReleasesThemWhenItGoes) {
    test::TempFolder out;
    const FileRecording file = fileIn(out.path());
    FileRecording another = file;
    another.channel = 3;
    another.savePath = out.path() + "/10_0_0_1_9000/g.mpg";
    Ledger ledger(out.path());
    const LedgerClaimant elsewhere{kProcessThatIsGone, thisProcess().machine + "-elsewhere"};
    const auto t0 = *parseUtcText("2026-03-01T10:00:00Z");
    ASSERT_EQ(ledger.claim(recordingOf(another), another.savePath, elsewhere, nullptr, utcText(t0 + 1h)),
              LedgerClaim::Claimed);

    std::atomic<int> ticks{0};
    std::vector<std::string> problems;
    {
        // The claim is made at t0, every renewal a minute later.
        ClaimKeeper keeper(ClaimTiming{60s, 1ms}, [&](const std::string& problem) { problems.push_back(problem); },
                           [&] { return ticks++ == 0 ? t0 : t0 + 1min; });
        ASSERT_EQ(keeper.claim(ledger, file), FailureReason::None);
        EXPECT_EQ(ledger.find(recordingOf(file))->recordedAt, utcText(t0));
        const auto renewed = [&] { return ledger.find(recordingOf(file))->claimRenewedAt != utcText(t0); };
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!renewed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(renewed());
        EXPECT_EQ(ledger.find(recordingOf(file))->recordedAt, utcText(t0));  // since when it is claimed
        EXPECT_EQ(keeper.claim(ledger, another), FailureReason::InProgressElsewhere);
    }
    EXPECT_FALSE(ledger.find(recordingOf(file)));
    EXPECT_EQ(ledger.find(recordingOf(another))->claimant, elsewhere);
    EXPECT_TRUE(problems.empty());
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

TEST_F(LedgerPathsTest, ARecordingKeepsItsNameAndALongerOneNeverTakesAFinishedFile) {
    FileInfo first = jobOf(out.path(), {{1, 10, 30, 300, "h/a.mpg"}, {1, 11, 30, 300, "h/b.mpg"},
                                        {1, 12, 30, 300, "h/c.mpg"}});
    recordDone(first, 0);
    recordDone(first, 1);
    LedgerEntry cut;  // c's fetch was cut: nothing of it is under its name
    cut.recording = recordingIdentities(first, dvr)[2];
    cut.savePath = first.names[2];
    cut.outcome = LedgerOutcome::Incomplete;
    ledger.record(cut);

    // This run's query names them otherwise (what else it listed changed): the ledger's names win.
    // A longer recording with b's start may be another recording (a DVR clock set back): b's
    // finished file is not handed to it; c's name, which holds no file, is.
    FileInfo later = jobOf(out.path(), {{1, 10, 30, 300, "h/a (2).mpg"}, {1, 11, 45, 450, "h/b.mpg"},
                                        {1, 12, 45, 450, "h/c (2).mpg"}});
    LedgerPaths(ledger).apply(later, dvr);
    EXPECT_EQ(stored(later, 0), "h/a.mpg");
    EXPECT_NE(stored(later, 1), "h/b.mpg");
    EXPECT_EQ(stored(later, 2), "h/c.mpg");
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
