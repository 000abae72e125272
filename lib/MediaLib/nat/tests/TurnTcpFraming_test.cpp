// The IETF TURN TCP de-framer in every chunking, the HTTP proxy's answer
// reader, and proxied connections against a scripted proxy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "../fuzz/StubAllocation.h"
#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "TcpPeer.h"
#include "TurnTestSupport.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/turn/HTTPProxy.h"
#include "zor/medialib/turn/IETF_Allocation.h"
#include "zor/medialib/turn/IETF_TCP_Depacketization.h"

namespace zor::medialib::turn::test {
namespace {

using zor::fwt::STUN_Message;
using zor::net::inet_address;

// An allocation that records what the de-framer hands it.
class RecordingAllocation : public StubAllocation {
public:
    // Payloads in the order they were handed over. An empty payload is kept as an empty string, so
    // a frame without data can be told from a frame that was skipped.
    std::vector<std::string> payloads;
    std::vector<zor::fwt::STUN_MsgMethod> messages;
    // Makes gotMessage() report failure. The message is still recorded first, so a refused message
    // shows up in messages as well.
    bool refuse = false;

    bool gotMessage(STUN_Message& message, zor::fwt::STUN_ErrorCode, const inet_address&,
                    const inet_address&) override {
        messages.push_back(message.method);
        return !refuse;
    }
    Error userDataOut(void* data, std::size_t length, const inet_address&) const override {
        // userDataOut() is const in the base class, so recording needs the cast. The bytes are
        // copied into a string and stay valid whatever happens to the caller's buffer afterwards.
        const_cast<RecordingAllocation*>(this)->payloads.emplace_back(
            static_cast<const char*>(data), length);
        return Error::Success;
    }
};

// Feeds a byte stream to the de-framer the way a connection does: chunks of
// exactly the size it asks for, the stream cut into the given pieces.
// False once the de-framer has given the stream up.
bool Feed(TCP_Depacketization& depacketizer, const std::string& stream,
          const std::vector<std::size_t>& cuts) {
    // Holds the bytes gathered so far for the current request. A piece that ends in the middle of
    // a request leaves its bytes here, and the next piece completes them.
    std::string chunk;
    std::size_t wanted = depacketizer.OnStart();
    std::size_t at = 0;
    // The cuts must ascend and stay within the stream. Two equal cuts, or a cut at 0, give an
    // empty piece, for which the loop below does nothing. The stream's end is added as the last
    // piece.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(stream.size());
    for (const std::size_t end : ends) {
        while (at < end) {
            // Takes no more than the piece still has and no more than the request still lacks. The
            // chunk is shorter than the request here, so the unsigned subtraction cannot wrap.
            const std::size_t take = std::min(end - at, wanted - chunk.size());
            chunk.append(stream, at, take);
            at += take;
            // A request for zero bytes is already met by the empty chunk, so the loop goes round
            // again and calls OnData() with length 0. Without that, a ChannelData frame of length
            // 0 at the very end of a stream would never be completed, because no further byte
            // would arrive to trigger the call.
            while (chunk.size() == wanted) {
                unsigned next = 0;
                if (!depacketizer.OnData(chunk.data(), chunk.size(), next)) {
                    return false;
                }
                chunk.clear();
                wanted = next;
                if (wanted != 0) {
                    break;
                }
            }
        }
    }
    // Also reached when the stream stops in the middle of a request: an incomplete message is not
    // an error here, only a refusal by OnData() is.
    return true;
}

std::string Bytes(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// A STUN message, ChannelData "ABC" on the bound channel 0x4001 with one
// byte of padding, an empty ChannelData, ChannelData for another channel
// with its padding (skipped), and ChannelData "Z".
std::string Stream() {
    // The STUN part is composed by the library, so its length and cookie are consistent. The
    // ChannelData frames after it are written out by hand.
    STUN_Message message(zor::fwt::STUN_METHOD_ALLOCATE, zor::fwt::STUN_SUCCESS_RESPONSE);
    message.lifetime(600);
    std::string stream = Bytes(message.compose());
    // The size is passed explicitly because the text contains zero bytes. The literal is split
    // after the length field because a hex escape takes in every hex digit that follows: "\x03ABC"
    // would be read as one escape. 4 header bytes, 3 data bytes and 1 padding byte make 8.
    stream += std::string(
        "\x40\x01\x00\x03"
        "ABC\x00",
        8);
    stream += std::string("\x40\x01\x00\x00", 4);
    // Length 5 is padded to 8, so the frame takes 12 bytes. If the de-framer skipped only the 5
    // data bytes, it would read the padding as the next header.
    stream += std::string(
        "\x40\x02\x00\x05"
        "xxxxx\x00\x00\x00",
        12);
    stream += std::string(
        "\x40\x01\x00\x01"
        "Z\x00\x00\x00",
        8);
    return stream;
}

// Each pair with first <= second is tried, from 0 up to the stream's size. This includes no real
// cut (0 and 0), a single cut (both equal) and cuts at either end. Each pair gets a new de-framer,
// so no state carries over from one to the next.
TEST(IetfTcpDepacketization, EveryTwoCutChunkingGivesTheSameMessages) {
    const std::string stream = Stream();
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second = first; second <= stream.size(); ++second) {
            RecordingAllocation allocation;
            // Without a channel signal the bound channel is given directly through set_channel().
            // The next test passes a signal instead.
            IETF_TCP_Depacketization depacketizer(nullptr, &allocation, nullptr);
            depacketizer.set_channel(0x4001);
            ASSERT_TRUE(Feed(depacketizer, stream, {first, second})) << first << " " << second;
            // One STUN message and three payloads are expected. The frame for channel 0x4002
            // leaves no trace, while the empty frame counts as a payload.
            ASSERT_EQ(allocation.messages,
                      std::vector<zor::fwt::STUN_MsgMethod>{zor::fwt::STUN_METHOD_ALLOCATE});
            ASSERT_EQ(allocation.payloads, (std::vector<std::string>{"ABC", "", "Z"}))
                << first << " " << second;
            // Back at HEADER means that the last frame was consumed together with its three bytes
            // of padding.
            EXPECT_EQ(depacketizer.state(), IETF_TCP_Depacketization::HEADER);
        }
    }
}

// ChannelData is refused while no channel is bound, whereas in the test above a frame for a
// channel other than the bound one is merely skipped. The same de-framer is used for both
// attempts: Feed() calls OnStart() again, which lets it start over after the refusal.
TEST(IetfTcpDepacketization, FollowsTheAllocationsChannelSignal) {
    // Declared before the de-framer that is given its address, so it is destroyed after it.
    IETF_Allocation::ChannelSignal signal;
    RecordingAllocation allocation;
    IETF_TCP_Depacketization depacketizer(nullptr, &allocation, &signal);
    const std::string data(
        "\x40\x01\x00\x01"
        "Z\x00\x00\x00",
        8);
    EXPECT_FALSE(Feed(depacketizer, data, {})) << "ChannelData before any channel is bound";
    signal(0x4001);
    EXPECT_TRUE(Feed(depacketizer, data, {}));
    // A single "Z" shows that the refused first attempt delivered nothing.
    EXPECT_EQ(allocation.payloads, std::vector<std::string>{"Z"});
}

// A stream the de-framer must refuse. The name also becomes the test's name, so it may hold only
// letters, digits and underscores and must be unique.
struct BrokenStream {
    const char* name;
    std::string bytes;
};

class IetfTcpDepacketizationBroken : public ::testing::TestWithParam<BrokenStream> {};

TEST_P(IetfTcpDepacketizationBroken, GivesTheStreamUp) {
    RecordingAllocation allocation;
    // The one case whose bytes are well formed fails only because the allocation refuses the
    // message. It is picked out by name, so renaming it in the list below means changing this line
    // too.
    allocation.refuse = std::string(GetParam().name) == "RefusedMessage";
    IETF_TCP_Depacketization depacketizer(nullptr, &allocation, nullptr);
    depacketizer.set_channel(0x4001);
    EXPECT_FALSE(Feed(depacketizer, GetParam().bytes, {}));
    // Only payloads are checked: the refused message has been recorded by then.
    EXPECT_TRUE(allocation.payloads.empty());
}

// Each stream has one reason to be refused. 0x80 starts with the bits 10, while STUN starts with
// 00 and channel numbers with 01. The wrong cookie ends in 43 instead of 42 in an otherwise
// complete 20-byte header. The length 0xFFFC is 65532, a multiple of four, so its size alone is at
// fault; as that stream has just 8 bytes, it must be refused without waiting for the rest of the
// header.
INSTANTIATE_TEST_SUITE_P(
    Cases, IetfTcpDepacketizationBroken,
    ::testing::Values(
        BrokenStream{"ReservedFirstByte", std::string("\x80\x00\x00\x00", 4)},
        BrokenStream{"WrongCookie",
                     std::string("\x00\x01\x00\x00\x21\x12\xA4\x43", 8) + std::string(12, '\0')},
        BrokenStream{"LengthBeyondTheBuffer", std::string("\x00\x01\xFF\xFC\x21\x12\xA4\x42", 8)},
        BrokenStream{"RefusedMessage", Bytes(STUN_Message(zor::fwt::STUN_METHOD_REFRESH,
                                                          zor::fwt::STUN_SUCCESS_RESPONSE)
                                                 .compose())}),
    [](const auto& info) { return std::string(info.param.name); });

// Each element of reads is given to the reader in a feed() call of its own. The leftover is
// compared only when the expected result is reached and is Tunnel.
struct AnswerCase {
    const char* name;
    std::vector<std::string> reads;
    ProxyAnswerReader::Result result;
    std::string leftover;
};

class ProxyAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ProxyAnswer, ReadsTheStatusLineOnlyFromItsStart) {
    ProxyAnswerReader reader;
    // Overwritten by each feed(), so the test judges the result after the last read. The decisive
    // bytes therefore have to be in the last element of a case.
    ProxyAnswerReader::Result result = ProxyAnswerReader::Result::NeedMore;
    for (const std::string& read : GetParam().reads) {
        result = reader.feed(read.data(), read.size());
    }
    EXPECT_EQ(result, GetParam().result);
    if (result == ProxyAnswerReader::Result::Tunnel) {
        EXPECT_EQ(reader.leftover(), GetParam().leftover);
    }
}

