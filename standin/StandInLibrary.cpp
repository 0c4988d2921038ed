#include "standin/StandInLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "sdk/LoginErrorCodes.h"
#include "sim/WireProtocol.h"
#include "standin/DataPath.h"
#include "standin/LibraryText.h"

namespace dvr::standin {

using namespace dvr::sim;
using namespace std::chrono_literals;

namespace {

// Both sides order the fields as year, month, day, hour, minute, second.
WireTime toWire(const SdkTime& time) {
    return WireTime{{time.year, time.month, time.day, time.hour, time.minute, time.second}};
}
SdkTime toSdk(const WireTime& time) {
    const auto& f = time.field;
    return SdkTime{f[0], f[1], f[2], f[3], f[4], f[5]};
}

// The description numbers channels from 1. libraryFields carries the tag and record id that
// download() reads back, followed by the channel.
RecordFileInfo toRecord(const WireRecord& wire, std::int32_t channel) {
    RecordFileInfo record;
    const auto& s = wire.start.field;
    std::snprintf(reinterpret_cast<char*>(record.description), sizeof record.description,
                  "channel %d %04d-%02d-%02d %02d:%02d:%02d", channel + 1, s[0], s[1], s[2], s[3], s[4], s[5]);
    record.size = wire.sizeKb;
    record.start = toSdk(wire.start);
    record.end = toSdk(wire.end);
    const std::uint32_t fields[3] = {kRecordTag, wire.id, static_cast<std::uint32_t>(channel)};
    std::memcpy(record.libraryFields, fields, sizeof fields);
    return record;
}

}  // namespace

// A callback already running may finish; a thread that unloads us from its own callback
// is left detached, as it cannot join itself.
StandInLibrary::~StandInLibrary() {
    // The lists are copied and cleared under the lock, so that stopping and joining happen outside
    // it. A finishing thread still needs mutex_ to move itself to finished_.
    std::vector<std::shared_ptr<Transfer>> threads;
    std::vector<std::shared_ptr<LoginSession>> sessions;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        threads = running_;
        // Threads in finished_ may not have been reaped yet, so they are joined too.
        threads.insert(threads.end(), finished_.begin(), finished_.end());
        for (auto& [handle, session] : sessions_) sessions.push_back(session);
        sessions_.clear();
        transfers_.clear();
    }
    for (const auto& transfer : threads) transfer->stop();
    // Shutting down the session links wakes any request that another thread has blocked on them.
    for (const auto& session : sessions) session->link.shutdown();
    for (const auto& transfer : threads) join(*transfer);
    // Stopped last, after the transfer threads that post to it have been joined.
    callbackThread_.stop();
}

SdkHandle StandInLibrary::login(const char* address, std::uint16_t port, const char* user, const char* password,
                                DeviceInfo* deviceInfo, std::int32_t* error) {
    reap();
    // The caller learns why a login failed; the DVR's own refusals keep their wire code.
    const auto fail = [error](std::int32_t code) {
        if (error) *error = code;
        return SdkHandle{0};
    };
    // kUnusable stays as the error for every early return that does not go through fail().
    if (error) *error = dvr::login_error::kUnusable;
    if (!address || !user || !password) return 0;
#if defined(_WIN32)
    // On Windows the account texts arrive in code page 936 and travel as UTF-8, and nullopt marks
    // bytes that are not valid text. Elsewhere they pass through unchanged.
    const auto userText = utf8FromCp936(user);
    const auto passwordText = utf8FromCp936(password);
#else
    const std::optional<std::string> userText(user), passwordText(password);
#endif
    if (!userText || !passwordText) return 0;
    // Over-long account texts are refused locally, before any connection is made.
    if (userText->size() > kMaxAccountBytes || passwordText->size() > kMaxAccountBytes) return 0;
    auto session = std::make_shared<LoginSession>();
    session->host = address;
    session->port = port;
    // The connection and request happen before a handle exists, so a failed login registers
    // nothing.
    if (!session->link.connect(session->host, port)) return fail(dvr::login_error::kConnectFailed);
    FrameWriter request(MessageType::Login);
    request.u32(kMagic).u16(kProtocolVersion).text(*userText, kMaxAccountBytes).text(*passwordText, kMaxAccountBytes);
    const auto reply = session->request(request.finish(), kReplyTimeout);
    if (!reply) return fail(dvr::login_error::kNoAnswer);
    FrameReader body = reply->reader();
    // The refusal code is the first body byte of the DVR's Error reply, passed on unchanged.
    if (reply->type == MessageType::Error) return fail(body.u8());
    if (reply->type != MessageType::LoginAccepted) return 0;
    session->token = body.u64();
    session->channelCount = body.u8();
    if (!body.complete()) return 0;
    if (deviceInfo) deviceInfo->channelCount = session->channelCount;
    if (error) *error = 0;
    std::lock_guard lock(mutex_);
    // The library may have begun unloading while the login talked to the DVR, and the session is
    // then dropped.
    if (closing_) return 0;
    // Logins and downloads draw handles from the same counter.
    const SdkHandle handle = nextHandle_++;
    sessions_[handle] = std::move(session);
    return handle;
}

