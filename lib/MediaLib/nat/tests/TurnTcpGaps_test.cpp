// TURN over TCP on the simulated clock: the connection's connect time limit
// against a listener that never completes a handshake, the allocation's own
// connect timer moving on to further addresses, the send-queue limit, and
// fail-over between several HTTP proxies.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "MSTurnTestSupport.h"
#include "TcpPeer.h"
#include "TestFiles.h"
#include "TurnTestSupport.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/turn/IETF_Allocation.h"
#include "zor/medialib/turn/MS_Allocation.h"

namespace zor::medialib::turn::test {
namespace {

using namespace std::chrono_literals;
using zor::fwt::STUN_Message;
using zor::net::inet_address;
using zor::net::test::Fd;
using zor::net::test::TestListener;

// A connection's connect limit, and an MS-TURN allocation's connect phase.
constexpr std::chrono::milliseconds kConnectLimit = 3200ms;
// Longer than one connection's limit but shorter than two. With hanging addresses the first is
// given up at 3200 ms by its own limit, and the second at 5000 ms by this timer, after only 1800
// ms.
constexpr std::chrono::milliseconds kMsConnectPhase = 5000ms;

// A listener whose accept queue is full: a further connect to it stays in
// its handshake until cancelled.
class PendingListener {
public:
    // With a backlog of 0 the queue has room for a single connection. The filler takes that place
    // and is never accepted, so the queue stays full as long as this object lives.
    PendingListener() : m_listener(0), m_filler(zor::net::test::ConnectTo(m_listener.port())) {}
    std::uint16_t port() const { return m_listener.port(); }

private:
    // The listener must be declared first: the filler's initialiser connects to its port.
    TestListener m_listener;
    Fd m_filler;
};

// A TCP listener on [::1] at `port`; empty when the port is taken there.
Fd ListenV6(std::uint16_t port) {
    // The descriptor is owned from the start, so the early returns below also close the socket.
    Fd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return Fd();
    }
    // Limits the socket to IPv6, so that the same port number on IPv4 remains with the other
    // listener.
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 8) != 0) {
        return Fd();
    }
    return fd;
}

