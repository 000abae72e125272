// The location profile request against SIPp playing the UC server, as the
// outbound proxy on loopback, one scenario per answer: SIPp checks the
// SERVICE (its request URI, Accept, body type and the one-space body) and
// answers; the handler gets the description or hears that telephony is not
// supported.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProvisioningTestSupport.h"
#include "SippPeer.h"
#include "UcPeerFixture.h"
#include "zor/msproto/LocationProfileClient.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;

// Each ereg with check_it fails the scenario when its pattern is not found, so a wrong SERVICE
// shows up in SIPp's exit code. The length of 1 is the one-space body. The Reference line is
// needed because SIPp rejects variables that are assigned but not used.
const char kChecks[] = R"(  <recv request="SERVICE">
    <action>
      <ereg regexp="^SERVICE sip:alice@[^;>]*;opaque=app:locationprofile:get;default SIP/2\.0" search_in="msg" check_it="true" assign_to="uri"/>
      <ereg regexp="Accept: application/ms-location-profile-definition\+xml[[:space:]]" search_in="msg" check_it="true" assign_to="accept"/>
      <ereg regexp="application/ms-location-profile-definition\+xml"
            search_in="hdr" header="Content-Type:" check_it="true" assign_to="type"/>
      <ereg regexp="Content-Length: *1[[:space:]]" search_in="msg" check_it="true" assign_to="length"/>
    </action>
  </recv>
  <Reference variables="uri,accept,type,length"/>
)";

std::string Answer(const std::string& status, const std::string& type, const std::string& body) {
    return test::SippAnswer(status, type, body, "");
}

const char kProfileType[] = "application/ms-location-profile-definition+xml";

using test::kThreeRules;

class NotingHandler : public LocationProfileEventHandler {
public:
    void OnGotLocationProfileDescription(const LocationProfileDescription& d) override {
        events.push_back("got");
        // Keeps a copy, as the description comes in by reference and the test looks at it only
        // after the callback has returned.
        description = d;
    }
    void OnTelephonyNotSupported() override { events.push_back("not-supported"); }

    std::vector<std::string> events;
    std::optional<LocationProfileDescription> description;
};

class LocationProfilePeer : public test::UcPeerFixture {
protected:
    LocationProfilePeer() : UcPeerFixture("ucserver", kChecks) {}
    void Release() override { m_client.reset(); }

    // Our own contact with the location-profile parameters is the target.
    void Request() {
        // The client is built and started on the loop in one go, so no answer can be handled
        // before the setup is complete.
        OnLoop([&] {
            // Starts with an empty handler, otherwise the events of an earlier case would make
            // Reported return at once.
            m_handler = NotingHandler();
            SipURL proxy = PeerProxy();
            // Gives a target of the form
            // "<sip:alice@host;opaque=app:locationprofile:get;default>", which is what the first
            // check of the scenario looks for in the request line.
            const std::string target = "<sip:alice@" + Me() + ";" +
                                       LocationProfileClient::OPAQUE_PARAM_NAME + "=" +
                                       LocationProfileClient::OPAQUE_PARAM_VALUE + ";default>";
            m_client = std::make_shared<LocationProfileClient>(
                &m_endpoint, Address("<sip:alice@example.com>"), Address(target), &proxy, nullptr);
            // Has to be set before the request goes out, so that its result has somewhere to go.
            m_client->m_pEventHandler = &m_handler;
            m_client->RequestLocationProfile();
        });
    }
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_handler.events; });
    }
    // Enters the loop anew for each look at the events, which leaves it free to handle the answer
    // in between. After 20 seconds without an event it gives up, and the caller prints the peer's
    // failure.
    bool Reported() {
        return WaitFor([&] { return OnLoop([&] { return !m_handler.events.empty(); }); }, 20s);
    }

    // Declared before the client, which points to it: members are destroyed in reverse order, so
    // the handler goes last.
    NotingHandler m_handler;
    std::shared_ptr<LocationProfileClient> m_client;
};

// The answer holds three rules, of which one is incomplete and left out. The rest must reach the
// handler in document order.
TEST_F(LocationProfilePeer, ThreeRulesIn200GiveTheNameAndTheTwoCompleteRules) {
    auto peer = Server("three-rules", Answer("200 OK", kProfileType, kThreeRules));
    Request();
    ASSERT_TRUE(Reported()) << peer->Failure();
    EXPECT_EQ(Events(), (std::vector<std::string>{"got"}));
    OnLoop([&] {
        ASSERT_TRUE(m_handler.description);
        const LocationProfileDescription& d = *m_handler.description;
        EXPECT_EQ(d.name, "Site A");
        ASSERT_EQ(d.rules.size(), 2u);
        EXPECT_EQ(d.rules[0].pattern, "^(\\d{4})$");
        EXPECT_EQ(d.rules[0].translation, "+4930123$1");
        EXPECT_TRUE(d.rules[0].internalEnterpriseExtension);
        EXPECT_EQ(d.rules[1].pattern, "^00(\\d+)$");
        EXPECT_EQ(d.rules[1].translation, "+$1");
        EXPECT_FALSE(d.rules[1].internalEnterpriseExtension);
    });
    // The description alone does not prove that the request was right. The exit code 0 does, as it
    // covers the checks on the SERVICE.
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
}

TEST_F(LocationProfilePeer, AnAnswerWithoutAProfileMeansTelephonyIsNotSupported) {
    const struct {
        const char* name;
        const char* status;
        const char* type;
        const char* body;
    } cases[] = {
        {"unavailable", "480 Temporarily Unavailable", "", ""},
        {"text-plain", "200 OK", "text/plain", kThreeRules},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Server(c.name, Answer(c.status, c.type, c.body));
        Request();
        ASSERT_TRUE(Reported()) << peer->Failure();
        EXPECT_EQ(Events(), (std::vector<std::string>{"not-supported"}));
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        // Drops the client on the loop before the next case starts its own peer.
        OnLoop([&] { m_client.reset(); });
    }
}

}  // namespace
}  // namespace zor::msproto
