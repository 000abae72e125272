// The edge session and the registration watcher on fakes and the test clock:
// the provisioning answer that names the edge server, the 120 s retries, the
// relays kept and dropped, and the answers whose edge URI is not taken.

#include "zor/fwt/ZVEdgeSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeIceEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::fwt {
namespace {

using namespace std::chrono_literals;
using Client = IceFirewallTraversal::ZVEdgeSession::ZVEdgeClient;

constexpr char kEdge[] = "sip:mras@edge.example.com;transport=tls";

struct Sent {
    Client* client;
    std::string edge;
    std::string route;
    bool answered = false;
};

class ZVEdgeSessionTest : public zor::net::test::DispatcherFixture {
protected:
    template <class F>
    auto OnLoop(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    void SetUp() override {
        endpoint.info.mode = zor::sip::KDCM_LyncServer;
        OnLoop([&] {
            traversal = std::make_unique<IceFirewallTraversal>(endpoint, settings);
            traversal->SetEdgeSenderForTest(
                [this](ZvedgeaClient& client, const ZVEdgeContext& context) {
                    sent.push_back({static_cast<Client*>(&client), context.edge.ToString(),
                                    context.route ? context.route->ToString() : ""});
                });
        });
    }
    void TearDown() override {
        OnLoop([&] {
            traversal.reset();
            // An orphaned request ends with its answer.
            for (std::size_t i = 0; i < sent.size(); ++i) {
                if (!sent[i].answered) {
                    Fail(i);
                }
            }
        });
        Settle();
    }
    // The edge server's answers to request i, on the loop.
    void Fail(std::size_t i) {
        sent.at(i).answered = true;
        sent[i].client->OnMediaRelayRequestFailed();
    }
    void Obtain(std::size_t i, const std::shared_ptr<MediaRelayInfoList>& list) {
        sent.at(i).answered = true;
        sent[i].client->OnMediaRelayInfoListObtained(list);
    }
    void Registration(zor::sip::KDSIPRegistrationState state) {
        OnLoop([&] {
            endpoint.events.RaiseEvent(
                [](EndpointEventHandler* h, zor::sip::KDSIPRegistrationState s) {
                    h->OnSIPRegistrationState(s, zor::sip::KDSR_Success, 200, nullptr, "");
                },
                state);
        });
        Settle();
    }
    void Provisioned(const std::string& uri, bool verified = true) {
        OnLoop([&] {
            ASSERT_NE(endpoint.provisioningHandler, nullptr);
            endpoint.provisioningHandler->OnResponse(ProvisioningData{uri, verified});
        });
        Settle();
    }
    std::shared_ptr<MediaRelayInfoList> Relays(const std::string& host) {
        auto list = std::make_shared<MediaRelayInfoList>();
        MediaRelayInfo relay;
        relay.hostName = host;
        relay.type = MEDIA_RELAY_MS_EDGE;
        list->push_back(relay);
        return list;
    }
    MediaRelayInfoListPtr EdgeRelays() {
        return OnLoop([&] { return traversal->GetMSEdgeMediaRelays(); });
    }
    // Registered, provisioned with kEdge, the first request sent.
    void StartSession() {
        Registration(zor::sip::KD_Registered);
        Provisioned(kEdge);
        ASSERT_EQ(sent.size(), 1u);
    }

    test::FakeIceEndpoint endpoint;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateDummySettingsIO("test").CreateSubkeySettingsIO("ICE");
    std::unique_ptr<IceFirewallTraversal> traversal;
    std::vector<Sent> sent;
};

TEST_F(ZVEdgeSessionTest, ProvisioningNamesTheEdgeAndAFailureIsRetriedAfter120s) {
    Registration(zor::sip::KD_Registered);
    EXPECT_EQ(endpoint.provisioningLog,
              (std::vector<std::string>{"made", "add handler", "subscribe"}));
    EXPECT_TRUE(sent.empty());  // no edge URI yet
    Provisioned(kEdge);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].edge, "<sip:mras@edge.example.com;transport=tls>");
    EXPECT_EQ(sent[0].route, "sip:example.com");
    EXPECT_EQ(OnLoop([&] { return traversal->GetZVEdgeURI(); }), kEdge);
    EXPECT_EQ(endpoint.provisioningData, std::vector<std::string>{kEdge});
    // The subscription served its answer.
    EXPECT_EQ(endpoint.liveProvisioningClients, 0);

    OnLoop([&] { Fail(0); });
    EXPECT_TRUE(OnLoop([&] { return traversal->GetZVEdgeSession()->IsRetryPending(); }));
    Advance(119s);
    EXPECT_EQ(sent.size(), 1u);
    Advance(1s);
    ASSERT_EQ(sent.size(), 2u);
    OnLoop([&] { Fail(1); });
    Advance(120s);
    ASSERT_EQ(sent.size(), 3u);

