/*
 * Drives a TcpPacketIO over real loopback sockets and checks what it reports, sends, receives and
 * logs. Events records the listener calls made on the dispatcher thread under a mutex, and the
 * test thread blocks on its condition variable until enough events or bytes have arrived. The
 * fixture creates, uses and destroys the packet socket through SyncCall on the dispatcher, so a
 * block passed to OnLoop sees its state without other handlers running in between. Tests name a
 * connection by a ConnectionDesc, built by Active for outgoing and Passive for accepted ones.
 * Event and byte counts run from the start of a test, so later waits ask for larger totals.
 */
#include "zor/net/TcpPacketIO.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeFlowController.h"
#include "LogCapture.h"
#include "TcpPeer.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/TcpException.h"
#include "zor/net/TcpRtpChannel.h"
#include "zor/net/TcpRtpServer.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;
using test::ConnectTo;
using test::Fd;
using test::Loopback;
using test::TestListener;
using Status = TcpPacketIO::connection_status;

// What the packet socket reported, in order.
class Events : public ConnectionListener, public InListener {
public:
    // The source of an event is not stored, so the recorder does not keep the packet socket alive
    // after the listener call returns.
    struct Event {
        Status status;
        ConnectionDesc desc;
    };

    void OnIncomingConnection(const std::shared_ptr<TcpPacketIO>& source,
                              const ConnectionDesc& desc) override {
        Add(TcpPacketIO::incoming_connection, source, desc);
    }
    void OnOutgoingConnectSuccessful(const std::shared_ptr<TcpPacketIO>& source,
                                     const ConnectionDesc& desc) override {
        Add(TcpPacketIO::outgoing_connect_successful, source, desc);
    }
    void OnOutgoingConnectFailed(const std::shared_ptr<TcpPacketIO>& source,
                                 const ConnectionDesc& desc) override {
        Add(TcpPacketIO::outgoing_connect_failed, source, desc);
    }
    void OnOutgoingConnectRefused(const std::shared_ptr<TcpPacketIO>& source,
                                  const ConnectionDesc& desc) override {
        Add(TcpPacketIO::outgoing_connect_refused, source, desc);
    }
    void OnConnectionDisconnected(const std::shared_ptr<TcpPacketIO>& source,
                                  const ConnectionDesc& desc) override {
        Add(TcpPacketIO::connection_disconnected, source, desc);
    }
    // Copies the bytes into a string because the buffer belongs to the caller. The chunk is
    // recorded and announced before the optional throw, so a test can wait for data whose receiver
    // then fails.
    void OnReceived(const RTPacketIO*, const boost::asio::mutable_buffer& data,
                    const ConnectionDesc& desc) override {
        {
            std::lock_guard lock(m_mutex);
            m_received.emplace_back(
                desc, std::string(static_cast<const char*>(data.data()), data.size()));
        }
        m_changed.notify_all();
        if (throwOnReceive) {
            throw base::InvalidOperationException("receiver refused");
        }
    }

    // Atomic because the test thread switches it while listener calls read it on the dispatcher
    // thread, outside m_mutex.
    std::atomic<bool> throwOnReceive{false};
    // Runs on the dispatcher thread inside the listener call, after recording.
    std::function<void(Status, const std::shared_ptr<TcpPacketIO>&, const ConnectionDesc&)>
        onStatus;

    // Counts everything since the test began, not since the previous wait: after WaitForEvents(2),
    // the next new event is awaited with 3. More events than asked for also satisfy it, so tests
    // that need an exact number compare the recorded list afterwards. Returns false after ten
    // seconds.
    bool WaitForEvents(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_events.size() >= count; });
    }
    // Waits until everything received under `desc` adds up to `length` bytes.
    std::string WaitForBytes(const ConnectionDesc& desc, std::size_t length) {
        std::unique_lock lock(m_mutex);
        std::string bytes;
        m_changed.wait_for(lock, 10s, [&] {
            // The predicate runs again at each wakeup and rebuilds the text from the first chunk,
            // so the earlier result has to be dropped or its bytes would appear twice. Joining
            // chunks matters because TCP may split or merge what the peer wrote.
            bytes.clear();
            for (const auto& [d, chunk] : m_received) {
                if (same_connection(d, desc)) {
                    bytes += chunk;
                }
            }
            return bytes.size() >= length;
        });
        // After a timeout this holds whatever did arrive, so the caller's comparison fails and
        // shows the partial text.
        return bytes;
    }
    // Returns a copy, which the caller can walk without the lock while new events are still being
    // added.
    std::vector<Event> Get() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<Status> Statuses() const {
        std::vector<Status> statuses;
        // Get takes the lock itself. Locking here as well would deadlock, since std::mutex is not
        // recursive.
        for (const Event& e : Get()) {
            statuses.push_back(e.status);
        }
        return statuses;
    }

