#include "zor/sip/SdpSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipValues.h"

using namespace zor::sip;

namespace {

std::unique_ptr<SdpSession> Parse(const std::string& text) {
    return std::unique_ptr<SdpSession>(SdpSession::Scan(text));
}

std::string Printed(const SdpSession& session) {
    SipStringPrinter printer;
    session.Print(printer);
    return printer.GetText();
}

// A body that uses every session-level line, two sections and the kinds of
// attribute a call's offer carries.
const char* const kFullBody =
    "v=0\r\n"
    "o=alice 2890844526 18446744073709551616 IN IP6 2001:db8::1\r\n"
    "s=Call\r\n"
    "i=A call\r\n"
    "u=http://www.example.com/call\r\n"
    "e=alice@example.com\r\n"
    "e=bob@example.com\r\n"
    "p=+1 617 555-6011\r\n"
    "c=IN IP6 2001:db8::1\r\n"
    "b=CT:2000\r\n"
    "a=ice-ufrag:8hhY\r\n"
    "t=3034423619 3042462419\r\n"
    "r=604800 3600 0 90000\r\n"
    "t=0 0\r\n"
    "z=2882844526 -1h 2898848070 0\r\n"
    "k=prompt\r\n"
    "a=ice-pwd:asd88fgpdd777uzjYhagZg\r\n"
    "a=ice-lite\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "m=audio 49170 RTP/SAVP 0 101\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "b=AS:64\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
    "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:4\r\n"
    "a=sendrecv\r\n"
    "m=video 51372 RTP/AVPF 96\r\n"
    "b=TIAS:1000\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=remote-candidates:1 192.0.2.9 7000\r\n"
    "m=application 0 TCP/BFCP *\r\n";

TEST(SdpSessionScan, ReadsEveryLineAndPrintsItBack) {
    auto session = Parse(kFullBody);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->m_sUserName, "alice");
    EXPECT_EQ(session->m_SessionId.GetText(), "2890844526");
    // Kept as text: beyond 64 bits.
    EXPECT_EQ(session->m_SessionVersion.GetText(), "18446744073709551616");
    EXPECT_TRUE(session->m_OriginAddress.is_v6());
    EXPECT_EQ(session->m_sSessionName, "Call");
    EXPECT_EQ(session->m_sInformation, "A call");
    EXPECT_EQ(session->m_sUri, "http://www.example.com/call");
    EXPECT_EQ(session->m_Emails,
              (std::vector<std::string>{"alice@example.com", "bob@example.com"}));
    EXPECT_EQ(session->m_Phones, (std::vector<std::string>{"+1 617 555-6011"}));
    ASSERT_NE(session->m_pConnection, nullptr);
    ASSERT_NE(session->m_pBandwidth, nullptr);
    EXPECT_EQ(session->m_pBandwidth->GetModifier(), SdpBandwidthInfo::CT);
    ASSERT_EQ(session->m_Times.size(), 2u);
    EXPECT_EQ(session->m_Times[0]->GetRepeatTimes().size(), 1u);
    EXPECT_EQ(session->m_sTimeZones, "2882844526 -1h 2898848070 0");
    EXPECT_EQ(session->m_sKey, "prompt");
    // Attributes before and after the times share one list.
    ASSERT_EQ(session->m_Attributes.size(), 4u);
    ASSERT_EQ(session->m_MediaChannels.size(), 3u);
    EXPECT_EQ(session->m_MediaChannels[2]->m_nTransportType, SDP_TRANSPORT_TCP_BFCP);

    ASSERT_NE(session->FindIceUserFragment(), nullptr);
    EXPECT_EQ(session->FindIceUserFragment()->GetValue(), "8hhY");
    ASSERT_NE(session->FindIcePassword(), nullptr);
    EXPECT_TRUE(session->HasProperty("ice-lite"));
    EXPECT_FALSE(session->HasProperty("ice"));
    EXPECT_NE(session->FindRtpHeaderExtMap(SdpRtpHeaderExtMap::TRANSMISSION_TIME_OFFSET), nullptr);
    EXPECT_EQ(session->FindRtpHeaderExtMap(SdpRtpHeaderExtMap::AUDIO_LEVEL), nullptr);
    EXPECT_EQ(session->FindCapabilitySupported(), nullptr);
    EXPECT_EQ(session->FindAttributeCapability(-1), nullptr);
    EXPECT_EQ(session->FindTransportType(SdpMediaChannel::MEDIA_VIDEO), SDP_TRANSPORT_RTP_AVPF);
    EXPECT_EQ(session->FindTransportType(SdpMediaChannel::MEDIA_TEXT), SDP_TRANSPORT_UNKNOWN);
    EXPECT_TRUE(session->hasIceRemoteCandidate());
    EXPECT_FALSE(session->IsAvayaSession());

