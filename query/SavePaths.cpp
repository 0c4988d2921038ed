#include "query/SavePaths.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace dvr {

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Two save paths name one file when they are equal, and on Windows also when they differ only
// in the case of ASCII letters.
char foldCase(char c) {
    if constexpr (kWindows) return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return c;
}

}  // namespace

std::size_t SavePathBook::PathHash::operator()(std::string_view path) const {
    std::size_t hash = 14695981039346656037ull;
    for (const char c : path) hash = (hash ^ static_cast<unsigned char>(foldCase(c))) * 1099511628211ull;
    return hash;
}

bool SavePathBook::PathEqual::operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldCase(x) == foldCase(y); });
}

namespace {

// Windows opens devices for these names whatever folder they sit in.
bool isWindowsDeviceName(std::string_view name) {
    std::string base(name.substr(0, name.find('.')));
    std::transform(base.begin(), base.end(), base.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices)) return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

}  // namespace

SavePathBook::SavePathBook(std::size_t files) { taken_.reserve(files); }

void SavePathBook::claim(const std::string& stem, std::vector<std::string>& names) {
    std::string path = stem + ".mpg";
    for (int copy = 2; taken_.count(path); ++copy) path = stem + " (" + std::to_string(copy) + ").mpg";
    taken_.insert(names.emplace_back(std::move(path)));
}

std::string pathComponent(std::string_view text) {
    std::string component(text);
    for (char& c : component) {
        const auto byte = static_cast<unsigned char>(c);
        bool unsafe = byte < 0x20 || byte == 0x7F || c == '/' || c == '\\';
        if constexpr (kWindows) unsafe = unsafe || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
        if (unsafe) c = '_';
    }
    return component;
}

std::string hostTag(std::string_view address) {
    std::string tag(address);
    std::replace(tag.begin(), tag.end(), '.', '_');
    tag = pathComponent(tag);
    if constexpr (kWindows) {
        if (isWindowsDeviceName(tag)) tag += '_';
    }
    return tag;
}

std::string_view pathSeparator() { return kWindows ? "\\" : "/"; }

std::string withTrailingSeparator(std::string directory) {
    if (!directory.ends_with(pathSeparator())) directory += pathSeparator();
    return directory;
}

void createDirectoryIgnoringErrors(std::string_view utf8Path) {
    std::error_code ignored;
    std::filesystem::create_directory(pathFromUtf8(utf8Path), ignored);
}

std::optional<std::string> prepareOutputFolder(std::string_view utf8Path) {
    const std::string shown(utf8Path);
    if (utf8Path.empty()) return "no output folder given";
    const std::filesystem::path folder = pathFromUtf8(utf8Path);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return "cannot create the output folder " + shown + ": " + error.message();
    if (!std::filesystem::is_directory(folder, error))
        return "the output folder " + shown + " is not a folder (a file is in the way)";
    // Permissions alone do not tell (a read-only mount, a full disk, an ACL): write a probe.
    const std::filesystem::path probe = folder / ".dvrfetch-write-probe";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "probe";
        out.flush();
        if (!out) {
            const int cause = errno;
            std::filesystem::remove(probe, error);
            return "cannot write into the output folder " + shown + ": " + std::generic_category().message(cause);
        }
    }
    std::filesystem::remove(probe, error);
    return std::nullopt;
}

}  // namespace dvr