// In StatusSplitOverReads both the status code and the blank line are spread over several reads:
// the third ends in one line break and the fourth brings the other. TurnBytesBehind has 19 bytes
// of answer and 4 behind it, 23 in all, and those 4 must come back as leftover. HeadersTooLong
// feeds 17 + 8200 = 8217 bytes without a blank line, so the reader has to stop collecting at some
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyAnswer,
    ::testing::Values(
        AnswerCase{"Http10InOneRead",
                   {"HTTP/1.0 200 Connection established\r\n\r\n"},
                   ProxyAnswerReader::Result::Tunnel,
                   ""},
        AnswerCase{"StatusSplitOverReads",
                   {"HTTP/1.1 2", "0", "0 OK\r\nVia: x\r\n", "\r\n"},
                   ProxyAnswerReader::Result::Tunnel,
                   ""},
        AnswerCase{"ShortStatusWaits", {"HTTP/1.1 200"}, ProxyAnswerReader::Result::NeedMore, ""},
        AnswerCase{
            "HeadersNotEnded", {"HTTP/1.1 200 OK\r\n"}, ProxyAnswerReader::Result::NeedMore, ""},
        AnswerCase{"TwoHundredLookingHeaderLine",
                   {"HTTP/1.1 407 Proxy Authentication Required\r\nX: HTTP/1.1 200 OK \r\n\r\n"},
                   ProxyAnswerReader::Result::Refused,
                   ""},
        AnswerCase{
            "NotAtTheStart", {" HTTP/1.1 200 OK\r\n\r\n"}, ProxyAnswerReader::Result::Refused, ""},
        AnswerCase{"Http2", {"HTTP/2.0 200 OK\r\n\r\n"}, ProxyAnswerReader::Result::Refused, ""},
        AnswerCase{"TurnBytesBehind",
                   {std::string("HTTP/1.1 200 OK\r\n\r\n\x01\x01\x00\x00", 23)},
                   ProxyAnswerReader::Result::Tunnel,
                   std::string("\x01\x01\x00\x00", 4)},
        AnswerCase{"HeadersTooLong",
                   {"HTTP/1.1 200 OK\r\n", std::string(8200, 'h')},
                   ProxyAnswerReader::Result::TooLong,
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyConnectRequest, CarriesTheRelayAndRefusesLineBreaks) {
    EXPECT_EQ(HTTPProxy::connect_request("relay.example", 443),
              "CONNECT relay.example:443 HTTP/1.1\r\nHost: relay.example\r\nProxy-Connection: "
              "Keep-Alive\r\n\r\n");
    // An IPv6 literal is put in brackets, since its own colons could not be told from the one
    // before the port. The first 21 characters reach just past the port.
    EXPECT_EQ(HTTPProxy::connect_request("::1", 3478).substr(0, 21), "CONNECT [::1]:3478 HT");
    // A line break in the host name would let the name add a header line of its own to the
    // request. The empty string stands for the refusal, and a bare line feed is refused as well as
    // a full line break.
    EXPECT_EQ(HTTPProxy::connect_request("a\r\nX: y", 443), "");
    EXPECT_EQ(HTTPProxy::connect_request("a\nb", 443), "");
}

// https_proxy pointing at a listener of the test.
class ScriptedProxyTest : public zor::net::test::DispatcherFixture {
protected:
    // The listener is a member and has its port by now, so the proxy URL can name it before an
    // allocation is created.
    void SetUp() override {
        environment.emplace("http://127.0.0.1:" + std::to_string(proxy.port()));
    }
    void TearDown() override { environment.reset(); }

    // Starts an allocation that may use nothing but an HTTP proxy. The relay's address belongs to
    // a range reserved for documentation, so the test depends on the proxy being asked, by host
    // name and port, and not on reaching the relay itself.
    void Create() {
        zor::fwt::MediaRelayInfo relay;
        relay.hostName = "relay.test";
        relay.tcpPort = 3478;
        relay.type = zor::fwt::MEDIA_RELAY_TURN;
        relay.username = "u";
        relay.password = "p";
        relay.addresses = {inet_address::from_string("192.0.2.1:0")};
        auto list = std::make_shared<const zor::fwt::MediaRelayInfoList>(
            zor::fwt::MediaRelayInfoList{relay});
        // Runs on the dispatcher and returns when Create() has returned. The connection itself
        // goes on in the background, so the tests accept it afterwards.
        m_dispatcher->SyncCall([&] {
            IETF_Allocation::Create(owner.slot, list, Allocation::TRANSPORT_HTTP_PROXY,
                                    *m_dispatcher, &owner, zor::fwt::MS_STREAM_AUDIO, nullptr);
        });
    }
    // Reads the CONNECT request up to its blank line.
    std::string ReadRequest(int fd) {
        std::string request;
        // Reads one byte at a time so that nothing behind the blank line is taken from the socket.
        while (request.find("\r\n\r\n") == std::string::npos) {
            request += zor::net::test::ReadExactly(fd, 1, std::chrono::seconds(5));
        }
        return request;
    }
    // The phase is read on the dispatcher, where the allocation does its work. The slot must hold
    // an IETF allocation, because the cast does not check it.
    IETF_Allocation::Phase Phase() {
        return m_dispatcher->SyncCall(
            [&] { return static_cast<IETF_Allocation&>(*owner.slot).phase(); });
    }

    // Declared before the owner, so the listener is still there while the owner is destroyed.
    zor::net::test::TestListener proxy;
    FakeTurnOwner owner{*m_dispatcher};
    std::optional<ProxyEnvironment> environment;
};

TEST_F(ScriptedProxyTest, StatusSplitOverReadsOpensTheTunnelForTheAllocate) {
    Create();
    zor::net::test::Fd connection = proxy.Accept(std::chrono::seconds(5));
    EXPECT_EQ(ReadRequest(connection.get()),
              "CONNECT relay.test:3478 HTTP/1.1\r\nHost: relay.test\r\nProxy-Connection: "
              "Keep-Alive\r\n\r\n");
    zor::net::test::SendAll(connection.get(), "HTTP/1.1 2");
    // Nothing may be sent into the tunnel while the status is still incomplete. The wait also
    // gives the client time to read the first part on its own, before the rest of the status
    // follows.
    ASSERT_FALSE(zor::net::test::WaitReadable(connection.get(), std::chrono::milliseconds(50)));
    zor::net::test::SendAll(connection.get(), "00 Connection established\r\n\r\n");
    // The unauthenticated Allocate through the tunnel.
    const std::string header = zor::net::test::ReadExactly(connection.get(), 20);
    // The length field is big-endian and does not count the 20-byte header: bytes 01 10 mean 272
    // more bytes. Without the casts, a byte of 0x80 or above could be sign-extended and set the
    // upper bits.
    const std::size_t length =
        (static_cast<std::uint8_t>(header[2]) << 8) | static_cast<std::uint8_t>(header[3]);
    const std::string request = header + zor::net::test::ReadExactly(connection.get(), length);
    STUN_Message message;
    unsigned consumed = 0;
    ASSERT_EQ(message.parse(reinterpret_cast<const std::uint8_t*>(request.data()), request.size(),
                            consumed, zor::fwt::STUN_COMPAT_RFC5389),
              zor::fwt::STUN_ERR_SUCCESS);
    EXPECT_EQ(message.method, zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_EQ(Phase(), IETF_Allocation::INITIAL_REQ);
}

TEST_F(ScriptedProxyTest, TurnBytesBehindTheBlankLineReachTheTurnReader) {
    Create();
    zor::net::test::Fd connection = proxy.Accept(std::chrono::seconds(5));
    ReadRequest(connection.get());
    // A framing header no TURN stream may carry, in the same read as the
    // answer: the reader sees it and gives the connection up.
    zor::net::test::SendAll(connection.get(),
                            std::string("HTTP/1.1 200 OK\r\n\r\n\x80\x00\x00\x00", 23));
    // allocDone counts failed attempts too, so it only says that the attempt is over. The phase
    // below tells how it ended.
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone >= 1; }));
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
}

