// A whole TLS-DSK exchange through SipAuthentication against `openssl
// s_server` as the TLS end of the registrar: the handshake travels in
// gssapi-data of requests and 401s, and both signing keys are checked against
// the keying material the server exported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RsaPki.h"
#include "SipAuthTestUtil.h"
#include "TcpPeer.h"
#include "TestFiles.h"
#include "TlsPeers.h"
#include "zor/base/Base64.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipAuthentication.h"

namespace {

using namespace zor::sip::test;
using zor::net::test::OpenSslProcess;
using zor::net::test::RsaPki;
using Dsk = SipAuthentication::TLSDSKSecurityAssociation;

const std::string kRealm = "SIP Communications Service";
const std::string kTarget = "registrar.test";

// Gives back an empty string when nothing arrives within 10 seconds or the peer closes without
// sending; the caller turns that into a failure with the server's output. A successful call lasts
// until the line has been quiet for 200 ms or is closed.
std::string Read(int fd) {
    if (!zor::net::test::WaitReadable(fd, std::chrono::seconds(10))) {
        return {};
    }
    // A flight may arrive in several segments: take what comes within 200 ms.
    std::string out;
    char buffer[16384];
    do {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of stream or an error ends the flight, but what was read before it is still
        // returned.
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    } while (zor::net::test::WaitReadable(fd, std::chrono::milliseconds(200)));
    return out;
}

// Turns pairs of hex digits into bytes, so "0aff" becomes 0x0A and 0xFF. A single digit left at
// the end is ignored, and a pair that does not start with a hex digit makes stoi throw.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Computes the expected signature outside the code under test. The key goes to openssl in hex
// because exported key material may hold any byte, even zero, which a plain command argument
// cannot carry.
std::string HmacSha1Hex(const std::string& key, const std::string& text) {
    zor::test::TempDir dir;
    const std::string file = dir.Write("summary", text);
    std::string hexKey;
    static const char digits[] = "0123456789abcdef";
    // Exported bytes of 0x80 and more are to be expected here; as unsigned values their upper half
    // stays within 0 to 15.
    for (unsigned char c : key) {
        hexKey += digits[c >> 4];
        hexKey += digits[c & 15];
    }
    auto result = zor::test::RunTool("openssl dgst -sha1 -mac HMAC -macopt hexkey:" + hexKey +
                                     " -r " + zor::test::ShellQuote(file));
    EXPECT_EQ(result.status, 0);
    // The first 40 characters are the digest in hex; the file name that follows on the line is cut
    // off.
    return result.output.substr(0, 40);
}

// The empty argument makes the opening 401; otherwise the argument is a server flight, already in
// base64, which the 401 brings to the client.
std::string Challenge(const std::string& gssapi) {
    std::string h = "WWW-Authenticate: TLS-DSK realm=\"" + kRealm + "\", targetname=\"" + kTarget +
                    "\", version=4, sts-uri=\"https://sts.test/cert\"";
    if (!gssapi.empty()) {
        h += ", opaque=\"0A\", gssapi-data=\"" + gssapi + "\"";
    }
    return h + "\r\n";
}

TEST(TlsDskExchange, HandshakeInChallengesThenMessagesSignedBothWays) {
    RsaPki pki;
    const RsaPki::Leaf server = pki.Issue("registrar", "Registrar", kTarget);
    const RsaPki::Leaf client = pki.Issue("client", "alice@example.test");
    zor::net::test::TrustOnly trust(pki);
    // Port 0 lets the system choose, and AcceptPort tells which one it was. The server is held to
    // TLS 1.0, which recent OpenSSL accepts only at security level 0, and -Verify makes it demand
    // a client certificate. The keymatexport options print the 128 bytes of keying material that
    // the test later cuts the two signing keys from.
    OpenSslProcess sServer({"s_server",
                            "-tls1",
                            "-cipher",
                            "DEFAULT:@SECLEVEL=0",
                            "-cert",
                            server.certificateFile,
                            "-key",
                            server.keyFile,
                            "-accept",
                            "0",
                            "-naccept",
                            "1",
                            "-keymatexport",
                            "client EAP encryption",
                            "-keymatexportlen",
                            "128",
                            "-Verify",
                            "1",
                            "-CAfile",
                            pki.CaFile()},
                           60);
    zor::net::test::Fd socket = zor::net::test::ConnectTo(sServer.AcceptPort());

    // Has to exist before the first challenge, since the association's TLS engine needs a
    // dispatcher on this thread. Being declared ahead of auth, it is also destroyed after it.
    auto dispatcher = zor::net::IOChannelDispatcher::CreateSameThread();
    SipAuthentication auth;
    auth.AddUserIdentity("sip:alice@example.test", "alice", "");
    auth.AddClientCertificateAndPKey("sip:alice@example.test", client.certificatePem,
                                     client.keyPem);
    ASSERT_EQ(auth.GetCertificates().count("alice@example.test"), 1u);
    ASSERT_TRUE(auth.OnAuthFailedResponse(Response(401, Challenge(""))));
    ASSERT_EQ(auth.GetAssociations().size(), 1u);
    auto sa = std::static_pointer_cast<Dsk>(auth.GetAssociations()[0]);
    ASSERT_TRUE(sa->HasChannel());

    // Two round trips of handshake flights.
    for (int round = 0; round < 2; ++round) {
        // In round 0 the request holds the ClientHello and the answer runs up to ServerHelloDone.
        // In round 1 the client sends its certificate, key exchange and Finished, and the server
        // replies with its own Finished.
        auto request = Register();
        auth.AddRequestAuthentication(request);
        const SipHdrAuthorization* h = FirstCredentials(*request);
        ASSERT_NE(h, nullptr);
        ASSERT_FALSE(h->m_sGssapiData.empty()) << "round " << round;
        EXPECT_TRUE(h->m_sResponse.empty());
        std::size_t length = 0;
        std::unique_ptr<unsigned char[]> flight(zor::base::b64_decode(h->m_sGssapiData, &length));
        // The flight is binary and may contain zero bytes, so the string is built with the decoded
        // length.
        zor::net::test::SendAll(socket.get(),
                                std::string(reinterpret_cast<const char*>(flight.get()), length));
        const std::string answer = Read(socket.get());
        ASSERT_FALSE(answer.empty()) << sServer.Output();
        auto challenge =
            Response(401, Challenge(zor::base::b64_encode(answer.data(), answer.size())));
        // The client transaction checks the 401 first: that feeds the engine.
        EXPECT_TRUE(auth.VerifyResponseAuthentication(challenge));
        ASSERT_TRUE(auth.OnAuthFailedResponse(challenge));
        // The state counts the accepted challenges: 1 after round 0 and 2 after round 1, when the
        // handshake is complete.
        EXPECT_EQ(sa->GetState(), round + 1);
    }

    // The server's export: bytes 64..95 sign the client's messages, 96..127 the server's.
    std::string material;
    // The server is another process that prints the material in its own time, so its output is
    // polled up to 500 times, 10 ms apart, which makes about 5 seconds.
    for (int i = 0; i < 500 && material.empty(); ++i) {
        const std::string output = sServer.Output();
        const std::string label = "Keying material: ";
        const std::size_t at = output.find(label);
        // Stays npos while the label is absent or its line has no newline yet. A line that is only
        // half printed is thus left for the next pass and not converted too early.
        const std::size_t end = at == std::string::npos ? at : output.find('\n', at);
        if (end != std::string::npos) {
            material = FromHex(output.substr(at + label.size(), end - at - label.size()));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Matches -keymatexportlen and must hold before the cuts below, as substr throws when its
    // start lies beyond the end.
    ASSERT_EQ(material.size(), 128u) << sServer.Output();
    const std::string clientKey = material.substr(64, 32);
    const std::string serverKey = material.substr(96, 32);

    auto signedRequest = Register();
    auth.AddRequestAuthentication(signedRequest);
    const SipHdrAuthorization* h = FirstCredentials(*signedRequest);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->m_sGssapiData.empty());
    // The two handshake requests did not use up numbers: the first signed message is number 1.
    EXPECT_EQ(h->m_nCnum, 1u);
    EXPECT_EQ(h->m_sResponse, HmacSha1Hex(clientKey, sa->Summary(*signedRequest, h->m_sCrand, 1)));

    // Makes a 200 signed under the given key. The placeholder in rspauth is replaced after
    // parsing, because the signature is taken over the summary of the finished message.
    auto ok = [&](const std::string& key) {
        auto response = Response(200,
                                 "Authentication-Info: TLS-DSK rspauth=\"x\", srand=\"7E7E7E7E\", "
                                 "snum=\"1\", realm=\"" +
                                     kRealm + "\", targetname=\"" + kTarget + "\"\r\n");
        static_cast<SipHdrAuthenticationInfo*>(
            SipHeader::Find(SipHeader::HDR_AUTHENTICATION_INFO, response->m_Headers))
            ->m_sRspauth = HmacSha1Hex(key, sa->Summary(*response, "7E7E7E7E", 1));
        return response;
    };
    // The two responses differ only in the key that signed them, which shows that each direction
    // has a key of its own and that the halves of the export are not swapped.
    EXPECT_TRUE(auth.VerifyResponseAuthentication(ok(serverKey)));
    EXPECT_FALSE(auth.VerifyResponseAuthentication(ok(clientKey)));
}

}  // namespace
