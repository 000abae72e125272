// Audio calls between the whole endpoint and baresip, each way and in each
// codec: we send 1 kHz from our microphone, baresip 440 Hz from a file at
// the codec's rate, and each side's received audio, after its first second,
// carries the far side's tone (strongest frequency within 2 %) above a level
// floor. What baresip received comes from its sndfile dump.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "BaresipPeer.h"
#include "EndpointCallToneFixture.h"
#include "FakeEndpointInfo.h"
#include "IsolatedNetwork.h"
#include "UaFixture.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPeerHz = 440;
// RMS of 16-bit samples: about -36 dBFS. Our sources play at -6 dBFS.
constexpr double kLevelFloor = 500;

struct Case {
    const char* name;
    bool weCall;
    const char* codec;  // baresip's name of the only codec it takes
    unsigned rate;      // its source file's rate
    unsigned channels;
    const char* rtpmap;  // the negotiated encoding as the SDP names it
};

const Case kCases[] = {
    {"WeCallOpus", true, "opus/48000/2", 48000, 2, "opus/48000/2"},
    {"WeCallG722", true, "G722/16000/1", 16000, 1, "G722/8000"},
    {"WeCallPcmu", true, "PCMU", 8000, 1, "PCMU/8000"},
    {"TheyCallOpus", false, "opus/48000/2", 48000, 2, "opus/48000/2"},
    {"TheyCallG722", false, "G722/16000/1", 16000, 1, "G722/8000"},
    {"TheyCallPcmu", false, "PCMU", 8000, 1, "PCMU/8000"},
};

class EndpointCallToneRealPeer : public EndpointCallToneFixture,
                                 public ::testing::WithParamInterface<Case> {};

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

TEST_P(EndpointCallToneRealPeer, EachSideHearsTheOther) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("pacat")) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << " or pacat missing";
    }
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());

    const std::string peerDir = m_dir.Path() + "/baresip";
    std::filesystem::create_directories(peerDir + "/dumps");
    const std::string source = peerDir + "/tone.wav";
    WriteToneWav(source, kPeerHz, c.rate, c.channels, 120);
    zor::sip::test::BaresipOptions options;
    options.directory = peerDir;
    options.seconds = 150;
    options.audioSource = "aufile," + source;
    // Played into a null sink of our daemon of its own, which paces the
    // decoding that the dump records.
    const auto sink = zor::test::RunTool("pactl load-module module-null-sink sink_name=peer 2>&1");
    ASSERT_EQ(sink.status, 0) << sink.output;
    options.audioPlayer = "alsa,pulse:DEVICE=peer";
    // Its media on the veth address, as ours; SIP stays on 127.0.0.1.
    options.mediaAddress = zor::net::test::IsolatedVeth::kAddress;
    options.extraConfig =
        "module\topus.so\nmodule\tg722.so\nmodule\taufile.so\n"
        "module\talsa.so\nmodule\tsndfile.so\nsnd_path\t" +
        peerDir + "/dumps\n";
    options.accountParams = std::string(";audio_codecs=") + c.codec;
    zor::sip::test::BaresipPeer peer(options);
    ASSERT_TRUE(peer.Ready()) << peer.Log();

    if (c.weCall) {
        Dial(peer.Uri());
        ASSERT_FALSE(peer.WaitEvent("CALL_INCOMING", 30s).type.empty()) << peer.Log();
        ASSERT_TRUE(peer.Accept().ok) << peer.Log();
    } else {
        ASSERT_TRUE(peer.Dial("sip:alice@" + Me()).ok) << peer.Log();
    }
    ASSERT_FALSE(peer.WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::ESTABLISHED; }, 30s)) << peer.Log();
    EXPECT_NE(AnswerBody(peer.Messages()).find(std::string(" ") + c.rtpmap), std::string::npos)
        << AnswerBody(peer.Messages());

    // Our side: the first second goes, then two seconds are judged.
    const Recording ours = Heard(3.0);
    ASSERT_GE(ours.samples.size(), 48000u * 5 / 2);
    const Tone heard = Analyse({ours.samples.begin() + 48000, ours.samples.end()}, ours.rate);
    EXPECT_NEAR(heard.hz, kPeerHz, kPeerHz * 0.02) << "rms " << heard.rms;
    EXPECT_GT(heard.rms, kLevelFloor) << heard.hz << " Hz";

    ASSERT_TRUE(peer.Hangup().ok) << peer.Log();
    ASSERT_FALSE(peer.WaitEvent("CALL_CLOSED", 30s).type.empty()) << peer.Log();
    ASSERT_TRUE(WaitFor([&] { return State() == zor::sip::FINISHED; }, 30s));

    // baresip's side: what it decoded, likewise.
    std::string dump;
    for (const auto& entry : std::filesystem::directory_iterator(peerDir + "/dumps")) {
        const std::string name = entry.path().filename();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "-dec.wav") == 0) {
            dump = entry.path();
        }
    }
    ASSERT_FALSE(dump.empty()) << peer.Log();
    // The file is whole once baresip closed it with the call's audio.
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
    std::printf("%s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f\n", c.name, heard.hz,
                heard.rms, far.hz, far.rms);
}

INSTANTIATE_TEST_SUITE_P(Baresip, EndpointCallToneRealPeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint::test
