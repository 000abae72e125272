/*
 * Feeds 401 and 407 responses with hand-written challenges to SipAuthentication and checks which
 * scheme it picks, which associations it keeps and which headers it then puts on a request. An
 * identity or certificate goes in first, then the failed response, then the request to be signed.
 * The scheme state carries over between calls and steers which scheme is tried first, so several
 * tests drive one object through a series of responses. In the numbers compared here, 0 goes with
 * Digest, 1 with NTLM, 2 with TLS-DSK, and 3 is the state of a new object.
 */
#include "zor/sip/SipAuthentication.h"

#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "SipAuthTestUtil.h"
#include "TestFiles.h"

namespace {

using namespace zor::sip::test;

// Carries qop and opaque, while kDigestB has neither, so a response holding both covers the two
// forms of Digest challenge as well as two realms.
const char kDigestA[] =
    "WWW-Authenticate: Digest realm=\"a.example\", nonce=\"n1\", qop=\"auth\", opaque=\"o\"\r\n";
const char kDigestB[] = "WWW-Authenticate: Digest realm=\"b.example\", nonce=\"m1\"\r\n";
// Has no gssapi-data. That makes it valid as the opening challenge of an exchange and unacceptable
// as a later one, and the tests use it in both roles.
const char kNtlm[] =
    "WWW-Authenticate: NTLM realm=\"SIP Communications Service\", "
    "targetname=\"sip.contoso.com\", version=3\r\n";

class SipAuthenticationTest : public ::testing::Test {
protected:
    // The identity is given with the "sip:" prefix here and without it in other tests; Digest
    // challenges are expected to be answered for both spellings.
    SipAuthenticationTest() { auth.AddUserIdentity("sip:alice@example.com", "alice", "secret"); }

    // Applies the object to a fresh REGISTER `times` times; returns the last.
    std::shared_ptr<SipRequest> Send(int times = 1) {
        auto request = Register();
        for (int i = 0; i < times; ++i) {
            auth.AddRequestAuthentication(request);
        }
        return request;
    }

    SipAuthentication auth;
};

// Digest stands first in the response, yet the single association must be NTLM: the order of
// trying comes from the scheme state, not from the order of the headers.
TEST_F(SipAuthenticationTest, NtlmGoesFirstInTheInitialState) {
    EXPECT_EQ(auth.GetSchemeState(), 3);
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, std::string(kDigestA) + kNtlm)));
    // Fatal on a mismatch, because the next line indexes element 0.
    ASSERT_EQ(auth.GetAssociations().size(), 1u);
    EXPECT_EQ(auth.GetAssociations()[0]->GetScheme(), 1);
    EXPECT_EQ(auth.GetSchemeState(), 1);
}

// Challenges of one scheme but different realms each get their own association, and the
// credentials are expected in the order of the challenges.
TEST_F(SipAuthenticationTest, TwoDigestRealmsGiveTwoHeaders) {
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, std::string(kDigestA) + kDigestB)));
    EXPECT_EQ(auth.GetSchemeState(), 0);
    auto request = Send(2);  // applied twice: the headers do not double
    auto credentials = Credentials(*request);
    ASSERT_EQ(credentials.size(), 2u);
    EXPECT_NE(credentials[0].find("realm=\"a.example\""), std::string::npos);
    EXPECT_NE(credentials[1].find("realm=\"b.example\""), std::string::npos);
}

// Each case answers nonce n1, signs some requests, then receives a second challenge. An unchanged
// nonce without stale means the credentials were refused, however often it was used. A new nonce
// is accepted after two uses but not after one, since a rejection right after the first use points
// to a wrong password rather than an expired nonce. The stale flag overrides both rules, and its
// value is matched without regard to case.
TEST_F(SipAuthenticationTest, DigestRetryRules) {
    struct Case {
        const char* name;
        // How many fresh requests are signed between the first and the second challenge.
        int usesBefore;
        const char* second;
        bool expected;
    };
    const Case cases[] = {
        {"same challenge", 5, kDigestA, false},
        {"new nonce after one use", 1,
         "WWW-Authenticate: Digest realm=\"a.example\", nonce=\"n2\", qop=\"auth\", "
         "opaque=\"o\"\r\n",
         false},
        {"new nonce after two uses", 2,
         "WWW-Authenticate: Digest realm=\"a.example\", nonce=\"n2\", qop=\"auth\", "
         "opaque=\"o\"\r\n",
         true},
        {"stale right after the first use", 1,
         "WWW-Authenticate: Digest realm=\"a.example\", nonce=\"n2\", stale=true, qop=\"auth\", "
         "opaque=\"o\"\r\n",
         true},
        {"stale with the same nonce", 3,
         "WWW-Authenticate: Digest realm=\"a.example\", nonce=\"n1\", stale=TRUE, qop=\"auth\", "
         "opaque=\"o\"\r\n",
         true},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that the use count of one nonce cannot leak into the next
        // case.
        SipAuthentication a;
        a.AddUserIdentity("alice@example.com", "alice", "secret");
        ASSERT_TRUE(a.OnAuthFailedResponse(Response(401, kDigestA))) << c.name;
        for (int i = 0; i < c.usesBefore; ++i) {
            auto r = Register();
            a.AddRequestAuthentication(r);
        }
        EXPECT_EQ(a.OnAuthFailedResponse(Response(401, c.second)), c.expected) << c.name;
        // A refused challenge must also remove the association, and an accepted one must renew it
        // rather than add a second beside it.
        EXPECT_EQ(a.GetAssociations().size(), c.expected ? 1u : 0u) << c.name;
    }
}

