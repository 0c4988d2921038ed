#include "text/ProgramArguments.h"

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>

#include <memory>

#include "text/Utf8Path.h"
#endif

namespace dvr {

namespace {

#if defined(_WIN32)
struct LocalFreeDeleter {
    void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

// The same split of the command line that the C runtime makes for argv, without the detour
// through the ANSI code page. Empty when the system cannot split it.
std::vector<std::string> systemArguments() {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreeDeleter> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!arguments) return {};
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) texts.push_back(utf8FromWide(arguments.get()[i]));
    return texts;
}
#endif

}  // namespace

ProgramArguments::ProgramArguments(int argc, char** argv) {
#if defined(_WIN32)
    texts_ = systemArguments();
#endif
    // Not on Windows, or the system could not split its command line: argv as given.
    if (texts_.empty())
        for (int i = 0; i < argc; ++i) texts_.emplace_back(argv[i]);
    pointers_.reserve(texts_.size() + 1);
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

}  // namespace dvr
