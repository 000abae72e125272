/*
 * Tests RTP over TCP: a packetizer that puts a two-byte length before each packet, a transmitter
 * that opens connections and keeps a state record per connection, and a receiver that cuts the
 * incoming stream back into packets. Receiver and transmitter share one TcpPacketIO and follow its
 * connection events, which the tests cause with real loopback sockets or raise by hand. The
 * fixture's helpers drive these two on the dispatcher thread, while the packetizer also takes
 * packets from the test's thread and hands them over by a queue. TearDown detaches the filters
 * from the shared TcpPacketIO before letting go of it.
 */
#include "zor/medialib/transport/TcpSocketFilters.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "TcpPeer.h"
#include "TransportTestSupport.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"
#include "zor/net/TcpPacketIO.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::net::ConnectionDesc;
using zor::net::TcpPacketIO;
using zor::net::test::Loopback;
using Status = TcpPacketIO::connection_status;
using State = TcpPacketTransmitter::conn_state;

// Three frames, each a big-endian 16-bit length and its payload: 00 03 ABC, 00 00 with no payload,
// 00 01 Z, or 5 + 2 + 3 = 10 bytes. The size is passed because the constructor would otherwise
// stop at the first zero byte, and the literal is split because in one piece the hex escape would
// swallow the letters ABC.
const std::string kStream(
    "\x00\x03"
    "ABC"
    "\x00\x00"
    "\x00\x01"
    "Z",
    10);

// Tells a test waiting on another thread what the packet I/O saw: bytes
// received and disconnections (the filters under test see the same calls,
// earlier or later in the same dispatcher handler).
class Watch : public zor::net::InListener, public zor::net::ConnectionListener {
public:
    void OnReceived(const zor::net::RTPacketIO*, const boost::asio::mutable_buffer& data,
                    const ConnectionDesc&) override {
        Change([&] { m_bytes += data.size(); });
    }
    void OnIncomingConnection(const std::shared_ptr<TcpPacketIO>&, const ConnectionDesc&) override {
    }
    void OnOutgoingConnectSuccessful(const std::shared_ptr<TcpPacketIO>&,
                                     const ConnectionDesc&) override {}
    void OnOutgoingConnectFailed(const std::shared_ptr<TcpPacketIO>&,
                                 const ConnectionDesc&) override {}
    void OnOutgoingConnectRefused(const std::shared_ptr<TcpPacketIO>&,
                                  const ConnectionDesc&) override {}
    void OnConnectionDisconnected(const std::shared_ptr<TcpPacketIO>&,
                                  const ConnectionDesc&) override {
        Change([&] { ++m_disconnects; });
    }

    // The count runs from the start of the test and is not reset, so callers wait for a total, and
    // bytes that came before the call count too. False means that ten seconds went by.
    bool WaitForBytes(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_bytes >= count; });
    }
    bool WaitForDisconnect() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_disconnects > 0; });
    }

private:
    // Changes the counters under the lock the waiters test them with, so no wake-up is lost, and
    // notifies after releasing it, so a woken thread does not block on it at once.
    template <class F>
    void Change(F f) {
        {
            std::lock_guard lock(m_mutex);
            f();
        }
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_bytes = 0;
    int m_disconnects = 0;
};

