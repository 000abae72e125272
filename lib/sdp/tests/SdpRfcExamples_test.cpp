// Session descriptions from the SDP and offer/answer RFCs, read as the
// session reader defines: the RFC 3264 bodies with IP literals (RFC 5737
// documentation addresses) in place of their host names, plus one verbatim
// copy to show what host names become.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SdpSession.h"
#include "zor/sip/SipPrinter.h"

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

// RFC 4566 section 5.
const char* const kRfc4566 =
    "v=0\r\n"
    "o=jdoe 2890844526 2890842807 IN IP4 10.47.16.5\r\n"
    "s=SDP Seminar\r\n"
    "i=A Seminar on the session description protocol\r\n"
    "u=http://www.example.com/seminars/sdp.pdf\r\n"
    "e=j.doe@example.com (Jane Doe)\r\n"
    "c=IN IP4 224.2.17.12/127\r\n"
    "t=2873397496 2873404696\r\n"
    "a=recvonly\r\n"
    "m=audio 49170 RTP/AVP 0\r\n"
    "m=video 51372 RTP/AVP 99\r\n"
    "a=rtpmap:99 h263-1998/90000\r\n";

// RFC 3264 section 10.1: Alice's offer of audio and two video streams, as
// published (host names in o= and c=).
const char* const kRfc3264OfferVerbatim =
    "v=0\r\n"
    "o=alice 2890844526 2890844526 IN IP4 host.anywhere.com\r\n"
    "s=\r\n"
    "c=IN IP4 host.anywhere.com\r\n"
    "t=0 0\r\n"
    "m=audio 49170 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "m=video 51372 RTP/AVP 31\r\n"
    "a=rtpmap:31 H261/90000\r\n"
    "m=video 53000 RTP/AVP 32\r\n"
    "a=rtpmap:32 MPV/90000\r\n";

std::string WithLiterals(std::string text, const char* host, const char* address) {
    for (std::size_t at = text.find(host); at != std::string::npos; at = text.find(host)) {
        text.replace(at, std::string(host).size(), address);
    }
    return text;
}

const std::string kRfc3264Offer =
    WithLiterals(kRfc3264OfferVerbatim, "host.anywhere.com", "192.0.2.10");

// Bob's answer: the first video stream rejected with port 0.
const std::string kRfc3264Answer =
    "v=0\r\n"
    "o=bob 2890844730 2890844730 IN IP4 198.51.100.20\r\n"
    "s=\r\n"
    "c=IN IP4 198.51.100.20\r\n"
    "t=0 0\r\n"
    "m=audio 49920 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "m=video 0 RTP/AVP 31\r\n"
    "m=video 53000 RTP/AVP 32\r\n"
    "a=rtpmap:32 MPV/90000\r\n";

// Bob's second offer adds a receive-only telephone-event stream; Alice's
// answer sends on it.
const std::string kRfc3264SecondOffer =
    "v=0\r\n"
    "o=bob 2890844730 2890844731 IN IP4 198.51.100.20\r\n"
    "s=\r\n"
    "c=IN IP4 198.51.100.20\r\n"
    "t=0 0\r\n"
    "m=audio 65422 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "m=video 0 RTP/AVP 31\r\n"
    "m=video 53000 RTP/AVP 32\r\n"
    "a=rtpmap:32 MPV/90000\r\n"
    "m=audio 51434 RTP/AVP 110\r\n"
    "a=rtpmap:110 telephone-events/8000\r\n"
    "a=recvonly\r\n";

const std::string kRfc3264SecondAnswer =
    "v=0\r\n"
    "o=alice 2890844526 2890844527 IN IP4 192.0.2.10\r\n"
    "s=\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "t=0 0\r\n"
    "m=audio 49170 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "m=video 0 RTP/AVP 31\r\n"
    "a=rtpmap:31 H261/90000\r\n"
    "m=video 53000 RTP/AVP 32\r\n"
    "a=rtpmap:32 MPV/90000\r\n"
    "m=audio 53122 RTP/AVP 110\r\n"
    "a=rtpmap:110 telephone-events/8000\r\n"
    "a=sendonly\r\n";

// Section 8.4: hold by marking every stream sendonly.
const std::string kRfc3264Hold =
    "v=0\r\n"
    "o=alice 2890844526 2890844527 IN IP4 192.0.2.10\r\n"
    "s=\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "t=0 0\r\n"
    "m=audio 49170 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=sendonly\r\n"
    "m=video 51372 RTP/AVP 31\r\n"
    "a=rtpmap:31 H261/90000\r\n"
    "a=sendonly\r\n";

