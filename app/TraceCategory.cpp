/*
 * Defines the trace category, with debug output off by default, and hands the engine a sink that
 * sends each UTF-8 trace text to it and, on Windows, to the debugger too.
 */
#include "app/TraceCategory.h"

#include <string>

#include "engine/DebugTrace.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace dvr {

Q_LOGGING_CATEGORY(traceCategory, "dvrfetch.trace", QtWarningMsg)

void installTraceSink() {
    setDebugTraceSink([](std::string_view text) {
        qCDebug(traceCategory).noquote() << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
#if defined(_WIN32)
        OutputDebugStringW(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdWString().c_str());
#endif
    });
}

}  // namespace dvr
