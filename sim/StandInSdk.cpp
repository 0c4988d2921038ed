// The stand-in SDK library: the seven SDK operations, talking to the simulated DVR over the
// protocol of docs/protocol.md. Our programs load it by default.
//
// Threads: every operation may be called from any thread. Each download runs on a thread of
// its own that calls the progress callback. Stopping a download or logging out never waits
// for those threads, because the caller may be that very thread (inside its callback), or may
// hold the lock that the thread is waiting for inside its callback. They only flag the
// transfer and shut its socket; the thread closes its file and ends on its own, and finished
// threads are joined by later calls and at unload.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#if defined(__linux__)
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#endif

#include "sim/StandInBehaviour.h"
#include "sim/WireProtocol.h"
#include "sdk/LoginErrorCodes.h"
#include "sdk/SdkExports.h"
#include "text/Cp936.h"

namespace {

using namespace dvr;
using namespace dvr::sim;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The settings below are read into constants when the library is loaded, so later changes to
// the environment do not count. Unset and empty are the same.
const char* environmentText(const char* name) {
    const char* text = std::getenv(name);
    return text && *text ? text : nullptr;
}

// A test of a DVR that never answers would wait the full reply timeout per call; such tests
// set DVRSDK_SIM_REPLY_TIMEOUT_MS (1 ms to a day) before loading us. Anything else: 10 s.
Clock::duration replyTimeoutFromEnvironment() {
    constexpr auto kDefault = 10s;
    const char* text = environmentText("DVRSDK_SIM_REPLY_TIMEOUT_MS");
    if (!text) return kDefault;
    char* end = nullptr;
    errno = 0;
    const long long ms = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || ms <= 0 || ms > 86'400'000) return kDefault;
    return std::chrono::milliseconds(ms);
}

// DVRSDK_SIM_BEHAVIOUR: the vendor-like habits this library takes on (sim/StandInBehaviour.h).
// A word it does not know is said on stderr once and ignored.
const StandInBehaviour kBehaviour = [] {
    const char* text = environmentText("DVRSDK_SIM_BEHAVIOUR");
    if (!text) return StandInBehaviour{};
    const ParsedBehaviour parsed = parseStandInBehaviour(text);
    for (const auto& word : parsed.unknownWords)
        std::fprintf(stderr, "dvrsdk_sim: DVRSDK_SIM_BEHAVIOUR: unknown behaviour '%s' ignored\n", word.c_str());
    return parsed.behaviour;
}();

constexpr auto kConnectTimeout = 3s;
const Clock::duration kReplyTimeout = replyTimeoutFromEnvironment();
constexpr std::uint32_t kRecordTag = kMagic;  // marks records that this library filled

/// One TCP connection to the simulator. Requests and replies run with deadlines; a download's
/// data is read blocking by its thread, which shutdown() wakes from any thread.
class Link {
public:
    bool connect(const std::string& host, std::uint16_t port) {
        asio::error_code error;
        const auto address = asio::ip::make_address(host, error);
        std::vector<tcp::endpoint> endpoints;
        if (!error) {
            endpoints.emplace_back(address, port);
        } else {
            tcp::resolver resolver(io_);
            for (const auto& entry : resolver.resolve(host, std::to_string(port), error)) endpoints.push_back(entry);
            if (error || endpoints.empty()) return false;
        }
        return run([&](auto handler) { asio::async_connect(socket_, endpoints, handler); }, kConnectTimeout);
    }

    bool send(const std::vector<std::uint8_t>& bytes) {
        return run([&](auto handler) { asio::async_write(socket_, asio::buffer(bytes), handler); }, kReplyTimeout);
    }

    std::optional<Frame> receive(Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        std::uint8_t header[5];
        if (!run([&](auto handler) { asio::async_read(socket_, asio::buffer(header), handler); },
                 deadline - Clock::now()))
            return std::nullopt;
        const auto length = frameLength(header);
        if (!length) return std::nullopt;
        Frame frame;
        frame.type = static_cast<MessageType>(header[4]);
        frame.body.resize(*length - 1);
        if (!frame.body.empty() &&
            !run([&](auto handler) { asio::async_read(socket_, asio::buffer(frame.body), handler); },
                 deadline - Clock::now()))
            return std::nullopt;
        return frame;
    }

    /// For the download's own thread, which reads the data blocking.
    tcp::socket& socket() { return socket_; }

