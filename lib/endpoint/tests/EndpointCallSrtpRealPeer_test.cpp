// SDES-SRTP audio calls between the whole endpoint and baresip (each way)
// or linphonec:
// over SIP TLS, where the media counts as secured, and over plain UDP under
// the "SRTP_WITHOUT_TLS" policy, where the call warns once and its media does
// not count as secured. In every row the SDP carries RTP/SAVP with crypto
// lines, the tones cross (we send 1 kHz, the peer 440 Hz, in PCMU), no key
// reaches our log, and the captured RTP payloads do not carry either tone.
// A plain call is the control: its captured payloads carry both tones.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "BaresipTonePeer.h"
#include "EndpointCallSrtpFixture.h"
#include "IsolatedNetwork.h"
#include "LinphonePeer.h"
#include "RootCapture.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPeerHz = 440;
constexpr double kLevelFloor = 500;
constexpr std::uint32_t kSrtpOffers = 1, kSrtpAnswers = 2, kSrtpWithoutTls = 16;

struct Case {
    const char* name;
    bool tls;
    bool weCall;
    bool srtp;             // SDES under our policy
    const char* mediaenc;  // baresip's account setting
};

const Case kCases[] = {
    {"TlsWeCall", true, true, true, ";mediaenc=srtp-mand"},
    {"TlsTheyCall", true, false, true, ";mediaenc=srtp-mand"},
    {"UdpWeCall", false, true, true, ";mediaenc=srtp"},
    // baresip's optional form offers RTP/AVP with keys, which we answer in
    // plain RTP: it calls with SRTP required.
    {"UdpTheyCall", false, false, true, ";mediaenc=srtp-mand"},
    {"UdpPlain", false, true, false, ""},
};

class EndpointCallSrtpRealPeer : public EndpointCallSrtpFixture,
                                 public ::testing::WithParamInterface<Case> {};

// The body of the first INVITE and of the 200 to it in baresip's trace.
struct Bodies {
    std::string offer;
    std::string answer;
};

Bodies InviteBodies(const std::vector<zor::sip::test::BaresipSipMessage>& messages) {
    Bodies b;
    for (const auto& m : messages) {
        if (b.offer.empty() && m.StartsWith("INVITE ")) {
            b.offer = m.Body();
        } else if (b.answer.empty() && m.StartsWith("SIP/2.0 200") &&
                   m.Header("CSeq").find("INVITE") != std::string::npos) {
            b.answer = m.Body();
        }
    }
    return b;
}

