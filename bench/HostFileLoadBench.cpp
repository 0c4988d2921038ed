// What loading a hostile host file costs: peak memory and time for files shaped to make the
// reader allocate as much as it can per byte, each just under the size the reader accepts.
// Every case runs in a fresh process (this program started again with --load), so the peak
// resident size it reports belongs to that one load.
//
// Usage: host_file_load_bench [FILE_BYTES]   (default: just under the 16 MB limit)
//        host_file_load_bench --load FILE     (one load; prints its own figures)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hosts/HostFile.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace {

using namespace dvr;

constexpr std::size_t kJustUnderTheLimit = 16 * 1024 * 1024 - 64;

std::string le32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
            static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
}

std::string rowHeader(std::int32_t children, std::int32_t texts) {
    return le32(24) + le32(0) + le32(-1) + le32(-1) + le32(0) + le32(children) + le32(texts);
}

// A file of about `size` bytes: a fixed start, then as many copies of `unit` as fit, the
// start declaring how many there are.
struct HostileShape {
    const char* name;
    std::function<std::string(std::int32_t count)> start;
    std::string unit;

    std::string bytes(std::size_t size) const {
        const std::size_t startSize = start(0).size();
        const auto count = static_cast<std::int32_t>((size - startSize) / unit.size());
        std::string out = start(count);
        out.reserve(size);
        for (std::int32_t i = 0; i < count; ++i) out += unit;
        return out;
    }
};

const std::vector<HostileShape>& shapes() {
    static const std::vector<HostileShape> all{
        {"one row, empty texts (4-byte lengths)", [](std::int32_t n) { return le32(-1) + le32(1) + rowHeader(0, n); },
         le32(0)},
        {"one row, empty texts (1-byte lengths)", [](std::int32_t n) { return le32(1) + rowHeader(0, n); },
         std::string(1, '\0')},
        {"one row, 1-byte texts not in code page 936", [](std::int32_t n) { return le32(1) + rowHeader(0, n); },
         std::string("\x01\xFF", 2)},
        {"empty top-level rows", [](std::int32_t n) { return le32(-1) + le32(n); }, rowHeader(0, 0)},
        {"one row, empty children", [](std::int32_t n) { return le32(-1) + le32(1) + rowHeader(n, 0); },
         rowHeader(0, 0)},
        // Every level but the last claims more children than the file holds; the last one's
        // children fill the file, and the load ends early (read error) once they are read.
        {"255 nested rows, each claiming 2^31-1 children",
         [](std::int32_t) {
             std::string start = le32(-1) + le32(1);
             for (int level = 1; level < 256; ++level) start += rowHeader(INT32_MAX, 0);
             return start;
         },
         rowHeader(0, 0)},
    };
    return all;
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

void countRows(const std::vector<HostRow>& rows, std::size_t& rowCount, std::size_t& textCount) {
    for (const HostRow& row : rows) {
        ++rowCount;
        textCount += row.texts.size();
        countRows(row.children, rowCount, textCount);
    }
}

// Runs in the child: one load, figures on one line.
int loadOnce(const char* file) {
    const long baseline = statusKilobytes("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    std::vector<HostRow> rows;
    std::string error;
    try {
        loadHostFile(file, rows);
    } catch (const HostFileError& e) {
        error = e.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak = statusKilobytes("VmHWM");
    std::size_t rowCount = 0;
    std::size_t textCount = 0;
    countRows(rows, rowCount, textCount);
    std::printf("%ld %.3f %zu %zu %s\n", peak - baseline, seconds, rowCount, textCount,
                error.empty() ? "loaded" : error.c_str());
    return 0;
}

std::string runChild(const std::string& file) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string self = "/proc/self/exe";
    std::string flag = "--load";
    std::string path = file;
    char* argv[] = {self.data(), flag.data(), path.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
    close(pipeEnds[0]);
    if (spawned != 0) return "spawn failed";
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed (" + std::to_string(status) + ")";
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--load") return loadOnce(argv[2]);
    const std::size_t size = argc == 2 ? std::strtoull(argv[1], nullptr, 10) : kJustUnderTheLimit;

    test::TempFolder folder;
    std::printf("%-48s %9s %11s %8s %8s  %s\n", "file shape", "file MB", "peak+ MB", "x file", "seconds",
                "rows texts result");
    for (const HostileShape& shape : shapes()) {
        const std::string file = (folder / "IPAddress.dat").string();
        {
            const std::string bytes = shape.bytes(size);
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        const std::string figures = runChild(file);
        long peakKilobytes = 0;
        double seconds = 0;
        int consumed = 0;
        if (std::sscanf(figures.c_str(), "%ld %lf %n", &peakKilobytes, &seconds, &consumed) < 2) {
            std::printf("%-48s %s\n", shape.name, figures.c_str());
            continue;
        }
        const double fileMegabytes = static_cast<double>(size) / (1024 * 1024);
        const double peakMegabytes = static_cast<double>(peakKilobytes) / 1024;
        std::printf("%-48s %9.1f %11.1f %8.1f %8.3f  %s\n", shape.name, fileMegabytes, peakMegabytes,
                    peakMegabytes / fileMegabytes, seconds, figures.c_str() + consumed);
    }
    return 0;
}