    /// Any thread: wakes a blocked read or request, which then fails.
    void shutdown() {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            asio::error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_both, ignored);
#if defined(_WIN32)
            // Windows does not wake a read blocked in another thread when the socket is shut
            // down; cancelling the socket's pending I/O does.
            CancelIoEx(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket_.native_handle())), nullptr);
#endif
        }
    }

    /// The owning thread only.
    void close() {
        std::lock_guard lock(mutex_);
        asio::error_code ignored;
        socket_.close(ignored);
        closed_ = true;
    }

private:
    template <typename Start>
    bool run(Start start, Clock::duration timeout) {
        std::optional<asio::error_code> result;
        start([&result](const asio::error_code& error, auto&&...) { result = error; });
        io_.restart();
        io_.run_for(std::max<Clock::duration>(timeout, Clock::duration::zero()));
        if (!result) {
            close();  // cancels the operation; its handler runs below
            io_.restart();
            io_.run();
            return false;
        }
        return !*result;
    }

    asio::io_context io_;
    tcp::socket socket_{io_};
    std::mutex mutex_;
    bool closed_ = false;
};

struct Session {
    Link link;
    std::mutex requestMutex;  // one request at a time on the session's connection
    std::string host;
    std::uint16_t port = 0;
    std::uint64_t token = 0;
    std::uint8_t channelCount = 0;

    std::optional<Frame> request(const std::vector<std::uint8_t>& bytes, Clock::duration timeout) {
        std::lock_guard lock(requestMutex);
        if (!link.send(bytes)) return std::nullopt;
        return link.receive(timeout);
    }
};

// The DVR sends channel names in code page 936. On Windows this library hands them on as they
// are, as the maker's does; on Linux it speaks UTF-8 throughout, like the file system. A UTF-8
// name longer than its 32-byte slot is cut at a character boundary.
std::string libraryText(const std::string& cp936) {
#if defined(_WIN32)
    return cp936;
#else
    std::string text = cp936ToUtf8(cp936);
    if (text.size() > kChannelNameBytes) {
        std::size_t cut = kChannelNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
#endif
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

#if defined(_WIN32)
// On Windows the maker's library takes its texts in code page 936, whatever the system's ANSI
// code page is, and so do we. Empty for bytes that are not code page 936 text.
std::wstring wideFromCp936(const char* text) {
    const int bytes = static_cast<int>(std::strlen(text));
    if (bytes == 0) return {};
    const int length = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text, bytes, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0) MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text, bytes, wide.data(), length);
    return wide;
}

// The account travels as UTF-8, the simulator's own encoding.
std::optional<std::string> utf8FromCp936(const char* text) {
    const std::wstring wide = wideFromCp936(text);
    if (wide.empty()) {
        if (*text != '\0') return std::nullopt;
        return std::string();
    }
    const int wideLength = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), length, nullptr, nullptr);
    return utf8;
}
#endif

/// The save path the caller named, opened for writing from the start. Through the wide API on
/// Windows, since the ANSI one cannot name every file the path may name.
std::FILE* createSaveFile(const char* savePath) {
#if defined(_WIN32)
    const std::wstring path = wideFromCp936(savePath);
    return path.empty() ? nullptr : _wfopen(path.c_str(), L"wb");
#else
    return std::fopen(savePath, "wb");
#endif
}

/// Moves a download's frames from its socket into its file through a large buffer, so that a
/// fast stream costs few system calls.
class BufferedDataPath {
public:
    /// Where payloads go instead of the file (a library that holds them until its stop call).
    using Sink = std::function<bool(const std::uint8_t*, std::size_t)>;

    BufferedDataPath(tcp::socket& socket, std::FILE* file, Sink sink = {})
        : stream_(socket), file_(file), sink_(std::move(sink)) {}

    /// Blocking: the next frame's type and body size. False on end of stream, a socket error or
    /// a zero or oversized length.
    bool next(MessageType& type, std::size_t& size) {
        if (!stream_.next(frame_)) return false;
        type = frame_.type;
        size = frame_.size;
        return true;
    }

    /// Writes the payload of the Data frame that next() returned. False when the file takes no
    /// more (the FILE is unbuffered, so a full disk shows here and not only at fclose).
    bool storePayload(std::size_t size) {
        if (sink_) return sink_(frame_.body, size);
        return std::fwrite(frame_.body, 1, size, file_) == size;
    }

private:
    FrameStream stream_;
    FrameStream::View frame_;
    std::FILE* file_;
    Sink sink_;
};

