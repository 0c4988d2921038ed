#pragma once
// Makes an evidence package from an output folder: the chosen recordings copied under their
// paths (each hashed while it is copied and compared with the ledger's SHA-256), report.html,
// public-key.pem, SHA256SUMS, manifest.json and its signature manifest.sig. Everything is built
// in a folder beside the target and renamed to the target's name only when complete, so a full
// disk or a kill never leaves half a package under the final name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "evidence/PackageManifest.h"
#include "evidence/PackageReport.h"
#include "evidence/SigningKey.h"
#include "ledger/Ledger.h"
#include "ledger/RecordingIdentity.h"

namespace dvr {

struct ExportRequest {
    std::filesystem::path outputFolder;  // the folder download and sync fill
    std::filesystem::path package;       // the new folder (or, with zip, the zip file) to make
    PackageSelection selection;
    std::vector<RecordingIdentity> listed;  // what DVRs listed for the selection, when asked
    std::string caseName, operatorName;
    std::string program;  // "dvrfetch 0.1.0"
    bool zip = false;
    ReportLanguage language = ReportLanguage::English;
};

struct ExportProgress {
    std::int64_t bytesDone = 0, bytesTotal = 0;
    std::size_t filesDone = 0, filesTotal = 0;
};

struct ExportResult {
    std::filesystem::path package;  // as made: the folder, or the zip file
    PackageManifest manifest;
};

/// Why an export did not happen. Refused: the request itself cannot be met (a target that
/// exists, nothing to package); Failed: reading or writing failed on the way; Stopped: asked to.
class ExportError : public std::runtime_error {
public:
    enum class Kind { Refused, Failed, Stopped };
    ExportError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// Where the package of `request` ends up: `package`, or `package` + ".zip" unless it ends in it.
std::filesystem::path finalPackagePath(const ExportRequest& request);

/// Makes the package. `onProgress` is called after each block copied; `stopRequested`, when it says so,
/// abandons the export (nothing is left behind). Throws ExportError (nothing is left behind
/// either) or LedgerError.
ExportResult exportPackage(const ExportRequest& request, const Ledger& ledger, const SigningKey& key,
                           const std::function<void(const ExportProgress&)>& onProgress = {},
                           const std::function<bool()>& stopRequested = {});

/// The machine's UTC offset at `when`, as "+08:00".
std::string utcOffsetText(std::chrono::system_clock::time_point when);

}  // namespace dvr
