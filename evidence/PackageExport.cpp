/*
 * Builds an evidence package from recordings the ledger records as downloaded. exportPackage
 * checks that the target is free, asks chooseRecordings what to include, and then copies each
 * recording into a temporary BuildFolder while hashing it, leaving out any whose hash or size no
 * longer matches the ledger. Next it writes the report, the public key, SHA256SUMS, the manifest
 * and the signature, in that order, because each later file records the hash of earlier ones.
 * Finally it renames the build folder, or a zip made from it, to the target. Any exit before that
 * rename lets BuildFolder's destructor delete the partial work.
 */
#include "evidence/PackageExport.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <system_error>

#include "evidence/RecordingChoice.h"
#include "evidence/SignatureCheck.h"
#include "evidence/StoredZip.h"
#include "ledger/UtcText.h"
#include "sync/ClaimingProcess.h"
#include "sync/Sha256.h"
#include "text/NewFileBeside.h"
#include "text/TimeText.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

// Large blocks: the copy runs at the disks' pace and the hash keeps up with it.
constexpr std::size_t kCopyBlockBytes = 4 << 20;

std::string shown(const std::filesystem::path& path) { return utf8FromPath(path); }

// Every read or write failure becomes ExportError of kind Failed, which callers tell apart from
// Refused and Stopped.
[[noreturn]] void fail(const std::string& what) { throw ExportError(ExportError::Kind::Failed, what); }

// Closes the stream when a throw leaves early. Success paths call release() and fclose themselves,
// so the close result can be checked.
struct FileCloser {
    void operator()(std::FILE* stream) const {
        if (stream) std::fclose(stream);
    }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// On Windows the path is wide, so _wfopen is used; elsewhere the native narrow string goes to
// fopen.
std::FILE* openForReading(const std::filesystem::path& file) {
#if defined(_WIN32)
    return _wfopen(file.c_str(), L"rb");
#else
    return std::fopen(file.c_str(), "rb");
#endif
}

void writeNewFileWhole(const std::filesystem::path& file, const std::string& bytes) {
    FilePointer stream(openNewFile(file));
    if (!stream) fail("Cannot create " + shown(file) + ": " + std::generic_category().message(errno));
    // The bytes are written, flushed to disk and closed, and each step is checked, so a full disk
    // raises here and not after the package is reported complete. release() comes before fclose so
    // the deleter does not close the stream a second time.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) != bytes.size() || !flushToDisk(stream.get()) ||
        std::fclose(stream.release()) != 0)
        fail("Cannot write " + shown(file) + " (is the disk full?)");
}

struct CopyOutcome {
    std::string sha256;
    std::int64_t bytes = 0;
};

// Copies `from` into the new file `to`, hashing what it reads: one read of each recording.
CopyOutcome copyHashing(const std::filesystem::path& from, const std::filesystem::path& to, ExportProgress& progress,
                        const std::function<void(const ExportProgress&)>& onProgress, const std::function<bool()>& stopRequested) {
    FilePointer in(openForReading(from));
    if (!in) fail("Cannot read " + shown(from) + ": " + std::generic_category().message(errno));
    FilePointer out(openNewFile(to));
    if (!out) fail("Cannot create " + shown(to) + ": " + std::generic_category().message(errno));
    // With both streams unbuffered, each 4 MiB fread and fwrite goes straight to the system,
    // without a second stdio copy.
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    std::setvbuf(out.get(), nullptr, _IONBF, 0);
    const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlockBytes);
    Sha256Stream hash;
    CopyOutcome outcome;
    for (;;) {
        // Stop is checked before every block, so it takes effect within one block. The throw
        // leaves the partial copy for BuildFolder to delete.
        if (stopRequested && stopRequested()) throw ExportError(ExportError::Kind::Stopped, "The export was stopped");
        const std::size_t got = std::fread(block.get(), 1, kCopyBlockBytes, in.get());
        if (got > 0) {
            hash.add(block.get(), got);
            if (std::fwrite(block.get(), 1, got, out.get()) != got)
                fail("Cannot write " + shown(to) + " (is the disk full?)");
            outcome.bytes += static_cast<std::int64_t>(got);
            // progress is shared by every file, so bytesDone adds up across the whole export, not
            // per file.
            progress.bytesDone += static_cast<std::int64_t>(got);
            if (onProgress) onProgress(progress);
        }
        // A short read ends the loop. A 10 MiB file reads 4, 4 and 2 MiB, and the 2 MiB read stops
        // it; an 8 MiB file reads 4, 4 and then 0. ferror below tells the end of the file from a
        // read error.
        if (got < kCopyBlockBytes) break;
    }
    if (std::ferror(in.get())) fail("Cannot read " + shown(from) + " to its end");
    // The flush to disk comes before the copy counts as done, so a full disk shows up here.
    if (!flushToDisk(out.get()) || std::fclose(out.release()) != 0) fail("Cannot write " + shown(to) + " (is the disk full?)");
    outcome.sha256 = hash.hex();
    return outcome;
}