#if defined(__linux__)
// DVRSDK_SIM_NO_SPLICE=1 makes every download take the buffered path, which is otherwise only
// reached where splice fails: so the tests can run it here too.
const bool kSpliceWanted = [] {
    const char* text = environmentText("DVRSDK_SIM_NO_SPLICE");
    return !text || std::strcmp(text, "0") == 0;
}();

/// The same with a pipe as the buffer: the socket's data is spliced into the pipe in large
/// pieces, only the 5-byte frame headers are read out into our memory, and each Data payload is
/// spliced on into the file. The kernel then copies each byte once (into the file's pages)
/// instead of twice (into our buffer, then into the file). When the very first splice from the
/// socket fails (a kernel without it), nothing has been taken yet and DataPath goes on with
/// BufferedDataPath; when splicing into the file fails (a file system without it), the payload
/// is read out of the pipe and written, from then on for the rest of the transfer.
class SplicedDataPath {
public:
    /// Null when there is no pipe to be had, or only a tiny one; use BufferedDataPath then.
    static std::unique_ptr<SplicedDataPath> open(tcp::socket& socket, std::FILE* file) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
        std::unique_ptr<SplicedDataPath> path(new SplicedDataPath(socket.native_handle(), fileno(file), ends));
        // The up to 4 bytes of a header split across spliced pieces can hold 4 of the pipe's
        // page slots; fill() must always find a free one, or it would wait on itself.
        if (path->capacity_ < kMaxDataBytes) return nullptr;
        return path;
    }
    SplicedDataPath(const SplicedDataPath&) = delete;
    SplicedDataPath& operator=(const SplicedDataPath&) = delete;
    ~SplicedDataPath() {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }

    /// As BufferedDataPath::next(). After a false, unsupported() tells whether splicing from the
    /// socket does not work at all, with the stream still untouched.
    bool next(MessageType& type, std::size_t& size) {
        std::uint8_t header[5];
        while (inPipe_ < sizeof header)
            if (!fill()) return false;
        for (std::size_t got = 0; got < sizeof header;) {
            const ssize_t n = ::read(pipe_[0], header + got, sizeof header - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        inPipe_ -= sizeof header;
        const auto length = frameLength(header);
        if (!length) return false;
        type = static_cast<MessageType>(header[4]);
        size = *length - 1;
        return true;
    }

    bool unsupported() const { return unsupported_; }

    /// Moves the `size` payload bytes that follow the header that next() returned into the file.
    bool storePayload(std::size_t size) {
        while (size > 0) {
            if (inPipe_ == 0 && !fill()) return false;
            const std::size_t piece = std::min(size, inPipe_);
            if (!drain(piece)) return false;
            inPipe_ -= piece;
            size -= piece;
        }
        return true;
    }

private:
    SplicedDataPath(int socket, int file, const int ends[2]) : socket_(socket), file_(file), pipe_{ends[0], ends[1]} {
        // asio leaves the descriptor non-blocking after its timed requests; this thread reads
        // blocking, and stop() wakes it by shutting the socket down.
        const int flags = ::fcntl(socket_, F_GETFL);
        if (flags != -1) ::fcntl(socket_, F_SETFL, flags & ~O_NONBLOCK);
        // A large pipe lets one splice bring many frames; when the kernel refuses, the default
        // size only means more, shorter splices.
        int capacity = ::fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
        if (capacity <= 0) capacity = ::fcntl(pipe_[1], F_GETPIPE_SZ);
        capacity_ = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    }

    // Blocking: brings at least one more byte from the socket into the pipe. It is only called
    // with fewer than 5 bytes in the pipe, and the pipe has at least 16 page slots, so there is
    // always room.
    bool fill() {
        for (;;) {
            const ssize_t in = ::splice(socket_, nullptr, pipe_[1], nullptr, capacity_ - inPipe_, SPLICE_F_MOVE);
            if (in > 0) {
                inPipe_ += static_cast<std::size_t>(in);
                spliced_ = true;
                return true;
            }
            if (in == 0) return false;  // end of stream, or stopped
            if (errno == EINTR) continue;
            if (errno == EAGAIN && waitReadable()) continue;
            // Refused before anything came through (say, a kernel that cannot splice from a
            // socket): the stream is untouched, so plain reads can take over and will tell if
            // the connection itself is at fault. Later errors are the connection's and end the
            // transfer as a cut.
            unsupported_ = !spliced_;
            return false;
        }
    }

    // Moves `size` bytes (all in the pipe already) into the file. False when the file takes no
    // more (disk full, quota, an I/O error): the transfer then ends as a cut.
    bool drain(std::size_t size) {
        while (size > 0 && splicingOut_) {
            const ssize_t out = ::splice(pipe_[0], nullptr, file_, nullptr, size, SPLICE_F_MOVE);
            if (out > 0) {
                size -= static_cast<std::size_t>(out);
                continue;
            }
            if (out < 0 && errno == EINTR) continue;
            if (out == 0 || !spliceUnsupported(errno)) return false;
            splicingOut_ = false;  // this file cannot take splice (a device, say): plain writes
        }
        while (size > 0) {
            const ssize_t got = ::read(pipe_[0], buffer_.data(), std::min(size, buffer_.size()));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || !writeAll(file_, buffer_.data(), static_cast<std::size_t>(got))) return false;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    static bool writeAll(int to, const std::uint8_t* from, std::size_t size) {
        while (size > 0) {
            const ssize_t put = ::write(to, from, size);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            from += put;
            size -= static_cast<std::size_t>(put);
        }
        return true;
    }

    // What splice says when the file has no splice support, as opposed to a failed write.
    static bool spliceUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

    // Only if the descriptor is still non-blocking (F_SETFL failed): wait as a blocking read would.
    bool waitReadable() {
        pollfd wanted{socket_, POLLIN, 0};
        return ::poll(&wanted, 1, -1) > 0;
    }

    int socket_;
    int file_;
    int pipe_[2];
    std::size_t capacity_ = 0;
    std::size_t inPipe_ = 0;  // bytes spliced or written into the pipe and not yet taken out
    bool spliced_ = false;      // something came through splice from the socket
    bool unsupported_ = false;  // splice from the socket refused before anything came
    bool splicingOut_ = true;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kMaxDataBytes);  // when the file refuses splice
};
#endif

/// A download's way from socket to file: spliced where the system has it, buffered elsewhere.
class DataPath {
public:
    DataPath(tcp::socket& socket, std::FILE* file, BufferedDataPath::Sink sink = {}) : socket_(socket), file_(file) {
        if (sink) {
            buffered_.emplace(socket, file, std::move(sink));
            return;
        }
#if defined(__linux__)
        if (kSpliceWanted) spliced_ = SplicedDataPath::open(socket, file);
        if (spliced_) return;
#endif
        buffered_.emplace(socket, file);
    }
    bool next(MessageType& type, std::size_t& size) {
#if defined(__linux__)
        if (spliced_) {
            if (spliced_->next(type, size)) return true;
            if (!spliced_->unsupported()) return false;
            buffered_.emplace(socket_, file_);
            spliced_.reset();
        }
#endif
        return buffered_->next(type, size);
    }
    bool storePayload(std::size_t size) {
#if defined(__linux__)
        if (spliced_) return spliced_->storePayload(size);
#endif
        return buffered_->storePayload(size);
    }

private:
    tcp::socket& socket_;
    std::FILE* file_;
#if defined(__linux__)
    std::unique_ptr<SplicedDataPath> spliced_;
#endif
    std::optional<BufferedDataPath> buffered_;
};

struct Transfer {
    SdkHandle handle = 0;
    SdkHandle login = 0;
    Link link;
    std::unique_ptr<std::FILE, FileCloser> file;
    DownloadProgressCallback callback = nullptr;
    SdkUserValue userValue = 0;
    std::int32_t totalKb = 0;
    std::atomic<std::int32_t> lastReportedKb{0};
    std::thread thread;

    /// Called by the transfer thread right before each callback: once stopped, no callback
    /// starts any more. One already running (perhaps the caller of stop) is left to finish.
    bool mayCallBack() {
        std::lock_guard lock(mutex);
        return !stopped;
    }
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
            // A buffering library closes its files in the stop call: the held bytes land now.
            if (kBehaviour.buffered && file) {
                writeHeld(held.size());
                file.reset();
            }
        }
        link.shutdown();
    }

    /// `buffered`: the transfer thread's payloads wait in memory; past kHeldLimit all but the
    /// last kHeldTail bytes go to the file, so a large file is partly written before the stop.
    bool hold(const std::uint8_t* data, std::size_t size) {
        std::lock_guard lock(mutex);
        if (stopped || !file) return false;
        held.insert(held.end(), data, data + size);
        if (held.size() > kHeldLimit) return writeHeld(held.size() - kHeldTail);
        return true;
    }

