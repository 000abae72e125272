// Every descriptor the channels open is close-on-exec: a program the process
// starts (a helper, a browser) inherits none of the engine's sockets. Each
// kind of channel is opened and connected on a dispatcher while the test
// looks at what became open meanwhile; its own peers' descriptors aside.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "RecordingChannel.h"
#include "TcpPeer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/TcpPacketIO.h"
#include "zor/net/TcpServer.h"

namespace zor::net {
namespace {

using boost::asio::ip::tcp;
using test::ChannelEvents;
using test::Fd;
using test::Loopback;
using test::TestListener;

using Channel = test::RecordingChannel<TcpChannel>;

// Keeps what it accepts until the test looks.
class KeepingServer : public TcpServer<KeepingServer> {
public:
    // Port 0 lets the system choose a free port; the client learns it later from address().
    KeepingServer(boost::asio::io_context& loop, std::shared_ptr<ChannelEvents> events)
        : TcpServer(Loopback(0), "close-on-exec listener", loop), m_events(std::move(events)) {}

    void on_incoming_connection(socket_type&& socket) {
        // Stored before the event is added, so whoever sees "accepted" can count on the descriptor
        // being open. If the socket were dropped here, it would be closed before the check could
        // look at it.
        m_accepted.push_back(std::move(socket));
        m_events->Add([](ChannelEvents& e) { e.log.push_back("accepted"); });
    }

private:
    std::shared_ptr<ChannelEvents> m_events;
    std::vector<socket_type> m_accepted;
};

// What one case opened, released on the dispatcher; and the descriptors of
// the test's own peers, which the check leaves out.
struct Opened {
    // shared_ptr<void> still destroys each object as its real type, so sockets, channels, servers
    // and peers can share one list.
    std::vector<std::shared_ptr<void>> objects;
    std::set<int> peers;
};

struct Kind {
    const char* name;
    // Called on the test thread. It moves to the dispatcher by itself through SyncCall where a
    // channel is made, and returns once the descriptors to check are open.
    std::function<void(IOChannelDispatcher&, Opened&)> open;
};

const Kind kKinds[] = {
    {"UDP",
     [](IOChannelDispatcher& loop, Opened& opened) {
         opened.objects.push_back(loop.SyncCall([&] {
             auto socket = std::make_shared<boost::asio::ip::udp::socket>(loop);
             configure_socket(*socket, AF_INET);
             EXPECT_TRUE(bind(*socket, Loopback(0), false));
             return socket;
         }));
     }},
    {"TCP, connected out",
     [](IOChannelDispatcher& loop, Opened& opened) {
         auto listener = std::make_shared<TestListener>();
         // The listener belongs to the test and not to the channel, so its descriptor is left out
         // of the check.
         opened.peers.insert(listener->fd());
         auto events = std::make_shared<ChannelEvents>();
         std::shared_ptr<Channel> channel = loop.SyncCall([&] {
             auto made = std::make_shared<Channel>(events, tcp::socket(loop), "close-on-exec");
             made->Connect(listener->address(), Loopback(0));
             return made;
         });
         // Connecting goes on after SyncCall has returned; waiting for the completion makes sure
         // the channel's socket is there to be checked.
         EXPECT_TRUE(
             events->WaitFor([](const ChannelEvents& e) { return !e.completions.empty(); }));
         opened.objects.push_back(channel);
         opened.objects.push_back(listener);
     }},
    {"TCP, listening and accepted",
     [](IOChannelDispatcher& loop, Opened& opened) {
         auto events = std::make_shared<ChannelEvents>();
         std::shared_ptr<KeepingServer> server =
             loop.SyncCall([&] { return std::make_shared<KeepingServer>(loop, events); });
         auto client = std::make_shared<Fd>(test::ConnectTo(server->address().port()));
         opened.peers.insert(client->get());
         // The client's connect can succeed before the server has accepted, so only this event
         // shows that the accepted socket exists.
         EXPECT_TRUE(events->WaitFor([](const ChannelEvents& e) { return !e.log.empty(); }));
         opened.objects.push_back(server);
         opened.objects.push_back(client);
     }},
    {"RTP over TCP, listening and connected out",
     [](IOChannelDispatcher& loop, Opened& opened) {
         auto peer = std::make_shared<TestListener>();
         opened.peers.insert(peer->fd());
         std::shared_ptr<TcpPacketIO> io = loop.SyncCall([&] {
             auto made = std::make_shared<TcpPacketIO>("close-on-exec", &loop);
             made->listen_v4(Loopback(0));
             // No connection to the peer exists yet, so this send makes one. The object then has
             // two kinds of socket to check, the listening one and the one connected out.
             made->Send(ZBuffer(std::string("rtp")),
                        make_connection_desc(ITT_TCP_ACTIVE, Loopback(0), peer->address()));
             return made;
         });
         auto far = std::make_shared<Fd>(peer->Accept());
         opened.peers.insert(far->get());
         // The three bytes arriving show that the outgoing connection is really in use and not
         // just begun.
         EXPECT_EQ(test::ReadExactly(far->get(), 3), "rtp");
         opened.objects.push_back(io);
         opened.objects.push_back(far);
         opened.objects.push_back(peer);
     }},
};

TEST(SocketCloseOnExec, EveryDescriptorAChannelOpensIsCloseOnExec) {
    std::unique_ptr<IOChannelDispatcher> loop =
        IOChannelDispatcher::Create("SocketCloseOnExec", base::Thread::Normal);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // Taken anew for each kind and after the dispatcher was created, so descriptors already
        // open by now are not blamed on the channel.
        const std::set<int> before = zor::test::OpenDescriptors();
        Opened opened;
        kind.open(*loop, opened);
        // What is neither in the earlier snapshot nor one of the test's peers was opened by the
        // channel, and must carry the flag.
        std::set<int> ignored = before;
        ignored.insert(opened.peers.begin(), opened.peers.end());
        const std::vector<std::string> inheritable = zor::test::OpenedWithoutCloseOnExec(ignored);
        EXPECT_TRUE(inheritable.empty()) << ::testing::PrintToString(inheritable);
        // The channels work on the dispatcher's thread, so they are released there; SyncCall
        // waits, and the next kind starts after they are gone.
        loop->SyncCall([&] { opened.objects.clear(); });
    }
}

}  // namespace
}  // namespace zor::net