private:
    // Common end of the five connection callbacks: record, wake the waiters, then run the test's
    // hook.
    void Add(Status status, const std::shared_ptr<TcpPacketIO>& source,
             const ConnectionDesc& desc) {
        EXPECT_NE(source, nullptr);
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({status, desc});
        }
        m_changed.notify_all();
        // Runs with m_mutex released, so the hook may call back into the packet socket or read the
        // recorded events. The function object itself is not guarded and has to be assigned before
        // the first connection event can arrive.
        if (onStatus) {
            onStatus(status, source, desc);
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::vector<std::pair<ConnectionDesc, std::string>> m_received;
};

class TcpPacketIOTest : public test::DispatcherFixture {
protected:
    void SetUp() override {
        m_dispatcher->SyncCall([&] {
            m_io = std::make_shared<TcpPacketIO>("tcp-rtp", m_dispatcher.get());
            // Events implements both listener interfaces, and the casts choose which one each
            // Attach registers.
            m_io->Attach(static_cast<ConnectionListener*>(&m_events));
            m_io->Attach(static_cast<InListener*>(&m_events));
        });
    }
    void TearDown() override {
        m_dispatcher->SyncCall([&] {
            // The server was given a raw pointer to the packet socket, so it goes first. Both are
            // released on the dispatcher thread, where they were created.
            m_server.reset();
            m_io.reset();
        });
    }

    static ZBuffer Bytes(const std::string& text) { return ZBuffer(std::string(text)); }

    // Returns once the call has run on the dispatcher, which does not mean the bytes have left or
    // that a connection exists yet.
    void Send(const std::string& text, const ConnectionDesc& desc) {
        m_dispatcher->SyncCall([&] { m_io->Send(Bytes(text), desc); });
    }
    template <class F>
    auto OnLoop(F f) {
        // Passes the result of f back to the test thread. An empty function is used as a barrier:
        // handlers queued ahead of it get their turn before the test continues.
        return m_dispatcher->SyncCall(std::move(f));
    }
    std::uint16_t Listen() {
        // Port 0 lets the system pick a free port, which is then read back for clients to connect
        // to.
        OnLoop([&] { m_io->listen_v4(Loopback(0)); });
        return OnLoop([&] { return m_io->getLocalIPv4Address().port(); });
    }
    // The local port is 0 because the system assigns it during the connect, after the description
    // is already in use as a key.
    static ConnectionDesc Active(const inet_address& remote) {
        return make_connection_desc(ITT_TCP_ACTIVE, Loopback(0), remote);
    }
    // The description of a connection a client made to our listener.
    ConnectionDesc Passive(std::uint16_t listenPort, const Fd& client) const {
        return make_connection_desc(ITT_TCP_PASSIVE, Loopback(listenPort),
                                    Loopback(test::LocalPort(client.get())));
    }

    // Declared before m_io and so destroyed after it, because the packet socket holds plain
    // pointers to this listener.
    Events m_events;
    std::shared_ptr<TcpPacketIO> m_io;
    std::unique_ptr<TcpRtpServer> m_server;
};