TEST_P(EndpointCallSrtpRealPeer, KeyedMediaCarriesTheTones) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat") ||
        !WireCapture::Available()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or pacat or tshark missing";
    }
    const Case& c = GetParam();
    zor::log::test::RootCapture log("srtp-calls");
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_NO_FATAL_FAILURE(StartTls());
    OnLoop([&] {
        m_ep->policy = kSrtpOffers | kSrtpAnswers | (c.tls || !c.srtp ? 0 : kSrtpWithoutTls);
    });

    const std::string peerDir = m_dir.Path() + "/baresip";
    zor::sip::test::BaresipOptions options;
    ASSERT_NO_FATAL_FAILURE(
        TonePeerOptions({.dir = peerDir, .hz = kPeerHz, .modules = {"srtp.so"}}, &options));
    options.extraConfig += PeerTlsConfig();
    options.accountParams = std::string(";audio_codecs=PCMU") + c.mediaenc;
    zor::sip::test::BaresipPeer peer(options);
    ASSERT_TRUE(peer.Ready()) << peer.Log();

    WireCapture capture(m_dir, "udp and net 198.18.0.0/24");
    ASSERT_TRUE(capture.Seen(1)) << "the capture did not start";

    const std::string transport = c.tls ? ";transport=tls" : "";
    if (c.weCall) {
        const std::uint16_t port = c.tls ? peer.SipPort() + 1 : peer.SipPort();
        Dial("sip:bob@127.0.0.1:" + std::to_string(port) + transport);
        ASSERT_FALSE(peer.WaitEvent("CALL_INCOMING", 30s).type.empty()) << peer.Log();
        ASSERT_TRUE(peer.Accept().ok) << peer.Log();
    } else {
        const std::uint16_t port = c.tls ? m_tlsPort : m_port;
        ASSERT_TRUE(peer.Dial("sip:alice@127.0.0.1:" + std::to_string(port) + transport).ok)
            << peer.Log();
    }
    ASSERT_FALSE(peer.WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s)) << peer.Log();

    // Both SDPs; the INVITE went over TLS when the row says so.
    const Bodies bodies = InviteBodies(peer.Messages());
    ExpectSdp(bodies.offer, c.srtp);
    ExpectSdp(bodies.answer, c.srtp);
    const std::string& ourSdp = c.weCall ? bodies.offer : bodies.answer;
    const std::string& theirSdp = c.weCall ? bodies.answer : bodies.offer;
    const std::uint16_t ourPort = AudioPort(ourSdp);
    const std::uint16_t theirPort = AudioPort(theirSdp);
    ASSERT_NE(ourPort, 0);
    ASSERT_NE(theirPort, 0);
    EXPECT_EQ(peer.Log().find("\nTLS 127.0.0.1:") != std::string::npos, c.tls);

    const Tone heard = ExpectTone(Heard(3.0), kPeerHz, kLevelFloor, "we");
    ExpectSecured(c.srtp && c.tls);

    ASSERT_TRUE(capture.Seen(2)) << "the capture did not catch up";
    ASSERT_TRUE(peer.Hangup().ok) << peer.Log();
    ASSERT_FALSE(peer.WaitEvent("CALL_CLOSED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
    capture.Stop();

    const Tone far = ExpectTone(PeerDump(peerDir + "/dumps"), kOurHz, kLevelFloor, "baresip");
    ExpectWire(capture, ourPort, theirPort, kPeerHz, c.srtp, c.name);
    ExpectLog(log.Messages(), {bodies.offer, bodies.answer}, c.srtp && !c.tls ? 1 : 0);
    std::printf("%s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f\n", c.name, heard.hz,
                heard.rms, far.hz, far.rms);
}

INSTANTIATE_TEST_SUITE_P(Baresip, EndpointCallSrtpRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// linphonec calls us over TLS with SDES required (it does not check our
// certificate), and we call it with SDES over UDP under "SRTP_WITHOUT_TLS".
struct LinphoneCase {
    const char* name;
    bool tls;
    bool weCall;
};

const LinphoneCase kLinphoneCases[] = {
    {"TheyCallTls", true, false},
    {"WeCallUdp", false, true},
};

class EndpointCallSrtpLinphonecRealPeer : public EndpointCallSrtpFixture,
                                          public ::testing::WithParamInterface<LinphoneCase> {};

// The body of the first INVITE and of the 200 to it among linphonec's
// messages.
Bodies InviteBodies(const std::vector<std::string>& messages) {
    Bodies b;
    for (const auto& m : messages) {
        const std::size_t end = m.find("\r\n\r\n");
        const std::size_t cseq = m.find("\r\nCSeq:");
        if (end == std::string::npos) {
            continue;
        }
        if (b.offer.empty() && m.rfind("INVITE ", 0) == 0) {
            b.offer = m.substr(end + 4);
        } else if (b.answer.empty() && m.rfind("SIP/2.0 200", 0) == 0 && cseq < end &&
                   m.substr(cseq, m.find("\r\n", cseq + 2) - cseq).find(" INVITE") !=
                       std::string::npos) {
            b.answer = m.substr(end + 4);
        }
    }
    return b;
}

TEST_P(EndpointCallSrtpLinphonecRealPeer, KeyedMediaCarriesTheTones) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveLinphone() || !zor::sip::test::HaveProgram("pacat") ||
        !WireCapture::Available()) {
        GTEST_SKIP() << zor::sip::test::kLinphoneMissing << ", or pacat or tshark missing";
    }
    const LinphoneCase& c = GetParam();
    zor::log::test::RootCapture log("srtp-calls");
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_NO_FATAL_FAILURE(StartTls());
    OnLoop([&] { m_ep->policy = kSrtpOffers | kSrtpAnswers | (c.tls ? 0 : kSrtpWithoutTls); });

    const std::string peerDir = m_dir.Path() + "/linphonec";
    std::filesystem::create_directories(peerDir);
    zor::sip::test::LinphoneOptions options;
    options.directory = peerDir;
    options.seconds = 150;
    options.mediaAddress = zor::net::test::IsolatedVeth::kAddress;
    options.autoAnswer = c.weCall;
    options.playFile = peerDir + "/tone.wav";
    WriteToneWav(options.playFile, kPeerHz, 8000, 1, 120);
    options.recordFile = peerDir + "/received.wav";
    options.codecs = {"PCMU/8000"};
    // A later [sip] section adds to the first; -1 is a port of its choice.
    options.extraConfig =
        "[sip]\n"
        "media_encryption=srtp\n"
        "media_encryption_mandatory=1\n"
        "verify_server_certs=0\n" +
        std::string(c.tls ? "sip_tls_port=-1\n" : "");
    zor::sip::test::LinphonePeer peer(options);
    ASSERT_TRUE(peer.Ready()) << peer.Log();

    WireCapture capture(m_dir, "udp and net 198.18.0.0/24");
    ASSERT_TRUE(capture.Seen(1)) << "the capture did not start";
    if (c.weCall) {
        // No video line: linphonec 5.1 crashes on a text line after a line
        // it declines.
        Dial(peer.Uri(), false);
    } else {
        ASSERT_TRUE(
            peer.Call("sip:alice@127.0.0.1:" + std::to_string(m_tlsPort) + ";transport=tls"))
            << peer.Log();
    }
    ASSERT_FALSE(peer.WaitLine("Media streams established", 30s).empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s)) << peer.Log();

    const Bodies bodies = InviteBodies(peer.SipMessages());
    ExpectSdp(bodies.offer, true);
    ExpectSdp(bodies.answer, true);
    const std::uint16_t ourPort = AudioPort(c.weCall ? bodies.offer : bodies.answer);
    const std::uint16_t theirPort = AudioPort(c.weCall ? bodies.answer : bodies.offer);
    ASSERT_NE(ourPort, 0);
    ASSERT_NE(theirPort, 0);

    const Tone heard = ExpectTone(Heard(3.0), kPeerHz, kLevelFloor, "we");
    ExpectSecured(c.tls);

    ASSERT_TRUE(capture.Seen(2)) << "the capture did not catch up";
    ASSERT_TRUE(peer.Terminate());
    ASSERT_FALSE(peer.WaitLine(" ended (", 30s).empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
    capture.Stop();

    // Its recorder leaves the header's sizes unset: what is there is judged.
    const Tone far = ExpectTone(ReadWav(options.recordFile), kOurHz, kLevelFloor, "linphonec");
    ExpectWire(capture, ourPort, theirPort, kPeerHz, true, c.name);
    ExpectLog(log.Messages(), {bodies.offer, bodies.answer}, c.tls ? 0 : 1);
    std::printf("%s: we heard %.0f Hz rms %.0f; linphonec heard %.0f Hz rms %.0f\n", c.name,
                heard.hz, heard.rms, far.hz, far.rms);
}

INSTANTIATE_TEST_SUITE_P(Linphonec, EndpointCallSrtpLinphonecRealPeer,
                         ::testing::ValuesIn(kLinphoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
