#include "zor/net/TcpServer.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TcpPeer.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/TcpException.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using log::Priority;
using test::Fd;
using test::Loopback;
using test::TestListener;

// What the servers below were handed; read from the test thread.
struct Deliveries {
    std::mutex mutex;
    std::vector<tcp::socket> sockets;
    std::vector<std::int64_t> serverExceptions;

    std::size_t Count() {
        std::lock_guard lock(mutex);
        return sockets.size();
    }
};

// Keeps every accepted socket; throws an engine exception for connection
// number `throwAt` (1-based) when set. Engine exceptions are ignored by the
// server, as this owner has no on_server_exception.
class Server : public TcpServer<Server> {
public:
    Server(const inet_address& address, boost::asio::io_context& loop, Deliveries& out)
        : TcpServer(address, "test listener", loop), m_out(out) {}

    int throwAt = 0;

    void on_incoming_connection(socket_type&& socket) {
        std::size_t count = 0;
        {
            std::lock_guard lock(m_out.mutex);
            m_out.sockets.push_back(std::move(socket));
            count = m_out.sockets.size();
        }
        if (static_cast<int>(count) == throwAt) {
            throw base::InvalidOperationException("refused", 42);
        }
    }

private:
    Deliveries& m_out;
};

// Hands engine exceptions to its owner, which replaces (destroys) it.
class ReplacedServer : public TcpServer<ReplacedServer> {
public:
    ReplacedServer(const inet_address& address, boost::asio::io_context& loop,
                   std::function<void(const base::Exception&)> onException)
        : TcpServer(address, "replaced listener", loop), m_onException(std::move(onException)) {}

    void on_incoming_connection(socket_type&& socket) {
        throw base::InvalidOperationException("cannot serve", 7);
    }
    void on_server_exception(const base::Exception& exception) { m_onException(exception); }

private:
    std::function<void(const base::Exception&)> m_onException;
};

class TcpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (m_simulated) {
            m_clock.emplace();  // before the dispatcher, whose timers read it
        }
        m_loop = IOChannelDispatcher::Create("TcpServerTest", base::Thread::Normal);
    }
    void TearDown() override {
        m_loop->SyncCall([&] { m_out.sockets.clear(); });  // before their event loop goes
        m_loop.reset();
        EXPECT_TRUE(m_escaped.Messages().empty());
    }

    std::unique_ptr<Server> MakeServer(const inet_address& address = Loopback(0)) {
        return m_loop->SyncCall([&] { return std::make_unique<Server>(address, *m_loop, m_out); });
    }
    template <class S>
    void Destroy(std::unique_ptr<S>& server) {
        m_loop->SyncCall([&] { server.reset(); });
    }
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    int CountLinesStartingWith(const std::string& prefix) const {
        const std::vector<std::string> lines = m_lines.Messages();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    bool m_simulated = false;
    test::LogCapture m_lines{"net.tcp", Priority::Debug};
    test::LogCapture m_escaped{"net.dispatcher", Priority::Error};  // exceptions from handlers
    std::optional<base::test::SimulatedClock> m_clock;
    std::unique_ptr<IOChannelDispatcher> m_loop;
    Deliveries m_out;
};

// The same on a simulated engine clock.
class TcpServerClockTest : public TcpServerTest {
protected:
    TcpServerClockTest() { m_simulated = true; }
};

TEST_F(TcpServerTest, AcceptsConnectionsOneAfterAnother) {
    auto server = MakeServer();
    const std::uint16_t port = server->address().port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(server->address(), Loopback(port));
    EXPECT_EQ(server->name(), "test listener");

    std::vector<Fd> clients;
    std::set<std::uint16_t> clientPorts;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(test::ConnectTo(port));
        clientPorts.insert(test::LocalPort(clients.back().get()));
    }
    ASSERT_TRUE(WaitFor([&] { return m_out.Count() == 3; }));
    m_loop->SyncCall([&] {
        std::set<std::uint16_t> remotePorts;
        for (tcp::socket& s : m_out.sockets) {
            EXPECT_TRUE(s.is_open());
            EXPECT_EQ(s.get_executor(), m_loop->get_executor());
            remotePorts.insert(s.remote_endpoint().port());
        }
        EXPECT_EQ(remotePorts, clientPorts);
        m_out.sockets.clear();
    });
    EXPECT_EQ(server->accept_failures(), 0u);
    Destroy(server);
}

TEST_F(TcpServerTest, ClosingEndsThePendingAcceptQuietly) {
    auto server = MakeServer();
    const std::uint16_t port = server->address().port();
    m_loop->SyncCall([] {});
    Destroy(server);
    m_loop->SyncCall([] {});
    EXPECT_EQ(CountLinesStartingWith("TCP accept failed"), 0);
    EXPECT_EQ(m_lines.Messages().size(), 0u);
    EXPECT_THROW(test::ConnectTo(port), std::runtime_error);  // nobody listens any more
    EXPECT_EQ(m_out.Count(), 0u);
}