private:
    static constexpr std::size_t kHeldLimit = std::size_t{1} << 20;
    static constexpr std::size_t kHeldTail = std::size_t{256} << 10;

    // Caller holds `mutex`.
    bool writeHeld(std::size_t bytes) {
        const bool written = std::fwrite(held.data(), 1, bytes, file.get()) == bytes;
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(bytes));
        return written;
    }

    std::mutex mutex;
    bool stopped = false;
    std::vector<std::uint8_t> held;
};

/// `one-thread` and `late-reports`: callbacks handed to one library thread, in order, each not
/// before its time. A slow callback there delays every other transfer's.
class CallbackThread {
public:
    struct Report {
        std::shared_ptr<Transfer> transfer;
        std::int32_t receivedKb = 0;
        Clock::time_point due;
        bool evenAfterStop = false;  // a late report: sent although the transfer was stopped
    };

    ~CallbackThread() { stop(); }

    void post(Report report) {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        queue_.push_back(std::move(report));
        wake_.notify_one();
    }

    /// Drops what has not been sent and joins the thread (at unload: no callback after it).
    void stop() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            queue_.clear();
            wake_.notify_one();
        }
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
        else if (thread_.joinable()) thread_.detach();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (closing_) return;
            if (Clock::now() < queue_.front().due) {
                wake_.wait_until(lock, queue_.front().due);
                continue;
            }
            Report report = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            Transfer& t = *report.transfer;
            if ((report.evenAfterStop || t.mayCallBack()) && t.callback)
                t.callback(t.handle, t.totalKb, report.receivedKb, t.userValue);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Report> queue_;
    bool closing_ = false;
    std::thread thread_;
};