    // The print keeps the order, except that the attributes read before the
    // times come out with the others, after them.
    const std::string printed = Printed(*session);
    std::string expected = kFullBody;
    const std::string preTime = "a=ice-ufrag:8hhY\r\n";
    expected.erase(expected.find(preTime), preTime.size());
    expected.insert(expected.find("a=ice-pwd"), preTime);
    EXPECT_EQ(printed, expected);
    auto again = Parse(printed);
    EXPECT_EQ(Printed(*again), printed);
    EXPECT_EQ(session->GetData(), printed);
}

TEST(SdpSessionScan, VersionAndOriginOnly) {
    auto session = Parse("v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\n");
    EXPECT_EQ(session->m_sSessionName, " ");
    EXPECT_TRUE(session->m_Times.empty());
    EXPECT_TRUE(session->m_MediaChannels.empty());
    EXPECT_EQ(Printed(*session), "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns= \r\n");
}

TEST(SdpSessionScan, MissingOrMalformedVersionOrOriginThrows) {
    struct Case {
        const char* text;
        SipParsingException::ExceptionType type;
    };
    const Case kCases[] = {
        {"", SipParsingException::SdpEndOfMessage},
        {"garbage", SipParsingException::SdpEndOfMessage},
        {"v=0\r\n", SipParsingException::SdpEndOfMessage},
        {"v=1\r\no=- 1 1 IN IP4 10.0.0.1\r\n", SipParsingException::SdpUnexpectedLine},
        {"o=- 1 1 IN IP4 10.0.0.1\r\n", SipParsingException::SdpUnexpectedLine},
        {"v=0\r\ns=-\r\n", SipParsingException::SdpUnexpectedLine},
        {"v=0\r\no=- 1 1 IP4 10.0.0.1\r\n", SipParsingException::SdpUnexpectedLine},
        {"v=0\r\no=- x 1 IN IP4 10.0.0.1\r\n", SipParsingException::SdpUnexpectedLine},
        {"v=0\r\no=- 1 1 IN IP5 10.0.0.1\r\n", SipParsingException::SdpUnexpectedLine},
        {"v=0\r\no=- 1 1 IN IP4 10.0.0.1/24\r\n", SipParsingException::SdpUnexpectedLine},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        try {
            Parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const SipParsingException& e) {
            EXPECT_EQ(e.GetType(), c.type);
        }
    }
}

TEST(SdpSessionScan, OriginAddressFromTheTextNotTheToken) {
    struct Case {
        const char* line;
        const char* printed;
    };
    const Case kCases[] = {
        {"o=- 1 1 IN IP4 host", "o=- 1 1 IN IP4 0.0.0.0"},
        {"o=- 1 1 IN IP4 2001:db8::7", "o=- 1 1 IN IP6 2001:db8::7"},
        {"o=- 1 1 IN IP6 192.0.2.4", "o=- 1 1 IN IP4 192.0.2.4"},
        {"o=user 007 0 IN IP4 192.0.2.4", "o=user 007 0 IN IP4 192.0.2.4"},
    };
    for (const Case& c : kCases) {
        auto session = Parse(std::string("v=0\r\n") + c.line + "\r\ns=-\r\n");
        EXPECT_EQ(Printed(*session), std::string("v=0\r\n") + c.printed + "\r\ns=-\r\n");
    }
    auto named = Parse("v=0\r\no=- 1 1 IN IP4 host\r\n");
    EXPECT_FALSE(named->m_OriginAddress.is_address_specified());
}

TEST(SdpSessionScan, AFinalLineWithoutLineEndIsRead) {
    auto session = Parse("v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\na=recvonly");
    ASSERT_EQ(session->m_Attributes.size(), 1u);
    EXPECT_EQ(session->m_Attributes[0]->GetType(), SdpAttribute::DIRECTION);
}