class TcpSocketFiltersTest : public zor::net::test::DispatcherFixture {
protected:
    // Runs f on the dispatcher thread and waits for its result. Code inside one call cannot be
    // interleaved with the dispatcher's own socket handlers, which several tests rely on.
    template <class F>
    auto OnLoop(F f) {
        return m_dispatcher->SyncCall(std::move(f));
    }
    void SetUp() override {
        OnLoop([&] {
            m_io = std::make_shared<TcpPacketIO>("tcp-rtp", m_dispatcher.get());
            m_rx.SetTcpPacketIO(m_io.get());
            m_tx.SetTcpPacketIO(m_io.get());
            m_rx.output().connect(&m_received.input());
            m_io->Attach(static_cast<zor::net::InListener*>(&m_watch));
            m_io->Attach(static_cast<zor::net::ConnectionListener*>(&m_watch));
        });
    }
    void TearDown() override {
        // The packetizer is stopped first so that it queues nothing more for the transmitter; then
        // both filters drop their plain pointer to the packet I/O before the fixture's reference
        // is released.
        m_packetizer.SetupDispatcher(nullptr);
        OnLoop([&] {
            m_rx.SetTcpPacketIO(nullptr);
            m_tx.SetTcpPacketIO(nullptr);
            m_io.reset();
        });
    }
    Error Send(const std::string& bytes, const ConnectionDesc& desc) {
        return OnLoop([&] {
            std::string copy = bytes;
            return m_tx.OnData(&m_tx.input(), copy.data(), copy.size(), desc);
        });
    }
    void Raise(Status status, const ConnectionDesc& desc) {
        OnLoop([&] { m_io->raiseConnectionStatus(status, desc); });
    }
    void Chunk(const std::string& bytes, const ConnectionDesc& desc) {
        OnLoop([&] {
            std::string copy = bytes;
            m_io->raiseOnReceived(boost::asio::mutable_buffer(copy.data(), copy.size()), desc);
        });
    }
    std::optional<State> StateOf(const ConnectionDesc& desc) {
        // Copies the state out while still on the dispatcher thread, as the record behind the
        // pointer may change once the call ends. No value means there is no record.
        return OnLoop([&]() -> std::optional<State> {
            const TcpPacketTransmitter::connection* c = m_tx.find(desc);
            return c ? std::optional<State>(c->state) : std::nullopt;
        });
    }
    // The local port is 0, as the system picks it on connecting; the transmitter's log lines show
    // the connection with that 0.
    static ConnectionDesc Active(std::uint16_t port) {
        return zor::net::make_connection_desc(zor::net::ITT_TCP_ACTIVE, Loopback(0),
                                              Loopback(port));
    }
    static ConnectionDesc Passive(std::uint16_t local, std::uint16_t remote) {
        return zor::net::make_connection_desc(zor::net::ITT_TCP_PASSIVE, Loopback(local),
                                              Loopback(remote));
    }

    Watch m_watch;
    std::shared_ptr<TcpPacketIO> m_io;
    TcpPacketReceiver m_rx{"graph RTP"};
    TcpPacketTransmitter m_tx{"graph RTP"};
    RTPTCPPacketizer m_packetizer;
    test::ReceivedSink m_received;
};

// The packetizer frames, the transmitter opens the connection and writes;
// what the peer writes back in odd chunks comes out of the receiver whole.
TEST_F(TcpSocketFiltersTest, LoopbackConnectionBothWays) {
    zor::net::test::TestListener peer;
    ASSERT_EQ(m_packetizer.output().connect(&m_tx.input()), Error::Success);
    m_packetizer.SetupDispatcher(m_dispatcher.get());
    const ConnectionDesc desc = Active(peer.port());
    // The first packet opens the connection. None may be lost while it is being set up, and the
    // empty one still produces a frame of two zero bytes.
    for (std::string packet : {"ABC", "", "Z"}) {
        EXPECT_EQ(m_packetizer.input().OnData(packet.data(), packet.size(), desc), Error::Success);
    }
    zor::net::test::Fd server = peer.Accept();
    EXPECT_EQ(zor::net::test::ReadExactly(server.get(), kStream.size()), kStream);
    EXPECT_EQ(StateOf(desc), State::established);

    // The cut after three bytes falls inside the first payload: 00 03 A, then BC and the other two
    // frames.
    zor::net::test::SendAll(server.get(), kStream.substr(0, 3));
    zor::net::test::SendAll(server.get(), kStream.substr(3));
    ASSERT_TRUE(m_received.WaitFor(3));
    EXPECT_EQ(m_received.Bytes(), (std::vector<std::string>{"ABC", "", "Z"}));
    const test::Datagram first = m_received.Got()[0];
    EXPECT_EQ(first.desc.transport, zor::net::ITT_TCP_ACTIVE);
    EXPECT_EQ(first.desc.remote, peer.address());
    EXPECT_EQ(first.info.receive_time, zor::net::SteadyNow());

    // The peer goes away in the middle of a frame: the state and the partial
    // frame go with the connection.
    zor::net::test::SendAll(server.get(), std::string("\x00\x09par", 5));
    // The frame announces 9 bytes and brings 3, so a partial one is left over; the total is 10 + 5
    // = 15. Watch may be told before the receiver, but the OnLoop call below runs after that
    // handler has ended.
    ASSERT_TRUE(m_watch.WaitForBytes(kStream.size() + 5));
    EXPECT_EQ(OnLoop([&] { return m_rx.depacketizer_count(); }), 1u);
    server.reset();
    ASSERT_TRUE(m_watch.WaitForDisconnect());
    EXPECT_EQ(StateOf(desc), State::disconnected);
    EXPECT_EQ(OnLoop([&] { return m_rx.depacketizer_count(); }), 0u);
    EXPECT_EQ(Send("late", desc), Error::TcpNotEstablished);
}