// The next connection to `listener`, or an empty descriptor.
Fd AcceptWithin(int listener, std::chrono::milliseconds limit) {
    // A connection waiting to be accepted makes a listener readable. Checking this first keeps
    // accept4() from blocking when nobody connects.
    if (!zor::net::test::WaitReadable(listener, limit)) {
        return Fd();
    }
    return Fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

// A hanging IPv4 address and an answering IPv6 one on the same port.
struct HangingAndAnswering {
    // Keeps the IPv4 port occupied for as long as the IPv6 listener uses the same number.
    std::optional<PendingListener> pending;
    Fd answering;
    HangingAndAnswering() {
        // A relay has one TCP port for all its addresses, so both listeners need the same number.
        // The IPv4 side gets its port first; if that port is taken on IPv6, emplace() replaces the
        // pending listener and the pair is tried again, up to eight times.
        for (int attempt = 0; attempt < 8 && !answering; ++attempt) {
            pending.emplace();
            answering = ListenV6(pending->port());
        }
        if (!answering) {
            throw std::runtime_error("no port free on both 127.0.0.1 and ::1");
        }
    }
    std::uint16_t port() const { return pending->port(); }
};

// Port 0 is a placeholder, as the relay's tcpPort is what gets connected to. Whether this address
// really hangs depends on the listener at that port: the queue tests below use it with one that
// accepts.
const inet_address kHanging = inet_address::from_string("127.0.0.1:0");
const inet_address kAnswering = inet_address::from_string("[::1]:0");

// One STUN message read from the relay's side of a TCP connection.
ScriptedTurnServer::Request ReadStun(int fd) {
    ScriptedTurnServer::Request request;
    const std::string header = zor::net::test::ReadExactly(fd, 20, std::chrono::seconds(5));
    // Big-endian length of what follows the 20-byte header: bytes 00 08 mean 8 more bytes to read.
    // The casts prevent sign extension of bytes from 0x80 up.
    const std::size_t length =
        (static_cast<std::uint8_t>(header[2]) << 8) | static_cast<std::uint8_t>(header[3]);
    request.bytes = header + zor::net::test::ReadExactly(fd, length, std::chrono::seconds(5));
    unsigned consumed = 0;
    request.message.parse(reinterpret_cast<const std::uint8_t*>(request.bytes.data()),
                          request.bytes.size(), consumed, zor::fwt::STUN_COMPAT_RFC5389);
    return request;
}

void SendStun(int fd, const STUN_Message& message) {
    const std::vector<std::uint8_t> bytes = message.compose();
    zor::net::test::SendAll(fd, std::string(bytes.begin(), bytes.end()));
}

// Keeps the proxy variables of the environment out of the tests and puts
// them back afterwards.
class ProxyEnvironment {
public:
    ProxyEnvironment() {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                 "no_proxy", "NO_PROXY", "VELMORA_PROXY_HELPER"}) {
            // The pointer from getenv() may become invalid once the variable is removed, so the
            // value is copied before that.
            const char* value = std::getenv(name);
            // An unset variable is stored as nullopt and one set to an empty text as an empty
            // string, so the destructor can restore either state exactly.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    // Goes through all saved names, whether or not a test touched them. A variable that a test has
    // set and that did not exist before is removed again.
    ~ProxyEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class TurnTcpGapsTest : public zor::net::test::DispatcherFixture {
protected:
    // The first member, so it is destroyed last: the saved variables come back only after the
    // owner below has ended.
    ProxyEnvironment environment;
    // Written on the dispatcher; declared before the owner, whose end stops
    // the allocation that writes them.
    std::vector<bool> callbacks;                             // list given
    std::vector<std::pair<bool, std::uint8_t>> msCallbacks;  // list given, transports
    FakeTurnOwner owner{*m_dispatcher};

    static zor::fwt::MediaRelayInfo IetfRelay(std::uint16_t tcpPort,
                                              std::vector<inet_address> addresses) {
        zor::fwt::MediaRelayInfo relay;
        relay.hostName = "relay.test";
        relay.tcpPort = tcpPort;
        relay.type = zor::fwt::MEDIA_RELAY_TURN;
        relay.username = "u";
        relay.password = "p";
        relay.addresses = std::move(addresses);
        return relay;
    }
    // Creates the allocation on the dispatcher and lets it settle before returning. The tests then
    // count simulated time from the first connect.
    void CreateIetf(zor::fwt::MediaRelayInfo relay, std::uint8_t transports) {
        auto list = std::make_shared<const zor::fwt::MediaRelayInfoList>(
            zor::fwt::MediaRelayInfoList{std::move(relay)});
        m_dispatcher->SyncCall([&] {
            IETF_Allocation::Create(owner.slot, list, transports, *m_dispatcher, &owner,
                                    zor::fwt::MS_STREAM_AUDIO,
                                    [this](const IETF_Allocation::RelayListPtr& l, std::uint8_t) {
                                        callbacks.push_back(l != nullptr);
                                    });
        });
        Settle();
    }
    // Valid only while the slot holds an IETF allocation, since the cast is unchecked. MS-TURN
    // tests have MsPhase() for the same purpose.
    IETF_Allocation::Phase IetfPhase() {
        return m_dispatcher->SyncCall(
            [&] { return static_cast<IETF_Allocation&>(*owner.slot).phase(); });
    }
    // Returns a copy made on the dispatcher, because the vector is written there and must not be
    // read from the test's thread meanwhile.
    std::vector<bool> Callbacks() {
        return m_dispatcher->SyncCall([&] { return callbacks; });
    }
    std::vector<std::pair<bool, std::uint8_t>> MsCallbacks() {
        return m_dispatcher->SyncCall([&] { return msCallbacks; });
    }
    int AllocDone() {
        return owner.Locked([](auto& o) { return o.allocDone; });
    }
    // Polls a condition evaluated on the dispatcher, within real-time bounds.
    template <class Pred>
    bool Poll(Pred pred) {
        // Uses the real clock, as the simulated one moves only when a test advances it. The
        // condition is evaluated at least once, and a false return after five seconds lets the
        // caller's assertion fail instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_dispatcher->SyncCall(pred)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
};

// --- the connection's own time limit ---

TEST_F(TurnTcpGapsTest, HangingConnectIsGivenUpAfter3200msAsATimeout) {
    PendingListener pending;
    zor::net::test::LogCapture log("medialib.turn.tcp.test", zor::log::Priority::Debug);
    CreateIetf(IetfRelay(pending.port(), {kHanging}), Allocation::TRANSPORT_TCP);
    // One millisecond short, at 3199 ms, the attempt must still be running. The next step
    // completes the 3200 ms, so the pair of checks pins the limit to the millisecond.
    Advance(kConnectLimit - 1ms);
    EXPECT_EQ(AllocDone(), 0);
    EXPECT_EQ(IetfPhase(), IETF_Allocation::TCP_CONNECT);
    Advance(1ms);
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone == 1; }));
    EXPECT_EQ(IetfPhase(), IETF_Allocation::INOP);
    // The relay has a single address, so its timeout ends the whole allocation: one callback
    // without a list.
    EXPECT_EQ(Callbacks(), std::vector<bool>{false});
    EXPECT_EQ(log.Count("*** connection to TCP TURN server relay.test [127.0.0.1:" +
                        std::to_string(pending.port()) + "] failed: Timeout"),
              1u);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return owner.activeTcp(); }), nullptr);
}

