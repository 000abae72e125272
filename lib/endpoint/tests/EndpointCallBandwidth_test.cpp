// The endpoint call's bandwidth: the configured limits and their refusals,
// the transmit bandwidth from the peer's SDP, the receive bandwidth asked
// for, and the audio codec left by a transmit bandwidth and a Microsoft
// bandwidth policy.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "support/TestEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Session.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/sip/SdpSession.h"

namespace endpoint::test {
namespace {

using Strings = std::vector<std::string>;

std::unique_ptr<zor::sip::SdpSession> Sdp(const std::string& session, const std::string& media) {
    const std::string text =
        "v=0\r\no=peer 1 1 IN IP4 192.0.2.20\r\ns=-\r\nc=IN IP4 192.0.2.20\r\n" + session +
        "t=0 0\r\n" + media;
    return std::unique_ptr<zor::sip::SdpSession>(zor::sip::SdpSession::Scan(text));
}

// The encoding names of the active sendable payloads.
Strings Active(const Stream& stream) {
    Strings names;
    for (const auto& payload : stream.GetSendablePayloads()) {
        if (payload->IsActive()) {
            names.push_back(payload->get_encoding_name());
        }
    }
    return names;
}

class EndpointCallBandwidthTest : public zor::sip::test::CallFixture {
protected:
    void SetUp() override {
        CallFixture::SetUp();
        OnLoop([&] {
            ep = std::make_unique<TestEndpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), parts);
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
    // An incoming-style call without limits (no endpoint defaults). On the loop.
    std::shared_ptr<EndpointCall> Call() {
        auto call = ep->CreateCall("bw" + std::to_string(calls.size()), zor::sip::SIP_STANDARD);
        call->GetBandwidthInfo().Reset();
        calls.push_back(call);
        return call;
    }
    std::shared_ptr<AudioStream> Audio() {
        auto stream = std::make_shared<AudioStream>(m_codecs, nullptr, KDMM_ALL);
        stream->make_payload_list();
        ActivateAllPayloads(stream->GetSendablePayloads());
        return stream;
    }

    std::shared_ptr<TestEndpointParts> parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<TestEndpoint> ep;
    std::vector<std::shared_ptr<EndpointCall>> calls;
    std::shared_ptr<CodecSettings> m_codecs = std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
};

TEST_F(EndpointCallBandwidthTest, ConfiguredLimitsStayInRangeAndInOrder) {
    using Setter = bool (EndpointCall::*)(unsigned);
    const Setter maxRx = &EndpointCall::SetMaximumReceiveBitrate;
    const Setter prefRx = &EndpointCall::SetPreferredReceiveBitrate;
    const Setter maxTx = &EndpointCall::SetMaximumTransmitBitrate;
    const Setter minTx = &EndpointCall::SetMinimumTransmitBitrate;
    struct Step {
        Setter set;
        unsigned kbps;
    };
    struct Case {
        const char* name;
        std::vector<Step> before;
        Step step;
        bool stored;
    };
    const Case cases[] = {
        {"below 24", {}, {maxRx, 23}, false},
        {"above 15360", {}, {maxRx, 15361}, false},
        {"lowest", {}, {maxRx, 24}, true},
        {"highest", {}, {maxRx, 15360}, true},
        {"0 clears", {{maxRx, 2000}}, {maxRx, 0}, true},
        {"max rx under preferred", {{prefRx, 2000}}, {maxRx, 1000}, false},
        {"preferred over max rx", {{maxRx, 1000}}, {prefRx, 2000}, false},
        {"preferred under max rx", {{maxRx, 1000}}, {prefRx, 1000}, true},
        {"max tx under min tx", {{minTx, 512}}, {maxTx, 256}, false},
        {"min tx over max tx", {{maxTx, 256}}, {minTx, 512}, false},
        {"min tx out of range", {}, {minTx, 10}, false},
    };
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto call = Call();
            for (const Step& s : c.before) {
                ASSERT_TRUE(((*call).*s.set)(s.kbps));
            }
            const EndpointObject::BandwidthInfo before = call->GetBandwidthInfo();
            EXPECT_EQ(((*call).*c.step.set)(c.step.kbps), c.stored);
            const EndpointObject::BandwidthInfo& after = call->GetBandwidthInfo();
            const auto value = [&](const EndpointObject::BandwidthInfo& info) {
                return c.step.set == maxRx    ? info.GetMaxReceive()
                       : c.step.set == prefRx ? info.GetPrefReceive()
                       : c.step.set == maxTx  ? info.GetMaxTransmit()
                                              : info.GetMinTransmit();
            };
            EXPECT_EQ(value(after), c.stored ? c.step.kbps : value(before));
        }

