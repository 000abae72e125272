#include "endpoint/EndpointStateDispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/NetworkingCore.h"
#include "support/TestCall.h"
#include "support/TestEndpoint.h"
#include "zor/base/KDTError.h"
#include "zor/base/SettingsIO.h"
#include "zor/msproto/ProvisioningData.h"
#include "zor/sip/SIPRegistrationSettings.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

namespace endpoint::test {
namespace {

TEST(EndpointStateDispatch, NewCallAllowedState) {
    struct Case {
        const char* name;
        bool up;
        int proxyMode;
        std::string proxy;
        bool secureCore;
        bool allowed;
        int reason;
    };
    const Case cases[] = {
        {"networking down", false, 0, "", false, false, 1},
        {"up, no proxy", true, 0, "sips:proxy.example.com", false, true, 0},
        {"sips proxy, no secure transport", true, 1, "sips:proxy.example.com", false, false, 4},
        {"TLS proxy, no secure transport", true, 2, "sip:proxy.example.com;transport=tls", false,
         false, 4},
        {"sips proxy with a secure transport", true, 1, "sips:proxy.example.com", true, true, 0},
        {"plain proxy", true, 1, "sip:proxy.example.com", false, true, 0},
        {"empty proxy", true, 1, "", false, true, 0},
        {"unparsable proxy", true, 1, "not a url", false, true, 0},
    };
    for (const Case& c : cases) {
        const NewCallAllowedState state =
            ComputeNewCallAllowed(c.up, c.proxyMode, c.proxy, c.secureCore);
        EXPECT_EQ(state.allowed, c.allowed) << c.name;
        EXPECT_EQ(state.reason, c.reason) << c.name;
    }
}

TEST(EndpointStateDispatch, RegistrationReasonOfANetworkingLoss) {
    const std::pair<int, int> cases[] = {{1, 22}, {3, 22}, {2, 11}, {0, 11}, {4, 11}};
    for (const auto& [networking, registration] : cases) {
        EXPECT_EQ(RegistrationReasonForNetworkingDown(networking), registration) << networking;
    }
}

TEST(EndpointStateDispatch, LoopbackReachesACallWhoseFirstHopIsLoopback) {
    struct Case {
        int proxyMode;
        const char* proxy;
        const char* remote;
        bool reaches;
    };
    const Case cases[] = {
        {0, "", "sip:bob@127.0.0.2:5070", true},
        {0, "", "sip:bob@localhost", true},
        {0, "", "sip:bob@[::1]", true},
        {0, "", "sip:bob@192.0.2.7", false},
        {0, "", "sip:bob@example.com", false},
        {0, "sip:192.0.2.1", "sip:bob@127.0.0.1", true},
        {1, "sip:127.0.0.1:5060", "sip:bob@example.com", true},
        {1, "sip:proxy.example.com", "sip:bob@127.0.0.1", false},
        {2, "sip:127.0.0.3;transport=tcp", "sip:bob@example.com", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoopbackReachesCall(c.proxyMode, c.proxy, c.remote), c.reaches)
            << c.proxyMode << " " << c.proxy << " " << c.remote;
    }
}

TEST(EndpointStateDispatch, CstaSessionToSelf) {
    EXPECT_TRUE(IsCSTASessionToSelf("sip:Bob@Example.com", "sip:bob@example.com"));
    EXPECT_FALSE(IsCSTASessionToSelf("sip:bob@example.com", "sip:alice@example.com"));
    EXPECT_FALSE(IsCSTASessionToSelf("", ""));
}

TEST(EndpointStateDispatch, ReportsOfCallsOutsideTheCollectionAreDropped) {
    TestEndpoint endpoint("dispatch", zor::base::SettingsIO::CreateDummySettingsIO("dispatch"));
    TestCalls calls(endpoint);
    auto inside = std::make_shared<TestCall>(endpoint, "inside@192.0.2.2", zor::sip::SIP_STANDARD);
    auto outside =
        std::make_shared<TestCall>(endpoint, "outside@192.0.2.2", zor::sip::SIP_STANDARD);
    calls.calls.push_back(inside);
    EXPECT_EQ(FindCallForDispatch(&calls, inside.get()), inside);
    EXPECT_EQ(FindCallForDispatch(&calls, outside.get()), nullptr);
    EXPECT_EQ(FindCallForDispatch(nullptr, inside.get()), nullptr);
    // Another object under the same Call-ID is not the reported call.
    auto twin = std::make_shared<TestCall>(endpoint, "inside@192.0.2.2", zor::sip::SIP_STANDARD);
    EXPECT_EQ(FindCallForDispatch(&calls, twin.get()), nullptr);
}

// Every report that reaches the endpoint's handlers, as one line each.
class EndpointReports : public EndpointEventHandlerDefaultImpl {
public:
    explicit EndpointReports(const TestCalls* calls = nullptr) : m_calls(calls) {}

