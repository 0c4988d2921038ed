#include "sim/DvrSimulator.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#if defined(__linux__)
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <cerrno>
#include <csignal>
#endif

#include "sim/ContentGenerator.h"
#include "sim/StoppableSocket.h"
#include "text/Cp936.h"

namespace dvr::sim {

using asio::ip::tcp;

struct DvrSimulator::Connection {
    explicit Connection(tcp::socket accepted) : stoppable(std::move(accepted)) {}

    // stop() shuts the socket down from its own thread while the connection's thread may be
    // blocked on it; closing is the connection thread's.
    void shutdown() { stoppable.shutdown(); }
    void close() { stoppable.close(); }

    StoppableSocket stoppable;
    tcp::socket& socket = stoppable.socket();
    std::thread thread;
    bool finished = false;  // under the server's mutex
};

namespace {

std::string cut(std::string text, std::size_t bytes) {
    if (text.size() > bytes) text.resize(bytes);
    return text;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

#if defined(__linux__)
// A Data frame whose payload goes from the page cache to the socket without passing through
// our memory: the largest cost of serving big files. False when the socket or file fails or
// the file has become shorter (the client then sees a cut).
bool sendFileData(tcp::socket& socket, std::FILE* file, std::uint64_t offset, std::size_t size) {
    const int out = socket.native_handle();
    const auto length = static_cast<std::uint32_t>(size + 1);
    const std::uint8_t header[5] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24),
                                    static_cast<std::uint8_t>(MessageType::Data)};
    for (std::size_t sent = 0; sent < sizeof header;) {
        const ssize_t n = ::send(out, header + sent, sizeof header - sent, MSG_MORE | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    auto position = static_cast<off_t>(offset);
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::sendfile(out, fileno(file), &position, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// sendfile cannot be told "no SIGPIPE" as send can (MSG_NOSIGNAL): once a client has reset
// its connection, the next sendfile raises SIGPIPE, whose default action ends the whole process
// without a word (dvrsim, or the desktop program in demo mode). Each connection's thread blocks
// the signal for itself and sees EPIPE instead; a SIGPIPE left pending goes with the thread. The
// process's own handling of the signal stays as it was.
void blockBrokenPipeSignalInThisThread() {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}
#endif

// Blocks until the client closes its end (or sends anything, which it never should on a
// download connection) or stop() shuts the socket down: how a stuck DVR holds a connection.
void waitForClientToGo(tcp::socket& socket) {
    std::uint8_t byte = 0;
    asio::error_code error;
    socket.read_some(asio::buffer(&byte, 1), error);
}

}  // namespace

DvrSimulator::DvrSimulator(SimConfig config)
    : config_(std::move(config)), loginsToRefuse_(config_.loginFailures), tokens_(std::random_device{}()) {
    for (const SimRecording& recording : config_.recordings) refusalsLeft_.push_back(recording.refuseTimes);
    recordingsByChannel_.resize(static_cast<std::size_t>(config_.channelCount));
    for (std::size_t id = 0; id < config_.recordings.size(); ++id)
        recordingsByChannel_[static_cast<std::size_t>(config_.recordings[id].channel - 1)].push_back(id);
    for (auto& ids : recordingsByChannel_)
        std::stable_sort(ids.begin(), ids.end(), [this](std::size_t a, std::size_t b) {
            return config_.recordings[a].start < config_.recordings[b].start;
        });
    for (const std::string& name : config_.channelNames) channelNames_.push_back(cut(utf8ToCp936(name), kChannelNameBytes));
}

DvrSimulator::~DvrSimulator() { stop(); }

void DvrSimulator::start(const std::string& host, std::uint16_t port) {
    {
        std::lock_guard lock(mutex_);
        if (started_) throw std::logic_error("the simulator is already started");
        started_ = true;
    }
    const std::string where = host + ":" + std::to_string(port);
    try {
        tcp::endpoint endpoint;
        asio::error_code error;
        const auto address = asio::ip::make_address(host, error);
        if (!error) {
            endpoint = tcp::endpoint(address, port);
        } else {
            tcp::resolver resolver(io_);
            endpoint = *resolver.resolve(host, std::to_string(port)).begin();
        }
        acceptor_.emplace(io_);
        acceptor_->open(endpoint.protocol());
        acceptor_->set_option(tcp::acceptor::reuse_address(true));
        acceptor_->bind(endpoint);
        acceptor_->listen();
        const tcp::endpoint bound = acceptor_->local_endpoint();
        port_ = bound.port();
        host_ = bound.address().to_string();
    } catch (const std::exception& error) {
        acceptor_.reset();
        throw std::runtime_error("cannot listen on " + where + ": " + error.what());
    }
    acceptNext();
    acceptThread_ = std::thread([this] { io_.run(); });
}

void DvrSimulator::acceptNext() {
    acceptor_->async_accept([this](const asio::error_code& error, tcp::socket socket) {
        std::unique_lock lock(mutex_);
        if (stopped_) return;
        if (!error) {
            auto connection = std::make_shared<Connection>(std::move(socket));
            connections_.push_back(connection);
            connection->thread = std::thread([this, connection] { serve(connection); });
        }
        lock.unlock();
        reapFinished();
        acceptNext();
    });
}

void DvrSimulator::reapFinished() {
    std::vector<std::shared_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        const auto split = std::stable_partition(connections_.begin(), connections_.end(),
                                                 [](const auto& connection) { return !connection->finished; });
        finished.assign(split, connections_.end());
        connections_.erase(split, connections_.end());
    }
    for (const auto& connection : finished) connection->thread.join();
}

void DvrSimulator::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!started_ || stopped_) return;
        stopped_ = true;
    }
    stopping_.notify_all();
    if (acceptor_) {
        asio::post(io_, [this] {
            asio::error_code ignored;
            acceptor_->close(ignored);
        });
    }
    if (acceptThread_.joinable()) acceptThread_.join();

    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (const auto& connection : connections) connection->shutdown();
    for (const auto& connection : connections) connection->thread.join();
}