TEST_F(TcpPacketIOTest, OutgoingConnectionSendsPendingPacketsInOrder) {
    auto flow = std::make_shared<test::FakeFlowController>();
    // Installed before the first send so that the totals at the end cover all five packets.
    OnLoop([&] { m_io->m_flowControl = flow; });
    TestListener peer;
    const ConnectionDesc desc = Active(peer.address());
    // Written from the listener's own call, after the flush has been armed.
    m_events.onStatus = [&](Status status, const std::shared_ptr<TcpPacketIO>& io,
                            const ConnectionDesc& d) {
        if (status == TcpPacketIO::outgoing_connect_successful) {
            io->Send(Bytes("p4"), d);
        }
    };
    // All three sends share one dispatcher call, so the connect cannot complete between them. The
    // first opens the connection, the others join it, and exactly three packets are pending.
    OnLoop([&] {
        for (const char* text : {"p1", "p2", "p3"}) {
            m_io->Send(Bytes(text), desc);
        }
        EXPECT_EQ(m_io->connection_count(), 1u);
        EXPECT_EQ(m_io->GetOutputPendingPackets(), 3u);
    });
    Fd server = peer.Accept();
    // Four packets of two bytes make 8. The packet written from the callback has to come out
    // behind the three queued before the connection was up.
    EXPECT_EQ(test::ReadExactly(server.get(), 8), "p1p2p3p4");
    Send("p5", desc);
    EXPECT_EQ(test::ReadExactly(server.get(), 2), "p5");

    ASSERT_TRUE(m_events.WaitForEvents(1));
    const auto events = m_events.Get();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, TcpPacketIO::outgoing_connect_successful);
    EXPECT_TRUE(same_connection(events[0].desc, desc));
    EXPECT_EQ(events[0].desc.base, desc.local);

    // The key keeps local port 0 while the socket has its own port; a
    // description with that port finds the same connection.
    OnLoop([&] {
        const auto channel = m_io->find_channel(desc);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->description().local, Loopback(0));
        EXPECT_NE(channel->m_localAddress.port(), 0);
        ConnectionDesc bound = desc;
        bound.local = channel->m_localAddress;
        EXPECT_EQ(m_io->find_channel(bound), channel);
    });

    // Data from the peer comes with the key.
    test::SendAll(server.get(), "reply");
    EXPECT_EQ(m_events.WaitForBytes(desc, 5), "reply");

    OnLoop([&] { EXPECT_EQ(m_io->GetOutputPendingPackets(), 0u); });
    EXPECT_EQ(flow->pending(), 0);
    EXPECT_EQ(flow->sent_calls(), 5u);
    // p1 to p5 are five sends of two bytes, 10 in total; the 5 bytes of the peer's reply are not
    // part of it.
    EXPECT_EQ(flow->bytes(), 10u);
}

// Outgoing connections follow the remote's family; a receiver that throws
// does not stop the reading.
TEST_F(TcpPacketIOTest, OutgoingIPv6Connection) {
    // This context is never run. The acceptor and the accepted socket are used with blocking calls
    // and native handles only.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code error;
    acceptor.open(boost::asio::ip::tcp::v6(), error);
    // Bind is tried only after a successful open, so error keeps the first failure and a host
    // without IPv6 skips the test instead of failing it.
    if (!error) {
        acceptor.bind({boost::asio::ip::address_v6::loopback(), 0}, error);
    }
    if (error) {
        GTEST_SKIP() << "no IPv6 loopback: " << error.message();
    }
    acceptor.listen();
    const inet_address remote(acceptor.local_endpoint());
    const ConnectionDesc desc =
        make_connection_desc(ITT_TCP_ACTIVE, inet_address::from_string("[::1]:0"), remote);
    Send("six", desc);
    // A listening socket turns readable when a connection is queued, so the blocking accept on the
    // next line has one to take.
    ASSERT_TRUE(test::WaitReadable(acceptor.native_handle()));
    boost::asio::ip::tcp::socket server = acceptor.accept();
    EXPECT_EQ(test::ReadExactly(server.native_handle(), 3), "six");
    ASSERT_TRUE(m_events.WaitForEvents(1));
    EXPECT_EQ(m_events.Get()[0].status, TcpPacketIO::outgoing_connect_successful);
    EXPECT_TRUE(same_connection(m_events.Get()[0].desc, desc));

    m_events.throwOnReceive = true;
    test::SendAll(server.native_handle(), "first");
    EXPECT_EQ(m_events.WaitForBytes(desc, 5), "first");
    m_events.throwOnReceive = false;
    test::SendAll(server.native_handle(), "second");
    // The total includes the earlier chunk: 5 bytes of "first" and 6 of "second" make 11.
    EXPECT_EQ(m_events.WaitForBytes(desc, 11), "firstsecond");
    OnLoop([&] { EXPECT_EQ(m_io->connection_count(), 1u); });
}