TEST_F(TcpSocketFiltersTest, AnAcceptedConnectionIsReassembled) {
    const std::uint16_t port = OnLoop([&] {
        m_io->listen_v4(Loopback(0));
        return m_io->getLocalIPv4Address().port();
    });
    zor::net::test::Fd client = zor::net::test::ConnectTo(port);
    // One byte at a time splits the two-byte lengths as well as the payloads.
    for (char c : kStream) {
        zor::net::test::SendAll(client.get(), std::string(1, c));
    }
    ASSERT_TRUE(m_received.WaitFor(3));
    EXPECT_EQ(m_received.Bytes(), (std::vector<std::string>{"ABC", "", "Z"}));
    const ConnectionDesc desc = Passive(port, zor::net::test::LocalPort(client.get()));
    EXPECT_EQ(StateOf(desc), State::established);
    EXPECT_EQ(Send("back", desc), Error::Success);
    // No length comes before the text: the transmitter writes what it is given, and framing is
    // left to the packetizer, which is not connected here.
    EXPECT_EQ(zor::net::test::ReadExactly(client.get(), 4), "back");
}

TEST_F(TcpSocketFiltersTest, ConnectionsAreReassembledApart) {
    const ConnectionDesc a = Passive(5000, 6001);
    const ConnectionDesc b = Passive(5000, 6002);
    // Connection a stops one byte short of its two, then b sends a length cut in half, 00 and 03.
    // With one shared buffer b's bytes would end up in a's packet; kept apart, b completes first
    // with uvw and a later with xy.
    Chunk(std::string("\x00\x02x", 3), a);
    Chunk(std::string("\x00", 1), b);
    Chunk(std::string("\x03uvw", 4), b);
    Chunk("y", a);
    const std::vector<test::Datagram> got = m_received.Got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, "uvw");
    EXPECT_EQ(got[0].desc.remote, b.remote);
    EXPECT_EQ(got[1].bytes, "xy");
    EXPECT_EQ(got[1].desc.remote, a.remote);
}

// A partial frame never continues into the connection that comes next under
// the same key.
TEST_F(TcpSocketFiltersTest, APartialFrameEndsWithItsConnection) {
    // Each of the three events has to drop the partial frame. The first chunk announces 5 bytes
    // and brings 2; if it were kept, the 3 bytes of the next chunk would fill it up, and the
    // result would be a, b, 00, 01, z as one packet instead of z.
    const Status events[] = {TcpPacketIO::connection_disconnected, TcpPacketIO::incoming_connection,
                             TcpPacketIO::outgoing_connect_successful};
    const ConnectionDesc desc = Passive(5000, 6001);
    for (Status event : events) {
        m_received.Clear();
        Chunk(std::string("\x00\x05"
                          "ab",
                          4),
              desc);
        Raise(event, desc);
        Chunk(std::string("\x00\x01"
                          "z",
                          3),
              desc);
        EXPECT_EQ(m_received.Bytes(), std::vector<std::string>{"z"}) << "event " << event;
    }
}

