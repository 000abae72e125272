// The sound of calls between the desktop endpoint and baresip: our
// microphone (the fixture's tone monitor, or a sine source preferred through
// the media controls) reaches baresip's decoded recording, and baresip's
// tone reaches our speaker, over plain RTP and SRTP alike.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BaresipPeer.h"
#include "DesktopCallFixture.h"
#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "PulseRecording.h"
#include "ToneWav.h"
#include "endpoint/NetworkingImpl.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;
using endpoint::test::Analyse;
using endpoint::test::ExpectTone;
using endpoint::test::Recording;
using endpoint::test::Tone;

constexpr int kPeerHz = 440;
constexpr int kMicHz = 700;
constexpr double kLevelFloor = 500;

struct Row {
    const char* name;
    bool srtp;
    // A sine source made the preferred microphone through the media controls.
    bool preferredMic;
};

class EndpointAudioRealPeer : public DesktopCallFixture,
                              public ::testing::WithParamInterface<Row> {};

TEST_P(EndpointAudioRealPeer, TonesCrossBothWays) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveBaresip() || !zor::sip::test::HaveProgram("parec")) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing << ", or parec missing";
    }
    const Row row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    int ourHz = kOurHz;
    if (row.preferredMic) {
        ourHz = kMicHz;
        ASSERT_NO_FATAL_FAILURE(PreferToneMicrophone(kMicHz));
    }
    OnDispatcher([&] {
        endpoint::NetworkingImpl::getInstancePtr()->SetMediaEncryptionPolicy(
            static_cast<KDMediaEncryptionPolicy>(
                row.srtp ? ENABLE_SRTP_OFFERS | ENABLE_SRTP_ANSWERS | SRTP_WITHOUT_TLS : 0u));
    });

    zor::sip::test::BaresipOptions options;
    ASSERT_NO_FATAL_FAILURE(TonePeerOptions(kPeerHz, "module\tsrtp.so\n", options));
    const std::string peerDir = options.directory;
    options.accountParams =
        std::string(";audio_codecs=opus/48000/2") + (row.srtp ? ";mediaenc=srtp-mand" : "");
    ASSERT_NO_FATAL_FAILURE(StartPeer(options));

    const std::shared_ptr<EndpointCall> call = EstablishOutgoing();
    ASSERT_NE(call, nullptr);

    // Our capture stream (a client's, not a module's), before the recording
    // below adds its own; the daemon may list it a little after the call is up.
    bool capturing = false;
    for (int i = 0; i < 100 && !capturing; ++i) {
        if (i != 0) {
            std::this_thread::sleep_for(50ms);
        }
        capturing = zor::test::RunTool("pactl list short source-outputs 2>&1")
                        .output.find("protocol-native.c") != std::string::npos;
    }
    const Recording heardRec{48000, zor::platform::test::RecordMonitor(m_dir, 4.0)};
    ASSERT_GE(heardRec.samples.size(), 48000u * 5 / 2);
    const Tone heard =
        Analyse({heardRec.samples.begin() + 48000, heardRec.samples.end()}, heardRec.rate);
    EXPECT_NEAR(heard.hz, kPeerHz, kPeerHz * 0.02) << "rms " << heard.rms;
    EXPECT_GT(heard.rms, kLevelFloor) << heard.hz << " Hz";

    ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));
    const std::vector<std::string> dumps = endpoint::test::PeerDumpFiles(peerDir + "/dumps");
    ASSERT_FALSE(dumps.empty()) << PeerLog();
    const Recording theirs = endpoint::test::WholeWav(dumps.back());
    const Tone far = ExpectTone(theirs, ourHz, kLevelFloor, "baresip");
    EXPECT_TRUE(capturing) << "no capture stream during the call";

    std::printf("%s: we heard %.0f Hz rms %.0f; baresip heard %.0f Hz rms %.0f\n", row.name,
                heard.hz, heard.rms, far.hz, far.rms);
}

INSTANTIATE_TEST_SUITE_P(Rows, EndpointAudioRealPeer,
                         ::testing::Values(Row{"Plain", false, false}, Row{"Srtp", true, false},
                                           Row{"PreferredMic", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mediaengine::test