TEST_F(TcpServerTest, PortInUseThrowsTcpException) {
    TestListener held;
    try {
        MakeServer(held.address());
        ADD_FAILURE() << "no exception";
    } catch (const TcpException& e) {
        EXPECT_EQ(e.GetCode(), EADDRINUSE);
        EXPECT_STREQ(e.GetDescription(), "TCP Exception");
    }
    EXPECT_EQ(CountLinesStartingWith("Cannot bind to 127.0.0.1:" + std::to_string(held.port()) +
                                     ", error = " + std::to_string(EADDRINUSE)),
              1);
}

// The listen backlog is the system's maximum: a burst of connections that
// arrives while the dispatcher is busy waits in the queue instead of being
// refused or left hanging.
TEST_F(TcpServerTest, BurstWhileTheDispatcherIsBusyIsQueued) {
    auto server = MakeServer();
    const std::uint16_t port = server->address().port();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_loop->Post([released] { released.wait(); });
    constexpr std::size_t kClients = 40;
    std::vector<Fd> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.push_back(test::ConnectTo(port));  // completes once queued
    }
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return m_out.Count() == kClients; }));
    Destroy(server);
}

TEST_F(TcpServerTest, IgnoredOwnerExceptionKeepsAccepting) {
    auto server = MakeServer();
    m_loop->SyncCall([&] { server->throwAt = 1; });
    Fd first = test::ConnectTo(server->address().port());
    Fd second = test::ConnectTo(server->address().port());
    ASSERT_TRUE(WaitFor([&] { return m_out.Count() == 2; }));
    Destroy(server);
}

TEST_F(TcpServerTest, OwnerExceptionGoesToTheOwnerWhichMayReplaceTheServer) {
    std::unique_ptr<ReplacedServer> server;
    std::vector<std::int64_t> codes;
    m_loop->SyncCall([&] {
        server =
            std::make_unique<ReplacedServer>(Loopback(0), *m_loop, [&](const base::Exception& e) {
                codes.push_back(e.GetCode());
                server.reset();  // replaced
            });
    });
    const std::uint16_t port = server->address().port();
    Fd client = test::ConnectTo(port);
    ASSERT_TRUE(WaitFor([&] { return m_loop->SyncCall([&] { return server == nullptr; }); }));
    m_loop->SyncCall([&] { EXPECT_EQ(codes, std::vector<std::int64_t>{7}); });
}

// EMFILE leaves the connection queued: accepting must wait a second on the
// engine clock instead of spinning, and take the connection once the error
// is gone. One log line per burst of failures. (A real descriptor shortage
// would also starve the sanitizers, which need descriptors for their checks.)
TEST_F(TcpServerClockTest, DescriptorShortageBacksOffOnTheEngineClock) {
    base::test::SimulatedClock& clock = *m_clock;
    auto server = MakeServer();
    const std::uint16_t port = server->address().port();
    auto failures = [&] { return m_loop->SyncCall([&] { return server->accept_failures(); }); };
    // The accept already pending ends normally; the next one fails.
    m_loop->SyncCall([&] { server->SetAcceptErrorForTest(EMFILE); });
    Fd first = test::ConnectTo(port);
    ASSERT_TRUE(WaitFor([&] { return m_out.Count() == 1; }));

    Fd queued = test::ConnectTo(port);
    ASSERT_TRUE(WaitFor([&] { return failures() >= 1; }));
    // No retry while the engine clock stands still.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(failures(), 1u);
    EXPECT_EQ(CountLinesStartingWith("TCP accept failed: "), 1);
    EXPECT_EQ(CountLinesStartingWith("TCP accept failed: Too many open files, error = " +
                                     std::to_string(EMFILE)),
              1);

    clock.Advance(999ms);
    EXPECT_EQ(failures(), 1u);  // the call runs after every timer that was due
    clock.Advance(1ms);
    ASSERT_TRUE(WaitFor([&] { return failures() == 2; }));
    EXPECT_EQ(CountLinesStartingWith("TCP accept failed: "), 1);  // the same burst

    m_loop->SyncCall([&] { server->SetAcceptErrorForTest(0); });
    clock.Advance(1s);
    ASSERT_TRUE(WaitFor([&] { return m_out.Count() == 2; }));
    EXPECT_EQ(failures(), 2u);
    m_loop->SyncCall([&] {
        EXPECT_EQ(m_out.sockets.back().remote_endpoint().port(), test::LocalPort(queued.get()));
    });

    // Accepting goes on at once afterwards, and a new burst is logged again.
    Fd next = test::ConnectTo(port);
    ASSERT_TRUE(WaitFor([&] { return m_out.Count() == 3; }));
    m_loop->SyncCall([&] { server->SetAcceptErrorForTest(ENFILE); });
    Fd another = test::ConnectTo(port);
    ASSERT_TRUE(WaitFor([&] { return m_out.Count() == 4; }));  // the accept already pending
    Fd last = test::ConnectTo(port);
    ASSERT_TRUE(WaitFor([&] { return failures() == 3; }));
    EXPECT_EQ(CountLinesStartingWith("TCP accept failed: "), 2);
    Destroy(server);
    m_loop->SyncCall([&] { m_out.sockets.clear(); });
}

}  // namespace
}  // namespace zor::net