TEST_F(TcpPacketIOTest, RefusedAndFailedConnectsRemoveTheConnection) {
    test::LogCapture log("net.tcp/rtp", log::Priority::Warn);
    TestListener closed(-1);  // bound, not listening: refuses
    const ConnectionDesc refused = Active(closed.address());
    Send("lost", refused);
    // Waiting for the refusal before starting the second attempt fixes the order of both the
    // events and the log lines compared below.
    ASSERT_TRUE(m_events.WaitForEvents(1));
    // A local address the host does not have: the bind fails at once.
    const ConnectionDesc failed = make_connection_desc(
        ITT_TCP_ACTIVE, inet_address::from_string("192.0.2.1:0"), closed.address());
    Send("lost", failed);
    ASSERT_TRUE(m_events.WaitForEvents(2));
    // Lets handlers already queued behind the last event finish before the exact event count, the
    // table and the log are checked.
    OnLoop([] {});

    const auto events = m_events.Get();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status, TcpPacketIO::outgoing_connect_refused);
    EXPECT_TRUE(same_connection(events[0].desc, refused));
    EXPECT_EQ(events[1].status, TcpPacketIO::outgoing_connect_failed);
    EXPECT_TRUE(same_connection(events[1].desc, failed));
    OnLoop([&] { EXPECT_EQ(m_io->connection_count(), 0u); });
    const std::string target = closed.address().to_string();
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "TCP-ACT channel connection [127.0.0.1:0=>" + target + "] was refused",
                  "TCP-ACT channel connection [192.0.2.1:0=>" + target + "] was failed"}));

    // A later send tries again.
    TestListener open;
    Send("again", Active(open.address()));
    Fd server = open.Accept();
    EXPECT_EQ(test::ReadExactly(server.get(), 5), "again");
}

TEST_F(TcpPacketIOTest, AcceptedConnectionCarriesDataBothWaysUntilThePeerCloses) {
    test::LogCapture log("net.tcp/rtp", log::Priority::Warn);
    const std::uint16_t port = Listen();
    ASSERT_NE(port, 0);
    OnLoop([&] {
        EXPECT_TRUE(m_io->isListening());
        EXPECT_EQ(m_io->getLocalIPv4Address(), Loopback(port));
        // Only an IPv4 listener was opened, so the IPv6 address reads as none; a listener has no
        // remote address either.
        EXPECT_EQ(m_io->getLocalIPv6Address(), inet_address::v6_none);
        EXPECT_EQ(m_io->getRemoteIPv4Address(), inet_address::v4_none);
        EXPECT_EQ(m_io->GetTransportType(), RTT_TCP);
    });
    Fd client = ConnectTo(port);
    const ConnectionDesc desc = Passive(port, client);
    ASSERT_TRUE(m_events.WaitForEvents(1));
    EXPECT_EQ(m_events.Get()[0].status, TcpPacketIO::incoming_connection);
    EXPECT_TRUE(same_connection(m_events.Get()[0].desc, desc));

    test::SendAll(client.get(), "rtp over tcp");
    EXPECT_EQ(m_events.WaitForBytes(desc, 12), "rtp over tcp");
    Send("answer", desc);
    EXPECT_EQ(test::ReadExactly(client.get(), 6), "answer");

    // Unknown passive or UDP descriptions are dropped.
    ConnectionDesc unknown = desc;
    // Changing the remote port makes a key that is not in the table. Unlike an active description,
    // a passive one cannot lead to a new connection, because that side waits for the peer to
    // connect.
    unknown.remote.port(1);
    Send("nowhere", unknown);
    unknown.transport = ITT_UDP;
    Send("nowhere", unknown);

    client.reset();
    ASSERT_TRUE(m_events.WaitForEvents(2));
    EXPECT_EQ(m_events.Get()[1].status, TcpPacketIO::connection_disconnected);
    EXPECT_TRUE(same_connection(m_events.Get()[1].desc, desc));
    OnLoop([&] { EXPECT_EQ(m_io->connection_count(), 0u); });
    // The hangup line is the only one captured, so the two dropped sends above added nothing at
    // this level.
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"TCP-PASS channel [" + desc.local.to_string() +
                                       "<=" + desc.remote.to_string() +
                                       "] got hangup, closing connection"});
}

