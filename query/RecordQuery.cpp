#include "query/RecordQuery.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>

#include "engine/DebugTrace.h"
#include "engine/Int32Math.h"
#include "engine/LibraryCalls.h"
#include "query/ChannelNames.h"
#include "query/SavePaths.h"
#include "text/TimeText.h"

namespace dvr {

namespace {

constexpr std::int32_t kChannelNameWaitMs = 5000;
constexpr std::int32_t kRecordQueryWaitMs = 1000;
constexpr std::int32_t kRecordQueryBytes = kRecordsPerChannel * static_cast<std::int32_t>(sizeof(RecordFileInfo));

// Which recording a record describes. The same recording on two pages has the same times and
// size; the rest of the record is the library's and may differ between answers.
using RecordingKey = std::tuple<std::array<std::int32_t, 6>, std::array<std::int32_t, 6>, std::int32_t>;

std::array<std::int32_t, 6> timeFields(const SdkTime& time) {
    return {time.year, time.month, time.day, time.hour, time.minute, time.second};
}

RecordingKey recordingKey(const RecordFileInfo& record) {
    return {timeFields(record.start), timeFields(record.end), record.size};
}

}  // namespace

std::string queryCountMessage(int total) { return std::string(kQueryCountPrefix) + std::to_string(total); }

int channelsToQuery(int reportedChannels) { return std::max(kQueryChannels, reportedChannels); }

std::string truncatedListingMessage(const QueryResult& result) {
    if (result.truncatedChannels.empty()) return {};
    std::string channels;
    for (const int channel : result.truncatedChannels) {
        if (!channels.empty()) channels += "、";
        channels += std::to_string(channel) + "通道";
    }
    return channels + "的录像未能全部列出（每个通道最多查询 " + std::to_string(kMaxPagesPerChannel) + " 次，每次 " +
           std::to_string(kRecordsPerChannel) + " 个），请缩小时间范围后再查询";
}

// A full answer may not be the whole channel: ask again from the last recording's start and
// keep what is new, until an answer is not full. Every page asks with the same arguments as
// the first, only the start time moves. The DVR answers the recordings that overlap the range
// in order of their start, so a later page begins with recordings already listed (those that
// still run at the new start time, and the last one itself); they are recognised by their
// times and size and dropped. Duplicates within one answer are the DVR's and stay.
RecordQuery::ChannelListing RecordQuery::listChannel(DvrSdk& sdk, SdkHandle login, int channel,
                                                     const QueryRequest& request, std::vector<RecordFileInfo>& listed) {
    ChannelListing listing;
    std::set<RecordingKey> seen;
    SdkTime from = request.start;
    const std::size_t first = listed.size();
    for (int page = 0;; ++page) {
        if (page == kMaxPagesPerChannel) {
            listing.truncated = true;
            break;
        }
        // Cleared before every answer: a library that reports more records than it wrote must
        // never hand us the previous page's recordings as new ones.
        std::fill(PageBuffer.begin(), PageBuffer.end(), RecordFileInfo{});
        RecordFileInfo* answer = PageBuffer.data();
        std::int32_t reported = 0;
        const std::int32_t ok = sdk.queryRecordFiles(login, channel, 0, &from, &request.end, nullptr, answer,
                                                     kRecordQueryBytes, &reported, kRecordQueryWaitMs, 0);
        if (!ok) {
            // Pages already listed stay: they are real recordings, and the caller says the
            // listing failed.
            listing.failed = true;
            break;
        }
        // A count beyond the capacity we offered cannot be real records; never read past them.
        const int found = std::clamp<std::int32_t>(reported, 0, kRecordsPerChannel);
        if (found == 0) break;
        const SdkTime lastStart = answer[found - 1].start;

        int kept = 0;
        std::vector<RecordingKey> pageKeys;
        pageKeys.reserve(static_cast<std::size_t>(found));
        for (int i = 0; i < found; ++i) {
            RecordingKey key = recordingKey(answer[i]);
            if (page > 0 && seen.count(key)) continue;
            listed.push_back(answer[i]);
            ++kept;
            pageKeys.push_back(std::move(key));
        }
        seen.insert(pageKeys.begin(), pageKeys.end());

        if (found < kRecordsPerChannel) break;  // not full: the range is exhausted
        if (page > 0 && kept == 0) {
            // More recordings than one answer holds overlap this start time; asking again
            // from here would bring the same page forever.
            listing.truncated = true;
            break;
        }
        // A recording that starts after the range cannot be in it; nothing later can be either.
        if (timeFields(lastStart) > timeFields(request.end)) break;
        from = lastStart;
    }
    listing.count = static_cast<int>(listed.size() - first);
    return listing;
}

RecordQuery::RecordQuery(std::chrono::milliseconds loginGiveUp)
    : loginGiveUp_(loginGiveUp), PageBuffer(kRecordsPerChannel) {}

// The login runs on a thread of its own and is waited for up to the give-up limit: a vendor's
// library may never return from a login to an address that swallows packets, and a query
// (the dialog's, a sync's listing) must not wait for it for ever. A login given up on is left
// to its thread, which closes the session should the library open one after all; it touches
// nothing but the library and what it shares with this call, so it may outlive the query.
RecordQuery::Login RecordQuery::logIn(DvrSdk& sdk, const LoginAccount& account, const DvrAddress& dvr) const {
    struct Attempt {
        std::mutex mutex;
        bool returned = false;
        bool givenUp = false;
        Login login;
    };
    auto attempt = std::make_shared<Attempt>();
    const auto started = std::chrono::steady_clock::now();
    LibraryCalls calls;
    calls.run("query login to " + dvr.host + ":" + std::to_string(dvr.port),
              [&sdk, attempt, account, dvr, started] {
                  Login login;
                  login.handle = sdk.CLIENT_LoginEx(dvr.host.c_str(), dvr.port, account.user.c_str(),
                                                    account.password.c_str(), 1, nullptr, &login.device,
                                                    &login.error);
                  login.took = std::chrono::steady_clock::now() - started;
                  {
                      std::lock_guard lock(attempt->mutex);
                      if (!attempt->givenUp) {
                          attempt->login = login;
                          attempt->returned = true;
                          return;
                      }
                  }
                  if (login.handle != 0) sdk.CLIENT_Logout(login.handle);
              });
    // Waits for the call to return or for the limit, whichever comes first; a call still in the
    // library then is let go of.
    calls.close(loginGiveUp_);
    std::lock_guard lock(attempt->mutex);
    if (attempt->returned) return attempt->login;
    attempt->givenUp = true;
    Login givenUp;
    givenUp.givenUp = true;
    givenUp.took = std::chrono::steady_clock::now() - started;
    return givenUp;
}

QueryResult RecordQuery::run(DvrSdk& sdk, const LoginAccount& account, const QueryRequest& request,
                             const std::function<void(const QueryResult&)>& beforeLogout) {
    QueryResult result{QueryOutcome::NoDirectory, nullptr, {}, 0, 0, {}, false, {}, {}};
    if (request.outputDirectory.empty()) return result;

    std::lock_guard buffersLock(mutex_);

    debugTrace("CLIENT_LoginEx");
    const Login loggedIn = logIn(sdk, account, request.dvr);
    debugTrace("CLIENT_LoginEx in");
    const SdkHandle login = loggedIn.handle;
    const DeviceInfo& device = loggedIn.device;
    if (login == 0) {
        result.outcome = QueryOutcome::LoginFailed;
        result.loginError = loggedIn.error;
        result.loginGivenUp = loggedIn.givenUp;
        result.loginFailure = loggedIn.givenUp ? LoginFailure{LoginProblem::NoAnswer, 0}
                                               : loginFailureOf(sdk.loginErrors(), loggedIn.error, loggedIn.took);
        return result;
    }

    // From here on the session must be closed on every way out, exceptions included.
    struct Logout {
        DvrSdk& sdk;
        SdkHandle handle;
        ~Logout() { sdk.CLIENT_Logout(handle); }
    } logout{sdk, login};

    auto job = std::make_shared<FileInfo>();
    result.outcome = QueryOutcome::Done;
    result.job = job;
    // A folder typed or stored without its trailing separator is the same folder: everything
    // below is joined to it as the folder picker leaves it, ending in one (else "…/out" and the
    // host folder would run together into a folder beside it).
    const std::string outputFolder = withTrailingSeparator(request.outputDirectory);
    job->outputFolder = outputFolder;

    ChannelCount = device.channelCount;
    debugTrace("查询文件名");
    sdk.queryChannelNames(login, &ChannelNames, static_cast<std::int32_t>(sizeof(ChannelNames)), &ChannelCount,
                          kChannelNameWaitMs);
    debugTrace("查询文件名 完成");

    // "All" is every channel the DVR has: sixteen at least (a DVR that reports fewer, or none,
    // is still asked for all sixteen), and every channel it reports beyond them.
    const int channels = channelsToQuery(device.channelCount);
    result.deviceChannels = device.channelCount;
    const int firstChannel = request.channelChoice == 0 ? 0 : request.channelChoice - 1;
    const int lastChannel = request.channelChoice == 0 ? channels - 1 : request.channelChoice - 1;
    if (firstChannel < 0 || lastChannel >= channels) {
        // A channel the DVR does not have: nothing is queried, and it is said as a failed
        // listing rather than looking like a channel without recordings.
        if (request.channelChoice > 0) result.failedChannels.push_back(request.channelChoice);
        job->unlistedChannels = result.failedChannels;
        if (beforeLogout) beforeLogout(result);
        return result;
    }

    // The record queries fill `records` one channel after another; the job and the rows are
    // built once all answers are in, so every list is allocated once at its final size.
    struct ChannelAnswer {
        int channel, first, count;
    };
    std::vector<ChannelAnswer> answers;
    std::vector<RecordFileInfo> records;
    int total = 0;
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        const ChannelListing listing = listChannel(sdk, login, channel, request, records);
        // Sixteen channels are asked whatever the device has; a channel it does not have failing
        // is no news, so only the channels it reported count as failed listings.
        const bool deviceHasChannel = device.channelCount == 0 || channel < device.channelCount;
        if (listing.failed && deviceHasChannel) result.failedChannels.push_back(channel + 1);
        if (listing.truncated) result.truncatedChannels.push_back(channel + 1);
        if (listing.count == 0) continue;
        answers.push_back({channel, total, listing.count});
        total += listing.count;
    }

