// Our printed offers (tests/data/peers/our-offer-*.sdp) and the answers real
// peers gave to them (<peer>-answer-<variant>.sdp, captured by capture.sh
// there): what the session reader takes from each answer, checked against the
// offer, print -> read -> print stable, and one offer delivered live.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "OurOffers.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

using namespace zor::sip;
using namespace zor::sip::test;

namespace {

// Checks SDP offer and answer handling against text fixtures and, where the tools are installed,
// against a running peer. Offer variants are printed, compared with their fixtures and read back;
// recorded answers are then parsed and set against the offer fixture of the same variant.
// CheckAnswer does that comparison section by section, while AsWePrintIt turns the recorded text
// into what the printer should give back. The live test builds its own call: baresip must be ready
// before SIPp starts, and SIPp must finish before its trace is searched for the answer.
std::string PeersDir() {
    return std::string(VELMORA_SOURCE_DIR) + "/lib/sdp/tests/data/peers/";
}

std::string Printed(const SdpSession& session) {
    SipStringPrinter printer;
    session.Print(printer);
    return printer.GetText();
}

// Takes ownership of the raw pointer Scan returns. Callers test the result for null before they
// use it.
std::unique_ptr<SdpSession> Read(const std::string& text) {
    return std::unique_ptr<SdpSession>(SdpSession::Scan(text));
}

// With VELMORA_WRITE_OUR_OFFERS=<dir> the offers are written there instead
// (capture.sh regenerates the fixtures this way).
TEST(SdpOurOffers, FixturesAreWhatWePrint) {
    // The variable is read once, before the loop, so a run either writes all variants or compares
    // all of them. A writing run makes no comparison, so its pass says nothing about the fixtures.
    const char* out = std::getenv("VELMORA_WRITE_OUR_OFFERS");
    for (const auto& variant : OurOfferVariants()) {
        SCOPED_TRACE(variant.name);
        const std::string printed = PrintOurOffer(variant);
        if (out != nullptr) {
            zor::test::WriteWholeFile(std::string(out) + "/" + OurOfferFile(variant), printed);
            continue;
        }
        // The comparison is byte for byte, so a change in attribute order or line ends in the
        // printer fails here. The recorded answers are checked against these same files, which
        // ties them to what the code prints now.
        EXPECT_EQ(zor::test::ReadWholeFile(PeersDir() + OurOfferFile(variant)), printed);
    }
}

TEST(SdpOurOffers, ReadBackAsBuilt) {
    for (const auto& variant : OurOfferVariants()) {
        SCOPED_TRACE(variant.name);
        const std::string printed = PrintOurOffer(variant);
        auto offer = Read(printed);
        ASSERT_TRUE(offer);
        // Reading and printing again must give the same bytes, so anything the reader drops or
        // reorders shows up even when no check below looks at it.
        EXPECT_EQ(Printed(*offer), printed);
        ASSERT_EQ(offer->m_MediaChannels.size(), 2u);
        // One flag drives three expectations: session-level ICE credentials, rtcp-mux in both
        // sections and two candidates per section. A variant with ICE but without rtcp-mux would
        // need a flag of its own.
        EXPECT_EQ(offer->FindIceUserFragment() != nullptr, variant.ice);
        for (const auto& m : offer->m_MediaChannels) {
            EXPECT_EQ(m->GetNumCryptoAttributes(),
                      variant.security == OfferSecurity::Sdes ? 1u : 0u);
            EXPECT_EQ(m->FindAttribute(SdpAttribute::RTCP_MUX) != nullptr, variant.ice);
            std::vector<std::shared_ptr<const IceCandidate>> candidates;
            m->GetIceCandidates(candidates);
            EXPECT_EQ(candidates.size(), variant.ice ? 2u : 0u);
        }
    }
}

constexpr auto A = SdpMediaChannel::MEDIA_AUDIO;

// One recorded answer and the formats it must contain. The peer and variant strings also form the
// fixture name: "baresip" and "av-sdes" give baresip-answer-av-sdes.sdp. The variant must also be
// a name FindOurOfferVariant knows, since that is how the matching offer is found.
struct PeerAnswer {
    const char* peer;
    const char* variant;
    // The m= format lists the peer answered with.
    std::vector<unsigned int> audio;
    std::vector<unsigned int> video;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// output, so it has to stay in the namespace of PeerAnswer.
void PrintTo(const PeerAnswer& answer, std::ostream* os) {
    *os << answer.peer << "-answer-" << answer.variant;
}

// The order counts, because the lists are compared as whole vectors: the same payload types in
// another order would fail. These vectors must also stay above kAnswers, which copies them during
// dynamic initialisation, and that runs in order of definition within a source file.
const std::vector<unsigned int> kAll = {0, 8, kOfferOpus, kOfferTelephoneEvent};
const std::vector<unsigned int> kBothH264 = {kOfferH264Mode1, kOfferH264Mode0};
const std::vector<unsigned int> kH264Mode1 = {kOfferH264Mode1};

// The two peers differ in video: the baresip rows keep both H.264 formats, while the linphone rows
// keep just the packetization mode 1 format. Audio is the same in all rows.
const PeerAnswer kAnswers[] = {
    {"baresip", "av", kAll, kBothH264},
    {"baresip", "av-sdes", kAll, kBothH264},
    {"baresip", "av-ice-mux", kAll, kBothH264},
    {"baresip", "av-sdes-ice-mux", kAll, kBothH264},
    {"baresip", "av-dtls-ice-mux", kAll, kBothH264},
    {"linphone", "av", kAll, kH264Mode1},
    {"linphone", "av-sdes", kAll, kH264Mode1},
    {"linphone", "av-ice-mux", kAll, kH264Mode1},
    {"linphone", "av-sdes-ice-mux", kAll, kH264Mode1},
    {"linphone", "av-dtls-ice-mux", kAll, kH264Mode1},
};

// The encoding name of a payload type: its rtpmap line, else the static
// table for the two we offer without one.
std::string EncodingName(const SdpMediaChannel& m, unsigned int pt) {
    // An rtpmap line wins even for 0 and 8, so a peer that maps them explicitly is judged by the
    // name it wrote. A number with neither a map nor a static name gives an empty string.
    if (const SdpRtpMapEntry* map = m.FindMapEntry(pt)) {
        return map->GetEncodingName();
    }
    return pt == 0 ? "PCMU" : pt == 8 ? "PCMA" : "";
}

// The section's attribute of the kind, else the session's.
template <class T>
const T* SectionOrSession(const SdpSession& session, const SdpMediaChannel& m) {
    // A section's own attribute overrides the session's, as SDP scoping asks. The cast relies on
    // kType naming the one class that is stored under that type. The pointer returned still
    // belongs to the session or section, so it must not outlive them.
    if (const SdpAttribute* own = m.FindAttribute(T::kType)) {
        return static_cast<const T*>(own);
    }
    for (const auto& attribute : session.m_Attributes) {
        if (attribute->GetType() == T::kType) {
            return static_cast<const T*>(attribute.get());
        }
    }
    return nullptr;
}

// sendrecv when neither the section nor the session says otherwise.
SdpDirection::Direction DirectionOf(const SdpSession& session, const SdpMediaChannel& m) {
    // SDP makes sendrecv the default, so a peer that leaves the direction out has still agreed to
    // media both ways.
    const auto* direction = SectionOrSession<SdpDirection>(session, m);
    return direction ? direction->GetDirection() : SdpDirection::SENDRECV;
}

// What an answer to our offer must hold, section by section.
void CheckAnswer(const SdpSession& offer, const SdpSession& answer, const OurOfferVariant& variant,
                 const PeerAnswer& expect) {
    // Answer sections pair with offer sections by position, so the counts must match before both
    // lists are indexed with the same number. A fatal assertion here or below leaves this helper
    // alone; the calling test still goes on to its printing checks.
    ASSERT_EQ(answer.m_MediaChannels.size(), offer.m_MediaChannels.size());
    // ICE needs both the user fragment and the password, so one without the other counts as none.
    // Session-level credentials serve all sections and are therefore looked up once, outside the
    // loop.
    const bool sessionIce = answer.FindIceUserFragment() && answer.FindIcePassword();
    for (std::size_t i = 0; i < offer.m_MediaChannels.size(); ++i) {
        const SdpMediaChannel& o = *offer.m_MediaChannels[i];
        const SdpMediaChannel& a = *answer.m_MediaChannels[i];
        SCOPED_TRACE(SdpMediaChannel::MediaTypeText(o.m_nMediaType));
        EXPECT_EQ(a.m_nMediaType, o.m_nMediaType);
        // In an answer, port 0 refuses the section while keeping its place in the list, so a
        // matching section count alone does not show that the media was accepted.
        EXPECT_NE(a.m_nPort, 0u) << "declined";
        EXPECT_EQ(a.m_nTransportType, o.m_nTransportType) << a.m_sTransport;
        EXPECT_EQ(a.m_sTransport, o.m_sTransport);
        EXPECT_EQ(a.m_Formats, o.m_nMediaType == A ? expect.audio : expect.video);
        EXPECT_EQ(DirectionOf(answer, a), SdpDirection::SENDRECV);

        // Every answered payload type is one we offered, with our encoding.
        for (unsigned int pt : a.m_Formats) {
            SCOPED_TRACE("payload type " + std::to_string(pt));
            // Fatal, because the checks below look up this number in the offer and need it to be
            // there.
            ASSERT_TRUE(o.LookupFormat(pt));
            // Encoding names are case-insensitive in SDP, so a peer may write "OPUS" for "opus".
            EXPECT_TRUE(SipUtils::EqualIgnoreCase(EncodingName(a, pt), EncodingName(o, pt)));
            if (const SdpRtpMapEntry* map = a.FindMapEntry(pt)) {
                EXPECT_EQ(map->GetClockRate(), o.FindMapEntry(pt)->GetClockRate());
            }
            if (EncodingName(o, pt) == "H264") {
                // Same packetization mode as our format of that number.
                SdpH264AVCParameters ours;
                SdpH264AVCParameters theirs;
                ours.parse(o.FindFormatParameters(pt)->GetParameters());
                const SdpFormatParameters* fmtp = a.FindFormatParameters(pt);
                // An answer without an fmtp line is parsed as an empty string, which leaves the
                // parser's defaults to be compared with our mode.
                theirs.parse(fmtp ? fmtp->GetParameters() : "");
                EXPECT_EQ(theirs.packetization_mode(), ours.packetization_mode());
                EXPECT_EQ(theirs.profile(), SdpH264Parameters::PROFILE_BASELINE);
            }
        }
        // The first format is the one the peer prefers. The emptiness test comes first because
        // front() on an empty vector is undefined; an empty list then fails the comparison below
        // with "".
        const std::string first = a.m_Formats.empty() ? "" : EncodingName(a, a.m_Formats.front());
        EXPECT_EQ(first, o.m_nMediaType == A ? "PCMU" : "H264");

        // SDES: one of our tags and suites with a fresh 30-byte key.
        if (variant.security == OfferSecurity::Sdes) {
            ASSERT_EQ(a.GetNumCryptoAttributes(), 1u);
            const SRTPProfile& theirs = a.FindCryptoAttribute(0)->GetProfile();
            const SRTPProfile& ours = o.FindCryptoAttribute(0)->GetProfile();
            // The tag in an SDES answer tells which offered crypto line was accepted, so tag and
            // suite must both match. The key must differ, since each side sends with its own: a
            // copied key would mean the offer was echoed back.
            EXPECT_EQ(theirs.tag, ours.tag);
            EXPECT_EQ(theirs.suite, ours.suite);
            ASSERT_TRUE(theirs.key);
            EXPECT_NE(theirs.key->getKeyInBase64(), ours.key->getKeyInBase64());
            unsigned long length = 0;
            // The decoded key comes back as a buffer the caller owns, released here with delete[].
            // Its size is written to length.
            std::unique_ptr<unsigned char[]> key(theirs.key->getKey(length));
            EXPECT_EQ(length, 30u);
        } else {
            EXPECT_EQ(a.GetNumCryptoAttributes(), 0u);
        }

        // DTLS: a SHA-256 fingerprint and a settled role.
        const auto* fingerprint = SectionOrSession<SdpFingerprint>(answer, a);
        if (variant.security == OfferSecurity::Dtls) {
            ASSERT_NE(fingerprint, nullptr);
            EXPECT_EQ(fingerprint->GetHashFunction(), zor::encryption::HASH_FUNC_SHA256);
            // A SHA-256 digest has 32 bytes, each written as two hex digits, with colons between
            // them: 32 * 3 - 1 = 95 characters, as the last byte has no colon after it.
            EXPECT_EQ(fingerprint->GetFingerprint().size(), 32u * 3 - 1);
            EXPECT_NE(fingerprint->GetFingerprint(), kOfferFingerprint);
            const auto* setup = SectionOrSession<SdpSetup>(answer, a);
            ASSERT_NE(setup, nullptr);
            // An offer may leave the role open with actpass, but the answer has to settle who
            // starts the handshake, so actpass fails here.
            EXPECT_TRUE(setup->GetRole() == SdpSetup::ACTIVE ||
                        setup->GetRole() == SdpSetup::PASSIVE)
                << setup->GetRole();
        } else {
            EXPECT_EQ(fingerprint, nullptr);
        }

        // ICE: credentials and candidates, and rtcp-mux only when offered.
        std::vector<std::shared_ptr<const IceCandidate>> candidates;
        a.GetIceCandidates(candidates);
        const bool mediaIce = a.FindIceUserFragment() && a.FindIcePassword();
        // Credentials may stand at either level, and a variant without ICE must have them at
        // neither. The equality thus also catches a peer that adds ICE unasked.
        EXPECT_EQ(sessionIce || mediaIce, variant.ice);
        EXPECT_EQ(!candidates.empty(), variant.ice);
        for (const auto& candidate : candidates) {
            // Component 1 carries RTP and component 2 RTCP; a section has no others.
            EXPECT_TRUE(candidate->component == 1 || candidate->component == 2);
            EXPECT_NE(candidate->port, 0u);
        }
        EXPECT_EQ(a.FindAttribute(SdpAttribute::RTCP_MUX) != nullptr, variant.ice);
    }
}

// The answer as we print it back: the hash name of a fingerprint in lower
// case and a crypto key without lifetime given the default one, 2^48.
std::string AsWePrintIt(const std::string& text) {
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        // For a last line without CRLF, end is npos and substr stops at the end of the text. The
        // line is still added with CRLF, so the result ends in one whenever the text is not empty.
        std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 2;
        if (line.rfind("a=fingerprint:", 0) == 0) {
            // Index 14 is the first character after "a=fingerprint:". Lowering stops at the space,
            // so "SHA-256 AB:CD" becomes "sha-256 AB:CD" and the digest keeps its case.
            for (std::size_t i = 14; i < line.size() && line[i] != ' '; ++i) {
                line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
            }
        }
        const std::size_t key = line.rfind("a=crypto:", 0) == 0 ? line.find("inline:") : line.npos;
        if (key != std::string::npos) {
            // The key parameter ends at the next space or at the end of the line; min() turns a
            // npos from find into the line length.
            const std::size_t keyEnd = std::min(line.find(' ', key), line.size());
            // A '|' inside the key parameter means that a lifetime or key identifier is already
            // there, and the line stays as it is. Without one, "inline:KEY" becomes
            // "inline:KEY|2^48", with any text after the space kept behind it.
            if (line.find('|', key) >= keyEnd) {
                line.insert(keyEnd, "|2^48");
            }
        }
        result += line + "\r\n";
    }
    return result;
}

class SdpPeerAnswers : public ::testing::TestWithParam<PeerAnswer> {};

TEST_P(SdpPeerAnswers, ChoicesFitOurOfferAndPrintStably) {
    const PeerAnswer& expect = GetParam();
    const OurOfferVariant* variant = FindOurOfferVariant(expect.variant);
    ASSERT_NE(variant, nullptr);
    const std::string file = std::string(expect.peer) + "-answer-" + expect.variant + ".sdp";
    const std::string text = zor::test::ReadWholeFile(PeersDir() + file);
    ASSERT_FALSE(text.empty()) << file;
    // The offer comes from its fixture, the text the peer's answer belongs to, and not from a
    // fresh print.
    auto offer = Read(zor::test::ReadWholeFile(PeersDir() + OurOfferFile(*variant)));
    ASSERT_TRUE(offer);
    auto answer = Read(text);
    ASSERT_TRUE(answer);

    CheckAnswer(*offer, *answer, *variant, expect);

    // Every line is kept.
    const std::string first = Printed(*answer);
    EXPECT_EQ(first, AsWePrintIt(text));
    // The second pass starts from our own output, so the peer's spelling no longer plays a part
    // and the texts must match without AsWePrintIt.
    auto again = Read(first);
    ASSERT_TRUE(again);
    EXPECT_EQ(Printed(*again), first);
}

INSTANTIATE_TEST_SUITE_P(Peers, SdpPeerAnswers, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and wants them unique, so "baresip" with "av-sdes" becomes
                             // baresip_av_sdes.
                             std::string name =
                                 std::string(info.param.peer) + "_" + info.param.variant;
                             for (char& c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// The body of the 200 answer to the INVITE in a SIPp message trace; empty
// when there is none.
std::string AnswerInTrace(const std::string& trace) {
    const std::string marker = "message received [";
    for (std::size_t at = trace.find(marker); at != std::string::npos;
         at = trace.find(marker, at + 1)) {
        const std::size_t start = trace.find(" bytes :\n\n", at);
        if (start == std::string::npos) {
            break;
        }
        // The trace gives the message size in the brackets after the marker, and strtoul stops at
        // the first character that is not a digit. Cutting by that size, not by a separator, keeps
        // blank lines inside the message from ending it early.
        const std::size_t length = std::strtoul(trace.c_str() + at + marker.size(), nullptr, 10);
        // Ten is the length of " bytes :" with its two line feeds, so the copy starts at the first
        // byte of the message.
        const std::string message = trace.substr(start + 10, length);
        const std::size_t split = message.find("\r\n\r\n");
        // Provisional responses fail the status test, and a 200 to another method, such as BYE,
        // fails the CSeq test. The CSeq line is searched for in the headers alone, so text in the
        // body cannot match.
        if (message.rfind("SIP/2.0 200", 0) == 0 && split != std::string::npos &&
            message.substr(0, split).find("\r\nCSeq: 1 INVITE") != std::string::npos) {
            return message.substr(split + 4);
        }
    }
    return "";
}

// Our plain offer through SIPp to a baresip started here: its answer reads
// and takes PCMU or opus for audio.
TEST(SdpPeerAnswersLive, BaresipAnswersOurOffer) {
    if (!HaveBaresip()) {
        GTEST_SKIP() << kBaresipMissing;
    }
    if (!HaveSipp()) {
        GTEST_SKIP() << kSippMissing;
    }
    const OurOfferVariant& variant = *FindOurOfferVariant("av");
    // Declared before both peers, so it is destroyed after them and the directory outlives the
    // processes that use it.
    zor::test::TempDir dir;
    BaresipOptions options;
    options.directory = dir.Path();
    options.seconds = 30;
    BaresipPeer baresip(options);
    ASSERT_TRUE(baresip.Ready()) << baresip.Log();

    std::string scenario = zor::test::ReadWholeFile(PeersDir() + "our-offer-uac.xml");
    std::string body = PrintOurOffer(variant);
    for (std::size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at)) {
        // Erasing the CR leaves the LF at the same index, so the search can go on from there. The
        // body then has the bare line feeds that the placeholder search below also expects of the
        // scenario.
        body.erase(at, 1);
    }
    const std::size_t slot = scenario.find("@BODY@\n");
    ASSERT_NE(slot, std::string::npos);
    // Seven characters cover "@BODY@" and its line feed. The body brings its own last line end, so
    // no blank line is left behind it.
    scenario.replace(slot, 7, body);

    SippOptions sippOptions;
    sippOptions.directory = dir.Path();
    sippOptions.scenario = scenario;
    // The port is asked from the running peer, which is why baresip has to be up before these
    // options are filled in.
    sippOptions.target = "127.0.0.1:" + std::to_string(baresip.SipPort());
    sippOptions.extra = {"-s", "bob"};
    sippOptions.seconds = 20;
    SippPeer sipp(sippOptions);
    ASSERT_TRUE(sipp.Started());

    // The call must have reached baresip before it can be accepted, and SIPp must have exited with
    // 0 before its trace is read; otherwise the 200 might not be in the file yet.
    ASSERT_EQ(baresip.WaitEvent("CALL_INCOMING").type, "CALL_INCOMING")
        << baresip.Log() << sipp.Failure();
    ASSERT_TRUE(baresip.Accept().ok) << baresip.Log();
    ASSERT_EQ(sipp.Wait(std::chrono::seconds(15)), 0) << sipp.Failure() << baresip.Log();

    const std::string text = AnswerInTrace(zor::test::ReadWholeFile(sipp.TracePath()));
    ASSERT_FALSE(text.empty()) << sipp.Failure();
    auto answer = Read(text);
    ASSERT_TRUE(answer) << text;
    ASSERT_FALSE(answer->m_MediaChannels.empty()) << text;
    const SdpMediaChannel& audio = *answer->m_MediaChannels.front();
    EXPECT_EQ(audio.m_nMediaType, A);
    ASSERT_NE(audio.m_nPort, 0u) << text;
    ASSERT_FALSE(audio.m_Formats.empty()) << text;
    const std::string codec = EncodingName(audio, audio.m_Formats.front());
    // The codec is left open between two here, unlike the recorded answers, whose format lists are
    // fixed.
    EXPECT_TRUE(codec == "PCMU" || SipUtils::EqualIgnoreCase(codec, "opus")) << text;
    // Just the stability of our own print is checked, not equality with the received text.
    auto again = Read(Printed(*answer));
    ASSERT_TRUE(again);
    EXPECT_EQ(Printed(*again), Printed(*answer));
}

}  // namespace