TEST_F(ScriptedProxyTest, TwoHundredLookingHeaderLineDoesNotOpenTheTunnel) {
    Create();
    zor::net::test::Fd connection = proxy.Accept(std::chrono::seconds(5));
    ReadRequest(connection.get());
    // The text of a successful status line sits inside a header value. A reader that searched the
    // whole answer for it would take this refusal for an open tunnel.
    zor::net::test::SendAll(connection.get(),
                            "HTTP/1.1 407 Proxy Authentication Required\r\nX-Note: HTTP/1.1 200 OK "
                            "\r\n\r\n");
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone >= 1; }));
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
}

}  // namespace
}  // namespace zor::medialib::turn::test

namespace zor::medialib::turn::test {
namespace {

class TurnTcpSetUpTest : public zor::net::test::DispatcherFixture {
protected:
    // The address carries port 0, and the port to connect to is given in tcpPort. This way each
    // test can point the relay at a listener of its own.
    static zor::fwt::MediaRelayInfo Relay(std::uint16_t port) {
        zor::fwt::MediaRelayInfo relay;
        relay.hostName = "relay.test";
        relay.tcpPort = port;
        relay.type = zor::fwt::MEDIA_RELAY_TURN;
        relay.username = "u";
        relay.password = "p";
        relay.addresses = {zor::net::inet_address::from_string("127.0.0.1:0")};
        return relay;
    }

