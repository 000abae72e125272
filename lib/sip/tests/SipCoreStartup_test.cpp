// The networking layer's start-up and reset of the SIP core, as a fixture:
// the owner's sequence of settings, the listener on the first free port
// pair, and the reset on a fatal network error.

#include <gtest/gtest.h>

#include <sstream>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "SipCoreTestSupport.h"
#include "SipFramingHelpers.h"
#include "TcpPeer.h"
#include "UdpPeer.h"
#include "zor/log/Category.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipRequest.h"

using zor::net::inet_address;

namespace {

// The owner of the core in the endpoint's networking, reduced to what the
// core relies on.
class NetworkingCore : public SipCoreEventHandler {
public:
    // The listener needs two ports, and each attempt moves both up by 2. With port 40000,
    // securePort 40001 and 4 attempts, the pairs tried are 40000/40001, 40002/40003, 40004/40005
    // and 40006/40007.
    struct Settings {
        int transports = 0;  // 1 TCP only, 2 UDP only, 3 none, else both
        int tlsMode = 0;
        std::string userAgent = "Velmora-Test/1.0 Engine/2";
        std::uint16_t port = 0;
        std::uint16_t securePort = 0;
        int attempts = 4;
    };

    NetworkingCore(zor::net::IOChannelDispatcher* dispatcher, Settings settings)
        : m_dispatcher(dispatcher), m_settings(std::move(settings)) {}
    // Deletes the core along with its owner, so this must run where the core may be deleted; the
    // fixture resets the owner on the dispatcher for that reason.
    ~NetworkingCore() override { TerminateSIP(); }

    // Makes a new core, configures it, then looks for a pair of ports it can open. The handler,
    // products and transport choice are set before addChannels, so they are in place when the
    // first channel opens. On false the core still exists, without channels, until TerminateSIP
    // deletes it.
    bool CreateSipListener() {
        SipCore::Init(m_dispatcher, "Velmora", "3.1 beta", nullptr, nullptr);
        SipCore* core = SipCore::g_pCore;
        core->m_pEventHandler = this;
        core->m_bLooseDialogMatching = true;
        SetSIPUserAgent(m_settings.userAgent);
        // The setting and the core number the choices differently: 3 in the settings means none
        // and becomes 0 in the core, while 0 or any other unlisted value means both and becomes 3.
        switch (m_settings.transports) {
            case 1:
                core->m_nTransports = 1;
                break;
            case 2:
                core->m_nTransports = 2;
                break;
            case 3:
                core->m_nTransports = 0;
                break;
            default:
                core->m_nTransports = 3;
                break;
        }
        core->m_nSecureTransport = m_settings.tlsMode;
        std::uint16_t port = m_settings.port;
        std::uint16_t securePort = m_settings.securePort;
        for (int i = 0; i < m_settings.attempts; ++i) {
            inet_address address = inet_address::from_string("0.0.0.0:0");
            address.port(port);
            inet_address secureAddress = address;
            secureAddress.port(securePort);
            if (core->addChannels(SipHost(), SipPort(port), SipPort(securePort), address,
                                  secureAddress, true)) {
                zor::log::Category::GetInstance("sip.core")
                    .Info("%s: Sip listener created on port %u", "CreateSipListener",
                          static_cast<unsigned>(port));
                // Set only on success, and to the number asked for: a setting of 0 stays 0 here,
                // whatever port the system picks.
                m_listeningPort = port;
                return true;
            }
            // Channels of a half-successful attempt go before the next pair.
            core->removeAllChannels();
            port = static_cast<std::uint16_t>(port + 2);
            securePort = static_cast<std::uint16_t>(securePort + 2);
        }
        return false;
    }

    // Splits the text at white space into products and each product at its first slash:
    // "Velmora-Test/1.0 Engine/2" gives Velmora-Test with version 1.0, then Engine with version 2.
    // A word without a slash becomes a product with an empty version. Clearing first makes a
    // second call replace the list, not extend it. The core must exist already.
    void SetSIPUserAgent(const std::string& text) {
        SipCore* core = SipCore::g_pCore;
        core->m_products.clear();
        std::istringstream in(text);
        std::string product;
        while (in >> product) {
            const auto slash = product.find('/');
            core->AddSipProduct(new SipProduct(
                product.substr(0, slash),
                slash == std::string::npos ? std::string() : product.substr(slash + 1)));
        }
    }

    // Runs inside a call from the core that it then deletes, so the code that raised the error
    // must not touch that core's members once this returns. The new listener starts again from the
    // configured ports, not from the pair that was last in use.
    void OnSipFatalNetworkError() override {
        zor::log::Category::GetInstance("sip.core")
            .Error(
                "A major networking error was raised from the SIP stack.  Will attempt a "
                "reset of the SIP subsystem.");
        ++m_resets;
        TerminateSIP();
        CreateSipListener();
    }

    // Only while no standalone server is registered.
    bool TerminateSIP() {
        if (SipCore::g_pCore == nullptr || !SipCore::g_pCore->m_servers.empty()) {
            return false;
        }
        // The global pointer is cleared after the delete, so a second call, such as the one from
        // the destructor, finds null and returns false.
        delete SipCore::g_pCore;
        SipCore::g_pCore = nullptr;
        return true;
    }

