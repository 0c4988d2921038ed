#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/sdk/RecorderSdk.h"
#include "sdk/LibrarySdk.h"
#include "sdk/SdkTextEncoding.h"
#include "text/Utf8Path.h"

using namespace dvr;

namespace {

SdkLibrarySettings recorderSettings() {
    SdkLibrarySettings settings;
    settings.libraryPath = RECORDER_LIBRARY_PATH;
    return settings;
}

// Calls one of the recorder's own functions through the library opened a second time (the
// binding keeps it loaded, so both share its state).
template <typename Fn, typename... Args>
void callRecorder(const char* name, Args... arguments) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(RECORDER_LIBRARY_PATH);
    ASSERT_NE(module, nullptr);
    const auto function = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
#else
    void* module = dlopen(RECORDER_LIBRARY_PATH, RTLD_NOW);
    ASSERT_NE(module, nullptr);
    const auto function = reinterpret_cast<Fn>(dlsym(module, name));
#endif
    ASSERT_NE(function, nullptr) << name;
    function(arguments...);
#if defined(_WIN32)
    FreeLibrary(module);
#else
    dlclose(module);
#endif
}

RecorderCalls recordedCalls() {
    RecorderCalls calls;
    callRecorder<RecorderCallsFn>("recorder_calls", &calls);
    return calls;
}

void joinCallbackThread() { callRecorder<RecorderJoinFn>("recorder_join_callback_thread"); }

#if defined(_WIN32)
// What the system says of a library file that is not there, in its own language ("The specified
// module could not be found.", "Module not found." under Wine), as UTF-8.
const std::string kMissingFileReason = [] {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, ERROR_MOD_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text ? dvr::utf8FromWide(text) : std::string("error 126");
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return reason;
}();
#else
constexpr const char* kMissingFileReason = "No such file";
#endif

struct Report {
    SdkHandle handle;
    std::int32_t total;
    std::int32_t received;
    SdkUserValue user;
    std::thread::id thread;
};
Report reports[2];
std::atomic<int> reportCount{0};

void DVRSDK_CALL recordReport(SdkHandle handle, std::int32_t total, std::int32_t received, SdkUserValue user) {
    const int slot = reportCount.fetch_add(1);
    if (slot < 2) reports[slot] = {handle, total, received, user, std::this_thread::get_id()};
}

}  // namespace

TEST(LibrarySdk, MissingLibraryNamesThePathAndTheLoadersReason) {
    SdkLibrarySettings settings;
    settings.libraryPath = "/nonexistent/libnothing.so";
    try {
        LibrarySdk sdk(settings);
        FAIL() << "loading a missing library must throw";
    } catch (const SdkLoadError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("/nonexistent/libnothing.so"), std::string::npos) << text;
        EXPECT_NE(text.find(kMissingFileReason), std::string::npos) << text;
    }
}

TEST(LibrarySdk, MissingSymbolNamesTheSymbol) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows finds the operations by ordinal, not by name (MissingOrdinalNamesTheOrdinal)";
#endif
    SdkLibrarySettings settings = recorderSettings();
    settings.recordFilesSymbol = "no_such_operation";
    try {
        LibrarySdk sdk(settings);
        FAIL() << "a missing symbol must throw";
    } catch (const SdkLoadError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("'no_such_operation'"), std::string::npos) << text;
        EXPECT_NE(text.find(RECORDER_LIBRARY_PATH), std::string::npos) << text;
    }
}

#if defined(_WIN32)
TEST(LibrarySdk, MissingOrdinalNamesTheOrdinal) {
    // This library has ordinals 1 and 74 only; ordinal 6 is the first the binding misses.
    SdkLibrarySettings settings;
    settings.libraryPath = PARTIAL_LIBRARY_PATH;
    try {
        LibrarySdk sdk(settings);
        FAIL() << "a missing ordinal must throw";
    } catch (const SdkLoadError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("ordinal 6:"), std::string::npos) << text;
        EXPECT_NE(text.find(PARTIAL_LIBRARY_PATH), std::string::npos) << text;
    }
}
#endif