TEST(SdpRfc4566, MulticastConnectionIsNotTakenAndEndsTheSession) {
    auto session = Parse(kRfc4566);
    EXPECT_EQ(session->m_sUserName, "jdoe");
    EXPECT_EQ(session->m_SessionVersion.GetText(), "2890842807");
    EXPECT_EQ(session->m_OriginAddress.to_address_string(), "10.47.16.5");
    EXPECT_EQ(session->m_sSessionName, "SDP Seminar");
    EXPECT_EQ(session->m_sInformation, "A Seminar on the session description protocol");
    EXPECT_EQ(session->m_sUri, "http://www.example.com/seminars/sdp.pdf");
    EXPECT_EQ(session->m_Emails, (std::vector<std::string>{"j.doe@example.com (Jane Doe)"}));
    EXPECT_EQ(session->m_pConnection, nullptr);
    EXPECT_TRUE(session->m_Times.empty());
    EXPECT_TRUE(session->m_Attributes.empty());
    EXPECT_TRUE(session->m_MediaChannels.empty());
    EXPECT_EQ(Printed(*session), std::string(kRfc4566).substr(0, std::string(kRfc4566).find("c=")));
}

struct ExchangeCase {
    const char* name;
    const std::string* text;
    std::vector<unsigned int> ports;
    bool held;
};

class SdpRfc3264 : public testing::TestWithParam<ExchangeCase> {};

TEST_P(SdpRfc3264, ReadsAndPrintsUnchanged) {
    const ExchangeCase& c = GetParam();
    auto session = Parse(*c.text);
    EXPECT_EQ(session->m_sSessionName, "");
    ASSERT_NE(session->m_pConnection, nullptr);
    EXPECT_EQ(session->m_pConnection->GetAddress().to_address_string(),
              session->m_OriginAddress.to_address_string());
    std::vector<unsigned int> ports;
    for (const auto& channel : session->m_MediaChannels) {
        ports.push_back(channel->m_nPort);
        EXPECT_EQ(channel->m_nTransportType, SDP_TRANSPORT_RTP_AVP);
        ASSERT_EQ(channel->m_Formats.size(), 1u);
        const SdpRtpMapEntry* map = channel->FindMapEntry(channel->m_Formats[0]);
        if (channel->m_nPort != 0) {
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->GetPosition(), 0);
        }
    }
    EXPECT_EQ(ports, c.ports);
    EXPECT_EQ(IsGoodHeldSDP(*session, false), c.held);
    EXPECT_TRUE(IsGoodMediaSDP(*session));
    EXPECT_EQ(GetSessionBandwidth(*session), 0xFFFFFFFFu);

    // A rejected stream prints its m= line alone: Alice's second answer
    // loses the rtpmap line under its port-0 video.
    std::string expected = *c.text;
    const std::string dropped = "m=video 0 RTP/AVP 31\r\na=rtpmap:31 H261/90000\r\n";
    if (const auto at = expected.find(dropped); at != std::string::npos) {
        expected.erase(at + dropped.find("a="), dropped.size() - dropped.find("a="));
    }
    EXPECT_EQ(Printed(*session), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SdpRfc3264,
    testing::Values(
        ExchangeCase{"Offer", &kRfc3264Offer, {49170, 51372, 53000}, false},
        ExchangeCase{"AnswerRejectsAStream", &kRfc3264Answer, {49920, 0, 53000}, false},
        ExchangeCase{"SecondOfferRecvonly", &kRfc3264SecondOffer, {65422, 0, 53000, 51434}, false},
        ExchangeCase{
            "SecondAnswerSendonly", &kRfc3264SecondAnswer, {49170, 0, 53000, 53122}, false},
        ExchangeCase{"HoldSendonly", &kRfc3264Hold, {49170, 51372}, true}),
    [](const testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; });

TEST(SdpRfc3264Directions, RecvonlyAndSendonlyStreamsAreRead) {
    auto offer = Parse(kRfc3264SecondOffer);
    ASSERT_EQ(offer->m_MediaChannels.size(), 4u);
    ASSERT_NE(offer->m_MediaChannels[3]->FindDirection(), nullptr);
    EXPECT_EQ(offer->m_MediaChannels[3]->FindDirection()->GetDirection(), SdpDirection::RECVONLY);
    EXPECT_EQ(offer->m_MediaChannels[3]->FindMapEntry(110)->GetEncodingName(), "telephone-events");
    EXPECT_EQ(offer->m_MediaChannels[0]->FindDirection(), nullptr);

    auto answer = Parse(kRfc3264SecondAnswer);
    EXPECT_EQ(answer->m_MediaChannels[3]->FindDirection()->GetDirection(), SdpDirection::SENDONLY);
}

TEST(SdpRfc3264Verbatim, HostNamesAreRefusedAsAddresses) {
    auto session = Parse(kRfc3264OfferVerbatim);
    // o= takes the host name as the unspecified address; the c= line is read
    // and gives no connection.
    EXPECT_FALSE(session->m_OriginAddress.is_address_specified());
    EXPECT_EQ(session->m_pConnection, nullptr);
    ASSERT_EQ(session->m_Times.size(), 1u);
    ASSERT_EQ(session->m_MediaChannels.size(), 3u);
    EXPECT_EQ(Printed(*session), WithLiterals(WithLiterals(kRfc3264OfferVerbatim,
                                                           "c=IN IP4 host.anywhere.com\r\n", ""),
                                              "host.anywhere.com", "0.0.0.0"));
}

}  // namespace
