// The NAT traversal with the shared provisioning's client, on a dispatcher
// of simulated time: the media relay service reaches the traversal's edge
// session only from a verified record, whether the manager held the record
// before the registration came up or got it after.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeIceEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/ZVEdgeSession.h"
#include "zor/msproto/ProvisioningMngr.h"
#include "zor/msproto/ProvisioningSubscribeClient.h"

namespace zor::msproto {
namespace {

using EdgeClient = zor::fwt::IceFirewallTraversal::ZVEdgeSession::ZVEdgeClient;

// Serves twice: as the relay URI put into each published record and as the edge URI expected back
// from the traversal when that record is verified.
constexpr char kEdge[] = "sip:mras@edge.example.com;transport=tls";

// The endpoint's provisioning client is the shared provisioning's.
class UcIceEndpoint : public zor::fwt::test::FakeIceEndpoint {
public:
    // The client is built on this endpoint's own info, the same object Begin gives the Holder, so
    // the traversal's client and the Holder are set up for one endpoint.
    std::unique_ptr<zor::fwt::ProvisioningSubscribeClient> CreateProvisioningClient(
        const SipAddress& aor, const SipContact& contact, const SipURL* proxy,
        const std::shared_ptr<SipAuthentication>& authentication) override {
        return std::make_unique<ProvisioningSubscribeClient>(&info, aor, contact, proxy,
                                                             authentication);
    }
};

// Keeps the manager alive and holds the record, as the refresher would.
class Holder : public ProvisioningClientWatcher {
public:
    // Address, contact, proxy and authentication stay empty or null because the records in these
    // tests come from Provisioned, which hands them straight to the manager.
    explicit Holder(const zor::sip::IEndpointInfo& info)
        : ProvisioningClientWatcher(&info, SipAddress(), SipContact(), nullptr, nullptr) {}

protected:
    void onGotProvisioning(const ProvisioningData& /*data*/) override {}
    void onFailed() override {}
};

class ProvisioningRelayTest : public zor::net::test::DispatcherFixture {
protected:
    // Runs f through the dispatcher's SyncCall and passes its result back. The plain auto return
    // type drops references, so a test gets its own copy of what f returns.
    template <class F>
    auto Run(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    void SetUp() override { m_endpoint.info.mode = zor::sip::KDCM_LyncServer; }
    // Covers a test that leaves early. After a normal pass End has already run, and a second run
    // finds null pointers and an empty m_sent, so it does nothing more.
    void TearDown() override { End(); }

    // The traversal, and a watcher holding the manager as the refresher would.
    void Begin() {
        // The fixture's endpoint and lists outlive a single case of the loop, so what the previous
        // case noted is cleared before the next is counted.
        m_sent.clear();
        m_endpoint.provisioningData.clear();
        Run([&] {
            m_traversal = std::make_unique<zor::fwt::IceFirewallTraversal>(m_endpoint, m_settings);
            m_traversal->SetEdgeSenderForTest(
                [this](zor::fwt::ZvedgeaClient& client, const zor::fwt::ZVEdgeContext&) {
                    // The request is only noted, not sent, so it stays open until End answers it.
                    // The pointer is not owned here.
                    m_sent.push_back(static_cast<EdgeClient*>(&client));
                });
            m_holder = std::make_unique<Holder>(m_endpoint.info);
            m_holder->requestProvisioning();
        });
    }
    void End() {
        Run([&] {
            // The traversal goes first, so the failure answers below reach requests whose
            // traversal no longer exists. The Holder goes last and keeps the manager alive until
            // then.
            m_traversal.reset();
            // An orphaned request ends with its answer.
            for (EdgeClient* client : m_sent) {
                client->OnMediaRelayRequestFailed();
            }
            // The noted pointers must not be used once their requests have been answered, and a
            // second End must not answer them again.
            m_sent.clear();
            m_holder.reset();
        });
        Settle();
    }
    void Registered() {
        Run([&] {
            m_endpoint.events.RaiseEvent(
                [](zor::fwt::EndpointEventHandler* h) {
                    h->OnSIPRegistrationState(zor::sip::KD_Registered, zor::sip::KDSR_Success, 200,
                                              nullptr, "");
                });
        });
        Settle();
    }
    void Provisioned(bool verified) {
        Run([&] {
            ProvisioningData data;
            data.mrasUri = kEdge;
            // Needs the Holder made in Begin: Current is dereferenced without a check, so this may
            // only be called between Begin and End.
            ProvisioningMngr::Current()->NotifyRefresh(data, verified);
        });
        Settle();
    }

    UcIceEndpoint m_endpoint;
    zor::base::SettingsIO m_settings =
        zor::base::SettingsIO::CreateDummySettingsIO("test").CreateSubkeySettingsIO("ICE");
    std::unique_ptr<zor::fwt::IceFirewallTraversal> m_traversal;
    std::unique_ptr<Holder> m_holder;
    std::vector<EdgeClient*> m_sent;
};

TEST_F(ProvisioningRelayTest, OnlyAVerifiedRecordNamesTheEdgeServer) {
    const struct {
        const char* name;
        bool beforeRegistration;
        bool verified;
        std::string edge;
    } cases[] = {
        {"verified, held before registration", true, true, kEdge},
        {"verified, after registration", false, true, kEdge},
        {"unverified, held before registration", true, false, ""},
        {"unverified, after registration", false, false, ""},
    };
    // Each case gets a new traversal and Holder, so a record from one case cannot satisfy the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        if (c.beforeRegistration) {
            Provisioned(c.verified);
            Registered();
        } else {
            Registered();
            Provisioned(c.verified);
        }
        EXPECT_EQ(Run([&] { return m_traversal->GetZVEdgeURI(); }), c.edge);
        // Expected in all four cases: the endpoint is told the relay URI even from an unverified
        // record. Only the edge URI and the request count depend on verification.
        EXPECT_EQ(m_endpoint.provisioningData, std::vector<std::string>{kEdge});
        // One relay request where an edge is expected and none otherwise. For the verified cases
        // this also shows that neither order of events asks twice.
        EXPECT_EQ(m_sent.size(), c.edge.empty() ? 0u : 1u);
        End();
    }
}

}  // namespace
}  // namespace zor::msproto
