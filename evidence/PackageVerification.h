#pragma once
// Checks an evidence package (folder or zip) the way its receiver would, trusting nothing of
// ours but the format: the manifest's signature with the package's public key, that key
// against the fingerprint the manifest names, SHA256SUMS against the manifest, every
// recording's SHA-256, and that no file is missing or added.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "evidence/PackageManifest.h"

namespace dvr {

struct PackageProblem {
    std::string path;  // the file it concerns, in the package
    std::string what;  // "missing", "added", "changed", "bad signature", …
    std::string detail;
};

struct PackageCheck {
    std::vector<PackageProblem> problems;
    std::optional<PackageManifest> manifest;  // when it could be read
    std::string fingerprint;                  // of the package's public key, when it could be read
    std::size_t recordingsOk = 0;
    bool holds() const { return problems.empty(); }
};

/// Checks the package at `package`. `onProgress(done, total)` after each recording. Never
/// throws for what it finds in the package: a package it cannot open at all is one problem.
PackageCheck verifyPackage(const std::filesystem::path& package,
                           const std::function<void(std::size_t, std::size_t)>& onProgress = {});

}  // namespace dvr
