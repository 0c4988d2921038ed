#pragma once
// The settings file as QSettings writes it: [sections] of key=value lines. Keys are whole
// paths ("accounts/10.0.0.5/user") wherever their section put them. What we do not change is
// written back exactly as it was read, so the desktop program's own keys (window layout,
// language, remembered choices) survive every save of ours, whatever they hold.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvr {

class IniDocument {
public:
    IniDocument() = default;
    /// Reads a file's text. Throws SettingsError naming `fileName` and the line for a line
    /// that is neither a section, a key=value pair, a comment nor blank.
    static IniDocument parse(std::string_view text, const std::string& fileName);

    bool contains(std::string_view key) const;
    /// The text under `key`, nullopt when there is none. Throws SettingsError naming the file,
    /// the line and the key when the value is not one text (never a silent default).
    std::optional<std::string> value(std::string_view key) const;
    void setValue(std::string_view key, std::string_view text);
    /// Removes `key` and everything under it; false when there was nothing.
    bool remove(std::string_view key);
    /// Every key, in the file's order.
    std::vector<std::string> keys() const;
    /// The names of the groups directly under `group` ("accounts" gives the addresses).
    std::vector<std::string> childGroups(std::string_view group) const;

    /// The file's text: sections in the order they were read or made, blank line between.
    std::string text() const;

private:
    struct Entry {
        std::string key;       // the whole path
        std::string writtenKey;  // as it stands in its section
        std::string writtenValue;
        int line = 0;  // where it was read; 0 for what was set since
    };
    struct Section {
        std::string writtenName;
        std::string group;  // "" for [General]
        std::vector<Entry> entries;
    };

    Entry* find(std::string_view key);
    const Entry* find(std::string_view key) const;
    Section& sectionFor(const std::string& group);

    std::string fileName_;
    std::vector<Section> sections_;
};

}  // namespace dvr