    // Bound, not listening: connections are refused.
    zor::net::test::TestListener refusing1{-1};
    // A second socket gives a second port that is held but refuses, so both relays of the list
    // fail independently of each other.
    zor::net::test::TestListener refusing2{-1};
    FakeTurnOwner owner{*m_dispatcher};
    // Clears the four proxy variables, so that a proxy configured on the machine does not take
    // part in the fall-back.
    ClearedEnvironment environment{"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};
};

TEST_F(TurnTcpSetUpTest, BothDirectConnectionsRefusedFallBackToProxiesThenFail) {
    // Created before the allocation, so that messages from its very first steps are captured.
    zor::net::test::LogCapture log("medialib.turn.ietf.test", zor::log::Priority::Debug);
    auto list = std::make_shared<const zor::fwt::MediaRelayInfoList>(
        zor::fwt::MediaRelayInfoList{Relay(refusing1.port()), Relay(refusing2.port())});
    std::vector<bool> callbacks;
    m_dispatcher->SyncCall([&] {
        IETF_Allocation::Create(owner.slot, list,
                                Allocation::TRANSPORT_TCP | Allocation::TRANSPORT_HTTP_PROXY,
                                *m_dispatcher, &owner, zor::fwt::MS_STREAM_AUDIO,
                                [&](const IETF_Allocation::RelayListPtr& l, std::uint8_t t) {
                                    // Only whether a list was given is kept. The single false
                                    // expected below means one call, without a list, for the whole
                                    // attempt and not one per refused relay.
                                    callbacks.push_back(l != nullptr);
                                    EXPECT_EQ(t, 6);
                                });
    });
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone >= 1; }));
    EXPECT_EQ(
        m_dispatcher->SyncCall([&] { return static_cast<IETF_Allocation&>(*owner.slot).phase(); }),
        IETF_Allocation::INOP);
    EXPECT_EQ(callbacks, std::vector<bool>{false});
    EXPECT_EQ(log.Count("all TCP connections failed"), 1u);
}

}  // namespace
}  // namespace zor::medialib::turn::test

