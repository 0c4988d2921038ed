#pragma once
// Fixed developer trace texts at a few points of the query and the task runner. They go to
// whatever sink the front end installs (a logging category in the desktop program) and are
// never shown to the user.

#include <functional>
#include <string_view>

namespace dvr {

using DebugTraceSink = std::function<void(std::string_view)>;

void setDebugTraceSink(DebugTraceSink sink);
void debugTrace(std::string_view text);

}  // namespace dvr