TEST_F(TcpSocketFiltersTest, EveryRefusalButTheThirdLetsTheNextSendTryAgain) {
    zor::net::test::LogCapture log("medialib.tcp_tx");
    zor::net::test::TestListener refusing(-1);
    const ConnectionDesc desc = Active(refusing.port());
    const std::string pending =
        "transition [127.0.0.1:0=>" + desc.remote.to_string() + "] to pending state";
    // Everything up to the end of the lambda is one dispatcher call, so the real refusals from the
    // listener's port cannot come in between and disturb the sequence.
    OnLoop([&] {
        std::string bytes = "rtp";
        auto send = [&] { return m_tx.OnData(&m_tx.input(), bytes.data(), bytes.size(), desc); };
        EXPECT_EQ(send(), Error::Success);
        EXPECT_EQ(m_tx.find(desc)->state, State::pending);
        // The first send and the two after a refusal each move the record to pending, which makes
        // 3. After the third refusal both remaining sends are turned down, which gives the 2 lines
        // about ended retries.
        const Error expected[] = {Error::Success, Error::Success, Error::TcpNotEstablished};
        for (Error e : expected) {
            m_io->raiseConnectionStatus(TcpPacketIO::outgoing_connect_refused, desc);
            EXPECT_EQ(send(), e);
        }
        EXPECT_EQ(send(), Error::TcpNotEstablished);
        EXPECT_EQ(m_tx.find(desc)->state, State::refused);
    });
    EXPECT_EQ(log.Count(pending), 3u);
    EXPECT_EQ(log.Count("OnData: 127.0.0.1=>" + desc.remote.to_string() + " retries have ended"),
              2u);
    // The real connects are refused too, so at least the three raised here.
    EXPECT_GE(log.Count("Outgoing connection: transition [127.0.0.1:0=>" + desc.remote.to_string() +
                        "] to refused state"),
              3u);
}

TEST_F(TcpSocketFiltersTest, OneRefusalThenManySendsStayPending) {
    zor::net::test::TestListener refusing(-1);
    const ConnectionDesc desc = Active(refusing.port());
    OnLoop([&] {
        std::string bytes = "rtp";
        EXPECT_EQ(m_tx.OnData(&m_tx.input(), bytes.data(), bytes.size(), desc), Error::Success);
        m_io->raiseConnectionStatus(TcpPacketIO::outgoing_connect_refused, desc);
        // The first of these sends starts the retry; the other nine find the record pending and
        // neither fail nor count as retries, so the counter stays at 1.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(m_tx.OnData(&m_tx.input(), bytes.data(), bytes.size(), desc), Error::Success);
        }
        EXPECT_EQ(m_tx.find(desc)->state, State::pending);
        EXPECT_EQ(m_tx.find(desc)->retries, 1u);
    });
}

TEST_F(TcpSocketFiltersTest, ConnectionEventsMoveTheRecord) {
    struct Case {
        Status event;
        std::optional<State> before;
        std::optional<State> after;
        Error send;
    };
    const Case cases[] = {
        {TcpPacketIO::incoming_connection, std::nullopt, State::established, Error::Success},
        {TcpPacketIO::outgoing_connect_successful, State::pending, State::established,
         Error::Success},
        {TcpPacketIO::outgoing_connect_failed, State::pending, State::failed,
         Error::TcpNotEstablished},
        {TcpPacketIO::connection_disconnected, State::established, State::disconnected,
         Error::TcpNotEstablished},
        {TcpPacketIO::outgoing_connect_successful, State::failed, State::established,
         Error::Success},
        // Unknown connections: logged, no record.
        {TcpPacketIO::outgoing_connect_failed, std::nullopt, std::nullopt, Error::Success},
        {TcpPacketIO::connection_disconnected, std::nullopt, std::nullopt, Error::Success},
    };
    zor::net::test::TestListener refusing(-1);
    // Counted up for every row, so each gets its own connection key and no record from an earlier
    // row is found.
    std::uint16_t remote = 7000;
    for (const Case& c : cases) {
        // Passive descriptions: the packet I/O drops their data silently.
        const ConnectionDesc desc = Passive(5000, ++remote);
        // States are reached through events: an incoming connection gives established, a failed or
        // refused event moves on from there, and pending takes a send after the refusal.
        if (c.before) {
            Raise(TcpPacketIO::incoming_connection, desc);
            if (*c.before != State::established) {
                Raise(*c.before == State::failed ? TcpPacketIO::outgoing_connect_failed
                                                 : TcpPacketIO::outgoing_connect_refused,
                      desc);
                if (*c.before == State::pending) {
                    Send("retry", desc);  // refused -> pending
                }
            }
            ASSERT_EQ(StateOf(desc), c.before);
        }
        zor::net::test::LogCapture log("medialib.tcp_tx");
        Raise(c.event, desc);
        EXPECT_EQ(StateOf(desc), c.after) << "event " << c.event;
        if (!c.after) {
            const char* name = c.event == TcpPacketIO::outgoing_connect_failed
                                   ? "OnOutgoingConnectFailed"
                                   : "OnConnectionDisconnected";
            EXPECT_EQ(log.Count(std::string(name) + ": an exception occurred: map::at"), 1u);
            // A passive send without a record counts as an accepted
            // connection.
            EXPECT_EQ(Send("x", desc), c.send);
            EXPECT_EQ(StateOf(desc), State::established);
        } else {
            EXPECT_EQ(Send("x", desc), c.send) << "event " << c.event;
        }
    }
}

