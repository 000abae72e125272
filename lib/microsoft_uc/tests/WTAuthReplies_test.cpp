#include "zor/msproto/WTAuthReplies.h"

#include <gtest/gtest.h>

#include <string>

#include "WTAuthDocuments.h"
#include "WTAuthSecurityTestSupport.h"
#include "zor/base/Base64.h"

namespace {

using namespace zor::msproto::wta;
using namespace wta::test;

TEST(WTAuthRepliesTest, CertServiceMetadataGivesBothAddresses) {
    CertServiceMetadata out;
    ASSERT_TRUE(ReadCertServiceMetadata(
        CertMetadata("https://a.example/WebTicket/mex", "https://a.example/Cert"), out));
    EXPECT_EQ(out.webTicketMexAddress, "https://a.example/WebTicket/mex");
    EXPECT_EQ(out.appliesToAddress, "https://a.example/Cert");

    const std::string good = CertMetadata("https://a/w", "https://a/c");
    for (const std::string& text :
         {CertMetadata("https://a/w", "https://a/c", "Other_policy"),
          CertMetadata("https://a/w", "https://a/c", kCertPolicyId, "Other"),
          good.substr(0, good.size() / 2), std::string("plain text"), BillionLaughs(),
          std::string()}) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_FALSE(ReadCertServiceMetadata(text, out));
        EXPECT_TRUE(out.appliesToAddress.empty());
    }
}

TEST(WTAuthRepliesTest, WebTicketPortsChooseNegotiateThenBearer) {
    struct Case {
        std::vector<WsdlService> services;
        bool readable;
        std::string chosen;  // empty: no supported port
        std::string location;
    };
    const Case cases[] = {
        {{{"WebTicketService",
           {{"WsFedBearer", "https://h/b"}, {"WebTicketServiceWinNegotiate", "https://h/n"}}}},
         true,
         "WebTicketServiceWinNegotiate",
         "https://h/n"},
        {{{"WebTicketService", {{"WsFedBearer", "https://h/b"}, {"WsFedBearer", "https://h/b2"}}}},
         true,
         "WsFedBearer",
         "https://h/b"},
        {{{"WebTicketService", {{"WebTicketServiceAuth", "https://h/a"}}}}, true, "", ""},
        {{{"WebTicketService", {}}}, true, "", ""},
        {{{"Other", {}}, {"WebTicketService", {{"WsFedBearer", "https://h/b"}}}}, false, "", ""},
        {{}, false, "", ""},
    };
    for (const Case& c : cases) {
        const std::string text = WebTicketWsdl(c.services);
        SCOPED_TRACE(text);
        std::map<std::string, std::string> ports;
        ASSERT_EQ(ReadWebTicketServicePorts(text, ports), c.readable);
        std::string name;
        std::string location;
        EXPECT_EQ(ChooseWebTicketPort(ports, name, location), !c.chosen.empty());
        EXPECT_EQ(name, c.chosen);
        EXPECT_EQ(location, c.location);
    }
    std::map<std::string, std::string> ports;
    EXPECT_FALSE(ReadWebTicketServicePorts("<wsdl:definitions", ports));
}

TEST(WTAuthRepliesTest, LiveIdTokenIsTheEncryptedDataElementAndItsCreationTime) {
    LiveIdToken out;
    ASSERT_TRUE(ReadLiveIdToken(LiveIdReply(true, true), out));
    EXPECT_EQ(out.created, "2027-01-01T10:00:00Z");
    // Standing alone: the declarations in scope go with it.
    EXPECT_EQ(out.token, std::string("<xenc:EncryptedData Id=\"BinaryDAToken0\"") +
                             Ns("S", kSoap12Ns) + Ns("wst", kTrust2005Ns) + Ns("wsu", kUtilityNs) +
                             Ns("xenc", kXmlEncNs) + "><xenc:CipherData><xenc:CipherValue>" +
                             kLiveIdCipher +
                             "</xenc:CipherValue></xenc:CipherData></xenc:EncryptedData>");
    const std::string whole = LiveIdReply(true, true);
    for (const std::string& text : {LiveIdReply(false, true), LiveIdReply(true, false),
                                    whole.substr(0, whole.size() - 20), BillionLaughs()}) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_FALSE(ReadLiveIdToken(text, out));
        EXPECT_TRUE(out.token.empty());
    }
}

TEST(WTAuthRepliesTest, SecurityTokenGivesEntropyAssertionAndLifetime) {
    struct Case {
        std::vector<unsigned char> secret;
        std::vector<unsigned char> entropy;
    };
    std::vector<unsigned char> padded = Seeded(16, 3);
    padded.resize(32, 0);
    for (const Case& c : {Case{Seeded(32, 1), Seeded(32, 1)}, Case{Seeded(40, 2), Seeded(32, 2)},
                          Case{Seeded(16, 3), padded}}) {
        const std::string secret = zor::base::b64_encode(c.secret.data(), c.secret.size());
        SecurityTokenReply out;
        ASSERT_TRUE(ReadSecurityToken(SecurityTokenReplyText(secret, "_id-1"), out)) << secret;
        EXPECT_EQ(Hex(out.serverEntropy), Hex(c.entropy));
        EXPECT_EQ(out.assertionId, "_id-1");
        EXPECT_EQ(out.assertion,
                  "<saml:Assertion AssertionID=\"_id-1\" MajorVersion=\"1\"><saml:Conditions/>"
                  "</saml:Assertion>");
        EXPECT_EQ(out.created, "2027-01-01T10:00:00.123Z");
    }
    SecurityTokenReply out;
    EXPECT_FALSE(ReadSecurityToken(SecurityTokenReplyText("not base64!", "_id"), out));
    EXPECT_FALSE(ReadSecurityToken(LiveIdReply(true, true), out));
    EXPECT_TRUE(out.serverEntropy.empty());
}

