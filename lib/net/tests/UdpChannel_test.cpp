#include "zor/net/UdpChannel.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherFixture.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "UdpPeer.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;
using test::UdpPeer;

ZBuffer Bytes(const std::string& text) {
    return ZBuffer(std::string(text));
}

// A channel that records what the machinery reports.
class RecordingChannel : public UdpChannel<RecordingChannel> {
public:
    struct Received {
        std::string bytes;
        inet_address sender;
        inet_address local;
    };
    struct Dropped {
        write_result result;
        int error;
    };

    RecordingChannel(std::shared_ptr<socket_type> socket, std::uint16_t family)
        : UdpChannel(std::move(socket), family) {
        start_read(m_buffer.data(), m_buffer.size());
    }

    void read_completed(boost::asio::mutable_buffer data, const inet_address& sender,
                        const inet_address& local) {
        bool refuse;
        Received received{std::string(static_cast<const char*>(data.data()), data.size()), sender,
                          local};
        {
            std::lock_guard lock(m_mutex);
            m_received.push_back(received);
            refuse = m_refuseNext;
            m_refuseNext = false;
        }
        m_changed.notify_all();
        if (refuse) {
            throw base::InvalidOperationException("receiver refused");
        }
        if (m_onRead) {
            // False when it destroyed the channel: nothing of it is touched
            // then.
            const auto onRead = m_onRead;
            m_inRead = true;
            if (onRead(*this, received)) {
                m_inRead = false;
            }
        }
    }
    void read_failed(int error) {
        Record([&] { m_readErrors.push_back(error); });
    }
    void on_packet_sent() {
        Record([&] {
            ++m_sent;
            m_hookInsideRead = m_hookInsideRead || m_inRead;
        });
    }
    void on_packet_dropped(write_result result, int error) {
        Record([&] { m_dropped.push_back({result, error}); });
    }
    void on_send_hangup(int error) {
        Record([&] { m_hangups.push_back(error); });
    }

    // Runs on the dispatcher inside read_completed, after the datagram is
    // recorded; returns false when it destroyed the channel.
    std::function<bool(RecordingChannel&, const Received&)> m_onRead;

    void RefuseNext() {
        std::lock_guard lock(m_mutex);
        m_refuseNext = true;
    }
    // Waits (bounded) until `pred` holds on the recorded state.
    template <class Pred>
    bool WaitFor(Pred pred) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return pred(*this); });
    }
    std::vector<Received> Received_() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    // Guarded by m_mutex.
    std::vector<Received> m_received;
    std::vector<int> m_readErrors;
    int m_sent = 0;
    bool m_hookInsideRead = false;  // a send hook ran inside read_completed
    std::vector<Dropped> m_dropped;
    std::vector<int> m_hangups;

private:
    template <class F>
    void Record(F f) {
        {
            std::lock_guard lock(m_mutex);
            f();
        }
        m_changed.notify_all();
    }

    std::array<char, 2048> m_buffer{};
    bool m_inRead = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_refuseNext = false;
};

class UdpChannelTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_dispatcher) {
            // Sockets go before the loop they belong to.
            m_dispatcher->SyncCall([&] {
                m_channel.reset();
                m_socket.reset();
            });
            m_dispatcher.reset();
        }
    }

    // A dispatcher, and a channel on a socket configured and bound to
    // `address`.
    void Open(const char* address) {
        if (!m_dispatcher) {
            m_dispatcher = IOChannelDispatcher::Create("udp-channel-test", base::Thread::Normal);
        }
        const inet_address local = inet_address::from_string(address);
        const auto family = static_cast<std::uint16_t>(local.family());
        m_socket = std::make_shared<boost::asio::ip::udp::socket>(*m_dispatcher);
        ASSERT_TRUE(configure_socket(*m_socket, family));
        ASSERT_TRUE(zor::net::bind(*m_socket, local, false));
        m_dispatcher->SyncCall(
            [&] { m_channel = std::make_unique<RecordingChannel>(m_socket, family); });
        m_address = inet_address(m_socket->local_endpoint());
    }

    // The channel's port at another local address.
    inet_address At(const char* address) const {
        inet_address a = inet_address::from_string(address);
        a.port(m_address.port());
        return a;
    }

    std::vector<std::string> ReceiveTexts(const UdpPeer& peer, std::size_t count) {
        std::vector<std::string> texts;
        while (texts.size() < count) {
            const auto got = peer.Receive();
            if (!got) {
                break;
            }
            texts.push_back(got->bytes);
        }
        return texts;
    }

    std::unique_ptr<IOChannelDispatcher> m_dispatcher;
    std::shared_ptr<boost::asio::ip::udp::socket> m_socket;
    std::unique_ptr<RecordingChannel> m_channel;
    inet_address m_address;
};

