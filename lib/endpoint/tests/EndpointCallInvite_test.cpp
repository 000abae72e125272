// The call's side of its INVITE: the retry without SRTP after 488 with
// warning 302, and what a final refusal leaves in the call and its record.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "EndpointCallTestCalls.h"
#include "SipFramingHelpers.h"
#include "TestFiles.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/KDCallReasonCode.h"
#include "support/TestCall.h"
#include "support/TestEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipResponse.h"

namespace endpoint::test {
namespace {

using zor::sip::SIPSubType;
using zor::sip::test::MakeAddress;
using zor::sip::test::MakeContact;
using zor::sip::test::RequestFromWire;

// Drives endpoint calls through a refused or accepted INVITE and checks the error, state and
// record they end with. The first fixture builds calls with media streams and calls their handlers
// directly; the second sends real INVITEs and feeds SIP messages in through the shared call
// fixture. Calls and the endpoint are created, changed and inspected inside OnLoop, while messages
// are fetched and delivered outside it. Test subclasses route selected handlers back to
// EndpointCall, so its own code is what runs. Both fixtures take down calls or server first, then
// the endpoint, then its parts.
constexpr std::uint32_t kOffers = 1, kRetry = 8, kReject = 4;

// The test call with the endpoint call's own INVITE handling.
class InviteCall : public TestCall {
public:
    using TestCall::TestCall;
    // The qualified name bypasses any override in TestCall, so the result comes from
    // EndpointCall's own decision.
    bool retryOnIncompatibleTransportProtocol() override {
        return EndpointCall::retryOnIncompatibleTransportProtocol();
    }
};

class InviteEndpoint : public TestEndpoint {
public:
    using TestEndpoint::TestEndpoint;
    // Reads a plain field, so one endpoint can serve every row of a case table. Set the field
    // before Call(), which chooses the encryption while it builds the call.
    std::uint32_t GetMediaEncryptionPolicy() const override { return policy; }
    // Replaces just the overload for calls made by id. A call built from a SipInviteService would
    // still get TestEndpoint's type.
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<InviteCall>(*this, id, subType);
    }
    std::uint32_t policy = 0;
};

// Builds the response as wire text so that tests go through the SIP parser. Each line in
// extraHeaders must bring its own CRLF, because Content-Length follows it directly; an empty
// string is fine. The reason phrase is fixed, and the record is later compared with it.
std::string Response(int status, const std::string& extraHeaders) {
    return "SIP/2.0 " + std::to_string(status) +
           " Refused Here\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKa1\r\n"
           "To: <sip:bob@192.0.2.2>;tag=T1\r\n"
           "From: <sip:alice@192.0.2.1>;tag=F1\r\n"
           "Call-ID: c1@192.0.2.1\r\n"
           "CSeq: 1 INVITE\r\n" +
           extraHeaders + "Content-Length: 0\r\n\r\n";
}

class EndpointCallInviteTest : public zor::sip::test::CallFixture {
protected:
    void SetUp() override {
        CallFixture::SetUp();
        OnLoop([&] {
            ep = std::make_unique<InviteEndpoint>(
                "desk", zor::base::SettingsIO::CreateFileSettingsIO(m_directory.Path("desk.json")),
                parts);
            ep->Create();
        });
    }
    // The calls were constructed with a reference to the endpoint, so they are released before it,
    // and the parts go after it. The base TearDown comes last because OnLoop is still needed here.
    void TearDown() override {
        OnLoop([&] {
            for (const auto& call : calls) {
                call->SetMediaSession(nullptr);
                // No dialog ever ran for these calls, so nothing else would bring them to their
                // final state.
                call->internalSetState(zor::sip::FINISHED);
            }
            calls.clear();
            ep.reset();
            parts.reset();
        });
        CallFixture::TearDown();
    }