namespace zor::medialib::turn::test {
namespace {

// The relay's answer to the opening, and whether an Allocate request is expected after it.
struct HelloCase {
    const char* name;
    std::string answer;
    bool opens;
};

class TurnPseudoTlsTest : public TurnTcpSetUpTest,
                          public ::testing::WithParamInterface<HelloCase> {};

// A relay of the test's that reads the 50-byte opening and answers it.
TEST_P(TurnPseudoTlsTest, OpeningIsAnsweredBeforeTheAllocate) {
    zor::net::test::TestListener relay;
    auto list = std::make_shared<const zor::fwt::MediaRelayInfoList>(
        zor::fwt::MediaRelayInfoList{Relay(relay.port())});
    m_dispatcher->SyncCall([&] {
        IETF_Allocation::Create(owner.slot, list,
                                Allocation::TRANSPORT_TCP | Allocation::TRANSPORT_PSEUDO_TLS,
                                *m_dispatcher, &owner, zor::fwt::MS_STREAM_AUDIO, nullptr);
    });
    zor::net::test::Fd connection = relay.Accept(std::chrono::seconds(5));
    const std::string hello = zor::net::test::ReadExactly(connection.get(), 50);
    // The lengths nest: the record announces 0x2D = 45 bytes, which with its 5-byte header makes
    // the 50 read above. Inside it the hello announces 0x29 = 41 bytes after its own 4-byte
    // header, again 45.
    EXPECT_EQ(hello.substr(0, 11), std::string("\x16\x03\x01\x00\x2D\x01\x00\x00\x29\x03\x01", 11));
    // Bytes 11 to 42 are the 32 random bytes of the hello and are left unchecked. The fixed tail
    // of 7 bytes starts at 43 and ends the 50.
    EXPECT_EQ(hello.substr(43), std::string("\x00\x00\x02\x00\x18\x01\x00", 7));
    zor::net::test::SendAll(connection.get(), GetParam().answer);
    if (GetParam().opens) {
        // The Allocate must be the very next thing on the connection, in plain STUN framing
        // without a record header around it.
        const std::string header = zor::net::test::ReadExactly(connection.get(), 20);
        EXPECT_EQ(header.substr(0, 2), std::string("\x00\x03", 2)) << "an Allocate request";
        EXPECT_EQ(header.substr(4, 4), std::string("\x21\x12\xA4\x42", 4));
    } else {
        ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone >= 1; }));
        EXPECT_EQ(m_dispatcher->SyncCall(
                      [&] { return static_cast<IETF_Allocation&>(*owner.slot).phase(); }),
                  IETF_Allocation::INOP);
    }
}