TEST_F(TcpSocketFiltersTest, RefusedArguments) {
    zor::net::test::LogCapture log("medialib.tcp_tx");
    ConnectionDesc udp = Active(9);
    // The address is valid, so the transport alone is the reason for this refusal. The next one
    // has a TCP transport but port 0, so it does not add to the log count of 1 below.
    udp.transport = zor::net::ITT_UDP;
    EXPECT_EQ(Send("x", udp), Error::InvalidDestination);
    ConnectionDesc noPort = Active(0);
    EXPECT_EQ(Send("x", noPort), Error::InvalidDestination);
    EXPECT_EQ(
        log.Count(
            "invalid transport or destination for outgoing data UDP [127.0.0.1:0=>127.0.0.1:9]"),
        1u);
    OnLoop([&] { m_tx.SetTcpPacketIO(nullptr); });
    EXPECT_EQ(Send("x", Active(9)), Error::NotCarriedOut);
    EXPECT_EQ(log.Count("How to send to TCP-ACT 127.0.0.1:9?"), 1u);
    EXPECT_STREQ(TcpPacketTransmitter::toString(static_cast<State>(9)), "???");
}

TEST_F(TcpSocketFiltersTest, ThePacketizerDropsWhatItCannotSend) {
    test::DataSink sink;
    ASSERT_EQ(m_packetizer.output().connect(&sink.input()), Error::Success);
    const ConnectionDesc desc = Active(9);
    std::string packet = "p";
    // No dispatcher is set yet, so there is no thread to drain the queue and the packet is turned
    // away at once.
    EXPECT_EQ(m_packetizer.input().OnData(packet.data(), packet.size(), desc),
              Error::NotCarriedOut);
    m_packetizer.SetupDispatcher(m_dispatcher.get());
    // One byte more than the 65535 that a 16-bit length can hold.
    std::string huge(65536, 'h');
    EXPECT_EQ(m_packetizer.input().OnData(huge.data(), huge.size(), desc),
              Error::InvalidDestination);
    // Queued on the dispatcher thread, then dropped with the old queue before
    // its drain runs.
    OnLoop([&] {
        std::string dropped = "dropped";
        EXPECT_EQ(m_packetizer.input().OnData(dropped.data(), dropped.size(), desc),
                  Error::Success);
        // This runs on the dispatcher thread, so the drain for the packet just queued cannot start
        // before the lambda ends. Setting the dispatcher again, even the same one, replaces the
        // queue: OnData has already reported Success, and the packet is still not delivered.
        m_packetizer.SetupDispatcher(m_dispatcher.get());
    });
    Settle();
    EXPECT_TRUE(sink.Got().empty());
    EXPECT_EQ(m_packetizer.input().OnData(packet.data(), packet.size(), desc), Error::Success);
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(sink.Bytes(), std::vector<std::string>{std::string("\x00\x01p", 3)});
    EXPECT_EQ(sink.Got()[0].desc.remote, desc.remote);
}

}  // namespace
}  // namespace zor::medialib