TEST(SdpSessionScan, ReadingStopsAtTheFirstLineOutOfOrder) {
    // An attribute between c= and t= is a session attribute.
    auto before = Parse(
        "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nc=IN IP4 10.0.0.1\r\na=sendonly\r\nt=0 0\r\n"
        "m=audio 5 RTP/AVP 0\r\n");
    EXPECT_EQ(before->m_Attributes.size(), 1u);
    EXPECT_EQ(before->m_Times.size(), 1u);
    EXPECT_EQ(before->m_MediaChannels.size(), 1u);

    // c= after the attributes ends the session: neither it nor the media.
    const char* const kStops[] = {
        "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\na=sendonly\r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\n"
        "m=audio 5 RTP/AVP 0\r\n",
        // A stray line without "=" ends the readable text.
        "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\nstray\r\nm=audio 5 RTP/AVP 0\r\n",
        // A letter the order does not know.
        "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\nx=1\r\nm=audio 5 RTP/AVP 0\r\n",
        // i= after u=.
        "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nu=x\r\ni=y\r\nt=0 0\r\nm=audio 5 RTP/AVP 0\r\n",
    };
    for (const char* text : kStops) {
        SCOPED_TRACE(text);
        auto session = Parse(text);
        EXPECT_EQ(session->m_pConnection, nullptr);
        EXPECT_TRUE(session->m_MediaChannels.empty());
    }
}

TEST(SdpSession, ConstructedSessionPrintsOriginAndDefaultTime) {
    struct Case {
        SipHost host;
        const char* user;
        const char* printed;
    };
    const Case kCases[] = {
        {SipHost(SipHost::IPV4, "192.0.2.1"), "",
         "v=0\r\no=- 7 9 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n"},
        {SipHost(SipHost::IPV6, "2001:db8::2"), "bob",
         "v=0\r\no=bob 7 9 IN IP6 2001:db8::2\r\ns=-\r\nt=0 0\r\n"},
        {SipHost(SipHost::HOSTNAME, "pc.example.com"), "-",
         "v=0\r\no=- 7 9 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"},
    };
    for (const Case& c : kCases) {
        SdpSession session(7, 9, c.user, c.host);
        EXPECT_TRUE(session.IsChanged());
        EXPECT_EQ(session.GetData(), c.printed);
        EXPECT_FALSE(session.IsChanged());
    }
    SdpSession big(4294967295u, 0, "x", SipHost(SipHost::IPV4, "192.0.2.1"));
    EXPECT_EQ(big.m_SessionId.GetText(), "4294967295");

    SdpSession empty;
    EXPECT_EQ(empty.GetMediaType().GetType(), SipMediaType::TYPE_APPLICATION);
    EXPECT_EQ(empty.GetMediaType().GetSubType(), SipMediaType::SUBTYPE_SDP);
    EXPECT_EQ(empty.GetData(), "v=0\r\no=   IN IP4 0.0.0.0\r\ns=-\r\n");
}

TEST(SdpSession, BodyTextFollowsTheChangedFlag) {
    SdpSession session(1, 1, "a", SipHost(SipHost::IPV4, "192.0.2.1"));
    const std::string first = session.GetData();
    session.m_MediaChannels.push_back(
        std::make_shared<SdpMediaChannel>(SdpMediaChannel::MEDIA_AUDIO, 0));
    EXPECT_EQ(session.GetData(), first);
    session.SetChanged();
    EXPECT_EQ(session.GetData(), first + "m=audio 0  0\r\n");
}

TEST(SdpSession, CopiesShareTheListsAndCopyTheValues) {
    auto session = Parse(kFullBody);
    session->m_sSessionName = "changed";  // not printed yet: the flag is set
    SdpSession copy(*session);
    EXPECT_FALSE(session->IsChanged());
    EXPECT_TRUE(copy.IsChanged());
    EXPECT_EQ(copy.GetData(), session->GetData());
    EXPECT_NE(copy.m_pConnection.get(), session->m_pConnection.get());
    EXPECT_NE(copy.m_pBandwidth.get(), session->m_pBandwidth.get());
    EXPECT_EQ(copy.m_MediaChannels[0].get(), session->m_MediaChannels[0].get());
    EXPECT_EQ(copy.m_Attributes[0].get(), session->m_Attributes[0].get());
    EXPECT_EQ(copy.m_Times[0].get(), session->m_Times[0].get());

    std::unique_ptr<SipPayload> clone(session->Clone());
    ASSERT_NE(dynamic_cast<SdpSession*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetData(), session->GetData());
    EXPECT_TRUE(IsSDPSession(*clone));
    EXPECT_FALSE(IsSDPSession(SdpTextPayload("v=0\r\n", SipMediaType::SUBTYPE_GW_SDP)));
    EXPECT_TRUE(IsSDPSession(SdpTextPayload("v=0\r\n", SipMediaType::SUBTYPE_SDP)));
}

