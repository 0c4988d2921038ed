#include "query/RecordQuery.h"

#include <algorithm>

#include "engine/DebugTrace.h"
#include "engine/Int32Math.h"
#include "query/ChannelNames.h"
#include "query/SavePaths.h"
#include "text/IntegerText.h"
#include "text/TimeText.h"

namespace dvr {

namespace {

constexpr std::int32_t kChannelNameWaitMs = 5000;
constexpr std::int32_t kRecordQueryWaitMs = 1000;
constexpr std::int32_t kRecordQueryBytes = kRecordsPerChannel * static_cast<std::int32_t>(sizeof(RecordFileInfo));

}  // namespace

std::string queryCountMessage(int total) { return std::string(kQueryCountPrefix) + std::to_string(total); }

RecordQuery::RecordQuery() : RecordBuffer(kRecordBufferRecords) {}

QueryResult RecordQuery::run(DvrSdk& sdk, const LoginAccount& account, const QueryRequest& request,
                             const std::function<void(const QueryResult&)>& beforeLogout) {
    QueryResult result{QueryOutcome::NoDirectory, nullptr, {}, 0};
    if (request.outputDirectory.empty()) return result;

    std::lock_guard buffersLock(mutex_);

    debugTrace("CLIENT_LoginEx");
    const std::int32_t port = toIntOr(request.portText, kDefaultPort);
    DeviceInfo device;
    std::int32_t loginError = 0;
    // The port travels in a 32-bit slot of which the library reads the low half only.
    const SdkHandle login = sdk.CLIENT_LoginEx(request.address.c_str(), static_cast<std::uint16_t>(port),
                                               account.user.c_str(), account.password.c_str(), 1, nullptr, &device,
                                               &loginError);
    debugTrace("CLIENT_LoginEx in");
    if (login == 0) {
        result.outcome = QueryOutcome::LoginFailed;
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

    ChannelCount = device.channelCount;
    debugTrace("查询文件名");
    sdk.queryChannelNames(login, &ChannelNames, static_cast<std::int32_t>(sizeof(ChannelNames)), &ChannelCount,
                          kChannelNameWaitMs);
    debugTrace("查询文件名 完成");
    cleanChannelNames(ChannelNames);

    const int firstChannel = request.channelChoice == 0 ? 0 : request.channelChoice - 1;
    const int lastChannel = request.channelChoice == 0 ? kQueryChannels - 1 : request.channelChoice - 1;
    if (firstChannel < 0 || lastChannel >= kQueryChannels) {
        // Not a choice the dialog can make; nothing is queried rather than writing past the buffer.
        if (beforeLogout) beforeLogout(result);
        return result;
    }

    // The record queries fill RecordBuffer one channel after another; the job and the rows are
    // built once all answers are in, so every list is allocated once at its final size (a full
    // answer is 16,000 files, and growing the lists channel by channel left megabytes of holes).
    struct ChannelAnswer {
        int channel, first, count;
    };
    std::vector<ChannelAnswer> answers;
    int total = 0;
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        std::int32_t reported = 0;
        const std::int32_t ok = sdk.queryRecordFiles(login, channel, 0, &request.start, &request.end, nullptr,
                                                     RecordBuffer.data() + total, kRecordQueryBytes, &reported,
                                                     kRecordQueryWaitMs, 0);
        // A count beyond the capacity we offered cannot be real records; never read past them.
        const int found = ok ? std::clamp<std::int32_t>(reported, 0, kRecordsPerChannel) : 0;
        if (found == 0) continue;
        answers.push_back({channel, total, found});
        total += found;
    }

    const auto files = static_cast<std::size_t>(total);
    job->infos.reserve(files);
    job->done.reserve(files);
    job->selected.reserve(files);
    job->channels.reserve(files);
    job->names.reserve(files);
    result.rows.reserve(files);
    const std::string folder = request.outputDirectory + hostTag(request.address) + std::string(pathSeparator());
    if (total > 0) createDirectoryIgnoringErrors(folder);
    SavePathBook savePaths(files);
    for (const ChannelAnswer& answer : answers) {
        const std::string name = pathComponent(channelName(sdk, ChannelNames, answer.channel));
        for (int i = answer.first; i < answer.first + answer.count; ++i) {
            const RecordFileInfo& record = RecordBuffer[static_cast<std::size_t>(i)];
            QueryRow row{i, answer.channel + 1, chineseTimeText(record.start), chineseTimeText(record.end), record.size,
                         {}};

            job->infos.push_back(std::make_unique<RecordFileInfo>(record));
            job->count += 1;
            job->done.push_back(0);
            job->selected.push_back(1);
            job->channels.push_back(answer.channel + 1);
            savePaths.claim(folder + name + row.startText, job->names);
            row.savePath = job->names.back();
            job->selectedSize = add32(job->selectedSize, record.size);
            job->totalSize = add32(job->totalSize, record.size);
            result.rows.push_back(std::move(row));
        }
        job->selectedCount = job->count;
    }
    result.total = total;

    if (beforeLogout) beforeLogout(result);
    return result;
}

}  // namespace dvr