// A 401 comes from the server itself and a 407 from a proxy, and each looks for an identity of its
// own kind. The first half shows that a proxy identity does not stand in for a missing user
// identity.
TEST(SipAuthentication, IdentityLookupByServerType) {
    SipAuthentication proxyOnly;
    proxyOnly.AddProxyUserIdentity("alice@example.com", "proxyuser", "pw");
    EXPECT_FALSE(proxyOnly.OnAuthFailedResponse(Response(401, kDigestA)));
    EXPECT_TRUE(proxyOnly.GetAssociations().empty());
    EXPECT_TRUE(proxyOnly.OnAuthFailedResponse(
        Response(407, "Proxy-Authenticate: Digest realm=\"p\", nonce=\"x\"\r\n")));
    auto request = Register();
    proxyOnly.AddRequestAuthentication(request);
    ASSERT_EQ(Credentials(*request).size(), 1u);
    EXPECT_EQ(
        Credentials(*request)[0].rfind("Proxy-Authorization: Digest username=\"proxyuser\"", 0),
        0u);

    SipAuthentication any;
    any.AddUserIdentity("alice@example.com", "alice", "pw");
    any.AddProxyUserIdentity("alice@example.com", "proxyuser", "pw");
    EXPECT_EQ(any.FindIdentity(SipAuthentication::WWW_SERVER, "")->m_sUser, "alice");
    EXPECT_EQ(any.FindIdentity(SipAuthentication::PROXY_SERVER, "")->m_sUser, "proxyuser");
    // Alice was also added first, so this expectation holds whether the order of adding or the
    // kind of identity decides.
    EXPECT_EQ(any.FindIdentity(SipAuthentication::ANY_SERVER, "")->m_sUser, "alice");
}

TEST_F(SipAuthenticationTest, UnsupportedAlgorithmIsSkipped) {
    EXPECT_FALSE(auth.OnAuthFailedResponse(Response(
        401,
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256, qop=\"auth\"\r\n")));
    EXPECT_TRUE(auth.GetAssociations().empty());
    // A response in which no challenge is usable leaves the state at its initial value, so the
    // next one is walked from the start.
    EXPECT_EQ(auth.GetSchemeState(), 3);
    // Offered beside MD5, only the MD5 challenge is answered.
    EXPECT_TRUE(auth.OnAuthFailedResponse(Response(
        401,
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256, qop=\"auth\"\r\n"
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5, qop=\"auth\"\r\n")));
    auto request = Send();
    ASSERT_EQ(Credentials(*request).size(), 1u);
    EXPECT_NE(Credentials(*request)[0].find("algorithm=MD5"), std::string::npos);
}

TEST_F(SipAuthenticationTest, ResponseWithoutChallengeDropsEverything) {
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, std::string(kDigestA) + kDigestB)));
    // Created after the first response so that just the removals caused by the second are counted:
    // one line for each of the two realms.
    zor::net::test::LogCapture log("sip.auth");
    EXPECT_FALSE(auth.OnAuthFailedResponse(Response(401, "")));
    EXPECT_TRUE(auth.GetAssociations().empty());
    EXPECT_EQ(log.Count("OnAuthFailedResponse: Remove SA if its scheme is not proposed"), 2u);
    // With no association left, applying the object must leave the request without credentials.
    EXPECT_TRUE(Credentials(*Send()).empty());
}

