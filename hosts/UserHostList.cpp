#include "hosts/UserHostList.h"

#include <cstdlib>
#include <string>

#include "hosts/HostFile.h"

namespace dvr {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// Windows keeps the environment in UTF-16; the narrow getenv would give the ANSI code page.
fs::path environmentPath(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value && *value ? fs::path(value) : fs::path();
}
#else
fs::path environmentPath(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path();
}
#endif

}  // namespace

fs::path userHostListPath() {
    // The folder Qt names the application data location of organisation "dvrfetch",
    // application "dvrfetch", which is where the desktop program keeps its list.
#if defined(_WIN32)
    fs::path base = environmentPath(L"APPDATA");
    if (base.empty()) base = ".";
#else
    fs::path base = environmentPath("XDG_DATA_HOME");
    if (!base.is_absolute()) {
        base = environmentPath("HOME");
        if (base.empty()) base = ".";
        base /= ".local/share";
    }
#endif
    return base / "dvrfetch" / "dvrfetch" / kDefaultHostFileName;
}

}  // namespace dvr
