#include "RecordQuery.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "engine/CellNumbers.h"
#include "engine/DebugTrace.h"
#include "engine/TaskRegistry.h"
#include "hosts/Cp936.h"

namespace dvr {

ChannelNameBuffer ChannelNames;
std::int32_t ChannelCount = 0;
std::array<RecordFileInfo, kRecordBufferRecords> RecordBuffer;

namespace {

// Guards the three buffers above for a whole query.
std::mutex queryBuffersMutex;

constexpr std::int32_t kChannelNameWaitMs = 5000;
constexpr std::int32_t kRecordQueryWaitMs = 1000;
constexpr std::int32_t kRecordQueryBytes = kRecordsPerChannel * static_cast<std::int32_t>(sizeof(RecordFileInfo));

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Two save paths name one file when they are equal, and on Windows also when they differ only
// in the case of ASCII letters.
char foldCase(char c) {
    if constexpr (kWindows) return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return c;
}
struct PathHash {
    std::size_t operator()(std::string_view path) const {
        std::size_t hash = 14695981039346656037ull;
        for (const char c : path) hash = (hash ^ static_cast<unsigned char>(foldCase(c))) * 1099511628211ull;
        return hash;
    }
};
struct PathEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldCase(x) == foldCase(y); });
    }
};

// Windows opens devices for these names whatever folder they sit in.
bool isWindowsDeviceName(std::string_view name) {
    std::string base(name.substr(0, name.find('.')));
    std::transform(base.begin(), base.end(), base.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices)) return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

// The save paths of one job. A path already taken gets " (2)", " (3)", … before the
// extension, so no download ever overwrites another of the same job. The book only looks at
// the job's own list of names (reserved up front, so the texts never move).
class SavePathBook {
public:
    explicit SavePathBook(std::size_t files) { taken_.reserve(files); }

    /// Appends the first free path for `stem` to `names`.
    void claim(const std::string& stem, std::vector<std::string>& names) {
        std::string path = stem + ".mpg";
        for (int copy = 2; taken_.count(path); ++copy) path = stem + " (" + std::to_string(copy) + ").mpg";
        taken_.insert(names.emplace_back(std::move(path)));
    }

private:
    std::unordered_set<std::string_view, PathHash, PathEqual> taken_;
};

}  // namespace

std::string timeText(const SdkTime& time) {
    std::string text;
    text.reserve(40);
    text += std::to_string(time.year);
    text += "年";
    text += std::to_string(time.month);
    text += "月";
    text += std::to_string(time.day);
    text += "日";
    text += std::to_string(time.hour);
    text += "时";
    text += std::to_string(time.minute);
    text += "分";
    text += std::to_string(time.second);
    text += "秒";
    return text;
}

std::string queryCountMessage(int total) { return std::string(kQueryCountPrefix) + std::to_string(total); }

void cleanChannelNames(ChannelNameBuffer& names) {
    static constexpr std::string_view kReplaced = "/:.-?@# &";
    for (auto& slot : names.slot)
        for (char& byte : slot)
            if (kReplaced.find(byte) != std::string_view::npos) byte = '_';
}

std::string channelName(const ChannelNameBuffer& names, int channel) {
    const char* slot = names.slot[channel];
    const void* terminator = std::memchr(slot, 0, ChannelNameBuffer::kSlotBytes);
    const std::size_t length = terminator ? static_cast<std::size_t>(static_cast<const char*>(terminator) - slot)
                                          : static_cast<std::size_t>(ChannelNameBuffer::kSlotBytes);
    return cp936ToUtf8(std::string_view(slot, length));
}

std::string pathComponent(std::string_view text) {
    std::string component(text);
    for (char& c : component) {
        const auto byte = static_cast<unsigned char>(c);
        bool unsafe = byte < 0x20 || byte == 0x7F || c == '/' || c == '\\';
        if constexpr (kWindows) unsafe = unsafe || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
        if (unsafe) c = '_';
    }
    return component;
}

std::string hostTag(std::string_view address) {
    std::string tag(address);
    std::replace(tag.begin(), tag.end(), '.', '_');
    tag = pathComponent(tag);
    if constexpr (kWindows) {
        if (isWindowsDeviceName(tag)) tag += '_';
    }
    return tag;
}

std::string_view pathSeparator() { return kWindows ? "\\" : "/"; }

std::string withTrailingSeparator(std::string directory) {
    if (!directory.ends_with(pathSeparator())) directory += pathSeparator();
    return directory;
}

std::optional<SdkTime> parseQueryTime(std::string_view text) {
    // Exactly "YYYY-MM-DD HH:MM:SS".
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    auto field = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        const char* first = text.data() + at;
        const char* last = first + length;
        if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        std::from_chars(first, last, value);
        return value;
    };
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    return SdkTime{*year, *month, *day, *hour, *minute, *second};
}