TEST_F(UdpChannelTest, ReadsEachDatagramWithItsSenderAndLocalAddress) {
    Open("0.0.0.0:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    peer.SendTo(At("127.0.0.1"), "one");
    peer.SendTo(At("127.0.0.1"), "");  // read, delivers nothing
    peer.SendTo(At("127.0.0.9"), "two");
    peer.SendTo(At("127.0.0.1"), std::string(3000, 'x'));  // cut to the buffer
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_received.size() >= 3; }));
    const auto received = m_channel->Received_();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].bytes, "one");
    EXPECT_EQ(received[0].sender, peer.Address());
    EXPECT_EQ(received[0].local, At("127.0.0.1"));
    EXPECT_EQ(received[1].bytes, "two");
    EXPECT_EQ(received[1].local, At("127.0.0.9"));
    EXPECT_EQ(received[2].bytes, std::string(2048, 'x'));
}

TEST_F(UdpChannelTest, ReceiverExceptionDoesNotStopReading) {
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    m_channel->RefuseNext();
    peer.SendTo(m_address, "refused");
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_received.size() == 1; }));
    peer.SendTo(m_address, "later");
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_received.size() == 2; }));
    EXPECT_EQ(m_channel->Received_()[1].bytes, "later");
}

// A backlog larger than one turn's reads is read in order over several turns.
TEST_F(UdpChannelTest, ReadsABacklogInOrderOverSeveralTurns) {
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    std::vector<std::string> sent;
    {
        test::Blocker hold(*m_dispatcher);
        for (int i = 0; i < 50; ++i) {
            sent.push_back("datagram " + std::to_string(i));
            peer.SendTo(m_address, sent.back());
        }
    }
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_received.size() == 50; }));
    std::vector<std::string> texts;
    for (const auto& received : m_channel->Received_()) {
        texts.push_back(received.bytes);
    }
    EXPECT_EQ(texts, sent);
}

// A socket closed by the read handler ends reading quietly, with datagrams
// still queued on it.
TEST_F(UdpChannelTest, SocketClosedByTheReadHandlerEndsReadingQuietly) {
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    m_channel->m_onRead = [this](RecordingChannel&, const RecordingChannel::Received&) {
        m_socket->close();
        return true;
    };
    {
        test::Blocker hold(*m_dispatcher);
        peer.SendTo(m_address, "first");
        peer.SendTo(m_address, "second");
    }
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_received.size() == 1; }));
    m_dispatcher->SyncCall([] {});
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(m_channel->m_received.size(), 1u);
        EXPECT_TRUE(m_channel->m_readErrors.empty());
    });
}

TEST_F(UdpChannelTest, SendsInOrderFromTheChosenSourceAddress) {
    Open("0.0.0.0:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back("datagram " + std::to_string(i));
        m_channel->send(Bytes(expected.back()), peer.Address(),
                        inet_address::from_string("127.0.0.3:0"));
    }
    std::vector<inet_address> senders;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto got = peer.Receive();
        ASSERT_TRUE(got);
        texts.push_back(got->bytes);
        senders.push_back(got->from);
    }
    EXPECT_EQ(texts, expected);
    for (const inet_address& from : senders) {
        EXPECT_EQ(from, At("127.0.0.3"));
    }
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_sent == 20; }));
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return m_channel->pending_sends(); }), 0u);
}