TEST_F(SipAuthenticationTest, NtlmExchangeStartsEmptyAndRefusesALateChallenge) {
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, kNtlm)));
    auto request = Send();
    auto credentials = Credentials(*request);
    ASSERT_EQ(credentials.size(), 1u);
    // Compared as one whole string, which pins the order of the parameters and the quoting too:
    // version is written without quotes, the others with them.
    EXPECT_EQ(credentials[0],
              "Authorization: NTLM qop=\"auth\", realm=\"SIP Communications Service\", "
              "targetname=\"sip.contoso.com\", gssapi-data=\"\", version=3");
    // A challenge without gssapi-data makes NTLM give up; nothing else is offered.
    EXPECT_FALSE(auth.OnAuthFailedResponse(Response(401, kNtlm)));
    EXPECT_TRUE(auth.GetAssociations().empty());
}

// Walks the forbidden transitions: 1 goes to 2, 2 goes back to 1, and 3 stays at 3. Leaving state
// 2 is what marks the certificate as rejected; the step from 1 to 2 does not.
TEST_F(SipAuthenticationTest, ForbiddenAndResetMoveTheSchemeState) {
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, kNtlm)));
    EXPECT_EQ(auth.OnAuthForbiddenResponse(), 2);
    EXPECT_TRUE(auth.GetAssociations().empty());
    EXPECT_FALSE(auth.IsCertificateRejected());
    EXPECT_EQ(auth.OnAuthForbiddenResponse(), 1);
    EXPECT_TRUE(auth.IsCertificateRejected());
    EXPECT_EQ(auth.OnAuthForbiddenResponse(), 2);
    auth.Reset();
    EXPECT_EQ(auth.GetSchemeState(), 3);
    EXPECT_EQ(auth.OnAuthForbiddenResponse(), 3);
}

const char kTlsDsk[] =
    "WWW-Authenticate: TLS-DSK realm=\"SIP Communications Service\", "
    "targetname=\"sip.contoso.com\", version=4, sts-uri=\"https://sts.contoso.com/cert\"\r\n";

TEST_F(SipAuthenticationTest, TlsDskWithoutCertificateRecordsTheStsUri) {
    auth.OnAuthForbiddenResponse();  // state 3 stays; TLS-DSK goes last but is still walked
    EXPECT_FALSE(auth.OnAuthFailedResponse(Response(401, kTlsDsk)));
    // The state moves to 2 although the call returned false, unlike the unsupported Digest
    // algorithm, which leaves it at 3. The response failed just for lack of a certificate.
    EXPECT_EQ(auth.GetSchemeState(), 2);
    EXPECT_EQ(auth.GetLastSTSURI(), "https://sts.contoso.com/cert");
    EXPECT_EQ(auth.GetMSSecurityTokenServiceURI("alice@example.com"),
              "https://sts.contoso.com/cert");
    EXPECT_EQ(auth.GetMSSecurityTokenServiceURI("sip:alice@example.com"),
              "https://sts.contoso.com/cert");
    // The prefix "sip:" is removed before the lookup but "sips:" is not, so this spelling finds no
    // entry.
    EXPECT_EQ(auth.GetMSSecurityTokenServiceURI("sips:alice@example.com"), "");
}

// A URI that was set beforehand is not overwritten by the one in the challenge, which is still
// kept as the last one seen. The missing certificate does not end the walk either: the Digest
// challenge in the same response is answered.
TEST_F(SipAuthenticationTest, TlsDskEntryWithoutCertificateKeepsItsUriAndWalksOn) {
    auth.SetMSSecurityTokenServiceURI("sip:alice@example.com", "https://old");
    EXPECT_TRUE(auth.OnAuthFailedResponse(Response(401, std::string(kTlsDsk) + kDigestA)));
    EXPECT_EQ(auth.GetMSSecurityTokenServiceURI("alice@example.com"), "https://old");
    EXPECT_EQ(auth.GetLastSTSURI(), "https://sts.contoso.com/cert");
    ASSERT_EQ(auth.GetAssociations().size(), 1u);
    EXPECT_EQ(auth.GetAssociations()[0]->GetScheme(), 0);
}

// No identity is added, so there is no AOR to file the URI under, yet it must still be recorded,
// replaceable and clearable.
TEST(SipAuthentication, AnonymousTlsDskChallenge) {
    SipAuthentication auth;
    EXPECT_FALSE(auth.OnAuthFailedResponse(Response(401, kTlsDsk)));
    EXPECT_EQ(auth.GetMSSecurityTokenServiceURI(""), "https://sts.contoso.com/cert");
    auth.SetMSSecurityTokenServiceURI("", "https://other");
    EXPECT_EQ(auth.GetMSSecurityTokenServiceURI(""), "https://other");
    auth.ClearMSSecurityTokenServiceURI();
    EXPECT_EQ(auth.GetMSSecurityTokenServiceURI(""), "");
}

