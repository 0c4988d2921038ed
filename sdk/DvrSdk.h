#pragma once
// The seven operations of the DVR SDK that dvrfetch uses, in the library's own argument order.
// Handles and the user value are pointer-sized; every other argument fills one 32-bit slot.
// Texts handed to these operations are UTF-8; an implementation that talks to a library
// converts them to the library's encoding, and converts what comes back (channel names).

#include <cstdint>

#include <string>
#include <string_view>
#include <vector>

#include "sdk/LoginErrorTable.h"
#include "sdk/SdkRecords.h"
#include "text/Cp936.h"

#if defined(_WIN32) && !defined(_WIN64)
#define DVRSDK_CALL __stdcall
#else
#define DVRSDK_CALL
#endif

namespace dvr {

using SdkHandle = std::intptr_t;     // login or download handle; 0 means failure
using SdkUserValue = std::uintptr_t;  // handed back untouched to the progress callback

/// Called on a thread of the library's while a file downloads, and once more with
/// receivedKb == kFileEnded when the file has ended (complete or cut).
extern "C" {
typedef void(DVRSDK_CALL* DownloadProgressCallback)(SdkHandle downloadHandle, std::int32_t totalKb,
                                                    std::int32_t receivedKb, SdkUserValue userValue);
}

inline constexpr std::int32_t kFileEnded = -1;

/// The port DVRs listen on unless told otherwise; the new-task dialog offers it.
inline constexpr std::int32_t kDefaultPort = 9901;

class DvrSdk {
public:
    virtual ~DvrSdk() = default;

    /// Ordinal 1. Called once with 0, 0; the result is not relied on.
    virtual std::int32_t initialise(std::int32_t first, std::int32_t second) = 0;

    /// Ordinal 74. Returns the login handle, 0 on failure. Only the low 16 bits of the port count.
    virtual SdkHandle CLIENT_LoginEx(const char* address, std::uint16_t port, const char* user,
                                     const char* password, std::int32_t mode, void* reserved,
                                     DeviceInfo* deviceInfo, std::int32_t* error) = 0;

    /// Ordinal 6.
    virtual std::int32_t CLIENT_Logout(SdkHandle login) = 0;

    /// Ordinal 39. Fills `names` (bufferBytes long) with 32-byte channel name slots.
    virtual std::int32_t queryChannelNames(SdkHandle login, ChannelNameBuffer* names, std::int32_t bufferBytes,
                                           std::int32_t* channelCount, std::int32_t waitMs) = 0;

    /// Ordinal 22. Writes at most bufferBytes / sizeof(RecordFileInfo) records into `records`
    /// and their number into `count`. Non-zero on success.
    virtual std::int32_t queryRecordFiles(SdkHandle login, std::int32_t channel, std::int32_t recordType,
                                          const SdkTime* start, const SdkTime* end, const char* cardId,
                                          RecordFileInfo* records, std::int32_t bufferBytes, std::int32_t* count,
                                          std::int32_t waitMs, std::int32_t flags) = 0;

    /// Ordinal 32. Starts downloading one recording into `savePath`. Returns the download
    /// handle, 0 when refused.
    virtual SdkHandle downloadRecordFile(SdkHandle login, const RecordFileInfo* file, const char* savePath,
                                         DownloadProgressCallback callback, SdkUserValue userValue) = 0;

    /// Ordinal 33.
    virtual std::int32_t stopDownload(SdkHandle download) = 0;

    /// A channel name's bytes as this library wrote them, as UTF-8. Libraries speak code page
    /// 936 unless they say otherwise. The name fills a fixed-width slot, whose end may cut its
    /// last character in two: that half is dropped.
    virtual std::string channelNameText(std::string_view bytes) const {
        return cp936ToUtf8(bytes.substr(0, cp936CompleteLength(bytes)));
    }

    /// The characters of a UTF-8 text (a save path) that this library's encoding cannot hold,
    /// each once, in order; empty when the library can be handed the text as it is. A path the
    /// library cannot hold reaches it with '?' in place of those characters, and it would then
    /// write somewhere else or fail to open its own file.
    virtual std::vector<std::string> charactersNotRepresentable(std::string_view utf8) const {
        return charactersNotInCp936(utf8);
    }

    /// What this library means by the codes its login writes. None unless the binding knows
    /// the library.
    virtual const LoginErrorTable& loginErrors() const { return unknownLibraryLoginErrors(); }
};

}  // namespace dvr
