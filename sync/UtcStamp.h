#pragma once
// The UTC time in the compact form our kept-aside file names carry: 20240501T031500Z. Free of
// ':' so the name is valid on Windows too, and it sorts by time.

#include <chrono>
#include <string>

namespace dvr {

std::string compactUtcStamp(std::chrono::system_clock::time_point when);

}  // namespace dvr