TEST_F(TcpPacketIOTest, AcceptsAtMostTheSetNumberOfConnections) {
    test::LogCapture log("net.tcp/rtp", log::Priority::Notice);
    zor::test::TempDir dir;
    auto settings = base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    OnLoop([&] {
        EXPECT_EQ(m_io->max_accepted_connections(), TcpPacketIO::kDefaultMaxAcceptedConnections);
        long error = 0;
        ASSERT_TRUE(settings.WriteInt(TcpPacketIO::kMaxAcceptedSetting, 0, error));
        // The 0 just written is rejected and the default stays in force, rather than a limit that
        // would turn every client away.
        m_io->use_settings_io(settings);  // out of range
        EXPECT_EQ(m_io->max_accepted_connections(), TcpPacketIO::kDefaultMaxAcceptedConnections);
        ASSERT_TRUE(settings.WriteInt(TcpPacketIO::kMaxAcceptedSetting, 2, error));
        m_io->use_settings_io(settings);
        EXPECT_EQ(m_io->max_accepted_connections(), 2u);
    });
    const std::uint16_t port = Listen();
    Fd first = ConnectTo(port);
    Fd second = ConnectTo(port);
    // Both connections must be in the table before the third client arrives, otherwise it could
    // still find room.
    ASSERT_TRUE(m_events.WaitForEvents(2));
    Fd third = ConnectTo(port);
    // The system completes the handshake before the packet socket sees the connection, so
    // connecting succeeds and the rejection shows up as an immediate end of stream.
    EXPECT_EQ(test::ReadToEnd(third.get(), 10s), "");  // closed at once
    ASSERT_EQ(log.Messages(log::Priority::Notice).size(), 1u);
    EXPECT_EQ(log.Messages(log::Priority::Notice)[0],
              "tcp-rtp: [" + Loopback(port).to_string() +
                  "] already holds 2 accepted connections, closing the one from " +
                  Loopback(test::LocalPort(third.get())).to_string());
    OnLoop([&] { EXPECT_EQ(m_io->connection_count(), 2u); });

    // Room again once one has gone.
    first.reset();
    // The rejected third client raised no event, so the disconnect is number 3. It has to be seen
    // before the fourth client connects, or that one might still meet a full table.
    ASSERT_TRUE(m_events.WaitForEvents(3));
    Fd fourth = ConnectTo(port);
    ASSERT_TRUE(m_events.WaitForEvents(4));
    EXPECT_EQ(m_events.Statuses(),
              (std::vector<Status>{
                  TcpPacketIO::incoming_connection, TcpPacketIO::incoming_connection,
                  TcpPacketIO::connection_disconnected, TcpPacketIO::incoming_connection}));
    test::SendAll(fourth.get(), "x");
    EXPECT_EQ(m_events.WaitForBytes(Passive(port, fourth), 1), "x");
}

// A second accepted socket for a key already in the table (here a duplicate
// descriptor of the live connection) is released without reporting the live
// key as disconnected.
TEST_F(TcpPacketIOTest, DuplicateAcceptedChannelLeavesTheLiveOneAlone) {
    const std::uint16_t port = Listen();
    Fd client = ConnectTo(port);
    const ConnectionDesc desc = Passive(port, client);
    ASSERT_TRUE(m_events.WaitForEvents(1));
    OnLoop([&] {
        const auto live = m_io->find_channel(desc);
        ASSERT_NE(live, nullptr);
        // The copy refers to the same TCP connection and therefore has the same addresses, yet
        // closing it leaves the live descriptor open.
        const int copy = ::dup(live->get_socket().native_handle());
        ASSERT_GE(copy, 0);
        boost::asio::ip::tcp::socket duplicate(*m_dispatcher);
        duplicate.assign(boost::asio::ip::tcp::v4(), copy);
        // A second listener object of the same packet socket hands it over.
        m_server = std::make_unique<TcpRtpServer>(Loopback(0), m_io.get(), *m_dispatcher);
        // Called directly in place of a real accept, with ownership of the duplicate moved in. The
        // table must still hold one connection and the same channel object as before.
        m_server->on_incoming_connection(std::move(duplicate));
        EXPECT_EQ(m_io->connection_count(), 1u);
        EXPECT_EQ(m_io->find_channel(desc), live);
    });
    // The duplicate is announced as incoming too, so two events arrive although the table holds
    // one connection.
    ASSERT_TRUE(m_events.WaitForEvents(2));
    // Gives a disconnect report for the released duplicate the chance to show up before the
    // statuses are compared.
    OnLoop([] {});
    EXPECT_EQ(m_events.Statuses(), (std::vector<Status>{TcpPacketIO::incoming_connection,
                                                        TcpPacketIO::incoming_connection}));
    // The live connection still works both ways.
    Send("still", desc);
    EXPECT_EQ(test::ReadExactly(client.get(), 5), "still");
    test::SendAll(client.get(), "here");
    EXPECT_EQ(m_events.WaitForBytes(desc, 4), "here");
}