bool DvrSimulator::sleepUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return !stopping_.wait_until(lock, deadline, [this] { return stopped_; });
}

bool DvrSimulator::delay(std::int32_t ms) {
    return ms <= 0 || sleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool DvrSimulator::takeRefusal(std::size_t id) {
    std::lock_guard lock(mutex_);
    if (refusalsLeft_[id] <= 0) return false;
    --refusalsLeft_[id];
    return true;
}

std::size_t DvrSimulator::openConnections() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [](const auto& connection) { return !connection->finished; }));
}

void DvrSimulator::serve(const std::shared_ptr<Connection>& connection) {
#if defined(__linux__)
    blockBrokenPipeSignalInThisThread();
#endif
    // Whatever a client sends, the worst it can do is lose its own connection: every frame is
    // length-checked before anything is allocated, and a malformed one ends this thread only.
    if (const auto first = readFrame(connection->socket)) {
        if (first->type == MessageType::Login)
            serveSession(*connection, *first);
        else if (first->type == MessageType::Download)
            serveDownload(*connection, *first);
    }
    connection->close();
    std::lock_guard lock(mutex_);
    connection->finished = true;
}

void DvrSimulator::serveSession(Connection& connection, const Frame& login) {
    tcp::socket& socket = connection.socket;
    FrameReader reader = login.reader();
    const std::uint32_t magic = reader.u32();
    const std::uint16_t version = reader.u16();
    const std::string user = reader.text(kMaxAccountBytes);
    const std::string password = reader.text(kMaxAccountBytes);
    if (magic != kMagic) return;
    // A slow DVR: whatever the answer will be, it comes late. Stopping ends the wait unanswered.
    if (!delay(config_.loginDelayMs)) return;
    if (version != kProtocolVersion) {
        writeAll(socket, errorFrame(ErrorCode::BadVersion, "protocol version 1 only"));
        return;
    }
    if (!reader.complete()) return;

    std::uint64_t token = 0;
    {
        std::lock_guard lock(mutex_);
        if (loginsToRefuse_ > 0) {
            --loginsToRefuse_;
        } else if (user == config_.user && password == config_.password) {
            do token = tokens_();
            while (token == 0 || sessions_.count(token));
            sessions_.insert(token);
        }
    }
    if (token == 0) {
        const bool refused = user == config_.user && password == config_.password;
        writeAll(socket, refused ? errorFrame(ErrorCode::LoginRefused, "login refused")
                                 : errorFrame(ErrorCode::WrongAccount, "wrong user or password"));
        return;
    }

    FrameWriter accepted(MessageType::LoginAccepted);
    accepted.u64(token).u8(static_cast<std::uint8_t>(config_.channelCount));
    bool open = writeAll(socket, accepted.finish());
    while (open) {
        const auto request = readFrame(socket);
        if (!request) break;
        FrameReader body = request->reader();
        if (request->type == MessageType::ChannelNames) {
            if (!body.complete()) break;
            if (config_.channelNamesFail) {
                open = writeAll(socket, errorFrame(ErrorCode::NamesUnavailable, "channel names unavailable"));
                continue;
            }
            FrameWriter reply(MessageType::ChannelNamesReply);
            reply.u8(static_cast<std::uint8_t>(channelNames_.size()));
            for (const std::string& name : channelNames_) reply.text(name, kChannelNameBytes);
            open = writeAll(socket, reply.finish());
        } else if (request->type == MessageType::RecordQuery) {
            const std::uint8_t channel = body.u8();
            const std::int64_t from = civilSeconds(body.time());
            const std::int64_t to = civilSeconds(body.time());
            const std::uint16_t maximum = body.u16();
            if (!body.complete() || maximum > kMaxRecordsPerQuery) break;
            if (!delay(config_.queryDelayMs)) break;
            const bool failing = std::find(config_.failQueryChannels.begin(), config_.failQueryChannels.end(),
                                           channel + 1) != config_.failQueryChannels.end();
            if (channel >= config_.channelCount || failing) {
                open = writeAll(socket, errorFrame(ErrorCode::QueryFailed, "record query failed"));
                continue;
            }
            std::vector<WireRecord> found;
            for (const std::size_t id : recordingsByChannel_[channel]) {
                if (found.size() >= maximum) break;
                const SimRecording& recording = config_.recordings[id];
                if (recording.start <= to && recording.end >= from)
                    found.push_back(WireRecord{static_cast<std::uint32_t>(id), recording.sizeKb,
                                               civilTime(recording.start), civilTime(recording.end)});
            }
            FrameWriter reply(MessageType::RecordQueryReply);
            reply.u16(static_cast<std::uint16_t>(found.size()));
            for (const WireRecord& record : found) reply.record(record);
            open = writeAll(socket, reply.finish());
        } else {
            break;
        }
    }
    std::lock_guard lock(mutex_);
    sessions_.erase(token);
}

