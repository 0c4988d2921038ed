#pragma once
// The record query behind the new-task dialog and `dvrfetch-cli query`, without any window:
// log in, read the channel names, ask the DVR for the recordings of one channel or all
// sixteen in a time range, build the download job with one save path per file, log out.
//
// The three buffers below are process-wide and reused by every query, as the DVR library
// expects a fixed area to write into. runRecordQuery serialises itself on them, so two
// queries from different threads wait for each other instead of mixing their results.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileInfo.h"
#include "engine/LoginAccount.h"
#include "sdk/DvrSdk.h"

namespace dvr {

inline constexpr int kQueryChannels = 16;
inline constexpr int kRecordsPerChannel = 1000;
inline constexpr int kRecordBufferRecords = kQueryChannels * kRecordsPerChannel;
inline constexpr std::int32_t kDefaultPort = 9901;

/// Messages the front ends show for the query's outcomes (UTF-8).
inline constexpr std::string_view kNoDirectoryMessage = "请选择目录!!";
inline constexpr std::string_view kLoginFailedMessage = "无法连接前端主机，请检查网络";
inline constexpr std::string_view kQueryCountPrefix = "查询个数:";

/// Channel names as the DVR wrote them (code page 936, 32-byte slots), never cleared between
/// queries: a DVR that writes nothing leaves the previous query's names in place.
extern ChannelNameBuffer ChannelNames;
/// The device's channel count, handed to the channel-name query by address.
extern std::int32_t ChannelCount;
/// Where the per-channel record queries write, one after another.
extern std::array<RecordFileInfo, kRecordBufferRecords> RecordBuffer;

struct QueryRequest {
    std::string address;          // edt1's text
    std::string portText;         // edt2's text; 9901 when not an integer (toIntOr)
    int channelChoice = 0;        // cbb1's item index: 0 = all sixteen, k = channel k-1 only
    SdkTime start, end;           // milliseconds already dropped
    std::string outputDirectory;  // edt3's text: ends with the platform separator
};

struct QueryRow {  // one grid row / job file, in job order
    int number;
    int channel;  // 1-based
    std::string startText, endText;
    std::int32_t sizeKb;
    std::string savePath;
};

enum class QueryOutcome { NoDirectory, LoginFailed, Done };

struct QueryResult {
    QueryOutcome outcome;
    std::shared_ptr<FileInfo> job;  // null unless Done
    std::vector<QueryRow> rows;
    int total = 0;
};

/// Runs the whole query (login … record queries, save paths, directories, job) and logs out.
/// On Done it also sets CurrentJob. `beforeLogout` (may be empty) runs with the session still
/// open, on the calling thread, so a front end can show the count while the DVR session is
/// still held, as the dialog always has.
QueryResult runRecordQuery(DvrSdk& sdk, const LoginAccount& account, const QueryRequest& request,
                           const std::function<void(const QueryResult&)>& beforeLogout = {});

/// "2008年6月2日9时5分0秒": plain decimal numbers, no leading zeros.
std::string timeText(const SdkTime& time);

/// The count message: "查询个数:" followed by the count.
std::string queryCountMessage(int total);

/// Replaces each of the nine characters / : . - ? @ # space & by '_' over the whole buffer,
/// terminators or not.
void cleanChannelNames(ChannelNameBuffer& names);

/// Slot `channel` as UTF-8: up to its first zero byte, or the whole slot when it has none.
std::string channelName(const ChannelNameBuffer& names, int channel);

/// Makes `text` a single path component: separators, control characters and, on Windows, the
/// characters Windows refuses in names become '_'. Everything else stays as it is.
std::string pathComponent(std::string_view text);

/// The host's folder name: dots become '_' (192.168.0.22 -> 192_168_0_22), then pathComponent.
std::string hostTag(std::string_view address);

/// The platform's path separator: "/" here, "\" on Windows.
std::string_view pathSeparator();

/// `directory` with the platform separator appended unless it already ends with one.
std::string withTrailingSeparator(std::string directory);

/// "YYYY-MM-DD HH:MM:SS" as an SdkTime; nullopt for anything else or an impossible date.
std::optional<SdkTime> parseQueryTime(std::string_view text);

/// Texts handed to the SDK: code page 936 on Windows, UTF-8 elsewhere.
std::string sdkText(std::string_view utf8);

/// Signed 32-bit addition that wraps like the original's arithmetic instead of overflowing
/// (sizes come from the DVR and are not trusted to stay small).
constexpr std::int32_t addKb(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t subtractKb(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

/// Creates one directory level; the result is ignored (it may exist already, or fail).
void createDirectoryIgnoringErrors(std::string_view utf8Path);

}  // namespace dvr