class Library {
public:
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // At unload: stop whatever still runs so that no callback starts any more, then join.
    // A callback already running may finish; a thread that unloads us from its own callback
    // is left detached, as it cannot join itself.
    ~Library() {
        std::vector<std::shared_ptr<Transfer>> threads;
        std::vector<std::shared_ptr<Session>> sessions;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            threads = running_;
            threads.insert(threads.end(), finished_.begin(), finished_.end());
            for (auto& [handle, session] : sessions_) sessions.push_back(session);
            sessions_.clear();
            transfers_.clear();
        }
        for (const auto& transfer : threads) transfer->stop();
        for (const auto& session : sessions) session->link.shutdown();
        for (const auto& transfer : threads) join(*transfer);
        callbackThread_.stop();
    }

    SdkHandle login(const char* address, std::uint16_t port, const char* user, const char* password,
                    DeviceInfo* deviceInfo, std::int32_t* error) {
        reap();
        // The caller learns why a login failed; the DVR's own refusals keep their wire code.
        const auto fail = [error](std::int32_t code) {
            if (error) *error = code;
            return SdkHandle{0};
        };
        if (error) *error = dvr::login_error::kUnusable;
        if (!address || !user || !password) return 0;
#if defined(_WIN32)
        const auto userText = utf8FromCp936(user);
        const auto passwordText = utf8FromCp936(password);
#else
        const std::optional<std::string> userText(user), passwordText(password);
#endif
        if (!userText || !passwordText) return 0;
        if (userText->size() > kMaxAccountBytes || passwordText->size() > kMaxAccountBytes) return 0;
        auto session = std::make_shared<Session>();
        session->host = address;
        session->port = port;
        if (!session->link.connect(session->host, port)) return fail(dvr::login_error::kConnectFailed);
        FrameWriter request(MessageType::Login);
        request.u32(kMagic).u16(kProtocolVersion).text(*userText, kMaxAccountBytes).text(*passwordText, kMaxAccountBytes);
        const auto reply = session->request(request.finish(), kReplyTimeout);
        if (!reply) return fail(dvr::login_error::kNoAnswer);
        FrameReader body = reply->reader();
        if (reply->type == MessageType::Error) return fail(body.u8());
        if (reply->type != MessageType::LoginAccepted) return 0;
        session->token = body.u64();
        session->channelCount = body.u8();
        if (!body.complete()) return 0;
        if (deviceInfo) deviceInfo->channelCount = session->channelCount;
        if (error) *error = 0;
        std::lock_guard lock(mutex_);
        if (closing_) return 0;
        const SdkHandle handle = nextHandle_++;
        sessions_[handle] = std::move(session);
        return handle;
    }

    std::int32_t logout(SdkHandle login) {
        reap();
        std::shared_ptr<Session> session;
        std::vector<std::shared_ptr<Transfer>> transfers;
        {
            std::lock_guard lock(mutex_);
            const auto found = sessions_.find(login);
            if (found == sessions_.end()) return 0;
            session = found->second;
            sessions_.erase(found);
            for (auto it = transfers_.begin(); it != transfers_.end();) {
                if (it->second->login == login) {
                    transfers.push_back(it->second);
                    it = transfers_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const auto& transfer : transfers) transfer->stop();
        session->link.shutdown();  // the simulator ends the session when its connection closes
        return 1;
    }

    std::int32_t channelNames(SdkHandle login, ChannelNameBuffer* names, std::int32_t bufferBytes,
                              std::int32_t* channelCount, std::int32_t waitMs) {
        reap();
        const auto session = findSession(login);
        if (!session || !names || bufferBytes <= 0) return 0;
        const auto timeout = waitMs > 0 ? Clock::duration(std::chrono::milliseconds(waitMs)) : kReplyTimeout;
        const auto reply = session->request(FrameWriter(MessageType::ChannelNames).finish(), timeout);
        if (!reply || reply->type != MessageType::ChannelNamesReply) return 0;
        FrameReader body = reply->reader();
        const std::size_t count = body.u8();
        if (count > kMaxChannelNames) return 0;
        std::vector<std::string> received;
        for (std::size_t i = 0; i < count; ++i) received.push_back(libraryText(body.text(kChannelNameBytes)));
        if (!body.complete()) return 0;

        // Names shorter than their slot end with a zero; a full slot has none.
        const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(bufferBytes), sizeof(ChannelNameBuffer));
        auto* out = reinterpret_cast<char*>(names);
        std::memset(out, 0, bytes);
        for (std::size_t i = 0; i < received.size(); ++i) {
            const std::size_t offset = i * kChannelNameBytes;
            if (offset >= bytes) break;
            std::memcpy(out + offset, received[i].data(), std::min(received[i].size(), bytes - offset));
        }
        if (channelCount) *channelCount = session->channelCount;
        return 1;
    }

    std::int32_t recordFiles(SdkHandle login, std::int32_t channel, const SdkTime* start, const SdkTime* end,
                             RecordFileInfo* records, std::int32_t bufferBytes, std::int32_t* count) {
        reap();
        if (count) *count = 0;
        const auto session = findSession(login);
        if (!session || !start || !end || !records || !count || channel < 0 || channel > 255) return 0;
        const std::size_t capacity = bufferBytes > 0 ? static_cast<std::size_t>(bufferBytes) / sizeof(RecordFileInfo) : 0;
        const auto maximum = static_cast<std::uint16_t>(std::min<std::size_t>(capacity, kMaxRecordsPerQuery));
        FrameWriter request(MessageType::RecordQuery);
        request.u8(static_cast<std::uint8_t>(channel)).time(toWire(*start)).time(toWire(*end)).u16(maximum);
        const auto reply = session->request(request.finish(), kReplyTimeout);
        if (!reply || reply->type != MessageType::RecordQueryReply) return 0;
        FrameReader body = reply->reader();
        const std::size_t found = body.u16();
        if (found > maximum) return 0;
        std::vector<WireRecord> wire;
        for (std::size_t i = 0; i < found; ++i) wire.push_back(body.record());
        if (!body.complete()) return 0;
        for (std::size_t i = 0; i < found; ++i) records[i] = toRecord(wire[i], channel);
        *count = static_cast<std::int32_t>(found);
        return 1;
    }

    SdkHandle download(SdkHandle login, const RecordFileInfo* file, const char* savePath,
                       DownloadProgressCallback callback, SdkUserValue userValue) {
        reap();
        const auto session = findSession(login);
        if (!session || !file || !savePath) return 0;
        std::uint32_t tag = 0;
        std::uint32_t id = 0;
        std::memcpy(&tag, file->libraryFields, 4);
        std::memcpy(&id, file->libraryFields + 4, 4);
        if (tag != kRecordTag) return 0;
        if (kBehaviour.onePerLogin && hasTransferNotStopped(login)) return 0;

        auto transfer = std::make_shared<Transfer>();
        if (!transfer->link.connect(session->host, session->port)) return 0;
        FrameWriter request(MessageType::Download);
        request.u32(kMagic).u16(kProtocolVersion).u64(session->token).u32(id);
        if (!transfer->link.send(request.finish())) return 0;
        const auto reply = transfer->link.receive(kReplyTimeout);
        if (!reply || reply->type != MessageType::DownloadAccepted) return 0;
        FrameReader body = reply->reader();
        transfer->totalKb = body.i32();
        body.u64();  // the byte count; the data frames and End say when the file is whole
        if (!body.complete()) return 0;
        transfer->file.reset(createSaveFile(savePath));
        if (!transfer->file) return 0;
        std::setvbuf(transfer->file.get(), nullptr, _IONBF, 0);  // data comes in 64 KB frames already
        transfer->login = login;
        transfer->callback = callback;
        transfer->userValue = userValue;

        std::lock_guard lock(mutex_);
        if (closing_ || !sessions_.count(login)) return 0;  // logged out meanwhile
        if (kBehaviour.onePerLogin && hasTransferNotStoppedLocked(login)) return 0;
        transfer->handle = nextHandle_++;
        transfers_[transfer->handle] = transfer;
        running_.push_back(transfer);
        // Assigned under the lock that the thread takes last, so a reaper never sees it unset.
        transfer->thread = std::thread([this, transfer] { run(transfer); });
        return transfer->handle;
    }

    std::int32_t stopDownload(SdkHandle download) {
        reap();
        std::shared_ptr<Transfer> transfer;
        {
            std::lock_guard lock(mutex_);
            const auto found = transfers_.find(download);
            if (found == transfers_.end()) return 0;
            transfer = found->second;
            transfers_.erase(found);
        }
        transfer->stop();
        if (kBehaviour.lateReports) {
            // A report or two that were on their way when the stop came, sent after it returned.
            const std::int32_t kb = transfer->lastReportedKb.load();
            const auto now = Clock::now();
            callbackThread_.post({transfer, kb, now + 2ms, true});
            callbackThread_.post({transfer, kb, now + 20ms, true});
        }
        if (kBehaviour.syncEnd && transfer->callback)
            transfer->callback(transfer->handle, transfer->totalKb, kFileEnded, transfer->userValue);
        return 1;
    }

private:
    static WireTime toWire(const SdkTime& time) {
        return WireTime{{time.year, time.month, time.day, time.hour, time.minute, time.second}};
    }
    static SdkTime toSdk(const WireTime& time) {
        const auto& f = time.field;
        return SdkTime{f[0], f[1], f[2], f[3], f[4], f[5]};
    }

    static RecordFileInfo toRecord(const WireRecord& wire, std::int32_t channel) {
        RecordFileInfo record;
        const auto& s = wire.start.field;
        std::snprintf(reinterpret_cast<char*>(record.description), sizeof record.description,
                      "channel %d %04d-%02d-%02d %02d:%02d:%02d", channel + 1, s[0], s[1], s[2], s[3], s[4], s[5]);
        record.size = wire.sizeKb;
        record.start = toSdk(wire.start);
        record.end = toSdk(wire.end);
        const std::uint32_t fields[3] = {kRecordTag, wire.id, static_cast<std::uint32_t>(channel)};
        std::memcpy(record.libraryFields, fields, sizeof fields);
        return record;
    }

    bool hasTransferNotStopped(SdkHandle login) {
        std::lock_guard lock(mutex_);
        return hasTransferNotStoppedLocked(login);
    }
    // Caller holds mutex_. Transfers leave transfers_ when they are stopped or logged out.
    bool hasTransferNotStoppedLocked(SdkHandle login) const {
        for (const auto& [handle, transfer] : transfers_)
            if (transfer->login == login) return true;
        return false;
    }

    /// A progress report or the end signal, from the transfer's thread or (one-thread) the
    /// library's one callback thread.
    void report(const std::shared_ptr<Transfer>& transfer, std::int32_t receivedKb) {
        Transfer& t = *transfer;
        if (receivedKb != kFileEnded) t.lastReportedKb = receivedKb;
        if (kBehaviour.oneThread) {
            callbackThread_.post({transfer, receivedKb, Clock::now(), false});
            return;
        }
        if (t.mayCallBack() && t.callback) t.callback(t.handle, t.totalKb, receivedKb, t.userValue);
    }

    std::shared_ptr<Session> findSession(SdkHandle login) {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(login);
        return found == sessions_.end() ? nullptr : found->second;
    }

    void run(const std::shared_ptr<Transfer>& transfer) {
        Transfer& t = *transfer;
        BufferedDataPath::Sink held;
        if (kBehaviour.buffered) held = [&t](const std::uint8_t* data, std::size_t size) { return t.hold(data, size); };
        DataPath data(t.link.socket(), t.file.get(), std::move(held));
        MessageType type{};
        std::size_t size = 0;
        std::uint64_t received = 0;
        std::int32_t reported = -1;
        Clock::time_point lastReport{};
        bool complete = false;
        while (data.next(type, size)) {
            if (type != MessageType::Data) {
                complete = type == MessageType::End && size == 0;
                break;
            }
            // A payload the file would not take (disk full, say) ends the transfer as a cut: stop
            // reading, close, report -1. `received` counts only payloads the file took entirely,
            // so a cut never claims a KB that is not on disk.
            if (size == 0 || !data.storePayload(size)) break;
            received += size;
            const auto kb = static_cast<std::int32_t>(std::min<std::uint64_t>(received / 1024, std::max(t.totalKb, 0)));
            if (!t.mayCallBack()) break;
            // `coarse`: at most one report a second, never one at the total.
            if (kBehaviour.coarse && (kb >= t.totalKb || Clock::now() - lastReport < 1s)) continue;
            report(transfer, kb);
            reported = kb;
            lastReport = Clock::now();
        }
        // `buffered`: the file stays open, with its last bytes held, until the stop call.
        const bool written = kBehaviour.buffered || std::fclose(t.file.release()) == 0;
        t.link.close();
        if (complete && written && !kBehaviour.coarse) {
            // The last partial KB counts once the file is whole.
            const auto kb =
                static_cast<std::int32_t>(std::min<std::uint64_t>((received + 1023) / 1024, std::max(t.totalKb, 0)));
            if (kb > reported && t.mayCallBack()) report(transfer, kb);
        }
        if (t.mayCallBack()) report(transfer, kFileEnded);

        std::lock_guard lock(mutex_);
        running_.erase(std::find(running_.begin(), running_.end(), transfer));
        finished_.push_back(transfer);
    }

    void join(Transfer& transfer) {
        if (!transfer.thread.joinable()) return;
        if (transfer.thread.get_id() == std::this_thread::get_id())
            transfer.thread.detach();
        else
            transfer.thread.join();
    }

    /// Joins threads that have finished their last callback.
    void reap() {
        std::vector<std::shared_ptr<Transfer>> finished;
        {
            std::lock_guard lock(mutex_);
            finished.swap(finished_);
        }
        for (const auto& transfer : finished) join(*transfer);
    }

    std::mutex mutex_;
    bool closing_ = false;
    SdkHandle nextHandle_ = 0x1001;
    std::map<SdkHandle, std::shared_ptr<Session>> sessions_;
    std::map<SdkHandle, std::shared_ptr<Transfer>> transfers_;  // until stopped or logged out
    std::vector<std::shared_ptr<Transfer>> running_;            // threads not finished yet
    std::vector<std::shared_ptr<Transfer>> finished_;           // threads to join
    CallbackThread callbackThread_;  // one-thread and late-reports only
};

