/*
 * Checks when, and on which thread, a StreamTransportChannels record drops the RTP and RTCP packet
 * sockets it holds. The fixture opens loopback UDP sockets on the dispatcher thread and hands them
 * out with a deleter that notes the deleting thread and a count in a Drops. The tests release them
 * from the test thread, from the dispatcher thread and by destruction, then compare those notes.
 * The last two tests cover records that hold no sockets, which must not wait for a busy
 * dispatcher, and the one empty record shared between threads.
 */
#include "zor/endpoint/StreamTransportChannels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherFixture.h"
#include "UdpPeer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"

namespace endpoint {
namespace {

using zor::net::inet_address;
using zor::net::IOChannelDispatcher;
using zor::net::RTPacketIO;
using zor::net::UdpIOChannel;
using zor::net::UdpPacketIO;

// Collects the datagrams a packet socket receives.
class Receiver : public zor::net::InListener {
public:
    void OnReceived(const RTPacketIO*, const boost::asio::mutable_buffer& data,
                    const zor::net::ConnectionDesc&) override {
        std::lock_guard lock(m_mutex);
        // Copies the bytes, so the test thread can still search them when the caller's buffer is
        // gone.
        m_texts.emplace_back(static_cast<const char*>(data.data()), data.size());
        m_changed.notify_all();
    }
    bool WaitFor(const std::string& text) {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before the first wait, so a datagram that came in earlier still
        // counts. Without the text the wait ends after five seconds with false, not with a hang.
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end();
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
};

// Where and how often a channel was destroyed.
struct Drops {
    // Atomic because the deleter writes on the dispatcher thread while the test thread reads.
    std::atomic<int> count{0};
    std::atomic<IOChannelDispatcher*> on{nullptr};
};

class StreamTransportChannelsTest : public zor::net::test::DispatcherFixture {
protected:
    std::shared_ptr<IOChannelDispatcher> Dispatcher() {
        // The record shares the fixture's dispatcher without owning it.
        return std::shared_ptr<IOChannelDispatcher>(m_dispatcher.get(),
                                                    [](IOChannelDispatcher*) {});
    }

    // A real UDP packet socket on 127.0.0.1; its destruction is recorded.
    std::shared_ptr<RTPacketIO> Channel(const std::string& name, Drops& drops) {
        // Socket, channel and packet object are all built on the dispatcher thread. Capturing by
        // reference works because SyncCall comes back only with the result.
        return m_dispatcher->SyncCall([&]() -> std::shared_ptr<RTPacketIO> {
            auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_dispatcher);
            // Port 0 lets the system pick a free port; a test that needs the real one asks the
            // channel for it.
            const inet_address local = inet_address::from_string("127.0.0.1:0");
            EXPECT_TRUE(zor::net::configure_socket(*socket, AF_INET));
            EXPECT_TRUE(zor::net::bind(*socket, local, false));
            auto channel = std::make_unique<UdpIOChannel>(name, socket, AF_INET, 2048);
            auto* io = new UdpPacketIO(std::move(channel), nullptr, m_dispatcher.get());
            io->Attach(static_cast<zor::net::InListener*>(&m_receiver));
            // The deleter keeps a reference to drops, so a test must declare its Drops before the
            // record that takes the channel, which makes the record go first.
            return std::shared_ptr<RTPacketIO>(io, [&drops](RTPacketIO* p) {
                drops.on = IOChannelDispatcher::GetCurrentDispatcher();
                ++drops.count;
                delete p;
            });
        });
    }

