#pragma once
// The record query behind the new-task dialog and `dvrfetch-cli query`, without any window:
// log in, read the channel names, ask the DVR for the recordings of one channel or all
// sixteen in a time range, build the download job with one save path per file, log out.
//
// A RecordQuery owns the three buffers the DVR library writes into and reuses them for every
// query it runs, as the dialog always has (a DVR that writes no channel names leaves the
// previous query's in place). run() serialises itself on them, so two queries from different
// threads wait for each other instead of mixing their results.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileInfo.h"
#include "engine/LoginAccount.h"
#include "engine/TransferPolicy.h"
#include "sdk/DvrSdk.h"
#include "text/DvrAddress.h"

namespace dvr {

/// Channels "全" asks at least; a DVR that reports more at login is asked for all of them.
inline constexpr int kQueryChannels = 16;
/// The most channels a DVR can report: its login gives the count in one byte.
inline constexpr int kMaxDeviceChannels = 255;
/// One record query answers at most this many recordings (the size of the buffer it is
/// offered); a full answer is followed by further queries from the last recording's start.
inline constexpr int kRecordsPerChannel = 1000;
/// Queries per channel at most: a DVR that keeps answering full pages cannot keep us forever.
inline constexpr int kMaxPagesPerChannel = 100;

/// Messages the front ends show for the query's outcomes (UTF-8).
inline constexpr std::string_view kNoDirectoryMessage = "请选择目录!!";
inline constexpr std::string_view kLoginFailedMessage = "无法连接前端主机，请检查网络";
inline constexpr std::string_view kBadPortMessage = "主机端口无效";  // followed by a line naming the port
inline constexpr std::string_view kQueryCountPrefix = "查询个数:";

struct QueryRequest {
    DvrAddress dvr;               // edt1's address and edt2's port, read where they were typed
    int channelChoice = 0;        // cbb1's item index: 0 = every channel, k = channel k-1 only
    SdkTime start, end;           // milliseconds already dropped
    std::string outputDirectory;  // edt3's text: ends with the platform separator

    friend bool operator==(const QueryRequest&, const QueryRequest&) = default;
};

struct QueryRow {  // one grid row / job file, in job order
    int number;
    int channel;  // 1-based
    std::string startText, endText;
    std::int32_t sizeKb;
    std::string savePath;
    /// The path this recording has when its name carries channel, end time and size: never
    /// another recording's. For a recording whose usual path is already another's (a ledger
    /// gave it out in an earlier run).
    std::string fullyQualifiedSavePath;
    /// The channel's name as the file names carry it (UTF-8, cleaned; may be empty).
    std::string channelName;
};

enum class QueryOutcome { NoDirectory, LoginFailed, Done };

struct QueryResult {
    QueryOutcome outcome;
    std::shared_ptr<FileInfo> job;  // null unless Done
    std::vector<QueryRow> rows;
    int total = 0;
    /// The error code the library's login gave (LoginFailed only; 0 when it gave none).
    std::int32_t loginError = 0;
    /// What that failed login means, by the library's table and how long it took.
    LoginFailure loginFailure;
    /// The login had not returned when the query gave up waiting for it (its problem is
    /// NoAnswer; there is no error code).
    bool loginGivenUp = false;
    /// Channels (1-based) whose record query failed: no rows, or only those of the pages
    /// before the failed one. Looks like "no recordings" in the grid; the command line says so.
    /// Channels beyond the device's reported channel count are not listed here.
    std::vector<int> failedChannels;
    /// Channels (1-based) whose listing stopped before the end of the range: the page cap was
    /// reached, or the DVR kept answering the same full page.
    std::vector<int> truncatedChannels;

    /// The channel count the DVR reported at login (0: it reported none).
    int deviceChannels = 0;

    bool complete() const { return failedChannels.empty() && truncatedChannels.empty(); }
};

class RecordQuery {
public:
    /// A login that has not come back after `loginGiveUp` is given up as the DVR not answering,
    /// as a task's is; a session the library opens later is closed on the login's own thread.
    explicit RecordQuery(std::chrono::milliseconds loginGiveUp = TransferPolicy{}.loginGiveUp);

    /// Runs the whole query (login … record queries, save paths, directories, job) and logs
    /// out. The caller makes a Done result's job its CurrentJob. `beforeLogout` (may be empty)
    /// runs with the session still open, on the calling thread, so a front end can show the
    /// count while the DVR session is still held, as the dialog always has.
    QueryResult run(DvrSdk& sdk, const LoginAccount& account, const QueryRequest& request,
                    const std::function<void(const QueryResult&)>& beforeLogout = {});

    /// Channel names as the DVR wrote them (the library's encoding, 32-byte slots), never
    /// cleared between queries. Read them while no query runs.
    const ChannelNameBuffer& channelNames() const { return ChannelNames; }
    /// The device's channel count as handed to the channel-name query by address.
    std::int32_t channelCount() const { return ChannelCount; }

private:
    struct ChannelListing {
        int count = 0;
        bool failed = false;
        bool truncated = false;
    };
    /// Lists one channel, page after page, appending its recordings to `listed`.
    ChannelListing listChannel(DvrSdk& sdk, SdkHandle login, int channel, const QueryRequest& request,
                               std::vector<RecordFileInfo>& listed);

    struct Login {
        SdkHandle handle = 0;
        std::int32_t error = 0;
        DeviceInfo device;
        std::chrono::steady_clock::duration took{};
        bool givenUp = false;
    };
    Login logIn(DvrSdk& sdk, const LoginAccount& account, const DvrAddress& dvr) const;

    std::chrono::milliseconds loginGiveUp_;
    std::mutex mutex_;
    ChannelNameBuffer ChannelNames;
    std::int32_t ChannelCount = 0;
    // The buffer the library writes one answer into: one page, reused for every page of every
    // channel (a listing's own memory grows with what was listed, not with what could be).
    std::vector<RecordFileInfo> PageBuffer;
};

/// The count message: "查询个数:" followed by the count.
std::string queryCountMessage(int total);

/// How many channels "全" asks of a DVR that reported `reportedChannels` at login.
int channelsToQuery(int reportedChannels);

/// What the dialog adds after the count when a channel's listing stopped early; empty when
/// no channel did.
std::string truncatedListingMessage(const QueryResult& result);

}  // namespace dvr
