#include "query/ChannelNames.h"

#include <cstring>
#include <string_view>

namespace dvr {

void cleanChannelNames(ChannelNameBuffer& names) {
    static constexpr std::string_view kReplaced = "/:.-?@# &";
    for (auto& slot : names.slot)
        for (char& byte : slot)
            if (kReplaced.find(byte) != std::string_view::npos) byte = '_';
}

std::string channelName(const DvrSdk& sdk, const ChannelNameBuffer& names, int channel) {
    const char* slot = names.slot[channel];
    const void* terminator = std::memchr(slot, 0, ChannelNameBuffer::kSlotBytes);
    const std::size_t length = terminator ? static_cast<std::size_t>(static_cast<const char*>(terminator) - slot)
                                          : static_cast<std::size_t>(ChannelNameBuffer::kSlotBytes);
    return sdk.channelNameText(std::string_view(slot, length));
}

}  // namespace dvr
