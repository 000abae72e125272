// The remote peer's kind from the User-Agent and Contact of a response as it
// arrives from the wire, the G.722.1 byte order by User-Agent, and the
// call-to-self refusal code.

#include "endpoint/RemotePeerIdentification.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "LogCapture.h"
#include "SipFramingHelpers.h"
#include "zor/log/Category.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/sip/SipResponse.h"

namespace endpoint {
namespace {

std::string Response(const std::string& extraHeaders, int status = 200) {
    return "SIP/2.0 " + std::to_string(status) +
           " Whatever\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKa1\r\n"
           "To: <sip:bob@example.com>;tag=T1\r\n"
           "From: <sip:alice@example.com>;tag=F1\r\n"
           "Call-ID: c1@example.com\r\n"
           "CSeq: 1 INVITE\r\n" +
           extraHeaders + "Content-Length: 0\r\n\r\n";
}

RemotePeerFacts FactsOf(const std::string& extraHeaders) {
    auto response = zor::sip::test::FromWire<SipResponse>(Response(extraHeaders));
    zor::sip::SipRemoteEndpoint remote;
    if (response) {
        remote.Init(response);
    }
    return RemotePeerFacts::From(remote);
}

TEST(RemotePeerIdentification, PeerTypeFromUserAgentAndContact) {
    struct Case {
        const char* userAgent;
        const char* contactParameters;
        RemotePeerType type;
    };
    const Case cases[] = {
        {nullptr, "", RemotePeerType::Unknown},
        {"Other/1.0", ";expires=60", RemotePeerType::Unknown},
        {"Brenlo-X7-ME/3.2 lib/1", ";com.zelvane.conference=\"room\"", RemotePeerType::ThisEngine},
        {nullptr, ";+com.zelvane.confapi.v1;com.zelvane.conference=\"room\"", RemotePeerType::Room},
        {nullptr, ";+com.zelvane.confapi.v1;com.zelvane.conference=\"lobby\"",
         RemotePeerType::ConferenceServer},
        {nullptr, ";com.zelvane.conference=\"lobby\"", RemotePeerType::Unknown},
        {nullptr, ";com.zelvane.conference=\"Room\"", RemotePeerType::Unknown},
        {nullptr, ";com.zelvane.conference=ad-hoc", RemotePeerType::AdHocConference},
        {nullptr, ";com.zelvane.conference=\"auto-attendant\"", RemotePeerType::AutoAttendant},
        {nullptr, ";com.zelvane.conference=gateway", RemotePeerType::Gateway},
        {nullptr, ";com.zelvane.conference=stacked", RemotePeerType::StackedConference},
        {"Brenlo-X7-Conference/1.0", ";expires=60", RemotePeerType::ConferenceServer},
        {"Brenlo-X7-SFU/2.0", "", RemotePeerType::ConferenceServer},
        {"Brenlo-X7-Conference/1.0", ";com.zelvane.conference=gateway", RemotePeerType::Gateway},
    };
    for (const Case& c : cases) {
        std::string headers =
            "Contact: <sip:peer@192.0.2.20>" + std::string(c.contactParameters) + "\r\n";
        if (c.userAgent != nullptr) {
            headers += "User-Agent: " + std::string(c.userAgent) + "\r\n";
        }
        SCOPED_TRACE(headers);
        const RemotePeerFacts facts = FactsOf(headers);
        const RemotePeerType type = GetRemotePeerType(&facts);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(IsConferenceFocus(type), static_cast<int>(c.type) >= 2);
    }
    EXPECT_EQ(GetRemotePeerType(nullptr), RemotePeerType::Unknown);
}

TEST(RemotePeerIdentification, G7221ByteOrderByUserAgent) {
    const char* const kSwapped = "Is a G722.1 byte swapping target";
    const char* const kNotSwapped = "Not a G722.1 byte swapping target";
    const char* const kOther = "Selecting big endian G.722.1 for this peer";
    struct Case {
        std::optional<std::string> peer;  // none: no dialog
        std::optional<std::string> own;   // none: no networking
        bool bigEndian;
        const char* line;
    };
    const Case cases[] = {
        {std::nullopt, "Tollan/9", true,
         "Could not find SIP User-Agent from the peer, defaulting to big endian G.722.1."},
        {"", "Tollan/9", true,
         "Could not find SIP User-Agent from the peer, defaulting to big endian G.722.1."},
        {"brenlo-x7-me/1.0 TOLLAN_1.0.0 (1)", "Tollan/9", true,
         "Peer is a known big endian G.722.1 target"},
        {"TOLLAN Room_4.0.1 (1234)", "Velmora Tollan/9", false, kNotSwapped},
        {"TOLLAN Room_4.0.1 (1234)", "Velmora/1.0", true, kSwapped},
        {"TOLLAN Room_4.0.1 (1234)", std::nullopt, true, kSwapped},
        {"TOLLAN Room_4.1.0 (1234)", "Tollan/9", true, kOther},
        {"Tollan_4.1", "Tollan/9", true, kOther},
        {"Tollan_3.9.9 (7)", "Tollan/9", false, kNotSwapped},
        {"Tollan without version", "Tollan/9", false, kNotSwapped},
        // A number too large for the scan leaves the version at 0.
        {"Tollan_99999999999.1.0 (7)", "Tollan/9", false, kNotSwapped},
        // "siemens" takes the version of "tollan", which it has not: 0.
        {"SIEMENS OpenScape_4.1.0 (5)", "Tollan/9", false, kNotSwapped},
        {"Siemens OpenScape_4.1.0 (5)", "Velmora/1.0", true, kSwapped},
        {"Siemens Tollan_4.1.0 (5)", "Tollan/9", true, kOther},
        {"Codian MCU 4.5", "tollan", false, kNotSwapped},
        {"QUILLON Gateway", "Tollan/9", false, kNotSwapped},
        {"Other/1.0", "Tollan/9", true, kOther},
    };
    zor::log::Category& category = zor::log::Category::GetInstance("endpoint.call");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer.value_or("(no dialog)") + " / " + c.own.value_or("(no networking)"));
        zor::net::test::LogCapture log("endpoint.call");
        RemotePeerFacts facts;
        facts.userAgent = c.peer.value_or("");
        EXPECT_EQ(DoesPeerUseBigEndianG7221(c.peer ? &facts : nullptr, c.own, category),
                  c.bigEndian);
        EXPECT_EQ(log.Messages(zor::log::Priority::Trace), std::vector<std::string>{c.line});
    }
}

TEST(RemotePeerIdentification, CallToSelfRefusalCode) {
    const std::pair<const char*, bool> cases[] = {
        {"Zelvane.ErrorCode: -100 \"CallToSelfRefused\"\r\n", true},
        {"Zelvane.ErrorCode: -5 \"x\"\r\n", false},
        {"", false},
    };
    for (const auto& [header, refusal] : cases) {
        auto response = zor::sip::test::FromWire<SipResponse>(Response(header, 486));
        ASSERT_TRUE(response) << header;
        EXPECT_EQ(IsCallToSelfRefusal(*response), refusal) << header;
    }
}

}  // namespace
}  // namespace endpoint