TEST(LibrarySdk, EveryOperationReachesTheLibraryWithItsArguments) {
    LibrarySdk sdk(recorderSettings());

    EXPECT_EQ(sdk.initialise(0, 0), 1);
    DeviceInfo device;
    std::int32_t loginError = -1;
    const SdkHandle login = sdk.CLIENT_LoginEx("192.168.0.22", 9901, "admin", "secret", 1, nullptr, &device, &loginError);
    EXPECT_EQ(login, 0x5151);
    EXPECT_EQ(device.channelCount, 9);

    ChannelNameBuffer names;
    std::int32_t channelCount = device.channelCount;
    sdk.queryChannelNames(login, &names, sizeof names, &channelCount, 5000);
    EXPECT_STREQ(names.slot[1], "Door");

    const SdkTime start{2008, 6, 2, 9, 5, 0};
    const SdkTime end{2008, 6, 3, 9, 5, 0};
    static RecordFileInfo records[1000];
    std::int32_t count = 0;
    EXPECT_NE(sdk.queryRecordFiles(login, 2, 0, &start, &end, nullptr, records, 196000, &count, 1000, 0), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(records[0].size, 2048);

    sdk.stopDownload(0x99);
    sdk.CLIENT_Logout(login);

    const RecorderCalls calls = recordedCalls();
    EXPECT_EQ(calls.initialiseCount, 1);
    EXPECT_EQ(calls.initialiseArgs[0], 0);
    EXPECT_EQ(calls.initialiseArgs[1], 0);
    EXPECT_STREQ(calls.loginAddress, "192.168.0.22");
    EXPECT_EQ(calls.loginPort, 9901);
    EXPECT_STREQ(calls.loginUser, "admin");
    EXPECT_STREQ(calls.loginPassword, "secret");
    EXPECT_EQ(calls.loginMode, 1);
    EXPECT_TRUE(calls.loginReservedWasNull);
    EXPECT_EQ(calls.namesHandle, login);
    EXPECT_EQ(calls.namesBufferBytes, 512);
    EXPECT_EQ(calls.namesChannelCountIn, 9);
    EXPECT_EQ(calls.namesWaitMs, 5000);
    EXPECT_EQ(calls.recordsHandle, login);
    EXPECT_EQ(calls.recordsChannel, 2);
    EXPECT_EQ(calls.recordsType, 0);
    EXPECT_EQ(calls.recordsStart.day, 2);
    EXPECT_EQ(calls.recordsEnd.day, 3);
    EXPECT_EQ(calls.recordsEnd.minute, 5);
    EXPECT_TRUE(calls.recordsCardIdWasNull);
    EXPECT_EQ(calls.recordsBufferBytes, 196000);
    EXPECT_EQ(calls.recordsWaitMs, 1000);
    EXPECT_EQ(calls.recordsFlags, 0);
    EXPECT_EQ(calls.stopHandle, 0x99);
    EXPECT_EQ(calls.logoutHandle, login);
}

TEST(LibrarySdk, ProgressCallbackArrivesFromTheLibrarysThread) {
    LibrarySdk sdk(recorderSettings());
    RecordFileInfo file;
    file.size = 300;
    reportCount = 0;
    const SdkUserValue user = static_cast<SdkUserValue>(-2);  // all pointer bits must survive
    const SdkHandle download = sdk.downloadRecordFile(0x5151, &file, "/tmp/out.mpg", &recordReport, user);
    joinCallbackThread();

    EXPECT_EQ(download, 0x77);
    ASSERT_EQ(reportCount.load(), 2);
    EXPECT_EQ(reports[0].handle, 0x77);
    EXPECT_EQ(reports[0].total, 300);
    EXPECT_EQ(reports[0].received, 150);
    EXPECT_EQ(reports[0].user, user);
    EXPECT_EQ(reports[1].received, kFileEnded);
    EXPECT_NE(reports[0].thread, std::this_thread::get_id());

    const RecorderCalls calls = recordedCalls();
    EXPECT_EQ(calls.downloadHandle, 0x5151);
    EXPECT_EQ(calls.downloadFileSize, 300);
    EXPECT_STREQ(calls.downloadPath, "/tmp/out.mpg");
    EXPECT_EQ(calls.downloadUserValue, user);
}

// Whether a save path can be handed over depends on the library's encoding, not on the system
// the program runs on: a code page 936 library cannot hold a character outside that code page,
// a UTF-8 library holds every one.
TEST(LibrarySdk, ThePathsItCannotHoldFollowItsEncoding) {
    const std::string path = "/录像/\xF0\x9F\x93\xBC \xEA\xB0\x80 \xF0\x9F\x93\xBC.mpg.part";  // U+1F4FC, 가
    SdkLibrarySettings settings = recorderSettings();
    settings.encoding = SdkTextEncoding::Cp936;
    const LibrarySdk cp936(settings);
    EXPECT_EQ(cp936.charactersNotRepresentable(path),
              (std::vector<std::string>{"\xF0\x9F\x93\xBC", "\xEA\xB0\x80"}));
    EXPECT_TRUE(cp936.charactersNotRepresentable("/录像/Caf\xC3\xA9 大门_东.mpg.part").empty());  // é is in it

    settings.encoding = SdkTextEncoding::Utf8;
    EXPECT_TRUE(LibrarySdk(settings).charactersNotRepresentable(path).empty());
}

// A channel name longer than its 32-byte slot is cut by the library wherever the slot ends,
// which can be the middle of a character. Cut at every byte, a name decodes to the characters
// that are whole, and never to a half character (U+FFFD), which no code page 936 path could
// hold: that channel's every file would be refused.
TEST(LibrarySdk, ChannelNamesCutAtEveryByteKeepTheWholeCharacters) {
    const std::vector<std::string> characters = {"A", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十",
                                                 "一", "二", "三", "四", "五", "六", "é", "B", "花"};
    for (const SdkTextEncoding encoding : {SdkTextEncoding::Cp936, SdkTextEncoding::Utf8}) {
        SCOPED_TRACE(sdkTextEncodingName(encoding));
        SdkLibrarySettings settings = recorderSettings();
        settings.encoding = encoding;
        const LibrarySdk sdk(settings);
        std::string bytes;
        std::vector<std::size_t> characterEnds;  // where each character's bytes end
        for (const std::string& character : characters) {
            bytes += toSdkText(character, encoding);
            characterEnds.push_back(bytes.size());
        }
        ASSERT_GT(bytes.size(), std::size_t{ChannelNameBuffer::kSlotBytes});  // the name does not fit

        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            std::string expected;
            for (std::size_t i = 0; i < characters.size() && characterEnds[i] <= cut; ++i) expected += characters[i];
            const std::string decoded = sdk.channelNameText(std::string_view(bytes).substr(0, cut));
            EXPECT_EQ(decoded, expected) << "cut after " << cut << " bytes";
            EXPECT_TRUE(sdk.charactersNotRepresentable(decoded).empty()) << "cut after " << cut << " bytes";
        }
    }
}