// --- MS-TURN: the allocation's connect timer and the connection's ---

class MsTurnTcpGapsTest : public TurnTcpGapsTest {
protected:
    void CreateMs(std::uint16_t tcpPort, std::vector<inet_address> addresses) {
        zor::fwt::MediaRelayInfo relay =
            MsRelay(inet_address::from_string("127.0.0.1:3478"), tcpPort);
        // Replaces the address MsRelay() was given with the test's own list, whose order is the
        // order in which the addresses are tried.
        relay.addresses = std::move(addresses);
        auto list = std::make_shared<const zor::fwt::MediaRelayInfoList>(
            zor::fwt::MediaRelayInfoList{relay});
        m_dispatcher->SyncCall([&] {
            MS_Allocation::Create(owner.slot, list, Allocation::TRANSPORT_TCP, *m_dispatcher,
                                  &owner, 256, zor::fwt::MS_STREAM_AUDIO, nullptr,
                                  [this](const MS_Allocation::RelayListPtr& l, std::uint8_t t) {
                                      msCallbacks.emplace_back(l != nullptr, t);
                                  });
        });
        Settle();
    }
    MS_Allocation::Phase MsPhase() {
        return m_dispatcher->SyncCall(
            [&] { return static_cast<MS_Allocation&>(*owner.slot).phase(); });
    }
    // Answers the initial Allocate and the authenticated one on `relay`.
    void AllocateOn(MsTurnTcpConnection& relay) {
        const MsRequest initial = relay.ReadMessage();
        ASSERT_EQ(initial.message.method, zor::fwt::STUN_METHOD_ALLOCATE);
        EXPECT_FALSE(initial.message.has(zor::fwt::STUN_ATTR_MESSAGE_INTEGRITY));
        relay.SendMessage(MsAnswers::Challenge(initial, "tcp-nonce"));
        const MsRequest allocate = relay.ReadMessage();
        EXPECT_TRUE(allocate.message.authenticate(LegacyKey()));
        // Answered with the same key that the request was checked against. The owner's allocDone
        // follows once the client has processed this answer.
        relay.SendMessage(MsAnswers::Allocated(allocate, LegacyKey(), 600));
        ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone == 1; }));
        EXPECT_EQ(MsPhase(), MS_Allocation::ALLOCATED);
    }
};

