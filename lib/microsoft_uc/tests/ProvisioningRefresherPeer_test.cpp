// The provisioning refresher and the conference control's provisioning
// client against SIPp playing the UC server, as the outbound proxy on
// loopback. Every request is a call of its own for SIPp, which answers each
// by its kind; the refresher's eight hours pass on the simulated clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConfServiceTestSupport.h"
#include "ProvisioningSubscribeTestSupport.h"
#include "ProvisioningTestSupport.h"
#include "RootCapture.h"
#include "SimulatedClock.h"
#include "UcPeerFixture.h"
#include "zor/msproto/ConfProvisioningSubscribeClient.h"
#include "zor/msproto/ProvisioningRefresher.h"
#include "zor/msproto/ProvisioningSubscribeClient.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;
using test::kProvisioningType;
using test::NotingRelayHandler;
using test::SippAnswer;
using test::UcServer;

class ProvisioningRefresherPeer : public test::UcPeerFixture {
protected:
    ProvisioningRefresherPeer() : UcPeerFixture("ucserver") {}
    void Release() override {
        m_refresher.reset();
        m_relay.reset();
        m_conference.reset();
    }

    // What SIPp received in trace `name`, in order: the method and, for a
    // SUBSCRIBE, its event.
    std::vector<std::string> Received(const std::string& name) {
        std::vector<std::string> out;
        for (const auto& e : zor::sip::test::ReadSippTrace(Trace(name))) {
            if (!e.received || e.startLine.rfind("SIP/2.0", 0) == 0) {
                continue;
            }
            std::string kind = e.startLine.substr(0, e.startLine.find(' '));
            for (const std::string& line : HeaderLines(e.text, {"Event: "})) {
                kind += line.substr(6);
            }
            out.push_back(kind);
        }
        return out;
    }

    // On the loop: the NAT traversal's client with `relay` as its handler,
    // then a refresher through the peer, started.
    void Start(zor::fwt::ProvisioningEventHandler& relay, VerifiedFlowCheck verifiedFlow = {}) {
        OnLoop([&] {
            const SipURL proxy = PeerProxy();
            m_relay = std::make_unique<ProvisioningSubscribeClient>(&m_endpoint, m_account,
                                                                    OurContact(), &proxy, nullptr);
            m_relay->AddEventHandler(&relay);
            m_relay->Subscribe();
            m_refresher = std::make_unique<ProvisioningRefresher>(
                &m_endpoint, m_account, OurContact(), &proxy, nullptr, std::move(verifiedFlow));
            m_refresher->StartRefreshing();
        });
    }
    // Until the relay handler heard `calls` results and the roaming-self
    // answer is in: the two SUBSCRIBEs' answers may come in either order.
    bool CycleDone(const NotingRelayHandler& relay, std::size_t calls) {
        return WaitFor(
            [&] {
                const auto manager = ProvisioningMngr::Current();
                return relay.calls.size() == calls && manager && manager->GetTelephonyMode() != "?";
            },
            std::chrono::seconds(20));
    }

    const SipAddress m_account = Address("<sip:alice@example.com>");
    std::unique_ptr<ProvisioningRefresher> m_refresher;
    std::unique_ptr<ProvisioningSubscribeClient> m_relay;
    std::shared_ptr<ConfProvisioningSubscribeClient> m_conference;
};

