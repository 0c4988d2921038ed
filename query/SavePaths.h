#pragma once
// Where downloaded recordings go: the DVR's folder under the output folder, one file per
// recording named from its channel and start time, never two of one job on one path, and
// never outside the chosen folder whatever a DVR calls its channels.
//
// Every name we make is one that Windows accepts, on every platform: recordings fetched here
// are copied to Windows machines, and a name Windows refuses cannot be copied there.
//
// A recording's name depends only on that recording and its DVR: a run of one channel names
// a recording as a run of all sixteen does, unless the larger listing held another recording
// with the same channel name and start second. Such clashing names carry the channel number,
// and when that is not enough the end time and the size too, so the same pair of recordings
// gets the same pair of names in every run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileInfo.h"
#include "sdk/SdkRecords.h"

namespace dvr {

/// Makes `text` a single path component Windows accepts: separators, `< > : " | ? *` and
/// control characters become '_'; trailing dots and spaces become '_'; a name Windows keeps
/// for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension) gets '_'
/// after the device name. An empty text becomes "_".
std::string pathComponent(std::string_view text);

/// The address as a folder name: dots and colons (IPv6) become '_'
/// (192.168.0.22 -> 192_168_0_22, ::1 -> __1), then pathComponent.
std::string hostTag(std::string_view address);

/// The DVR's folder name: its hostTag, followed by "_PORT" when the port is not the default
/// (two DVRs behind one address never share a folder).
std::string hostFolderName(std::string_view address, std::uint16_t port);

/// The platform's path separator: "/" here, "\" on Windows.
std::string_view pathSeparator();

/// `directory` with the platform separator appended unless it already ends with one (on Windows
/// '/' counts as one too).
std::string withTrailingSeparator(std::string directory);

/// Creates one directory level; the result is ignored (it may exist already, or fail).
void createDirectoryIgnoringErrors(std::string_view utf8Path);

/// Makes sure recordings can be written into `utf8Path`: creates it with its parents and
/// writes and removes a probe file there. Nullopt when it can; else what stands in the way,
/// naming the folder and the cause ("a file is in the way", "read-only file system", …).
std::optional<std::string> prepareOutputFolder(std::string_view utf8Path);

/// One recording as a listing gives it, with what its file name is made of.
struct ListedRecording {
    std::string_view channelName;  // as the DVR reports it (UTF-8, already cleaned)
    int channel = 0;               // 1-based
    const RecordFileInfo* record = nullptr;
};

/// How much of a recording's identity its file name carries.
enum class NameDetail {
    Classic,  // <channel name><start>.mpg
    Channel,  // <channel name><start> ch<channel>.mpg
    Full,     // <channel name><start> ch<channel> 至<end> <size>KB.mpg
};

/// The file name (no folder) of `recording` at the given detail.
std::string recordingFileName(const ListedRecording& recording, NameDetail detail);

/// The save path job file `file` has when its name carries channel, end time and size: never
/// another recording's. For a recording whose usual path an earlier run gave to another
/// recording. The same as the query row's fullyQualifiedSavePath.
std::string fullyQualifiedSavePath(const FileInfo& job, std::size_t file);

/// The file names of recordings listed together, in their order: the classic name where no
/// other recording of the list has it, else the channel number added, else the end time and
/// size too. Only recordings that are alike in every part of the name (the DVR listed one
/// twice) are told apart by a copy number, " (2)", " (3)", … in list order. Names that differ
/// only in the case of ASCII letters count as the same, as they do on Windows.
std::vector<std::string> recordingFileNames(const std::vector<ListedRecording>& recordings);

}  // namespace dvr