TEST_F(MsTurnTcpGapsTest, HangingFirstAddressMovesToTheSecondAtTheConnectionsLimit) {
    HangingAndAnswering relayAddresses;
    CreateMs(relayAddresses.port(), {kHanging, kAnswering});
    Advance(kConnectLimit - 1ms);
    // A wait of 0 ms only looks: a readable listener would mean that the second address had
    // already been contacted.
    EXPECT_FALSE(zor::net::test::WaitReadable(relayAddresses.answering.get(), 0ms))
        << "the second address is tried only after the limit";
    EXPECT_EQ(MsPhase(), MS_Allocation::TCP_CONNECT);
    Advance(1ms);
    Fd accepted = AcceptWithin(relayAddresses.answering.get(), std::chrono::seconds(5));
    ASSERT_TRUE(accepted);
    // The connection object takes the descriptor over, so accepted is not used after this.
    MsTurnTcpConnection relay(std::move(accepted));
    AllocateOn(relay);
    ASSERT_EQ(MsCallbacks().size(), 1u);
    EXPECT_TRUE(MsCallbacks()[0].first);
}

TEST_F(MsTurnTcpGapsTest, AllocationsConnectTimerMovesOnAndRearmsWhileAddressesAreLeft) {
    HangingAndAnswering relayAddresses;
    // 3200 ms: the connection's limit takes the second (hanging) address;
    // 5000 ms: the allocation's timer takes the third before the second's
    // own limit.
    CreateMs(relayAddresses.port(), {kHanging, kHanging, kAnswering});
    // The clock is moved in steps, so that the first timeout is handled, and the second address
    // started, at 3200 ms. The next step of 1799 ms leads to 4999 ms, and the last one to 5000 ms,
    // well before the second connection's own limit at 6400 ms.
    Advance(kConnectLimit);
    Advance(kMsConnectPhase - kConnectLimit - 1ms);
    EXPECT_FALSE(zor::net::test::WaitReadable(relayAddresses.answering.get(), 0ms));
    EXPECT_EQ(MsPhase(), MS_Allocation::TCP_CONNECT);
    Advance(1ms);
    Fd accepted = AcceptWithin(relayAddresses.answering.get(), std::chrono::seconds(5));
    ASSERT_TRUE(accepted);
    MsTurnTcpConnection relay(std::move(accepted));
    AllocateOn(relay);
}

TEST_F(MsTurnTcpGapsTest, ThreeHangingAddressesFailAtTheLastConnectionsLimit) {
    PendingListener pending;
    CreateMs(pending.port(), {kHanging, kHanging, kHanging});
    // Third address from 5000 ms (the re-armed timer would end at 10000 ms);
    // its own limit ends it at 8200 ms.
    Advance(kConnectLimit);
    // 3200 + 1800 = 5000 ms, where the third address is started. A further 3199 ms leads to 8199
    // ms with the attempt still running, and the last millisecond ends it.
    Advance(kMsConnectPhase - kConnectLimit);
    Advance(kConnectLimit - 1ms);
    EXPECT_EQ(AllocDone(), 0);
    EXPECT_EQ(MsPhase(), MS_Allocation::TCP_CONNECT);
    Advance(1ms);
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone == 1; }));
    EXPECT_EQ(MsPhase(), MS_Allocation::INOP);
    // Two given-up addresses before the last one produce no callbacks of their own; the single
    // call comes at the end.
    ASSERT_EQ(MsCallbacks().size(), 1u);
    EXPECT_FALSE(MsCallbacks()[0].first);
}

// --- the send-queue limit ---

const inet_address kPeer = inet_address::from_string("127.0.0.1:7000");
const inet_address kRelayed = inet_address::from_string("127.0.0.1:50000");
// Large enough for the limit to fall inside a burst. With 4 bytes of ChannelData header a frame
// has 1004 bytes: four frames queue 4016, so the fifth still passes; five queue 5020, which is
// over 5000, so the sixth is dropped. A multiple of four, so the frames need no padding.
constexpr std::size_t kPayload = 1000;
constexpr int kBurst = 10;

