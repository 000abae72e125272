// The IETF TURN allocation against coturn 4.6 on loopback, with
// turnutils_peer as the echoing peer.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "TurnTestSupport.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/turn/IETF_Allocation.h"

namespace zor::medialib::turn::test {
namespace {

using zor::net::inet_address;
using zor::sip::test::FreeSipPort;
using zor::sip::test::PeerProcess;

// A coturn instance on 127.0.0.1, restarted on another port when its port
// was taken.
class Coturn {
public:
    Coturn(const zor::test::TempDir& dir, const std::string& name,
           const std::vector<std::string>& extra) {
        for (int attempt = 0; attempt < 3 && !m_process; ++attempt) {
            const std::uint16_t port = FreeSipPort(1);
            // Line-buffered, so its log can be read while it runs.
            std::vector<std::string> argv = {"stdbuf",
                                             "-oL",
                                             "turnserver",
                                             "-n",
                                             "--no-cli",
                                             "--allow-loopback-peers",
                                             "--lt-cred-mech",
                                             "--user=u:p",
                                             "--realm=test",
                                             "--listening-ip=127.0.0.1",
                                             "--relay-ip=127.0.0.1",
                                             "-p",
                                             std::to_string(port),
                                             "--no-tls",
                                             "--no-dtls",
                                             "--verbose",
                                             "--max-allocate-lifetime=6",
                                             "--log-file=stdout",
                                             "--pidfile=" + dir.Path(name + ".pid")};
            argv.insert(argv.end(), extra.begin(), extra.end());
            m_log = dir.Path(name + ".log");
            auto process = std::make_unique<PeerProcess>(argv, 60, m_log, dir.Path(name + ".err"));
            if (process->WaitListening(SOCK_DGRAM, port)) {
                m_process = std::move(process);
                m_port = port;
            }
        }
    }
    bool Started() const { return m_process != nullptr; }
    inet_address Address() const {
        return inet_address::from_string("127.0.0.1:" + std::to_string(m_port));
    }
    std::uint16_t Port() const { return m_port; }
    std::string Log() const { return zor::test::ReadWholeFile(m_log); }
    // Its log is written when it ends (stdout to a file is buffered).
    std::string StopAndLog() {
        if (m_process) {
            m_process->Stop();
        }
        return Log();
    }

private:
    std::unique_ptr<PeerProcess> m_process;
    std::uint16_t m_port = 0;
    std::string m_log;
};

// turnutils_peer: echoes every UDP datagram back to its sender.
class EchoPeer {
public:
    explicit EchoPeer(const zor::test::TempDir& dir) {
        for (int attempt = 0; attempt < 3 && !m_process; ++attempt) {
            const std::uint16_t port = FreeSipPort();
            auto process = std::make_unique<PeerProcess>(
                std::vector<std::string>{"turnutils_peer", "-L", "127.0.0.1", "-p",
                                         std::to_string(port)},
                60, dir.Path("peer.log"), dir.Path("peer.err"));
            if (process->WaitListening(SOCK_DGRAM, port)) {
                m_process = std::move(process);
                m_port = port;
            }
        }
    }
    bool Started() const { return m_process != nullptr; }
    inet_address Address() const {
        return inet_address::from_string("127.0.0.1:" + std::to_string(m_port));
    }

private:
    std::unique_ptr<PeerProcess> m_process;
    std::uint16_t m_port = 0;
};

// Real time: waits until the server's log holds `what`.
bool EventuallyIn(const Coturn& coturn, const std::string& what) {
    for (int i = 0; i < 100; ++i) {
        if (coturn.Log().find(what) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class TurnRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveProgram("turnserver") ||
            !zor::sip::test::HaveProgram("turnutils_peer")) {
            GTEST_SKIP() << "coturn is not installed";
        }
    }

    std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("turn-peer", zor::base::Thread::Normal);
    zor::test::TempDir dir;
    std::unique_ptr<FakeTurnOwner> owner = std::make_unique<FakeTurnOwner>(*dispatcher);
    std::vector<bool> callbacks;  // relay list given

    static zor::fwt::MediaRelayInfo Relay(const inet_address& address) {
        zor::fwt::MediaRelayInfo relay;
        relay.hostName = "127.0.0.1";
        relay.udpPort = address.port();
        relay.tcpPort = address.port();
        relay.type = zor::fwt::MEDIA_RELAY_TURN;
        relay.username = "u";
        relay.password = "p";
        relay.addresses = {address};
        return relay;
    }

    void Create(const inet_address& server, FakeTurnOwner& on,
                std::uint8_t transports = Allocation::TRANSPORT_UDP) {
        auto list = std::make_shared<const zor::fwt::MediaRelayInfoList>(
            zor::fwt::MediaRelayInfoList{Relay(server)});
        dispatcher->SyncCall([&] {
            on.slot.reset();
            IETF_Allocation::Create(on.slot, list, transports, *dispatcher, &on,
                                    zor::fwt::MS_STREAM_AUDIO,
                                    [this](const IETF_Allocation::RelayListPtr& l, std::uint8_t) {
                                        callbacks.push_back(l != nullptr);
                                    });
        });
    }

    IETF_Allocation& alloc() { return static_cast<IETF_Allocation&>(*owner->slot); }
    IETF_Allocation::Phase Phase() {
        return dispatcher->SyncCall([&] { return alloc().phase(); });
    }
    // Real time: polls the allocation until `pred` holds.
    template <class Pred>
    bool Eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (dispatcher->SyncCall([&] { return pred(); })) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void FullRun(std::uint8_t transports);

    bool Allocated() {
        return owner->WaitFor([](auto& o) { return o.allocDone >= 1; }) &&
               Phase() == IETF_Allocation::ALLOCATED;
    }

    // Sends `payload` to the peer through the relay until it comes back.
    bool Echoes(const inet_address& peer, const std::string& payload) {
        const std::size_t before = owner->Locked([](auto& o) { return o.delivered.size(); });
        for (int attempt = 0; attempt < 10; ++attempt) {
            dispatcher->SyncCall([&] {
                std::string copy = payload;
                const inet_address relayed = alloc().relayedAddress();
                const zor::net::ConnectionDesc desc{zor::net::ITT_UDP, relayed, peer, false,
                                                    relayed,           0};
                return alloc().sendTURNData(copy.data(), copy.size(), desc);
            });
            if (owner->WaitFor(
                    [&](auto& o) {
                        for (std::size_t i = before; i < o.delivered.size(); ++i) {
                            if (o.delivered[i].bytes == payload &&
                                o.delivered[i].desc.remote == peer) {
                                return true;
                            }
                        }
                        return false;
                    },
                    std::chrono::milliseconds(300))) {
                return true;
            }
        }
        return false;
    }
};

// Allocate, permissions with Send/Data indications, channel with ChannelData
// both ways, a life beyond the 6-second lifetime and the release.
void TurnRealPeer::FullRun(std::uint8_t transports) {
    Coturn coturn(dir, "coturn", {});
    EchoPeer peer(dir);
    ASSERT_TRUE(coturn.Started());
    ASSERT_TRUE(peer.Started());
    Create(coturn.Address(), *owner, transports);
    ASSERT_TRUE(Allocated()) << coturn.Log();
    EXPECT_EQ(dispatcher->SyncCall([&] { return alloc().lifetimeSeconds(); }), 6u);
    const zor::fwt::FWT_Addresses result = alloc().firstResult();
    EXPECT_EQ(result.transport, transports == Allocation::TRANSPORT_UDP ? 1u : 3u);
    EXPECT_EQ(result.relayed.to_address_string(), "127.0.0.1");
    if (transports == Allocation::TRANSPORT_UDP) {
        EXPECT_EQ(result.base, owner->local());
    }
    ASSERT_EQ(callbacks, std::vector<bool>{true});

    // Send indications and Data indications once the permission is there.
    dispatcher->SyncCall([&] { alloc().setPermissions({peer.Address()}); });
    EXPECT_TRUE(Echoes(peer.Address(), "by indication")) << coturn.Log();

    // ChannelData both ways once the channel is bound.
    dispatcher->SyncCall([&] { alloc().setDestination(peer.Address(), false); });
    ASSERT_TRUE(Eventually([&] { return alloc().phase() == IETF_Allocation::CHANNEL_BINDED; }));
    EXPECT_TRUE(Echoes(peer.Address(), "by channel"));
    const auto last = owner->Locked([](auto& o) { return o.delivered.back(); });
    EXPECT_EQ(last.desc.local, result.relayed);

    // Past the 6-second lifetime: the refresh at 4 s kept the allocation.
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    EXPECT_EQ(Phase(), IETF_Allocation::CHANNEL_BINDED);
    EXPECT_TRUE(Echoes(peer.Address(), "still there"));
    EXPECT_TRUE(owner->Locked([](auto& o) { return o.failures.empty(); }));

    dispatcher->SyncCall([&] { alloc().terminate(); });
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
    // The zero-lifetime Refresh releases it on the server.
    ASSERT_TRUE(EventuallyIn(coturn, "username=<u>, lifetime=0")) << coturn.Log();
    // coturn writes the request's outcome after the request: wait for it too.
    for (int i = 0; i < 100 && zor::test::CountOf(coturn.Log(), "REFRESH processed, success") < 2;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(zor::test::CountOf(coturn.Log(), "REFRESH processed, success"), 2u) << coturn.Log();
}

TEST_F(TurnRealPeer, AllocatesRelaysBothWaysRefreshesAndReleases) {
    FullRun(Allocation::TRANSPORT_UDP);
}

TEST_F(TurnRealPeer, OverTcpAllocatesRelaysBothWaysRefreshesAndReleases) {
    FullRun(Allocation::TRANSPORT_TCP);
}

TEST_F(TurnRealPeer, StaleNonceIsRenewedAndTheAllocationLivesOn) {
    Coturn coturn(dir, "coturn", {"--stale-nonce=2"});
    ASSERT_TRUE(coturn.Started());
    Create(coturn.Address(), *owner);
    ASSERT_TRUE(Allocated()) << coturn.Log();
    // The refresh at 4 s meets the expired nonce, is answered 438 and sent
    // again with the new one.
    ASSERT_TRUE(Eventually([&] { return alloc().nonceRenewed(); }, std::chrono::seconds(6)))
        << coturn.Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(Phase(), IETF_Allocation::ALLOCATED);
    EXPECT_TRUE(owner->Locked([](auto& o) { return o.failures.empty(); }));
    EXPECT_GE(zor::test::CountOf(coturn.Log(), "error 438"), 1u) << coturn.Log();
}

TEST_F(TurnRealPeer, SecondAllocationOnTheSamePortIsWaitedOutThenReported) {
    Coturn coturn(dir, "coturn", {});
    ASSERT_TRUE(coturn.Started());
    Create(coturn.Address(), *owner);
    ASSERT_TRUE(Allocated()) << coturn.Log();
    // The first one goes without releasing its allocation on the server.
    dispatcher->SyncCall([&] { alloc().onSocketClosed(); });
    EXPECT_EQ(owner->Locked([](auto& o) { return o.failures.size(); }), 1u);
    Create(coturn.Address(), *owner);
    ASSERT_TRUE(owner->WaitFor([](auto& o) { return o.allocDone >= 2; }, std::chrono::seconds(6)))
        << coturn.Log();
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
    EXPECT_EQ(callbacks, (std::vector<bool>{true, false}));
    EXPECT_EQ(zor::test::CountOf(coturn.StopAndLog(), "error 437"), 5u) << coturn.Log();
}

TEST_F(TurnRealPeer, TryAlternateMovesToTheSecondServer) {
    Coturn second(dir, "second", {});
    ASSERT_TRUE(second.Started());
    Coturn first(dir, "first", {"--alternate-server=127.0.0.1:" + std::to_string(second.Port())});
    ASSERT_TRUE(first.Started());
    Create(first.Address(), *owner);
    ASSERT_TRUE(Allocated()) << first.Log();
    EXPECT_EQ(alloc().serverAddress(), second.Address());
    ASSERT_EQ(dispatcher->SyncCall([&] { return alloc().relays()->size(); }), 1u);
    EXPECT_GE(zor::test::CountOf(first.StopAndLog(), "error 300"), 1u) << first.Log();
    EXPECT_GE(zor::test::CountOf(second.Log(), "ALLOCATE processed, success"), 1u) << second.Log();
}

}  // namespace
}  // namespace zor::medialib::turn::test

namespace zor::medialib::turn::test {
namespace {

// tinyproxy on 127.0.0.1 with the given configuration lines.
class Tinyproxy {
public:
    Tinyproxy(const zor::test::TempDir& dir, const std::string& extra) {
        for (int attempt = 0; attempt < 3 && !m_process; ++attempt) {
            const std::uint16_t port = FreeSipPort();
            const std::string conf = dir.Write(
                "tinyproxy.conf", "Port " + std::to_string(port) +
                                      "\nListen 127.0.0.1\nTimeout 20\nLogLevel Info\n" + extra);
            m_log = dir.Path("tinyproxy.log");
            auto process = std::make_unique<PeerProcess>(
                std::vector<std::string>{"tinyproxy", "-d", "-c", conf}, 60, m_log,
                dir.Path("tinyproxy.err"));
            if (process->WaitListening(SOCK_STREAM, port)) {
                m_process = std::move(process);
                m_port = port;
            }
        }
    }
    bool Started() const { return m_process != nullptr; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Log() const {
        return zor::test::ReadWholeFile(m_log) + zor::test::ReadWholeFile(m_log + ".err");
    }

private:
    std::unique_ptr<PeerProcess> m_process;
    std::uint16_t m_port = 0;
    std::string m_log;
};

class TurnProxyRealPeer : public TurnRealPeer {
protected:
    void SetUp() override {
        TurnRealPeer::SetUp();
        if (!zor::sip::test::HaveProgram("tinyproxy")) {
            GTEST_SKIP() << "tinyproxy is not installed";
        }
    }
};

TEST_F(TurnProxyRealPeer, AllocatesThroughTheSystemProxy) {
    Coturn coturn(dir, "coturn", {});
    EchoPeer peer(dir);
    ASSERT_TRUE(coturn.Started());
    ASSERT_TRUE(peer.Started());
    Tinyproxy proxy(dir, "");
    ASSERT_TRUE(proxy.Started());
    ProxyEnvironment environment(proxy.Url());
    Create(coturn.Address(), *owner, Allocation::TRANSPORT_HTTP_PROXY);
    ASSERT_TRUE(Allocated()) << proxy.Log() << coturn.Log();
    EXPECT_EQ(alloc().firstResult().transport, 3u);
    dispatcher->SyncCall([&] { alloc().setPermissions({peer.Address()}); });
    EXPECT_TRUE(Echoes(peer.Address(), "through the tunnel"));
    EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();
}

struct ProxyRefusal {
    const char* name;
    const char* conf;
    const char* status;  // in the proxy's status line
};

class TurnProxyRefusalRealPeer : public TurnProxyRealPeer,
                                 public ::testing::WithParamInterface<ProxyRefusal> {};

TEST_P(TurnProxyRefusalRealPeer, RefusedTunnelIsAReportedFailure) {
    Coturn coturn(dir, "coturn", {});
    ASSERT_TRUE(coturn.Started());
    Tinyproxy proxy(dir, GetParam().conf);
    ASSERT_TRUE(proxy.Started());
    zor::net::test::LogCapture log("medialib.turn.http.test");
    ProxyEnvironment environment(proxy.Url());
    Create(coturn.Address(), *owner, Allocation::TRANSPORT_HTTP_PROXY);
    ASSERT_TRUE(owner->WaitFor([](auto& o) { return o.allocDone >= 1; })) << proxy.Log();
    EXPECT_EQ(Phase(), IETF_Allocation::INOP);
    EXPECT_EQ(callbacks, std::vector<bool>{false});
    bool answered = false;
    for (const std::string& line : log.Messages()) {
        answered = answered || line.find(GetParam().status) != std::string::npos;
    }
    EXPECT_TRUE(answered) << GetParam().status;
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, TurnProxyRefusalRealPeer,
    ::testing::Values(ProxyRefusal{"AuthenticationRequired", "BasicAuth u p\n", " 407 "},
                      ProxyRefusal{"PortNotAllowed", "ConnectPort 443\n", " 403 "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib::turn::test
