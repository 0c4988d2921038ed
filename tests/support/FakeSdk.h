#pragma once
// A scriptable DvrSdk for tests: counts calls, records arguments, and answers with whatever
// the test puts into its hooks (defaults: every call succeeds with handle 1 and no records).

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/DvrSdk.h"

namespace dvr::test {

class FakeSdk : public DvrSdk {
public:
    struct DownloadRequest {
        SdkHandle login;
        RecordFileInfo file;
        std::string savePath;
        DownloadProgressCallback callback;
        SdkUserValue userValue;
    };

    std::function<SdkHandle(const char* address, std::uint16_t port)> onLogin = [](const char*, std::uint16_t) {
        return SdkHandle{1};
    };
    /// The error code a failed login writes.
    std::int32_t loginErrorCode = 0;
    /// What those codes mean: the stand-in's, whose behaviour this fake plays, unless a test
    /// gives another library's.
    const LoginErrorTable* loginErrorTable = &standInLoginErrors();
    const LoginErrorTable& loginErrors() const override { return *loginErrorTable; }
    std::function<void(ChannelNameBuffer*)> onChannelNames = [](ChannelNameBuffer*) {};
    std::function<std::int32_t(std::int32_t channel, RecordFileInfo* records, std::int32_t capacity,
                               std::int32_t* count)>
        onRecordFiles = [](std::int32_t, RecordFileInfo*, std::int32_t, std::int32_t* count) {
            *count = 0;
            return 1;
        };
    /// The whole record query, times included; the default hands over to onRecordFiles.
    std::function<std::int32_t(std::int32_t channel, const SdkTime& start, const SdkTime& end, RecordFileInfo* records,
                               std::int32_t capacity, std::int32_t* count)>
        onRecordQuery = [this](std::int32_t channel, const SdkTime&, const SdkTime&, RecordFileInfo* records,
                               std::int32_t capacity, std::int32_t* count) {
            return onRecordFiles(channel, records, capacity, count);
        };
    std::function<SdkHandle(const DownloadRequest&)> onDownload = [this](const DownloadRequest&) {
        return SdkHandle{100 + static_cast<SdkHandle>(downloadCount.load())};
    };

    /// Run inside stopDownload / CLIENT_Logout after the call is recorded (default: nothing).
    std::function<void(SdkHandle)> onStop = [](SdkHandle) {};
    std::function<void(SdkHandle)> onLogout = [](SdkHandle) {};

    std::atomic<int> initialiseCount{0};
    std::atomic<int> loginCount{0};
    std::atomic<int> downloadCount{0};

    std::int32_t initialise(std::int32_t, std::int32_t) override {
        ++initialiseCount;
        return 1;
    }

    SdkHandle CLIENT_LoginEx(const char* address, std::uint16_t port, const char* user, const char* password,
                             std::int32_t, void*, DeviceInfo* deviceInfo, std::int32_t* error) override {
        ++loginCount;
        {
            std::lock_guard lock(mutex);
            lastUser = user;
            lastPassword = password;
            lastPort = port;
            lastAddress = address;
        }
        if (deviceInfo) deviceInfo->channelCount = deviceChannelCount;
        const SdkHandle login = onLogin(address, port);
        if (login == 0 && error) *error = loginErrorCode;
        return login;
    }

    std::int32_t CLIENT_Logout(SdkHandle login) override {
        {
            std::lock_guard lock(mutex);
            logouts.push_back(login);
        }
        onLogout(login);
        return 1;
    }

    std::int32_t queryChannelNames(SdkHandle, ChannelNameBuffer* names, std::int32_t, std::int32_t*,
                                   std::int32_t) override {
        onChannelNames(names);
        return 1;
    }

    std::int32_t queryRecordFiles(SdkHandle, std::int32_t channel, std::int32_t, const SdkTime* start,
                                  const SdkTime* end, const char*, RecordFileInfo* records, std::int32_t bufferBytes,
                                  std::int32_t* count, std::int32_t, std::int32_t) override {
        {
            std::lock_guard lock(mutex);
            queriedChannels.push_back(channel);
            queriedStarts.push_back(*start);
            queriedBufferBytes.push_back(bufferBytes);
        }
        return onRecordQuery(channel, *start, *end, records,
                             bufferBytes / static_cast<std::int32_t>(sizeof(RecordFileInfo)), count);
    }

    SdkHandle downloadRecordFile(SdkHandle login, const RecordFileInfo* file, const char* savePath,
                                 DownloadProgressCallback callback, SdkUserValue userValue) override {
        DownloadRequest request{login, *file, savePath, callback, userValue};
        {
            std::lock_guard lock(mutex);
            downloads.push_back(request);
        }
        ++downloadCount;
        const SdkHandle handle = onDownload(request);
        // Like a library that has the whole recording at once: a (sparse) file of its size.
        // Tests of short files write theirs after the request.
        if (handle != 0 && writesFiles) {
            std::error_code ignored;
            std::ofstream(request.savePath, std::ios::binary);
            std::filesystem::resize_file(request.savePath, static_cast<std::uintmax_t>(file->size) * 1024, ignored);
        }
        return handle;
    }

    std::int32_t stopDownload(SdkHandle download) override {
        {
            std::lock_guard lock(mutex);
            stops.push_back(download);
        }
        onStop(download);
        return 1;
    }

    // What was seen; guard with `mutex` when other threads may still be calling.
    std::mutex mutex;
    std::uint8_t deviceChannelCount = 16;
    bool writesFiles = true;  // a granted download leaves a whole file at its save path
    std::string lastAddress;
    std::string lastUser;
    std::string lastPassword;
    std::uint16_t lastPort = 0;
    std::vector<SdkHandle> logouts;
    std::vector<std::int32_t> queriedChannels;
    std::vector<SdkTime> queriedStarts;  // per record query, in call order
    std::vector<std::int32_t> queriedBufferBytes;
    std::vector<DownloadRequest> downloads;
    std::vector<SdkHandle> stops;
};

}  // namespace dvr::test