std::int32_t StandInLibrary::logout(SdkHandle login) {
    reap();
    std::shared_ptr<LoginSession> session;
    std::vector<std::shared_ptr<Transfer>> transfers;
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(login);
        if (found == sessions_.end()) return 0;
        session = found->second;
        sessions_.erase(found);
        // The login's transfers leave transfers_ as well, so a later stopDownload on them returns
        // 0.
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            if (it->second->login == login) {
                transfers.push_back(it->second);
                it = transfers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Stopped outside the lock. The threads move themselves to finished_ and are joined by a later
    // reap().
    for (const auto& transfer : transfers) transfer->stop();
    // shutdown() is used and not close(), since another thread may be blocked in a request on this
    // link.
    session->link.shutdown();  // the simulator ends the session when its connection closes
    return 1;
}

std::int32_t StandInLibrary::channelNames(SdkHandle login, ChannelNameBuffer* names, std::int32_t bufferBytes,
                                          std::int32_t* channelCount, std::int32_t waitMs) {
    reap();
    const auto session = findSession(login);
    if (!session || !names || bufferBytes <= 0) return 0;
    // A positive waitMs replaces the default reply timeout. Zero or a negative value keeps
    // kReplyTimeout.
    const auto timeout = waitMs > 0 ? Clock::duration(std::chrono::milliseconds(waitMs)) : kReplyTimeout;
    const auto reply = session->request(FrameWriter(MessageType::ChannelNames).finish(), timeout);
    if (!reply || reply->type != MessageType::ChannelNamesReply) return 0;
    FrameReader body = reply->reader();
    const std::size_t count = body.u8();
    if (count > kMaxChannelNames) return 0;
    std::vector<std::string> received;
    for (std::size_t i = 0; i < count; ++i) received.push_back(libraryText(body.text(kChannelNameBytes)));
    if (!body.complete()) return 0;

    // Names shorter than their slot end with a zero; a full slot has none.
    const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(bufferBytes), sizeof(ChannelNameBuffer));
    auto* out = reinterpret_cast<char*>(names);
    // Zeroing the whole area ends the shorter names and empties the unused slots.
    std::memset(out, 0, bytes);
    for (std::size_t i = 0; i < received.size(); ++i) {
        const std::size_t offset = i * kChannelNameBytes;
        // Names go into fixed slots of kChannelNameBytes. For example, with 32-byte slots and 100
        // usable bytes, names 0 to 2 start at 0, 32 and 64, and name 3 gets the 4 bytes at 96.
        if (offset >= bytes) break;
        std::memcpy(out + offset, received[i].data(), std::min(received[i].size(), bytes - offset));
    }
    // The count comes from the login reply, not from how many names arrived.
    if (channelCount) *channelCount = session->channelCount;
    return 1;
}

std::int32_t StandInLibrary::recordFiles(SdkHandle login, std::int32_t channel, const SdkTime* start,
                                         const SdkTime* end, RecordFileInfo* records, std::int32_t bufferBytes,
                                         std::int32_t* count) {
    reap();
    if (count) *count = 0;
    const auto session = findSession(login);
    if (!session || !start || !end || !records || !count || channel < 0 || channel > 255) return 0;
    // Only whole records count, so a buffer of 2.5 records' bytes holds 2.
    const std::size_t capacity = bufferBytes > 0 ? static_cast<std::size_t>(bufferBytes) / sizeof(RecordFileInfo) : 0;
    // The simulator is asked for no more records than both the buffer and the protocol allow.
    const auto maximum = static_cast<std::uint16_t>(std::min<std::size_t>(capacity, kMaxRecordsPerQuery));
    FrameWriter request(MessageType::RecordQuery);
    request.u8(static_cast<std::uint8_t>(channel)).time(toWire(*start)).time(toWire(*end)).u16(maximum);
    const auto reply = session->request(request.finish(), kReplyTimeout);
    if (!reply || reply->type != MessageType::RecordQueryReply) return 0;
    FrameReader body = reply->reader();
    const std::size_t found = body.u16();
    // A reply with more records than requested is refused, since records has room for only
    // maximum.
    if (found > maximum) return 0;
    std::vector<WireRecord> wire;
    // Every record is parsed before any is written, so a malformed reply leaves the caller's
    // buffer untouched.
    for (std::size_t i = 0; i < found; ++i) wire.push_back(body.record());
    if (!body.complete()) return 0;
    for (std::size_t i = 0; i < found; ++i) records[i] = toRecord(wire[i], channel);
    *count = static_cast<std::int32_t>(found);
    return 1;
}

