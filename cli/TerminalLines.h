#pragma once
// Progress lines on a terminal, redrawn in place; on a log or a pipe, plain lines as they come.
// Shared by the commands that show progress (download, sync).

#include <cstdio>
#include <string>
#include <vector>

namespace dvr::cli {

class TerminalLines {
public:
    explicit TerminalLines(std::FILE* stream);

    bool isTerminal() const { return terminal_; }
    /// On a terminal: replaces the lines drawn last time with these, each cut to the width.
    void redraw(const std::vector<std::string>& lines);
    /// One plain line (a log or a pipe).
    void print(const std::string& line);
    void flush() { std::fflush(stream_); }

private:
    std::string fitted(std::string line) const;

    std::FILE* stream_;
    bool terminal_;
    int drawnLines_ = 0;
};

}  // namespace dvr::cli