void DvrSimulator::serveDownload(Connection& connection, const Frame& request) {
    tcp::socket& socket = connection.socket;
    FrameReader reader = request.reader();
    const std::uint32_t magic = reader.u32();
    const std::uint16_t version = reader.u16();
    const std::uint64_t token = reader.u64();
    const std::uint32_t id = reader.u32();
    if (magic != kMagic) return;
    if (version != kProtocolVersion) {
        writeAll(socket, errorFrame(ErrorCode::BadVersion, "protocol version 1 only"));
        return;
    }
    if (!reader.complete()) return;
    {
        std::lock_guard lock(mutex_);
        if (!sessions_.count(token)) {
            // Stopping ends the sessions first: a request read just before is not "not logged
            // in", it meets a DVR going down, which answers nothing.
            if (stopped_) return;
            writeAll(socket, errorFrame(ErrorCode::NotLoggedIn, "not logged in"));
            return;
        }
    }
    if (id >= config_.recordings.size()) {
        writeAll(socket, errorFrame(ErrorCode::NoSuchRecording, "no such recording"));
        return;
    }
    const SimRecording& recording = config_.recordings[id];
    if (recording.refuseDownload || takeRefusal(id)) {
        writeAll(socket, errorFrame(ErrorCode::DownloadRefused, "download refused"));
        return;
    }
    if (recording.hangRequest) {
        waitForClientToGo(socket);
        return;
    }
    std::unique_ptr<std::FILE, FileCloser> file;
    if (recording.file) {
#if defined(_WIN32)
        file.reset(_wfopen(recording.file->c_str(), L"rb"));  // the ANSI fopen cannot name every file
#else
        file.reset(std::fopen(recording.file->c_str(), "rb"));
#endif
        if (!file) {
            writeAll(socket, errorFrame(ErrorCode::ContentUnavailable, "recording file unreadable"));
            return;
        }
    }

    FrameWriter accepted(MessageType::DownloadAccepted);
    accepted.i32(recording.sizeKb).u64(recording.contentBytes);
    if (!writeAll(socket, accepted.finish())) return;

    // Sends up to the first of: the end, the cut (drop_after_kb), the stall (stall_after_kb;
    // it wins a tie with the cut). A stall at or beyond the end sends it all but holds back End.
    std::uint64_t limit = recording.contentBytes;
    const auto bytesOf = [](std::int32_t kb) { return static_cast<std::uint64_t>(kb) * 1024; };
    const bool stalls =
        recording.stallAfterKb && (!recording.dropAfterKb || *recording.stallAfterKb <= *recording.dropAfterKb);
    if (stalls)
        limit = std::min(limit, bytesOf(*recording.stallAfterKb));
    else if (recording.dropAfterKb)
        limit = std::min(limit, bytesOf(*recording.dropAfterKb));
    const std::uint64_t rate = static_cast<std::uint64_t>(config_.rateKbPerS) * 1024;  // bytes per second
    // Throttled transfers send about ten chunks a second so progress moves smoothly.
    const std::size_t chunk =
        rate == 0 ? kMaxDataBytes : std::clamp<std::size_t>(static_cast<std::size_t>(rate / 10 / 1024 * 1024), 1024, kMaxDataBytes);
    const std::uint64_t seed = contentSeed(recording.channel, recording.start);
    std::vector<std::uint8_t> buffer(chunk);
    const auto began = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    while (sent < limit) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - sent));
        if (file) {
#if defined(__linux__)
            if (!sendFileData(socket, file.get(), sent, size)) return;
#else
            if (std::fread(buffer.data(), 1, size, file.get()) != size) return;  // the file shrank: a cut
            if (!writeData(socket, buffer.data(), size)) return;
#endif
        } else {
            generateContent(seed, sent, buffer.data(), size);
            if (!writeData(socket, buffer.data(), size)) return;
        }
        sent += size;
        // Unthrottled transfers need no check: stop() shuts the socket, so the next write fails.
        if (rate != 0 && !sleepUntil(began + std::chrono::microseconds(sent * 1'000'000 / rate))) return;
    }
    // A stall keeps the connection open and silent until the client gives up or we stop.
    if (stalls) {
        waitForClientToGo(socket);
        return;
    }
    // A cut (drop_after_kb) just closes the connection; only a whole file gets its End frame.
    if (sent == recording.contentBytes) writeAll(socket, FrameWriter(MessageType::End).finish());
}

}  // namespace dvr::sim