        auto call = Call();
        EXPECT_FALSE(call->configureReceiveAndTransmitBandwidth(10));
        EXPECT_TRUE(call->configureReceiveAndTransmitBandwidth(1000));
        EXPECT_TRUE(call->configureReceiveAndTransmitBandwidth(1000));
        const auto& info = call->GetBandwidthInfo();
        EXPECT_EQ(info.GetMaxReceive(), 1000u);
        EXPECT_EQ(info.GetPrefReceive(), 1000u);
        EXPECT_EQ(info.GetMaxTransmit(), 1000u);
        EXPECT_EQ(info.m_CurrentTransmit, 1000u);
    });
}

TEST_F(EndpointCallBandwidthTest, TransmitBandwidthFromThePeersSdp) {
    struct Case {
        const char* name;
        unsigned maxTx;
        unsigned minTx;
        // Session lines and media; no SDP at all when `session` is null.
        const char* session;
        const char* media;
        bool accepted;
        unsigned current;
        unsigned remote;
    };
    const char* const audio = "m=audio 4000 RTP/AVP 0\r\n";
    const Case cases[] = {
        {"AS 20000", 0, 0, "b=AS:20000\r\n", audio, true, 15360, 20000},
        {"no bandwidth line", 0, 0, "", audio, true, 4680, 4680},
        {"no SDP", 0, 0, nullptr, nullptr, true, 4680, 4680},
        {"TIAS in bit/s", 0, 0, "b=TIAS:64000\r\n", audio, true, 64, 64},
        {"media lines summed", 0, 0, "",
         "m=audio 4000 RTP/AVP 0\r\nb=AS:64\r\nm=video 4002 RTP/AVP 96\r\nb=AS:1000\r\n", true,
         1064, 1064},
        {"above the maximum", 1000, 0, "b=AS:2000\r\n", audio, true, 1000, 2000},
        {"below the minimum", 0, 512, "b=AS:256\r\n", audio, false, 777, 0},
    };
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto call = Call();
            ASSERT_TRUE(call->SetMaximumTransmitBitrate(c.maxTx));
            ASSERT_TRUE(call->SetMinimumTransmitBitrate(c.minTx));
            call->GetBandwidthInfo().m_CurrentTransmit = 777;
            std::unique_ptr<zor::sip::SdpSession> sdp;
            if (c.session != nullptr) {
                sdp = Sdp(c.session, c.media);
                ASSERT_NE(sdp, nullptr);
            }
            EXPECT_EQ(call->updateTransmitBandwidth(sdp.get()), c.accepted);
            EXPECT_EQ(call->GetBandwidthInfo().m_CurrentTransmit, c.current);
            EXPECT_EQ(call->GetBandwidthInfo().m_RemoteSessionBandwidth, c.remote);
        }
    });
}

TEST_F(EndpointCallBandwidthTest, ReceiveBandwidthAskedFor) {
    struct Case {
        const char* name;
        bool remoteOffer;
        unsigned remote;
        unsigned maxRx;
        unsigned prefRx;
        unsigned last;
        unsigned expected;
    };
    const Case cases[] = {
        {"local offer, nothing known", false, 0, 0, 0, 0, 15360},
        {"local offer, earlier agreement", false, 0, 0, 0, 1200, 1200},
        {"local offer, preferred", false, 0, 0, 3000, 1200, 3000},
        {"local offer, max under preferred", false, 0, 2000, 2000, 0, 2000},
        {"answer to 4680", true, 4680, 0, 0, 0, 4680},
        {"answer capped by max", true, 4680, 2000, 0, 0, 2000},
        {"answer to 20000", true, 20000, 0, 0, 0, 15360},
    };
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto call = Call();
            auto& info = call->GetBandwidthInfo();
            ASSERT_TRUE(call->SetMaximumReceiveBitrate(c.maxRx));
            ASSERT_TRUE(call->SetPreferredReceiveBitrate(c.prefRx));
            info.m_RemoteSessionBandwidth = c.remote;
            info.m_LastReceive = c.last;
            call->updateReceiveBandwidth(c.remoteOffer);
            EXPECT_EQ(info.m_CurrentReceive, c.expected);
        }
    });
}

