// Our answers to real peers' offers (tests/data/peers/<peer>-*.sdp): the
// audio and video streams read each offered description and write theirs
// back, the payload formats appended as the session translator does. The
// answers carry the expected codecs, payload types, keys, directions, ICE
// lines, rtcp-mux and RTCP feedback, and print -> read -> print stably.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/endpoint/WebRTCAudioStream.h"
#include "zor/endpoint/WebRTCVideoStream.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SdpValues.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipValues.h"
#include "zor/sip/TLSProfile.h"

namespace endpoint {
namespace {

using zor::net::inet_address;
using zor::sip::SdpDirection;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;
using zor::sip::SdpSetup;

enum class Keys { Plain, Sdes, Dtls };

// One answered format: payload type, encoding name and, for H.264, the
// packetization mode (-1 otherwise).
struct Format {
    unsigned int type;
    const char* name;
    int mode;
};

bool operator==(const Format& a, const Format& b) {
    return a.type == b.type && std::string(a.name) == b.name && a.mode == b.mode;
}

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.type << " " << f.name;
    if (f.mode >= 0) {
        *os << " mode " << f.mode;
    }
}

struct Fixture {
    const char* file;
    Keys keys;
    bool ice;      // the offer carries ICE credentials and candidates
    bool rtcpMux;  // every offered description carries a=rtcp-mux
    int result;    // of processing each description; non-zero: declined
    // The answered formats per description, in m= order (audio, video).
    std::vector<std::vector<Format>> formats;
    // The answered a=rtcp-fb values per description, in line order.
    std::vector<std::vector<std::string>> feedback;
};

const std::vector<Format> kBaresipAudio = {
    {0, "PCMU", -1}, {8, "PCMA", -1}, {96, "opus", -1}, {101, "telephone-event", -1}};
const std::vector<Format> kBaresipVideo = {{96, "H264", 0}, {97, "H264", 1}};
// The WebRTC video kind keeps its own order (receive order policy 0):
// packetization mode 1 first.
const std::vector<Format> kBaresipVideoWebRtc = {{97, "H264", 1}, {96, "H264", 0}};
const std::vector<Format> kLinphoneAudio = {
    {96, "opus", -1}, {0, "PCMU", -1}, {8, "PCMA", -1}, {101, "telephone-event", -1}};
const std::vector<Format> kLinphoneVideo = {{97, "H264", 0}};

// The feedback the peer offered that we take: baresip's "* nack pli" on
// video; linphone's nack pli, ccm fir (offered per payload type) and
// "* ccm tmmbr" on video. Neither peer offers video feedback on audio, and
// trr-int, nack sli and ack rpsi are not ours to answer.
using Feedback = std::vector<std::vector<std::string>>;
const std::vector<std::string> kNoFeedback = {};
const Feedback kBaresipFeedback = {kNoFeedback, {"* nack pli"}};
const std::vector<std::string> kLinphoneVideoFeedback = {"* nack pli", "* ccm fir", "* ccm tmmbr"};
const Feedback kLinphoneFeedback = {kNoFeedback, kLinphoneVideoFeedback};

const std::vector<std::vector<Format>> kBaresip = {kBaresipAudio, kBaresipVideo};
const std::vector<std::vector<Format>> kBaresipWebRtc = {kBaresipAudio, kBaresipVideoWebRtc};
const std::vector<std::vector<Format>> kLinphone = {kLinphoneAudio, kLinphoneVideo};

// file, keys, ICE offered, rtcp-mux offered, result, formats, feedback
const Fixture kFixtures[] = {
    {"baresip-av.sdp", Keys::Plain, false, true, 0, kBaresip, kBaresipFeedback},
    {"baresip-av-ice-mux.sdp", Keys::Plain, true, true, 0, kBaresip, kBaresipFeedback},
    {"baresip-av-sdes.sdp", Keys::Sdes, false, true, 0, kBaresip, kBaresipFeedback},
    {"baresip-av-sdes-ice-mux.sdp", Keys::Sdes, true, true, 0, kBaresip, kBaresipFeedback},
    // The WebRTC video kind's own goog-remb is not answered: baresip does
    // not offer it.
    {"baresip-av-dtls-ice-mux.sdp", Keys::Dtls, true, true, 0, kBaresipWebRtc, kBaresipFeedback},
    {"linphone-av.sdp", Keys::Plain, false, true, 0, kLinphone, kLinphoneFeedback},
    {"linphone-av-ice.sdp", Keys::Plain, true, true, 0, kLinphone, kLinphoneFeedback},
    {"linphone-av-sdes-ice.sdp", Keys::Sdes, true, true, 0, kLinphone, kLinphoneFeedback},
    {"linphone-av-dtls-avpf-ice.sdp", Keys::Dtls, true, true, 0, kLinphone, kLinphoneFeedback},
    // DTLS over UDP/TLS/RTP/SAVP (no feedback profile): the WebRTC kinds
    // decline it.
    {"linphone-av-dtls-ice.sdp", Keys::Dtls, true, true, 4, {{}, {}}, {{}, {}}},
    // libx264 High profile in packetization mode 1 on 96.
    {"ffmpeg-h264.sdp", Keys::Plain, false, false, 0, {{{96, "H264", 1}}}, {kNoFeedback}},
    {"ffmpeg-opus.sdp", Keys::Plain, false, false, 0, {{{97, "opus", -1}}}, {kNoFeedback}},
};

constexpr const char* kSuite80 = "AES_CM_128_HMAC_SHA1_80";
constexpr const char* kSuite32 = "AES_CM_128_HMAC_SHA1_32";
constexpr const char* kOurFingerprint =
    "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:"
    "88:99";
// A fresh session has no receive or session bitrate: the translator writes
// the formats receivable at 1000 kbit/s.
constexpr unsigned int kAnswerKbps = 1000;

std::string PeersDir() {
    return std::string(VELMORA_SOURCE_DIR) + "/lib/sdp/tests/data/peers/";
}

std::string Printed(const SdpSession& session) {
    SipStringPrinter printer;
    session.Print(printer);
    return printer.GetText();
}

std::unique_ptr<SdpSession> Read(const std::string& text) {
    return std::unique_ptr<SdpSession>(SdpSession::Scan(text));
}

std::shared_ptr<zor::sip::SRTPProfile> OurProfile(const char* suite, std::uint32_t tag) {
    auto profile = std::make_shared<zor::sip::SRTPProfile>();
    profile->suite = suite;
    profile->tag = tag;
    profile->key = std::make_shared<zor::sip::SRTPKey>();
    return profile;
}

std::shared_ptr<zor::fwt::IceCandidate> HostCandidate(std::int32_t component, const char* address,
                                                      std::uint32_t priority) {
    auto c = std::make_shared<zor::fwt::IceCandidate>();
    c->component = static_cast<zor::fwt::IceComponentType>(component);
    c->transportType = zor::net::ITT_UDP;
    c->address = zor::fwt::IceInetAddress(inet_address::from_string(address), false);
    c->type = zor::fwt::ICE_HOST_CANDIDATE;
    c->baseAddress = c->address;
    c->foundation = "1";
    c->priority = priority;
    c->carrierTransport = zor::net::ITT_UDP;
    return c;
}

// Our gathered ICE state: credentials and a host candidate for RTP and,
// unless RTCP shares the RTP port, one for RTCP on the next port.
void FillLocalIce(IceStream& ice, unsigned int port, bool rtcpMux) {
    ice.localUserFragment = "8hhY";
    ice.localPassword = "asd88fgpdd777uzjYhagZg";
    const std::string rtp = "192.0.2.1:" + std::to_string(port);
    const std::string rtcp = "192.0.2.1:" + std::to_string(port + 1);
    ice.localCandidates = {HostCandidate(1, rtp.c_str(), 2130706431)};
    if (!rtcpMux) {
        ice.localCandidates.push_back(HostCandidate(2, rtcp.c_str(), 2130706430));
    }
    ice.defaultCandidates = ice.localCandidates;
}

// The stream a call sets up for one offered description; rtcpMux: the call
// has RTCP multiplexing enabled.
std::unique_ptr<Stream> MakeStream(int mediaType, Keys keys, bool rtcpMux) {
    static const auto settings = std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
    static const auto performance = std::make_shared<MaxPerformanceInfo>();
    const auto channels = StreamTransportChannels::nothing();
    std::unique_ptr<Stream> stream;
    if (mediaType == SdpMediaChannel::MEDIA_AUDIO) {
        if (keys == Keys::Dtls) {
            stream = std::make_unique<WebRTCAudioStream>(settings, channels, KDMM_ALL);
        } else {
            stream = std::make_unique<AudioStream>(settings, channels, KDMM_ALL);
        }
    } else if (keys == Keys::Dtls) {
        stream = std::make_unique<WebRTCVideoStream>(zor::medialib::MEDIA_STREAM_VIDEO, settings,
                                                     channels, KDMM_ALL, performance);
    } else {
        stream = std::make_unique<VideoStream>(zor::medialib::MEDIA_STREAM_VIDEO, 0, settings,
                                               channels, KDMM_ALL, performance);
    }
    stream->make_payload_list();
    stream->SetRtcpMuxWanted(rtcpMux);
    switch (keys) {
        case Keys::Plain:
            stream->SetEncryptionPolicy(0);
            break;
        case Keys::Sdes:
            stream->SetEncryptionPolicy(1);
            stream->GetOfferedSrtpProfiles() = {OurProfile(kSuite80, 1), OurProfile(kSuite32, 2)};
            break;
        case Keys::Dtls: {
            // The call gives a WebRTC stream the DTLS transport.
            stream->SetTransport("UDP/TLS/RTP/SAVPF");
            auto ours = std::make_shared<zor::sip::TLSProfile>();
            ours->hashFunction = zor::encryption::HASH_FUNC_SHA256;
            ours->fingerprint = kOurFingerprint;
            stream->SetEncryptionPolicy(1);
            stream->SetLocalFingerprint(ours);
            break;
        }
    }
    return stream;
}

// What the session translator appends after the stream's hooks: the active
// receivable payloads in answer order, each with its rtpmap and fmtp lines.
void AppendFormats(const Stream& stream, SdpMediaChannel& description) {
    PayloadList payloads = stream.GetReceivablePayloads();
    Stream::sort_payloads_based_on_reliability(payloads, kAnswerKbps, false);
    for (const auto& payload : payloads) {
        if (!payload->IsActive() ||
            payload->GetReceivePriority(kAnswerKbps) == Payload::NO_PRIORITY) {
            continue;
        }
        payload->AddFormat(&description);
        payload->AddSdpRtpMapEntry(&description);
        payload->AddSdpFormatParameters(&description);
    }
}

struct Answered {
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<int> results;
    std::string text;  // our answer, printed
};

// Reads the offer's descriptions into fresh streams and writes our answer.
Answered Answer(const SdpSession& offer, Keys keys, bool fillIce, bool rtcpMux = true) {
    Answered answered;
    Session session;
    SdpSession body(1, 1, "-", SipHost(inet_address::from_string("192.0.2.1")));
    body.m_pConnection =
        std::make_unique<zor::sip::SdpConnectionInfo>(inet_address::from_string("192.0.2.1"));
    unsigned int port = 6000;
    for (const auto& offered : offer.m_MediaChannels) {
        auto stream = MakeStream(offered->m_nMediaType, keys, rtcpMux);
        if (!fillIce) {
            stream->SetIceStream(nullptr);
        }
        answered.results.push_back(stream->on_process_channel(offer, *offered, session, true));
        // A new stream answering an offer gathers its ICE state after
        // reading it (processing clears what it had).
        if (fillIce) {
            FillLocalIce(*stream->GetIceStream(), port, stream->IsRtcpMuxInUse());
        }
        auto description = std::make_shared<SdpMediaChannel>(stream->sdp_media_type(), port);
        description->m_sMediaName = stream->GetMediaName();
        description->SetTransport(stream->GetTransport());
        stream->on_create_channel(description.get(), session, false);
        AppendFormats(*stream, *description);
        body.m_MediaChannels.push_back(description);
        answered.streams.push_back(std::move(stream));
        port += 2;
    }
    answered.text = Printed(body);
    return answered;
}

// The encoding name of an answered format: its rtpmap, else the static table.
std::string EncodingName(const SdpMediaChannel& m, unsigned int type) {
    if (const auto* map = m.FindMapEntry(type)) {
        return map->GetEncodingName();
    }
    return type == 0 ? "PCMU" : type == 8 ? "PCMA" : "";
}

std::vector<Format> FormatsOf(const SdpMediaChannel& m, std::vector<std::string>& names) {
    std::vector<Format> formats;
    names.reserve(m.m_Formats.size());  // the formats point into the names
    for (unsigned int type : m.m_Formats) {
        names.push_back(EncodingName(m, type));
        int mode = -1;
        if (SipUtils::EqualIgnoreCase(names.back(), "H264")) {
            zor::sip::SdpH264AVCParameters h264;
            const auto* fmtp = m.FindFormatParameters(type);
            h264.parse(fmtp ? fmtp->GetParameters() : "");
            mode = h264.packetization_mode();
        }
        formats.push_back(Format{type, names.back().c_str(), mode});
    }
    return formats;
}

template <class T>
const T* SectionOrSession(const SdpSession& session, const SdpMediaChannel& m) {
    if (const auto* own = m.FindAttribute(T::kType)) {
        return static_cast<const T*>(own);
    }
    for (const auto& attribute : session.m_Attributes) {
        if (attribute->GetType() == T::kType) {
            return static_cast<const T*>(attribute.get());
        }
    }
    return nullptr;
}

SdpDirection::Direction DirectionOf(const SdpSession& session, const SdpMediaChannel& m) {
    const auto* direction = SectionOrSession<SdpDirection>(session, m);
    return direction ? direction->GetDirection() : SdpDirection::SENDRECV;
}

// The answered a=rtcp-fb values ("* nack pli", "97 nack" ...) in line order.
std::vector<std::string> FeedbackOf(const SdpMediaChannel& m) {
    std::vector<std::string> values;
    for (const auto& attribute : m.m_Attributes) {
        if (attribute->GetType() != zor::sip::SdpAttribute::RTCP_FEEDBACK) {
            continue;
        }
        SipStringPrinter printer;
        attribute->Print(printer);
        std::string line = printer.GetText();
        const std::string prefix = "a=rtcp-fb:";
        EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        line = line.substr(prefix.size());
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        values.push_back(line);
    }
    return values;
}

struct Case {
    Fixture fixture;
    bool fillIce;
    bool rtcpMux;  // the call has RTCP multiplexing enabled
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.fixture.file << (c.fillIce ? " with ICE" : "")
        << (c.rtcpMux ? "" : " without rtcp-mux");
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Fixture& f : kFixtures) {
        for (bool rtcpMux : {true, false}) {
            cases.push_back({f, false, rtcpMux});
            if (f.ice) {
                cases.push_back({f, true, rtcpMux});
            }
        }
    }
    return cases;
}

class SdpOurAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(SdpOurAnswers, ExpectedChoicesAndStablePrint) {
    const Fixture& f = GetParam().fixture;
    const bool fillIce = GetParam().fillIce;
    const bool rtcpMux = GetParam().rtcpMux;
    const std::string text = zor::test::ReadWholeFile(PeersDir() + f.file);
    auto offer = Read(text);
    ASSERT_TRUE(offer) << f.file;
    ASSERT_EQ(offer->m_MediaChannels.size(), f.formats.size());

    Answered answered = Answer(*offer, f.keys, fillIce, rtcpMux);
    auto answer = Read(answered.text);
    ASSERT_TRUE(answer) << answered.text;
    ASSERT_EQ(answer->m_MediaChannels.size(), offer->m_MediaChannels.size());
    // Print -> read -> print is stable.
    EXPECT_EQ(Printed(*answer), answered.text);

    for (std::size_t i = 0; i < offer->m_MediaChannels.size(); ++i) {
        const SdpMediaChannel& o = *offer->m_MediaChannels[i];
        const SdpMediaChannel& a = *answer->m_MediaChannels[i];
        const Stream& stream = *answered.streams[i];
        SCOPED_TRACE(SdpMediaChannel::MediaTypeText(o.m_nMediaType));
        EXPECT_EQ(answered.results[i], f.result);
        if (f.result != 0) {
            continue;
        }
        EXPECT_EQ(a.m_nMediaType, o.m_nMediaType);
        // Best-effort SRTP (crypto lines on RTP/AVP) is answered on RTP/SAVP.
        EXPECT_EQ(a.m_sTransport, f.keys == Keys::Sdes ? "RTP/SAVP" : o.m_sTransport);
        std::vector<std::string> names;
        EXPECT_EQ(FormatsOf(a, names), f.formats[i]) << answered.text;
        EXPECT_EQ(DirectionOf(*answer, a), DirectionOf(*offer, o));

        // Keys: SDES answers one line under the peer's first tag and suite
        // with our key; DTLS our fingerprint as the active side.
        const unsigned int cryptoLines = a.GetNumCryptoAttributes();
        if (f.keys == Keys::Sdes) {
            ASSERT_EQ(cryptoLines, 1u) << answered.text;
            const auto& theirs = o.FindCryptoAttribute(0)->GetProfile();
            const auto& ours = a.FindCryptoAttribute(0)->GetProfile();
            EXPECT_EQ(ours.tag, theirs.tag);
            EXPECT_EQ(ours.suite, theirs.suite);
            ASSERT_TRUE(ours.key && theirs.key);
            EXPECT_NE(ours.key->getKeyInBase64(), theirs.key->getKeyInBase64());
            ASSERT_TRUE(stream.GetSelectedSrtpProfile());
            EXPECT_EQ(ours.key->getKeyInBase64(),
                      stream.GetSelectedSrtpProfile()->key->getKeyInBase64());
        } else {
            EXPECT_EQ(cryptoLines, 0u) << answered.text;
        }
        const auto* fingerprint = SectionOrSession<zor::sip::SdpFingerprint>(*answer, a);
        if (f.keys == Keys::Dtls) {
            ASSERT_NE(fingerprint, nullptr) << answered.text;
            EXPECT_EQ(fingerprint->GetFingerprint(), kOurFingerprint);
            const auto* setup = SectionOrSession<SdpSetup>(*answer, a);
            ASSERT_NE(setup, nullptr) << answered.text;
            EXPECT_EQ(setup->GetRole(), SdpSetup::ACTIVE);
        } else {
            EXPECT_EQ(fingerprint, nullptr) << answered.text;
        }

        // ICE lines only from our filled ICE state.
        std::vector<std::shared_ptr<const zor::sip::IceCandidate>> candidates;
        a.GetIceCandidates(candidates);
        EXPECT_EQ(a.FindIceUserFragment() != nullptr, fillIce) << answered.text;
        EXPECT_EQ(a.FindIcePassword() != nullptr, fillIce) << answered.text;
        if (fillIce && a.FindIceUserFragment() != nullptr) {
            EXPECT_EQ(a.FindIceUserFragment()->GetValue(), "8hhY");
        }

        // rtcp-mux (RFC 5761): answered exactly when offered and enabled;
        // then RTCP goes to the peer's RTP port, ICE has no RTCP component
        // and no a=rtcp is written. Otherwise RTCP goes to the next port and
        // an ICE answer names its RTCP default candidate in a=rtcp.
        EXPECT_EQ(o.FindAttribute(zor::sip::SdpAttribute::RTCP_MUX) != nullptr, f.rtcpMux);
        const bool mux = rtcpMux && f.rtcpMux;
        EXPECT_EQ(a.FindAttribute(zor::sip::SdpAttribute::RTCP_MUX) != nullptr, mux)
            << answered.text;
        EXPECT_EQ(stream.IsRtcpMuxInUse(), mux);
        EXPECT_EQ(stream.IsRtcpMuxWanted(), mux);
        const auto& rtp = stream.GetRemoteRtpAddress();
        EXPECT_EQ(rtp.port(), o.m_nPort);
        EXPECT_EQ(stream.GetRemoteRtcpAddress().port(), mux ? rtp.port() : rtp.port() + 1);
        EXPECT_EQ(stream.GetRemoteRtcpAddress().to_address_string(), rtp.to_address_string());
        EXPECT_EQ(candidates.size(), fillIce ? (mux ? 1u : 2u) : 0u) << answered.text;
        for (const auto& candidate : candidates) {
            EXPECT_EQ(candidate->component, candidate->port == a.m_nPort ? 1u : 2u);
        }
        const auto* rtcpPort = static_cast<const zor::sip::SdpRtcpPort*>(
            a.FindAttribute(zor::sip::SdpAttribute::RTCP_PORT));
        EXPECT_EQ(rtcpPort != nullptr, fillIce && !mux) << answered.text;
        if (rtcpPort != nullptr) {
            EXPECT_EQ(rtcpPort->GetPort(), a.m_nPort + 1);
        }

        // RTCP feedback (RFC 4585): what the peer offered and the stream
        // takes, whatever the RTP profile, and nothing the peer did not
        // offer for an answered format.
        const std::vector<std::string> feedback = FeedbackOf(a);
        EXPECT_EQ(feedback, f.feedback[i]) << answered.text;
        for (const auto& attribute : a.m_Attributes) {
            if (attribute->GetType() != zor::sip::SdpAttribute::RTCP_FEEDBACK) {
                continue;
            }
            const auto& fb = static_cast<const zor::sip::SdpRtcpFeedbackCapability&>(*attribute);
            for (unsigned int type : a.m_Formats) {
                if (fb.GetFormat() == zor::sip::SdpRtcpFeedbackCapability::FORMAT_ALL ||
                    fb.GetPayloadType() == static_cast<std::int32_t>(type)) {
                    EXPECT_NE(o.FindRtcpFeedbackCapability(static_cast<std::uint8_t>(type),
                                                           fb.GetValueType()),
                              nullptr)
                        << "format " << type << " value " << fb.GetValueType();
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, SdpOurAnswers, ::testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name = info.param.fixture.file;
    name = name.substr(0, name.size() - 4) + (info.param.fillIce ? "_ice" : "") +
           (info.param.rtcpMux ? "" : "_nomux");
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return name;
});

// Generic NACK (RFC 4585) is answered for the format we take only when the
// peer offered it for that format or for all formats: linphone's offer with
// one nack line added to its audio or video description.
struct NackCase {
    const char* name;
    const char* audioLine;  // added to the audio description; empty: none
    const char* videoLine;  // added to the video description
    std::vector<std::string> audio;
    std::vector<std::string> video;
};

void PrintTo(const NackCase& c, std::ostream* os) {
    *os << c.name;
}

class SdpOurAnswersNack : public ::testing::TestWithParam<NackCase> {};

TEST_P(SdpOurAnswersNack, AnsweredForTheChosenFormatOnly) {
    const NackCase& c = GetParam();
    std::string text = zor::test::ReadWholeFile(PeersDir() + "linphone-av.sdp");
    const std::size_t video = text.find("m=video");
    ASSERT_NE(video, std::string::npos);
    text += std::string(c.videoLine).empty() ? "" : std::string(c.videoLine) + "\r\n";
    text.insert(video, std::string(c.audioLine).empty() ? "" : std::string(c.audioLine) + "\r\n");
    auto offer = Read(text);
    ASSERT_TRUE(offer);
    ASSERT_EQ(offer->m_MediaChannels.size(), 2u);

    Answered answered = Answer(*offer, Keys::Plain, false);
    ASSERT_EQ(answered.results, (std::vector<int>{0, 0}));
    auto answer = Read(answered.text);
    ASSERT_TRUE(answer) << answered.text;
    EXPECT_EQ(Printed(*answer), answered.text);
    EXPECT_EQ(FeedbackOf(*answer->m_MediaChannels[0]), c.audio) << answered.text;
    EXPECT_EQ(FeedbackOf(*answer->m_MediaChannels[1]), c.video) << answered.text;

    // The video payload we answered keeps retransmission exactly when the
    // answer announces it.
    const bool videoNack = std::find(c.video.begin(), c.video.end(), "* nack") != c.video.end();
    for (const auto& payload : answered.streams[1]->GetReceivablePayloads()) {
        if (payload->IsActive()) {
            EXPECT_EQ((payload->GetRtcpFeedback() & SdpMediaChannel::SDP_FB_NACK) != 0, videoNack)
                << payload->GetPayloadType();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Linphone, SdpOurAnswersNack,
    ::testing::Values(
        NackCase{"VideoAll",
                 "",
                 "a=rtcp-fb:* nack",
                 {},
                 {"* nack pli", "* ccm fir", "* ccm tmmbr", "* nack"}},
        NackCase{"VideoChosenFormat",
                 "",
                 "a=rtcp-fb:97 nack",
                 {},
                 {"* nack pli", "* ccm fir", "* ccm tmmbr", "* nack"}},
        NackCase{"VideoOtherFormat", "", "a=rtcp-fb:96 nack", {}, kLinphoneVideoFeedback},
        NackCase{"AudioAll", "a=rtcp-fb:* nack", "", {"* nack"}, kLinphoneVideoFeedback}),
    [](const auto& info) { return std::string(info.param.name); });

// libx264's offer is answered by our receivable High-profile payload in
// packetization mode 1, renumbered to ffmpeg's 96.
TEST(SdpOurAnswersFfmpeg, H264AVCPM1AnsweredOnFfmpegsPayloadType) {
    auto offer = Read(zor::test::ReadWholeFile(PeersDir() + "ffmpeg-h264.sdp"));
    ASSERT_TRUE(offer);
    Answered answered = Answer(*offer, Keys::Plain, false);
    ASSERT_EQ(answered.results, std::vector<int>{0});
    std::vector<unsigned int> active;
    for (const auto& payload : answered.streams[0]->GetReceivablePayloads()) {
        if (payload->IsActive()) {
            active.push_back(payload->GetPayloadType());
            const auto* pm1 = dynamic_cast<const H264AVCPM1*>(payload.get());
            ASSERT_NE(pm1, nullptr) << payload->GetPayloadType();
            EXPECT_EQ(pm1->GetParameters().packetization_mode(), 1);
            EXPECT_EQ(pm1->GetParameters().profile(), 100);
        }
    }
    EXPECT_EQ(active, std::vector<unsigned int>{96});
}

// ffmpeg's Opus is answered on its own payload type 97.
TEST(SdpOurAnswersFfmpeg, OpusOnFfmpegsPayloadType) {
    auto offer = Read(zor::test::ReadWholeFile(PeersDir() + "ffmpeg-opus.sdp"));
    ASSERT_TRUE(offer);
    Answered answered = Answer(*offer, Keys::Plain, false);
    ASSERT_EQ(answered.results, std::vector<int>{0});
    auto best = answered.streams[0]->GetHighestPrioritySendableCodecPayload();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->GetPayloadClass(), zor::medialib::PayloadClass::OPUS);
    EXPECT_EQ(best->GetPayloadType(), 97u);
}

}  // namespace
}  // namespace endpoint