const char* const kHeader = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\n";

struct QuestionCase {
    const char* name;
    const char* body;  // after the s= line
    bool heldRecvonlyHolds;
    bool heldRecvonlySends;
    bool empty;
    bool media;
    unsigned int bandwidth;
};

class SdpSessionQuestions : public testing::TestWithParam<QuestionCase> {};

TEST_P(SdpSessionQuestions, Answer) {
    const QuestionCase& c = GetParam();
    auto session = Parse(std::string(kHeader) + c.body);
    EXPECT_EQ(IsGoodHeldSDP(*session, false), c.heldRecvonlyHolds);
    EXPECT_EQ(IsGoodHeldSDP(*session, true), c.heldRecvonlySends);
    EXPECT_EQ(IsGoodEmptySDP(*session), c.empty);
    EXPECT_EQ(IsGoodMediaSDP(*session), c.media);
    EXPECT_EQ(GetSessionBandwidth(*session), c.bandwidth);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SdpSessionQuestions,
    testing::Values(
        QuestionCase{"NoMedia", "t=0 0\r\n", false, false, true, false, 0},
        QuestionCase{"SendRecv", "c=IN IP4 192.0.2.1\r\nt=0 0\r\nm=audio 5 RTP/AVP 0\r\n", false,
                     false, false, true, 0xFFFFFFFFu},
        QuestionCase{"RecvOnly",
                     "c=IN IP4 192.0.2.1\r\nt=0 0\r\nm=audio 5 RTP/AVP 0\r\na=recvonly\r\n", true,
                     false, false, true, 0xFFFFFFFFu},
        QuestionCase{"SendOnly",
                     "c=IN IP4 192.0.2.1\r\nt=0 0\r\nm=audio 5 RTP/AVP 0\r\na=sendonly\r\n", true,
                     true, false, true, 0xFFFFFFFFu},
        QuestionCase{"Inactive",
                     "c=IN IP4 192.0.2.1\r\nt=0 0\r\nm=audio 5 RTP/AVP 0\r\na=inactive\r\n", true,
                     true, false, true, 0xFFFFFFFFu},
        // Only the first direction attribute counts.
        QuestionCase{"FirstDirection",
                     "t=0 0\r\nm=audio 5 RTP/AVP 0\r\na=sendonly\r\na=sendrecv\r\n", true, true,
                     false, true, 0xFFFFFFFFu},
        // Session c= 0.0.0.0 holds whatever the media say.
        QuestionCase{"ZeroSessionAddress",
                     "c=IN IP4 0.0.0.0\r\nt=0 0\r\nm=audio 5 RTP/AVP 0\r\na=sendrecv\r\n", true,
                     true, false, true, 0xFFFFFFFFu},
        QuestionCase{"ZeroSessionAddressNoMedia", "c=IN IP6 ::\r\nt=0 0\r\n", false, false, true,
                     false, 0},
        // Every active description unaddressed.
        QuestionCase{"ZeroMediaAddress",
                     "t=0 0\r\nm=audio 5 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\n"
                     "m=video 0 RTP/AVP 31\r\n",
                     true, true, false, true, 0xFFFFFFFFu},
        // One addressed but silent, another sending unaddressed: not held.
        QuestionCase{"SendingSomewhere",
                     "t=0 0\r\nm=audio 5 RTP/AVP 0\r\na=inactive\r\n"
                     "m=video 6 RTP/AVP 31\r\nc=IN IP4 0.0.0.0\r\n",
                     false, false, false, true, 0xFFFFFFFFu},
        // Only rejected descriptions: nothing active is addressed.
        QuestionCase{"AllRejected", "t=0 0\r\nm=audio 0 RTP/AVP 0\r\n", true, true, false, true,
                     0xFFFFFFFFu},
        QuestionCase{"SessionZeroBandwidth", "b=AS:0\r\nt=0 0\r\nm=audio 5 RTP/AVP 0\r\n", true,
                     true, false, false, 0},
        QuestionCase{"SessionZeroBandwidthNoMedia", "b=AS:0\r\nt=0 0\r\n", true, true, true, false,
                     0},
        QuestionCase{"SessionBandwidthNoMedia", "b=CT:128\r\nt=0 0\r\n", false, false, false, false,
                     128},
        QuestionCase{"SessionTias", "b=TIAS:64000\r\nt=0 0\r\nm=audio 5 RTP/AVP 0\r\nb=AS:9\r\n",
                     false, false, false, true, 64},
        QuestionCase{"MediaSum",
                     "t=0 0\r\nm=audio 5 RTP/AVP 0\r\nb=AS:64\r\nm=video 6 RTP/AVP 31\r\n"
                     "b=TIAS:1000\r\nm=text 7 RTP/AVP 98\r\n",
                     false, false, false, true, 65},
        QuestionCase{"TiasRoundsUpWithoutOverflow",
                     "t=0 0\r\nm=audio 5 RTP/AVP 0\r\nb=TIAS:4294967295\r\n", false, false, false,
                     true, 4294968}),
    [](const testing::TestParamInfo<QuestionCase>& info) { return info.param.name; });

