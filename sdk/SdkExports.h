#pragma once
// The C calling shape of the seven exported operations, shared by the loader and by libraries
// that implement them (the stand-in library, the test recorder library).

#include <type_traits>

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

#if defined(_WIN32) && !defined(_WIN64)
// 32-bit Windows has more than one calling convention, and the maker's library uses the
// standard one (the callee removes the arguments) for its operations and for the progress
// callback. Calling through a pointer of another convention corrupts the stack on the first
// call, so the types are pinned here, where the compiler tells them apart.
static_assert(std::is_same_v<DvrInitialiseFn, std::int32_t(__stdcall*)(std::int32_t, std::int32_t)>);
static_assert(std::is_same_v<DvrLoginFn, dvr::SdkHandle(__stdcall*)(const char*, std::uint16_t, const char*,
                                                                    const char*, std::int32_t, void*,
                                                                    dvr::DeviceInfo*, std::int32_t*)>);
static_assert(std::is_same_v<DvrLogoutFn, std::int32_t(__stdcall*)(dvr::SdkHandle)>);
static_assert(std::is_same_v<DvrChannelNamesFn, std::int32_t(__stdcall*)(dvr::SdkHandle, dvr::ChannelNameBuffer*,
                                                                         std::int32_t, std::int32_t*, std::int32_t)>);
static_assert(std::is_same_v<DvrRecordFilesFn,
                             std::int32_t(__stdcall*)(dvr::SdkHandle, std::int32_t, std::int32_t, const dvr::SdkTime*,
                                                      const dvr::SdkTime*, const char*, dvr::RecordFileInfo*,
                                                      std::int32_t, std::int32_t*, std::int32_t, std::int32_t)>);
static_assert(std::is_same_v<DvrDownloadFn,
                             dvr::SdkHandle(__stdcall*)(dvr::SdkHandle, const dvr::RecordFileInfo*, const char*,
                                                        void(__stdcall*)(dvr::SdkHandle, std::int32_t, std::int32_t,
                                                                         dvr::SdkUserValue),
                                                        dvr::SdkUserValue)>);
static_assert(std::is_same_v<DvrStopDownloadFn, std::int32_t(__stdcall*)(dvr::SdkHandle)>);
static_assert(std::is_same_v<dvr::DownloadProgressCallback,
                             void(__stdcall*)(dvr::SdkHandle, std::int32_t, std::int32_t, dvr::SdkUserValue)>);
// Pointers of any other convention are a different type to the compiler: the checks above can fail.
static_assert(!std::is_same_v<DvrLogoutFn, std::int32_t(__cdecl*)(dvr::SdkHandle)>);
#endif

#if defined(_WIN32)
// A Windows library lists its exports, with their ordinals, in its .def file. Marking them
// dllexport as well would add a second, decorated name for each (CLIENT_Logout@4) on 32-bit
// Windows, and take ordinals the maker's numbering does not have.
#define DVRSDK_EXPORT extern "C"
#else
#define DVRSDK_EXPORT extern "C" __attribute__((visibility("default")))
#endif
