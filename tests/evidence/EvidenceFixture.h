#pragma once
// An output folder with a ledger as download and sync leave it, a key folder, and a package
// made from them: the ground the evidence tests stand on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "evidence/PackageExport.h"
#include "evidence/SigningKey.h"
#include "ledger/Ledger.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "text/TimeText.h"
#include "text/Utf8Path.h"
#include "tests/support/TempFolder.h"

namespace dvr::test {

struct EvidenceFixture : ::testing::Test {
    TempFolder folder;
    std::filesystem::path out = folder / "out";
    std::filesystem::path keys = folder / "keys";
    std::string hostFolder = "127_0_0_2";

    static RecordingIdentity identity(int hour, int channel = 1, std::int64_t sizeKb = 64) {
        RecordingIdentity recording;
        recording.host = "127.0.0.2";
        recording.port = 9901;
        recording.channel = channel;
        recording.start = *parseTimeText("2024-05-01 " + std::string(hour < 10 ? "0" : "") + std::to_string(hour) + ":00:00");
        recording.end = *parseTimeText("2024-05-01 " + std::string(hour < 10 ? "0" : "") + std::to_string(hour) + ":30:00");
        recording.sizeKb = sizeKb;
        return recording;
    }

    /// The file name download gives a recording of channel "Gate" starting at `hour`.
    std::string pathOf(int hour) const { return hostFolder + "/Gate2024年5月1日" + std::to_string(hour) + "时0分0秒.mpg"; }

    /// Writes a recording's file and records how it ended; a done one with its SHA-256 and a
    /// SHA256SUMS line, as download leaves it.
    void addRecording(Ledger& ledger, int hour, LedgerOutcome outcome, const std::string& reason = {}, int channel = 1) {
        const std::string stored = pathOf(hour);
        std::string bytes(64 * 1024 + hour, '\0');
        std::mt19937 random(static_cast<unsigned>(hour * 31 + channel));
        for (char& byte : bytes) byte = static_cast<char>(random());
        std::filesystem::create_directories(out / hostFolder);
        std::ofstream(out / pathFromUtf8(stored), std::ios::binary) << bytes;
        LedgerEntry entry;
        entry.recording = identity(hour, channel);
        entry.savePath = (out / pathFromUtf8(stored)).string();
        entry.outcome = outcome;
        entry.reason = reason;
        entry.bytesOnDisk = static_cast<std::int64_t>(bytes.size());
        entry.recordedAt = "2024-05-02T03:00:00Z";
        entry.claimant = {4711, "nvr-1"};
        if (outcome == LedgerOutcome::Done || outcome == LedgerOutcome::Unconfirmed) entry.sha256 = sha256Hex(bytes);
        ledger.record(entry);
        if (outcome == LedgerOutcome::Done)
            updateSha256Sums(out / hostFolder, utf8FromPath(pathFromUtf8(stored).filename()), entry.sha256);
    }

    ExportRequest request(const std::string& name) const {
        ExportRequest made;
        made.outputFolder = out;
        made.package = folder / name;
        made.caseName = "Case 2024/117 <gate>";
        made.operatorName = "Wang Wei";
        made.program = "dvrfetch test";
        made.selection.from = "2024-05-01 00:00:00";
        made.selection.to = "2024-05-02 00:00:00";
        return made;
    }
};

inline std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace dvr::test
