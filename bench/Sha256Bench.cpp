// SHA-256 of a fetched recording as the file-end hook computes it (sync/Sha256), on one core.
// bench/hash_rate.sh runs it beside sha256sum on the same file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sync/Sha256.h"

namespace {

// Big enough that the read-ahead and the page cache look as they do for a recording.
constexpr std::size_t kFileBytes = 256u << 20;

std::filesystem::path benchFile() {
    static const std::filesystem::path file = [] {
        const char* given = std::getenv("DVRFETCH_HASH_BENCH_FILE");
        std::filesystem::path path = given ? given : std::filesystem::temp_directory_path() / "dvrfetch-hash-bench.bin";
        std::error_code error;
        if (std::filesystem::file_size(path, error) != kFileBytes || error) {
            std::mt19937_64 random(42);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            std::string block(1 << 20, '\0');
            for (std::size_t written = 0; written < kFileBytes; written += block.size()) {
                for (std::size_t i = 0; i < block.size(); i += 8) {
                    const std::uint64_t value = random();
                    std::memcpy(&block[i], &value, 8);
                }
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        return path;
    }();
    return file;
}

void Sha256OfRecording(benchmark::State& state) {
    const std::filesystem::path file = benchFile();
    for (auto _ : state) benchmark::DoNotOptimize(dvr::sha256OfFile(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(Sha256OfRecording)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
