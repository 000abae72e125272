// SDES key negotiation (RFC 4568) by encryption policy, SSRC ranges and
// labels of a media stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "StreamTestSupport.h"
#include "TestFiles.h"
#include "zor/endpoint/SSRCRangeRegistry.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpFloorControlAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipPrinter.h"

using endpoint::Stream;
using zor::medialib::MediaStreamType;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;
using zor::sip::SRTPProfile;

namespace {

// An audio or video stream with no payloads.
class TestStream : public endpoint::test::TestStream {
public:
    // Each kind other than audio passes 2 as the second base argument, so video and secondary
    // video would share that value. The defaults give the audio stream on RTP/AVP that the key
    // cases start from.
    explicit TestStream(MediaStreamType kind = zor::medialib::MEDIA_STREAM_AUDIO,
                        const std::string& transport = "RTP/AVP")
        : endpoint::test::TestStream(kind, kind == zor::medialib::MEDIA_STREAM_AUDIO ? 1 : 2,
                                     KDMM_ALL, transport) {}
};

// 30 bytes of key and salt (AES_CM_128_*), 46 (AES_256_CM_*).
constexpr const char* kKey30 = "uVU9BRZ32VvnIEWZwnUWepLu8ycZwTTs85ubtchc";
// Sixty-four Base64 characters with two of padding: 16 groups of 3 bytes less 2 gives 46. The
// shorter key has 40 characters and no padding, hence 30. Using this one with an AES_CM_128 suite
// is how the cases make a key of the wrong length.
constexpr const char* kKey46 = "y8gbvtbaG3DuyvV2V7FF/C4RaHCzQLrWyFB4ldu6ZHrMsCEPFXMuAyvwc11tbg==";

// Returns one attribute line without a line ending, because Body appends CRLF itself. Crypto(5,
// k80) gives "a=crypto:5 AES_CM_128_HMAC_SHA1_80 inline:" followed by kKey30. Nothing is checked
// here, so unknown suites and broken keys pass through to the parser as written.
std::string Crypto(unsigned tag, const std::string& suite, const std::string& key = kKey30) {
    return "a=crypto:" + std::to_string(tag) + " " + suite + " inline:" + key;
}

// Builds a session with a single audio section. The extra lines go after the m= line and therefore
// belong to the media description, not to the session. An empty list gives a description without
// crypto.
std::string Body(const std::string& transport, const std::vector<std::string>& lines) {
    std::string text =
        "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
        "m=audio 4000 " +
        transport + " 0\r\na=rtpmap:0 PCMU/8000\r\n";
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// The caller owns the result, which may be null or have no media: ADD_FAILURE records the failure
// but does not stop the test, and a function that returns a value cannot use ASSERT. Callers
// therefore need their own ASSERT before they take front().
std::unique_ptr<SdpSession> Parse(const std::string& text) {
    std::unique_ptr<SdpSession> session(SdpSession::Scan(text));
    if (!session || session->m_MediaChannels.empty()) {
        ADD_FAILURE() << "no media description in:\n" << text;
    }
    return session;
}

// Makes a new profile with its own key on each call. That matters because negotiation changes the
// tag of the profile it selects, so a profile shared between streams would carry a tag over from
// one to the next.
std::shared_ptr<SRTPProfile> Ours(const char* suite, std::uint32_t tag) {
    auto profile = std::make_shared<SRTPProfile>();
    profile->suite = suite;
    profile->tag = tag;
    profile->key = std::make_shared<zor::sip::SRTPKey>();
    // rfind with position 0 can match at the start only, so this is a prefix test. AES-256 suites
    // get a key of 46 bytes; other suites keep the key that the default constructor made.
    if (std::string(suite).rfind("AES_256", 0) == 0) {
        profile->key->generateRandomKey(46);
    }
    return profile;
}

const char* const k80 = "AES_CM_128_HMAC_SHA1_80";
const char* const k32 = "AES_CM_128_HMAC_SHA1_32";
const char* const k256 = "AES_256_CM_HMAC_SHA1_80";

// These texts go to log.Count as they stand, double spaces included, so a message reworded in the
// stream has to be changed here as well.
constexpr const char* kNotAllowed =
    "Encryption is present and is disallowed for this session.  Rejecting.";
constexpr const char* kRequired =
    "Encryption is not present and we require it for this session.  Rejecting.";
constexpr const char* kNoValid = "Could not extract any valid crypto lines from the SDP";
constexpr const char* kMultiple =
    "The peer is answering with multiple crypto lines -- a violation of RFC4568 sections 5.1.2 "
    "and 7.1.2";
constexpr const char* kNotMatched =
    "Crypto-suites and tags not matched up per RFC 4568 sec 5.1.2.  Rejecting.";

// Our offered profiles in every case: tag 1 AES_CM_128_HMAC_SHA1_80, tag 2
// AES_CM_128_HMAC_SHA1_32; the stream starts on RTP/AVP.
struct KeyCase {
    // Becomes the last part of the gtest name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    // In the cases below, 0 refuses crypto on a secure transport but ignores it on RTP/AVP, 1
    // refuses a description without a usable crypto line, and 2 accepts plain RTP/AVP yet still
    // refuses RTP/SAVP or RTP/SAVPF without crypto.
    std::uint32_t policy;
    const char* transport;
    // The test also compares the size of this list with the number of parsed crypto attributes. A
    // line with an unknown suite or a bad key must therefore survive parsing and be dropped later,
    // during negotiation.
    std::vector<std::string> lines;
    // Passed to the processing call as it is and to the creating call inverted, since an offer is
    // followed by our answer and an answer by a new offer of ours.
    bool remoteIsOffer;
    // 0 when the description is accepted, 3 when it is refused.
    int result;
    const char* log;  // an info line expected once; null for none
    // A refusal in this table leaves the initial RTP/AVP in place. An accepted crypto line moves
    // the stream to the secure form of the peer's transport, for example RTP/AVPF to RTP/SAVPF.
    const char* transportAfter;
    // The tag our selected profile has after negotiation. For an offer it is the peer's tag, which
    // need not be one of ours: 5 in the first case, although our profiles start with 1 and 2.
    int selectedTag;          // -1: no selected profile
    // Also the suite expected of the selected profile when selectedTag is not negative. The two
    // mismatched answers set it together with selectedTag -1, because the peer's profile is
    // recorded before the pairing with ours fails.
    const char* remoteSuite;  // null: no remote profile
};

// Rows are initialised by position, so a new field in KeyCase must be added to each row at the
// same place. Offers and answers differ in how tags count: a peer's k80 line with tag 5 is
// accepted in an offer and our profile takes over the 5, while k80 with tag 7 in an answer is
// refused, since we offered that suite under tag 1.
const KeyCase kKeyCases[] = {
    // Best-effort SRTP: crypto on RTP/AVP is answered on RTP/SAVP.
    {"optional_avp_offer_one_line",
     2,
     "RTP/AVP",
     {Crypto(5, k80)},
     true,
     0,
     nullptr,
     "RTP/SAVP",
     5,
     k80},
    {"optional_avp_offer_without_crypto",
     2,
     "RTP/AVP",
     {},
     true,
     0,
     nullptr,
     "RTP/AVP",
     -1,
     nullptr},
    {"required_avp_offer_without_crypto",
     1,
     "RTP/AVP",
     {},
     true,
     3,
     kRequired,
     "RTP/AVP",
     -1,
     nullptr},
    {"optional_savp_offer_without_crypto",
     2,
     "RTP/SAVP",
     {},
     true,
     3,
     kRequired,
     "RTP/AVP",
     -1,
     nullptr},
    {"optional_savpf_offer_without_crypto",
     2,
     "RTP/SAVPF",
     {},
     true,
     3,
     kRequired,
     "RTP/AVP",
     -1,
     nullptr},
    {"not_allowed_savp_offer",
     0,
     "RTP/SAVP",
     {Crypto(1, k80)},
     true,
     3,
     kNotAllowed,
     "RTP/AVP",
     -1,
     nullptr},
    {"not_allowed_savpf_offer",
     0,
     "RTP/SAVPF",
     {Crypto(1, k80)},
     true,
     3,
     kNotAllowed,
     "RTP/AVP",
     -1,
     nullptr},
    {"not_allowed_avp_offer_crypto_ignored",
     0,
     "RTP/AVP",
     {Crypto(1, k80)},
     true,
     0,
     nullptr,
     "RTP/AVP",
     -1,
     nullptr},
    {"required_savp_offer", 1, "RTP/SAVP", {Crypto(9, k32)}, true, 0, nullptr, "RTP/SAVP", 9, k32},
    {"optional_avpf_offer_becomes_savpf",
     2,
     "RTP/AVPF",
     {Crypto(3, k80)},
     true,
     0,
     nullptr,
     "RTP/SAVPF",
     3,
     k80},
    {"optional_tcp_avp_offer_becomes_tcp_savp",
     2,
     "TCP/RTP/AVP",
     {Crypto(3, k80)},
     true,
     0,
     nullptr,
     "TCP/RTP/SAVP",
     3,
     k80},
    {"dtls_transport_unknown",
     2,
     "UDP/TLS/RTP/SAVPF",
     {Crypto(1, k80)},
     true,
     3,
     "Unknown transport type",
     "RTP/AVP",
     -1,
     nullptr},
    // Several lines in an offer: the first supported one decides.
    {"offer_first_supported_line_decides",
     2,
     "RTP/SAVP",
     {Crypto(1, "F8_128_HMAC_SHA1_80"), Crypto(2, k32), Crypto(3, k80)},
     true,
     0,
     nullptr,
     "RTP/SAVP",
     2,
     k32},
    // AES-256 is skipped as unsupported; the next line is the peer's first.
    {"offer_aes256_skipped_as_unsupported",
     2,
     "RTP/SAVP",
     {Crypto(1, k256, kKey46), Crypto(2, k80)},
     true,
     0,
     "Skipping unsupported SRTP profile with tag 1",
     "RTP/SAVP",
     2,
     k80},
    // Keys that are no Base64 or of the wrong length are skipped.
    {"savp_key_not_base64",
     2,
     "RTP/SAVP",
     {Crypto(1, k80, "uVU9BRZ32VvnIEWZwnUWepLu8ycZwTTs85ubtch")},
     true,
     3,
     kNoValid,
     "RTP/AVP",
     -1,
     nullptr},
    {"savp_key_wrong_length",
     2,
     "RTP/SAVP",
     {Crypto(1, k80, kKey46)},
     true,
     3,
     kNoValid,
     "RTP/AVP",
     -1,
     nullptr},
    {"savp_aes256_skipped_as_unsupported",
     2,
     "RTP/SAVP",
     {Crypto(1, k256, kKey46)},
     true,
     3,
     kNoValid,
     "RTP/AVP",
     -1,
     nullptr},
    {"savp_bad_key_then_good_line",
     2,
     "RTP/SAVP",
     {Crypto(1, k80, kKey46), Crypto(2, k80)},
     true,
     0,
     nullptr,
     "RTP/SAVP",
     2,
     k80},
    {"optional_avp_only_unsupported_lines",
     2,
     "RTP/AVP",
     {Crypto(1, "F8_128_HMAC_SHA1_80")},
     true,
     0,
     nullptr,
     "RTP/AVP",
     -1,
     nullptr},
    {"required_avp_only_unsupported_lines",
     1,
     "RTP/AVP",
     {Crypto(1, "F8_128_HMAC_SHA1_80")},
     true,
     3,
     kNoValid,
     "RTP/AVP",
     -1,
     nullptr},
    // Answers: one line, naming our offered line by suite and tag.
    {"answer_matching_line",
     2,
     "RTP/SAVP",
     {Crypto(2, k32)},
     false,
     0,
     nullptr,
     "RTP/SAVP",
     2,
     k32},
    {"answer_two_lines",
     2,
     "RTP/SAVP",
     {Crypto(1, k80), Crypto(2, k32)},
     false,
     3,
     kMultiple,
     "RTP/AVP",
     -1,
     nullptr},
    {"answer_our_suite_other_tag",
     2,
     "RTP/SAVP",
     {Crypto(7, k80)},
     false,
     3,
     kNotMatched,
     "RTP/AVP",
     -1,
     k80},
    {"answer_our_tag_other_suite",
     2,
     "RTP/SAVP",
     {Crypto(1, k32)},
     false,
     3,
     kNotMatched,
     "RTP/AVP",
     -1,
     k32},
    {"answer_one_supported_among_two",
     1,
     "RTP/SAVP",
     {Crypto(4, "F8_128_HMAC_SHA1_80"), Crypto(1, k80)},
     false,
     0,
     nullptr,
     "RTP/SAVP",
     1,
     k80},
};

class StreamKeyMatrix : public ::testing::TestWithParam<KeyCase> {};

// Runs one full exchange: the peer's description is parsed and processed, the state of the stream
// is checked, and then our next description is written from that state. The second half shows that
// the outcome, refusal included, also governs what we send afterwards.
TEST_P(StreamKeyMatrix, PolicyAgainstDescription) {
    const KeyCase& c = GetParam();
    // Has to exist before the stream processes anything, or the expected line would be missed.
    // Info is the level at which the expected messages are logged.
    zor::net::test::LogCapture log("audio.stream", zor::log::Priority::Info);
    TestStream stream;
    stream.SetEncryptionPolicy(c.policy);
    // The pointers are kept so that the test can later tell whether the selected profile is one of
    // these very objects.
    const auto ours80 = Ours(k80, 1);
    const auto ours32 = Ours(k32, 2);
    stream.GetOfferedSrtpProfiles() = {ours80, ours32};

    const auto remote = Parse(Body(c.transport, c.lines));
    ASSERT_TRUE(remote && !remote->m_MediaChannels.empty());
    const SdpMediaChannel& description = *remote->m_MediaChannels.front();
    // Shows that the parser kept all crypto lines, so that a skipped line below is the work of the
    // negotiation and not of the parser.
    ASSERT_EQ(c.lines.size(), description.GetNumCryptoAttributes());
    endpoint::Session session;

    EXPECT_EQ(c.result,
              stream.on_process_encryption_attr(*remote, description, session, c.remoteIsOffer));
    if (c.log != nullptr) {
        // Exactly one match is required; a message logged twice fails the case too.
        EXPECT_EQ(1u, log.Count(c.log));
    }
    EXPECT_EQ(c.transportAfter, stream.GetTransport());
    if (c.remoteSuite == nullptr) {
        EXPECT_EQ(nullptr, stream.GetRemoteSrtpProfile());
    } else {
        // Must be an ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(nullptr, stream.GetRemoteSrtpProfile());
        EXPECT_EQ(c.remoteSuite, stream.GetRemoteSrtpProfile()->suite);
    }

    // What our next description carries.
    SdpMediaChannel ours(SdpMediaChannel::MEDIA_AUDIO, 5000);
    // Runs after refused descriptions as well, where the stream must still be able to describe
    // itself.
    stream.on_create_encryption_attr(&ours, session, !c.remoteIsOffer);
    const auto lines = endpoint::test::AttributeLines(ours);
    if (c.selectedTag < 0) {
        EXPECT_EQ(nullptr, stream.GetSelectedSrtpProfile());
        EXPECT_FALSE(stream.IsEncrypted());
        // Without a selection both offered profiles are written, whether the description was
        // refused or accepted as plain RTP.
        EXPECT_EQ(2u, lines.size());
    } else {
        const auto& selected = stream.GetSelectedSrtpProfile();
        ASSERT_NE(nullptr, selected);
        // Compares pointers, not contents: the selection has to be our own object with our own
        // key, not a copy and not the peer's profile.
        EXPECT_TRUE(selected == ours80 || selected == ours32);
        // In the first case the peer's line has tag 5 and ours80 was made with tag 1. The same
        // object now reports 5, so the selection rewrote our tag.
        EXPECT_EQ(static_cast<std::uint32_t>(c.selectedTag), selected->tag);
        EXPECT_EQ(c.remoteSuite, selected->suite);
        EXPECT_TRUE(stream.IsEncrypted());
        // One line: our key under the peer's tag, never the peer's key.
        ASSERT_EQ(1u, lines.size());
        const std::string expected = "a=crypto:" + std::to_string(c.selectedTag) + " " +
                                     selected->suite + " inline:" + selected->key->getKeyInBase64();
        // Compares the beginning only, which leaves open whether anything follows the key on the
        // line.
        EXPECT_EQ(expected, lines[0].substr(0, expected.size()));
        EXPECT_EQ(std::string::npos, lines[0].find(kKey30));
    }
}

// The generator replaces the numeric suffix gtest would use, so a failing case is reported by its
// name.
INSTANTIATE_TEST_SUITE_P(Cases, StreamKeyMatrix, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamKeys, OfferCarriesEveryOfferedProfileInOrder) {
    TestStream stream;
    // The weaker tag length comes first and the tags are neither 1 and 2 nor consecutive, so
    // sorting by suite or renumbering would show up below.
    stream.GetOfferedSrtpProfiles() = {Ours(k32, 4), Ours(k80, 9)};
    endpoint::Session session;
    SdpMediaChannel offer(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_encryption_attr(&offer, session, true);
    ASSERT_EQ(2u, offer.GetNumCryptoAttributes());
    EXPECT_EQ(4u, offer.FindCryptoAttribute(0)->GetProfile().tag);
    EXPECT_EQ(9u, offer.FindCryptoAttribute(1)->GetProfile().tag);

    // With no offered profiles, asking for an offer adds no attribute at all.
    TestStream plain;
    SdpMediaChannel none(SdpMediaChannel::MEDIA_AUDIO, 5000);
    plain.on_create_encryption_attr(&none, session, true);
    EXPECT_TRUE(none.m_Attributes.empty());
}

// The attribute is built by hand because Crypto always writes a tag. The suite is one we offer and
// the key has the right length, so the line gets past the checks that skip unusable lines and
// fails on the tag alone.
TEST(StreamKeys, RemoteLineWithoutTagIsRefusedAfterPairing) {
    TestStream stream;
    stream.SetEncryptionPolicy(2);
    stream.GetOfferedSrtpProfiles() = {Ours(k80, 1)};
    SRTPProfile untagged;
    untagged.suite = k80;
    untagged.key = std::make_shared<zor::sip::SRTPKey>(kKey30);
    SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 4000);
    description.SetTransport("RTP/AVP");
    description.m_Attributes.push_back(std::make_shared<zor::sip::SdpCryptoAttribute>(untagged));
    SdpSession remote;
    endpoint::Session session;
    zor::net::test::LogCapture log("audio.stream", zor::log::Priority::Info);
    EXPECT_EQ(3, stream.on_process_encryption_attr(remote, description, session, true));
    EXPECT_EQ(1u, log.Count("Crypto-suites and tags has not compatible.  Rejecting."));
    EXPECT_EQ(nullptr, stream.GetSelectedSrtpProfile());
    ASSERT_NE(nullptr, stream.GetRemoteSrtpProfile());
    // Unlike the refusals in the table, this one comes after the transport was switched. A result
    // of 3 therefore does not imply that the transport is unchanged.
    EXPECT_EQ("RTP/SAVP", stream.GetTransport());
}

// A peer's all-zero key on RTP/SAVP is read as plain RTP/AVP without keys.
TEST(StreamKeys, NullKeyOfferIsPlainRtp) {
    const std::string body = Body("RTP/SAVP", {Crypto(1, k80, std::string(40, 'A'))});
    for (std::uint32_t policy : {1u, 2u}) {
        SCOPED_TRACE(policy);
        const auto remote = Parse(body);
        ASSERT_TRUE(remote && !remote->m_MediaChannels.empty());
        const SdpMediaChannel& description = *remote->m_MediaChannels.front();
        // The crypto attribute is already gone after parsing, so the stream is handed a
        // description without crypto.
        EXPECT_EQ(0u, description.GetNumCryptoAttributes());
        TestStream stream;
        stream.SetEncryptionPolicy(policy);
        stream.GetOfferedSrtpProfiles() = {Ours(k80, 1)};
        endpoint::Session session;
        // Policy 1 refuses for lack of crypto. Policy 2 returns 0, whereas the case
        // optional_savp_offer_without_crypto gives 3; the difference shows that the transport was
        // read as RTP/AVP too.
        EXPECT_EQ(policy == 1 ? 3 : 0,
                  stream.on_process_encryption_attr(*remote, description, session, true));
        EXPECT_FALSE(stream.IsEncrypted());
        EXPECT_EQ(nullptr, stream.GetRemoteSrtpProfile());
    }
}

// One peer file with the profiles we offer against it. The expected outcome applies to all media
// descriptions in the file.
struct PeerKeys {
    const char* file;
    // Our offered profiles (suite, tag) and the tag and suite chosen.
    std::vector<std::pair<const char*, std::uint32_t>> ours;
    int result;
    // Compared only when result is 0; refused rows hold 0 and null as fillers. In the accepted
    // rows our k80 goes in with tag 7, 2 or 8 and comes out with 1, the tag of the peer's line.
    std::uint32_t selectedTag;
    const char* selectedSuite;
};

// Real peers' SDES offers: baresip sends one line, linphonec four (two
// AES_CM_128, two AES_256_CM) per media description.
const PeerKeys kPeerKeys[] = {
    {"baresip-av-sdes.sdp", {{k80, 7}}, 0, 1, k80},
    {"baresip-av-sdes-ice-mux.sdp", {{k32, 1}, {k80, 2}}, 0, 1, k80},
    {"baresip-av-sdes.sdp", {{k32, 1}}, 3, 0, nullptr},
    {"linphone-av-sdes-ice.sdp", {{k256, 9}, {k80, 8}}, 0, 1, k80},
    // The peer's first line decides even when a later one would match.
    {"linphone-av-sdes-ice.sdp", {{k32, 5}}, 3, 0, nullptr},
};

TEST(StreamKeys, RealPeerOffers) {
    for (const PeerKeys& p : kPeerKeys) {
        SCOPED_TRACE(p.file);
        const std::string text = zor::test::ReadWholeFile(std::string(VELMORA_SOURCE_DIR) +
                                                          "/lib/sdp/tests/data/peers/" + p.file);
        const auto remote = Parse(text);
        // At least two descriptions are demanded, so a file that was cut short or only partly
        // parsed cannot pass by looping over too little.
        ASSERT_TRUE(remote && remote->m_MediaChannels.size() >= 2);
        for (const auto& description : remote->m_MediaChannels) {
            // A new stream and new profiles for each description: a selection left by the first
            // section would otherwise affect the second, and the tags of our profiles would
            // already be rewritten.
            TestStream stream;
            stream.SetEncryptionPolicy(1);
            for (const auto& [suite, tag] : p.ours) {
                stream.GetOfferedSrtpProfiles().push_back(Ours(suite, tag));
            }
            endpoint::Session session;
            EXPECT_EQ(p.result,
                      stream.on_process_encryption_attr(*remote, *description, session, true));
            if (p.result == 0) {
                ASSERT_NE(nullptr, stream.GetSelectedSrtpProfile());
                EXPECT_EQ(p.selectedTag, stream.GetSelectedSrtpProfile()->tag);
                EXPECT_EQ(p.selectedSuite, stream.GetSelectedSrtpProfile()->suite);
                EXPECT_EQ("RTP/SAVP", stream.GetTransport());
            }
        }
    }
}

// --- SSRC ranges ---

using Registry = Stream::SSRCRangeRegistry;
using Range = Registry::Range;

// Both ends belong to the range. (5, 5) and (5, 104) overlap, since 5 <= 104 and 5 <= 5; (1, 5)
// and (6, 105) do not, since 6 <= 5 is false.
bool Overlap(const Range& a, const Range& b) {
    return a.first <= b.second && b.first <= a.second;
}

TEST(SSRCRangeRegistry, AudioGetsOneSsrcOtherKindsABlockOfHundred) {
    Registry registry;
    const Range audio = registry.Register(zor::medialib::MEDIA_STREAM_AUDIO);
    EXPECT_EQ(audio.first, audio.second);
    EXPECT_GE(audio.first, 1u);
    EXPECT_LE(audio.first, Registry::kMaxSsrc);
    for (MediaStreamType kind :
         {zor::medialib::MEDIA_STREAM_VIDEO, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO,
          zor::medialib::MEDIA_STREAM_FECC}) {
        const Range block = registry.Register(kind);
        // The ends are inclusive, so a difference of 99 means 100 SSRCs.
        EXPECT_EQ(99u, block.second - block.first);
        EXPECT_GE(block.first, 1u);
        EXPECT_LE(block.second, Registry::kMaxSsrc);
        EXPECT_FALSE(Overlap(audio, block));
    }
    EXPECT_EQ(4u, registry.Size());
    EXPECT_TRUE(registry.Unregister(audio));
    // A range can be given back once; the second attempt reports false and must not disturb the
    // count, which is 3 afterwards.
    EXPECT_FALSE(registry.Unregister(audio));
    EXPECT_FALSE(registry.Contains(audio));
    EXPECT_EQ(3u, registry.Size());
}

// Ranges are drawn from a strongly seeded generator: two registries (two
// process starts) do not hand out the same sequence.
TEST(SSRCRangeRegistry, SequenceIsNotReproducible) {
    Registry a;
    Registry b;
    std::vector<Range> first;
    std::vector<Range> second;
    // Compares sequences of four draws instead of single ones, which makes an accidental match
    // practically impossible.
    for (int i = 0; i < 4; ++i) {
        first.push_back(a.Register(zor::medialib::MEDIA_STREAM_AUDIO));
        second.push_back(b.Register(zor::medialib::MEDIA_STREAM_AUDIO));
    }
    EXPECT_NE(first, second);
}

TEST(SSRCRangeRegistry, RangesNeverOverlap) {
    Registry registry;
    std::vector<Range> ranges;
    for (int i = 0; i < 3000; ++i) {
        ranges.push_back(registry.Register(i % 3 == 0 ? zor::medialib::MEDIA_STREAM_AUDIO
                                                      : zor::medialib::MEDIA_STREAM_VIDEO));
        // Giving ranges back along the way tests allocation in a registry with gaps, not just in
        // one that grows. The removal runs 429 times (i = 0, 7, up to 2996), which leaves 2571
        // ranges at the end.
        if (i % 7 == 0) {
            EXPECT_TRUE(registry.Unregister(ranges[ranges.size() / 2]));
            // The size has not changed since the call above, so this erases the same element that
            // was unregistered. The two must stay in step, or the final size check fails.
            ranges.erase(ranges.begin() + static_cast<long>(ranges.size() / 2));
        }
    }
    // Pairs sort by their first SSRC. After that it is enough to compare neighbours: if each range
    // ends before the next one starts, no two ranges in the list can overlap.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        ASSERT_LT(ranges[i - 1].second, ranges[i].first);
    }
    EXPECT_EQ(ranges.size(), registry.Size());
}

// The announced range is fixed at 1000 to 1099 and stands for the peer's SSRCs; the range we take
// comes from the registry and does not depend on these numbers.
std::shared_ptr<SdpMediaChannel> VideoDescription(bool withRange) {
    auto description = std::make_shared<SdpMediaChannel>(SdpMediaChannel::MEDIA_VIDEO, 4002);
    if (withRange) {
        description->m_Attributes.push_back(std::make_shared<zor::sip::SdpSsrcRange>(1000u, 1099u));
    }
    return description;
}

TEST(StreamSsrcRange, RangeFollowsThePeer) {
    SdpSession remote;
    endpoint::Session session;
    // Declared outside the inner block so that the range can still be looked up after the stream
    // is destroyed.
    Range taken;
    {
        TestStream stream(zor::medialib::MEDIA_STREAM_VIDEO, "RTP/AVP");
        SdpMediaChannel offer(SdpMediaChannel::MEDIA_VIDEO, 5002);
        // An offer does not announce a range by itself: the stream has none until the peer has
        // announced one.
        stream.on_create_ssrc_range_attr(&offer, session, true);
        EXPECT_TRUE(offer.m_Attributes.empty());

        EXPECT_EQ(
            0, stream.on_process_ssrc_range_attr(remote, *VideoDescription(true), session, true));
        EXPECT_EQ(Range(1000u, 1099u), stream.GetRemoteSsrcRange());
        taken = stream.GetLocalSsrcRange();
        ASSERT_NE(Stream::NO_SSRC_RANGE, taken);
        EXPECT_EQ(99u, taken.second - taken.first);
        // The registry is a static member shared by all streams, so a range not given back would
        // stay taken for later tests in the same process.
        EXPECT_TRUE(Stream::m_SSRCRangeRegistry.Contains(taken));

        // A second answer keeps the range.
        EXPECT_EQ(
            0, stream.on_process_ssrc_range_attr(remote, *VideoDescription(true), session, false));
        EXPECT_EQ(taken, stream.GetLocalSsrcRange());

        SdpMediaChannel answer(SdpMediaChannel::MEDIA_VIDEO, 5002);
        stream.on_create_ssrc_range_attr(&answer, session, false);
        ASSERT_EQ(1u, answer.m_Attributes.size());
        EXPECT_EQ(
            "a=x-ssrc-range:" + std::to_string(taken.first) + "-" + std::to_string(taken.second),
            endpoint::test::AttributeLines(answer)[0]);

        // The peer stops announcing ranges: ours goes back.
        EXPECT_EQ(
            0, stream.on_process_ssrc_range_attr(remote, *VideoDescription(false), session, false));
        EXPECT_EQ(Stream::NO_SSRC_RANGE, stream.GetRemoteSsrcRange());
        EXPECT_EQ(Stream::NO_SSRC_RANGE, stream.GetLocalSsrcRange());
        EXPECT_FALSE(Stream::m_SSRCRangeRegistry.Contains(taken));

        // Takes a range again after the release above, so that the destructor has something to
        // give back.
        EXPECT_EQ(
            0, stream.on_process_ssrc_range_attr(remote, *VideoDescription(true), session, true));
        taken = stream.GetLocalSsrcRange();
        EXPECT_TRUE(Stream::m_SSRCRangeRegistry.Contains(taken));
    }
    // The destroyed stream gave its range back.
    EXPECT_FALSE(Stream::m_SSRCRangeRegistry.Contains(taken));
}

TEST(StreamSsrcRange, ResetRenewsOnlyAnExistingRange) {
    SdpSession remote;
    endpoint::Session session;
    TestStream without;
    // Reset replaces a range but does not create one, so a stream that never negotiated ranges
    // stays without.
    without.Reset();
    EXPECT_EQ(Stream::NO_SSRC_RANGE, without.GetLocalSsrcRange());

    TestStream stream;  // audio: one SSRC
    // The description is a video one with 100 SSRCs, yet the audio stream takes a single SSRC: the
    // size of our range follows the kind of our stream, not the peer's range.
    ASSERT_EQ(0, stream.on_process_ssrc_range_attr(remote, *VideoDescription(true), session, true));
    const Range before = stream.GetLocalSsrcRange();
    EXPECT_EQ(before.first, before.second);
    // Taken before Reset to show that the old range is released when the new one is registered;
    // otherwise the count would be one higher afterwards.
    const std::size_t registered = Stream::m_SSRCRangeRegistry.Size();
    stream.Reset();
    const Range after = stream.GetLocalSsrcRange();
    ASSERT_NE(Stream::NO_SSRC_RANGE, after);
    EXPECT_EQ(after.first, after.second);
    EXPECT_TRUE(Stream::m_SSRCRangeRegistry.Contains(after));
    EXPECT_EQ(registered, Stream::m_SSRCRangeRegistry.Size());
    // The new range is drawn at random and may happen to equal the old one, which is then rightly
    // still registered. The check makes sense only when they differ.
    if (after != before) {
        EXPECT_FALSE(Stream::m_SSRCRangeRegistry.Contains(before));
    }
}

// --- Labels ---

TEST(StreamLabel, WrittenWhenSetReadWhenPresent) {
    SdpSession remote;
    endpoint::Session session;
    TestStream stream;
    // Stays empty after the call below and is used again at the end as a peer description without
    // a label.
    SdpMediaChannel unlabelled(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_lable_attr(&unlabelled, session, true);
    EXPECT_TRUE(unlabelled.m_Attributes.empty());

    stream.SetLabel("main-audio");
    SdpMediaChannel labelled(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_lable_attr(&labelled, session, true);
    EXPECT_EQ(std::vector<std::string>{"a=label:main-audio"},
              endpoint::test::AttributeLines(labelled));

    // baresip labels its sections 1 and 2.
    const auto offer = Parse(zor::test::ReadWholeFile(std::string(VELMORA_SOURCE_DIR) +
                                                      "/lib/sdp/tests/data/peers/baresip-av.sdp"));
    ASSERT_TRUE(offer && offer->m_MediaChannels.size() == 2);
    // Takes the second section, whose label is 2, so the value cannot have come from the first
    // section.
    EXPECT_EQ(0, stream.on_process_lable_attr(*offer, *offer->m_MediaChannels[1], session, true));
    EXPECT_EQ("2", stream.GetRemoteLabel());
    // A description without a label changes nothing.
    EXPECT_EQ(0, stream.on_process_lable_attr(*offer, unlabelled, session, false));
    EXPECT_EQ("2", stream.GetRemoteLabel());
    // Reading the peer's label leaves our own alone; the two are stored separately.
    EXPECT_EQ("main-audio", stream.GetLabel());
}

}  // namespace
