// The call's side of its INVITE: the retry without SRTP after 488 with
// warning 302, and what a final refusal leaves in the call and its record.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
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
#include "zor/sip/SipResponse.h"

namespace endpoint::test {
namespace {

using zor::sip::SIPSubType;

constexpr std::uint32_t kOffers = 1, kRetry = 8, kReject = 4;

// The test call with the endpoint call's own INVITE handling.
class InviteCall : public TestCall {
public:
    using TestCall::TestCall;
    bool retryOnIncompatibleTransportProtocol() override {
        return EndpointCall::retryOnIncompatibleTransportProtocol();
    }
};

class InviteEndpoint : public TestEndpoint {
public:
    using TestEndpoint::TestEndpoint;
    std::uint32_t GetMediaEncryptionPolicy() const override { return policy; }
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   SIPSubType subType) override {
        return std::make_shared<InviteCall>(*this, id, subType);
    }
    std::uint32_t policy = 0;
};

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
    void TearDown() override {
        OnLoop([&] {
            for (const auto& call : calls) {
                call->SetMediaSession(nullptr);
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
        auto call = ep->CreateCall("invite" + std::to_string(calls.size()), zor::sip::SIP_STANDARD);
        call->setRemoteAddress("sip:bob@192.0.2.2;transport=tls", "");
        auto session = std::make_shared<Session>();
        session->AddStream(std::make_shared<AudioStream>(m_codecs, nullptr, KDMM_ALL));
        session->AddStream(std::make_shared<VideoStream>(
            zor::medialib::MEDIA_STREAM_VIDEO, 0, m_codecs, nullptr, KDMM_ALL, m_performance));
        call->SetMediaSession(session);
        call->initLocalEncryption();
        calls.push_back(call);
        return call;
    }

    // The audio offer's profile, and whether it carries keys.
    static std::string Offered(const EndpointCall& call) {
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
            ASSERT_EQ(Offered(*call), c.encrypted ? "RTP/SAVP crypto" : "RTP/AVP");
            EXPECT_EQ(call->retryOnIncompatibleTransportProtocol(), c.retry);
            // The new first hop chooses the encryption again.
            call->initLocalEncryption();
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
            auto call = Call();
            auto response = zor::sip::test::FromWire<SipResponse>(Response(c.status, c.headers));
            ASSERT_TRUE(response);
            call->onCliInviteFailed(nullptr, response);
            EXPECT_EQ(call->GetError().GetCode(), c.error);
            EXPECT_EQ(EndpointCall::GetKDCallReasonCodeFromKDTError(call->GetError()), c.reason);
            const auto& signaling = call->GetCallInfo().signalingInfo;
            EXPECT_EQ(signaling.inviteResponseCode, c.status);
            EXPECT_EQ(signaling.inviteResponseMessage, "Refused Here");
            EXPECT_EQ(signaling.warningCode, c.warningCode);
            EXPECT_EQ(signaling.warningMessage, c.warningText);
            EXPECT_EQ(signaling.warningHost, c.warningHost);
        }
    });
}

}  // namespace
}  // namespace endpoint::test
