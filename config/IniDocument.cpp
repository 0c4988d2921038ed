#include "config/IniDocument.h"

#include <algorithm>

#include "config/IniText.h"
#include "config/SettingsError.h"

namespace dvr {

namespace {

// QSettings's name for the keys outside any group; a group really called "General" is
// written as "%General" so the two never meet.
constexpr std::string_view kGeneralSection = "General";

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
           });
}

bool isUnder(std::string_view key, std::string_view group) {
    return key.size() > group.size() && key.substr(0, group.size()) == group && key[group.size()] == '/';
}

// One logical line: a backslash at the very end joins the next physical line, as QSettings
// reads it (the value's reader then drops the escaped line break).
struct LogicalLine {
    std::string_view text;
    int number = 0;
};

std::vector<LogicalLine> logicalLines(std::string_view text) {
    std::vector<LogicalLine> lines;
    int number = 1;
    std::size_t start = 0;
    int startNumber = 1;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && text[i] != '\n' && text[i] != '\r') continue;
        std::size_t backslashes = 0;
        while (backslashes < i - start && text[i - 1 - backslashes] == '\\') ++backslashes;
        const std::size_t breakLength = !end && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        if (!end && backslashes % 2 == 1) {  // continued: keep the break inside this line
            i += breakLength - 1;
            ++number;
            continue;
        }
        // A backslash that ends the file continues nothing and escapes nothing: QSettings drops
        // it, and so do we (written back, it would join the line after it).
        const std::size_t dangling = end && backslashes % 2 == 1 ? 1 : 0;
        lines.push_back({text.substr(start, i - start - dangling), startNumber});
        i += end ? 0 : breakLength - 1;
        start = i + 1;
        startNumber = ++number;
    }
    return lines;
}

// A value whose last line break is escaped, or that ends in a lone backslash, continues into
// nothing: the escaped break and the lone backslash read as nothing, and written back as they
// stood they would join the line after them (so the file would change each time it is saved).
// They are kept without them, and without the blanks they leave at the end; the value reads
// the same.
std::string_view withoutDanglingContinuation(std::string_view value) {
    for (;;) {
        std::string_view kept = value;
        // Blanks at the end of a line are no part of its value (the line is trimmed when read).
        while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r' || kept.back() == ' ' || kept.back() == '\t'))
            kept.remove_suffix(1);
        std::size_t backslashes = 0;
        while (backslashes < kept.size() && kept[kept.size() - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 1) kept.remove_suffix(1);
        if (kept.size() == value.size()) return value;
        value = kept;
    }
}

std::string errorAt(const std::string& fileName, int line, const std::string& what) {
    return "the settings file " + fileName + ", line " + std::to_string(line) + ": " + what;
}

}  // namespace

IniDocument IniDocument::parse(std::string_view text, const std::string& fileName) {
    IniDocument document;
    document.fileName_ = fileName;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark from an editor
    Section* section = nullptr;
    for (const LogicalLine& line : logicalLines(text)) {
        const std::string_view content = trimmed(line.text);
        if (content.empty() || content.front() == ';' || content.front() == '#') continue;
        try {
            if (content.front() == '[') {
                if (content.back() != ']') throw IniSyntaxError("a section's name has no closing ']'");
                const std::string_view written = trimmed(content.substr(1, content.size() - 2));
                const std::string group = equalsIgnoringCase(written, kGeneralSection) ? ""
                                          : written == "%General"                     ? std::string(kGeneralSection)
                                                                                      : unescapeIniKey(written);
                section = &document.sectionFor(group);
                if (section->entries.empty()) section->writtenName = std::string(written);
                continue;
            }
            const std::size_t equals = content.find('=');
            if (equals == std::string_view::npos) throw IniSyntaxError("the line is no key=value pair");
            const std::string_view writtenKey = trimmed(content.substr(0, equals));
            if (writtenKey.empty()) throw IniSyntaxError("a value has no key");
            if (!section) section = &document.sectionFor("");
            const std::string relative = unescapeIniKey(writtenKey);
            const std::string key = section->group.empty() ? relative : section->group + "/" + relative;
            // A key given twice means its last value, as in QSettings.
            for (Section& earlier : document.sections_)
                std::erase_if(earlier.entries, [&key](const Entry& entry) { return entry.key == key; });
            section->entries.push_back(
                {key, std::string(writtenKey), std::string(withoutDanglingContinuation(content.substr(equals + 1))),
                 line.number});
        } catch (const IniSyntaxError& error) {
            throw SettingsError(errorAt(fileName, line.number, error.what()));
        }
    }
    return document;
}

