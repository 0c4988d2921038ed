// Verify's verdicts from the ledger's rows and the files on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ledger/Ledger.h"
#include "sync/FolderVerification.h"
#include "sync/Sha256.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
namespace fs = std::filesystem;

namespace {

// Five rows share one host folder, each set up for a different verdict, and a single verifyFolder
// pass is checked for the verdicts, the progress calls, the one rename and the one ledger change.
TEST(FolderVerification, EachRowGetsItsVerdictAndOnlyAChangedFileIsRenamed) {
    test::TempFolder out;
    fs::create_directories(out / "h");
    Ledger ledger(out.path());
    // The row's minute differs on each call, so the five recordings have distinct identities; the
    // file's content and the recorded hash are given separately, so a row can be made to disagree
    // with its file.
    const auto add = [&](int minute, const std::string& name, const std::string& content, const std::string& recordedHash) {
        std::ofstream(out / "h" / name, std::ios::binary) << content;
        LedgerEntry entry;
        entry.recording = RecordingIdentity{"h", 9901, 1, {2024, 5, 1, 10, minute, 0}, {2024, 5, 1, 10, minute, 59}, 1};
        // The row holds an absolute path, yet the verdict map below is keyed on "h/ok.mpg" and the
        // like, so verifyFolder hands back entries whose savePath is relative to the output
        // folder.
        entry.savePath = out.path() + "/h/" + name;
        entry.outcome = LedgerOutcome::Done;
        entry.bytesOnDisk = static_cast<std::int64_t>(content.size());
        entry.sha256 = recordedHash;
        ledger.record(entry);
        return entry.recording;
    };
    add(0, "ok.mpg", "same", sha256Hex("same"));
    // The file holds "now" but the row records the hash of "then", so the digests differ; the
    // identity is kept to look up the row afterwards.
    const auto changed = add(1, "changed.mpg", "now", sha256Hex("then"));
    // An empty recorded hash leaves nothing to compare against, which gives "unknown" rather than
    // "ok" or "changed".
    add(2, "old.mpg", "unhashed", "");
    add(3, "linked.mpg", "x", sha256Hex("x"));
    // The recorded file is removed first, so on POSIX a symlink to ok.mpg takes its place, and
    // elsewhere nothing does.
    fs::remove(out / "h" / "linked.mpg");
#if !defined(_WIN32)  // Wine has no links; there the file is just gone
    fs::create_symlink(out / "h" / "ok.mpg", out / "h" / "linked.mpg");
#endif
    add(4, "gone.mpg", "y", sha256Hex("y"));
    fs::remove(out / "h" / "gone.mpg");

#if defined(_WIN32)
    const std::string linkedVerdict = "missing";
#else
    const std::string linkedVerdict = "unsafe path";  // a link is neither read nor moved
#endif
    // The callback records the running count it is given, one call per row, so five rows give 1
    // through 5.
    std::vector<std::size_t> progress;
    // A fixed instant makes the rename suffix predictable: this instant becomes
    // "20260513T021500Z", UTC in compact form.
    const auto when = std::chrono::system_clock::from_time_t(1778638500);  // 2026-05-13 02:15:00 UTC
    // No target means rows of every DVR in the ledger are verified.
    const auto files = verifyFolder(ledger, std::nullopt, [&](std::size_t done, std::size_t) { progress.push_back(done); }, when);
    std::map<std::string, std::string> verdicts;
    for (const auto& file : files) verdicts[file.entry.savePath] = fileVerdictText(file.verdict);
    EXPECT_EQ(verdicts, (std::map<std::string, std::string>{{"h/ok.mpg", "ok"},
                                                            {"h/changed.mpg", "changed"},
                                                            {"h/old.mpg", "unknown"},
                                                            {"h/linked.mpg", linkedVerdict},
                                                            {"h/gone.mpg", "missing"}}));
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    // The changed file is moved aside under its name plus ".changed-" and the stamp, not deleted.
    EXPECT_TRUE(fs::is_regular_file(out / "h" / "changed.mpg.changed-20260513T021500Z"));
    EXPECT_FALSE(fs::exists(out / "h" / "changed.mpg"));
#if !defined(_WIN32)
    EXPECT_TRUE(fs::is_symlink(out / "h" / "linked.mpg"));  // a link is neither read nor moved
#endif
    // Only the changed file's row loses its Done outcome.
    EXPECT_EQ(ledger.find(changed)->outcome, LedgerOutcome::Failed);

    // Another DVR's rows are left out when one DVR is asked for.
    EXPECT_TRUE(verifyFolder(ledger, SyncTarget{"h", 9902}).empty());
}

}  // namespace