std::string sdkText(std::string_view utf8) {
    if constexpr (kWindows) return utf8ToCp936(utf8);
    return std::string(utf8);
}

void createDirectoryIgnoringErrors(std::string_view utf8Path) {
    std::error_code ignored;
    std::filesystem::create_directory(pathFromUtf8(utf8Path), ignored);
}

QueryResult runRecordQuery(DvrSdk& sdk, const LoginAccount& account, const QueryRequest& request,
                           const std::function<void(const QueryResult&)>& beforeLogout) {
    QueryResult result{QueryOutcome::NoDirectory, nullptr, {}, 0};
    if (request.outputDirectory.empty()) return result;

    std::lock_guard buffersLock(queryBuffersMutex);

    debugTrace("CLIENT_LoginEx");
    const std::int32_t port = toIntOr(request.portText, kDefaultPort);
    DeviceInfo device;
    std::int32_t loginError = 0;
    const std::string address = sdkText(request.address);
    const std::string user = sdkText(account.user);
    const std::string password = sdkText(account.password);
    // The port travels in a 32-bit slot of which the library reads the low half only.
    const SdkHandle login = sdk.CLIENT_LoginEx(address.c_str(), static_cast<std::uint16_t>(port), user.c_str(),
                                               password.c_str(), 1, nullptr, &device, &loginError);
    debugTrace("CLIENT_LoginEx in");
    if (login == 0) {
        result.outcome = QueryOutcome::LoginFailed;
        return result;
    }

    // From here on the session must be closed on every way out, exceptions included.
    struct Logout {
        DvrSdk& sdk;
        SdkHandle handle;
        ~Logout() { sdk.CLIENT_Logout(handle); }
    } logout{sdk, login};

    auto job = std::make_shared<FileInfo>();
    CurrentJob = job;
    result.outcome = QueryOutcome::Done;
    result.job = job;

    ChannelCount = device.channelCount;
    debugTrace("查询文件名");
    sdk.queryChannelNames(login, &ChannelNames, static_cast<std::int32_t>(sizeof(ChannelNames)), &ChannelCount,
                          kChannelNameWaitMs);
    debugTrace("查询文件名 完成");
    cleanChannelNames(ChannelNames);

    const int firstChannel = request.channelChoice == 0 ? 0 : request.channelChoice - 1;
    const int lastChannel = request.channelChoice == 0 ? kQueryChannels - 1 : request.channelChoice - 1;
    if (firstChannel < 0 || lastChannel >= kQueryChannels) {
        // Not a choice the dialog can make; nothing is queried rather than writing past the buffer.
        if (beforeLogout) beforeLogout(result);
        return result;
    }

    // The record queries fill RecordBuffer one channel after another; the job and the rows are
    // built once all answers are in, so every list is allocated once at its final size (a full
    // answer is 16,000 files, and growing the lists channel by channel left megabytes of holes).
    struct ChannelAnswer {
        int channel, first, count;
    };
    std::vector<ChannelAnswer> answers;
    int total = 0;
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        std::int32_t reported = 0;
        const std::int32_t ok = sdk.queryRecordFiles(login, channel, 0, &request.start, &request.end, nullptr,
                                                     RecordBuffer.data() + total, kRecordQueryBytes, &reported,
                                                     kRecordQueryWaitMs, 0);
        // A count beyond the capacity we offered cannot be real records; never read past them.
        const int found = ok ? std::clamp<std::int32_t>(reported, 0, kRecordsPerChannel) : 0;
        if (found == 0) continue;
        answers.push_back({channel, total, found});
        total += found;
    }

    const auto files = static_cast<std::size_t>(total);
    job->infos.reserve(files);
    job->done.reserve(files);
    job->selected.reserve(files);
    job->names.reserve(files);
    result.rows.reserve(files);
    const std::string folder = request.outputDirectory + hostTag(request.address) + std::string(pathSeparator());
    if (total > 0) createDirectoryIgnoringErrors(folder);
    SavePathBook savePaths(files);
    for (const ChannelAnswer& answer : answers) {
        const std::string name = pathComponent(channelName(ChannelNames, answer.channel));
        for (int i = answer.first; i < answer.first + answer.count; ++i) {
            const RecordFileInfo& record = RecordBuffer[static_cast<std::size_t>(i)];
            QueryRow row{i, answer.channel + 1, timeText(record.start), timeText(record.end), record.size, {}};

            job->infos.push_back(std::make_unique<RecordFileInfo>(record));
            job->count += 1;
            job->done.push_back(0);
            job->selected.push_back(1);
            savePaths.claim(folder + name + row.startText, job->names);
            row.savePath = job->names.back();
            job->selectedSize = addKb(job->selectedSize, record.size);
            job->totalSize = addKb(job->totalSize, record.size);
            result.rows.push_back(std::move(row));
        }
        job->selectedCount = job->count;
    }
    result.total = total;

    if (beforeLogout) beforeLogout(result);
    return result;
}

}  // namespace dvr