// Both answers announce 0x4E = 78 bytes and carry them. The accepted one is filled with a repeated
// byte that is no real handshake message, so the opening does not depend on a valid body. The
// refused one has another record type in its first byte.
INSTANTIATE_TEST_SUITE_P(
    Answers, TurnPseudoTlsTest,
    ::testing::Values(HelloCase{"Handshake78",
                                std::string("\x16\x03\x01\x00\x4E", 5) + std::string(78, '\x5A'),
                                true},
                      HelloCase{"WrongRecord",
                                std::string("\x15\x03\x01\x00\x4E", 5) + std::string(78, '\0'),
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib::turn::test

namespace zor::medialib::turn::test {
namespace {

// One STUN message read from a relay's side of a TCP connection.
ScriptedTurnServer::Request ReadStun(int fd) {
    // Keeps the raw bytes beside the parsed message. The parse result is not returned, so callers
    // check the method or the message integrity themselves.
    ScriptedTurnServer::Request request;
    const std::string header = zor::net::test::ReadExactly(fd, 20);
    const std::size_t length =
        (static_cast<std::uint8_t>(header[2]) << 8) | static_cast<std::uint8_t>(header[3]);
    request.bytes = header + zor::net::test::ReadExactly(fd, length);
    unsigned consumed = 0;
    request.message.parse(reinterpret_cast<const std::uint8_t*>(request.bytes.data()),
                          request.bytes.size(), consumed, zor::fwt::STUN_COMPAT_RFC5389);
    return request;
}

void SendStun(int fd, const STUN_Message& message) {
    const std::vector<std::uint8_t> bytes = message.compose();
    zor::net::test::SendAll(fd, std::string(bytes.begin(), bytes.end()));
}

// Plays the relay's side by hand: a first Allocate, a challenge, an authenticated Allocate and its
// success. Only then is the connection closed, so the loss meets a working allocation and is
// reported through failures.
TEST_F(TurnTcpSetUpTest, LostConnectionOfAWorkingAllocationIsARelayFailure) {
    zor::net::test::TestListener relay;
    auto list = std::make_shared<const zor::fwt::MediaRelayInfoList>(
        zor::fwt::MediaRelayInfoList{Relay(relay.port())});
    m_dispatcher->SyncCall([&] {
        IETF_Allocation::Create(owner.slot, list, Allocation::TRANSPORT_TCP, *m_dispatcher, &owner,
                                zor::fwt::MS_STREAM_AUDIO, nullptr);
    });
    zor::net::test::Fd connection = relay.Accept(std::chrono::seconds(5));
    const auto initial = ReadStun(connection.get());
    ASSERT_EQ(initial.message.method, zor::fwt::STUN_METHOD_ALLOCATE);
    SendStun(connection.get(), ScriptedTurnServer::Challenge(initial, "nonce-1"));
    const auto allocate = ReadStun(connection.get());
    // The long-term key is made of user name, realm and password. The first and last are those set
    // in Relay(), and the realm has to be the one the client took from the challenge.
    const std::string key = STUN_Message::keyDigest("u", "test", "p");
    ASSERT_TRUE(allocate.message.authenticate(key));
    STUN_Message success = ScriptedTurnServer::Answer(allocate, zor::fwt::STUN_SUCCESS_RESPONSE);
    success.relayedAddress(inet_address::from_string("127.0.0.1:50000"));
    success.lifetime(600);
    // Set after the relayed address and the lifetime, which the integrity value has to cover.
    success.messageIntegrity(key);
    SendStun(connection.get(), success);
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone >= 1; }));
    EXPECT_EQ(static_cast<IETF_Allocation&>(*owner.slot).firstResult().transport, 3u);

    // Closes the relay's end, which the client sees as a lost connection.
    connection.reset();
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return !o.failures.empty(); }));
    EXPECT_EQ(owner.Locked([](auto& o) { return o.failures.front(); }), "lost TCP connection");
    EXPECT_EQ(
        m_dispatcher->SyncCall([&] { return static_cast<IETF_Allocation&>(*owner.slot).phase(); }),
        IETF_Allocation::INOP);
    // After the failure the owner must not be left with a TCP connection that is still taken for
    // active.
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return owner.activeTcp(); }), nullptr);
}

}  // namespace
}  // namespace zor::medialib::turn::test
