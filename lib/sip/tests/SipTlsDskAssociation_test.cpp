/*
 * Tests TLS-DSK security associations at two levels. Some tests build an association directly and
 * give it fixed keys or no TLS engine at all; signatures are then compared with an HMAC that the
 * openssl tool computes over the association's own Summary text, whose literal form one test pins
 * down. The last test goes through SipAuthentication on the dispatcher's thread and follows
 * certificates, associations and STS URIs as 401 and 403 responses come in. Order matters there,
 * since each step builds on the state left by the one before.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "SipAuthTestUtil.h"
#include "TestFiles.h"
#include "zor/base/Base64.h"
#include "zor/sip/SipAuthentication.h"

namespace {

using namespace zor::sip::test;
using Dsk = SipAuthentication::TLSDSKSecurityAssociation;

const std::string kRealm = "SIP Communications Service";
const std::string kTarget = "sip.contoso.com";

// With an empty gssapi the result is an opening challenge, without opaque and gssapi-data; any
// other value adds both, as in the later 401s of a handshake. The closing CRLF makes it a complete
// header line for Response.
std::string DskChallenge(const std::string& gssapi, const std::string& sts = "https://sts/cert") {
    std::string h = "WWW-Authenticate: TLS-DSK realm=\"" + kRealm + "\", targetname=\"" + kTarget +
                    "\", version=4, sts-uri=\"" + sts + "\"";
    if (!gssapi.empty()) {
        h += ", opaque=\"0F0E\", gssapi-data=\"" + gssapi + "\"";
    }
    return h + "\r\n";
}

// HMAC-SHA1 of the text under the key, by the openssl tool, in lower-case hex.
std::string OpensslHmacSha1(const std::string& key, const std::string& text) {
    // The text travels in a file, so the angle brackets of a summary never reach the shell and
    // only the path needs quoting.
    zor::test::TempDir dir;
    const std::string file = dir.Write("summary", text);
    std::string hexKey;
    static const char digits[] = "0123456789abcdef";
    // The bytes are taken as unsigned: a plain char of 0x80 or more may be negative, and the shift
    // would then index before the digits. Byte 0x23 gives "2" and then "3".
    for (unsigned char c : key) {
        hexKey += digits[c >> 4];
        hexKey += digits[c & 15];
    }
    auto result = zor::test::RunTool("openssl dgst -sha1 -mac HMAC -macopt hexkey:" + hexKey +
                                     " -r " + zor::test::ShellQuote(file));
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a string.
    EXPECT_EQ(result.status, 0);
    // With -r the digest comes first on the line and the file name after it; 20 bytes of SHA-1
    // make 40 hex digits.
    return result.output.substr(0, 40);
}

// An association in its signing phase with fixed keys (no TLS engine).
class DskSigning : public ::testing::Test {
protected:
    void SetUp() override {
        auto challenge = Response(401, DskChallenge(""));
        SipAuthentication::Identity identity{"alice@example.com", "alice", "",
                                             SipAuthentication::ANY_SERVER};
        sa = std::make_unique<Dsk>(SipAuthentication::WWW_SERVER, identity,
                                   SipAuthentication::CertInfo{}, *FirstChallenge(*challenge));
        sa->SetKeysForTest(clientKey, serverKey);
        auto next = Response(401, DskChallenge("AAAA"));
        // The same challenge serves twice because each accepted one with gssapi-data moves the
        // state on. Two of them lead to state 2, from which requests carry a signature instead of
        // gssapi-data.
        ASSERT_TRUE(sa->OnChallenge(*FirstChallenge(*next)));
        ASSERT_TRUE(sa->OnChallenge(*FirstChallenge(*next)));
        ASSERT_EQ(sa->GetState(), 2);
    }

    // Builds a 200 signed under the given key. The message has to exist before Summary can read
    // it, so it starts with the placeholder "x" in rspauth, which the computed HMAC then replaces.
    // This works only as long as rspauth is not itself part of the summary.
    std::shared_ptr<SipResponse> Signed200(const std::string& key, std::uint32_t snum) {
        auto response = Response(200,
                                 "Authentication-Info: TLS-DSK rspauth=\"x\", srand=\"5A5A5A5A\", "
                                 "snum=\"" +
                                     std::to_string(snum) + "\", realm=\"" + kRealm +
                                     "\", targetname=\"" + kTarget + "\"\r\n");
        auto* info = static_cast<SipHdrAuthenticationInfo*>(
            SipHeader::Find(SipHeader::HDR_AUTHENTICATION_INFO, response->m_Headers));
        info->m_sRspauth =
            OpensslHmacSha1(key, sa->Summary(*response, "5A5A5A5A", static_cast<int>(snum)));
        return response;
    }

    const std::string clientKey = std::string(32, '\x11');
    // Also 32 bytes, but unlike the client's key not all alike, so a key read in another byte
    // order gives another HMAC.
    const std::string serverKey = std::string(31, '\x22') + '\x23';
    std::unique_ptr<Dsk> sa;
};

TEST_F(DskSigning, EachMessageGetsAFreshCrandAndTheNextCnum) {
    std::set<std::string> crands;
    for (std::uint32_t i = 1; i <= 3; ++i) {
        std::shared_ptr<SipRequest> request = Register("Expires: 0\r\n");
        sa->AddRequestAuthentication(request);
        const SipHdrAuthorization* h = FirstCredentials(*request);
        ASSERT_NE(h, nullptr);
        // Requests take the odd numbers and responses the even ones: 1 and 2 in the first pass, 3
        // and 4 in the second, 5 and 6 in the third.
        EXPECT_EQ(h->m_nCnum, 2 * i - 1);
        EXPECT_TRUE(h->m_sGssapiData.empty());
        crands.insert(h->m_sCrand);
        // The crand differs on every run, so the expected signature is computed from the crand and
        // cnum found in the header itself.
        EXPECT_EQ(h->m_sResponse,
                  OpensslHmacSha1(
                      clientKey, sa->Summary(*request, h->m_sCrand, static_cast<int>(h->m_nCnum))));
        // Responses share the counter.
        auto response = Response(200, "");
        sa->AddResponseAuthentication(response);
        EXPECT_EQ(FirstCredentials(*response)->m_nCnum, 2 * i);
    }
    EXPECT_EQ(crands.size(), 3u);
    // The HMAC checks use Summary on both sides and would not notice a change of its format; this
    // literal does. The crand "C" and the number 4 are passed in by hand, which keeps the text
    // constant, and the final <0> is the value of Expires.
    EXPECT_EQ(sa->Summary(*Register("Expires: 0\r\n"), "C", 4),
              "<TLS-DSK><C><4><SIP Communications Service><sip.contoso.com><a84b4c76e66710@pc33>"
              "<1><REGISTER><sip:alice@example.com><1928301774><sip:alice@example.com><><><><0>");
}

TEST_F(DskSigning, ServerSignatureIsVerifiedUnderTheServerKey) {
    // No message came before this one, so a first snum other than 1 is accepted.
    EXPECT_TRUE(sa->VerifyResponseAuthentication(Signed200(serverKey, 7)));
    // Signed with the client's key, or changed: refused.
    EXPECT_FALSE(sa->VerifyResponseAuthentication(Signed200(clientKey, 7)));
    // The signature covers snum 7. Once the header says 8, the summary built for the check differs
    // from the signed one and the HMAC no longer matches.
    auto changed = Signed200(serverKey, 7);
    static_cast<SipHdrAuthenticationInfo*>(
        SipHeader::Find(SipHeader::HDR_AUTHENTICATION_INFO, changed->m_Headers))
        ->m_nSnum = 8;
    EXPECT_FALSE(sa->VerifyResponseAuthentication(changed));
    // A response with no Authentication-Info at all counts as a failed check, not as one with
    // nothing to check.
    EXPECT_FALSE(sa->VerifyResponseAuthentication(Response(200, "")));
}

TEST(DskAssociation, WithoutKeysNothingIsAcceptedUnchecked) {
    auto challenge = Response(401, DskChallenge(""));
    SipAuthentication::Identity identity{"a", "a", "", SipAuthentication::ANY_SERVER};
    // No dispatcher on this thread: no TLS engine, so no key either.
    Dsk sa(SipAuthentication::WWW_SERVER, identity, SipAuthentication::CertInfo{},
           *FirstChallenge(*challenge));
    EXPECT_FALSE(sa.HasChannel());
    auto response = Response(200,
                             "Authentication-Info: TLS-DSK rspauth=\"00\", srand=\"1\", "
                             "snum=\"1\", realm=\"" +
                                 kRealm + "\", targetname=\"" + kTarget + "\"\r\n");
    // There is no server key to compare with, and the answer in that case is false.
    EXPECT_FALSE(sa.VerifyResponseAuthentication(response));
    // The capture has to be in place before the request is processed, or the message counted below
    // would be missed.
    zor::net::test::LogCapture log("sip.auth");
    auto request = Register();
    sa.AddRequestAuthentication(request);
    EXPECT_EQ(log.Count("AddMessageAuthentication: tls auth not initialized"), 1u);
    EXPECT_TRUE(FirstCredentials(*request)->m_sGssapiData.empty());
    // A challenge without gssapi-data is refused; further ones stop advancing at 3.
    EXPECT_FALSE(sa.OnChallenge(*FirstChallenge(*challenge)));
    auto next = Response(401, DskChallenge("AAAA"));
    // Two challenges lead to state 2 as in the fixture above, the third to 3, and the last two
    // leave it there while still returning true.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(sa.OnChallenge(*FirstChallenge(*next)));
    }
    EXPECT_EQ(sa.GetState(), 3);
}

class DskHandshake : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        const std::string key = dir.Path("key.pem");
        const std::string cert = dir.Path("cert.pem");
        // With -nodes the key is written unencrypted, so neither openssl nor the code that loads
        // it needs a passphrase.
        ASSERT_EQ(zor::test::RunTool("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                     "/CN=alice@example.com -keyout " +
                                     key + " -out " + cert + " 2>/dev/null")
                      .status,
                  0);
        // The store is given PEM text and not paths, hence the files are read into strings.
        certificate = zor::test::ReadWholeFile(cert);
        privateKey = zor::test::ReadWholeFile(key);
    }
    zor::test::TempDir dir;
    std::string certificate;
    std::string privateKey;
};

TEST_F(DskHandshake, FirstRequestCarriesTheClientHello) {
    // The TLS engine needs a dispatcher on the calling thread, so the whole scenario runs inside
    // this call. A failing ASSERT leaves only the lambda.
    m_dispatcher->SyncCall([&] {
        SipAuthentication auth;
        auth.AddUserIdentity("sip:alice@example.com", "alice", "");
        auth.AddClientCertificateAndPKey("sip:alice@example.com", certificate, privateKey);
        // The identity was added as a "sip:" URI, while the store is keyed by the address without
        // the scheme.
        ASSERT_EQ(auth.GetCertificates().count("alice@example.com"), 1u);
        ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, DskChallenge(""))));
        ASSERT_EQ(auth.GetAssociations().size(), 1u);
        auto sa = std::static_pointer_cast<Dsk>(auth.GetAssociations()[0]);
        ASSERT_TRUE(sa->HasChannel());
        auto request = Register();
        auth.AddRequestAuthentication(request);
        const SipHdrAuthorization* h = FirstCredentials(*request);
        ASSERT_NE(h, nullptr);
        std::size_t length = 0;
        std::unique_ptr<unsigned char[]> hello(zor::base::b64_decode(h->m_sGssapiData, &length));
        // Guards the two reads below. A TLS record header takes 5 bytes, so index 0 is the record
        // type and index 5 the first byte of the handshake message.
        ASSERT_GT(length, 5u);
        EXPECT_EQ(hello[0], 0x16);  // handshake record
        EXPECT_EQ(hello[5], 0x01);  // ClientHello
        // While the handshake runs there are no signing keys yet, and a request carries
        // gssapi-data in place of a signature.
        EXPECT_TRUE(h->m_sResponse.empty());

        // Garbage from the server is taken and the engine moves on without crashing.
        auto garbage = Response(401, DskChallenge("AAAAAAAA"));
        EXPECT_TRUE(auth.VerifyResponseAuthentication(garbage));

        // A 403 rejects the certificate; the next association made drops it from the store.
        auth.OnAuthForbiddenResponse();
        EXPECT_TRUE(auth.IsCertificateRejected());
        auth.OnAuthForbiddenResponse();  // back to TLS-DSK first
        ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, DskChallenge("", "https://sts/new"))));
        EXPECT_FALSE(auth.IsCertificateRejected());
        // Dropping the certificate empties its text but keeps the entry, otherwise at() would
        // throw here. The STS URI of the new challenge is then available for the same address.
        EXPECT_TRUE(auth.GetCertificates().at("alice@example.com").m_sCertificate.empty());
        EXPECT_EQ(auth.GetMSSecurityTokenServiceURI("alice@example.com"), "https://sts/new");

        // Withdrawing the scheme empties every STS URI.
        EXPECT_FALSE(
            auth.OnAuthFailedResponse(Response(401, "WWW-Authenticate: Basic realm=\"x\"\r\n")));
        // Basic alone leaves no scheme to answer with, so the call above returns false and the
        // TLS-DSK association is gone.
        EXPECT_TRUE(auth.GetAssociations().empty());
        EXPECT_EQ(auth.GetMSSecurityTokenServiceURI("alice@example.com"), "");
    });
}

}  // namespace
