/*
 * Assembles SDP offers for a fixed table of variants and prints them as text. A caller takes a row
 * from OurOfferVariants, or finds it by name, and hands it to PrintOurOffer, which has
 * BuildOurOffer create the session. Session-wide attributes go in first, then the audio and the
 * video channel, and both channel builders end by letting AddTransport append what the row's
 * security and ICE flags ask for. Attributes are appended in call order, so moving a call changes
 * the offer.
 */
#include "OurOffers.h"

#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpOpusParameters.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipValues.h"

namespace zor::sip::test {

const char* const kOfferAudioKey = "WnD7c1ksDGs+2ppQ8dOnRVWK7nOjJH4tP8uR/o1C";
const char* const kOfferVideoKey = "tU2qdlhR/f6oksUcbgV/HCihVN68PdR5ywSkglAN";
const char* const kOfferFingerprint =
    "4F:0B:7E:52:C8:19:A3:6D:90:E2:15:BB:3C:74:D1:08:6A:F9:22:5E:C0:83:1D:47:B6:39:EA:05:7C:91:"
    "D4:28";

namespace {

constexpr char kAddress[] = "127.0.0.1";
constexpr unsigned int kAudioPort = 27500;
constexpr unsigned int kVideoPort = 27502;

// T cannot be deduced, so callers name the attribute type and the remaining arguments go to its
// constructor.
template <class T, class... Args>
void Add(SdpMediaChannel& m, Args&&... args) {
    m.m_Attributes.push_back(std::make_shared<T>(std::forward<Args>(args)...));
}

// Reads the channel's port, so the channel must be constructed with it first. The foundation tells
// the two channels' candidates apart: 1 for audio, 2 for video.
void AddTransport(SdpMediaChannel& m, const OurOfferVariant& variant, const char* key,
                  unsigned int foundation) {
    switch (variant.security) {
        case OfferSecurity::Plain:
            m.SetTransport("RTP/AVP");
            break;
        case OfferSecurity::Sdes: {
            m.SetTransport("RTP/SAVP");
            SRTPProfile profile;
            profile.tag = 1;
            profile.suite = "AES_CM_128_HMAC_SHA1_80";
            profile.key = std::make_shared<SRTPKey>(key);
            Add<SdpCryptoAttribute>(m, profile);
            break;
        }
        case OfferSecurity::Dtls:
            m.SetTransport("UDP/TLS/RTP/SAVPF");
            // ACTPASS leaves the choice of DTLS role to the answerer. The matching fingerprint is
            // not added here but once for the whole session, in BuildOurOffer.
            Add<SdpSetup>(m, SdpSetup::ACTPASS);
            break;
    }
    if (!variant.ice) {
        return;
    }
    Add<SdpRtcpMultiplexing>(m);
    // Component 1 is RTP and 2 is RTCP. The ports follow from the media port: audio gets 27500 and
    // 27501, video 27502 and 27503, so the two media ports must stay at least two apart.
    for (std::uint32_t component = 1; component <= 2; ++component) {
        auto candidate = std::make_shared<IceCandidate>();
        candidate->foundation = std::to_string(foundation);
        candidate->component = component;
        candidate->transport = "UDP";
        candidate->address = kAddress;
        candidate->port = m.m_nPort + component - 1;
        // RTP ranks above RTCP: component 1 gets 2130706431 and component 2 gets 2130706430.
        candidate->priority = 2130706431u - component + 1;
        candidate->type = ICE_CANDIDATE_HOST;
        Add<SdpIceCandidate>(m, candidate, false, false);
    }
}

std::shared_ptr<SdpMediaChannel> Audio(const OurOfferVariant& variant) {
    auto m = std::make_shared<SdpMediaChannel>(SdpMediaChannel::MEDIA_AUDIO, kAudioPort);
    m->m_Formats = {0, 8, kOfferOpus, kOfferTelephoneEvent};
    Add<SdpRtpMapEntry>(*m, 0u, "PCMU", 8000u);
    Add<SdpRtpMapEntry>(*m, 8u, "PCMA", 8000u);
    // RFC 7587 fixes opus at 48000 and two channels in the rtpmap, whatever is really sent.
    Add<SdpRtpMapEntry>(*m, kOfferOpus, "opus", 48000u, 2);
    Add<SdpFormatParameters>(*m, kOfferOpus, SdpOpusParameters(40000, true).save());
    Add<SdpRtpMapEntry>(*m, kOfferTelephoneEvent, "telephone-event", 8000u);
    Add<SdpFormatParameters>(*m, kOfferTelephoneEvent, "0-15");
    Add<SdpIntValue>(*m, SdpIntValue::PTIME, 20);
    Add<SdpDirection>(*m, SdpDirection::SENDRECV);
    AddTransport(*m, variant, kOfferAudioKey, 1);
    return m;
}

std::string H264(int packetizationMode) {
    SdpH264AVCParameters parameters;
    parameters.set_defaults();
    parameters.set_profile(SdpH264Parameters::PROFILE_BASELINE);
    parameters.set_level(SdpH264Parameters::LEVEL_3_1);
    parameters.set_packetization_mode(packetizationMode);
    return parameters.save();
}

std::shared_ptr<SdpMediaChannel> Video(const OurOfferVariant& variant) {
    auto m = std::make_shared<SdpMediaChannel>(SdpMediaChannel::MEDIA_VIDEO, kVideoPort);
    // Formats are listed in order of preference, so mode 1 (97) comes before mode 0 (96).
    m->m_Formats = {kOfferH264Mode1, kOfferH264Mode0};
    Add<SdpRtpMapEntry>(*m, kOfferH264Mode1, "H264", 90000u);
    Add<SdpFormatParameters>(*m, kOfferH264Mode1, H264(1));
    Add<SdpRtpMapEntry>(*m, kOfferH264Mode0, "H264", 90000u);
    Add<SdpFormatParameters>(*m, kOfferH264Mode0, H264(0));
    // FORMAT_ALL lets one line per feedback kind cover both payload types.
    Add<SdpRtcpFeedbackCapability>(*m, SdpRtcpFeedbackCapability::NACK_PLI,
                                   SdpRtcpFeedbackCapability::FORMAT_ALL);
    Add<SdpRtcpFeedbackCapability>(*m, SdpRtcpFeedbackCapability::CCM_FIR,
                                   SdpRtcpFeedbackCapability::FORMAT_ALL);
    Add<SdpDirection>(*m, SdpDirection::SENDRECV);
    AddTransport(*m, variant, kOfferVideoKey, 2);
    return m;
}

}  // namespace

const std::vector<OurOfferVariant>& OurOfferVariants() {
    // Built once, on the first call, and kept until the program ends, so the pointers
    // FindOurOfferVariant returns stay valid.
    static const std::vector<OurOfferVariant> variants = {
        {"av", OfferSecurity::Plain, false},
        {"av-sdes", OfferSecurity::Sdes, false},
        {"av-ice-mux", OfferSecurity::Plain, true},
        {"av-sdes-ice-mux", OfferSecurity::Sdes, true},
        {"av-dtls-ice-mux", OfferSecurity::Dtls, true},
    };
    return variants;
}

// The comparison is exact and case-sensitive. An unknown name gives nullptr, which the caller must
// check for.
const OurOfferVariant* FindOurOfferVariant(const std::string& name) {
    for (const auto& variant : OurOfferVariants()) {
        if (name == variant.name) {
            return &variant;
        }
    }
    return nullptr;
}

std::unique_ptr<SdpSession> BuildOurOffer(const OurOfferVariant& variant) {
    auto session =
        std::make_unique<SdpSession>(1840461001u, 1u, "velmora", SipHost(SipHost::IPV4, kAddress));
    session->m_pConnection = std::make_unique<SdpConnectionInfo>(ToInetAddress(kAddress));
    // The ICE credentials stand at session level and serve both channels, while the candidates are
    // added per channel.
    if (variant.ice) {
        session->m_Attributes.push_back(std::make_shared<SdpIceUserFragment>("vlm7"));
        session->m_Attributes.push_back(
            std::make_shared<SdpIcePassword>("k3Pq8sWz1Xc5Rb7Nd9Lf2Ht4"));
    }
    if (variant.security == OfferSecurity::Dtls) {
        session->m_Attributes.push_back(
            std::make_shared<SdpFingerprint>(zor::encryption::HASH_FUNC_SHA256, kOfferFingerprint));
    }
    session->m_MediaChannels.push_back(Audio(variant));
    session->m_MediaChannels.push_back(Video(variant));
    return session;
}

std::string PrintOurOffer(const OurOfferVariant& variant) {
    SipStringPrinter printer;
    BuildOurOffer(variant)->Print(printer);
    return printer.GetText();
}

std::string OurOfferFile(const OurOfferVariant& variant) {
    return std::string("our-offer-") + variant.name + ".sdp";
}

}  // namespace zor::sip::test
