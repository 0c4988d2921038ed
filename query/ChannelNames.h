#pragma once
// The channel names a DVR reports, as the query uses them in save paths. The library writes
// them in its own encoding (code page 936 for the maker's library on Chinese Windows), where
// '@' and other ASCII bytes are also the second byte of many Chinese characters: a name is
// decoded first and only then cleaned character by character, so 花園門口 stays 花園門口.

#include <string>

#include "sdk/DvrSdk.h"

namespace dvr {

/// Replaces each of the nine characters / : . - ? @ # space & of a decoded (UTF-8) name by '_',
/// and so each U+FFFD (bytes that did not decode). UTF-8 never uses an ASCII byte inside a
/// multi-byte character, so no character is cut.
std::string cleanChannelName(std::string name);

/// Slot `channel` up to its first zero byte, or the whole slot when it has none, decoded by the
/// SDK binding (it knows the library's encoding) and then cleaned.
std::string channelName(const DvrSdk& sdk, const ChannelNameBuffer& names, int channel);

}  // namespace dvr