    const auto files = static_cast<std::size_t>(total);
    job->infos.reserve(files);
    job->done.reserve(files);
    job->selected.reserve(files);
    job->channels.reserve(files);
    job->names.reserve(files);
    result.rows.reserve(files);
    const std::string folder = outputFolder +
                               hostFolderName(request.dvr.host, request.dvr.port) +
                               std::string(pathSeparator());
    if (total > 0) createDirectoryIgnoringErrors(folder);
    // Names are given once every channel is in: whether a name clashes depends on the whole list.
    std::vector<std::string> channelNameTexts(static_cast<std::size_t>(channels));
    std::vector<ListedRecording> listed;
    listed.reserve(files);
    for (const ChannelAnswer& answer : answers) {
        // The names buffer has sixteen slots; channels beyond them have no name to give.
        if (answer.channel < ChannelNameBuffer::kChannels)
            channelNameTexts[static_cast<std::size_t>(answer.channel)] = channelName(sdk, ChannelNames, answer.channel);
        for (int i = answer.first; i < answer.first + answer.count; ++i)
            listed.push_back({channelNameTexts[static_cast<std::size_t>(answer.channel)], answer.channel + 1,
                              &records[static_cast<std::size_t>(i)]});
    }
    const std::vector<std::string> fileNames = recordingFileNames(listed);
    for (std::size_t i = 0; i < files; ++i) {
        const RecordFileInfo& record = *listed[i].record;
        const int channel = listed[i].channel;
        job->infos.push_back(std::make_unique<RecordFileInfo>(record));
        job->count += 1;
        job->done.push_back(0);
        job->selected.push_back(1);
        job->channels.push_back(channel);
        job->names.push_back(folder + fileNames[i]);
        job->selectedSize = add32(job->selectedSize, record.size);
        job->totalSize = add32(job->totalSize, record.size);
        result.rows.push_back({static_cast<int>(i), channel, chineseTimeText(record.start),
                               chineseTimeText(record.end), record.size, job->names.back(),
                               folder + recordingFileName(listed[i], NameDetail::Full),
                               std::string(listed[i].channelName)});
    }
    job->selectedCount = job->count;
    result.total = total;
    // The task made from this listing must say what it lacks, or it ends looking complete.
    std::set<int> incomplete(result.failedChannels.begin(), result.failedChannels.end());
    incomplete.insert(result.truncatedChannels.begin(), result.truncatedChannels.end());
    job->unlistedChannels.assign(incomplete.begin(), incomplete.end());

    if (beforeLogout) beforeLogout(result);
    return result;
}

}  // namespace dvr
