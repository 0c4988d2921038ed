#include "query/ChannelNames.h"

#include <cstring>
#include <string_view>

namespace dvr {

std::string cleanChannelName(std::string name) {
    static constexpr std::string_view kReplaced = "/:.-?@# &";
    for (char& character : name)
        if (kReplaced.find(character) != std::string_view::npos) character = '_';
    // Bytes the library's encoding does not define came out as U+FFFD, which code page 936
    // cannot hold: left in, every file of the channel would be refused on such a system.
    static constexpr std::string_view kUndecodable = "\xEF\xBF\xBD";
    for (std::size_t at = name.find(kUndecodable); at != std::string::npos; at = name.find(kUndecodable, at + 1))
        name.replace(at, kUndecodable.size(), "_");
    return name;
}

std::string channelName(const DvrSdk& sdk, const ChannelNameBuffer& names, int channel) {
    const char* slot = names.slot[channel];
    const void* terminator = std::memchr(slot, 0, ChannelNameBuffer::kSlotBytes);
    const std::size_t length = terminator ? static_cast<std::size_t>(static_cast<const char*>(terminator) - slot)
                                          : static_cast<std::size_t>(ChannelNameBuffer::kSlotBytes);
    return cleanChannelName(sdk.channelNameText(std::string_view(slot, length)));
}

}  // namespace dvr
