#include "query/SavePaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "sdk/DvrSdk.h"
#include "text/IntegerText.h"
#include "text/NewFileBeside.h"
#include "text/TimeText.h"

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

// Windows opens devices for these names whatever folder they sit in and whatever extension
// follows them. `base` is the name up to its first dot.
bool isWindowsDeviceName(std::string_view base) {
    while (base.ends_with(' ')) base.remove_suffix(1);  // "CON .mpg" opens the console too
    std::string upper(base);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(std::begin(kDevices), std::end(kDevices), upper) != std::end(kDevices)) return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

// Names that differ only in the case of ASCII letters name one file on Windows, where the
// folder may end up even when it was written here.
std::string foldCase(std::string_view name) {
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return folded;
}

constexpr std::string_view kRecordingExtension = ".mpg";

}  // namespace

std::string pathComponent(std::string_view text) {
    if (text.empty()) return "_";
    std::string component(text);
    for (char& c : component) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    }
    // Windows drops trailing dots and spaces, so "a." and "a" would be one file there.
    for (auto last = component.rbegin(); last != component.rend() && (*last == '.' || *last == ' '); ++last)
        *last = '_';
    const std::size_t baseLength = std::min(component.find('.'), component.size());
    if (isWindowsDeviceName(std::string_view(component).substr(0, baseLength))) component.insert(baseLength, "_");
    return component;
}

std::string hostTag(std::string_view address) {
    std::string tag(address);
    std::replace(tag.begin(), tag.end(), '.', '_');
    std::replace(tag.begin(), tag.end(), ':', '_');
    return pathComponent(tag);
}

std::string hostFolderName(std::string_view address, std::uint16_t port) {
    std::string folder = hostTag(address);
    if (port != kDefaultPort) folder += "_" + std::to_string(port);
    return folder;
}

std::string recordingFileName(const ListedRecording& recording, NameDetail detail) {
    std::string name(recording.channelName);
    name += chineseTimeText(recording.record->start);
    if (detail != NameDetail::Classic) name += " ch" + std::to_string(recording.channel);
    if (detail == NameDetail::Full) {
        name += " 至" + chineseTimeText(recording.record->end);
        name += " " + std::to_string(recording.record->size) + "KB";
    }
    name += kRecordingExtension;
    return pathComponent(name);
}

// Channel names come without spaces (the DVR's names are cleaned of them) and so do start
// texts: a job's file name up to its first space, or up to its extension, is the classic name
// whatever detail it was given.
std::string fullyQualifiedSavePath(const FileInfo& job, std::size_t file) {
    const std::string& path = job.names.at(file);
    const std::size_t nameStart = path.find_last_of(kWindows ? "\\/" : "/") + 1;
    std::string_view name = std::string_view(path).substr(nameStart);
    name = name.substr(0, std::min(name.find(' '), name.size() - kRecordingExtension.size()));
    const RecordFileInfo& record = *job.infos.at(file);
    // The classic name is the channel name followed by the start text.
    const std::string startText = chineseTimeText(record.start);
    const std::string_view channelName = name.substr(0, name.size() - std::min(name.size(), startText.size()));
    return path.substr(0, nameStart) +
           recordingFileName({channelName, job.channels.at(file), &record}, NameDetail::Full);
}

std::vector<std::string> recordingFileNames(const std::vector<ListedRecording>& recordings) {
    const std::size_t files = recordings.size();
    std::vector<NameDetail> details(files, NameDetail::Classic);
    // Each level's clashes move up one level; the others keep the name they have.
    for (const NameDetail level : {NameDetail::Classic, NameDetail::Channel}) {
        std::vector<std::string> names(files);
        std::unordered_map<std::string, int> holders;
        for (std::size_t i = 0; i < files; ++i) {
            if (details[i] != level) continue;
            names[i] = foldCase(recordingFileName(recordings[i], level));
            ++holders[names[i]];
        }
        for (std::size_t i = 0; i < files; ++i)
            if (details[i] == level && holders[names[i]] > 1) details[i] = NameDetail(static_cast<int>(level) + 1);
    }

    // What is still alike is one recording listed twice; a copy number keeps the job's paths
    // apart all the same.
    std::vector<std::string> names;
    names.reserve(files);
    std::unordered_set<std::string> taken;
    taken.reserve(files);
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name = recordingFileName(recordings[i], details[i]);
        std::string chosen = name;
        for (int copy = 2; !taken.insert(foldCase(chosen)).second; ++copy) {
            chosen = name.substr(0, name.size() - kRecordingExtension.size()) + " (" + std::to_string(copy) + ")" +
                     std::string(kRecordingExtension);
        }
        names.push_back(std::move(chosen));
    }
    return names;
}

std::string_view pathSeparator() { return kWindows ? "\\" : "/"; }

std::string withTrailingSeparator(std::string directory) {
#if defined(_WIN32)
    // Windows takes '/' as a separator too: a folder given as "C:/rec/" already ends in one.
    if (directory.ends_with('/')) return directory;
#endif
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
    // Permissions alone do not tell (a read-only mount, a full disk, an ACL): write a probe. It
    // is a new file under a name of this process only, so a link planted under the probe's
    // name is never followed and no one's file is truncated.
    const std::filesystem::path probe = temporaryNameBeside(folder / ".dvrfetch-write-probe");
    std::FILE* out = openNewFile(probe);
    if (!out) return "cannot write into the output folder " + shown + ": " + std::generic_category().message(errno);
    const bool written = std::fputs("probe", out) >= 0 && std::fflush(out) == 0;
    int cause = written ? 0 : errno;
    const bool closed = std::fclose(out) == 0;
    if (!closed && cause == 0) cause = errno;
    std::filesystem::remove(probe, error);
    if (!written || !closed)
        return "cannot write into the output folder " + shown + ": " + std::generic_category().message(cause);
    return std::nullopt;
}

}  // namespace dvr