SdkHandle StandInLibrary::download(SdkHandle login, const RecordFileInfo* file, const char* savePath,
                                   DownloadProgressCallback callback, SdkUserValue userValue) {
    reap();
    const auto session = findSession(login);
    if (!session || !file || !savePath) return 0;
    std::uint32_t tag = 0;
    std::uint32_t id = 0;
    // toRecord() put the tag at byte 0 and the record id at byte 4.
    std::memcpy(&tag, file->libraryFields, 4);
    std::memcpy(&id, file->libraryFields + 4, 4);
    // A record that did not come from this library's query is refused.
    if (tag != kRecordTag) return 0;
    // This early check avoids a needless connection. The check is repeated under the lock below,
    // because another download may register in between.
    if (kBehaviour.onePerLogin && hasTransferNotStopped(login)) return 0;

    auto transfer = std::make_shared<Transfer>();
    if (!transfer->link.connect(session->host, session->port)) return 0;
    FrameWriter request(MessageType::Download);
    request.u32(kMagic).u16(kProtocolVersion).u64(session->token).u32(id);
    if (!transfer->link.send(request.finish())) return 0;
    const auto reply = transfer->link.receive(kReplyTimeout);
    if (!reply || reply->type != MessageType::DownloadAccepted) return 0;
    FrameReader body = reply->reader();
    transfer->totalKb = body.i32();
    body.u64();  // the byte count; the data frames and End say when the file is whole
    if (!body.complete()) return 0;
    // The file is created only after the DVR accepted the request, so a refused download leaves no
    // file behind.
    transfer->file = createSaveFile(savePath);
    if (!transfer->file) return 0;
    std::setvbuf(transfer->file.get(), nullptr, _IONBF, 0);  // data comes in 64 KB frames already
    transfer->login = login;
    transfer->callback = callback;
    transfer->userValue = userValue;

    std::lock_guard lock(mutex_);
    // If this returns early, the transfer is released and its SaveFile closes the file.
    if (closing_ || !sessions_.count(login)) return 0;  // logged out meanwhile
    if (kBehaviour.onePerLogin && hasTransferNotStoppedLocked(login)) return 0;
    transfer->handle = nextHandle_++;
    transfers_[transfer->handle] = transfer;
    running_.push_back(transfer);
    // Assigned under the lock that the thread takes last, so a reaper never sees it unset.
    transfer->thread = std::thread([this, transfer] { run(transfer); });
    return transfer->handle;
}

std::int32_t StandInLibrary::stopDownload(SdkHandle download) {
    // Never comes back: the caller has to leave this thread behind.
    while (kBehaviour.stopHangs) std::this_thread::sleep_for(std::chrono::hours(1));
    reap();
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        const auto found = transfers_.find(download);
        if (found == transfers_.end()) return 0;
        transfer = found->second;
        transfers_.erase(found);
    }
    transfer->stop();
    if (kBehaviour.lateReports) {
        // A report or two that were on their way when the stop came, sent after it returned.
        const std::int32_t kb = transfer->lastReportedKb.load();
        const auto now = Clock::now();
        // Both reports carry the last real KB count and are sent despite the stop. The callback
        // thread delivers them 2 ms and 20 ms from now.
        callbackThread_.post({transfer, kb, now + 2ms, true});
        callbackThread_.post({transfer, kb, now + 20ms, true});
    }
    // Sent on the caller's thread even when run() has already sent its own end signal.
    if (kBehaviour.syncEnd && transfer->callback)
        transfer->callback(transfer->handle, transfer->totalKb, kFileEnded, transfer->userValue);
    return 1;
}

bool StandInLibrary::hasTransferNotStopped(SdkHandle login) {
    std::lock_guard lock(mutex_);
    return hasTransferNotStoppedLocked(login);
}

// Transfers leave transfers_ when they are stopped or logged out.
bool StandInLibrary::hasTransferNotStoppedLocked(SdkHandle login) const {
    for (const auto& [handle, transfer] : transfers_)
        if (transfer->login == login) return true;
    return false;
}

