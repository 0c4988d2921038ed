/*
 * Switches a Windows console's output to UTF-8 on construction and restores the earlier code page
 * on destruction, only when the switch took effect.
 */
#include "text/Utf8Console.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dvr {

Utf8Console::Utf8Console() {
#if defined(_WIN32)
    const UINT previous = GetConsoleOutputCP();  // 0 when there is no console
    if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) previousOutputCodePage_ = previous;
#endif
}

Utf8Console::~Utf8Console() {
#if defined(_WIN32)
    if (previousOutputCodePage_ != 0) SetConsoleOutputCP(previousOutputCodePage_);
#endif
}

}  // namespace dvr
