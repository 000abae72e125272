// Digest against a real server: kamailio's auth module (pv_www_authenticate,
// no database) on loopback challenges requests that the test sends from a
// plain UDP socket and answers them again with SipAuthentication's
// credentials.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KamailioPeer.h"
#include "SipAuthTestUtil.h"
#include "TestFiles.h"
#include "UdpPeer.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipAuthentication.h"

namespace {

using namespace zor::sip::test;
using zor::net::inet_address;
using zor::net::test::UdpPeer;

// One run against the server: what is sent, what the challenge offers and how the second request
// ends.
struct Case {
    const char* name;
    const char* method;
    bool offerBoth;  // qop="auth,auth-int" instead of qop="auth"
    // Handed to SipAuthentication. The server's own password is fixed in the configuration as
    // "Circle Of Life", so any other value must lead to a refusal.
    const char* password;
    // The qop text expected in the parsed challenge, kept as one string even when it lists two
    // values.
    const char* offeredQop;
    // True when the answer to the credentials must be 200, false when it must be another 401.
    bool accepted;
};

// Each case starts its own kamailio on loopback and talks to it through one UDP socket. SetUp has
// to have stored the port before Exchange can address the server.
class KamailioDigest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no exchange is tried without a
        // server.
        if (!HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
        // www_challenge offers one qop only; for both, the challenge is built,
        // widened and sent by hand.
        const std::string challenge =
            GetParam().offerBoth
                ? "        auth_get_www_authenticate(\"$fd\", \"1\", \"$var(wauth)\");\n"
                  "        append_to_reply('$(var(wauth){re.subst,/qop=\"auth\"/"
                  "qop=\"auth,auth-int\"/})');\n"
                  "        sl_send_reply(\"401\", \"Unauthorized\");\n"
                : "        www_challenge(\"$fd\", \"1\");\n";
        // A function of the port, because the port is settled inside StartKamailio and has to
        // appear in the listen line. The realm $fd is the domain of the From URI, here
        // example.com. A request that fails the check gets the challenge and leaves the route at
        // exit, so 200 is sent for verified credentials alone.
        const auto config = [&](std::uint16_t listen) {
            return "#!KAMAILIO\n"
                   "debug=2\nlog_stderror=yes\nchildren=1\ndisable_tcp=yes\ndisable_sctp=yes\n"
                   "listen=udp:127.0.0.1:" +
                   std::to_string(listen) + "\nmpath=\"" + kKamailioModules +
                   "\"\n"
                   "loadmodule \"sl.so\"\nloadmodule \"pv.so\"\nloadmodule \"auth.so\"\n"
                   "loadmodule \"textops.so\"\n"
                   "modparam(\"auth\", \"secret\", \"a1b2c3d4e5f60718\")\n"
                   "request_route {\n"
                   "    if (!pv_www_authenticate(\"$fd\", \"Circle Of Life\", \"0\")) {\n" +
                   challenge +
                   "        exit;\n"
                   "    }\n"
                   "    sl_send_reply(\"200\", \"Authenticated\");\n"
                   "}\n";
        };
        port = StartKamailio(kamailio, dir, config, {SOCK_DGRAM}, 60);
        // Port 0 means that the start failed. The process object may not exist then, so it is
        // tested before its log is read.
        ASSERT_NE(port, 0) << (kamailio ? kamailio->Log() : std::string());
    }

    // cseq goes into both the CSeq header and the Via branch, which makes Request(2) a new
    // transaction and not a repeat of Request(1). Call-ID and From tag stay the same. Via and
    // Contact carry the socket's real address, since responses come back there.
    std::string Request(int cseq) const {
        const std::string method = GetParam().method;
        return method +
               " sip:alice@example.com SIP/2.0\r\n"
               "Via: SIP/2.0/UDP " +
               peer.Address().to_string() + ";branch=z9hG4bK-auth-" + std::to_string(cseq) +
               "\r\n"
               "Max-Forwards: 70\r\n"
               "To: <sip:alice@example.com>\r\n"
               "From: <sip:alice@example.com>;tag=9fxced76sl\r\n"
               "Call-ID: 3848276298220188511@127.0.0.1\r\n"
               "CSeq: " +
               std::to_string(cseq) + " " + method +
               "\r\n"
               "Contact: <sip:alice@" +
               peer.Address().to_string() + ">\r\nContent-Length: 0\r\n\r\n";
    }