// Only a character the end cuts is dropped: broken bytes inside a name still show as U+FFFD, and
// a last byte that is the second half of a pair (it looks like a lead byte) stays.
TEST(LibrarySdk, OnlyTheCutCharacterAtTheEndIsDropped) {
    EXPECT_EQ(withoutCutCharacter("\xD2\xBB\xD2", SdkTextEncoding::Cp936), "\xD2\xBB");        // 一 and half of 一
    EXPECT_EQ(withoutCutCharacter("A\xD2\xBB", SdkTextEncoding::Cp936), "A\xD2\xBB");          // ends in 一's 0xBB
    EXPECT_EQ(withoutCutCharacter("\xD2\x20\xD2", SdkTextEncoding::Cp936), "\xD2\x20");        // a broken lead, then a cut one
    EXPECT_EQ(withoutCutCharacter("\x80", SdkTextEncoding::Cp936), "\x80");                    // not a lead byte
    EXPECT_EQ(fromSdkFieldText("\xFF" "A", SdkTextEncoding::Cp936), "\xEF\xBF\xBD" "A");
    EXPECT_EQ(withoutCutCharacter("a\xE4\xB8", SdkTextEncoding::Utf8), "a");
    EXPECT_EQ(withoutCutCharacter("a\xF0\x9F\x93", SdkTextEncoding::Utf8), "a");
    EXPECT_EQ(withoutCutCharacter("a\xE4\xB8\x80", SdkTextEncoding::Utf8), "a\xE4\xB8\x80");  // 一 whole
    EXPECT_EQ(withoutCutCharacter("a\xBF", SdkTextEncoding::Utf8), "a\xBF");                   // a stray byte, not a cut
    EXPECT_EQ(withoutCutCharacter("", SdkTextEncoding::Cp936), "");
}