    void OnIncomingCall(const std::shared_ptr<EndpointCall>& call) override {
        got.push_back("incoming " + call->GetCallId());
    }
    void OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) override {
        got.push_back("outgoing " + call->GetCallId());
    }
    void OnNetworkingState(KDNetworkingState state, KDNetworkingReasonCode reason,
                           const std::string&, const std::string&, const std::string&,
                           const std::string&, long) override {
        // How many calls had ended when the application heard of it.
        const std::size_t ended = m_calls != nullptr ? m_calls->terminations.size() : 0;
        got.push_back("networking " + std::to_string(state) + " " + std::to_string(reason) +
                      " ended " + std::to_string(ended));
    }
    void OnSIPRegistrationState(zor::sip::KDSIPRegistrationState state,
                                zor::sip::KDSIPRegistrationReasonCode reason, long,
                                const std::shared_ptr<zor::net::CertificateWrapper>&,
                                const std::string&) override {
        got.push_back("registration " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnNewCallAllowedState(bool allowed, KDNewCallAllowedReasonCode reason) override {
        got.push_back("allowed " + std::to_string(allowed) + " " + std::to_string(reason));
    }
    void OnH323RegistrationState(KDH323RegistrationState state,
                                 KDH323RegistrationReasonCode reason) override {
        got.push_back("h323 " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnNewHardwareState(HardwareHandler::State state) override {
        got.push_back("hardware " + std::to_string(static_cast<int>(state)));
    }
    void OnCertificateRetrievalState(KDCertificateRetrievalState state,
                                     KDCertificateRetrievalReasonCode reason, const std::string&,
                                     const std::string& certificate) override {
        got.push_back("certificate " + std::to_string(state) + " " + std::to_string(reason) + " " +
                      certificate);
    }
    void OnCallTransferAccepted(const std::shared_ptr<EndpointCall>& call) override {
        got.push_back("transfer accepted " + call->GetCallId());
    }
    void OnCallTransferRejected(const std::shared_ptr<EndpointCall>& call) override {
        got.push_back("transfer rejected " + call->GetCallId());
    }
    void OnMWIMailboxNotify(const std::shared_ptr<SipRequest>&) override {
        got.push_back("mailbox");
    }
    void OnIncomingCSTASession(const std::shared_ptr<EndpointCSTASession>&) override {
        got.push_back("csta session");
    }

    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(got);
        return taken;
    }
    std::vector<std::string> got;

private:
    const TestCalls* m_calls;
};

class EndpointDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        endpoint = std::make_shared<TestEndpoint>(
            "dispatch", zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("endpoint.conf")),
            parts);
        endpoint->Create();
        reports = std::make_unique<EndpointReports>(parts->calls.get());
        static_cast<EndpointBase::EndpointEvents&>(*endpoint).AddHandler(reports.get());
    }
    void TearDown() override {
        static_cast<EndpointBase::EndpointEvents&>(*endpoint).RemoveHandler(reports.get());
    }

    std::shared_ptr<TestCall> AddCall(const std::string& callId) {
        auto call = std::make_shared<TestCall>(*endpoint, callId, zor::sip::SIP_STANDARD);
        parts->calls->calls.push_back(call);
        return call;
    }