    // These two are read by the tests: the port of the last successful listener, and the number of
    // fatal errors handled.
    std::uint16_t m_listeningPort = 0;
    int m_resets = 0;

private:
    zor::net::IOChannelDispatcher* m_dispatcher;
    Settings m_settings;
};

class SipCoreStartup : public zor::net::test::DispatcherFixture {
protected:
    void TearDown() override {
        m_dispatcher->SyncCall([this] {
            // The owner goes first, and its destructor normally deletes the core. The delete that
            // follows catches a core the owner declined to remove because a server was still
            // registered; otherwise the pointer is null and the delete does nothing.
            m_owner.reset();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }
    std::unique_ptr<NetworkingCore> m_owner;
};

TEST_F(SipCoreStartup, ListenerMovesToTheNextPairWhenThePortIsTaken) {
    // A taken UDP port on the first pair.
    zor::net::test::UdpPeer taken(inet_address::from_string("0.0.0.0:0"));
    NetworkingCore::Settings settings;
    // The peer holds this UDP port on the wildcard address, the same address the listener asks
    // for, so the first pair cannot be opened in full.
    settings.port = taken.Address().port();
    settings.securePort = static_cast<std::uint16_t>(settings.port + 1);
    m_owner = std::make_unique<NetworkingCore>(m_dispatcher.get(), settings);
    ASSERT_TRUE(m_dispatcher->SyncCall([this] { return m_owner->CreateSipListener(); }));
    EXPECT_NE(m_owner->m_listeningPort, settings.port);
    m_dispatcher->SyncCall([this] {
        SipCore* core = SipCore::g_pCore;
        // Exactly one channel of each kind shows that nothing opened for the failed pair was left
        // behind.
        EXPECT_EQ(core->m_udpChannels.size(), 1U);
        EXPECT_EQ(core->m_tcpServers.size(), 1U);
        SipPort port;
        core->getSipPort(SipTransportType::UDP, port);
        EXPECT_EQ(port.GetPort(), m_owner->m_listeningPort);
        EXPECT_TRUE(core->m_bLooseDialogMatching);
        // The configured products come first, followed by the name and version given to Init,
        // where the space in "3.1 beta" has become a dash.
        EXPECT_EQ(core->GetSipProductString(), "Velmora-Test/1.0 Engine/2 Velmora/3.1-beta");
    });
}

TEST_F(SipCoreStartup, FatalErrorResetsTheCoreUnlessAStandaloneServerRemains) {
    NetworkingCore::Settings settings;
    settings.transports = 3;  // no plain transport: nothing to bind
    m_owner = std::make_unique<NetworkingCore>(m_dispatcher.get(), settings);
    ASSERT_TRUE(m_dispatcher->SyncCall([this] { return m_owner->CreateSipListener(); }));
    // The instance id tells the cores apart; comparing pointers would not do, as a new core may be
    // allocated at the address of the old one.
    const std::string firstInstance = SipCore::g_pCore->GetInstanceId();

    zor::net::test::LogCapture log("sip.core", zor::log::Priority::Error);
    m_dispatcher->SyncCall([] { SipCore::g_pCore->onFatalNetworkError(); });
    EXPECT_EQ(m_owner->m_resets, 1);
    ASSERT_NE(SipCore::g_pCore, nullptr);
    EXPECT_NE(SipCore::g_pCore->GetInstanceId(), firstInstance);
    // Counted before the second reset below, which logs the same line again.
    EXPECT_EQ(log.Count("A major networking error was raised from the SIP stack.  Will attempt a "
                        "reset of the SIP subsystem."),
              1U);

    // The delayed report of a failed send: the owner replaces the core from
    // inside the core's own timer.
    auto request = zor::sip::test::FromWire<SipRequest>(
        zor::sip::test::Request("OPTIONS", "sip:bob@example.com"));
    const zor::sip::Hop nowhere(SipTransportType::UDP, inet_address::from_string("10.0.0.9:5060"),
                                inet_address::from_string("10.0.0.2:5060"));
    // No channel was opened, so the send fails at once, but the owner hears of it only when the
    // timer runs during the Advance below.
    EXPECT_FALSE(
        m_dispatcher->SyncCall([&] { return SipCore::g_pCore->Transmit(nowhere, request, true); }));
    Advance(std::chrono::milliseconds(50));
    EXPECT_EQ(m_owner->m_resets, 2);
    ASSERT_NE(SipCore::g_pCore, nullptr);

    // The handler lives on the test's stack, so it is taken out of the core again before it goes
    // out of scope. That also lets TearDown's owner delete the core.
    zor::sip::test::FakeRequestHandler server(nullptr, "standalone", false);
    const std::string secondInstance = SipCore::g_pCore->GetInstanceId();
    m_dispatcher->SyncCall([&] {
        SipCore::g_pCore->AddServer(&server);
        EXPECT_FALSE(m_owner->TerminateSIP());
        SipCore::g_pCore->RemoveServer(&server);
    });
    EXPECT_EQ(SipCore::g_pCore->GetInstanceId(), secondInstance);
}

}  // namespace
