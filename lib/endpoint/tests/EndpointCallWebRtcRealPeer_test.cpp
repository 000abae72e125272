// A WebRTC-kind call from the whole endpoint to baresip with ICE and
// DTLS-SRTP (its ice and dtls_srtp modules): the answer is
// UDP/TLS/RTP/SAVPF with candidates and a fingerprint, the checks and the
// handshake complete, and the tones cross in Opus: we send 1 kHz, baresip
// 440 Hz, each side's received audio after its first second carries the
// far side's tone above a level floor.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BaresipPeer.h"
#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "UaFixture.h"
#include "zor/endpoint/IAllowedHostAddresses.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/log/Appender.h"
#include "zor/log/Category.h"
#include "zor/log/Event.h"
#include <cstdlib>
#include <iostream>

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPeerHz = 440;
constexpr double kLevelFloor = 500;
constexpr std::uint32_t kSrtpOffers = 1, kSrtpWithoutTls = 16;

class VethOnly : public IAllowedHostAddresses {
public:
    void query_allowed_host_addresses(std::vector<zor::net::inet_address>& addresses) override {
        addresses.push_back(
            zor::net::inet_address::from_string(zor::net::test::IsolatedVeth::kAddress));
    }
};

class DebugAppender : public zor::log::Appender {
public:
    DebugAppender() : Appender(zor::log::Priority::NotSet) {}
    const char* getType() const override { return "dbg"; }
    void DoAppend(const zor::log::EventPtr& e) override {
        std::fprintf(stderr, "LOG %s [%s] %s\n", e->GetCategoryName().c_str(), e->GetThreadName().c_str(), e->data());
    }
};

class EndpointCallWebRtcRealPeer : public EndpointCallToneFixture {
protected:
    void SetUp() override {
        EndpointCallToneFixture::SetUp();
        if (std::getenv("WEBRTC_DEBUG")) {
            auto& root = zor::log::Category::GetRoot();
            root.AddAppender(std::make_unique<DebugAppender>());
            root.SetPriority(zor::log::Priority::Trace);
        }
    }
    void TearDown() override {
        EndpointCallToneFixture::TearDown();
        IAllowedHostAddresses::SetInstance(nullptr);
    }
};

// The body of the last 200 to an INVITE in baresip's trace.
std::string AnswerBody(const std::vector<zor::sip::test::BaresipSipMessage>& messages) {
    std::string body;
    for (const auto& m : messages) {
        if (m.StartsWith("SIP/2.0 200") && m.Header("CSeq").find("INVITE") != std::string::npos) {
            body = m.Body();
        }
    }
    return body;
}

TEST_F(EndpointCallWebRtcRealPeer, WeCallWithIceAndDtlsSrtpAndTheTonesCross) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat")) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << " or pacat missing";
    }
    IAllowedHostAddresses::SetInstance(std::make_shared<VethOnly>());
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    // SRTP offered; over UDP signalling only DTLS can key it.
    OnLoop([&] { m_ep->policy = kSrtpOffers | kSrtpWithoutTls; });

    const std::string peerDir = m_dir.Path() + "/baresip";
    std::filesystem::create_directories(peerDir + "/dumps");
    const std::string source = peerDir + "/tone.wav";
    WriteToneWav(source, kPeerHz, 48000, 2, 120);
    zor::sip::test::BaresipOptions options;
    options.directory = peerDir;
    options.seconds = 150;
    options.audioSource = "aufile," + source;
    const auto sink = zor::test::RunTool("pactl load-module module-null-sink sink_name=peer 2>&1");
    ASSERT_EQ(sink.status, 0) << sink.output;
    options.audioPlayer = "alsa,pulse:DEVICE=peer";
    options.mediaAddress = zor::net::test::IsolatedVeth::kAddress;
    options.extraConfig =
        "module\topus.so\nmodule\taufile.so\nmodule\talsa.so\nmodule\tsndfile.so\n"
        "module\tice.so\nmodule\tdtls_srtp.so\nsnd_path\t" +
        peerDir + "/dumps\n";
    options.accountParams = ";audio_codecs=opus/48000/2;medianat=ice;mediaenc=dtls_srtp";
    zor::sip::test::BaresipPeer peer(options);
    ASSERT_TRUE(peer.Ready()) << peer.Log();

    OnLoop([&] {
        auto call = m_ep->CreateCall("webrtc", zor::sip::SIP_WEBRTC);
        call->SetIceInUse(true);
        call->setLocalAddress(zor::sip::test::MakeAddress("sip:alice@" + Me()));
        call->localContact = zor::sip::test::MakeContact("sip:alice@" + Me());
        call->setRemoteAddress(peer.Uri(), "");
        EXPECT_TRUE(call->Invite());
    });
    ASSERT_FALSE(peer.WaitEvent("CALL_INCOMING", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(peer.Accept().ok) << peer.Log();
    ASSERT_FALSE(peer.WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << peer.Log();
    const std::string answer = AnswerBody(peer.Messages());
    EXPECT_NE(answer.find("UDP/TLS/RTP/SAVPF"), std::string::npos) << answer;
    EXPECT_NE(answer.find("a=fingerprint:"), std::string::npos) << answer;
    EXPECT_NE(answer.find("typ host"), std::string::npos) << answer;
    ASSERT_TRUE(WaitFor(
        [&] {
            return OnLoop([&] {
                auto call = m_ep->GetCall(std::size_t{0});
                return call != nullptr && call->isCallFullyEstablished();
            });
        },
        30s))
        << peer.Log();
    OnLoop([&] {
        auto call = m_ep->GetCall(std::size_t{0});
        const auto audio = call->getMediaSession()->GetAudioStream();
        // The keys come from the handshake.
        ASSERT_NE(audio->GetSelectedSrtpProfile(), nullptr);
        EXPECT_NE(audio->GetSelectedSrtpProfile()->key, nullptr);
        EXPECT_TRUE(call->IsMediaSecured());
    });

    const Recording ours = Heard(3.0);
    ASSERT_GE(ours.samples.size(), 48000u * 5 / 2);
    const Tone heard = Analyse({ours.samples.begin() + 48000, ours.samples.end()}, ours.rate);
    EXPECT_NEAR(heard.hz, kPeerHz, kPeerHz * 0.02) << "rms " << heard.rms;
    EXPECT_GT(heard.rms, kLevelFloor) << heard.hz << " Hz";

    ASSERT_TRUE(peer.Hangup().ok) << peer.Log();
    ASSERT_FALSE(peer.WaitEvent("CALL_CLOSED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));

    std::string dump;
    for (const auto& entry : std::filesystem::directory_iterator(peerDir + "/dumps")) {
        const std::string name = entry.path().filename();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "-dec.wav") == 0) {
            dump = entry.path();
        }
    }
    ASSERT_FALSE(dump.empty()) << peer.Log();
    Recording theirs = ReadWav(dump);
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         !theirs.complete && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(50ms);
        theirs = ReadWav(dump);
    }
    ASSERT_GT(theirs.rate, 0u);
    ASSERT_GE(theirs.samples.size(), theirs.rate * 5 / 2) << dump << peer.Log();
    const Tone far =
        Analyse({theirs.samples.begin() + theirs.rate, theirs.samples.begin() + 3 * theirs.rate},
                theirs.rate);
    EXPECT_NEAR(far.hz, kOurHz, kOurHz * 0.02) << "rms " << far.rms;
    EXPECT_GT(far.rms, kLevelFloor) << far.hz << " Hz";
    std::printf("WebRTC: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f\n", heard.hz,
                heard.rms, far.hz, far.rms);
}

}  // namespace
}  // namespace endpoint::test
