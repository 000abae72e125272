// The WS-Trust security helpers checked by outside tools: OpenSSL's TLS 1.0
// PRF for P_SHA-1, python3's uuid for the device identifier, and xmllint
// and xmlsec1 for the signature block.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "WTAuthSecurityTestSupport.h"
#include "zor/msproto/WTAuthSecurityAlgotithm.h"

namespace {

using W = WTAuthSecurityAlgotithm;
using wta::test::Hex;
using wta::test::Seeded;
using wta::test::Slice;
using zor::test::RunTool;
using zor::test::ShellQuote;

constexpr const char* kWsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";

// "AB:CD:..." as printed by openssl kdf, in lower case without colons.
std::string PlainHex(const std::string& printed) {
    std::string out;
    for (const char c : printed) {
        // Colons and the line break at the end fall out here. The cast matters because isxdigit is
        // undefined for a negative char.
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

TEST(WTAuthSecurityToolPeer, PSha1EqualsOpensslTls1PrfWithSha1) {
    struct Case {
        int length;
        std::size_t secretLength;
        std::size_t seedLength;
    };
    // SHA-1 yields 20 bytes a round, so the lengths cover part of a block, exactly one, one and 12
    // bytes more, and two and 5 more.
    const Case cases[] = {{1, 32, 32}, {20, 32, 32}, {32, 32, 32}, {32, 16, 64}, {45, 20, 5}};
    // Each case takes two seeds, 21 and 22 for the first, up to 29 and 30 for the last, so no two
    // inputs repeat.
    unsigned seed = 21;
    for (const auto& c : cases) {
        const auto secret = Seeded(c.secretLength, seed++);
        const auto label = Seeded(c.seedLength, seed++);
        std::vector<unsigned char> out(c.length);
        ASSERT_TRUE(W::PSha1(secret.data(), static_cast<int>(secret.size()), label.data(),
                             static_cast<int>(label.size()), out.data(), c.length));
        // With SHA1 named as the digest, openssl runs P_SHA-1 over the whole secret instead of
        // splitting it between MD5 and SHA-1. Its seed is the label as it stands, so the outputs
        // can be compared directly.
        const auto tool = RunTool("openssl kdf -keylen " + std::to_string(c.length) +
                                  " -kdfopt digest:SHA1 -kdfopt hexsecret:" + Hex(secret) +
                                  " -kdfopt hexseed:" + Hex(label) + " TLS1-PRF");
        ASSERT_EQ(tool.status, 0) << tool.output;
        EXPECT_EQ(Hex(out), PlainHex(tool.output)) << c.length;
    }
}

TEST(WTAuthSecurityToolPeer, DeviceIdEqualsPythonsLittleEndianNameUuid) {
    for (const std::string epid : {"0A1B2C3D4E5F", "", "a2b3c4d5e6", "EPID with spaces & more"}) {
        // The first 16 digest bytes are read little-endian, which reverses the bytes within each
        // of the first three groups: 00 11 22 33 prints as 33221100. version=5 then overwrites the
        // version and variant bits. The empty name hashes the namespace alone, and end='' keeps a
        // line break out of the comparison.
        const auto tool = RunTool(
            "python3 -c " +
            ShellQuote("import hashlib, sys, uuid\n"
                       "ns = uuid.UUID('FCACFB03-8A73-46EF-91B1-E5EBEEABA4FE')\n"
                       "h = hashlib.sha1(ns.bytes_le + sys.argv[1].encode()).digest()\n"
                       "print(str(uuid.UUID(bytes_le=h[:16], version=5)).upper(), end='')\n") +
            " " + ShellQuote(epid));
        ASSERT_EQ(tool.status, 0) << tool.output;
        EXPECT_EQ(W::CreateDeviceID(epid), tool.output) << epid;
    }
}

// One signed header with the key to check it. The members are ready before the constructor body
// runs, so the block is signed over this timestamp with these entropies, and the key file goes to
// a live directory.
struct SignedSecurity {
    std::vector<unsigned char> client = Seeded(32, 31);
    std::vector<unsigned char> server = Seeded(32, 32);
    // Two minutes before the year ends, so the expiry five minutes later carries through to
    // 2028-01-01T00:03:00Z.
    std::string timestamp = *W::CreateTimestamp("2027-12-31T23:58:00Z");
    std::string block;
    zor::test::TempDir dir;

    explicit SignedSecurity(const std::string& assertionId = "_5f1c2a") {
        block = *W::CreateSTRSignature(timestamp, client, server, assertionId);
        unsigned char key[32];
        // The client entropy is the secret and the server entropy the seed; swapped, they would
        // give another key. xmlsec1 reads the 32 raw bytes from the file.
        W::PSha1(client.data(), 32, server.data(), 32, key, 32);
        dir.Write("key.bin", std::string(reinterpret_cast<const char*>(key), sizeof key));
    }
    // The Security header as the certificate request carries it.
    std::string Document(const std::string& timestampText) const {
        // The timestamp is a parameter so that a test can put in an altered one while the block
        // keeps the signature of the original.
        return std::string("<wsse:Security xmlns:wsse=\"") + kWsseNs + "\">" + timestampText +
               block + "</wsse:Security>";
    }
    zor::test::ToolResult Verify(const std::string& document) const {
        const std::string path = dir.Write("signed.xml", document);
        // No DTD declares which attribute is an ID, so --id-attr names it; without that, the
        // signature's reference to the Timestamp could not be resolved.
        return RunTool("xmlsec1 --verify --hmackey " + ShellQuote(dir.Path("key.bin")) +
                       " --id-attr:Id " + ShellQuote(std::string(kWsuNs) + ":Timestamp") + " " +
                       ShellQuote(path) + " 2>&1");
    }
};

TEST(WTAuthSecurityToolPeer, TimestampAndSignatureAreWellFormedAndCanonical) {
    const SignedSecurity s;
    const std::string signedInfo = Slice(s.block, "<SignedInfo", "</SignedInfo>");
    ASSERT_FALSE(signedInfo.empty());
    for (const std::string& text : {s.timestamp, signedInfo, s.block, s.Document(s.timestamp)}) {
        const std::string path = s.dir.Write("part.xml", text);
        const auto wellFormed = RunTool("xmllint --noout " + ShellQuote(path) + " 2>&1");
        EXPECT_EQ(wellFormed.status, 0) << wellFormed.output;
    }
    // The two texts that are digested and signed as written.
    for (const std::string& text : {s.timestamp, signedInfo}) {
        // A verifier canonicalizes before it hashes. If canonicalization changed one byte here,
        // the digest made over the text as written would no longer match.
        const std::string path = s.dir.Write("part.xml", text);
        // stderr is not folded in here, as the output is compared byte for byte.
        const auto canonical = RunTool("xmllint --exc-c14n " + ShellQuote(path));
        ASSERT_EQ(canonical.status, 0) << canonical.output;
        EXPECT_EQ(canonical.output, text);
    }
}

TEST(WTAuthSecurityToolPeer, XmlsecVerifiesTheSignatureWithTheComputedKey) {
    const SignedSecurity s;
    const auto verified = s.Verify(s.Document(s.timestamp));
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_NE(verified.output.find("OK"), std::string::npos) << verified.output;

    // A changed expiry breaks the digest.
    std::string changed = s.timestamp;
    // 23:58 plus five minutes is 00:03, so this hits the expiry and not the creation time. The new
    // text has the same 9 characters in length, and the XML stays well formed.
    changed.replace(changed.find("00:03:00Z"), 9, "00:08:00Z");
    const auto refused = s.Verify(s.Document(changed));
    EXPECT_NE(refused.status, 0) << refused.output;
}

TEST(WTAuthSecurityToolPeer, EscapedAssertionIdReadsBackUnchanged) {
    // Holds the five characters that XML has predefined entities for. The parser must give them
    // back as they were, and the signature must still verify with the escaped text in the block.
    const std::string id = "_a&b<c>\"d'";
    const SignedSecurity s(id);
    const std::string path = s.dir.Write("signed.xml", s.Document(s.timestamp));
    const auto tool = RunTool(
        "python3 -c " +
        ShellQuote("import sys, xml.etree.ElementTree as ET\n"
                   "ns = '{" + std::string(kWsseNs) + "}'\n"
                   "print(ET.parse(sys.argv[1]).getroot().find('.//' + ns + 'KeyIdentifier')"
                   ".text, end='')\n") +
        " " + ShellQuote(path));
    ASSERT_EQ(tool.status, 0) << tool.output;
    EXPECT_EQ(tool.output, id);
    const auto verified = s.Verify(s.Document(s.timestamp));
    EXPECT_EQ(verified.status, 0) << verified.output;
}

}  // namespace