TEST_F(EndpointCallBandwidthTest, AudioCodecChoiceKeepsDtmfAndComfortNoise) {
    OnLoop([&] {
        auto stream = Audio();
        const Strings all = Active(*stream);
        ASSERT_GT(all.size(), 2u) << ::testing::PrintToString(all);
        // Everything fits: one codec plus events and comfort noise.
        EndpointCall::updateAudioCodecsSelectionByBandwidth(*stream, 15360000, 0xFFFFFFFFu);
        const Strings one = Active(*stream);
        std::size_t codecs = 0;
        for (const std::string& name : one) {
            codecs += name != "telephone-event" && name != "CN";
        }
        EXPECT_EQ(codecs, 1u) << ::testing::PrintToString(one);
        EXPECT_NE(std::find(one.begin(), one.end(), "telephone-event"), one.end())
            << ::testing::PrintToString(one);

        // A cap under 64 kbit/s leaves no G.711 or G.722.
        auto capped = Audio();
        EndpointCall::updateAudioCodecsSelectionByBandwidth(*capped, 15360000, 40000);
        for (const auto& payload : capped->GetSendablePayloads()) {
            if (payload->IsActive()) {
                EXPECT_LE(payload->GetBitrate(), 40000u) << payload->get_encoding_name();
            }
        }
    });
}

TEST_F(EndpointCallBandwidthTest, MicrosoftPolicyOfTheSelectedPairCapsAudio) {
    const auto candidate = [](std::uint32_t send, std::uint32_t receive) {
        zor::fwt::IceCandidate c;
        auto policy = std::make_shared<zor::fwt::IceBandwidthPolicy>();
        policy->maxSendBandwidth = send;
        policy->maxReceiveBandwidth = receive;
        c.bandwidthPolicy = policy;
        return c;
    };
    struct Case {
        const char* name;
        std::uint32_t localSend, localReceive, remoteSend, remoteReceive;
        std::uint32_t send, receive;
        bool iceCompleted;
        std::uint32_t cap;  // highest active sendable bitrate allowed
    };
    const Case cases[] = {
        {"policy 500/600 with 400/300", 500, 600, 400, 300, 300, 400, true, 300000},
        {"policy 40/40", 40, 40, 40, 40, 40, 40, true, 40000},
        {"ICE not completed", 40, 40, 40, 40, 40, 40, false, 64000},
    };
    OnLoop([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            zor::fwt::IceCandidatePair pair(candidate(c.localSend, c.localReceive),
                                            candidate(c.remoteSend, c.remoteReceive), {}, true);
            ASSERT_TRUE(pair.hasMSBandwidthManagementPolicy());
            EXPECT_EQ(pair.getBandwidthPolicy().send, c.send);
            EXPECT_EQ(pair.getBandwidthPolicy().receive, c.receive);

            auto call = Call();
            auto session = std::make_shared<Session>();
            auto stream = Audio();
            stream->SetIceRtpPair(pair);
            stream->GetIceStream()->state =
                c.iceCompleted ? IceStream::COMPLETED : IceStream::FRESH;
            session->AddStream(stream);
            call->SetMediaSession(session);
            call->GetBandwidthInfo().m_CurrentTransmit = 1000;
            EXPECT_TRUE(call->reallocate_transmit_bandwidth());
            bool some = false;
            for (const auto& payload : stream->GetSendablePayloads()) {
                if (payload->IsActive() &&
                    payload->GetPayloadClass() != zor::medialib::PayloadClass::TELEPHONE_EVENT &&
                    payload->GetPayloadClass() != zor::medialib::PayloadClass::CN) {
                    some = true;
                    EXPECT_LE(payload->GetBitrate(), c.cap) << payload->get_encoding_name();
                }
            }
            EXPECT_TRUE(some);
        }
    });
}

}  // namespace
}  // namespace endpoint::test
