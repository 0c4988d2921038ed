/*
 * Gathers, in one plain struct of fixed-size fields, the arguments the SDK entry points last
 * received, so a test can fetch them through a RecorderCallsFn and compare them field by field.
 */
#pragma once
// What the test recorder library saw, read back by the binding tests through recorder_calls.

#include "sdk/SdkExports.h"

struct RecorderCalls {
    int initialiseCount = 0;
    std::int32_t initialiseArgs[2] = {};
    // Text arguments are copied into zeroed 64-byte arrays rather than strings, so the struct
    // stays plain data; pointer arguments such as the reserved and card id ones keep only whether
    // they were null.
    char loginAddress[64] = {};
    char loginUser[64] = {};
    char loginPassword[64] = {};
    std::uint16_t loginPort = 0;
    std::int32_t loginMode = 0;
    bool loginReservedWasNull = false;
    dvr::SdkHandle logoutHandle = 0;
    dvr::SdkHandle namesHandle = 0;
    std::int32_t namesBufferBytes = 0;
    std::int32_t namesChannelCountIn = 0;
    std::int32_t namesWaitMs = 0;
    dvr::SdkHandle recordsHandle = 0;
    std::int32_t recordsChannel = 0;
    std::int32_t recordsType = 0;
    dvr::SdkTime recordsStart;
    dvr::SdkTime recordsEnd;
    bool recordsCardIdWasNull = false;
    std::int32_t recordsBufferBytes = 0;
    std::int32_t recordsWaitMs = 0;
    std::int32_t recordsFlags = 0;
    dvr::SdkHandle downloadHandle = 0;
    std::int32_t downloadFileSize = 0;
    char downloadPath[64] = {};
    dvr::SdkUserValue downloadUserValue = 0;
    dvr::SdkHandle stopHandle = 0;
};

typedef void (*RecorderCallsFn)(RecorderCalls*);
typedef void (*RecorderJoinFn)();