    // An outgoing call to bob over TLS with an audio and a video stream,
    // its encryption chosen. On the loop.
    std::shared_ptr<EndpointCall> Call() {
        // The id comes from the number of calls held so far: invite0, then invite1. It stays
        // unique because the list only grows until TearDown.
        auto call = ep->CreateCall("invite" + std::to_string(calls.size()), zor::sip::SIP_STANDARD);
        call->setRemoteAddress("sip:bob@192.0.2.2;transport=tls", "");
        auto session = std::make_shared<Session>();
        // Audio has to be added first: Offered() reads the front stream.
        session->AddStream(std::make_shared<AudioStream>(m_codecs, nullptr, KDMM_ALL));
        session->AddStream(std::make_shared<VideoStream>(
            zor::medialib::MEDIA_STREAM_VIDEO, 0, m_codecs, nullptr, KDMM_ALL, m_performance));
        call->SetMediaSession(session);
        // Runs once the streams are in place and the policy is set. With kOffers the audio offer
        // becomes RTP/SAVP with keys; without it, RTP/AVP without keys.
        call->initLocalEncryption();
        // The fixture keeps its own reference, so TearDown can finish the call even if an
        // assertion ends the test body early.
        calls.push_back(call);
        return call;
    }

    // The audio offer's profile, and whether it carries keys.
    static std::string Offered(const EndpointCall& call) {
        // Needs a session with at least one stream. Profile and keys are joined into one string so
        // that a mismatch shows up: RTP/SAVP without keys, or RTP/AVP with them, equals neither
        // expected value.
        auto& audio = *call.getMediaSession()->GetStreams().front();
        return audio.GetTransport() + (audio.GetOfferedSrtpProfiles().empty() ? "" : " crypto");
    }

    zor::test::TempDir m_directory;
    std::shared_ptr<TestEndpointParts> parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<InviteEndpoint> ep;
    std::vector<std::shared_ptr<EndpointCall>> calls;
    std::shared_ptr<CodecSettings> m_codecs = std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
    std::shared_ptr<PerformanceInfo> m_performance = std::make_shared<MaxPerformanceInfo>();
};

// 488 with warning 302: the retry turns SRTP off for the next offer, once;
// with SRTP required, without the policy bit or for a plain call there is
// none and the call stays as it was.
TEST_F(EndpointCallInviteTest, RetryWithoutSrtpAfterIncompatibleTransport) {
    struct Case {
        const char* name;
        std::uint32_t policy;
        bool encrypted;  // the first offer
        bool retry;
    };
    // Policies here are 9, 13, 1 and 8. Only 9 combines an SRTP offer with permission to retry; 13
    // adds kReject, which forbids the plain fallback; 1 lacks kRetry; 8 allows a retry but never
    // offered SRTP, so there is nothing to drop.
    const Case cases[] = {
        {"retry allowed", kOffers | kRetry, true, true},
        {"SRTP required", kOffers | kRetry | kReject, true, false},
        {"retry not allowed", kOffers, true, false},
        {"plain call", kRetry, false, false},
    };
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ep->policy = c.policy;
            auto call = Call();
            // A failed ASSERT returns from the lambda, so the remaining rows are skipped as well.
            ASSERT_EQ(Offered(*call), c.encrypted ? "RTP/SAVP crypto" : "RTP/AVP");
            EXPECT_EQ(call->retryOnIncompatibleTransportProtocol(), c.retry);
            // The new first hop chooses the encryption again.
            call->initLocalEncryption();
            // In the first row the policy still contains kOffers, yet the offer must now be plain.
            // The retry therefore has to leave a mark on the call that initLocalEncryption
            // respects; without it the second offer would be RTP/SAVP again.
            EXPECT_EQ(Offered(*call), c.encrypted && !c.retry ? "RTP/SAVP crypto" : "RTP/AVP");
            // A second 488 finds the session plain (or the same refusal).
            EXPECT_FALSE(call->retryOnIncompatibleTransportProtocol());
        }
    });
}