IniDocument::Entry* IniDocument::find(std::string_view key) {
    return const_cast<Entry*>(static_cast<const IniDocument*>(this)->find(key));
}

const IniDocument::Entry* IniDocument::find(std::string_view key) const {
    for (const Section& section : sections_)
        for (const Entry& entry : section.entries)
            if (entry.key == key) return &entry;
    return nullptr;
}

IniDocument::Section& IniDocument::sectionFor(const std::string& group) {
    for (Section& section : sections_)
        if (section.group == group) return section;
    std::string writtenName = group.empty()                  ? std::string(kGeneralSection)
                              : group == kGeneralSection ? "%" + std::string(kGeneralSection)
                                                             : escapeIniKey(group);
    sections_.push_back({std::move(writtenName), group, {}});
    return sections_.back();
}

bool IniDocument::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::string> IniDocument::value(std::string_view key) const {
    const Entry* entry = find(key);
    if (!entry) return std::nullopt;
    try {
        return unescapeIniValue(entry->writtenValue);
    } catch (const IniSyntaxError& error) {
        throw SettingsError(errorAt(fileName_, entry->line, std::string(key) + ": " + error.what()));
    }
}

void IniDocument::setValue(std::string_view key, std::string_view text) {
    if (Entry* entry = find(key)) {
        entry->writtenValue = escapeIniValue(text);
        entry->line = 0;
        return;
    }
    // A new key goes where QSettings would put it: the section of its first group.
    const std::size_t slash = key.find('/');
    const std::string group(slash == std::string_view::npos ? std::string_view() : key.substr(0, slash));
    const std::string_view relative = slash == std::string_view::npos ? key : key.substr(slash + 1);
    sectionFor(group).entries.push_back({std::string(key), escapeIniKey(relative), escapeIniValue(text), 0});
}

bool IniDocument::remove(std::string_view key) {
    bool removed = false;
    for (Section& section : sections_) {
        const auto gone = std::remove_if(section.entries.begin(), section.entries.end(), [key](const Entry& entry) {
            return entry.key == key || isUnder(entry.key, key);
        });
        removed = removed || gone != section.entries.end();
        section.entries.erase(gone, section.entries.end());
    }
    return removed;
}

std::vector<std::string> IniDocument::keys() const {
    std::vector<std::string> keys;
    for (const Section& section : sections_)
        for (const Entry& entry : section.entries) keys.push_back(entry.key);
    return keys;
}

std::vector<std::string> IniDocument::childGroups(std::string_view group) const {
    std::vector<std::string> groups;
    for (const Section& section : sections_) {
        for (const Entry& entry : section.entries) {
            if (!isUnder(entry.key, group)) continue;
            const std::string_view rest = std::string_view(entry.key).substr(group.size() + 1);
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos) continue;  // a key, not a group
            std::string child(rest.substr(0, slash));
            if (std::find(groups.begin(), groups.end(), child) == groups.end()) groups.push_back(std::move(child));
        }
    }
    return groups;
}

std::string IniDocument::text() const {
    std::string text;
    for (const Section& section : sections_) {
        if (section.entries.empty()) continue;  // QSettings leaves out empty sections too
        if (!text.empty()) text += '\n';
        text += '[' + section.writtenName + "]\n";
        for (const Entry& entry : section.entries) text += entry.writtenKey + '=' + entry.writtenValue + '\n';
    }
    return text;
}

}  // namespace dvr
