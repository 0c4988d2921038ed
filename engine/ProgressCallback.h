#pragma once
// The SDK's progress callback. The C interface carries only a user value, so the callback finds
// the live download session through the one pointer the session sets for its lifetime.

#include <cstdint>

#include "sdk/DvrSdk.h"

namespace dvr {

/// Hands the report to the live session, under its TaskLock; dropped when no session is live.
extern "C" void DVRSDK_CALL dvrfetchProgressCallback(SdkHandle downloadHandle, std::int32_t totalKb,
                                                     std::int32_t receivedKb, SdkUserValue userValue);

}  // namespace dvr
