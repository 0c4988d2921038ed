#pragma once
// manifest.json of an evidence package: who made it, when and where, what selected its
// recordings, each recording with where it came from and its SHA-256, and every recording of
// the selection that is not in the package with the reason. The manifest is what the package's
// signature covers; it also holds the SHA-256 of SHA256SUMS, so one signature vouches for
// every file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dvr {

inline constexpr char kManifestFileName[] = "manifest.json";
inline constexpr char kSignatureFileName[] = "manifest.sig";
inline constexpr char kPublicKeyFileName[] = "public-key.pem";
inline constexpr char kPackageSumsFileName[] = "SHA256SUMS";
inline constexpr char kReportFileName[] = "report.html";
inline constexpr char kManifestFormat[] = "dvrfetch-evidence-1";

/// What chose the recordings: the DVRs, channel and time range, or a task's files.
struct PackageSelection {
    std::vector<std::string> hosts;  // "ADDRESS:PORT"; empty: every DVR of the ledger
    int channel = 0;                 // 0: every channel
    std::string from, to;            // "YYYY-MM-DD HH:MM:SS" in the DVRs' clock; empty: open
    std::vector<std::string> files;  // a task's files, relative to the output folder; empty: by range
};

struct PackagedRecording {
    std::string path;  // in the package and in the output folder, '/' between components
    std::string host;
    int port = 0;
    int channel = 0;
    std::string channelName;
    std::string start, end;  // as the DVR gave them, its own clock
    std::string utcOffset;   // the downloading machine's UTC offset then ("+08:00")
    std::int64_t sizeKb = 0;  // as the DVR listed it
    std::int64_t bytes = 0;
    std::string sha256;
    std::string downloadedUtc;  // "YYYY-MM-DDTHH:MM:SSZ"
    std::string run;            // which run fetched it ("process 4711 on nvr-1")
};

/// A recording the ledger (or a DVR's listing) knows of in the selection but that is not in
/// the package.
struct LeftOutRecording {
    std::string host;
    int port = 0;
    int channel = 0;
    std::string start, end;
    std::int64_t sizeKb = 0;
    std::string path;   // where it would be, relative to the output folder; "" when never named
    std::string state;  // "never downloaded", "failed", "unconfirmed", "in progress", "changed since", "removed", "refused name"
    std::string why;    // the details: the failure reason, what differs
};

struct PackageManifest {
    std::string format = kManifestFormat;
    std::string caseName;
    std::string operatorName;
    std::string program;  // "dvrfetch 0.1.0"
    std::string machine;
    std::string createdUtc;
    std::string keyFingerprint;
    PackageSelection selection;
    std::vector<PackagedRecording> recordings;
    std::vector<LeftOutRecording> leftOut;
    std::string sha256sumsSha256;  // of the package's SHA256SUMS
};

/// The manifest's text: JSON, indented, UTF-8, ending in a newline. The same manifest always
/// gives the same bytes.
std::string manifestText(const PackageManifest& manifest);

/// The manifest a text holds; nothing when it is not one (not JSON, fields missing or of
/// another type, another format).
std::optional<PackageManifest> parseManifest(const std::string& text);

}  // namespace dvr