TEST_F(TcpPacketIOTest, CleanConnectionsKeepsOneAndCancelsConnectsInProgress) {
    const std::uint16_t port = Listen();
    Fd kept = ConnectTo(port);
    Fd dropped = ConnectTo(port);
    ASSERT_TRUE(m_events.WaitForEvents(2));
    // A listener whose queue is full drops the SYN: the connect stays in
    // progress.
    TestListener full(0);
    // Held open until the test ends and never accepted by the peer, so it keeps occupying the
    // queue.
    Fd queued = ConnectTo(full.port());
    const ConnectionDesc connecting = Active(full.address());
    Send("never", connecting);
    OnLoop([&] {
        const auto channel = m_io->find_channel(connecting);
        ASSERT_NE(channel, nullptr);
        EXPECT_TRUE(channel->m_connecting);
        // Kept, dropped and the unfinished connect make 3; cleaning removes all but the named one
        // and returns 2.
        EXPECT_EQ(m_io->connection_count(), 3u);
        EXPECT_EQ(m_io->cleanConnections(Passive(port, kept)), 2u);
        EXPECT_EQ(m_io->connection_count(), 1u);
        EXPECT_NE(m_io->find_channel(Passive(port, kept)), nullptr);
    });
    EXPECT_EQ(test::ReadToEnd(dropped.get(), 10s), "");
    OnLoop([] {});
    const auto events = m_events.Get();
    // Two incoming connections and one disconnect. The cancelled connect was never established and
    // is reported neither as failed nor as disconnected.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].status, TcpPacketIO::connection_disconnected);
    EXPECT_TRUE(same_connection(events[2].desc, Passive(port, dropped)));
    test::SendAll(kept.get(), "kept");
    EXPECT_EQ(m_events.WaitForBytes(Passive(port, kept), 4), "kept");
}

TEST_F(TcpPacketIOTest, ListenFailureKeepsTheEarlierListener) {
    const std::uint16_t port = Listen();
    TestListener taken;
    OnLoop([&] {
        // Caught by hand instead of with EXPECT_THROW because the error code is checked as well.
        try {
            m_io->listen_v4(taken.address());
            ADD_FAILURE() << "listening on a taken port";
        } catch (const TcpException& e) {
            EXPECT_EQ(e.GetCode(), EADDRINUSE);
        }
        EXPECT_TRUE(m_io->isListening());
        EXPECT_EQ(m_io->getLocalIPv4Address(), Loopback(port));
    });
    // Accepting a new client shows that the earlier listener still works, beyond merely reporting
    // its address.
    Fd client = ConnectTo(port);
    ASSERT_TRUE(m_events.WaitForEvents(1));
}

TEST_F(TcpPacketIOTest, DestroyingThePacketSocketRaisesNothing) {
    const std::uint16_t port = Listen();
    Fd client = ConnectTo(port);
    ASSERT_TRUE(m_events.WaitForEvents(1));
    // Destroyed on the dispatcher thread with a connection open. TearDown later resets a pointer
    // that is already empty, which does nothing.
    OnLoop([&] { m_io.reset(); });
    // End of stream at the client proves that the accepted socket was closed along with its owner.
    EXPECT_EQ(test::ReadToEnd(client.get(), 10s), "");
    OnLoop([] {});
    // The list is read after the barrier, so a disconnect raised during destruction or queued by
    // it would appear next to the one incoming event.
    EXPECT_EQ(m_events.Statuses(), std::vector<Status>{TcpPacketIO::incoming_connection});
}

}  // namespace
}  // namespace zor::net