// Sends from inside the read handler go out when it returns (no hook runs
// inside it), in order, from the address the datagram came to.
TEST_F(UdpChannelTest, AnswersFromTheReadHandlerGoOutAfterIt) {
    Open("0.0.0.0:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    m_channel->m_onRead = [](RecordingChannel& c, const RecordingChannel::Received& r) {
        c.send(Bytes("echo " + r.bytes), r.sender, r.local);
        c.send(Bytes("more " + r.bytes), r.sender, r.local);
        return true;
    };
    for (const char* text : {"a", "b"}) {
        peer.SendTo(At("127.0.0.5"), text);
        for (const std::string prefix : {"echo ", "more "}) {
            const auto got = peer.Receive();
            ASSERT_TRUE(got);
            EXPECT_EQ(got->bytes, prefix + text);
            EXPECT_EQ(got->from, At("127.0.0.5"));
        }
    }
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_sent == 4; }));
    m_dispatcher->SyncCall([&] {
        EXPECT_FALSE(m_channel->m_hookInsideRead);
        EXPECT_EQ(m_channel->pending_sends(), 0u);
    });
}

// The owner may destroy the channel in its read handler after sending; the
// datagram left for the end of the handler then goes nowhere.
TEST_F(UdpChannelTest, DestroyedByItsReadHandlerAfterSending) {
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    m_channel->m_onRead = [this](RecordingChannel& c, const RecordingChannel::Received& r) {
        c.send(Bytes("never"), r.sender, r.local);
        m_channel.reset();
        return false;
    };
    peer.SendTo(m_address, "last");
    for (int i = 0; i < 500 && m_dispatcher->SyncCall([&] { return m_channel != nullptr; }); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(m_dispatcher->SyncCall([&] { return m_channel == nullptr; }));
    EXPECT_FALSE(peer.Receive(200));
    EXPECT_TRUE(m_socket->is_open());
}

TEST_F(UdpChannelTest, SendsFromManyThreads) {
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    constexpr int kThreads = 3;
    constexpr int kEach = 30;
    {
        // All pushes race while the sender is held; then it drains them.
        test::Blocker hold(*m_dispatcher);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    m_channel->send(Bytes(std::to_string(t) + ":" + std::to_string(i)),
                                    peer.Address(), inet_address::v4_none);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(m_channel->pending_sends(), static_cast<std::uint32_t>(kThreads * kEach));
    }
    const auto texts = ReceiveTexts(peer, kThreads * kEach);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kEach));
    // Each thread's datagrams in the order it sent them.
    std::vector<int> next(kThreads, 0);
    for (const std::string& text : texts) {
        const int t = std::stoi(text.substr(0, text.find(':')));
        EXPECT_EQ(text, std::to_string(t) + ":" + std::to_string(next[t]));
        ++next[t];
    }
}

TEST_F(UdpChannelTest, PreferentialQueueGoesFirst) {
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    using Queue = RecordingChannel::send_queue;
    {
        test::Blocker hold(*m_dispatcher);
        for (const char* text : {"n1", "n2", "n3"}) {
            m_channel->send(Bytes(text), peer.Address(), inet_address::v4_none);
        }
        for (const char* text : {"p1", "p2"}) {
            m_channel->send(Bytes(text), peer.Address(), inet_address::v4_none,
                            Queue::preferential);
        }
    }
    EXPECT_EQ(ReceiveTexts(peer, 5), (std::vector<std::string>{"p1", "p2", "n1", "n2", "n3"}));
}

TEST_F(UdpChannelTest, IPv6SendAndReceive) {
    if (!UdpPeer::HasIPv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    Open("[::]:0");
    UdpPeer peer(inet_address::from_string("[::1]:0"));
    peer.SendTo(At("::1"), "in");
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_received.size() == 1; }));
    EXPECT_EQ(m_channel->Received_()[0].local, At("::1"));
    EXPECT_EQ(m_channel->Received_()[0].sender, peer.Address());
    m_channel->send(Bytes("out"), peer.Address(), inet_address::from_string("[::1]:0"));
    const auto got = peer.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, "out");
    EXPECT_EQ(got->from, At("::1"));
}