// A cycle: the profile first, then the two SUBSCRIBEs; the manager holds
// their values and the NAT traversal's client hears the relay service (not
// verified over UDP). Eight hours later on the simulated clock the cycle
// runs again; after StopRefreshing none does.
TEST_F(ProvisioningRefresherPeer, ACycleRunsProfileThenRoamingThenProvisioningEveryEightHours) {
    zor::log::test::RootCapture capture("refresher-peer");
    const auto cycles = [&] {
        const auto messages = capture.Messages();
        return std::count(messages.begin(), messages.end(),
                          "StartRefreshing: requesting the location profile");
    };
    zor::base::test::SimulatedClock clock;
    auto peer = Peer("cycles", "ucserver", UcServer(), 6);
    NotingRelayHandler relay;
    Start(relay);
    const std::vector<std::string> cycle = {"SERVICE", "SUBSCRIBE vnd-microsoft-roaming-self",
                                            "SUBSCRIBE vnd-microsoft-provisioning-v2"};
    ASSERT_TRUE(CycleDone(relay, 1)) << peer->Failure();
    EXPECT_EQ(Received("cycles"), cycle);
    EXPECT_EQ(
        OnLoop([&] { return relay.calls; }),
        (std::vector<std::string>{"sip:mras.example.com@example.com;gruu;opaque=srvr:MRAS:abc "
                                  "unverified bw"}));
    OnLoop([&] {
        const auto manager = ProvisioningRefresher::GetProvisioningMngr();
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(manager->IsTelephonyEnabled());
        EXPECT_EQ(manager->GetLocationProfile().name, "Site A");
        ASSERT_EQ(manager->GetLocationProfile().rules.size(), 2u);
        EXPECT_EQ(manager->GetLocationProfile().rules[1].translation, "+$1");
        EXPECT_EQ(manager->GetTelephonyMode(), "RemoteCallControl");
        EXPECT_EQ(manager->GetLineUri(), "tel:+493012345");
        EXPECT_EQ(test::Fields(manager->GetProvisioningData()), test::kFullProvisioningRecord);
        EXPECT_FALSE(manager->IsOverVerifiedTls());
    });
    clock.Advance(8h - 1s);
    OnLoop([] {});
    EXPECT_EQ(cycles(), 1);
    clock.Advance(1s);
    ASSERT_TRUE(WaitFor([&] { return relay.calls.size() == 2; }, 20s)) << peer->Failure();
    EXPECT_EQ(cycles(), 2);
    std::vector<std::string> twice = cycle;
    twice.insert(twice.end(), cycle.begin(), cycle.end());
    EXPECT_EQ(Received("cycles"), twice);
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    EXPECT_TRUE(OnLoop([&] {
        m_refresher->StopRefreshing();
        return !ProvisioningMngr::Current()->is_started();
    }));
    clock.Advance(24h);
    OnLoop([] {});
    EXPECT_EQ(cycles(), 2);
    EXPECT_EQ(OnLoop([&] { return relay.calls.size(); }), 2u);
}

// Without a location profile telephony is off, and the cycle still sends
// both SUBSCRIBEs.
TEST_F(ProvisioningRefresherPeer, AProfileFailureMarksTelephonyOffAndTheCycleGoesOn) {
    auto peer = Peer("no-profile", "ucserver",
                     UcServer(SippAnswer("480 Temporarily Unavailable", "", "")), 3);
    NotingRelayHandler relay;
    Start(relay);
    ASSERT_TRUE(CycleDone(relay, 1)) << peer->Failure();
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    EXPECT_EQ(Received("no-profile"),
              (std::vector<std::string>{"SERVICE", "SUBSCRIBE vnd-microsoft-roaming-self",
                                        "SUBSCRIBE vnd-microsoft-provisioning-v2"}));
    OnLoop([&] {
        const auto manager = ProvisioningRefresher::GetProvisioningMngr();
        EXPECT_FALSE(manager->IsTelephonyEnabled());
        EXPECT_TRUE(manager->GetLocationProfile().name.empty());
        EXPECT_EQ(manager->GetTelephonyMode(), "RemoteCallControl");
        EXPECT_TRUE(manager->HasProvisioningData());
    });
}

// The owner's flow check, given the hop the provisioning SUBSCRIBE went out
// on, decides whether the relay service counts as verified.
TEST_F(ProvisioningRefresherPeer, TheOwnersFlowCheckDecidesWhetherTheRecordIsVerified) {
    const std::string mras = "sip:mras.example.com@example.com;gruu;opaque=srvr:MRAS:abc";
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        const std::string name = accept ? "accepted" : "refused";
        auto peer = Peer(name, "ucserver", UcServer(), 3);
        NotingRelayHandler relay;
        std::vector<std::string> checked;
        Start(relay, [&](const zor::sip::Hop& hop) {
            checked.push_back(hop.getTransport().get_token(true) + " " +
                              std::to_string(hop.getRemoteAddress().port()));
            return accept;
        });
        ASSERT_TRUE(CycleDone(relay, 1)) << peer->Failure();
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        OnLoop([&] {
            EXPECT_EQ(checked, std::vector<std::string>{"UDP " + std::to_string(m_peerPort)});
            EXPECT_EQ(relay.calls, std::vector<std::string>{
                                       mras + (accept ? " verified bw" : " unverified bw")});
            EXPECT_EQ(ProvisioningMngr::Current()->IsOverVerifiedTls(), accept);
            Release();
        });
    }
}