// A final refusal of our INVITE: its status, reason and first warning reach
// the record; only the call-to-self error code sets 20015, reason 7.
TEST_F(EndpointCallInviteTest, RefusalIntoErrorAndRecord) {
    struct Case {
        const char* name;
        int status;
        const char* headers;
        int error;
        KDCallReasonCode reason;
        int warningCode;
        const char* warningText;
        const char* warningHost;
    };
    // The first two rows share status 486 and differ in the private header's code, which shows
    // that the status alone does not set the error. The last row carries two Warning headers: 302
    // from gw.example is recorded without its quotes, and 399 is ignored.
    const Case cases[] = {
        {"call to self", 486, "Zelvane.ErrorCode: -100 \"CallToSelfRefused\"\r\n", 20015,
         KDCRC_CallToSelfRefused, 0, "", ""},
        {"presentation-only peer", 486,
         "Zelvane.ErrorCode: -101 \"ClientInPresentationOnlyMode\"\r\n", 0, KDCRC_Success, 0, "",
         ""},
        {"incompatible transport", 488,
         "Warning: 302 gw.example \"Incompatible transport protocol\"\r\n"
         "Warning: 399 other.example \"second\"\r\n",
         0, KDCRC_Success, 302, "Incompatible transport protocol", "gw.example"},
    };
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh call for each row keeps an error or warning from carrying over into the
            // next.
            auto call = Call();
            auto response = zor::sip::test::FromWire<SipResponse>(Response(c.status, c.headers));
            ASSERT_TRUE(response);
            // The handler is called directly, with no INVITE sent and no service given, so the
            // outcome depends on the response alone.
            call->onCliInviteFailed(nullptr, response);
            EXPECT_EQ(call->GetError().GetCode(), c.error);
            EXPECT_EQ(EndpointCall::GetKDCallReasonCodeFromKDTError(call->GetError()), c.reason);
            const auto& signaling = *call->GetCallInfo().signalingInfo;
            EXPECT_EQ(signaling.inviteResponseCode, c.status);
            EXPECT_EQ(signaling.inviteResponseMessage, "Refused Here");
            EXPECT_EQ(signaling.warningCode, c.warningCode);
            EXPECT_EQ(signaling.warningMessage, c.warningText);
            EXPECT_EQ(signaling.warningHost, c.warningHost);
        }
    });
}

// The SIP exchange of a call to this endpoint itself: our INVITE refused
// with 486 and error code -100 ends with reason 7; an INVITE from our own
// instance is refused that way.
class SelfCall : public SdpCall {
public:
    using SdpCall::SdpCall;
    // These three overrides go past SdpCall to EndpointCall, whose handling of offers, errors and
    // context the tests below check.
    void onInvite(const PayloadPtr& offer) override { EndpointCall::onInvite(offer); }
    void onError(Error error) override { EndpointCall::onError(error); }
    void onUpdatedContext() override { EndpointCall::onUpdatedContext(); }
};

class SelfEndpoint : public CallEndpoint {
public:
    using CallEndpoint::CallEndpoint;
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<SelfCall>(*this, id, subType);
    }
    // Used for incoming calls, which are built from the INVITE's service instead of an id.
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   SIPSubType subType) override {
        return std::make_shared<SelfCall>(*this, service, subType);
    }
};

// Calls whose remote contact names the endpoint's own instance are calls to
// itself (the collection's full test is its own).
class SelfCalls : public TestCalls {
public:
    using TestCalls::TestCalls;
    // Looks for the instance as a substring of the remote contact's text. The empty check matters:
    // find("") returns 0 for any string, so without it every call would count as a call to itself.
    bool IsCallToSelf(EndpointCall* call) const override {
        return call != nullptr && !instance.empty() &&
               call->remoteContact.ToString().find(instance) != std::string::npos;
    }
    // Stays empty unless a test sets it, and until then no call is taken for a self call.
    std::string instance;
};

class SelfParts : public TestEndpointParts {
public:
    // Keeps the same object under two types: calls for the code that expects the base, self so
    // that a test can set the instance. self is null until this has run.
    std::shared_ptr<endpoint::EndpointBaseCalls> MakeCalls(EndpointBase& endpoint) override {
        self = std::make_shared<SelfCalls>(endpoint);
        calls = self;
        return calls;
    }
    std::shared_ptr<SelfCalls> self;
};

