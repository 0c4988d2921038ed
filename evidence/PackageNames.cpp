/*
 * Decides whether a relative path can go into a package, and folds paths so names that collide
 * without regard to case can be found. packagePathProblem runs its checks in a fixed order and
 * returns the first reason it finds, so a path with several faults reports only one. It checks
 * UTF-8 with isValidUtf8 before splitting into components, and checks each component with
 * isReservedWindowsName. It uses foldedPackagePath itself to keep a recording from taking the name
 * of one of the package's own files.
 */
#include "evidence/PackageNames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "evidence/PackageManifest.h"

namespace dvr {

namespace {

// Names Windows keeps for devices, with or without an extension.
bool isReservedWindowsName(std::string_view component) {
    // Only the part before the first dot counts, and trailing spaces are dropped, so "com3.mp4"
    // gives "COM3" and "con .txt" gives "CON"; both are refused.
    std::string stem(component.substr(0, component.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
    static constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
    if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the sequence length, and every byte after it must be 10xxxxxx. For
        // example, C3 A9: C3>>5 is 0x6, so the length is 2, and A9>>6 is 2. A byte that fits none
        // of the patterns, or a sequence cut off by the end of the text, fails.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::optional<std::string> packagePathProblem(const std::string& path) {
    if (path.empty()) return "the path is empty";
    if (!isValidUtf8(path)) return "the name is not valid UTF-8";
    if (path.front() == '/') return "the path is absolute";
    // Windows' classic limit on a whole path; the package's own folder name comes on top.
    if (path.size() > 200) return "the path is longer than 200 bytes";
    // Compares the whole folded path, so "Manifest.JSON" is refused but "x/manifest.json" is not.
    for (const std::string_view name : {std::string_view(kManifestFileName), std::string_view(kSignatureFileName),
                                        std::string_view(kPublicKeyFileName), std::string_view(kPackageSumsFileName),
                                        std::string_view(kReportFileName)})
        if (foldedPackagePath(path) == foldedPackagePath(std::string(name))) return "the name is one of the package's own files";
    std::size_t begin = 0;
    // "<=" lets a trailing '/' yield a last, empty component, so "a/" is refused as having an
    // empty component.
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string_view component(path.data() + begin, end - begin);
        if (component.empty()) return "the path has an empty component";
        if (component == "." || component == "..") return "the path has a '.' or '..' component";
        for (const char c : component) {
            if (static_cast<unsigned char>(c) < 0x20) return "the name holds a control character";
            if (std::string_view("<>:\"\\|?*").find(c) != std::string_view::npos)
                return std::string("Windows does not allow '") + c + "' in a name";
        }
        if (component.back() == ' ' || component.back() == '.') return "Windows does not allow a name ending in a space or a dot";
        if (isReservedWindowsName(component)) return "Windows keeps the name " + std::string(component) + " for a device";
        begin = end + 1;
    }
    return std::nullopt;
}

std::string foldedPackagePath(const std::string& path) {
    // ASCII only: enough for our own names (host folders, the package's files); names that
    // differ only in the case of other letters are rare enough to leave to the file system.
    std::string folded = path;
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
    return folded;
}

}  // namespace dvr
