// The INI escaping, checked against the exact text QSettings writes (the expected forms below
// are what Qt 6's QSettings wrote for these keys and values) and against the way it reads texts
// nobody but a person would write.

#include <gtest/gtest.h>

#include <string>

#include "config/IniDocument.h"
#include "config/IniText.h"
#include "config/SettingsError.h"

using namespace dvr;

TEST(IniText, ValuesAreWrittenAsQSettingsWritesThemAndReadBack) {
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"plain", "plain"},
        {"a=b;c#d\"e\\f%g,h", "\"a=b;c#d\\\"e\\\\f%g,h\""},
        {" 中文 user ", "\" 中文 user \""},
        {"@at", "@@at"},
        {std::string("tab\there\x01") + "1a", "tab\\there\\x1\\x31\\x61"},
        {std::string("nul\0" "7", 5), "nul\\0\\x37"},
        {"  ", "\"  \""},
        {"", ""},
        {"😀 end", "😀 end"},
        {"line\r\nbreak", "line\\r\\nbreak"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeIniValue(c.text), c.written) << c.text;
        EXPECT_EQ(unescapeIniValue(c.written), c.text) << c.written;
    }
}

TEST(IniText, ValuesWrittenByHandReadAsQSettingsReadsThem) {
    const struct {
        const char* written;
        std::string text;
    } cases[] = {
        {" bob ; a comment", "bob"},
        {"p#q", "p#q"},
        {"x \"b c\" d", "x b cd"},
        {"\\x4e2d\\x6587z", "中文z"},
        {"\\q\\x41\\101", "AA"},
        {"\"\\x4e2d\"1", "中1"},
        {"\\xd83d\\xde00", "😀"},   // a surrogate pair
        {"\\xd83dx", "\xEF\xBF\xBDx"},  // half a pair is no character
        {"\"a;b\" ; comment", "a;b"},
        {"@ByteArrayish", "@ByteArrayish"},
        {"abc\\\ndef", "abcdef"},  // a continued line
    };
    for (const auto& c : cases) EXPECT_EQ(unescapeIniValue(c.written), c.text) << c.written;
}

TEST(IniText, WhatIsNotOneTextIsRefused) {
    for (const char* written : {"a,b", "\"open", "@Variant(\\0\\0\\0\\x7f)", "@ByteArray(xy)", "@Rect(1 2 3 4)"})
        EXPECT_THROW(unescapeIniValue(written), IniSyntaxError) << written;
}

TEST(IniText, KeysAreEscapedAsQSettingsEscapesThem) {
    const struct {
        std::string key;
        std::string written;
    } cases[] = {
        {"symbols/login", "symbols\\login"},
        {"k ey%é中", "k%20ey%25%E9%U4E2D"},
        {"10.0.0.5_3A9901/user", "10.0.0.5_3A9901\\user"},
        {"😀", "%UD83D%UDE00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeIniKey(c.key), c.written) << c.key;
        EXPECT_EQ(unescapeIniKey(c.written), c.key) << c.written;
    }
    for (const char* bad : {"a%", "a%4", "a%zz", "%U12", "%U12G4"}) EXPECT_THROW(unescapeIniKey(bad), IniSyntaxError) << bad;
}

TEST(IniDocument, SectionsGroupsAndDuplicatesReadAsQSettingsReadsThem) {
    const IniDocument document = IniDocument::parse(
        "\xEF\xBB\xBF# comment\n; comment\n[General]\ntop=1\n[%General]\nx=g\n[sec\\sub]\nk=v\n[ s ]\nc=1\nc=2\n"
        "[s]\nh=late\n[sdk]\nsymbols\\login = L74 \nq=abc\\\r\ndef\n",
        "t.ini");
    EXPECT_EQ(document.value("top"), "1");
    EXPECT_EQ(document.value("General/x"), "g");
    EXPECT_EQ(document.value("sec/sub/k"), "v");
    EXPECT_EQ(document.value("s/c"), "2");
    EXPECT_EQ(document.value("s/h"), "late");
    EXPECT_EQ(document.value("sdk/symbols/login"), "L74");
    EXPECT_EQ(document.value("sdk/q"), "abcdef");
    EXPECT_EQ(document.value("sdk/none"), std::nullopt);
    EXPECT_EQ(document.childGroups("sdk"), std::vector<std::string>{"symbols"});
    EXPECT_EQ(document.childGroups("sec"), std::vector<std::string>{"sub"});

    // A backslash at the very end of the file escapes nothing; written back it must not join
    // the line after it (a fuzz find).
    const IniDocument dangling = IniDocument::parse("[s]\na=b\\", "t.ini");
    EXPECT_EQ(dangling.value("s/a"), "b");
    EXPECT_EQ(IniDocument::parse(dangling.text() + "[t]\nc=1\n", "t.ini").value("s/a"), "b");
    // Nor does an escaped line break that continues into a blank line: saved twice, the file
    // stays as it was saved the first time (a fuzz find).
    for (const char* text : {"[s]\na=b\\\n\n", "[s]\na=b\\\n  \n[t]\nc=1\n", "[s]\na=b\\\r\n\\\n\n", "[s]\na=b \\ "}) {
        const IniDocument continued = IniDocument::parse(text, "t.ini");
        EXPECT_EQ(continued.value("s/a"), "b") << text;
        EXPECT_EQ(IniDocument::parse(continued.text(), "t.ini").text(), continued.text()) << text;
    }
}

TEST(IniDocument, ChangesTouchOnlyTheirKeysAndNewKeysGoToTheirGroupsSection) {
    const std::string original = "[window]\ngeometry=@ByteArray(\\x1\\xd9)\nlist=1, 2\n\n[accounts]\na\\user=x\n";
    IniDocument document = IniDocument::parse(original, "t.ini");
    EXPECT_EQ(document.text(), original);
    document.setValue("accounts/b/user", "y");
    document.setValue("accounts/a/user", "z=");
    document.setValue("login/password", "p");
    document.setValue("top", "t");
    document.setValue("General/x", "g");
    EXPECT_EQ(document.text(),
              "[window]\ngeometry=@ByteArray(\\x1\\xd9)\nlist=1, 2\n\n[accounts]\na\\user=\"z=\"\nb\\user=y\n\n"
              "[login]\npassword=p\n\n[General]\ntop=t\n\n[%General]\nx=g\n");
    EXPECT_TRUE(document.remove("accounts"));
    EXPECT_FALSE(document.remove("accounts"));
    EXPECT_EQ(document.text().find("accounts"), std::string::npos);
    EXPECT_TRUE(document.contains("window/geometry"));
}