class EndpointCallSelfTest : public zor::sip::test::CallFixture {
protected:
    void SetUp() override {
        CallFixture::SetUp();
        OnLoop([&] {
            ep = std::make_unique<SelfEndpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), parts);
            ep->Create();
        });
    }
    // The call service was built with references to the server, the endpoint and the parts' calls,
    // so the server goes first and the other two follow.
    void TearDown() override {
        OnLoop([&] {
            callService = nullptr;
            server.reset();
            ep.reset();
            parts.reset();
        });
        CallFixture::TearDown();
    }

    std::shared_ptr<SelfParts> parts = std::make_shared<SelfParts>();
    std::unique_ptr<SelfEndpoint> ep;
    // Handlers are registered by address, so the recorder is a fixture member that outlives the
    // test body.
    StateRecorder recorder;
    CallService* callService = nullptr;
};

TEST_F(EndpointCallSelfTest, OurRefusedInviteEndsWithReasonCallToSelf) {
    std::shared_ptr<EndpointCall> call;
    OnLoop([&] {
        call = ep->CreateCall("self-out", zor::sip::SIP_STANDARD);
        call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
        call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
        call->setRemoteAddress("sip:bob@192.0.2.2", "");
        call->AddHandler(&recorder);
        EXPECT_TRUE(call->Invite());
    });
    auto refusal = Reply(LastSent("INVITE"), 486, "b1");
    auto code = std::make_shared<SipHdrZelvaneErrorCode>();
    code->m_nCode = -100;
    code->m_sText = "CallToSelfRefused";
    refusal->m_Headers.push_back(code);
    EXPECT_TRUE(DeliverResponse(refusal));
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
        EXPECT_EQ(call->GetError().GetCode(), 20015);
        ASSERT_FALSE(recorder.events.empty());
        // The recorder writes the state followed by the reason number, and 7 is the reason for a
        // refused call to self. The check for emptiness above protects back().
        EXPECT_EQ(recorder.events.back(), "FINISHED 7");
        EXPECT_EQ(call->GetCallInfo().signalingInfo->inviteResponseCode, 486);
    });
    FinishTransactions();
}

TEST_F(EndpointCallSelfTest, InviteFromOurOwnInstanceIsRefused) {
    std::string instance;
    OnLoop([&] {
        instance = ep->GetInstanceUUID();
        // The collection must know the instance before the INVITE arrives, or the call would not
        // be recognised as one to this endpoint.
        parts->self->instance = instance;
        server = std::make_shared<zor::sip::SipStandaloneServer>(
            &endpoint, MakeContact("sip:alice@192.0.2.1:5070"), false);
        server->AddIdentity(MakeAddress("sip:alice@192.0.2.1"));
        callService = new CallService(*server, *ep, *parts->calls, recorder);
    });
    ASSERT_FALSE(instance.empty());
    std::string text = IncomingInviteText("self-in", PcmuSdp("sendrecv", "192.0.2.2"));
    const std::string contact = "Contact: <sip:bob@192.0.2.2>";
    const auto at = text.find(contact);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + contact.size(), ";+sip.instance=\"<" + instance + ">\"");
    EXPECT_TRUE(DeliverRequest(PeerHop(), RequestFromWire(text)));
    auto response = LastResponse(486);
    ASSERT_TRUE(response);
    const SipHdrZelvaneErrorCode* code = nullptr;
    for (const auto& header : response->m_Headers) {
        if (header && header->GetType() == SipHeader::HDR_ZELVANE_ERROR_CODE) {
            // The type check above makes this cast valid. The pointer refers into the response,
            // which stays alive to the end of the test.
            code = static_cast<const SipHdrZelvaneErrorCode*>(header.get());
        }
    }
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->m_nCode, -100);
    EXPECT_EQ(code->m_sText, "CallToSelfRefused");
    FinishTransactions();
}

