// The SIP call: construction, error mapping, hang-up, the one-client rule
// with its deferred ready notification, BYE and deletability.

#include <gtest/gtest.h>

#include "CallFixture.h"
#include "LogCapture.h"
#include "zor/base/NtpTime.h"
#include "zor/sip/SipPrivateHeaders.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;

TEST(CallNames, SubTypeTexts) {
    EXPECT_EQ(Call::to_string(SIP_STANDARD), "SIP_STANDARD");
    EXPECT_EQ(Call::to_string(SIP_H323), "SIP_H323");
    EXPECT_EQ(Call::to_string(SIP_RDP), "SIP_RDP");
    EXPECT_EQ(Call::to_string(SIP_WEBRTC), "SIP_WEBRTC");
    EXPECT_EQ(Call::to_string(SIP_WEBRTC_PRESENATION), "SIP_WEBRTC_PRESENATION");
    EXPECT_EQ(Call::to_string(static_cast<SIPSubType>(5)), "");
    EXPECT_EQ(Call::to_string(static_cast<SIPSubType>(-1)), "");
}

TEST(CallNames, ConnectionErrors) {
    const std::pair<int, Call::Error> table[] = {
        {0, Call::ERROR_CANNOT_CONNECT},
        {1, Call::ERROR_DNS_LOOKUP_FAILED},
        {2, Call::ERROR_DNS_UNREACHABLE},
        {3, Call::ERROR_CANCELLED},
        {4, Call::ERROR_NO_SECURE_CONNECTION},
        {5, Call::ERROR_PROXY_NOT_SECURE},
        {6, Call::ERROR_NO_SIPS_SCHEME},
        {7, Call::ERROR_UNKNOWN_CONNECTION_ERROR},
        {-3, Call::ERROR_UNKNOWN_CONNECTION_ERROR},
    };
    for (const auto& [code, error] : table) {
        EXPECT_EQ(Call::client_connection_error_to_error(
                      static_cast<SipFullClient::ConnectionError>(code)),
                  error)
            << code;
    }
    EXPECT_EQ(static_cast<int>(Call::ERROR_UNKNOWN_CONNECTION_ERROR), 33);
}

class CallTest : public CallFixture {};

TEST_F(CallTest, OutgoingCallGeneratesCallIdAndOnlyLyncModeAConversationId) {
    auto* standard = NewOutgoingCall();
    EXPECT_EQ(standard->callId, "call-1");
    EXPECT_EQ(standard->conversationId, "");

    auto* given = NewOutgoingCall("given@host");
    EXPECT_EQ(given->callId, "given@host");

    endpoint.mode = KDCM_LyncServer;
    auto* lync = NewOutgoingCall();
    EXPECT_EQ(lync->callId, "call-2");
    EXPECT_EQ(lync->conversationId, "rand-1");
}

TEST_F(CallTest, LogsUnderTheEndpointsNameAndTheConversationOnlyInLyncMode) {
    zor::net::test::LogCapture plain("sip.call");
    zor::net::test::LogCapture named("sip.call.#desk");
    auto* standard = NewOutgoingCall("std-1");
    EXPECT_EQ(plain.Count("[std-1] constructed"), 1u);
    for (const auto& message : plain.Messages()) {
        EXPECT_EQ(message.find("ConversationId"), std::string::npos) << message;
    }
    endpoint.mode = KDCM_LyncServer;
    endpoint.name = "desk";
    auto* lync = NewOutgoingCall("lync-1");
    EXPECT_EQ(named.Count("[lync-1] constructed"), 1u);
    EXPECT_EQ(named.Count("ConversationId: [" + lync->conversationId + "]"), 1u);
    EXPECT_EQ(&standard->GetLog(), &zor::log::Category::GetInstance("sip.call"));
    EXPECT_EQ(&lync->GetLog(), &zor::log::Category::GetInstance("sip.call.#desk"));
}