// The channel's name as the DVR gave it: our file names begin with it, before the start time.
std::string channelNameOf(const std::string& storedPath, const RecordingTime& start) {
    // With no '/', rfind gives npos and npos + 1 is 0, so the whole path is the file name. When
    // the start time's text does not occur in it, the name is empty.
    const std::string fileName = storedPath.substr(storedPath.rfind('/') + 1);
    const std::size_t at = fileName.find(chineseTimeText(start));
    return at == std::string::npos ? std::string() : fileName.substr(0, at);
}

std::string runOf(const LedgerEntry& entry) {
    // Process 0 with no machine means the ledger recorded no claimant, and the run is left empty.
    if (entry.claimant.process == 0 && entry.claimant.machine.empty()) return {};
    return "process " + std::to_string(entry.claimant.process) + " on " + entry.claimant.machine;
}

// Removes the half-built package whatever way the export leaves early.
class BuildFolder {
public:
    explicit BuildFolder(std::filesystem::path path) : path_(std::move(path)) {
        std::error_code error;
        // create_directory returns false without an error when the name already exists, hence "it
        // exists". Requiring a new folder ensures the destructor's remove_all deletes only what
        // this export made.
        if (!std::filesystem::create_directory(path_, error) || error)
            fail("Cannot create " + shown(path_) + ": " + (error ? error.message() : "it exists"));
    }
    ~BuildFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BuildFolder(const BuildFolder&) = delete;
    BuildFolder& operator=(const BuildFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Clearing the path turns the destructor into a no-op once the build folder has become the
    // package.
    void keep() { path_.clear(); }

private:
    std::filesystem::path path_;
};

void refuseExistingTarget(const std::filesystem::path& target, bool zip) {
    std::error_code error;
    // symlink_status makes a link at the target count as something that exists, without following
    // it. A zip target must not exist at all. A folder target may only be an empty folder, and an
    // is_empty that fails returns false, which also refuses the target.
    const auto status = std::filesystem::symlink_status(target, error);
    if (status.type() == std::filesystem::file_type::not_found) return;
    if (zip || status.type() != std::filesystem::file_type::directory || !std::filesystem::is_empty(target, error))
        throw ExportError(ExportError::Kind::Refused, shown(target) + " exists and is not an empty folder: choose a new name");
}

}  // namespace

std::string utcOffsetText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    long offset = 0;
#if defined(_WIN32)
    std::tm local{};
    // _mkgmtime reads the local broken-down time as if it were UTC, so the difference is the
    // offset. At UTC+8 the fields are 8 hours ahead, which gives 28800. If conversion fails, the
    // offset stays 0 and the result is "+00:00".
    if (localtime_s(&local, &seconds) == 0) offset = static_cast<long>(_mkgmtime(&local) - seconds);
#else
    std::tm local{};
    if (localtime_r(&seconds, &local)) offset = local.tm_gmtoff;
