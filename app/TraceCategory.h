#pragma once
// The developer trace category "dvrfetch.trace", off by default
// (QT_LOGGING_RULES="dvrfetch.trace.debug=true" turns it on).

#include <QLoggingCategory>

namespace dvr {

Q_DECLARE_LOGGING_CATEGORY(traceCategory)

/// Routes the engine's debug trace texts to the category (and to the debugger on Windows).
void installTraceSink();

}  // namespace dvr