Library& library() {
    static Library instance;
    return instance;
}

}  // namespace

DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_initialise(std::int32_t, std::int32_t) {
    library();
    return 1;
}

DVRSDK_EXPORT SdkHandle DVRSDK_CALL CLIENT_LoginEx(const char* address, std::uint16_t port, const char* user,
                                                   const char* password, std::int32_t /*mode*/, void* /*reserved*/,
                                                   DeviceInfo* deviceInfo, std::int32_t* error) {
    return library().login(address, port, user, password, deviceInfo, error);
}

DVRSDK_EXPORT std::int32_t DVRSDK_CALL CLIENT_Logout(SdkHandle login) { return library().logout(login); }

DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_query_channel_names(SdkHandle login, ChannelNameBuffer* names,
                                                               std::int32_t bufferBytes, std::int32_t* channelCount,
                                                               std::int32_t waitMs) {
    return library().channelNames(login, names, bufferBytes, channelCount, waitMs);
}

// The record type, card id, wait and flags arguments have no meaning for the simulator; the
// number of records is bounded by the buffer and by the protocol's 1000.
DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_query_record_files(SdkHandle login, std::int32_t channel,
                                                              std::int32_t /*recordType*/, const SdkTime* start,
                                                              const SdkTime* end, const char* /*cardId*/,
                                                              RecordFileInfo* records, std::int32_t bufferBytes,
                                                              std::int32_t* count, std::int32_t /*waitMs*/,
                                                              std::int32_t /*flags*/) {
    return library().recordFiles(login, channel, start, end, records, bufferBytes, count);
}

DVRSDK_EXPORT SdkHandle DVRSDK_CALL dvr_download_record_file(SdkHandle login, const RecordFileInfo* file,
                                                             const char* savePath, DownloadProgressCallback callback,
                                                             SdkUserValue userValue) {
    return library().download(login, file, savePath, callback, userValue);
}

DVRSDK_EXPORT std::int32_t DVRSDK_CALL dvr_stop_download(SdkHandle download) {
    return library().stopDownload(download);
}