// A self-signed certificate whose subject is exactly the given text.
std::pair<std::string, std::string> MakeCertificate(const zor::test::TempDir& dir,
                                                    const std::string& subject) {
    // The names are fixed, so a second call with the same directory overwrites the files of the
    // first. Callers therefore get the contents, certificate first and key second, not the paths.
    const std::string key = dir.Path("key.pem");
    const std::string cert = dir.Path("cert.pem");
    const int rc = zor::test::RunTool("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj " +
                                      zor::test::ShellQuote(subject) + " -keyout " + key +
                                      " -out " + cert + " 2>/dev/null")
                       .status;
    // Not fatal, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(rc, 0);
    return {zor::test::ReadWholeFile(cert), zor::test::ReadWholeFile(key)};
}

TEST(SipAuthentication, ClientCertificateMustNameTheAor) {
    zor::test::TempDir dir;
    SipAuthentication auth;
    auto mine = MakeCertificate(dir, "/CN=alice@example.com");
    // The CN is right but a second attribute follows. Matching the CN alone would let this one
    // through; the whole subject has to name the AOR.
    auto several = MakeCertificate(dir, "/CN=alice@example.com/O=Example");
    auto other = MakeCertificate(dir, "/CN=bob@example.com");

    zor::net::test::LogCapture log("sip.auth");
    auth.AddClientCertificateAndPKey("sip:alice@example.com", other.first, other.second);
    auth.AddClientCertificateAndPKey("alice@example.com", several.first, several.second);
    EXPECT_TRUE(auth.GetCertificates().empty());
    EXPECT_EQ(log.Count("AddClientCertificateAndPKey: error, certificate from another user. "
                        "Renew certificate"),
              2u);
    auth.AddClientCertificateAndPKey("sip:alice@example.com", mine.first, mine.second);
    // Stored under the bare AOR although it was added with the "sip:" prefix.
    ASSERT_EQ(auth.GetCertificates().count("alice@example.com"), 1u);
    // Adding a certificate sets no URI. The call also writes the log line checked next, which
    // reports certificate and key merely as present.
    EXPECT_EQ(auth.GetMSSecurityTokenServiceURI("alice@example.com"), "");
    EXPECT_EQ(log.Count("GetMSSecurityTokenServiceURI: Requested stsURI for AOR "
                        "'alice@example.com'. stsURI='' | certificate: not empty | privateKey: "
                        "not empty"),
              1u);
    // Neither the key nor the certificate reaches the log.
    for (const auto& line : log.Messages()) {
        EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos);
        EXPECT_EQ(line.find("CERTIFICATE"), std::string::npos);
    }
}

}  // namespace

namespace {

// The first challenge is accepted because a matching certificate is stored, and moves the state to
// 2. The test can use MakeCertificate because a reopened unnamed namespace is the same one within
// a source file.
TEST(SipAuthentication, RefusedTlsDskChallengeEndsTheWalk) {
    zor::test::TempDir dir;
    auto mine = MakeCertificate(dir, "/CN=alice@example.com");
    SipAuthentication auth;
    auth.AddUserIdentity("alice@example.com", "alice", "secret");
    auth.AddClientCertificateAndPKey("alice@example.com", mine.first, mine.second);
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, kTlsDsk)));
    ASSERT_EQ(auth.GetAssociations().size(), 1u);
    EXPECT_EQ(auth.GetAssociations()[0]->GetScheme(), 2);
    EXPECT_EQ(auth.GetSchemeState(), 2);
    // Without gssapi-data the association refuses; the Digest challenge after
    // it is not reached.
    zor::net::test::LogCapture log("sip.auth");
    // Digest comes first in the text, but in state 2 TLS-DSK is walked before it. Its refusal
    // stops the walk, even though alice has a password that could answer Digest.
    EXPECT_FALSE(auth.OnAuthFailedResponse(Response(401, std::string(kDigestA) + kTlsDsk)));
    EXPECT_EQ(log.Count("OnAuthFailedResponse: TLS-DSK authentication failed; will not retry"), 1u);
    EXPECT_TRUE(auth.GetAssociations().empty());
    // The refusal puts the state back to its initial value, so the next response is walked as if
    // for a new object.
    EXPECT_EQ(auth.GetSchemeState(), 3);
}

}  // namespace