// One row of the table below, run against both kinds of allocation.
struct QueueCase {
    const char* name;
    bool unthrottled;
    // Counts from the front of the burst: once one packet is dropped, the remaining ones are
    // dropped too, since nothing leaves the queue in between.
    int passed;  // of the burst sent within one turn of the dispatcher
};

// GoogleTest prints parameters through this function. Without it the raw bytes of the struct would
// be shown, including a pointer that can change from run to run.
void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

// Within one turn of the dispatcher no write completes, so every frame
// written stays queued: throttled media passes while at most 5000 bytes are
// queued, then is dropped; unthrottled media is never held back.
const QueueCase kQueueCases[] = {{"Throttled", false, 5}, {"Unthrottled", true, kBurst}};

std::vector<Error> Burst(zor::net::IOChannelDispatcher& dispatcher, Allocation& allocation,
                         bool unthrottled, zor::net::InetTransportType transport,
                         int count = kBurst) {
    // The whole loop runs inside a single SyncCall(). With one call per packet the dispatcher
    // could write between them, and the number of dropped packets would depend on timing.
    return dispatcher.SyncCall([&] {
        std::vector<Error> results;
        for (int i = 0; i < count; ++i) {
            // Each packet is filled with its own letter, 'a' for the first, so the relay's side
            // can tell which packets arrived and in what order.
            std::string payload(kPayload, static_cast<char>('a' + i));
            results.push_back(allocation.sendTURNData(
                payload.data(), payload.size(),
                zor::net::ConnectionDesc{transport, kRelayed, kPeer, unthrottled, kRelayed, 0}));
        }
        return results;
    });
}

// Expects an unbroken run of successes followed by refusals. For the throttled case these are
// packets 0 to 4 and 5 to 9; with passed equal to kBurst no refusal is expected.
void ExpectBurst(const std::vector<Error>& results, int passed) {
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kBurst));
    for (int i = 0; i < kBurst; ++i) {
        EXPECT_EQ(results[i], i < passed ? Error::Success : Error::NotPassedOn) << "packet " << i;
    }
}

class IetfTcpQueueGapsTest : public TurnTcpGapsTest,
                             public ::testing::WithParamInterface<QueueCase> {};