TEST_F(CallTest, LocalAddressComesFromTheEndpointsServer) {
    SipLocalEndpoint withIdentity(MakeAddress("\"Al\" <sip:al@192.0.2.1>"),
                                  MakeContact("sip:al@192.0.2.1:5070"));
    SipLocalEndpoint contactOnly(MakeContact("\"Srv\" <sip:srv@192.0.2.1:5070>"), "");
    OnLoop([&] {
        endpoint.localContact = &withIdentity;
        RecordingCall a("", &endpoint, SIP_STANDARD);
        EXPECT_EQ(a.localAddress.ToString(), MakeAddress("\"Al\" <sip:al@192.0.2.1>").ToString());
        EXPECT_EQ(a.localContact.ToString(), withIdentity.contact.ToString());

        endpoint.localContact = &contactOnly;
        RecordingCall b("", &endpoint, SIP_STANDARD);
        EXPECT_EQ(b.localAddress.GetDisplayName(), "Srv");
        EXPECT_EQ(b.localAddress.GetURL()->ToString(), "sip:srv@192.0.2.1:5070");
        endpoint.localContact = nullptr;
    });
}

TEST_F(CallTest, TollanDualVideoOnlyForStandardCalls) {
    endpoint.tollanDualVideo = true;
    OnLoop([&] {
        RecordingCall standard("", &endpoint, SIP_STANDARD);
        RecordingCall rdp("", &endpoint, SIP_RDP);
        EXPECT_TRUE(standard.IsTollanDualVideo());
        EXPECT_FALSE(rdp.IsTollanDualVideo());
    });
}

TEST_F(CallTest, SetRemoteAddressKeepsDisplayNameAndRejectsBadUris) {
    auto* call = NewOutgoingCall();
    OnLoop([&] {
        EXPECT_TRUE(call->setRemoteAddress("sip:carol@192.0.2.3", "Carol"));
        EXPECT_TRUE(call->setRemoteAddress("sip:dave@192.0.2.4", ""));
        EXPECT_EQ(call->remoteAddress.GetDisplayName(), "Carol");
        EXPECT_EQ(call->remoteAddress.GetURL()->ToString(), "sip:dave@192.0.2.4");
        EXPECT_EQ(call->Take(), (Strings{"onUpdatedContext", "onUpdatedContext"}));

        EXPECT_FALSE(call->setRemoteAddress("not a uri", "X"));
        EXPECT_EQ(call->remoteAddress.GetURL()->ToString(), "sip:dave@192.0.2.4");
        EXPECT_EQ(call->remoteAddress.GetDisplayName(), "Carol");
        EXPECT_FALSE(call->setRemoteContact("sip:"));
        EXPECT_FALSE(call->setLocalAddress("<sip:broken"));
        EXPECT_EQ(call->Take(), (Strings{"onError 1", "onError 1", "onError 1"}));
    });
}

TEST_F(CallTest, HangupReportsNoErrorAndHangsUpLocally) {
    auto* call = NewOutgoingCall();
    OnLoop([&] {
        EXPECT_TRUE(call->Hangup());
        call->hangupWithErrorCodeHeader(3, "why");
        EXPECT_EQ(call->Take(), (Strings{"onError 0", "doHangup 1 0 ", "doHangup 1 3 why"}));
    });
}

struct HangupCase {
    int status;
    KDSIPCompatibilityMode mode;
    std::string extraLines;
    Call::Error error;
};

TEST_F(CallTest, HangupBecauseMapsTheFailureResponse) {
    const HangupCase cases[] = {
        {408, KDCM_Standard, "", Call::ERROR_NO_RESPONSE},
        {603, KDCM_Standard, "", Call::ERROR_DECLINED},
        {486, KDCM_Standard, "", Call::ERROR_NEGATIVE_RESPONSE},
        {500, KDCM_LyncServer, "", Call::ERROR_NEGATIVE_RESPONSE},
        {488, KDCM_Standard, "Ms-client-diagnostics: 5;reason=\"bw\"\r\n",
         Call::ERROR_NEGATIVE_RESPONSE},
        {488, KDCM_LyncServer, "Ms-client-diagnostics: 5;reason=\"bw\"\r\n",
         Call::ERROR_INSUFFICIENT_BANDWIDTH},
        {488, KDCM_LyncServer, "Ms-client-diagnostics: 52001;reason=\"x\"\r\n",
         Call::ERROR_NEGATIVE_RESPONSE},
        {488, KDCM_LyncServer, "", Call::ERROR_NEGATIVE_RESPONSE},
    };
    for (const auto& c : cases) {
        endpoint.mode = c.mode;
        auto* call = NewOutgoingCall();
        auto response =
            FromWire<SipResponse>(WithHeaders(ResponseText(c.status, "INVITE"), c.extraLines));
        ASSERT_TRUE(response);
        OnLoop([&] {
            call->hangupBecause(response);
            EXPECT_EQ(call->Take(),
                      (Strings{"onError " + std::to_string(c.error), "doHangup 1 0 "}))
                << c.status << " " << c.extraLines;
        });
    }
}

