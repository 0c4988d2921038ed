#pragma once
// The C calling shape of the seven exported operations, shared by the loader and by libraries
// that implement them (the stand-in library, the test recorder library).

#include "sdk/DvrSdk.h"

extern "C" {
typedef std::int32_t(DVRSDK_CALL* DvrInitialiseFn)(std::int32_t, std::int32_t);
typedef dvr::SdkHandle(DVRSDK_CALL* DvrLoginFn)(const char* address, std::uint16_t port, const char* user,
                                               const char* password, std::int32_t mode, void* reserved,
                                               dvr::DeviceInfo* deviceInfo, std::int32_t* error);
typedef std::int32_t(DVRSDK_CALL* DvrLogoutFn)(dvr::SdkHandle login);
typedef std::int32_t(DVRSDK_CALL* DvrChannelNamesFn)(dvr::SdkHandle login, dvr::ChannelNameBuffer* names,
                                                     std::int32_t bufferBytes, std::int32_t* channelCount,
                                                     std::int32_t waitMs);
typedef std::int32_t(DVRSDK_CALL* DvrRecordFilesFn)(dvr::SdkHandle login, std::int32_t channel, std::int32_t recordType,
                                                    const dvr::SdkTime* start, const dvr::SdkTime* end,
                                                    const char* cardId, dvr::RecordFileInfo* records,
                                                    std::int32_t bufferBytes, std::int32_t* count, std::int32_t waitMs,
                                                    std::int32_t flags);
typedef dvr::SdkHandle(DVRSDK_CALL* DvrDownloadFn)(dvr::SdkHandle login, const dvr::RecordFileInfo* file,
                                                  const char* savePath, dvr::DownloadProgressCallback callback,
                                                  dvr::SdkUserValue userValue);
typedef std::int32_t(DVRSDK_CALL* DvrStopDownloadFn)(dvr::SdkHandle download);
}

#if defined(_WIN32)
#define DVRSDK_EXPORT extern "C" __declspec(dllexport)
#else
#define DVRSDK_EXPORT extern "C" __attribute__((visibility("default")))
#endif