void StandInLibrary::report(const std::shared_ptr<Transfer>& transfer, std::int32_t receivedKb) {
    Transfer& t = *transfer;
    // kFileEnded is not a KB count, so lastReportedKb keeps the last real count for late reports.
    if (receivedKb != kFileEnded) t.lastReportedKb = receivedKb;
    // The report is queued as due now, and the callback thread delivers reports in the order they
    // were posted.
    if (kBehaviour.oneThread) {
        callbackThread_.post({transfer, receivedKb, Clock::now(), false});
        return;
    }
    if (t.mayCallBack() && t.callback) t.callback(t.handle, t.totalKb, receivedKb, t.userValue);
}

std::shared_ptr<LoginSession> StandInLibrary::findSession(SdkHandle login) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(login);
    return found == sessions_.end() ? nullptr : found->second;
}

void StandInLibrary::run(const std::shared_ptr<Transfer>& transfer) {
    Transfer& t = *transfer;
    // With `buffered`, each payload goes to the transfer's hold() instead of the file. The
    // captured reference stays valid because the shared pointer keeps the transfer alive for the
    // whole run.
    BufferedDataPath::Sink held;
    if (kBehaviour.buffered) held = [&t](const std::uint8_t* data, std::size_t size) { return t.hold(data, size); };
    DataPath data(t.link.socket(), t.file.get(), std::move(held));
    MessageType type{};
    std::size_t size = 0;
    std::uint64_t received = 0;
    // Starts at -1 so that any final count, even 0 KB, is above it.
    std::int32_t reported = -1;
    Clock::time_point lastReport{};
    bool complete = false;
    while (data.next(type, size)) {
        if (type != MessageType::Data) {
            // Any frame other than Data ends the loop, and only an End with an empty body counts
            // as a whole file.
            complete = type == MessageType::End && size == 0;
            break;
        }
        // A payload the file would not take (disk full, say) ends the transfer as a cut: stop
        // reading, close, report -1. `received` counts only payloads the file took entirely,
        // so a cut never claims a KB that is not on disk.
        if (size == 0 || !data.storePayload(size)) break;
        received += size;
        // Counts are capped at the total, and a negative total caps them at 0. For example, 3500
        // bytes with a total of 2 KB give min(3, 2) = 2.
        const auto kb = static_cast<std::int32_t>(std::min<std::uint64_t>(received / 1024, std::max(t.totalKb, 0)));
        // Once the transfer may no longer call back, reading stops after the payload that was
        // already stored.
        if (!t.mayCallBack()) break;
        // `coarse`: at most one report a second, never one at the total.
        if (kBehaviour.coarse && (kb >= t.totalKb || Clock::now() - lastReport < 1s)) continue;
        report(transfer, kb);
        reported = kb;
        lastReport = Clock::now();
    }
    // `buffered`: the file stays open, with its last bytes held, until the stop call.
    const bool written = kBehaviour.buffered || std::fclose(t.file.release()) == 0;
    t.link.close();
    // For example, with 2500 bytes the loop reported 2 KB, and here (2500 + 1023) / 1024 = 3 is
    // reported.
    if (complete && written && !kBehaviour.coarse) {
        // The last partial KB counts once the file is whole.
        const auto kb =
            static_cast<std::int32_t>(std::min<std::uint64_t>((received + 1023) / 1024, std::max(t.totalKb, 0)));
        if (kb > reported && t.mayCallBack()) report(transfer, kb);
    }
    if (t.mayCallBack()) report(transfer, kFileEnded);

    std::lock_guard lock(mutex_);
    // Moving to finished_ under mutex_ is the thread's last step, so reap() only joins threads
    // that are about to exit.
    running_.erase(std::find(running_.begin(), running_.end(), transfer));
    finished_.push_back(transfer);
}

void StandInLibrary::join(Transfer& transfer) {
    if (!transfer.thread.joinable()) return;
    // Detached when called on the transfer's own thread, which cannot join itself.
    if (transfer.thread.get_id() == std::this_thread::get_id())
        transfer.thread.detach();
    else
        transfer.thread.join();
}

void StandInLibrary::reap() {
    std::vector<std::shared_ptr<Transfer>> finished;
    {
        std::lock_guard lock(mutex_);
        // The list is taken out under the lock, so the joins run without holding mutex_.
        finished.swap(finished_);
    }
    for (const auto& transfer : finished) join(*transfer);
}

}  // namespace dvr::standin
