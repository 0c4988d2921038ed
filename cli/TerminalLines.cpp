#include "cli/TerminalLines.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace dvr::cli {

namespace {

bool isTerminalStream(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace

TerminalLines::TerminalLines(std::FILE* stream) : stream_(stream), terminal_(isTerminalStream(stream)) {}

void TerminalLines::redraw(const std::vector<std::string>& lines) {
    if (drawnLines_ > 0) std::fprintf(stream_, "\x1b[%dA", drawnLines_);
    for (const std::string& line : lines) std::fprintf(stream_, "\r\x1b[2K%s\n", fitted(line).c_str());
    // Clearing to the end of the screen removes what a taller frame left below.
    std::fprintf(stream_, "\x1b[J");
    drawnLines_ = static_cast<int>(lines.size());
}

void TerminalLines::print(const std::string& line) { std::fprintf(stream_, "%s\n", line.c_str()); }

// A line wider than the terminal wraps, and moving the cursor up would then miss it.
std::string TerminalLines::fitted(std::string line) const {
#if !defined(_WIN32)
    winsize size{};
    if (ioctl(fileno(stream_), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return line;
    std::size_t columns = 0;  // roughly: CJK characters take two columns, others one
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t width = bytes >= 3 ? 2 : 1;
        if (columns + width >= size.ws_col) {
            line.resize(i);
            break;
        }
        columns += width;
        i += bytes;
    }
#endif
    return line;
}

}  // namespace dvr::cli
