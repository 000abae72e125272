#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "SipAuthTestUtil.h"
#include "zor/base/Base64.h"
#include "zor/sip/NtlmAuth.h"
#include "zor/sip/SipAuthentication.h"

namespace {

using namespace zor::sip::test;
using Ntlm = SipAuthentication::NTLMSecurityAssociation;

const std::string kRealm = "SIP Communications Service";
const std::string kTarget = "sip.contoso.com";

std::string NtlmChallenge(const std::string& gssapi) {
    std::string h = "WWW-Authenticate: NTLM realm=\"" + kRealm + "\", targetname=\"" + kTarget +
                    "\", version=3";
    if (!gssapi.empty()) {
        h += ", opaque=\"ABCDEF01\", gssapi-data=\"" + gssapi + "\"";
    }
    return h + "\r\n";
}

// A minimal challenge message: no target name, no target info.
std::string ChallengeMessageB64() {
    std::uint8_t m[48] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2};
    m[16] = 48;
    for (int i = 0; i < 8; ++i) {
        m[24 + i] = static_cast<std::uint8_t>(0x10 + i);
    }
    m[44] = 48;
    return zor::base::b64_encode(m, sizeof m);
}

class NtlmExchange : public ::testing::Test {
protected:
    void SetUp() override {
        auth.AddUserIdentity("alice@example.com", "CONTOSO\\alice", "secret");
        ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, NtlmChallenge(""))));
        ASSERT_EQ(auth.GetAssociations().size(), 1u);
        sa = std::static_pointer_cast<Ntlm>(auth.GetAssociations()[0]);
    }

    // Through the challenge message to state 1.
    void Negotiate() {
        auto challenge = Response(401, NtlmChallenge(ChallengeMessageB64()));
        // In negotiation a 401 is not checked for a signature but refused.
        EXPECT_FALSE(auth.VerifyResponseAuthentication(challenge));
        ASSERT_TRUE(auth.OnAuthFailedResponse(challenge));
        ASSERT_EQ(sa->GetState(), 1);
        sa->GetNtlmAuth().UseClientKeysAsServerKeysForTest();
    }

    // A 200 signed as the server would sign it (server keys made equal to the
    // client's for the test).
    std::shared_ptr<SipResponse> Signed200(std::uint32_t snum,
                                           const std::string& srand = "0A0B0C0D",
                                           bool tamper = false) {
        auto response = Response(200, "Authentication-Info: NTLM rspauth=\"x\", srand=\"" + srand +
                                          "\", snum=\"" + std::to_string(snum) + "\", realm=\"" +
                                          kRealm + "\", targetname=\"" + kTarget + "\"\r\n");
        auto* info = static_cast<SipHdrAuthenticationInfo*>(
            SipHeader::Find(SipHeader::HDR_AUTHENTICATION_INFO, response->m_Headers));
        info->m_sRspauth =
            sa->GetNtlmAuth().makeSignature(sa->MessageSummary(*response, srand, snum), 100);
        if (tamper) {
            info->m_sRspauth[20] = info->m_sRspauth[20] == '0' ? '1' : '0';
        }
        return response;
    }

    SipAuthentication auth;
    std::shared_ptr<Ntlm> sa;
};

TEST_F(NtlmExchange, FullExchangeSignsAndEstablishes) {
    auto first = Register();
    auth.AddRequestAuthentication(first);
    const SipHdrAuthorization* h = FirstCredentials(*first);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->m_sGssapiData.empty());
    EXPECT_TRUE(h->m_sResponse.empty());
    EXPECT_EQ(h->m_nCnum, 0u);
    EXPECT_TRUE(h->m_sCrand.empty());
    EXPECT_EQ(sa->GetUser(), "alice");
    EXPECT_EQ(sa->GetDomain(), "CONTOSO");

    Negotiate();
    auto second = Register();
    auth.AddRequestAuthentication(second);
    h = FirstCredentials(*second);
    EXPECT_FALSE(h->m_sGssapiData.empty());
    EXPECT_EQ(h->m_sOpaque, "ABCDEF01");
    EXPECT_EQ(h->m_nCnum, 1u);
    EXPECT_EQ(h->m_sCrand, sa->GetCrand());
    EXPECT_EQ(h->m_sCrand.size(), 8u);
    ASSERT_EQ(h->m_sResponse.size(), 32u);
    EXPECT_EQ(h->m_sResponse.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The signature covers the summary with the association's crand and cnum.
    EXPECT_TRUE(sa->GetNtlmAuth().verifySignature(
        h->m_sResponse, sa->MessageSummary(*second, sa->GetCrand(), 1), 100));

    // The server's signed 200 establishes the association.
    zor::net::test::LogCapture log("sip.auth");
    EXPECT_TRUE(auth.VerifyResponseAuthentication(Signed200(1)));
    EXPECT_EQ(sa->GetState(), 2);
    EXPECT_EQ(log.Count("VerifyMessageAuthentication: NTLM security association established."), 1u);

    auto third = Register();
    auth.AddRequestAuthentication(third);
    h = FirstCredentials(*third);
    EXPECT_TRUE(h->m_sGssapiData.empty());
    EXPECT_EQ(h->m_nCnum, 2u);
    EXPECT_EQ(h->m_sCrand, sa->GetCrand());
    EXPECT_EQ(Credentials(*third)[0].find("gssapi-data"), std::string::npos);

    // Once established, incoming requests are checked too.
    auto incoming = Register();
    EXPECT_FALSE(auth.VerifyRequestAuthentication(incoming));
}