    // Sends and waits for the response; the first send is repeated until
    // kamailio is up.
    std::shared_ptr<SipResponse> Exchange(const std::string& text, int attempts) {
        const inet_address server = inet_address::from_string("127.0.0.1:" + std::to_string(port));
        // Each try but the last waits 200, the last one 5000. With 50 attempts that is 49 short
        // waits and a long one; with 1 attempt the text is sent once and gets the long wait at
        // once.
        for (int i = 0; i < attempts; ++i) {
            peer.SendTo(server, text);
            if (auto datagram = peer.Receive(i + 1 == attempts ? 5000 : 200)) {
                // The cast gives null when the message received is not a response, so callers see
                // the same result as for no answer.
                return std::dynamic_pointer_cast<SipResponse>(
                    FromWire<SipMessage>(datagram->bytes));
            }
        }
        return nullptr;
    }

    zor::test::TempDir dir;
    // Port 0 lets the system choose a free one.
    UdpPeer peer{inet_address::from_string("127.0.0.1:0")};
    std::uint16_t port = 0;
    // Declared last and so destroyed first: the process object goes before the directory that
    // holds its log.
    std::optional<KamailioProcess> kamailio;
};

TEST_P(KamailioDigest, ChallengedRequestIsAnsweredWithCredentials) {
    const Case& c = GetParam();
    SipAuthentication auth;
    auth.AddUserIdentity("sip:alice@example.com", "alice", c.password);

    auto challenge = Exchange(Request(1), 50);
    ASSERT_TRUE(challenge) << zor::test::ReadWholeFile(dir.Path("kamailio.log"));
    ASSERT_EQ(static_cast<int>(challenge->GetStatus().GetCode()), 401);
    ASSERT_NE(FirstChallenge(*challenge), nullptr);
    EXPECT_EQ(FirstChallenge(*challenge)->m_sQop, c.offeredQop);
    // Has to come before AddRequestAuthentication, which needs the realm and nonce of this
    // challenge. True means that a retry is worthwhile.
    ASSERT_TRUE(auth.OnAuthFailedResponse(challenge));

    auto request = std::dynamic_pointer_cast<SipRequest>(FromWire<SipMessage>(Request(2)));
    ASSERT_TRUE(request);
    auth.AddRequestAuthentication(request);
    ASSERT_NE(FirstCredentials(*request), nullptr);
    // Also when "auth,auth-int" was offered, plain auth is the one picked.
    EXPECT_EQ(FirstCredentials(*request)->m_sQop, "auth");
    // The request is sent as SipAuthentication left it, so kamailio checks the digest in its
    // printed form.
    auto answer = Exchange(request->ToString(), 1);
    ASSERT_TRUE(answer);
    if (c.accepted) {
        EXPECT_EQ(static_cast<int>(answer->GetStatus().GetCode()), 200);
    } else {
        // A new challenge after one use of the association: not worth retrying.
        ASSERT_EQ(static_cast<int>(answer->GetStatus().GetCode()), 401);
        EXPECT_FALSE(auth.OnAuthFailedResponse(answer));
    }
}

// The wrong password differs from the right one in letter case alone. The name of a case becomes
// part of the test's name, so it has to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    RealPeer, KamailioDigest,
    ::testing::Values(Case{"Register", "REGISTER", false, "Circle Of Life", "auth", true},
                      Case{"Invite", "INVITE", false, "Circle Of Life", "auth", true},
                      Case{"AuthAndAuthIntOffered", "REGISTER", true, "Circle Of Life",
                           "auth,auth-int", true},
                      Case{"WrongPassword", "REGISTER", false, "circle of life", "auth", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
