/*
 * Binds the DvrSdk interface to a library opened at run time. The constructor opens the file,
 * using defaultLibraryPath when the settings give no path, and resolves seven operations into a
 * Functions table: by ordinal on Windows, by the settings' symbol names elsewhere. If any
 * operation is missing it closes the library again and throws. Each forwarding method then calls
 * through that table. Login and download first convert their text arguments from UTF-8 into the
 * configured encoding, and channel names are decoded back through the same encoding. A constructed
 * object has every pointer set, so no method checks them.
 */
#include "sdk/LibrarySdk.h"

#include "sdk/SdkExports.h"

#if defined(_WIN32)
#include <windows.h>

#include "text/Utf8Path.h"
#else
#include <dlfcn.h>
#endif

namespace dvr {

// Defined only here, so the header names no exported pointer type. Each pointer is null only until
// the constructor resolves it.
struct LibrarySdk::Functions {
    DvrInitialiseFn initialise = nullptr;
    DvrLoginFn login = nullptr;
    DvrLogoutFn logout = nullptr;
    DvrChannelNamesFn channelNames = nullptr;
    DvrRecordFilesFn recordFiles = nullptr;
    DvrDownloadFn download = nullptr;
    DvrStopDownloadFn stopDownload = nullptr;
};

namespace {

#if defined(_WIN32)
// The system's own words for the loader's last error, in UTF-8 like every text of ours: the ANSI
// form would be code page 936 bytes on Chinese Windows, unreadable once printed as UTF-8.
std::string lastLoaderError() {
    // Read before any other call can overwrite the thread's last error.
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the pointer passed in, hence the cast of &text. LocalFree below releases it. If
    // formatting fails, text stays null and the numeric code is shown instead.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text ? utf8FromWide(text) : ("error " + std::to_string(code));
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return reason;
}

// Our paths are UTF-8; the ANSI loader would miss a library in a folder named outside the
// system's code page.
void* openModule(const std::string& path) { return LoadLibraryW(pathFromUtf8(path).c_str()); }
void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

// The maker's library exports its operations by ordinal only.
template <typename Fn>
void resolve(void* module, Fn& target, const std::string& /*symbol*/, int ordinal, const std::string& path) {
    // MAKEINTRESOURCEA turns the ordinal into the pointer-shaped argument with which
    // GetProcAddress looks an export up by number instead of by name.
    FARPROC address = GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal));
    if (!address)
        throw SdkLoadError("SDK library " + path + " has no operation with ordinal " + std::to_string(ordinal) + ": " +
                           lastLoaderError());
    // FARPROC is the loader's placeholder type; the real type is the operation's own.
    target = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}
#else
// dlerror returns the most recent dl* failure and clears it, or null when none is pending.
std::string lastLoaderError() {
    const char* reason = dlerror();
    return reason ? reason : "unknown reason";
}

// RTLD_NOW binds all of the library's undefined symbols at load time, so a missing dependency
// fails here with the loader's reason rather than at a later call. RTLD_LOCAL keeps the library's
// symbols out of the process's global lookup.
void* openModule(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void closeModule(void* module) { dlclose(module); }

template <typename Fn>
void resolve(void* module, Fn& target, const std::string& symbol, int /*ordinal*/, const std::string& path) {
    // Clears any pending error, so the message after a failed dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(module, symbol.c_str());
    if (!address)
        throw SdkLoadError("SDK library " + path + " has no symbol '" + symbol + "': " + lastLoaderError());
    target = reinterpret_cast<Fn>(address);
}
#endif

}  // namespace