TEST_F(NtlmExchange, SignatureChecksAndSequenceWindow) {
    Negotiate();
    EXPECT_FALSE(auth.VerifyResponseAuthentication(Signed200(1, "0A0B0C0D", true)));
    EXPECT_EQ(sa->GetState(), 1);
    EXPECT_FALSE(auth.VerifyResponseAuthentication(Response(200, "")));  // no Authentication-Info
    EXPECT_FALSE(auth.VerifyResponseAuthentication(Signed200(300)));     // beyond 0 + 256
    EXPECT_TRUE(auth.VerifyResponseAuthentication(Signed200(256)));
    EXPECT_TRUE(auth.VerifyResponseAuthentication(Signed200(300)));  // now within 256 + 256
    // A number already accepted is a replay, even with a valid signature.
    EXPECT_FALSE(auth.VerifyResponseAuthentication(Signed200(256)));
    EXPECT_FALSE(auth.VerifyResponseAuthentication(Signed200(300, "11111111")));
    EXPECT_TRUE(auth.VerifyResponseAuthentication(Signed200(299)));
    EXPECT_FALSE(auth.VerifyResponseAuthentication(Signed200(43)));  // 43 + 256 < 300
}

TEST_F(NtlmExchange, NewChallengeAfterAuthenticateIsRefused) {
    Negotiate();
    // Refused; with nothing else offered the request fails.
    EXPECT_FALSE(auth.OnAuthFailedResponse(Response(401, NtlmChallenge(ChallengeMessageB64()))));
    EXPECT_TRUE(auth.GetAssociations().empty());
}

TEST_F(NtlmExchange, UnsignedRequestsBeforeEstablishmentAreRefused) {
    zor::net::test::LogCapture log("sip.auth");
    EXPECT_FALSE(auth.VerifyRequestAuthentication(Register()));
    EXPECT_EQ(log.Count("VerifyRequestAuthentication: incoming request received before NTLM SA "
                        "established; rejecting"),
              1u);
    auto response = Response(200, "");
    auth.AddResponseAuthentication(response);
    EXPECT_TRUE(Credentials(*response).empty());
}

TEST_F(NtlmExchange, SummaryOfRequestAndResponse) {
    EXPECT_EQ(sa->MessageSummary(*Register(), "1234ABCD", 7),
              "<NTLM><1234ABCD><7><SIP Communications Service><sip.contoso.com>"
              "<a84b4c76e66710@pc33><1><REGISTER><sip:alice@example.com><1928301774>"
              "<sip:alice@example.com><><><><>");
    EXPECT_EQ(sa->MessageSummary(*Response(200, ""), "1234ABCD", 7),
              "<NTLM><1234ABCD><7><SIP Communications Service><sip.contoso.com>"
              "<a84b4c76e66710@pc33><1><REGISTER><sip:alice@example.com><1928301774>"
              "<sip:alice@example.com><as5f><><><><200>");
    EXPECT_EQ(sa->MessageSummary(*Register("Expires: 3600\r\n"
                                           "P-Preferred-Identity: <tel:+15551234>\r\n"
                                           "P-Asserted-Identity: <sip:alice@example.com>\r\n"),
                                 "R", 1),
              "<NTLM><R><1><SIP Communications Service><sip.contoso.com>"
              "<a84b4c76e66710@pc33><1><REGISTER><sip:alice@example.com><1928301774>"
              "<sip:alice@example.com><><sip:alice@example.com><tel:+15551234><3600>");
}

TEST(NtlmAssociation, UserNameForms) {
    struct Case {
        const char* name;
        const char* user;
        const char* domain;
    };
    const Case cases[] = {
        {"DOM\\bob", "bob", "DOM"},
        {"bob@dom.example", "bob", "dom.example"},
        {"bob", "bob", ""},
        {"a@b\\c", "c", "a@b"},
    };
    auto challenge = Response(401, NtlmChallenge(""));
    for (const Case& c : cases) {
        SipAuthentication::Identity identity{"x", c.name, "pw", SipAuthentication::ANY_SERVER};
        Ntlm sa(SipAuthentication::WWW_SERVER, identity, *FirstChallenge(*challenge));
        EXPECT_EQ(sa.GetUser(), c.user) << c.name;
        EXPECT_EQ(sa.GetDomain(), c.domain) << c.name;
    }
}

TEST(NtlmAssociation, TokensStayOutOfTheLog) {
    SipAuthentication auth;
    auth.AddUserIdentity("alice@example.com", "CONTOSO\\alice", "secret");
    zor::net::test::LogCapture log("sip.auth");
    zor::net::test::LogCapture ntlmLog("net.ntlm");
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, NtlmChallenge(""))));
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, NtlmChallenge(ChallengeMessageB64()))));
    auto request = Register();
    auth.AddRequestAuthentication(request);
    const SipHdrAuthorization* h = FirstCredentials(*request);
    ASSERT_FALSE(h->m_sGssapiData.empty());
    for (const auto* capture : {&log, &ntlmLog}) {
        for (const auto& line : capture->Messages()) {
            EXPECT_EQ(line.find(h->m_sGssapiData.substr(0, 16)), std::string::npos) << line;
            EXPECT_EQ(line.find(ChallengeMessageB64().substr(0, 16)), std::string::npos) << line;
            EXPECT_EQ(line.find(h->m_sResponse), std::string::npos) << line;
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        }
    }
}

}  // namespace
