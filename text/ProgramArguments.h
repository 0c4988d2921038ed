#pragma once
// A program's command-line arguments as UTF-8, the encoding of every text inside our programs.
// On Windows they come from the system's UTF-16 command line: the argv that main receives there
// holds them in the ANSI code page, which turns every character outside it into '?' (a folder
// named 录像 on a Western system). Elsewhere argv is UTF-8 already and is taken as given.

#include <string>
#include <vector>

namespace dvr {

class ProgramArguments {
public:
    ProgramArguments(int argc, char** argv);
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    /// For parsers that take main's shape (CLI11's parse(argc, argv)); valid while this lives.
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

    const std::vector<std::string>& texts() const { return texts_; }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;  // into texts_, then a null pointer, as main's argv ends
};

}  // namespace dvr
