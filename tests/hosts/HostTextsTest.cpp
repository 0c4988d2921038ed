#include <gtest/gtest.h>

#include <string>

#include "hosts/HostTexts.h"

using namespace dvr;

namespace {
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
}

TEST(HostTexts, FileBytesAreKeptExactlyAndShownAsUtf8) {
    HostTexts texts;
    const std::string fileBytes[] = {"\xD6\xF7\xBB\xFA", "10.0.0.\xFF", "\x81\x20x", "", "\xB0"};
    for (const std::string& bytes : fileBytes) texts.appendFileBytes(bytes);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts.texts(), (std::vector<std::string>{"主机", "10.0.0." + kReplacement, kReplacement + " x", "",
                                                       kReplacement}));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts.fileBytes(i), fileBytes[i]) << i;
        EXPECT_TRUE(texts.heldAsFileBytes(i)) << i;
    }
}

TEST(HostTexts, ProgramTextsAreHeldAsCodePage936OnlyWhenItHoldsThemExactly) {
    const HostTexts given{"主机", "10.0.0.5", "", "x\xF0\x9F\x93\xB7"};  // the last ends in an emoji
    HostTexts read;
    for (const char* bytes : {"\xD6\xF7\xBB\xFA", "10.0.0.5", ""}) read.appendFileBytes(bytes);
    read.appendFileBytes("x?");
    // Equal texts are held alike whichever way they came, except the one code page 936 cannot
    // hold: it shows as given and only becomes "x?" in the file.
    EXPECT_EQ(given.texts(), (std::vector<std::string>{"主机", "10.0.0.5", "", "x\xF0\x9F\x93\xB7"}));
    EXPECT_EQ(given.fileBytes(3), "x?");
    EXPECT_FALSE(given.heldAsFileBytes(3));
    EXPECT_NE(given, read);
    HostTexts firstThree{"主机", "10.0.0.5", ""};
    firstThree.appendFileBytes("x?");
    EXPECT_EQ(firstThree, read);

    // What a broken file text shows is not that text: typed back in, it saves as '?'.
    HostTexts broken;
    broken.appendFileBytes("\xFF");
    const HostTexts retyped{broken.text(0)};
    EXPECT_EQ(retyped.text(0), broken.text(0));
    EXPECT_EQ(retyped.fileBytes(0), "?");
    EXPECT_NE(retyped, broken);
}
