// The stand-in SDK library's seven exports: the SDK's calling shape, talking to the simulated
// DVR over the protocol of docs/protocol.md. Our programs load it by default.

#include "sdk/SdkExports.h"
#include "standin/StandInLibrary.h"

namespace {

using namespace dvr;
using dvr::standin::StandInLibrary;

// Made on the first call and destroyed at unload, after every transfer has been stopped.
StandInLibrary& library() {
    static StandInLibrary instance;
    return instance;
}

}  // namespace

DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_initialise(std::int32_t, std::int32_t) {
    library();
    return 1;
}

DVRSDK_EXPORT SdkHandle DVRSDK_CALL CLIENT_LoginEx(const char* address, std::uint16_t port, const char* user,
                                                   const char* password, std::int32_t /*mode*/, void* /*reserved*/,
                                                   DeviceInfo* deviceInfo, std::int32_t* error) {
    return library().login(address, port, user, password, deviceInfo, error);
}

DVRSDK_EXPORT std::int32_t DVRSDK_CALL CLIENT_Logout(SdkHandle login) { return library().logout(login); }

DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_query_channel_names(SdkHandle login, ChannelNameBuffer* names,
                                                               std::int32_t bufferBytes, std::int32_t* channelCount,
                                                               std::int32_t waitMs) {
    return library().channelNames(login, names, bufferBytes, channelCount, waitMs);
}

// The record type, card id, wait and flags arguments have no meaning for the simulator; the
// number of records is bounded by the buffer and by the protocol's 1000.
DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_query_record_files(SdkHandle login, std::int32_t channel,
                                                              std::int32_t /*recordType*/, const SdkTime* start,
                                                              const SdkTime* end, const char* /*cardId*/,
                                                              RecordFileInfo* records, std::int32_t bufferBytes,
                                                              std::int32_t* count, std::int32_t /*waitMs*/,
                                                              std::int32_t /*flags*/) {
    return library().recordFiles(login, channel, start, end, records, bufferBytes, count);
}

DVRSDK_EXPORT SdkHandle DVRSDK_CALL dvr_download_record_file(SdkHandle login, const RecordFileInfo* file,
                                                             const char* savePath, DownloadProgressCallback callback,
                                                             SdkUserValue userValue) {
    return library().download(login, file, savePath, callback, userValue);
}

DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_stop_download(SdkHandle download) {
    return library().stopDownload(download);
}