    zor::test::TempDir dir;
    std::shared_ptr<TestEndpointParts> parts = std::make_shared<TestEndpointParts>();
    std::shared_ptr<TestEndpoint> endpoint;
    std::unique_ptr<EndpointReports> reports;
};

TEST_F(EndpointDispatchTest, CallDispatchesReachTheHandlersOnlyForCallsOfTheCollection) {
    auto inside = AddCall("inside@192.0.2.2");
    auto outside =
        std::make_shared<TestCall>(*endpoint, "outside@192.0.2.2", zor::sip::SIP_STANDARD);
    struct Case {
        const char* name;
        void (EndpointBase::*dispatch)(EndpointCall*);
        EndpointCall* call;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"incoming",
         &EndpointBase::DispatchOnIncomingCall,
         inside.get(),
         {"incoming inside@192.0.2.2"}},
        {"outgoing",
         &EndpointBase::DispatchOnOutgoingCall,
         inside.get(),
         {"outgoing inside@192.0.2.2"}},
        {"incoming, not in the collection",
         &EndpointBase::DispatchOnIncomingCall,
         outside.get(),
         {}},
        {"outgoing, not in the collection",
         &EndpointBase::DispatchOnOutgoingCall,
         outside.get(),
         {}},
        {"re-INVITE", &EndpointBase::DispatchOnReinvite, inside.get(), {}},
        {"re-INVITE cancel", &EndpointBase::DispatchOnReinviteCancel, inside.get(), {}},
        {"null call", &EndpointBase::DispatchOnIncomingCall, nullptr, {}},
    };
    for (const Case& c : cases) {
        ((*endpoint).*(c.dispatch))(c.call);
        EXPECT_EQ(reports->Take(), c.reported) << c.name;
    }
}

TEST_F(EndpointDispatchTest, WithoutACollectionCallDispatchesAreDropped) {
    auto call = AddCall("gone@192.0.2.2");
    endpoint->Destroy();
    endpoint->DispatchOnIncomingCall(call.get());
    endpoint->DispatchOnOutgoingCall(call.get());
    EXPECT_TRUE(reports->Take().empty());
}

TEST_F(EndpointDispatchTest, StateReportsReachTheHandlersOncePerReport) {
    auto call = AddCall("transfer@192.0.2.2");
    endpoint->OnNewHardwareState(HardwareHandler::State::MediaReady);
    endpoint->OnH323RegistrationState(static_cast<KDH323RegistrationState>(2),
                                      static_cast<KDH323RegistrationReasonCode>(5));
    endpoint->OnCertificateRetrievalState(static_cast<KDCertificateRetrievalState>(1),
                                          static_cast<KDCertificateRetrievalReasonCode>(0),
                                          "private key", "certificate");
    endpoint->OnCallTransferAccepted(call);
    endpoint->OnCallTransferRejected(call);
    endpoint->OnMWIMailboxNotify(nullptr);
    EXPECT_EQ(
        reports->Take(),
        (std::vector<std::string>{
            "hardware " + std::to_string(static_cast<int>(HardwareHandler::State::MediaReady)),
            "h323 2 5", "certificate 1 0 certificate", "transfer accepted transfer@192.0.2.2",
            "transfer rejected transfer@192.0.2.2", "mailbox"}));
}

TEST_F(EndpointDispatchTest, NewCallAllowedStateIsReportedEvenWhenUnchanged) {
    // No networking core: networking is not up.
    EXPECT_FALSE(endpoint->UpdateNewCallAllowedState());
    EXPECT_FALSE(endpoint->UpdateNewCallAllowedState());
    EXPECT_EQ(reports->Take(), (std::vector<std::string>{"allowed 0 1", "allowed 0 1"}));
    EXPECT_FALSE(endpoint->GetNewCallAllowed());
    EXPECT_EQ(endpoint->GetNewCallAllowedReason(), 1);
}

