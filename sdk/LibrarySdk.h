#pragma once
// A DvrSdk that loads an SDK library at run time and forwards every call to it: by symbol name
// on Linux (names from the settings), by ordinal on Windows, as the maker's library exports them.
// Every text crosses here in the library's encoding (the `encoding` setting) and nowhere else.

#include <memory>
#include <stdexcept>
#include <string>

#include "sdk/DvrSdk.h"
#include "sdk/SdkLibrarySettings.h"

namespace dvr {

/// The library or one of its operations could not be loaded. The text names the path or the
/// symbol and carries the loader's own reason.
class SdkLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LibrarySdk final : public DvrSdk {
public:
    /// Loads the library and resolves all seven operations; throws SdkLoadError.
    explicit LibrarySdk(const SdkLibrarySettings& settings);
    ~LibrarySdk() override;
    LibrarySdk(const LibrarySdk&) = delete;
    LibrarySdk& operator=(const LibrarySdk&) = delete;

    const std::string& libraryPath() const { return path_; }

    std::int32_t initialise(std::int32_t first, std::int32_t second) override;
    SdkHandle CLIENT_LoginEx(const char* address, std::uint16_t port, const char* user, const char* password,
                             std::int32_t mode, void* reserved, DeviceInfo* deviceInfo, std::int32_t* error) override;
    std::int32_t CLIENT_Logout(SdkHandle login) override;
    std::int32_t queryChannelNames(SdkHandle login, ChannelNameBuffer* names, std::int32_t bufferBytes,
                                   std::int32_t* channelCount, std::int32_t waitMs) override;
    std::int32_t queryRecordFiles(SdkHandle login, std::int32_t channel, std::int32_t recordType, const SdkTime* start,
                                  const SdkTime* end, const char* cardId, RecordFileInfo* records,
                                  std::int32_t bufferBytes, std::int32_t* count, std::int32_t waitMs,
                                  std::int32_t flags) override;
    SdkHandle downloadRecordFile(SdkHandle login, const RecordFileInfo* file, const char* savePath,
                                 DownloadProgressCallback callback, SdkUserValue userValue) override;
    std::int32_t stopDownload(SdkHandle download) override;
    std::string channelNameText(std::string_view bytes) const override;
    std::vector<std::string> charactersNotRepresentable(std::string_view utf8) const override;
    const LoginErrorTable& loginErrors() const override { return loginErrorsOfLibrary(path_); }

    SdkTextEncoding encoding() const { return encoding_; }

private:
    struct Functions;
    std::string path_;
    SdkTextEncoding encoding_;
    void* module_ = nullptr;
    std::unique_ptr<Functions> functions_;
};

}  // namespace dvr