TEST(WTAuthRepliesTest, CertificateIsRewrappedInLinesOf64) {
    const std::vector<unsigned char> der = Seeded(100, 9);
    const std::string base64 = zor::base::b64_encode(der.data(), der.size());  // 136 characters
    ASSERT_EQ(base64.size(), 136u);
    const std::string expected = "-----BEGIN CERTIFICATE-----\r\n" + base64.substr(0, 64) + "\r\n" +
                                 base64.substr(64, 64) + "\r\n" + base64.substr(128) +
                                 "\r\n-----END CERTIFICATE-----\r\n";
    std::string spaced;
    for (std::size_t i = 0; i < base64.size(); i += 10) {
        spaced += base64.substr(i, 10) + (i % 20 == 0 ? "\r\n" : " \t");
    }
    for (const std::string& text : {base64, spaced}) {
        std::string pem;
        ASSERT_TRUE(ReadPublishedCertificate(CertificateReply(text), pem));
        EXPECT_EQ(pem, expected);
    }
    for (const std::string& text :
         {std::string("@@@@"), base64.substr(1), std::string(""), std::string("-----BEGIN")}) {
        std::string pem;
        EXPECT_FALSE(ReadPublishedCertificate(CertificateReply(text), pem)) << text;
        EXPECT_TRUE(pem.empty());
    }
    std::string pem;
    EXPECT_FALSE(ReadPublishedCertificate(LiveIdReply(true, true), pem));
}

TEST(WTAuthRepliesTest, TargetsAreHttpsOnTheServiceHostOrInTheRegistrarDomain) {
    struct Case {
        const char* url;
        bool trusted;
    };
    // Security token service sts.example.com, registrar sip.example.com.
    const Case cases[] = {
        {"https://sts.example.com/CertProv/mex", true},
        {"https://STS.example.com:4443/x", true},
        {"https://sip.example.com/x", true},
        {"https://web.pool.example.com/x", true},
        {"HTTPS://sts.example.com/x", true},
        {"http://sts.example.com/x", false},
        {"hTTp://sts.example.com/x", false},
        {"https://evil.example.org/x", false},
        {"https://example.com.evil.org/x", false},
        {"https://xexample.com/x", false},
        {"https://sts.example.com@evil.org/x", false},
        {"https://sts.example.com:99999/x", false},
        {"https://sts.example.com:/x", false},
        {"https:///x", false},
        {"ftp://sts.example.com/x", false},
        {"sts.example.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsTrustedTarget(c.url, "sts.example.com", "sip.example.com"), c.trusted) << c.url;
    }
    // A registrar that is its registrable domain admits itself and what lies
    // below it; the domain never reaches a public suffix, and an address
    // literal has none.
    EXPECT_TRUE(IsTrustedTarget("https://example.com/x", "sts.other.net", "example.com"));
    EXPECT_FALSE(IsTrustedTarget("https://any.com/x", "sts.other.net", "example.com"));
    const struct {
        const char* url;
        const char* registrar;
        bool trusted;
    } registrars[] = {
        {"https://sts.example.com/x", "example.com", true},
        {"https://sts.example.co.uk/x", "example.co.uk", true},
        {"https://evil.co.uk/x", "example.co.uk", false},
        {"https://evil.co.uk/x", "sip.co.uk", false},
        {"https://sts.example.co.uk/x", "pool.example.co.uk", true},
        {"https://evil.co.uk/x", "pool.example.co.uk", false},
        {"https://1.0.2.1/x", "192.0.2.1", false},
        {"https://sts.pbx/x", "pbx", false},
    };
    for (const auto& r : registrars) {
        EXPECT_EQ(IsTrustedTarget(r.url, "sts.other.net", r.registrar), r.trusted)
            << r.url << " " << r.registrar;
    }
    EXPECT_EQ(UrlHost("https://Web.Example.COM:443/path?q"), "web.example.com");
}

TEST(WTAuthRepliesTest, UrlHostReadsABracketedIPv6Literal) {
    const struct {
        const char* url;
        const char* host;
    } rows[] = {
        {"https://[2001:db8::1]/x", "[2001:db8::1]"},
        {"https://[2001:DB8:0::1]:4443/x", "[2001:db8::1]"},
        {"http://[::1]", "[::1]"},
        {"https://[2001:db8::1/x", ""},
        {"https://[2001:db8::1]x/", ""},
        {"https://[2001:db8::1]:0/", ""},
        {"https://[192.0.2.1]/", ""},
        {"https://[]/", ""},
        {"https://2001:db8::1/", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(UrlHost(row.url), row.host) << row.url;
    }
    EXPECT_TRUE(IsTrustedTarget("https://[2001:db8::1]/x", "", "[2001:DB8::0:1]"));
    EXPECT_FALSE(IsTrustedTarget("https://[2001:db8::2]/x", "", "[2001:db8::1]"));
}

}  // namespace