// The owner may end the refresher (its registration went) from inside the
// delivery of the provisioning that the refresher's own holder brought in.
TEST_F(ProvisioningRefresherPeer, AWatcherMayDestroyTheRefresherInsideItsDelivery) {
    auto peer = Peer("release-inside", "ucserver", UcServer(), 3);
    class Releasing : public NotingRelayHandler {
    public:
        explicit Releasing(std::unique_ptr<ProvisioningRefresher>& refresher)
            : m_refresher(refresher) {}
        void OnResponse(const zor::fwt::ProvisioningData& d) override {
            NotingRelayHandler::OnResponse(d);
            m_refresher.reset();
        }

    private:
        std::unique_ptr<ProvisioningRefresher>& m_refresher;
    } relay(m_refresher);
    Start(relay);
    ASSERT_TRUE(WaitFor([&] { return !relay.calls.empty(); }, 20s)) << peer->Failure();
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    OnLoop([&] {
        EXPECT_EQ(m_refresher, nullptr);
        const auto manager = ProvisioningRefresher::GetProvisioningMngr();
        ASSERT_NE(manager, nullptr);  // the watcher still holds it
        EXPECT_EQ(manager->GetRefresher(), nullptr);
        EXPECT_FALSE(manager->is_started());
        EXPECT_TRUE(manager->HasProvisioningData());
    });
}

// The conference control's client raises the conference factory address,
// or 10003 for a failure and for a record naming no factory; the record is
// kept either way.
TEST_F(ProvisioningRefresherPeer, TheConferenceClientRaisesTheFactoryOr10003) {
    const std::string ns =
        R"(<provisionGroupList xmlns="http://schemas.microsoft.com/2006/09/sip/provisiongrouplist-notification">)";
    const struct {
        const char* name;
        const char* status;
        std::string body;
        std::string event;
        std::string mras;
    } cases[] = {
        {"factory", "200 OK", test::kFullProvisioningDocument,
         "text sip:alice@example.com;gruu;opaque=app:conf:focusfactory",
         "sip:mras.example.com@example.com;gruu;opaque=srvr:MRAS:abc"},
        {"no-factory", "200 OK",
         ns +
             R"(<provisionGroup name="ServerConfiguration"><mrasUri>sip:mras@example.com</mrasUri></provisionGroup></provisionGroupList>)",
         "error 10003", "sip:mras@example.com"},
        {"empty-factory", "200 OK",
         ns +
             R"(<provisionGroup name="ServerConfiguration"><focusFactoryUri></focusFactoryUri><mrasUri>sip:mras@example.com</mrasUri></provisionGroup></provisionGroupList>)",
         "error 10003", "sip:mras@example.com"},
        {"not-found", "404 Not Found", "", "error 10003", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Server(c.name, "  <recv request=\"SUBSCRIBE\"/>\n" +
                                       SippAnswer(c.status, kProvisioningType, c.body));
        test::NotingProtoHandler handler;
        OnLoop([&] {
            const SipURL proxy = PeerProxy();
            m_conference = std::make_shared<ConfProvisioningSubscribeClient>(
                &m_endpoint, m_account, OurContact(), &proxy, nullptr);
            m_conference->AddHandler(&handler);
            m_conference->Subscribe();
        });
        ASSERT_TRUE(WaitFor([&] { return !handler.events.empty(); }, 20s)) << peer->Failure();
        OnLoop([&] {
            EXPECT_EQ(handler.events, std::vector<std::string>{c.event});
            EXPECT_EQ(m_conference->GetProvisioningData().mrasUri, c.mras);
            m_conference->RemoveHandler(&handler);
            m_conference.reset();
        });
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    }
}

}  // namespace
}  // namespace zor::msproto