TEST(SdpSessionNullKey, AllZeroKeyOnSavpBecomesPlainRtp) {
    zor::net::test::LogCapture log("SdpSession");
    const char* const kNullKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    auto session = Parse(std::string(kHeader) +
                         "t=0 0\r\nm=audio 5 RTP/SAVP 0\r\na=sendrecv\r\n"
                         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" +
                         kNullKey + "\r\na=ptime:20\r\n");
    ASSERT_EQ(session->m_MediaChannels.size(), 1u);
    const SdpMediaChannel& audio = *session->m_MediaChannels[0];
    EXPECT_EQ(audio.m_nTransportType, SDP_TRANSPORT_RTP_AVP);
    EXPECT_EQ(audio.m_sTransport, "RTP/SAVP");
    EXPECT_EQ(audio.GetNumCryptoAttributes(), 0u);
    EXPECT_EQ(audio.m_Attributes.size(), 2u);
    EXPECT_EQ(log.Count("SAVP transport with NULL key detected (broken OOMA FreeSWITCH ?), "
                        "replacing with AVP"),
              1u);
    EXPECT_EQ(log.Messages(zor::log::Priority::Warn).size(), 1u);

    // Left alone: two crypto lines, a real key, another transport.
    const std::string kUnchanged[] = {
        std::string("m=audio 5 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") +
            kNullKey + "\r\na=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:" + kNullKey + "\r\n",
        "m=audio 5 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
        "inline:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB\r\n",
        std::string("m=audio 5 RTP/SAVPF 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") +
            kNullKey + "\r\n",
        std::string("m=audio 5 RTP/AVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") +
            kNullKey + "\r\n",
    };
    for (const std::string& section : kUnchanged) {
        SCOPED_TRACE(section);
        auto kept = Parse(std::string(kHeader) + "t=0 0\r\n" + section);
        ASSERT_EQ(kept->m_MediaChannels.size(), 1u);
        const SdpMediaChannel& channel = *kept->m_MediaChannels[0];
        EXPECT_EQ(channel.m_nTransportType, ParseSDPTransportString(channel.m_sTransport));
        EXPECT_NE(channel.GetNumCryptoAttributes(), 0u);
    }
}

// The SIP message parser reads SDP bodies through the installed factory.
class SdpSessionSeam : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetSdpPayloadFactory(), nullptr);
        InstallSdpSessionFactory();
    }
    void TearDown() override { SetSdpPayloadFactory(nullptr); }

    static void ReadBody(SipMessagePart& part, const char* type, const std::string& body) {
        LineScanner scanner(std::string("Content-Type: ") + type);
        part.ScanHeader(scanner);
        part.SetPartPayloadData(body, nullptr);
    }
};

