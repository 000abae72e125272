// Offers real peers send (tests/data/peers, captured by capture.sh there):
// what the session reader takes from them, and print -> read -> print stable.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipPrinter.h"

using namespace zor::sip;

namespace {

// Parses recorded peer offers and compares each with a row of expected values, then checks that
// printing settles after one pass. The table kOffers drives it all: a row names a fixture and
// lists its sections in file order, and the single parameterised test runs once per row. File text
// goes through Scan into a session, whose sections are matched by index with the row, and the
// session is then printed, scanned and printed again. A new capture needs a new row and no new
// code.
std::string Printed(const SdpSession& session) {
    SipStringPrinter printer;
    session.Print(printer);
    return printer.GetText();
}

// What one m= section must hold. Rows fill it by position, so the field order is part of the
// table: "4, 4, true" means four crypto lines, four candidates and rtcp-mux. Swapping the two
// counts would still compile.
struct MediaExpect {
    SdpMediaChannel::MediaType type;
    SdpTransportType transport;
    std::vector<unsigned int> formats;
    unsigned int cryptos;
    std::size_t candidates;
    bool rtcpMux;
};

struct PeerOffer {
    const char* file;
    bool iceCredentials;  // session-level ufrag and pwd
    // One flag covers the whole file but is tested for each section, so a fingerprint must be
    // visible to all sections or to none.
    bool fingerprint;     // a DTLS fingerprint in the section or at session level
    std::vector<MediaExpect> media;
};

constexpr auto A = SdpMediaChannel::MEDIA_AUDIO;
constexpr auto V = SdpMediaChannel::MEDIA_VIDEO;

// The lists follow the order of the m= line and are compared as whole vectors. Payload numbers
// belong to their section: 96 stands in both the audio and the video list, so it has to be looked
// up in the right section.
const std::vector<unsigned int> kBaresipAudio{0, 8, 96, 101};
const std::vector<unsigned int> kBaresipVideo{96, 97, 34, 98, 99, 100};
const std::vector<unsigned int> kLinphoneAudio{96, 97, 98, 0, 8, 18, 99, 100, 101};
const std::vector<unsigned int> kLinphoneVideo{96, 97};

// The rows copy the vectors above, which must therefore be defined first. The baresip and linphone
// rows expect rtcp-mux even without ICE; the two ffmpeg rows do not.
const PeerOffer kOffers[] = {
    {"baresip-av.sdp",
     false,
     false,
     {{A, SDP_TRANSPORT_RTP_AVP, kBaresipAudio, 0, 0, true},
      {V, SDP_TRANSPORT_RTP_AVP, kBaresipVideo, 0, 0, true}}},
    {"baresip-av-ice-mux.sdp",
     true,
     false,
     {{A, SDP_TRANSPORT_RTP_AVP, kBaresipAudio, 0, 1, true},
      {V, SDP_TRANSPORT_RTP_AVP, kBaresipVideo, 0, 1, true}}},
    {"baresip-av-sdes.sdp",
     false,
     false,
     {{A, SDP_TRANSPORT_RTP_SAVP, kBaresipAudio, 1, 0, true},
      {V, SDP_TRANSPORT_RTP_SAVP, kBaresipVideo, 1, 0, true}}},
    // Best-effort SDES: keys offered over RTP/AVP.
    {"baresip-av-sdes-ice-mux.sdp",
     true,
     false,
     {{A, SDP_TRANSPORT_RTP_AVP, kBaresipAudio, 1, 1, true},
      {V, SDP_TRANSPORT_RTP_AVP, kBaresipVideo, 1, 1, true}}},
    {"baresip-av-dtls-ice-mux.sdp",
     true,
     true,
     {{A, SDP_TRANSPORT_UDP_TLS_RTP_SAVPF, kBaresipAudio, 0, 1, true},
      {V, SDP_TRANSPORT_UDP_TLS_RTP_SAVPF, kBaresipVideo, 0, 1, true}}},
    {"linphone-av.sdp",
     false,
     false,
     {{A, SDP_TRANSPORT_RTP_AVP, kLinphoneAudio, 0, 0, true},
      {V, SDP_TRANSPORT_RTP_AVP, kLinphoneVideo, 0, 0, true}}},
    {"linphone-av-ice.sdp",
     true,
     false,
     {{A, SDP_TRANSPORT_RTP_AVP, kLinphoneAudio, 0, 4, true},
      {V, SDP_TRANSPORT_RTP_AVP, kLinphoneVideo, 0, 4, true}}},
    {"linphone-av-sdes-ice.sdp",
     true,
     false,
     {{A, SDP_TRANSPORT_RTP_SAVP, kLinphoneAudio, 4, 4, true},
      {V, SDP_TRANSPORT_RTP_SAVP, kLinphoneVideo, 4, 4, true}}},
    // UDP/TLS/RTP/SAVP has no number of its own.
    {"linphone-av-dtls-ice.sdp",
     true,
     true,
     {{A, SDP_TRANSPORT_UNKNOWN, kLinphoneAudio, 0, 4, true},
      {V, SDP_TRANSPORT_UNKNOWN, kLinphoneVideo, 0, 4, true}}},
    {"linphone-av-dtls-avpf-ice.sdp",
     true,
     true,
     {{A, SDP_TRANSPORT_UDP_TLS_RTP_SAVPF, kLinphoneAudio, 0, 4, true},
      {V, SDP_TRANSPORT_UDP_TLS_RTP_SAVPF, kLinphoneVideo, 0, 4, true}}},
    {"ffmpeg-h264.sdp", false, false, {{V, SDP_TRANSPORT_RTP_AVP, {96}, 0, 0, false}}},
    {"ffmpeg-opus.sdp", false, false, {{A, SDP_TRANSPORT_RTP_AVP, {97}, 0, 0, false}}},
};

class SdpPeerOffers : public ::testing::TestWithParam<PeerOffer> {};

TEST_P(SdpPeerOffers, ReadAsOfferedAndPrintedStably) {
    const PeerOffer& offer = GetParam();
    const std::string text = zor::test::ReadWholeFile(std::string(VELMORA_SOURCE_DIR) +
                                                      "/lib/sdp/tests/data/peers/" + offer.file);
    ASSERT_FALSE(text.empty()) << offer.file;
    // Scan returns a raw pointer that the caller owns. A null result ends the test at the next
    // line, before the session is used.
    std::unique_ptr<SdpSession> session(SdpSession::Scan(text));
    ASSERT_TRUE(session);

    // These look at the session level alone: credentials placed just inside a section would not
    // satisfy a row that expects them. User fragment and password are checked apart, so a lone one
    // fails too.
    EXPECT_EQ(session->FindIceUserFragment() != nullptr, offer.iceCredentials);
    EXPECT_EQ(session->FindIcePassword() != nullptr, offer.iceCredentials);
    // Fatal, since the loop indexes both lists with the same number.
    ASSERT_EQ(session->m_MediaChannels.size(), offer.media.size());
    for (std::size_t i = 0; i < offer.media.size(); ++i) {
        SCOPED_TRACE("m= section " + std::to_string(i));
        const SdpMediaChannel& m = *session->m_MediaChannels[i];
        const MediaExpect& want = offer.media[i];
        EXPECT_EQ(m.m_nMediaType, want.type);
        // When the enum differs, the raw transport text is shown as well, which tells more than a
        // number if the reader did not recognise it.
        EXPECT_EQ(m.m_nTransportType, want.transport) << m.m_sTransport;
        EXPECT_EQ(m.m_Formats, want.formats);
        EXPECT_EQ(m.GetNumCryptoAttributes(), want.cryptos);
        std::vector<std::shared_ptr<const IceCandidate>> candidates;
        m.GetIceCandidates(candidates);
        EXPECT_EQ(candidates.size(), want.candidates);
        EXPECT_EQ(m.FindAttribute(SdpAttribute::RTCP_MUX) != nullptr, want.rtcpMux);
        // A fingerprint at session level applies to all sections, so it counts as well as one in
        // the section itself.
        bool fingerprint = m.GetNumCryptoFingerprints() > 0;
        for (const auto& attribute : session->m_Attributes) {
            fingerprint = fingerprint || attribute->GetType() == SdpAttribute::FINGERPRINT;
        }
        EXPECT_EQ(fingerprint, offer.fingerprint);
        // Every payload type that has an rtpmap line is found by number.
        for (unsigned int pt : want.formats) {
            // The text is the test's own source of truth: a number without an rtpmap line, as
            // static types such as 0 and 8 may be, is not required to have an entry. The space
            // after the number makes the match exact, so 10 would not match "a=rtpmap:101 ". The
            // search spans the whole file, not just this section.
            if (text.find("a=rtpmap:" + std::to_string(pt) + " ") != std::string::npos) {
                EXPECT_NE(m.FindMapEntry(pt), nullptr) << pt;
            }
        }
    }

    // The first print is compared with the second and not with the captured text, so the printer
    // may normalise a peer's spelling as long as its own output reads back unchanged.
    const std::string first = Printed(*session);
    std::unique_ptr<SdpSession> again(SdpSession::Scan(first));
    ASSERT_TRUE(again);
    EXPECT_EQ(Printed(*again), first);
    // Two prints could agree after both lost a section, so the count is checked against the row
    // once more.
    EXPECT_EQ(again->m_MediaChannels.size(), offer.media.size());
}

INSTANTIATE_TEST_SUITE_P(Peers, SdpPeerOffers, ::testing::ValuesIn(kOffers), [](const auto& info) {
    std::string name = info.param.file;
    // Test names may not hold dots or dashes, so the name is cut at the first dot and dashes
    // become underscores: "baresip-av-sdes.sdp" gives baresip_av_sdes. Files that differ just
    // after the first dot would clash.
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return name;
});

}  // namespace
