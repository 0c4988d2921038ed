// A tiny SDK library built only for the tests: it exports the seven operations under the
// default symbol names, records the arguments of the last call of each, and fires the progress
// callback from a thread of its own.

#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "tests/sdk/RecorderSdk.h"

namespace {
// Guards calls, which every exported operation writes and recorder_calls copies out whole.
std::mutex recordMutex;
RecorderCalls calls;
// Holds the thread started by the last download until recorder_join_callback_thread joins it.
std::thread callbackThread;

// Copies at most 63 bytes, so longer text is cut to fit, and a null pointer is logged as "(null)".
// The last byte is never written and calls is zero-initialised at namespace scope, so each field
// stays terminated.
void copyText(char (&target)[64], const char* text) {
    std::strncpy(target, text ? text : "(null)", sizeof target - 1);
}
}  // namespace

// Copies under the lock, so the reader never sees one call's fields half written.
DVRSDK_EXPORT void recorder_calls(RecorderCalls* out) {
    std::lock_guard lock(recordMutex);
    *out = calls;
}

// Waits for the last download's progress callbacks; it does nothing when no thread is pending.
DVRSDK_EXPORT void recorder_join_callback_thread() {
    if (callbackThread.joinable()) callbackThread.join();
}

// Counts the calls, keeps the last arguments and always returns 1.
DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_initialise(std::int32_t first, std::int32_t second) {
    std::lock_guard lock(recordMutex);
    ++calls.initialiseCount;
    calls.initialiseArgs[0] = first;
    calls.initialiseArgs[1] = second;
    return 1;
}

// Stores the text arguments cut to 63 bytes, reports 9 channels and error 0 through the out
// pointers when given, and always returns login handle 0x5151.
DVRSDK_EXPORT dvr::SdkHandle DVRSDK_CALL CLIENT_LoginEx(const char* address, std::uint16_t port, const char* user,
                                                        const char* password, std::int32_t mode, void* reserved,
                                                        dvr::DeviceInfo* deviceInfo, std::int32_t* error) {
    std::lock_guard lock(recordMutex);
    copyText(calls.loginAddress, address);
    copyText(calls.loginUser, user);
    copyText(calls.loginPassword, password);
    calls.loginPort = port;
    calls.loginMode = mode;
    calls.loginReservedWasNull = reserved == nullptr;
    if (deviceInfo) deviceInfo->channelCount = 9;
    if (error) *error = 0;
    return 0x5151;
}

DVRSDK_EXPORT std::int32_t DVRSDK_CALL CLIENT_Logout(dvr::SdkHandle login) {
    std::lock_guard lock(recordMutex);
    calls.logoutHandle = login;
    return 1;
}

// A null channelCount is logged as -1. Only slot 1 is filled, with "Door", so names must not be
// null.
DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_query_channel_names(dvr::SdkHandle login, dvr::ChannelNameBuffer* names,
                                                               std::int32_t bufferBytes, std::int32_t* channelCount,
                                                               std::int32_t waitMs) {
    std::lock_guard lock(recordMutex);
    calls.namesHandle = login;
    calls.namesBufferBytes = bufferBytes;
    calls.namesChannelCountIn = channelCount ? *channelCount : -1;
    calls.namesWaitMs = waitMs;
    std::strcpy(names->slot[1], "Door");
    return 1;
}

// Records every argument and always returns one record of 2048 KB starting at the query start.
// start, end, records and count are read or written without checks.
DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_query_record_files(dvr::SdkHandle login, std::int32_t channel,
                                                              std::int32_t recordType, const dvr::SdkTime* start,
                                                              const dvr::SdkTime* end, const char* cardId,
                                                              dvr::RecordFileInfo* records, std::int32_t bufferBytes,
                                                              std::int32_t* count, std::int32_t waitMs,
                                                              std::int32_t flags) {
    std::lock_guard lock(recordMutex);
    calls.recordsHandle = login;
    calls.recordsChannel = channel;
    calls.recordsType = recordType;
    calls.recordsStart = *start;
    calls.recordsEnd = *end;
    calls.recordsCardIdWasNull = cardId == nullptr;
    calls.recordsBufferBytes = bufferBytes;
    calls.recordsWaitMs = waitMs;
    calls.recordsFlags = flags;
    records[0].size = 2048;
    records[0].start = *start;
    *count = 1;
    return 1;
}

// Records the call, then reports half the size received and then kFileEnded under download handle
// 0x77 with the caller's user value. Both reports come from a new thread, not the caller's.
DVRSDK_EXPORT dvr::SdkHandle DVRSDK_CALL dvr_download_record_file(dvr::SdkHandle login,
                                                                  const dvr::RecordFileInfo* file,
                                                                  const char* savePath,
                                                                  dvr::DownloadProgressCallback callback,
                                                                  dvr::SdkUserValue userValue) {
    std::lock_guard lock(recordMutex);
    calls.downloadHandle = login;
    calls.downloadFileSize = file->size;
    copyText(calls.downloadPath, savePath);
    calls.downloadUserValue = userValue;
    const std::int32_t total = file->size;
    // Captures by value, with total copied beforehand, so the thread does not read the caller's
    // file after this returns.
    callbackThread = std::thread([=] {
        callback(0x77, total, total / 2, userValue);
        callback(0x77, total, dvr::kFileEnded, userValue);
    });
    return 0x77;
}

// Records the handle and reports success.
DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_stop_download(dvr::SdkHandle download) {
    std::lock_guard lock(recordMutex);
    calls.stopHandle = download;
    return 1;
}
