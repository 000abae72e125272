#include <gtest/gtest.h>

#include "SipAuthTestUtil.h"
#include "zor/sip/SipAuthentication.h"

namespace {

using namespace zor::sip::test;
using Digest = SipAuthentication::DigestSecurityAssociation;

bool IsLowerHex(const std::string& text, std::size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

SipAuthentication::Identity Mufasa(const std::string& password) {
    return {"mufasa@example.com", "Mufasa", password, SipAuthentication::ANY_SERVER};
}

// RFC 2617 section 3.5, with its own challenge.
const char kRfc2617Challenge[] =
    "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n";

TEST(DigestAuthentication, Rfc2617Example) {
    auto response = Response(401, kRfc2617Challenge);
    ASSERT_TRUE(response);
    Digest digest(SipAuthentication::WWW_SERVER, Mufasa("Circle Of Life"),
                  *FirstChallenge(*response));
    EXPECT_EQ(digest.GetQop(), "auth");
    digest.SetCnonceForTest("0a4f113b", 1);
    EXPECT_EQ(digest.GenerateDigestResponse("GET", "/dir/index.html", ""),
              "6629fae49393a05397450978507c4ef1");
}

TEST(DigestAuthentication, Rfc7616Md5Example) {
    auto response = Response(
        401,
        "WWW-Authenticate: Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
        "algorithm=MD5, nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
        "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"\r\n");
    ASSERT_TRUE(response);
    Digest digest(SipAuthentication::WWW_SERVER, Mufasa("Circle of Life"),
                  *FirstChallenge(*response));
    EXPECT_EQ(digest.GetQop(), "auth");
    digest.SetCnonceForTest("f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", 1);
    EXPECT_EQ(digest.GenerateDigestResponse("GET", "/dir/index.html", ""),
              "8ca523f5e9506fed4657c9700eebdbec");
}

TEST(DigestAuthentication, Rfc2617ChallengeThroughTheAssociationAnswersQopAuth) {
    SipAuthentication auth;
    auth.AddUserIdentity("sip:mufasa@example.com", "Mufasa", "Circle Of Life");
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, kRfc2617Challenge)));
    auto request = Register();
    auth.AddRequestAuthentication(request);
    auto credentials = Credentials(*request);
    ASSERT_EQ(credentials.size(), 1u);
    const SipHdrAuthorization* h = FirstCredentials(*request);
    EXPECT_TRUE(IsLowerHex(h->m_sResponse, 32)) << h->m_sResponse;
    EXPECT_TRUE(IsLowerHex(h->m_sCnonce, 16)) << h->m_sCnonce;
    EXPECT_EQ(credentials[0],
              "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"sip:example.com\", "
              "response=\"" +
                  h->m_sResponse +
                  "\", algorithm=MD5, opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", "
                  "qop=auth, cnonce=\"" +
                  h->m_sCnonce + "\", nc=00000001");

    // The same association answers the next request with nc 2 and the same cnonce.
    const std::string cnonce = FirstCredentials(*request)->m_sCnonce;
    auth.AddRequestAuthentication(request);
    credentials = Credentials(*request);
    ASSERT_EQ(credentials.size(), 1u);
    EXPECT_EQ(FirstCredentials(*request)->m_nNc, 2u);
    EXPECT_EQ(FirstCredentials(*request)->m_sCnonce, cnonce);
}

TEST(DigestAuthentication, CnonceIsFreshPerAssociation) {
    SipAuthentication a;
    SipAuthentication b;
    a.AddUserIdentity("alice@example.com", "alice", "secret");
    b.AddUserIdentity("alice@example.com", "alice", "secret");
    ASSERT_TRUE(a.OnAuthFailedResponse(Response(401, kRfc2617Challenge)));
    ASSERT_TRUE(b.OnAuthFailedResponse(Response(401, kRfc2617Challenge)));
    auto ra = Register();
    auto rb = Register();
    a.AddRequestAuthentication(ra);
    b.AddRequestAuthentication(rb);
    EXPECT_NE(FirstCredentials(*ra)->m_sCnonce, FirstCredentials(*rb)->m_sCnonce);
}

struct Variant {
    const char* name;
    const char* challengeParams;
    const char* expected;  // response for REGISTER sip:example.com, cnonce 0123456789abcdef
    bool hasQop;
};

class DigestVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(DigestVariants, ResponseAndHeaderShape) {
    const Variant& v = GetParam();
    auto response = Response(
        401, std::string("WWW-Authenticate: Digest realm=\"example.com\", nonce=\"abc123\"") +
                 v.challengeParams + "\r\n");
    ASSERT_TRUE(response);
    SipAuthentication::Identity alice{"alice@example.com", "alice", "secret",
                                      SipAuthentication::ANY_SERVER};
    Digest digest(SipAuthentication::WWW_SERVER, alice, *FirstChallenge(*response));
    if (v.hasQop) {
        digest.SetCnonceForTest("0123456789abcdef", 0);
    }
    auto request = Register();
    digest.AddRequestAuthentication(request);
    const SipHdrAuthorization* h = FirstCredentials(*request);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_sResponse, v.expected);
    const std::string printed = h->ToString();
    EXPECT_EQ(printed.find("cnonce=") != std::string::npos, v.hasQop) << printed;
    EXPECT_EQ(printed.find("nc=") != std::string::npos, v.hasQop) << printed;
    EXPECT_NE(printed.find("algorithm="), std::string::npos) << printed;
    EXPECT_EQ(digest.GetUseCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    All, DigestVariants,
    ::testing::Values(Variant{"NoQop", "", "d1d211daa2e0d7f43de25792410f5057", false},
                      Variant{"AuthIntWithoutBody", ", qop=\"auth-int\"",
                              "9a04a06ebac37cdabdc5fe0d863ba465", true},
                      Variant{"Md5SessAnyCase", ", algorithm=md5-SESS, qop=\"auth\"",
                              "103b16edb99d04790a04ab4fbe763546", true}),
    [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

TEST(DigestAuthentication, EmptyAlgorithmIsSentAsMd5AndIncomingMessagesPass) {
    auto response = Response(401, "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n");
    SipAuthentication::Identity alice{"a", "alice", "secret", SipAuthentication::ANY_SERVER};
    Digest digest(SipAuthentication::PROXY_SERVER, alice, *FirstChallenge(*response));
    auto request = Register();
    digest.AddRequestAuthentication(request);
    ASSERT_EQ(Credentials(*request).size(), 1u);
    EXPECT_EQ(Credentials(*request)[0].rfind("Proxy-Authorization: Digest", 0), 0u);
    EXPECT_EQ(FirstCredentials(*request)->m_sAlgorithm, "MD5");
    EXPECT_TRUE(digest.VerifyRequestAuthentication(request));
    EXPECT_TRUE(digest.VerifyResponseAuthentication(response));
}

}  // namespace
