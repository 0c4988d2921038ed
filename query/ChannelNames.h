#pragma once
// The channel names a DVR reports, as the query uses them in save paths: cleaned byte by byte
// over the whole buffer, then read slot by slot.

#include <string>

#include "sdk/DvrSdk.h"

namespace dvr {

/// Replaces each of the nine characters / : . - ? @ # space & by '_' over the whole buffer,
/// terminators or not.
void cleanChannelNames(ChannelNameBuffer& names);

/// Slot `channel` up to its first zero byte, or the whole slot when it has none, as UTF-8 (the
/// SDK binding knows the library's encoding).
std::string channelName(const DvrSdk& sdk, const ChannelNameBuffer& names, int channel);

}  // namespace dvr
