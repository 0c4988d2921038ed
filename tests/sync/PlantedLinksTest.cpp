// A link planted inside an output folder (by another user of a shared folder, or left by a
// restore) must never make us write, read as ours, rename or remove a file outside it: the
// nightly job often runs as root. One case per place we create or replace a file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/RecordingFiles.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerError.h"
#include "query/SavePaths.h"
#include "sync/FolderVerification.h"
#include "sync/OutputFolderLock.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "sync/SyncReport.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
namespace fs = std::filesystem;

namespace {

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PlantedLinks : ::testing::Test {
    test::TempFolder out;
    test::TempFolder elsewhere;  // outside the output folder: what a link points at
    fs::path victim = elsewhere / "precious";

    void SetUp() override {
#if defined(_WIN32)
        GTEST_SKIP() << "links need privileges on Windows (and Wine has none)";
#endif
        std::ofstream(victim, std::ios::binary) << "precious";
    }
    void plant(const fs::path& link, const fs::path& target) {
        fs::create_directories(link.parent_path());
        fs::create_symlink(target, link);
    }
    void expectVictimUntouched() const {
        EXPECT_EQ(contentOf(victim), "precious");
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(elsewhere.path())) ++files;
        EXPECT_EQ(files, 1u) << "something was created outside the output folder";
    }
};

TEST_F(PlantedLinks, TheWriteProbeNeverOpensALinkUnderItsName) {
    plant(out / ".dvrfetch-write-probe", victim);
    EXPECT_EQ(prepareOutputFolder(out.path()), std::nullopt);
    expectVictimUntouched();
}

TEST_F(PlantedLinks, APartFileIsStartedAfreshNotThroughALink) {
    plant(out / "h" / "a.mpg.part", victim);
    EXPECT_TRUE(pathLeavesOrHasLink(out.path(), (out / "h" / "a.mpg").string()));
    EXPECT_FALSE(startPartFile((out / "h" / "a.mpg.part").string()));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "h" / "a.mpg.part")));
    expectVictimUntouched();
}

TEST_F(PlantedLinks, Sha256SumsAtALinkIsReplacedAndNeverReadOrWrittenThrough) {
    plant(out / "h" / "SHA256SUMS", victim);
    EXPECT_TRUE(readSha256Sums(out / "h").empty());
    const std::string hex = sha256Hex("a");
    updateSha256Sums(out / "h", "a.mpg", hex);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "h" / "SHA256SUMS")));
    EXPECT_EQ(contentOf(out / "h" / "SHA256SUMS"), hex + "  a.mpg\n");
    expectVictimUntouched();
}

// A host folder swapped for a link to another folder: its files are not ours to hash, rename,
// count as complete, or list in a manifest.
TEST_F(PlantedLinks, AHostFolderThatIsALinkIsAnUnsafePathForVerifySyncAndTheManifest) {
    Ledger ledger(out.path());
    fs::create_directories(out / "h");
    std::ofstream(out / "h" / "a.mpg", std::ios::binary) << "fetched";
    LedgerEntry entry;
    entry.recording = RecordingIdentity{"h", 9901, 1, {2024, 5, 1, 10, 0, 0}, {2024, 5, 1, 10, 0, 59}, 1};
    entry.savePath = (out / "h" / "a.mpg").string();
    entry.outcome = LedgerOutcome::Done;
    entry.bytesOnDisk = 7;
    entry.sha256 = sha256Hex("fetched");
    ledger.record(entry);
    ASSERT_TRUE(ledger.fileIsAsRecorded(*ledger.find(entry.recording)));

    // The host folder now leads elsewhere, to a file of the same name and size.
    fs::rename(out / "h", out / "h-moved");
    std::ofstream(elsewhere / "a.mpg", std::ios::binary) << "other's";
    plant(out / "h", elsewhere.path());

    EXPECT_FALSE(ledger.fileIsAsRecorded(*ledger.find(entry.recording)));
    const auto files = verifyFolder(ledger, std::nullopt);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fileVerdictText(files[0].verdict), "unsafe path");
    EXPECT_EQ(contentOf(elsewhere / "a.mpg"), "other's");
    EXPECT_THROW(updateSha256Sums(out / "h", "a.mpg", sha256Hex("x")), std::runtime_error);
    EXPECT_FALSE(fs::exists(elsewhere / "SHA256SUMS"));
    fs::remove(elsewhere / "a.mpg");  // then nothing but the victim may be left there
    expectVictimUntouched();
}

TEST_F(PlantedLinks, ALedgerOrLockReachedThroughALinkIsRefused) {
    plant(out / kLedgerFolderName, elsewhere.path());
    EXPECT_THROW(Ledger{out.path()}, LedgerError);
    EXPECT_THROW(OutputFolderLock{out.path()}, OutputFolderLockError);
    fs::remove(out / kLedgerFolderName);

    plant(out / kLedgerFolderName / kLedgerFileName, victim);
    EXPECT_THROW(Ledger{out.path()}, LedgerError);
    plant(out / kLedgerFolderName / kSyncLockFileName, elsewhere / "lock-target");
    EXPECT_THROW(OutputFolderLock{out.path()}, OutputFolderLockError);
    expectVictimUntouched();
}

TEST_F(PlantedLinks, AReportAtALinkIsReplacedNotWrittenThrough) {
    plant(out / "report.json", victim);
    writeSyncReport(SyncReport{}, out / "report.json");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "report.json")));
    expectVictimUntouched();
}

}  // namespace