// path_ is fixed before the load, so every error message and loginErrors name the file actually
// tried.
LibrarySdk::LibrarySdk(const SdkLibrarySettings& settings)
    : path_(settings.libraryPath.empty() ? defaultLibraryPath() : settings.libraryPath),
      encoding_(settings.encoding),
      functions_(std::make_unique<Functions>()) {
    module_ = openModule(path_);
    if (!module_) throw SdkLoadError("Cannot load SDK library " + path_ + ": " + lastLoaderError());
    // Each call passes both a symbol name and an ordinal. The Windows resolve uses only the
    // ordinal; the other resolve uses only the name.
    try {
        resolve(module_, functions_->initialise, settings.initialiseSymbol, 1, path_);
        resolve(module_, functions_->login, settings.loginSymbol, 74, path_);
        resolve(module_, functions_->logout, settings.logoutSymbol, 6, path_);
        resolve(module_, functions_->channelNames, settings.channelNamesSymbol, 39, path_);
        resolve(module_, functions_->recordFiles, settings.recordFilesSymbol, 22, path_);
        resolve(module_, functions_->download, settings.downloadSymbol, 32, path_);
        resolve(module_, functions_->stopDownload, settings.stopDownloadSymbol, 33, path_);
    } catch (...) {
        closeModule(module_);
        module_ = nullptr;
        throw;
    }
}

// The library's threads may still be calling back into the process at exit, so a loaded SDK
// stays mapped for the life of the process, as it would if it were linked.
LibrarySdk::~LibrarySdk() = default;

std::int32_t LibrarySdk::initialise(std::int32_t first, std::int32_t second) {
    return functions_->initialise(first, second);
}

SdkHandle LibrarySdk::CLIENT_LoginEx(const char* address, std::uint16_t port, const char* user, const char* password,
                                     std::int32_t mode, void* reserved, DeviceInfo* deviceInfo, std::int32_t* error) {
    // Null text arguments become empty strings before conversion. The converted strings live until
    // the call returns, so the c_str pointers stay valid for the whole call.
    const std::string sdkAddress = toSdkText(address ? address : "", encoding_);
    const std::string sdkUser = toSdkText(user ? user : "", encoding_);
    const std::string sdkPassword = toSdkText(password ? password : "", encoding_);
    return functions_->login(sdkAddress.c_str(), port, sdkUser.c_str(), sdkPassword.c_str(), mode, reserved, deviceInfo,
                             error);
}

std::int32_t LibrarySdk::CLIENT_Logout(SdkHandle login) { return functions_->logout(login); }

// The buffer is filled in the library's encoding. Callers decode each 32-byte slot through
// channelNameText.
std::int32_t LibrarySdk::queryChannelNames(SdkHandle login, ChannelNameBuffer* names, std::int32_t bufferBytes,
                                           std::int32_t* channelCount, std::int32_t waitMs) {
    return functions_->channelNames(login, names, bufferBytes, channelCount, waitMs);
}

std::int32_t LibrarySdk::queryRecordFiles(SdkHandle login, std::int32_t channel, std::int32_t recordType,
                                          const SdkTime* start, const SdkTime* end, const char* cardId,
                                          RecordFileInfo* records, std::int32_t bufferBytes, std::int32_t* count,
                                          std::int32_t waitMs, std::int32_t flags) {
    return functions_->recordFiles(login, channel, recordType, start, end, cardId, records, bufferBytes, count, waitMs,
                                   flags);
}

SdkHandle LibrarySdk::downloadRecordFile(SdkHandle login, const RecordFileInfo* file, const char* savePath,
                                         DownloadProgressCallback callback, SdkUserValue userValue) {
    // The save path is converted like the login texts, so the library receives it in its own
    // encoding.
    const std::string sdkPath = toSdkText(savePath ? savePath : "", encoding_);
    return functions_->download(login, file, sdkPath.c_str(), callback, userValue);
}

std::int32_t LibrarySdk::stopDownload(SdkHandle download) { return functions_->stopDownload(download); }

// A character cut in two by the slot's end is dropped before decoding, rather than becoming
// U+FFFD.
std::string LibrarySdk::channelNameText(std::string_view bytes) const {
    return fromSdkFieldText(bytes, encoding_);
}

// With UTF-8 the list is always empty.
std::vector<std::string> LibrarySdk::charactersNotRepresentable(std::string_view utf8) const {
    return charactersNotIn(utf8, encoding_);
}

}  // namespace dvr
