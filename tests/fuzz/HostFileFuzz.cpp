// libFuzzer target for the host file reader: any bytes must either load or fail with
// HostFileError, and what was kept must save and load back to the same bytes. Crashes,
// leaks, undefined behaviour and oversized allocations are caught by the sanitizers and by
// the -malloc_limit_mb that scripts/fuzz.sh passes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/hosts/HostFileInvariant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure =
        dvr::test::checkHostFileInvariant(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "host file invariant broken: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