// A stand-in for a client of the call: nothing is sent.
std::shared_ptr<SipClient> IdleClient(RecordingCall* call) {
    auto context = std::make_shared<SipCallContext>(
        call->endpointInfo, call->callId, call->localAddress, call->localContact,
        call->remoteAddress, SipAddress(), nullptr, nullptr, "");
    return std::make_shared<SipClient>(context);
}

TEST_F(CallTest, RetiringAndDeletingClientsGivesOneReadyNotificationLater) {
    auto* call = NewOutgoingCall();
    std::shared_ptr<SipClient> first;
    OnLoop([&] {
        first = IdleClient(call);
        call->currentClient = first;
        call->retireClient();
        call->SetReadyForNewClient();
        EXPECT_TRUE(call->isRetiredClient(first.get()));
        EXPECT_FALSE(call->currentClient);
        // Not within the call stack that scheduled it.
        EXPECT_EQ(call->Take(), Strings{});
    });
    RunForMs(10);
    OnLoop([&] { EXPECT_EQ(call->Take(), Strings{"onReadyForNewClient"}); });

    // A client that becomes current before the notification runs keeps it
    // from being told.
    OnLoop([&] {
        auto second = IdleClient(call);
        call->currentClient = second;
        EXPECT_TRUE(call->deleteClient(second.get()));
        call->currentClient = IdleClient(call);
    });
    RunForMs(10);
    OnLoop([&] {
        EXPECT_EQ(call->Take(), Strings{});
        call->retireClient();
    });
    RunForMs(10);
    OnLoop([&] { EXPECT_EQ(call->Take(), Strings{"onReadyForNewClient"}); });
}

TEST_F(CallTest, DeleteClientRemovesEveryEntryOfARetiredClient) {
    auto* call = NewOutgoingCall();
    OnLoop([&] {
        auto retired = IdleClient(call);
        auto other = IdleClient(call);
        call->retiredClients = {retired, other, retired};
        EXPECT_FALSE(call->deleteClient(retired.get()));
        EXPECT_EQ(call->retiredClients.size(), 1u);
        EXPECT_EQ(call->retiredClients.front(), other);
        EXPECT_FALSE(call->deleteClient(retired.get()));
        EXPECT_FALSE(call->deleteClient(nullptr));
        call->retireClient();  // no current client: nothing
        EXPECT_EQ(call->retiredClients.size(), 1u);
        EXPECT_FALSE(call->isDeletable(false));
        EXPECT_FALSE(call->deleteClient(other.get()));
        EXPECT_TRUE(call->isDeletable(false));
    });
    RunForMs(10);
    OnLoop([&] { EXPECT_EQ(call->Take(), Strings{}); });
}

TEST_F(CallTest, DeletedClientOutlivesTheHookThatDeletedIt) {
    auto* call = NewOutgoingCall();
    std::weak_ptr<SipClient> weak;
    OnLoop([&] {
        auto client = IdleClient(call);
        weak = client;
        call->currentClient = client;
        client.reset();
        EXPECT_TRUE(call->deleteClient(weak.lock().get()));
        EXPECT_FALSE(weak.expired());
    });
    RunForMs(10);
    EXPECT_TRUE(weak.expired());
}

TEST_F(CallTest, RingTimerFiresOnTheSimulatedClock) {
    auto* call = NewOutgoingCall();
    OnLoop([&] {
        zor::base::NtpTime delay;
        delay.SetTimeSeconds(20);
        call->ringTimer = std::make_unique<Call::RingTimer>(call, delay);
    });
    RunForMs(19900);
    OnLoop([&] { EXPECT_EQ(call->Take(), Strings{}); });
    RunForMs(200);
    OnLoop([&] { EXPECT_EQ(call->Take(), Strings{"onRingTimerExpired"}); });
}

}  // namespace
}  // namespace zor::sip::test