    Receiver m_receiver;
};

TEST_F(StreamTransportChannelsTest, ReleasesFromAnotherThreadRunOnTheDispatcherAndWait) {
    Drops rtpDrops, rtcpDrops;
    auto rtp = Channel("rtp", rtpDrops);
    auto rtcp = Channel("rtcp", rtcpDrops);
    // Read now, because rtp is moved into the record below and is null afterwards.
    const inet_address rtpAddress = rtp->getLocalIPv4Address();
    ASSERT_TRUE(rtpAddress.is_port_specified());

    auto record = std::make_shared<StreamTransportChannels>(zor::net::ITT_UDP, Dispatcher(),
                                                            std::move(rtp), std::move(rtcp));
    // The channel is real: a datagram from a peer on loopback arrives.
    zor::net::test::UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    peer.SendTo(rtpAddress, "rtp packet");
    EXPECT_TRUE(m_receiver.WaitFor("rtp packet"));

    record->release_rtcp();
    EXPECT_EQ(rtcpDrops.count, 1);  // done when release_rtcp returned
    EXPECT_EQ(rtcpDrops.on, m_dispatcher.get());
    // The RTP channel is still held, so the dispatcher and transport type must stay; they are
    // cleared when the last channel goes.
    EXPECT_TRUE(record->rtp_io());
    EXPECT_FALSE(record->rtcp_io());
    EXPECT_EQ(record->dispatcher().get(), m_dispatcher.get());
    EXPECT_EQ(record->transport_type(), zor::net::ITT_UDP);

    record->release_rtp();
    EXPECT_EQ(rtpDrops.count, 1);
    EXPECT_EQ(rtpDrops.on, m_dispatcher.get());
    EXPECT_FALSE(record->dispatcher());
    EXPECT_EQ(record->transport_type(), zor::net::ITT_UNKNOWN);

    // Nothing left: further releases do nothing.
    record->release_rtp();
    record->release_both();
    // One drop for each socket: a repeated release must not delete a second time.
    EXPECT_EQ(rtpDrops.count + rtcpDrops.count, 2);
}

TEST_F(StreamTransportChannelsTest, ReleaseOnTheDispatcherThreadRunsInline) {
    Drops drops;
    auto record = std::make_shared<StreamTransportChannels>(zor::net::ITT_UDP, Dispatcher());
    // The record gets the only reference, so its release is what runs the deleter.
    record->rtp_io(Channel("rtp", drops));
    // Posting and waiting here would never finish: the drop must be inline.
    const int seen = m_dispatcher->SyncCall([&] {
        record->release_rtp();
        // Read inside the call, so a drop that was merely queued for later would show as 0.
        return drops.count.load();
    });
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(drops.on, m_dispatcher.get());
    EXPECT_FALSE(record->dispatcher());
}

TEST_F(StreamTransportChannelsTest, ReleaseBothAndTheDestructor) {
    Drops rtpDrops, rtcpDrops;
    {
        StreamTransportChannels record(zor::net::ITT_TCP_ACTIVE, Dispatcher(),
                                       Channel("rtp", rtpDrops), Channel("rtcp", rtcpDrops));
        // Destruction releases both on the dispatcher.
    }
    EXPECT_EQ(rtpDrops.count, 1);
    EXPECT_EQ(rtcpDrops.count, 1);
    EXPECT_EQ(rtpDrops.on, m_dispatcher.get());
    EXPECT_EQ(rtcpDrops.on, m_dispatcher.get());

    // Only an RTP channel: release_both still resets the transport.
    Drops onlyDrops;
    StreamTransportChannels record(zor::net::ITT_UDP, Dispatcher());
    record.rtp_io(Channel("rtp", onlyDrops));
    record.release_both();
    EXPECT_EQ(onlyDrops.count, 1);
    EXPECT_FALSE(record.dispatcher());
    EXPECT_EQ(record.transport_type(), zor::net::ITT_UNKNOWN);
}

TEST_F(StreamTransportChannelsTest, RecordsWithoutChannelsNeverWaitForTheDispatcher) {
    // The dispatcher is busy; a record with nothing to drop must not wait.
    zor::net::test::Blocker blocker(*m_dispatcher);
    {
        // Declared after the blocker, so this record's destructor also runs while the dispatcher
        // is busy, and a wait there would show too.
        StreamTransportChannels empty(zor::net::ITT_UDP, Dispatcher());
        empty.release_rtcp();
        EXPECT_EQ(empty.transport_type(), zor::net::ITT_UDP);  // no channel was set
    }
    StreamTransportChannels released(zor::net::ITT_UDP, Dispatcher());
    released.release_both();
    // Unlike release_rtcp above, release_both resets the transport type even when no channel was
    // set.
    EXPECT_EQ(released.transport_type(), zor::net::ITT_UNKNOWN);
}

TEST(StreamTransportChannelsNothing, OneSharedEmptyRecordForAllThreads) {
    // A slot per thread, so no two threads write the same pointer; the joins below come before any
    // slot is read.
    std::vector<std::shared_ptr<StreamTransportChannels>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] { slot = StreamTransportChannels::nothing(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& record : seen) {
        EXPECT_EQ(record, StreamTransportChannels::nothing());
    }
    auto empty = StreamTransportChannels::nothing();
    EXPECT_EQ(empty->transport_type(), zor::net::ITT_UNKNOWN);
    EXPECT_FALSE(empty->dispatcher());
    EXPECT_FALSE(empty->rtp_io());
    EXPECT_FALSE(empty->rtcp_io());
}

}  // namespace
}  // namespace endpoint
