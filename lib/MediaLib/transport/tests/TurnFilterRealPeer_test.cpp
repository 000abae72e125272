// The TURN media filters starting a real IETF allocation against coturn on
// loopback: real socket, real time, bounded waits.

#include "zor/medialib/transport/TurnFilter.h"

#include "zor/fwt/FWT_Addresses.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/IOChannelDispatcher.h"

#include "PeerProcess.h"
#include "TestFiles.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::net::inet_address;

// The socket end of the graph: what the transmit filter sends leaves through
// the socket, what the socket receives enters the receive filter.
class SocketEnd : public Filter, public IDataPinOwner, public IReceivedDataPinOwner {
public:
    // Both pin types are owned by this one object, so each cast picks the matching base. The
    // socket is held by reference and must outlive this object.
    explicit SocketEnd(zor::net::test::UdpPeer& socket)
        : in(static_cast<IDataPinOwner*>(this)),
          received(static_cast<IReceivedDataPinOwner*>(this)),
          m_socket(socket) {}
    const char* GetFilterName() const override { return "SocketEnd"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& c) override {
        m_socket.SendTo(c.remote, std::string(static_cast<const char*>(data), length));
        return Error::Success;
    }
    Error OnData(IReceivedDataPin*, void*, std::size_t, const packet_ext_info&,
                 const zor::net::ConnectionDesc&) override {
        return Error::Success;
    }
    DataPin in;
    ReceivedDataPin received;

private:
    zor::net::test::UdpPeer& m_socket;
};

// A pair as the graphs hold it: the receive filter outlives its twin.
struct Filters {
    // rx is given the address of tx before tx is constructed, so its constructor must do no more
    // than keep it.
    TURNFilterRx rx{"rtp", &tx, zor::fwt::ICE_RTP, nullptr};
    TURNFilterTx tx{"rtp", &rx, nullptr};
};

class Done : public zor::fwt::STUN_TURN_AllocDone {
public:
    void onAllocDone(std::int32_t, const zor::fwt::FWT_Addresses& first,
                     const zor::fwt::FWT_Addresses&) override {
        std::lock_guard lock(mutex);
        results.push_back(first);
        // Notified under the lock: Wait cannot return, and the test cannot go on to destroy this
        // object, until the notifying call is over.
        cv.notify_all();
    }
    bool Wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // Results are kept in the list, so one that came before the wait began is found at once.
        return cv.wait_for(lock, limit, [this] { return !results.empty(); });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<zor::fwt::FWT_Addresses> results;
};