    const auto list = Relays("192.0.2.10");
    OnLoop([&] { Obtain(2, list); });
    EXPECT_EQ(EdgeRelays(), list);
    EXPECT_FALSE(OnLoop([&] { return traversal->GetZVEdgeSession()->IsRetryPending(); }));
    Advance(600s);
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(ZVEdgeSessionTest, ARestartKeepsTheRelaysUntilTheNewAnswer) {
    StartSession();
    const auto first = Relays("192.0.2.10");
    OnLoop([&] { Obtain(0, first); });
    // Another answer with the same URI starts over.
    OnLoop([&] { traversal->GetRegistrationWatcher().CreateProvisioningClient(); });
    OnLoop([&] {
        traversal->GetRegistrationWatcher().AddProvisioningEventHandler(
            &traversal->GetRegistrationWatcher());
    });
    Provisioned(kEdge);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(EdgeRelays(), first);
    const auto second = Relays("192.0.2.11");
    OnLoop([&] { Obtain(1, second); });
    EXPECT_EQ(EdgeRelays(), second);
}

TEST_F(ZVEdgeSessionTest, DeregistrationCancelsTheRequestAndDropsTheRelays) {
    StartSession();
    OnLoop([&] { Obtain(0, Relays("192.0.2.10")); });
    OnLoop([&] { traversal->SetZVEdgeURI(kEdge); });
    ASSERT_EQ(sent.size(), 2u);
    Client* inFlight = sent[1].client;
    Registration(zor::sip::KD_NotRegistered);
    EXPECT_EQ(EdgeRelays(), nullptr);
    OnLoop([&] {
        EXPECT_EQ(traversal->GetZVEdgeSession(), nullptr);
        EXPECT_TRUE(inFlight->IsOrphaned());
        EXPECT_TRUE(inFlight->IsCancelled());
        // Its late answer is not published; the client goes with it.
        Obtain(1, Relays("192.0.2.12"));
    });
    EXPECT_EQ(EdgeRelays(), nullptr);
    Advance(300s);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(ZVEdgeSessionTest, TheStandardModeNeverAsks) {
    endpoint.info.mode = zor::sip::KDCM_Standard;
    Registration(zor::sip::KD_Registered);
    Provisioned(kEdge);
    OnLoop([&] { traversal->SetZVEdgeURI(kEdge); });
    OnLoop([&] { traversal->OnRegistered(); });
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(OnLoop([&] { return traversal->GetZVEdgeSession(); }), nullptr);
}

TEST_F(ZVEdgeSessionTest, AnEdgeURISetBeforeRegistrationIsUsedAtRegistration) {
    endpoint.registration.registered = false;
    OnLoop([&] { traversal->SetZVEdgeURI("sip:mras@example.com"); });
    EXPECT_TRUE(sent.empty());
    endpoint.registration.registered = true;
    endpoint.registration.outboundProxy = "sip:proxy.example.com:5061;transport=tls";
    Registration(zor::sip::KD_Registered);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].edge, "<sip:mras@example.com>");
    EXPECT_EQ(sent[0].route, "sip:proxy.example.com:5061;transport=tls");
}

TEST_F(ZVEdgeSessionTest, AProvisioningErrorDropsOnlyTheSubscription) {
    endpoint.registration.registered = false;
    OnLoop([&] { traversal->SetZVEdgeURI(kEdge); });
    endpoint.registration.registered = true;
    Registration(zor::sip::KD_Registered);
    ASSERT_EQ(sent.size(), 1u);
    OnLoop([&] { endpoint.provisioningHandler->OnError(408L); });
    Settle();
    EXPECT_EQ(endpoint.liveProvisioningClients, 0);
    OnLoop([&] { Fail(0); });
    Advance(120s);
    EXPECT_EQ(sent.size(), 2u);  // the session goes on
}

struct RefusedEdge {
    const char* name;
    std::string uri;
    bool verified;
};

class ZVEdgeRefusedTest : public ZVEdgeSessionTest,
                          public ::testing::WithParamInterface<RefusedEdge> {};

TEST_P(ZVEdgeRefusedTest, TheEdgeURIIsNotTaken) {
    Registration(zor::sip::KD_Registered);
    Provisioned(GetParam().uri, GetParam().verified);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(OnLoop([&] { return traversal->GetZVEdgeURI(); }), "");
    // The rest of the document still reaches the endpoint.
    EXPECT_EQ(endpoint.provisioningData, std::vector<std::string>{GetParam().uri});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ZVEdgeRefusedTest,
    ::testing::Values(RefusedEdge{"NotOverVerifiedTls", kEdge, false},
                      RefusedEdge{"AnotherDomain", "sip:mras@edge.example.net", true},
                      RefusedEdge{"ADomainThatOnlyEndsTheSame", "sip:mras@badexample.com", true},
                      RefusedEdge{"NotAUri", "mras edge", true}),
    [](const ::testing::TestParamInfo<RefusedEdge>& info) { return info.param.name; });

}  // namespace
}  // namespace zor::fwt