// A datagram that cannot go is dropped and counted; the rest still go.
TEST_F(UdpChannelTest, PerDatagramErrorsDropTheDatagramAndSendingGoesOn) {
    VELMORA_NET_ISOLATED();
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    test::LogCapture log("net.udp");
    const inet_address unroutable = inet_address::from_string("198.51.100.1:5060");
    m_channel->send(Bytes("a"), peer.Address(), inet_address::v4_none);
    m_channel->send(Bytes(std::string(70000, 'z')), peer.Address(), inet_address::v4_none);
    m_channel->send(Bytes("b"), unroutable, inet_address::v4_none);
    m_channel->send(Bytes("c"), peer.Address(), inet_address::v4_none);

    EXPECT_EQ(ReceiveTexts(peer, 2), (std::vector<std::string>{"a", "c"}));
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_sent == 2; }));
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(m_channel->dropped_datagrams(), 2u);
        EXPECT_EQ(m_channel->pending_sends(), 0u);
        EXPECT_FALSE(m_channel->sending_stopped());
        ASSERT_EQ(m_channel->m_dropped.size(), 2u);
        EXPECT_EQ(m_channel->m_dropped[0].result, write_result::failed);
        EXPECT_EQ(m_channel->m_dropped[0].error, EMSGSIZE);
        EXPECT_EQ(m_channel->m_dropped[1].result, write_result::unreachable);
        EXPECT_EQ(m_channel->m_dropped[1].error, ENETUNREACH);
        EXPECT_TRUE(m_channel->m_hangups.empty());
    });
    EXPECT_EQ(log.Count("Ignoring network error " + std::to_string(ENETUNREACH)), 1u);
}

TEST_F(UdpChannelTest, ClosedSocketStopsSendingAndReading) {
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    m_dispatcher->SyncCall([&] { m_socket->close(); });
    m_channel->send(Bytes("x"), peer.Address(), inet_address::v4_none);
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return !c.m_hangups.empty(); }));
    m_channel->send(Bytes("y"), peer.Address(), inet_address::v4_none);
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(m_channel->m_hangups, std::vector<int>{EBADF});
        EXPECT_TRUE(m_channel->sending_stopped());
        EXPECT_EQ(m_channel->dropped_datagrams(), 1u);  // "y", at once
        EXPECT_EQ(m_channel->m_sent, 0);
        // The read wait ended with the close, quietly.
        EXPECT_TRUE(m_channel->m_readErrors.empty());
    });
    EXPECT_FALSE(peer.Receive(100));
}

TEST_F(UdpChannelTest, DestroyedWithWorkPendingDoesNothingMore) {
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    {
        // The send task is queued, then the channel goes behind it while the
        // test still holds the socket.
        test::Blocker hold(*m_dispatcher);
        for (int i = 0; i < 10; ++i) {
            m_channel->send(Bytes("late"), peer.Address(), inet_address::v4_none);
        }
        m_dispatcher->Post([&] { m_channel.reset(); });
    }
    m_dispatcher->SyncCall([] {});
    peer.SendTo(m_address, "nobody reads");
    m_dispatcher->SyncCall([] {});
    EXPECT_EQ(m_channel, nullptr);
    EXPECT_TRUE(m_socket->is_open());
}

TEST_F(UdpChannelTest, LogsCreationDestructionAndSendStatistics) {
    base::test::SimulatedClock clock;
    test::LogCapture log("net.udp.channel", log::Priority::Debug);
    Open("127.0.0.1:0");
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    const inet_address source = inet_address::from_string("127.0.0.1:0");
    for (int i = 0; i < 9; ++i) {
        m_channel->send(Bytes(std::string(1000, 's')), peer.Address(), source);
    }
    ASSERT_EQ(ReceiveTexts(peer, 9).size(), 9u);
    clock.Advance(5s);
    m_channel->send(Bytes(std::string(1000, 's')), peer.Address(), source);
    ASSERT_EQ(ReceiveTexts(peer, 1).size(), 1u);
    ASSERT_TRUE(m_channel->WaitFor([](auto& c) { return c.m_sent == 10; }));
    m_dispatcher->SyncCall([&] { m_channel.reset(); });

    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "created: " + m_address.to_string(),
                                  "[127.0.0.1:0 -> " + peer.Address().to_string() +
                                      "] packets: 10 (2 pps), send bytes: 10000 (2 kbps)",
                                  "destroyed: " + m_address.to_string(),
                              }));
}

}  // namespace
}  // namespace zor::net
