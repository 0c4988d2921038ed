/*
 * Produces repeatable pseudo-random bytes for any offset range. Word w of a recording is
 * splitmix64(seed + w), so generateContent can start anywhere without producing the earlier bytes.
 */
#include "sim/ContentGenerator.h"

namespace dvr::sim {

namespace {
std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}
}  // namespace

std::uint64_t contentSeed(int channel, std::int64_t start) {
    return (static_cast<std::uint64_t>(channel) << 40) ^ static_cast<std::uint64_t>(start);
}

void generateContent(std::uint64_t seed, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    // Leading bytes up to a word boundary, then whole words, then the tail.
    while (done < size && (offset + done) % 8 != 0) {
        const std::uint64_t at = offset + done;
        out[done++] = static_cast<std::uint8_t>(splitmix64(seed + at / 8) >> (8 * (at % 8)));
    }
    std::uint64_t word = (offset + done) / 8;
    for (; size - done >= 8; done += 8, ++word) {
        const std::uint64_t value = splitmix64(seed + word);
        for (int i = 0; i < 8; ++i) out[done + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    if (done < size) {
        const std::uint64_t value = splitmix64(seed + word);
        // The tail takes the low bytes of the next word, matching what a later call starting at
        // that word boundary would produce.
        for (int i = 0; done < size; ++i) out[done++] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace dvr::sim
