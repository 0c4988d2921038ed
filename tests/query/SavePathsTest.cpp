/*
 * Tests three naming rules: pathComponent turns any text into one path component Windows accepts,
 * hostFolderName builds a host's folder name from address and port, and recordingFileNames names
 * every recording of a listing. Names in a listing only grow as far as needed to tell them apart.
 * The steps are the plain name and start, then the channel number, then the end time and size,
 * then a copy number. The Listing helper pairs each RecordFileInfo with the channel name and
 * number it came under and passes pointers into its own entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/SavePaths.h"

using namespace dvr;

namespace {

// One input text and the exact component pathComponent must return for it.
struct ComponentCase {
    std::string text, expected;
};

// The cases pin the rules: each of <>:"/\|?* and each control byte (tab, 0x01, 0x7F) becomes '_',
// and each trailing dot or space becomes '_'. The empty text becomes "_". A device name, matched
// without regard to case up to the first dot and even with a trailing space, gets '_' before that
// dot, so "aux.tar.gz" gives "aux_.tar.gz".
TEST(PathComponent, EveryNameIsOneWindowsAccepts) {
    const std::vector<ComponentCase> cases = {
        {"Door", "Door"},
        {"门口", "门口"},
        {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
        {std::string("tab\there\x01\x7F", 10), "tab_here__"},
        {"trailing.", "trailing_"},
        {"trailing. .", "trailing___"},
        {"..", "__"},
        {"", "_"},
        {"CON", "CON_"},
        {"con.mpg", "con_.mpg"},
        {"Nul", "Nul_"},
        {"NUL .mpg", "NUL _.mpg"},
        {"aux.tar.gz", "aux_.tar.gz"},
        {"COM1", "COM1_"},
        {"lpt9.mpg", "lpt9_.mpg"},
        {"COM0", "COM0"},        // not a device
        {"CONSOLE", "CONSOLE"},  // only the exact names are
        {"CON2008年6月2日9时5分0秒.mpg", "CON2008年6月2日9时5分0秒.mpg"},
    };
    // The streamed text names the failing case, since all cases run in one test.
    for (const ComponentCase& c : cases) EXPECT_EQ(pathComponent(c.text), c.expected) << "text: " << c.text;
}

struct HostCase {
    std::string address;
    std::uint16_t port;
    std::string expected;
};

// From the cases: dots, colons and slashes in the address become '_', '%' stays, and "_port" is
// appended unless the port is 9901. The device-name and trailing-dot rules still apply, so "con"
// with 9902 gives "con__9902", and "../../x/y" gives six underscores then "x_y", which cannot
// climb folders.
TEST(HostFolderName, AddressTagAndThePortUnlessItIsTheDefault) {
    const std::vector<HostCase> cases = {
        {"192.168.0.22", 9901, "192_168_0_22"},
        {"192.168.0.22", 9902, "192_168_0_22_9902"},
        {"127.0.0.1", 1, "127_0_0_1_1"},
        {"::1", 9901, "__1"},
        {"fe80::1%eth0", 8000, "fe80__1%eth0_8000"},
        {"dvr.example.", 9901, "dvr_example_"},
        {"nul", 9901, "nul_"},
        {"con", 9902, "con__9902"},
        {"../../x/y", 9901, "______x_y"},
    };
    for (const HostCase& c : cases)
        EXPECT_EQ(hostFolderName(c.address, c.port), c.expected) << c.address << " port " << c.port;
}

// Every time falls on one fixed day, so names here differ only in the clock part.
SdkTime at(int hour, int minute, int second) { return SdkTime{2008, 6, 2, hour, minute, second}; }

// The size is in kilobytes, as the "KB" suffix of full names shows.
RecordFileInfo recording(SdkTime start, SdkTime end, std::int32_t sizeKb) {
    RecordFileInfo record;
    record.start = start;
    record.end = end;
    record.size = sizeKb;
    return record;
}

// Recordings of a listing, each with the channel name and number it was listed under.
struct Listing {
    struct Entry {
        std::string channelName;
        int channel;
        RecordFileInfo record;
    };
    std::vector<Entry> entries;

    // The ListedRecording values point into entries, so they stay valid only while this Listing
    // lives unchanged, which holds for this one call.
    std::vector<std::string> names() const {
        std::vector<ListedRecording> listed;
        for (const Entry& entry : entries) listed.push_back({entry.channelName, entry.channel, &entry.record});
        return recordingFileNames(listed);
    }
};

// The two start at different seconds, so on one channel they never clash; kDoorNine reused on
// another channel forces a same-second clash.
const RecordFileInfo kDoorNine = recording(at(9, 5, 0), at(9, 15, 0), 2048);
const RecordFileInfo kDoorTen = recording(at(10, 0, 0), at(10, 10, 0), 1024);

TEST(RecordingFileNames, ClassicNamesWhereNothingClashes) {
    const Listing listing{{{"Door", 1, kDoorNine}, {"Door", 1, kDoorTen}, {"Yard", 2, kDoorNine}}};
    EXPECT_EQ(listing.names(), (std::vector<std::string>{"Door2008年6月2日9时5分0秒.mpg", "Door2008年6月2日10时0分0秒.mpg",
                                                          "Yard2008年6月2日9时5分0秒.mpg"}));
}

TEST(RecordingFileNames, ChannelsOfOneNameStartingInOneSecondCarryTheirNumber) {
    // Channel names are often left empty, or differ only in case (one file on Windows).
    const Listing empty{{{"", 1, kDoorNine}, {"", 2, kDoorNine}, {"", 3, kDoorTen}}};
    // Channels named alike that start in the same second get " chN"; the 10:00 recording, alone in
    // its second, keeps the short form in the same listing.
    EXPECT_EQ(empty.names(), (std::vector<std::string>{"2008年6月2日9时5分0秒 ch1.mpg", "2008年6月2日9时5分0秒 ch2.mpg",
                                                        "2008年6月2日10时0分0秒.mpg"}));
    // "Door" and "DOOR" count as one name, so channel numbers 4 and 12 tell them apart.
    const Listing cased{{{"Door", 4, kDoorNine}, {"DOOR", 12, kDoorNine}}};
    EXPECT_EQ(cased.names(),
              (std::vector<std::string>{"Door2008年6月2日9时5分0秒 ch4.mpg", "DOOR2008年6月2日9时5分0秒 ch12.mpg"}));
}

// Three ch1 recordings share a start, so each also carries "至", its end time and its size in KB.
// The ch2 one differs from them by channel alone, so it gets just " ch2".
TEST(RecordingFileNames, OneChannelsRecordingsOfOneStartCarryEndAndSize) {
    const RecordFileInfo longer = recording(at(9, 5, 0), at(9, 30, 0), 2048);
    const RecordFileInfo larger = recording(at(9, 5, 0), at(9, 15, 0), 4096);
    const Listing listing{{{"Door", 1, kDoorNine}, {"Door", 1, longer}, {"Door", 1, larger}, {"Door", 2, kDoorNine}}};
    EXPECT_EQ(listing.names(), (std::vector<std::string>{"Door2008年6月2日9时5分0秒 ch1 至2008年6月2日9时15分0秒 2048KB.mpg",
                                                          "Door2008年6月2日9时5分0秒 ch1 至2008年6月2日9时30分0秒 2048KB.mpg",
                                                          "Door2008年6月2日9时5分0秒 ch1 至2008年6月2日9时15分0秒 4096KB.mpg",
                                                          "Door2008年6月2日9时5分0秒 ch2.mpg"}));
    // The fully qualified name is the one the listing gives when it must.
    EXPECT_EQ(recordingFileName({"Door", 1, &longer}, NameDetail::Full), listing.names()[1]);
}

TEST(RecordingFileNames, ARecordingListedTwiceGetsACopyNumber) {
    // Identical entries still match after full naming, so the second gets " (2)" before the
    // extension.
    const Listing listing{{{"Door", 1, kDoorNine}, {"Door", 1, kDoorNine}}};
    const std::string full = "Door2008年6月2日9时5分0秒 ch1 至2008年6月2日9时15分0秒 2048KB";
    EXPECT_EQ(listing.names(), (std::vector<std::string>{full + ".mpg", full + " (2).mpg"}));
}

// A name depends only on what the recording is and what it clashes with, not on list order or on
// unrelated entries.
TEST(RecordingFileNames, ARecordingIsNamedAloneAsInTheWholeListingAndInAnyOrder) {
    // Channel 1's 10:00 recording clashes with nothing: listed with its channel only, or with
    // all, or after the others, it keeps one name.
    const Listing all{{{"Door", 1, kDoorNine}, {"Door", 1, kDoorTen}, {"Door", 2, kDoorNine}}};
    const Listing channelOne{{{"Door", 1, kDoorNine}, {"Door", 1, kDoorTen}}};
    const Listing reversed{{{"Door", 2, kDoorNine}, {"Door", 1, kDoorTen}, {"Door", 1, kDoorNine}}};
    EXPECT_EQ(all.names()[1], channelOne.names()[1]);
    EXPECT_EQ(all.names()[1], reversed.names()[1]);
    // The clashing pair is named by what each recording is, not by its place in the list.
    EXPECT_EQ(all.names()[0], reversed.names()[2]);
    EXPECT_EQ(all.names()[2], reversed.names()[0]);
    // The two clashing recordings must not collapse to one name.
    EXPECT_NE(all.names()[0], all.names()[2]);
}

}  // namespace
