// libFuzzer target for the settings file reader (the file holds passwords): any bytes must
// either parse or fail with SettingsError; every key then either reads as one text or fails with
// SettingsError; the file we would write back must parse to the same keys and texts, and a text
// must survive being escaped and read again. Crashes, leaks, undefined behaviour and oversized
// allocations are caught by the sanitizers and by the -malloc_limit_mb that scripts/fuzz.sh
// passes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/IniDocument.h"
#include "config/IniText.h"
#include "config/SettingsError.h"

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "settings file invariant broken: %s\n", what.c_str());
    std::abort();
}

std::optional<std::string> readOrNothing(const dvr::IniDocument& document, const std::string& key) {
    try {
        return document.value(key);
    } catch (const dvr::SettingsError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    dvr::IniDocument document;
    try {
        document = dvr::IniDocument::parse(bytes, "fuzz.ini");
    } catch (const dvr::SettingsError&) {
        return 0;
    }
    const dvr::IniDocument again = dvr::IniDocument::parse(document.text(), "again.ini");
    if (again.keys() != document.keys()) broken("the keys change when the file is written back");
    if (again.text() != document.text()) broken("writing the file back is not stable");
    for (const std::string& key : document.keys()) {
        const std::optional<std::string> text = readOrNothing(document, key);
        if (readOrNothing(again, key) != text) broken("a value changes when the file is written back: " + key);
        if (!text) continue;
        if (dvr::unescapeIniValue(dvr::escapeIniValue(*text)) != *text) broken("a text does not survive escaping");
        dvr::IniDocument rewritten = again;
        rewritten.setValue(key, *text);
        const dvr::IniDocument reread = dvr::IniDocument::parse(rewritten.text(), "rewritten.ini");
        if (reread.value(key) != text) broken("a value set again reads back otherwise: " + key);
    }
    return 0;
}