TEST_F(EndpointDispatchTest, NetworkingStatesReachTheHandlersAndALossEndsCallsAndRegistration) {
    struct Case {
        const char* name;
        KDNetworkingState state;
        KDNetworkingReasonCode reason;
        std::size_t ended;
        zor::sip::KDSIPRegistrationReasonCode registrationReason;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"down, not initialised",
         KDNS_Down,
         static_cast<KDNetworkingReasonCode>(3),
         1,
         static_cast<zor::sip::KDSIPRegistrationReasonCode>(22),
         {"networking 1 3 ended 0", "registration 1 22", "allowed 0 1", "allowed 0 1"}},
        {"down, resetting",
         KDNS_Down,
         static_cast<KDNetworkingReasonCode>(1),
         1,
         static_cast<zor::sip::KDSIPRegistrationReasonCode>(22),
         {"networking 1 1 ended 0", "registration 1 22", "allowed 0 1", "allowed 0 1"}},
        {"down, invalid settings",
         KDNS_Down,
         static_cast<KDNetworkingReasonCode>(2),
         1,
         static_cast<zor::sip::KDSIPRegistrationReasonCode>(11),
         {"networking 1 2 ended 0", "registration 1 11", "allowed 0 1", "allowed 0 1"}},
        {"up",
         KDNS_Up,
         static_cast<KDNetworkingReasonCode>(0),
         0,
         static_cast<zor::sip::KDSIPRegistrationReasonCode>(0),
         {"networking 0 0 ended 0", "allowed 0 1"}},
    };
    auto& registration = endpoint->GetRegistration();
    ASSERT_NE(registration, nullptr);
    ASSERT_TRUE(registration->GetContext().m_pSettings->SetEnabled(true));
    ASSERT_TRUE(registration->IsEnabled());
    for (const Case& c : cases) {
        parts->calls->terminations.clear();
        parts->sessions->terminations.clear();
        endpoint->networkingStates.clear();
        registration->GetContext().m_nState = zor::sip::KD_Registered;
        registration->GetContext().m_nReasonCode =
            static_cast<zor::sip::KDSIPRegistrationReasonCode>(0);

        endpoint->OnNetworkingState(KDNS_Up, c.state, c.reason);

        EXPECT_EQ(endpoint->networkingStates,
                  (std::vector<std::tuple<int, int, int>>{{0, c.state, c.reason}}))
            << c.name;
        // The application hears of the state before any call ends; the
        // registration's own report recomputes the new-call state too.
        EXPECT_EQ(reports->Take(), c.reported) << c.name;
        ASSERT_EQ(parts->calls->terminations.size(), c.ended) << c.name;
        ASSERT_EQ(parts->sessions->terminations.size(), c.ended) << c.name;
        if (c.ended != 0) {
            EXPECT_EQ(parts->calls->terminations[0].GetCode(), 20000) << c.name;
            EXPECT_EQ(parts->sessions->terminations[0].GetCode(), 20000) << c.name;
            EXPECT_EQ(registration->GetContext().m_nState, zor::sip::KD_NotRegistered) << c.name;
            EXPECT_EQ(registration->GetContext().m_nReasonCode, c.registrationReason) << c.name;
        }
    }
}

TEST_F(EndpointDispatchTest, ADestroyedEndpointIgnoresNetworkingStates) {
    endpoint->Destroy();
    endpoint->OnNetworkingState(KDNS_Up, KDNS_Down, static_cast<KDNetworkingReasonCode>(2));
    EXPECT_TRUE(endpoint->networkingStates.empty());
    EXPECT_TRUE(reports->Take().empty());
    EXPECT_TRUE(parts->sessions->terminations.empty());
}

TEST_F(EndpointDispatchTest, IncomingPolicyAnswersNewCalls) {
    // No hardware handler.
    EXPECT_EQ(endpoint->AcceptNewCall().GetCode(), 503);
    // A multipart-free request needs no choice of part.
    EXPECT_EQ(endpoint->ProcessLyncInvite(nullptr).GetCode(), 200);
}

TEST_F(EndpointDispatchTest, CstaSessionsOutsideARealCollectionAreNotReported) {
    // The test collection is not the endpoint's CSTA session collection.
    EXPECT_FALSE(endpoint->IsCSTASessionToSelf(nullptr));
    endpoint->DispatchOnIncomingCSTASession(nullptr);
    EXPECT_TRUE(reports->Take().empty());
}

