/*
 * Runs an endpoint on its default networking inside an isolated network and checks when SIP
 * starts, which contact URLs it reports and how endpoints share the process-wide NetworkingImpl.
 * Endpoints are made and read on the dispatcher, while the test moves a simulated clock to make
 * the delayed resets due. Settings must be stored before the endpoint is made. Drop removes the
 * endpoint and the process-wide objects, so that the next test or table row starts from nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "endpoint/EndpointNetworking.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace {

using namespace std::chrono_literals;
using endpoint::test::TestEndpoint;
using zor::net::test::IsolatedVeth;

// Parts with the default networking and nothing else.
class DefaultNetworkingParts : public endpoint::EndpointBaseParts {
public:
    std::shared_ptr<endpoint::EndpointBaseCalls> MakeCalls(EndpointBase&) override {
        return nullptr;
    }
    std::shared_ptr<endpoint::EndpointBaseCSTASessions> MakeCSTASessions(
        EndpointBase&, const zor::base::SettingsIO&) override {
        return nullptr;
    }
    std::shared_ptr<const zor::sip::SecureSettingsIO::Cipher> MakeSecretCipher() override {
        return nullptr;
    }
    // The handler is dropped and an empty connection returned, so no mode change is ever reported
    // through these parts.
    boost::signals2::connection ConnectSIPCompatibilityModeChanged(
        std::function<void(KDSIPCompatibilityMode)>) override {
        return {};
    }
};

class EndpointSipStartupTest : public ::testing::Test {
protected:
    void TearDown() override { Drop(); }

    // The endpoint goes first, then the networking it uses, then the SIP core. Clearing g_pCore
    // keeps the next start from finding a deleted object and makes a second Drop harmless, which
    // happens when a test calls it before TearDown.
    void Drop() {
        OnDispatcher([this] {
            m_endpoint.reset();
            endpoint::NetworkingImpl::Release();
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }
    // Returns only after the work has run, so callers may capture locals by reference, as
    // ContactUrl does.
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }
    // Moving the clock only makes timers due. The empty call then waits its turn on the
    // dispatcher, so the test does not go on ahead of it.
    void Advance(std::chrono::milliseconds by) {
        m_clock.Advance(by);
        m_dispatcher->SyncCall([] {});
    }
    void Store(const char* key, long value) {
        long error = 0;
        zor::base::SettingsIO networking = m_store.CreateSubkeySettingsIO(NW_SUBKEY);
        ASSERT_TRUE(networking.WriteLong(key, value, error));
    }
    // The first endpoint: the networking starts after its delayed reset.
    void MakeEndpoint() {
        OnDispatcher([this] {
            m_endpoint = std::make_unique<TestEndpoint>("ep", m_store,
                                                        std::make_shared<DefaultNetworkingParts>());
        });
    }
    std::string ContactUrl() {
        std::string url;
        OnDispatcher([&] { url = m_endpoint->GetEndpointNetworkingPart()->GetContactUrl(); });
        return url;
    }

    // The order of these members matters. The store takes its path from the directory, and
    // destruction in reverse ends the dispatcher before the store, the directory and the clock.
    zor::base::test::SimulatedClock m_clock;
    zor::test::TempDir m_directory;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<TestEndpoint> m_endpoint;
};

// Follows one start: a pending network reset and no server at first, then after 5000 ms a single
// change from down to up, and the address of the isolated interface in the contact URL.
TEST_F(EndpointSipStartupTest, FirstEndpointStartsSipAfterTheDelayedReset) {
    // Must come before the endpoint is made, so that the networking finds this interface and its
    // known address.
    VELMORA_NET_ISOLATED(.veth = true);
    MakeEndpoint();
    OnDispatcher([this] {
        const auto networking = endpoint::NetworkingImpl::getInstancePtr();
        ASSERT_NE(networking, nullptr);
        // No address yet: the endpoint's own start did nothing.
        EXPECT_EQ(m_endpoint->GetSipServer(), nullptr);
        EXPECT_EQ(networking->GetPendingReset(), NetworkingCore::ResetType::Network);
        EXPECT_EQ(m_endpoint->GetEndpointNetworkingPart()->GetContactUrl(), "");
        EXPECT_EQ(m_endpoint->GetEndpointNetworkingPart()->get_sip_ip_address_family(), 0);
    });
    Advance(5000ms);
    OnDispatcher([this] {
        EXPECT_NE(m_endpoint->GetSipServer(), nullptr);
        EXPECT_EQ(m_endpoint->networkingStates,
                  (std::vector<std::tuple<int, int, int>>{{KDNS_Down, KDNS_Up, KDNRC_Success}}));
        EXPECT_EQ(m_endpoint->GetEndpointNetworkingPart()->GetIPAddress(), IsolatedVeth::kAddress);
        EXPECT_EQ(m_endpoint->GetEndpointNetworkingPart()->get_sip_ip_address_family(), 1);
    });
    // The registration has set no contact user yet.
    EXPECT_EQ(ContactUrl(), std::string("sip:") + IsolatedVeth::kAddress + ":5060");

    // A new user shows after the next start of SIP; the same user twice
    // changes nothing.
    OnDispatcher([this] {
        m_endpoint->GetEndpointNetworkingPart()->setContactUser("alice");
        m_endpoint->GetEndpointNetworkingPart()->setContactUser("alice");
    });
    EXPECT_EQ(ContactUrl(), std::string("sip:") + IsolatedVeth::kAddress + ":5060");
    OnDispatcher([] {
        // A fixed draw of 0 keeps the restart delay predictable, so that the 2000 ms below are
        // enough. It has to be set before ResetSIP uses it.
        endpoint::NetworkingImpl::getInstancePtr()->SetResetDraw([] { return 0u; });
        endpoint::NetworkingImpl::getInstancePtr()->ResetSIP();
    });
    // Down: no URL.
    EXPECT_EQ(ContactUrl(), "");
    Advance(2000ms);
    EXPECT_EQ(ContactUrl(), std::string("sip:alice@") + IsolatedVeth::kAddress + ":5060");
}

TEST_F(EndpointSipStartupTest, PlainAndSecureContactUrls) {
    VELMORA_NET_ISOLATED(.veth = true);
    const std::string host = IsolatedVeth::kAddress;
    // A transport parameter appears on the plain URL only for TCP alone, and a transport that is
    // off gives an empty URL. The secure scheme follows the sips setting and not the mode: Mode1
    // gives sip with transport=tls in one row and sips in another.
    const struct {
        long transport;
        long secureTransport;
        long sips;
        std::string plain;
        std::string secure;
    } cases[] = {
        {KDSIPT_UdpAndTcp, KDSIPST_None, 0, "sip:bob@" + host + ":5060", ""},
        {KDSIPT_UdpOnly, KDSIPST_None, 0, "sip:bob@" + host + ":5060", ""},
        {KDSIPT_TcpOnly, KDSIPST_None, 0, "sip:bob@" + host + ":5060;transport=tcp", ""},
        {KDSIPT_UdpAndTcp, KDSIPST_Mode1, 0, "sip:bob@" + host + ":5060",
         "sip:bob@" + host + ":5061;transport=tls"},
        {KDSIPT_UdpAndTcp, KDSIPST_Mode2, 1, "sip:bob@" + host + ":5060",
         "sips:bob@" + host + ":5061"},
        {KDSIPT_None, KDSIPST_Mode1, 1, "", "sips:bob@" + host + ":5061"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain + " / " + c.secure);
        Store(NW_SIP_TRANSPORT, c.transport);
        Store(NW_SECURE_SIP_TRANSPORT, c.secureTransport);
        Store(NW_USE_SIPS_SECURE_URL, c.sips);
        MakeEndpoint();
        // Set before the delayed start, so the first URL already carries the user and no second
        // start is needed.
        OnDispatcher([this] { m_endpoint->GetEndpointNetworkingPart()->setContactUser("bob"); });
        Advance(5000ms);
        OnDispatcher([&] {
            const auto networking = endpoint::NetworkingImpl::getInstancePtr();
            ASSERT_EQ(networking->GetState(), KDNS_Up) << networking->GetReasonCode();
            EXPECT_EQ(networking->GetContactURL(), c.plain);
            EXPECT_EQ(networking->GetSecureContactURL(), c.secure);
        });
        // The next row needs a new networking object that reads the settings stored for it.
        Drop();
    }
}

TEST_F(EndpointSipStartupTest, SecondEndpointSharesTheNetworking) {
    VELMORA_NET_ISOLATED(.veth = true);
    MakeEndpoint();
    std::unique_ptr<TestEndpoint> second;
    std::shared_ptr<endpoint::NetworkingImpl> first;
    OnDispatcher([&] {
        first = endpoint::NetworkingImpl::getInstancePtr();
        // Set to false so that the check below can tell that making the second endpoint turned it
        // on again.
        first->relaxed_dialog_matching = false;
        second = std::make_unique<TestEndpoint>("ep2", m_store,
                                                std::make_shared<DefaultNetworkingParts>());
        EXPECT_EQ(endpoint::NetworkingImpl::getInstancePtr(), first);
        // The endpoint networking made last decides.
        EXPECT_TRUE(first->relaxed_dialog_matching);
    });
    Advance(5000ms);
    OnDispatcher([&] {
        EXPECT_NE(m_endpoint->GetSipServer(), nullptr);
        EXPECT_NE(second->GetSipServer(), nullptr);
        // Both locals must be released here on the dispatcher. A reference kept in first would
        // hold the networking alive past the Release in TearDown.
        second.reset();
        first.reset();
    });
}

TEST_F(EndpointSipStartupTest, WithoutAProcessNetworkingTheDefaultsAnswer) {
    VELMORA_NET_ISOLATED(.veth = true);
    MakeEndpoint();
    OnDispatcher([this] {
        // The networking is taken away under a living endpoint, whose part must then answer with
        // defaults instead of failing. The address family is 1 here, although it is 0 while a
        // networking exists that has no address yet.
        endpoint::NetworkingImpl::Release();
        const auto& part = m_endpoint->GetEndpointNetworkingPart();
        EXPECT_TRUE(part->IsTollanDualVideoEnabled());
        EXPECT_TRUE(part->IsBfcpEnabled());
        EXPECT_TRUE(part->getFavorPrimaryVideo());
        EXPECT_EQ(part->get_sip_ip_address_family(), 1);
        EXPECT_EQ(part->GetContactUrl(), "");
        EXPECT_EQ(part->GetIPAddress(), "");
    });
}

TEST(EndpointNetworkingValues, PortRangeResetsTo1024Through65535) {
    // Starts from values that differ from both limits, so the test fails if reset leaves either
    // one alone. The lower limit skips the well-known ports 0 to 1023.
    endpoint::port_range range{10, 20};
    range.reset();
    EXPECT_EQ(range.first, 1024);
    EXPECT_EQ(range.last, 65535);
}

}  // namespace