TEST_P(IetfTcpQueueGapsTest, ChannelDataBeyondTheQueueLimitIsDroppedAndTheAllocationGoesOn) {
    TestListener listener;
    // Despite its name the address connects here, because the listener at this port has room in
    // its queue.
    CreateIetf(IetfRelay(listener.port(), {kHanging}), Allocation::TRANSPORT_TCP);
    Fd connection = listener.Accept(std::chrono::seconds(5));
    const int fd = connection.get();
    const std::string key = STUN_Message::keyDigest("u", "test", "p");
    const auto initial = ReadStun(fd);
    ASSERT_EQ(initial.message.method, zor::fwt::STUN_METHOD_ALLOCATE);
    SendStun(fd, ScriptedTurnServer::Challenge(initial, "nonce-1"));
    const auto allocate = ReadStun(fd);
    ASSERT_TRUE(allocate.message.authenticate(key));
    STUN_Message success = ScriptedTurnServer::Answer(allocate, zor::fwt::STUN_SUCCESS_RESPONSE);
    success.relayedAddress(kRelayed);
    success.lifetime(600);
    success.messageIntegrity(key);
    SendStun(fd, success);
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone == 1; }));
    auto& alloc = static_cast<IETF_Allocation&>(*owner.slot);

    // Called on the dispatcher, like the other calls into the allocation. The resulting request is
    // then read from the relay's end of the connection.
    m_dispatcher->SyncCall([&] { alloc.setPermissions({kPeer}); });
    const auto permission = ReadStun(fd);
    ASSERT_EQ(permission.message.method, zor::fwt::STUN_METHOD_CREATE_PERMISSION);
    SendStun(fd, ScriptedTurnServer::Answer(permission, zor::fwt::STUN_SUCCESS_RESPONSE));
    // The channel may be asked for while the permission is still pending.
    m_dispatcher->SyncCall([&] { alloc.setDestination(kPeer, false); });
    const auto bind = ReadStun(fd);
    ASSERT_EQ(bind.message.method, zor::fwt::STUN_METHOD_CHANNEL_BIND);
    // The client chooses the channel number, so it is taken from its request and later compared
    // with the header of each frame.
    const std::uint16_t channel = bind.message.attr.channelNumber;
    SendStun(fd, ScriptedTurnServer::Answer(bind, zor::fwt::STUN_SUCCESS_RESPONSE));
    // The answer is processed on the dispatcher some time after it was sent, so the phase is
    // polled before media is sent on the channel.
    ASSERT_TRUE(Poll([&] { return alloc.phase() == IETF_Allocation::CHANNEL_BINDED; }));

    ExpectBurst(Burst(*m_dispatcher, alloc, GetParam().unthrottled, zor::net::ITT_UDP),
                GetParam().passed);
    // What passed reaches the relay in order, as ChannelData.
    for (int i = 0; i < GetParam().passed; ++i) {
        // Reading exactly one frame at a time works because 1000 bytes need no padding. Reading
        // also empties the connection, which makes room for the packet sent after the burst.
        const std::string frame = zor::net::test::ReadExactly(fd, 4 + kPayload);
        EXPECT_EQ(static_cast<std::uint8_t>(frame[0]), channel >> 8);
        EXPECT_EQ(static_cast<std::uint8_t>(frame[1]), channel & 0xFF);
        // 0x03E8 is 1000, the payload's length without the 4 header bytes.
        EXPECT_EQ(frame.substr(2, 2), std::string("\x03\xE8", 2));
        EXPECT_EQ(frame.substr(4), std::string(kPayload, static_cast<char>('a' + i)));
    }
    // Drained: media passes again on the same channel.
    EXPECT_EQ(IetfPhase(), IETF_Allocation::CHANNEL_BINDED);
    const std::vector<Error> again = Burst(*m_dispatcher, alloc, false, zor::net::ITT_UDP, 1);
    EXPECT_EQ(again[0], Error::Success);
    // The next frame on the connection must be this new packet of 'a'. Had a dropped packet merely
    // been delayed, its letter would appear here instead.
    EXPECT_EQ(zor::net::test::ReadExactly(fd, 4 + kPayload).substr(4), std::string(kPayload, 'a'));
    // Dropped media is reported to the sender through the return value alone and does not count as
    // a failure of the relay.
    EXPECT_TRUE(owner.Locked([](auto& o) { return o.failures.empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, IetfTcpQueueGapsTest, ::testing::ValuesIn(kQueueCases),
                         [](const auto& info) { return std::string(info.param.name); });

class MsTcpQueueGapsTest : public MsTurnTcpGapsTest,
                           public ::testing::WithParamInterface<QueueCase> {};

// The MS-TURN counterpart of the test above. Instead of a permission and a channel, it needs an
// active destination before media can be sent.
TEST_P(MsTcpQueueGapsTest, DataFramesBeyondTheQueueLimitAreDroppedAndTheAllocationGoesOn) {
    TestListener listener;
    CreateMs(listener.port(), {kHanging});
    MsTurnTcpConnection relay(listener.Accept(std::chrono::seconds(5)));
    AllocateOn(relay);
    auto& alloc = static_cast<MS_Allocation&>(*owner.slot);
    m_dispatcher->SyncCall([&] { alloc.setDestination(kPeer, false); });
    const MsRequest setDst = relay.ReadMessage();
    ASSERT_EQ(setDst.message.method, zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
    relay.SendMessage(MsAnswers::Success(setDst, LegacyKey()));
    // As with the channel, media must wait until the client has processed the answer.
    ASSERT_TRUE(Poll([&] { return alloc.phase() == MS_Allocation::DST_SET; }));

    ExpectBurst(Burst(*m_dispatcher, alloc, GetParam().unthrottled, zor::net::ITT_TCP_ACTIVE),
                GetParam().passed);
    for (int i = 0; i < GetParam().passed; ++i) {
        const auto [type, body] = relay.ReadFrame();
        EXPECT_EQ(type, 0x03);
        // The frame's body has two bytes ahead of the payload, so 1002 in all. Five such bodies
        // come to 5010 bytes, again just over the limit, which is why both kinds of allocation
        // share one table.
        ASSERT_EQ(body.size(), 2 + kPayload);
        EXPECT_EQ(body.substr(2), std::string(kPayload, static_cast<char>('a' + i)));
    }
    EXPECT_EQ(MsPhase(), MS_Allocation::DST_SET);
    const std::vector<Error> again =
        Burst(*m_dispatcher, alloc, false, zor::net::ITT_TCP_ACTIVE, 1);
    EXPECT_EQ(again[0], Error::Success);
    // As the next frame carries 'a', none of the dropped packets was sent late.
    EXPECT_EQ(relay.ReadFrame().second.substr(2), std::string(kPayload, 'a'));
    EXPECT_TRUE(owner.Locked([](auto& o) { return o.failures.empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, MsTcpQueueGapsTest, ::testing::ValuesIn(kQueueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- several proxies from the proxy layer ---

enum class FirstProxy { Refuses, Hangs, Answers407, ClosesUnanswered };

// How the first proxy behaves, and whether the second one is then expected to be asked.
struct ProxyCase {
    const char* name;
    FirstProxy first;
    bool fallsOver;  // the second proxy is asked
};

void PrintTo(const ProxyCase& c, std::ostream* os) {
    *os << c.name;
}

// A PAC result naming two proxies on loopback, in order, through a stand-in
// for the proxy helper.
class TurnProxyListGapsTest : public TurnTcpGapsTest,
                              public ::testing::WithParamInterface<ProxyCase> {
protected:
    zor::test::TempDir dir;

    void UseProxies(std::uint16_t first, std::uint16_t second) {
        // The script prints one proxy per line, in the order they are to be tried, and ignores its
        // arguments. The doubled backslash leaves the \n for the shell's printf to turn into a
        // line break.
        const std::string helper =
            dir.Write("helper.sh", "#!/bin/sh\nprintf 'http://127.0.0.1:" + std::to_string(first) +
                                       "\\nhttp://127.0.0.1:" + std::to_string(second) + "\\n'\n");
        // The file has to be executable before the variable below names it as the helper. Both
        // variables set here are among those ProxyEnvironment restores. This must run before the
        // allocation is created.
        ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
        ::setenv("VELMORA_PROXY_HELPER", helper.c_str(), 1);
        ::setenv("https_proxy", "pac+http://127.0.0.1:9/proxy.pac", 1);
    }
    static std::string ReadRequest(int fd) {
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            request += zor::net::test::ReadExactly(fd, 1, std::chrono::seconds(5));
        }
        return request;
    }
};

// Both proxies must get the same request. It names the relay by host name and tcpPort, not by the
// address in its list.
const std::string kConnectRequest =
    "CONNECT relay.test:3478 HTTP/1.1\r\nHost: relay.test\r\nProxy-Connection: Keep-Alive\r\n\r\n";

// What decides is whether a TCP connection to the first proxy was made. If it is refused or times
// out, the second proxy is tried. If it stands, then a refusal or a close without an answer ends
// the allocation.
TEST_P(TurnProxyListGapsTest, SecondProxyIsAskedOnlyWhenTheFirstCannotBeReached) {
    const ProxyCase& c = GetParam();
    // The first proxy: bound and not listening, a full accept queue, or a
    // listener of the test's.
    std::optional<TestListener> firstListener;
    // Both optionals live until the test ends, so the first proxy's port keeps its behaviour
    // throughout. Just one of them is filled.
    std::optional<PendingListener> firstPending;
    std::uint16_t firstPort = 0;
    if (c.first == FirstProxy::Hangs) {
        firstPort = firstPending.emplace().port();
    } else {
        firstPort = firstListener.emplace(c.first == FirstProxy::Refuses ? -1 : SOMAXCONN).port();
    }
    // Listens from the beginning, so a connection made too early would be seen by the checks
    // below.
    TestListener second;
    UseProxies(firstPort, second.port());
    zor::net::test::LogCapture log("medialib.turn.http.test", zor::log::Priority::Trace);
    CreateIetf(IetfRelay(3478, {inet_address::from_string("192.0.2.1:0")}),
               Allocation::TRANSPORT_HTTP_PROXY);
    // Must match the log line exactly, including the first proxy's port, because its appearance is
    // what the test waits for.
    const std::string tryingFirst =
        "--- TURN TCP trying to connect to relay.test at 127.0.0.1:" + std::to_string(firstPort) +
        "...";
    // The proxies are resolved on the resolver's thread: wait for the first
    // connect before the clock moves.
    ASSERT_TRUE(Poll([&] { return log.Count(tryingFirst) == 1; }));

    switch (c.first) {
        case FirstProxy::Refuses:
            break;
        case FirstProxy::Hangs:
            // The connect limit applies to a proxy as it does to a relay: at 3199 ms the second
            // proxy is still untouched, and at 3200 ms it gets its turn.
            Advance(kConnectLimit - 1ms);
            EXPECT_FALSE(zor::net::test::WaitReadable(second.fd(), 0ms));
            Advance(1ms);
            break;
        case FirstProxy::Answers407:
        case FirstProxy::ClosesUnanswered: {
            // The request is read to its end before the connection is closed, so the client sees a
            // proxy that received it and then refused or went away.
            Fd connection = firstListener->Accept(std::chrono::seconds(5));
            EXPECT_EQ(ReadRequest(connection.get()), kConnectRequest);
            if (c.first == FirstProxy::Answers407) {
                zor::net::test::SendAll(connection.get(),
                                        "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
            }
            connection.reset();
            break;
        }
    }

    // By the time allocDone arrives the allocation has finished, so a look without waiting is
    // enough to show that the second proxy was not contacted.
    if (!c.fallsOver) {
        ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone == 1; }));
        EXPECT_EQ(IetfPhase(), IETF_Allocation::INOP);
        EXPECT_EQ(Callbacks(), std::vector<bool>{false});
        EXPECT_FALSE(zor::net::test::WaitReadable(second.fd(), 0ms))
            << "no further proxy after an answer";
        return;
    }
    Fd tunnel = second.Accept(std::chrono::seconds(5));
    EXPECT_EQ(ReadRequest(tunnel.get()), kConnectRequest);
    EXPECT_EQ(log.Count("try to connect to the next proxy 127.0.0.1"), 1u);
    zor::net::test::SendAll(tunnel.get(), "HTTP/1.1 200 Connection established\r\n\r\n");
    // The tunnel carries plain STUN from its first byte, starting with the Allocate that has no
    // integrity yet.
    const auto initial = ReadStun(tunnel.get());
    EXPECT_EQ(initial.message.method, zor::fwt::STUN_METHOD_ALLOCATE);
    EXPECT_FALSE(initial.message.has(zor::fwt::STUN_ATTR_MESSAGE_INTEGRITY));
    EXPECT_EQ(IetfPhase(), IETF_Allocation::INITIAL_REQ);
    // An open tunnel is not yet an allocation: the owner hears nothing until the relay has
    // answered.
    EXPECT_EQ(AllocDone(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TurnProxyListGapsTest,
    ::testing::Values(ProxyCase{"Refused", FirstProxy::Refuses, true},
                      ProxyCase{"HangingPastTheConnectLimit", FirstProxy::Hangs, true},
                      ProxyCase{"Answers407", FirstProxy::Answers407, false},
                      ProxyCase{"ClosesUnanswered", FirstProxy::ClosesUnanswered, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib::turn::test