TEST_F(EndpointDispatchTest, ProvisioningOnlyOverTheVerifiedFlowAndTheEmergencyRules) {
    zor::msproto::ProvisioningData data;
    data.ucMaxVideoRateAllowed = "CIF-250K";
    data.EnhancedEmergencyServicesEnabled = true;
    data.EmergencyDialString = "911";
    data.EmergencyDialMask = {"112"};
    data.lisInternalUrl.clear();

    EXPECT_FALSE(endpoint->SetProvisioningData(data, false));
    EXPECT_EQ(endpoint->GetProvisionedBandwidth(), 0U);
    EXPECT_TRUE(endpoint->SetProvisioningData(data, true));
    EXPECT_EQ(endpoint->GetProvisionedBandwidth(), 314U);

    struct Case {
        const char* url;
        bool emergency;
        std::string remote;
    };
    const Case cases[] = {
        {"sip:911@example.com", true, "sip:+911@example.com"},
        {"sip:112@example.com", true, "sip:+911@example.com"},
        {"sip:bob@example.com", false, "sip:bob@example.com"},
    };
    for (const Case& c : cases) {
        auto call = std::make_shared<TestCall>(*endpoint, "e911@192.0.2.2", zor::sip::SIP_STANDARD);
        ASSERT_TRUE(call->setRemoteAddress(c.url, "")) << c.url;
        endpoint->DetectLyncEmergencyCall(call);
        EXPECT_EQ(call->IsLyncEmergencyCall(), c.emergency) << c.url;
        ASSERT_NE(call->remoteAddress.GetSipURL(), nullptr) << c.url;
        EXPECT_EQ(call->remoteAddress.GetSipURL()->ToString(), c.remote) << c.url;
    }
}

TEST_F(EndpointDispatchTest, LocalContactAndAddressOfRecordComeFromTheSipServices) {
    // The user is the networking part's contact user, whatever the URL has.
    parts->networking->contactUrl = "sip:198.18.0.1:5060";
    parts->networking->contactUser = "alice";
    SipURL url;
    ASSERT_TRUE(url.FromString("sip:carol@198.18.0.1:5060"));
    const std::string contact = endpoint->CreateLocalContact(url, false).ToString();
    EXPECT_NE(contact.find("sip:alice@198.18.0.1:5060"), std::string::npos) << contact;
    EXPECT_NE(contact.find("+sip.instance=\"<" + endpoint->GetInstanceUUID() + ">\""),
              std::string::npos)
        << contact;

    struct Case {
        KDSIPCompatibilityMode mode;
        bool epid;
    };
    for (const Case& c : {Case{KDCM_Standard, false}, Case{KDCM_LyncServer, true}}) {
        parts->networking->mode = c.mode;
        SipURL aorUrl;
        ASSERT_TRUE(aorUrl.FromString("sip:alice@example.com"));
        SipAddress aor(aorUrl);
        endpoint->AddInstanceToAOR(aor);
        EXPECT_EQ(aor.ToString().find("epid=" + endpoint->GetEPID()) != std::string::npos, c.epid)
            << aor.ToString();
    }
}

// The parts of an endpoint with the default call and CSTA session collections.
class DefaultCollectionParts : public TestEndpointParts {
public:
    std::shared_ptr<endpoint::EndpointBaseCalls> MakeCalls(EndpointBase& endpoint) override {
        return EndpointBaseParts::MakeCalls(endpoint);
    }
    std::shared_ptr<endpoint::EndpointBaseCSTASessions> MakeCSTASessions(
        EndpointBase& endpoint, const zor::base::SettingsIO& store) override {
        return EndpointBaseParts::MakeCSTASessions(endpoint, store);
    }
};

TEST(EndpointDefaultParts, TheRealCollectionsAreMade) {
    auto parts = std::make_shared<DefaultCollectionParts>();
    auto endpoint = std::make_shared<TestEndpoint>(
        "defaults", zor::base::SettingsIO::CreateDummySettingsIO("defaults"), parts);
    endpoint->Create();
    EXPECT_NE(std::dynamic_pointer_cast<Calls>(endpoint->GetCalls()), nullptr);
    EXPECT_NE(EndpointCSTASessions::Of(*endpoint), nullptr);
    // With a collection and no hardware handler a new call is still refused
    // for the hardware.
    EXPECT_EQ(endpoint->AcceptNewCall().GetCode(), 503);
    endpoint->Destroy();
}

}  // namespace
}  // namespace endpoint::test
