#pragma once
// Deterministic content for recordings without a file: byte o of a recording is byte (o % 8),
// little-endian, of splitmix64(seed + o / 8), with seed = (channel << 40) ^ start, `start` in
// civil seconds. Any range can be produced on its own, so the server streams it chunk by chunk
// and a test can check a downloaded file without keeping a copy.

#include <cstddef>
#include <cstdint>

namespace dvr::sim {

std::uint64_t contentSeed(int channel, std::int64_t start);

void generateContent(std::uint64_t seed, std::uint64_t offset, std::uint8_t* out, std::size_t size);

}  // namespace dvr::sim
