/*
 * Checks a package through PackageContents alone, collecting every problem instead of stopping at
 * the first. The steps run in order: open the package, note odd entries, read the three signing
 * files and the key's fingerprint, check the signature, then the manifest. After that come
 * SHA256SUMS against the manifest, each recording against both, the report and key against
 * SHA256SUMS, and finally files and lines that nothing lists. Without a readable manifest it stops
 * after the signature step, since the rest needs the manifest's list.
 */
#include "evidence/PackageVerification.h"

#include <map>
#include <set>

#include "evidence/PackageContents.h"
#include "evidence/SignatureCheck.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"

namespace dvr {

PackageCheck verifyPackage(const std::filesystem::path& package,
                           const std::function<void(std::size_t, std::size_t)>& onProgress) {
    PackageCheck check;
    auto problem = [&check](std::string path, std::string what, std::string detail = {}) {
        check.problems.push_back({std::move(path), std::move(what), std::move(detail)});
    };
    std::unique_ptr<PackageContents> contents;
    try {
        contents = openPackageContents(package);
    } catch (const std::exception& error) {
        // A package that cannot be opened gives this single problem, with no manifest or
        // fingerprint.
        problem({}, "unreadable", error.what());
        return check;
    }

    for (const std::string& odd : contents->oddEntries()) problem(odd, "not a plain file", "a link, a device or a compressed zip entry");

    const std::optional<std::string> manifestBytes = contents->read(kManifestFileName);
    const std::optional<std::string> signature = contents->read(kSignatureFileName);
    const std::optional<std::string> publicKey = contents->read(kPublicKeyFileName);
    if (!manifestBytes) problem(kManifestFileName, "missing");
    if (!signature) problem(kSignatureFileName, "missing");
    if (!publicKey) problem(kPublicKeyFileName, "missing");
    if (publicKey) {
        if (auto fingerprint = publicKeyFingerprint(*publicKey))
            check.fingerprint = *fingerprint;
        else
            problem(kPublicKeyFileName, "unreadable", "not a P-256 public key in PEM form");
    }
    // The signature is only tried when the key parsed, so an unreadable key is not also reported
    // as a bad signature.
    if (manifestBytes && signature && !check.fingerprint.empty() && !signatureHolds(*publicKey, *manifestBytes, *signature))
        problem(kSignatureFileName, "bad signature", "manifest.json is not what public-key.pem signed (or the signature is damaged)");
    if (manifestBytes) {
        check.manifest = parseManifest(*manifestBytes);
        if (!check.manifest) problem(kManifestFileName, "unreadable", "not a manifest of this format");
    }
    if (!check.manifest) return check;
    const PackageManifest& manifest = *check.manifest;
    if (!check.fingerprint.empty() && manifest.keyFingerprint != check.fingerprint)
        problem(kPublicKeyFileName, "other key", "its fingerprint is not the one manifest.json names (" + manifest.keyFingerprint + ")");

    // SHA256SUMS must be the one the signed manifest vouches for, and say what it says.
    std::map<std::string, std::string> lines;
    // The manifest's SHA-256 of SHA256SUMS is what ties the summed files to the signature. The
    // file is parsed even when that hash differs, so each of its lines is still checked below.
    if (const auto sums = contents->read(kPackageSumsFileName)) {
        if (sha256Hex(*sums) != manifest.sha256sumsSha256)
            problem(kPackageSumsFileName, "changed", "its SHA-256 is not the one manifest.json names");
        lines = parseSha256Sums(*sums);
    } else {
        problem(kPackageSumsFileName, "missing");
    }

    std::set<std::string> expected{kManifestFileName, kSignatureFileName, kPublicKeyFileName, kPackageSumsFileName,
                                   kReportFileName};
    const std::size_t total = manifest.recordings.size();
    std::size_t done = 0;
    for (const PackagedRecording& recording : manifest.recordings) {
        expected.insert(recording.path);
        const auto line = lines.find(recording.path);
        // When SHA256SUMS is missing or has no lines, this check is skipped, since that was
        // already reported once; the file's own hash is still compared.
        if (!lines.empty() && (line == lines.end() || line->second != recording.sha256))
            problem(recording.path, "not in SHA256SUMS", "SHA256SUMS does not hold the manifest's SHA-256 for it");
        const std::optional<std::string> actual = contents->sha256(recording.path);
        if (!actual)
            problem(recording.path, "missing");
        else if (*actual != recording.sha256)
            problem(recording.path, "changed", "SHA-256 " + *actual + ", the manifest says " + recording.sha256);
        else
            ++check.recordingsOk;
        // Called once per recording whatever its outcome, so done reaches total.
        if (onProgress) onProgress(++done, total);
    }
    // manifest.json, manifest.sig and SHA256SUMS get no lines here: the signature covers the
    // manifest, and the manifest covers SHA256SUMS.
    for (const char* own : {kReportFileName, kPublicKeyFileName}) {
        const auto line = lines.find(own);
        const std::optional<std::string> actual = contents->sha256(own);
        if (!actual) {
            if (std::string(own) != kPublicKeyFileName) problem(own, "missing");  // the key was reported above
        } else if (line == lines.end() || line->second != *actual) {
            problem(own, "changed", "its SHA-256 is not the one SHA256SUMS holds");
        }
    }
    for (const std::string& file : contents->files())
        if (!expected.contains(file)) problem(file, "added", "the manifest does not list it");
    // Lines naming one of the package's own files or a listed recording pass. Any other line is
    // reported against SHA256SUMS, with its path as the detail.
    for (const auto& [path, hex] : lines)
        if (!expected.contains(path)) problem(kPackageSumsFileName, "extra line", path);
    return check;
}

}  // namespace dvr