// The record follows the call's context: addresses, Call-IDs, bit rates
// and the connection before any dialog; once the 200 made the dialog, its
// route, the peer's products and its transfer support too.
TEST_F(EndpointCallSelfTest, RecordFollowsTheCallsContext) {
    std::shared_ptr<EndpointCall> call;
    std::shared_ptr<EndpointCall> previous;
    OnLoop([&] {
        previous = ep->CreateCall("ctx-before", zor::sip::SIP_STANDARD);
        call = ep->CreateCall("ctx-out", zor::sip::SIP_STANDARD);
        call->setLocalAddress(MakeAddress("\"Alice\" <sip:alice@192.0.2.1>"));
        call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
        // A raw pointer that owns nothing: previous keeps the object alive, and the link is
        // cleared before previous is released.
        call->previousCall = previous.get();
        call->GetBandwidthInfo().m_LastReceive = 1920;
        call->GetBandwidthInfo().m_CurrentTransmit = 768;
        // Setting the remote address is what refreshes the record here, so the addresses, the
        // previous call and the bit rates are all set before it.
        call->setRemoteAddress("sip:bob@192.0.2.2:5090", "Bob");
        // A reference to the call's live record, so the checks after the second setRemoteAddress
        // see the new values.
        const auto& info = call->GetCallInfo();
        EXPECT_EQ(info.callId, "ctx-out");
        EXPECT_EQ(info.previousCallId, "ctx-before");
        EXPECT_EQ(info.localUrl, "sip:alice@192.0.2.1");
        EXPECT_EQ(info.localDisplayName, "Alice");
        EXPECT_NE(info.localAddress.find("sip:alice@192.0.2.1"), std::string::npos);
        EXPECT_EQ(info.remoteUrl, "sip:bob@192.0.2.2:5090");
        EXPECT_EQ(info.remoteDisplayName, "Bob");
        // An unset local port is the default one.
        EXPECT_EQ(info.sipConnection, "5060 to 192.0.2.2:5090");
        EXPECT_EQ(info.receiveBitrate, 1920);
        EXPECT_EQ(info.sendBitrate, 768);
        EXPECT_FALSE(info.signalingInfo->iceIsActive);
        EXPECT_TRUE(info.signalingInfo->sipRoute.empty());
        EXPECT_FALSE(info.remoteSupportsTransfer);
        // No previous call any more: the record forgets it.
        call->previousCall = nullptr;
        call->setRemoteAddress("sip:bob@192.0.2.2", "Bob");
        EXPECT_EQ(info.previousCallId, "");
        // This address names no port, so the remote side falls back to 5060 too, where the earlier
        // one gave 5090.
        EXPECT_EQ(info.sipConnection, "5060 to 192.0.2.2:5060");
        call->AddHandler(&recorder);
        ep->registered = true;
        EXPECT_TRUE(call->Invite());
    });
    const auto invite = LastSent("INVITE");
    ASSERT_NE(invite, nullptr);
    std::string text = Reply(invite, 200, "b1", PcmuSdp("sendrecv", "192.0.2.2"))->ToString();
    // Points just past the status line: for "SIP/2.0 200 OK" the CRLF is found at 14, so end is 16
    // and the new headers go before all the others.
    const auto end = text.find("\r\n") + 2;
    text.insert(end,
                "Record-Route: <sip:edge.example;lr>\r\nRecord-Route: <sip:core.example;lr>\r\n"
                "Server: PeerBox/2.1 Stack/7\r\nUser-Agent: PeerPhone/3\r\n"
                "Allow: INVITE, ACK, BYE, REFER\r\n");
    auto ok = zor::sip::test::FromWire<SipResponse>(text);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(DeliverResponse(ok));
    OnLoop([&] {
        ASSERT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        const auto& info = call->GetCallInfo();
        const auto& signaling = *info.signalingInfo;
        // The caller's route is the Record-Route list reversed: edge then core in the response
        // becomes core then edge, joined by CRLF.
        EXPECT_EQ(signaling.sipRoute, "sip:core.example;lr\r\nsip:edge.example;lr");
        // The Server header is split into its products, one per line.
        EXPECT_EQ(signaling.remoteSipServer, "PeerBox/2.1\r\nStack/7");
        EXPECT_EQ(signaling.remoteSipUserAgent, "PeerPhone/3");
        // Follows from REFER in the response's Allow header; before the dialog this was false.
        EXPECT_TRUE(info.remoteSupportsTransfer);
        call->RemoveHandler(&recorder);
        call->previousCall = nullptr;
        call->Hangup();
        previous.reset();
    });
    FinishTransactions();
}

}  // namespace
}  // namespace endpoint::test
