// Whatever arrives on one connection, the simulator closes that connection only and goes on
// serving everybody else.

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include <array>
#include <cerrno>

#include "tests/sim/SimFixture.h"
#include "sim/WireProtocol.h"

namespace dvr::sim::test {
namespace {

using asio::ip::tcp;

// A bare blocking TCP client that sends arbitrary bytes and then watches for the server to close
// the connection.
struct RawClient {
    explicit RawClient(std::uint16_t port) : socket(io) {
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
        // A hang fails the test instead of stalling it.
#if defined(_WIN32)
        const DWORD timeoutMs = 10000;
        // With a 10 s receive timeout, a server that never closes makes recv fail with a timeout,
        // which closedByServer reports as false.
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                   sizeof timeoutMs);
#else
        timeval timeout{10, 0};
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
#endif
    }
    void send(const std::vector<std::uint8_t>& bytes) { asio::write(socket, asio::buffer(bytes)); }
    void endSending() { socket.shutdown(tcp::socket::shutdown_send); }
    /// True when the server closed the connection (end of stream) before the timeout.
    bool closedByServer() {
        std::array<char, 4096> buffer;
        for (;;) {
            const auto got = ::recv(socket.native_handle(), buffer.data(), static_cast<int>(buffer.size()), 0);
            // Any data the server sends first is read and thrown away; only end of stream or a
            // reset count as a close, while a timeout or any other error gives false.
            if (got == 0) return true;
#if defined(_WIN32)
            if (got < 0) return WSAGetLastError() == WSAECONNRESET;
#else
            if (got < 0) return errno == ECONNRESET;
#endif
        }
    }
    // io is declared before socket, so it is constructed first and outlives the socket that the
    // constructor builds from it.
    asio::io_context io;
    tcp::socket socket;
};

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (const int value : values) out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

// The user is written with a bound of 255 rather than the account bound, so a test can put an
// over-long user into an otherwise well-formed frame.
std::vector<std::uint8_t> loginFrame(std::string_view user, std::uint16_t version = kProtocolVersion) {
    FrameWriter writer(MessageType::Login);
    writer.u32(kMagic).u16(version).text(user, 255).text("qorvu", kMaxAccountBytes);
    return writer.finish();
}

TEST_F(SimFixture, MalformedMessagesCloseOnlyTheirOwnConnection) {
    startSimulator({{"recordings", {{{"channel", 1}, {"start", "2008-06-02 09:05:00"},
                                     {"end", "2008-06-02 10:05:00"}, {"size_kb", 8}}}}});

    // A client that stops mid-frame and keeps its connection open must not hold anyone up.
    RawClient stuck(port());
    // The prefix announces 50 bytes but only two follow; this connection stays open through every
    // case below, and each of those cases still expects its own close.
    stuck.send(bytes({50, 0, 0, 0, 0x01, 'D'}));

    std::vector<std::uint8_t> oversizedLogin = loginFrame(std::string(65, 'a'));  // user over its bound
    std::vector<std::uint8_t> trailing = loginFrame("admin");
    trailing.push_back(0);  // a byte beyond the last field
    // The first byte is the low byte of the little-endian length prefix, so adding 1 makes the
    // frame cover the extra byte; without that, the byte would read as the start of a next frame.
    trailing[0] += 1;
    // Prefixes are 4-byte little-endian counts that include the type byte, so {1,0,0,0,0x7F} is a
    // frame holding only type 0x7F.
    const struct {
        const char* name;
        std::vector<std::uint8_t> sent;
        bool endSending;
    } cases[] = {
        {"garbage", bytes({'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'}), false},
        {"huge length", bytes({0xF0, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0}), false},
        {"length just over the bound", bytes({0x02, 0x00, 0x01, 0x00, 0x85}), false},
        {"zero length", bytes({0, 0, 0, 0, 0x01}), false},
        {"truncated frame", bytes({40, 0, 0, 0, 0x01, 0x56, 0x44}), true},
        {"truncated prefix", bytes({40, 0}), true},
        {"unknown first message", bytes({1, 0, 0, 0, 0x7F}), false},
        {"text over its bound", oversizedLogin, false},
        {"bytes after the last field", trailing, false},
        {"data before login", bytes({2, 0, 0, 0, 0x85, 0}), false},
    };
    for (const auto& c : cases) {
        RawClient client(port());
        client.send(c.sent);
        // The truncated cases shut down the sending side, so the server meets end of stream
        // mid-frame instead of waiting for more bytes.
        if (c.endSending) client.endSending();
        EXPECT_TRUE(client.closedByServer()) << c.name;
    }

    // A logged-in session that then sends nonsense loses that session only.
    {
        RawClient client(port());
        client.send(loginFrame("admin"));
        // A prefix of 0x7FFFFFFF after a valid login; the login reply is read and discarded by
        // closedByServer.
        client.send(bytes({0xFF, 0xFF, 0xFF, 0x7F, 0x02}));
        EXPECT_TRUE(client.closedByServer()) << "nonsense after login";
    }

    // After all those closes, a normal library login and query must still succeed, showing the
    // server kept serving.
    const SdkHandle handle = login();
    ASSERT_NE(handle, 0);
    EXPECT_EQ(query(handle, 0).size(), 1u);
    sdk().CLIENT_Logout(handle);
}

TEST_F(SimFixture, AnotherProtocolVersionIsAnsweredAndClosed) {
    startSimulator(nlohmann::json::object());
    RawClient client(port());
    client.send(loginFrame("admin", 2));
    const auto reply = readFrame(client.socket);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, MessageType::Error);
    // The error frame's first payload byte carries the code, so a client learns the reason before
    // the connection closes.
    EXPECT_EQ(reply->reader().u8(), static_cast<std::uint8_t>(ErrorCode::BadVersion));
    EXPECT_TRUE(client.closedByServer());
}

}  // namespace
}  // namespace dvr::sim::test