TEST(TurnFilterRealPeer, UdpAllocationThroughTheFiltersGetsARelayedAddress) {
    if (!zor::sip::test::HaveProgram("turnserver")) {
        GTEST_SKIP() << "coturn not installed";
    }
    zor::test::TempDir dir;
    std::unique_ptr<zor::sip::test::PeerProcess> coturn;
    std::uint16_t port = 0;
    // The port was free when looked up, but another process can take it before coturn binds it.
    // Just that case is tried again, up to three attempts in all; when coturn fails to listen for
    // another reason, the test stops and prints its output.
    for (int attempt = 0; attempt < 3 && !coturn; ++attempt) {
        port = zor::sip::test::FreeSipPort();
        auto process = std::make_unique<zor::sip::test::PeerProcess>(
            std::vector<std::string>{
                "turnserver", "-n", "--no-cli", "--allow-loopback-peers", "--lt-cred-mech",
                "--user=u:p", "--realm=test", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
                "-p", std::to_string(port), "--no-tls", "--no-dtls", "--max-allocate-lifetime=6",
                "--log-file=stdout", "--pidfile=" + dir.Path("turnserver.pid")},
            20, dir.Path("coturn.txt"), dir.Path("coturn.err"));
        if (process->WaitListening(SOCK_DGRAM, port, 10s)) {
            coturn = std::move(process);
        } else {
            ASSERT_TRUE(process->EndedOnTakenPort())
                << zor::test::ReadWholeFile(dir.Path("coturn.txt"));
        }
    }
    ASSERT_TRUE(coturn);

    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("turn-filter", zor::base::Thread::Normal);
    zor::net::test::UdpPeer socket{inet_address({127, 0, 0, 1}, 0)};
    SocketEnd end(socket);
    // On the heap so that the pair can be destroyed at a chosen point, after the threads that use
    // it have finished their work.
    auto filters = std::make_unique<Filters>();
    TURNFilterRx* rx = &filters->rx;
    rx->find_pin(OUT_PIN_NAME)->connect(&end.received);
    filters->tx.find_pin(OUT_PIN_NAME)->connect(&end.in);
    rx->SetDispatcher(dispatcher);

    std::atomic<bool> stop{false};
    // Plays the socket's receive loop. The bounded Receive lets it notice stop, and each datagram
    // is posted so that the receive filter runs on the dispatcher's thread, not this one. Bytes
    // are captured by value since the datagram is gone when the handler runs.
    std::thread reader([&] {
        while (!stop.load()) {
            auto datagram = socket.Receive(50);
            if (!datagram) {
                continue;
            }
            std::vector<std::uint8_t> bytes(datagram->bytes.begin(), datagram->bytes.end());
            const auto from =
                zor::net::make_connection_desc(zor::net::ITT_UDP, socket.Address(), datagram->from);
            dispatcher->Post([rx, bytes, from]() mutable {
                auto* pin = static_cast<IReceivedDataPin*>(rx->find_pin(IN_PIN_NAME));
                (void)pin->OnData(bytes.data(), bytes.size(), packet_ext_info{}, from);
            });
        }
    });

    auto relays = std::make_shared<zor::fwt::MediaRelayInfoList>();
    zor::fwt::MediaRelayInfo relay;
    relay.type = zor::fwt::MEDIA_RELAY_TURN;
    relay.hostName = "localhost";
    relay.udpPort = port;
    // Name and password must match the pair given to coturn with --user. The address below has
    // port 0, because the server's port is given in udpPort.
    relay.username = "u";
    relay.password = "p";
    relay.addresses = {inet_address({127, 0, 0, 1}, 0)};
    relays->push_back(relay);
    Done done;
    std::vector<TURNFilterRx::RelayListPtr> initial;
    std::mutex initialMutex;
    rx->allocateChannel(&done,
                        [&](const TURNFilterRx::RelayListPtr& r) {
                            std::lock_guard lock(initialMutex);
                            initial.push_back(r);
                        },
                        512, zor::fwt::MsStreamType{}, nullptr, 1, relays, nullptr, {});
    const bool reported = done.Wait(15s);
    // Without a result there is no results[0] to read, so the checks are made only after one came;
    // the time-out itself is reported below with coturn's output.
    if (reported) {
        std::lock_guard lock(done.mutex);
        EXPECT_EQ(done.results[0].transport, 1u);
        EXPECT_TRUE(done.results[0].relayed.is_specified());
        // Just the IP is compared, because coturn picks the relay port itself. The IP follows from
        // --relay-ip.
        EXPECT_EQ(done.results[0].relayed.ip_address(),
                  inet_address({127, 0, 0, 1}, 0).ip_address());
        ASSERT_TRUE(rx->udpAllocation());
        EXPECT_TRUE(rx->udpAllocation()->isRelayedAddress(done.results[0].relayed));
    }
    EXPECT_TRUE(reported) << zor::test::ReadWholeFile(dir.Path("coturn.txt"));
    {
        std::lock_guard lock(initialMutex);
        ASSERT_EQ(initial.size(), 1u);
        // Compares pointers: the callback has to hand back the caller's own list.
        EXPECT_EQ(initial[0], relays);
    }
    // The order matters. cleanup comes first, then the reader is stopped and joined so that it
    // posts nothing more. The empty SyncCall waits behind the handlers already posted, which hold
    // a plain pointer to rx, and only after that are the filters destroyed.
    rx->cleanup();
    stop = true;
    reader.join();
    dispatcher->SyncCall([] {});
    filters.reset();
}

}  // namespace
}  // namespace zor::medialib
