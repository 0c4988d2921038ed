/*
 * Tests whether one identity is a shorter listing of another; twin is not compared.
 */
#include "ledger/RecordingIdentity.h"

namespace dvr {

bool isEarlierCopyOf(const RecordingIdentity& earlier, const RecordingIdentity& later) {
    // Same end and same size make it the same recording, not an earlier copy.
    return earlier.host == later.host && earlier.port == later.port && earlier.channel == later.channel &&
           earlier.start == later.start && earlier.end <= later.end && earlier.sizeKb <= later.sizeKb &&
           !(earlier.end == later.end && earlier.sizeKb == later.sizeKb);
}

}  // namespace dvr
