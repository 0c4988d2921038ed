#pragma once
// report.html of an evidence package: one self-contained page (no scripts, nothing loaded
// from elsewhere) that a person reads in any browser without our program: the case, the
// operator, the key's fingerprint, the recordings, the ones left out and why, and a timeline
// per DVR and channel.

#include <string>

#include "evidence/PackageManifest.h"

namespace dvr {

enum class ReportLanguage { Chinese, English };

/// The page for `manifest` (whose sha256sumsSha256 may still be empty: the report is one of
/// the files SHA256SUMS covers).
std::string reportHtml(const PackageManifest& manifest, ReportLanguage language);

}  // namespace dvr
