// SDES-SRTP audio calls between the whole endpoint and baresip, each way:
// over SIP TLS, where the media counts as secured, and over plain UDP under
// the "SRTP_WITHOUT_TLS" policy, where the call warns once and its media does
// not count as secured. In every row the SDP carries RTP/SAVP with crypto
// lines, the tones cross (we send 1 kHz, baresip 440 Hz, in PCMU), no key
// reaches our log, and the captured RTP payloads do not carry either tone.
// A plain call is the control: its captured payloads carry both tones.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "EndpointCallSrtpFixture.h"
#include "IsolatedNetwork.h"
#include "RootCapture.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPeerHz = 440;
constexpr double kLevelFloor = 500;
// Plain PCMU of a tone gives a share near 1, noise about 2/N.
constexpr double kToneShareCeiling = 0.01;
constexpr double kPlainToneShareFloor = 0.5;
constexpr std::uint32_t kSrtpOffers = 1, kSrtpAnswers = 2, kSrtpWithoutTls = 16;
constexpr char kWithoutTlsWarning[] =
    "SDES keys of this call go over signalling that is not TLS; its media is not counted as "
    "secured";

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
    // Its optional form offers RTP/AVP, which the policy answers in plain RTP.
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
    std::filesystem::create_directories(peerDir + "/dumps");
    const std::string source = peerDir + "/tone.wav";
    WriteToneWav(source, kPeerHz, 8000, 1, 120);
    zor::sip::test::BaresipOptions options;
    options.directory = peerDir;
    options.seconds = 150;
    options.audioSource = "aufile," + source;
    const auto sink = zor::test::RunTool("pactl load-module module-null-sink sink_name=peer 2>&1");
    ASSERT_EQ(sink.status, 0) << sink.output;
    options.audioPlayer = "alsa,pulse:DEVICE=peer";
    options.mediaAddress = zor::net::test::IsolatedVeth::kAddress;
    options.extraConfig =
        "module\tsrtp.so\nmodule\taufile.so\nmodule\talsa.so\n"
        "module\tsndfile.so\nsnd_path\t" +
        peerDir + "/dumps\n" + PeerTlsConfig();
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

    // Both SDPs: RTP/SAVP with crypto lines, or plain RTP/AVP; the INVITE
    // went over TLS when the row says so.
    const auto messages = peer.Messages();
    const Bodies bodies = InviteBodies(messages);
    for (const std::string* body : {&bodies.offer, &bodies.answer}) {
        EXPECT_NE(body->find(c.srtp ? " RTP/SAVP " : " RTP/AVP "), std::string::npos) << *body;
        EXPECT_EQ(body->find("a=crypto:") != std::string::npos, c.srtp) << *body;
    }
    const std::string& ourSdp = c.weCall ? bodies.offer : bodies.answer;
    const std::string& theirSdp = c.weCall ? bodies.answer : bodies.offer;
    const std::uint16_t ourPort = AudioPort(ourSdp);
    const std::uint16_t theirPort = AudioPort(theirSdp);
    ASSERT_NE(ourPort, 0);
    ASSERT_NE(theirPort, 0);
    const std::string traced = peer.Log();
    EXPECT_EQ(traced.find("\nTLS 127.0.0.1:") != std::string::npos, c.tls);

    const Recording ours = Heard(3.0);
    ASSERT_GE(ours.samples.size(), 48000u * 5 / 2);
    const Tone heard = Analyse({ours.samples.begin() + 48000, ours.samples.end()}, ours.rate);
    EXPECT_NEAR(heard.hz, kPeerHz, kPeerHz * 0.02) << "rms " << heard.rms;
    EXPECT_GT(heard.rms, kLevelFloor) << heard.hz << " Hz";

    const auto secured = OnLoop([&] {
        auto call = m_ep->GetCall(std::size_t{0});
        return std::make_pair(call->IsMediaSecured(), call->GetCallInfo().secured);
    });
    EXPECT_EQ(secured.first, c.tls);
    EXPECT_EQ(secured.second, c.tls);

    ASSERT_TRUE(capture.Seen(2)) << "the capture did not catch up";
    ASSERT_TRUE(peer.Hangup().ok) << peer.Log();
    ASSERT_FALSE(peer.WaitEvent("CALL_CLOSED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));
    capture.Stop();

    const Recording theirs = PeerDump(peerDir + "/dumps");
    ASSERT_GT(theirs.rate, 0u) << peer.Log();
    ASSERT_GE(theirs.samples.size(), theirs.rate * 5 / 2) << peer.Log();
    const Tone far =
        Analyse({theirs.samples.begin() + theirs.rate, theirs.samples.begin() + 3 * theirs.rate},
                theirs.rate);
    EXPECT_NEAR(far.hz, kOurHz, kOurHz * 0.02) << "rms " << far.rms;
    EXPECT_GT(far.rms, kLevelFloor) << far.hz << " Hz";

    // On the wire, each direction's payloads carry its tone only in plain
    // RTP.
    struct Direction {
        const char* what;
        std::uint16_t from;
        std::uint16_t to;
        double hz;
    };
    for (const Direction& d : {Direction{"ours", ourPort, theirPort, double(kOurHz)},
                               Direction{"theirs", theirPort, ourPort, double(kPeerHz)}}) {
        std::size_t packets = 0;
        const auto samples = CapturedSamples(capture, d.from, d.to, packets);
        EXPECT_GE(packets, 100u) << d.what;
        const double share = ToneShare(samples, d.hz, 8000);
        if (c.srtp) {
            EXPECT_LT(share, kToneShareCeiling) << d.what;
        } else {
            EXPECT_GT(share, kPlainToneShareFloor) << d.what;
        }
        std::printf("%s: %s %zu packets, tone share %.5f\n", c.name, d.what, packets, share);
    }

    // One warning for keys over plain signalling, none over TLS; no key of
    // either side in any log line.
    const auto lines = log.Messages();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find(kWithoutTlsWarning) != std::string::npos;
                            }),
              c.srtp && !c.tls ? 1 : 0);
    for (const std::string* body : {&bodies.offer, &bodies.answer}) {
        for (const std::string& key : InlineKeys(*body)) {
            ASSERT_GE(key.size(), 30u);
            for (const std::string& line : lines) {
                ASSERT_EQ(line.find(key), std::string::npos) << line;
            }
        }
    }
    std::printf("%s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f\n", c.name, heard.hz,
                heard.rms, far.hz, far.rms);
}

INSTANTIATE_TEST_SUITE_P(Baresip, EndpointCallSrtpRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