TEST_F(SdpSessionSeam, SdpAndGwSdpBodiesBecomeSessions) {
    for (const char* type : {"application/sdp", "application/gw-sdp"}) {
        SipMessagePart part;
        ReadBody(part, type, kFullBody);
        auto session = std::dynamic_pointer_cast<SdpSession>(part.m_pPayload);
        ASSERT_NE(session, nullptr) << type;
        EXPECT_EQ(session->m_MediaChannels.size(), 3u);
        EXPECT_TRUE(IsSDPSession(*part.m_pPayload));
        // The dialog layer sees it as its session type.
        EXPECT_EQ(SdpSessionPayload::FromPayload(part.m_pPayload), session);
    }
}

TEST_F(SdpSessionSeam, AnUnreadableBodyFailsTheMessagePart) {
    SipMessagePart part;
    try {
        ReadBody(part, "application/sdp", "v=0\r\no=broken\r\n");
        ADD_FAILURE() << "accepted";
    } catch (const SipParsingException& e) {
        EXPECT_EQ(e.GetType(), SipParsingException::SdpUnexpectedLine);
        EXPECT_EQ(e.GetSdpLineType(), 'o');
    }
}

}  // namespace

namespace {

// What is printed reads back to the same print, also for bodies the reader
// had to cut, rewrite or skip parts of.
TEST(SdpSessionScan, PrintParsePrintIsStable) {
    const std::string kBodies[] = {
        kFullBody,
        "v=0\no=- 1 1 IN IP4 host\n",
        "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=\r\ne=\r\nt=0 0\r\nr=1 2 3\r\nz=\r\n",
        std::string(kHeader) +
            "t=0 0\r\nm=audio 5 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 "
            "inline:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n",
        std::string(kHeader) +
            "t=0 0\r\nm=audio 5004 RTP/AVP 0 abc\r\nb=AS:5\r\na=rtcp-fb:* nack\r\n"
            "m=message 7394 TCP/MSRP *\r\nm=application 9 RTP/AVP *\r\na=x\r\n"
            "m=video 0 RTP/AVP 31\r\na=sendonly\r\nm=audio 4294967297 RTP/AVP 0\r\n"
            "m=application 5070 TCP/BFCP *\r\na=floorctrl:c-s\r\na=confid:4321\r\n",
        std::string(kHeader) + "c=IN IP4 10.0.0.1/5\r\nm=audio 5 RTP/AVP 0\r\n",
        std::string(kHeader) +
            "b=X-YZ:9\r\nb=TIAS:7\r\nt=1 2\r\nt=3 4\r\nk=base64:AAAA\r\n"
            "a=ice-ufrag:x\r\nm=audio 5 RTP/AVP 0\r\nc=IN IP4 ::\r\n",
    };
    for (const std::string& body : kBodies) {
        SCOPED_TRACE(body);
        const std::string first = Printed(*Parse(body));
        EXPECT_EQ(Printed(*Parse(first)), first);
    }
}

}  // namespace

namespace {

// A floor-control section with its own connection and bandwidth lines keeps
// its attributes, and the sections after it are read.
TEST(SdpSessionScan, FloorControlSectionWithConnectionLine) {
    const auto session = Parse(std::string(kHeader) +
                               "c=IN IP4 192.0.2.1\r\nt=0 0\r\n"
                               "m=application 5070 UDP/BFCP *\r\nc=IN IP4 192.0.2.9\r\n"
                               "b=AS:64\r\na=floorctrl:c-s\r\na=confid:4321\r\n"
                               "m=text 5072 RTP/AVP 98\r\na=rtpmap:98 t140/1000\r\n");
    ASSERT_EQ(session->m_MediaChannels.size(), 2u);
    const SdpMediaChannel& floor = *session->m_MediaChannels[0];
    EXPECT_EQ(floor.m_nTransportType, SDP_TRANSPORT_UDP_BFCP);
    ASSERT_NE(floor.m_pConnection, nullptr);
    EXPECT_EQ(floor.m_pConnection->GetAddress(), zor::net::inet_address::from_string("192.0.2.9"));
    ASSERT_NE(floor.m_pBandwidth, nullptr);
    ASSERT_EQ(floor.m_Attributes.size(), 2u);
    EXPECT_EQ(floor.m_Attributes[0]->GetType(), SdpAttribute::FLOOR_CTRL);
    EXPECT_EQ(session->m_MediaChannels[1]->m_nMediaType, SdpMediaChannel::MEDIA_TEXT);
    EXPECT_EQ(Printed(*Parse(Printed(*session))), Printed(*session));
}

}  // namespace