#endif
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char text[32];
    // 19800 seconds gives 19800 / 3600 = 5 and 1800 / 60 = 30, so "+05:30". The sign is taken
    // first, so -18000 becomes "-05:00".
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, offset / 3600, offset % 3600 / 60);
    return text;
}

std::filesystem::path finalPackagePath(const ExportRequest& request) {
    // With zip on, "case1" becomes "case1.zip", while "case1.zip" is kept as it is. Without zip,
    // the name is never changed.
    if (!request.zip || request.package.extension() == ".zip") return request.package;
    std::filesystem::path zip = request.package;
    zip += ".zip";
    return zip;
}

ExportResult exportPackage(const ExportRequest& request, const Ledger& ledger, const SigningKey& key,
                           const std::function<void(const ExportProgress&)>& onProgress, const std::function<bool()>& stopRequested) {
    // The path is made absolute so that parent_path and stem below mean something for a bare
    // relative name.
    const std::filesystem::path target = std::filesystem::absolute(finalPackagePath(request));
    refuseExistingTarget(target, request.zip);
    // The key is read back before any copying, so a bad key fails before hours of work.
    const std::optional<std::string> fingerprint = publicKeyFingerprint(key.publicKeyPem());
    if (!fingerprint) fail("The evidence key's public part cannot be read back");

    RecordingChoice choice = chooseRecordings(ledger, request.selection, request.listed);
    if (choice.chosen.empty())
        throw ExportError(ExportError::Kind::Refused,
                          "No recording of the selection is downloaded complete in " + shown(request.outputFolder) +
                              " (" + std::to_string(choice.leftOut.size()) + " known but left out)");

    std::error_code error;
    // An error here is not checked. If the parent cannot be made, creating the BuildFolder fails
    // and reports it.
    std::filesystem::create_directories(target.parent_path(), error);
    // For a zip, the build folder is placed by the target's stem ("case1" for "case1.zip"),
    // because the zip itself is later built under its own temporary name beside the target.
    BuildFolder build(temporaryNameBeside(request.zip ? target.parent_path() / target.stem() : target));

    ExportProgress progress;
    progress.filesTotal = choice.chosen.size();
    // bytesTotal is the ledger's size sum, so bytesDone reaches it exactly when every file is the
    // size the ledger recorded.
    for (const ChosenRecording& chosen : choice.chosen) progress.bytesTotal += chosen.entry.bytesOnDisk;
    if (onProgress) onProgress(progress);

    PackageManifest manifest;
    manifest.caseName = request.caseName;
    manifest.operatorName = request.operatorName;
    manifest.program = request.program;
    manifest.machine = thisProcess().machine;
    manifest.createdUtc = utcText(std::chrono::system_clock::now());
    manifest.keyFingerprint = *fingerprint;
    manifest.selection = request.selection;
    manifest.leftOut = std::move(choice.leftOut);

    // A std::map keeps the SHA256SUMS lines in path order, whatever order the recordings were
    // chosen in.
    std::map<std::string, std::string> sums;  // package path -> hex, for SHA256SUMS
    for (const ChosenRecording& chosen : choice.chosen) {
        const LedgerEntry& entry = chosen.entry;
        const std::optional<std::filesystem::path> source = ledger.fileOf(entry.savePath);
        if (!source) fail("The ledger's path " + entry.savePath + " leaves the output folder");
        // Each copy keeps its ledger path under the build folder, so the package mirrors the
        // output folder's layout.
        const std::filesystem::path copy = build.path() / pathFromUtf8(entry.savePath);
        std::filesystem::create_directories(copy.parent_path(), error);
        if (error) fail("Cannot create " + shown(copy.parent_path()) + ": " + error.message());
        const CopyOutcome copied = copyHashing(*source, copy, progress, onProgress, stopRequested);
        ++progress.filesDone;
        // Both the hash and the byte count must match the ledger. A mismatch still counts in
        // filesDone, so progress finishes even when files are left out.
        if (copied.sha256 != chosen.expectedSha256 || copied.bytes != entry.bytesOnDisk) {
            // The file changed since it was downloaded: it proves nothing, so it stays out.
            std::filesystem::remove(copy, error);
            manifest.leftOut.push_back(leftOutOf(entry.recording, entry.savePath, "changed since",
                                                 "its SHA-256 is no longer the one it was downloaded with"));
            continue;
        }
        PackagedRecording packaged;
        packaged.path = entry.savePath;
        packaged.host = entry.recording.host;
        packaged.port = entry.recording.port;
        packaged.channel = entry.recording.channel;
        packaged.channelName = channelNameOf(entry.savePath, entry.recording.start);
        packaged.start = formatTimeText(entry.recording.start);
        packaged.end = formatTimeText(entry.recording.end);
        const auto downloaded = parseUtcText(entry.recordedAt);
        // This is this machine's offset at the moment of download. It is empty when recordedAt
        // does not parse.
        packaged.utcOffset = downloaded ? utcOffsetText(*downloaded) : std::string();
        packaged.sizeKb = entry.recording.sizeKb;
        packaged.bytes = copied.bytes;
        packaged.sha256 = copied.sha256;
        packaged.downloadedUtc = entry.recordedAt;
        packaged.run = runOf(entry);
        sums[packaged.path] = packaged.sha256;
        manifest.recordings.push_back(std::move(packaged));
    }
    // Sorting runs after the changed files are appended, so they merge into the chooser's left-out
    // list rather than trailing it.
    sortLeftOut(manifest.leftOut);
    if (manifest.recordings.empty())
        throw ExportError(ExportError::Kind::Refused, "Every recording of the selection changed since it was downloaded");

    const std::string report = reportHtml(manifest, request.language);
    // The order matters. The report and the key are hashed into sums before SHA256SUMS is written,
    // and its hash goes into the manifest before the manifest is signed. The single signature
    // therefore covers every file through that chain.
    writeNewFileWhole(build.path() / kReportFileName, report);
    sums[kReportFileName] = sha256Hex(report);
    writeNewFileWhole(build.path() / kPublicKeyFileName, key.publicKeyPem());
    sums[kPublicKeyFileName] = sha256Hex(key.publicKeyPem());
    std::string sumsText;
    // Each line is "hex  path" with two spaces, the layout sha256sum reads.
    for (const auto& [path, hex] : sums) sumsText += hex + "  " + path + "\n";
    writeNewFileWhole(build.path() / kPackageSumsFileName, sumsText);
    manifest.sha256sumsSha256 = sha256Hex(sumsText);
    const std::string manifestBytes = manifestText(manifest);
    writeNewFileWhole(build.path() / kManifestFileName, manifestBytes);
    writeNewFileWhole(build.path() / kSignatureFileName, key.sign(manifestBytes));

    // The zip is written to its own temporary file and renamed only when whole. keep() is never
    // called on this path, so the build folder is deleted when the function returns.
    if (request.zip) {
        std::filesystem::path zipBuild = temporaryNameBeside(target);
        try {
            writeStoredZip(build.path(), zipBuild);
        } catch (const std::exception& zipError) {
            std::filesystem::remove(zipBuild, error);
            fail(zipError.what());
        }
        std::filesystem::rename(zipBuild, target, error);
        if (error) {
            std::filesystem::remove(zipBuild, error);
            fail("Cannot rename the finished zip to " + shown(target) + ": " + error.message());
        }
        return ExportResult{target, std::move(manifest)};
    }
    // An empty folder of that name (made by a folder picker) gives way to the package.
    if (std::filesystem::is_directory(target, error)) std::filesystem::remove(target, error);
    std::filesystem::rename(build.path(), target, error);
    if (error) fail("Cannot rename the finished package to " + shown(target) + ": " + error.message());
    // keep() is called only after the rename succeeds. Before that, any failure still deletes the
    // build folder.
    build.keep();
    return ExportResult{target, std::move(manifest)};
}

}  // namespace dvr
