// A call through the facade alone against baresip inside the test's network
// namespace, audio in opus and H.264 video from baresip's fakevideo: the
// live call record, the audio stream's codec, rate, addresses and TOS byte
// against what tshark saw on the wire, the video drawn into the view given to
// the call, and the stream objects across a hold and resume.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "EglPbufferView.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "TestFiles.h"
#include "WireCapture.h"
#include "ZVME/ZVME.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
using zor::net::test::IsolatedVeth;
using Text = std::optional<std::string>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// An audio TOS byte of our own (EF), so the wire shows the setting.
constexpr std::int64_t kAudioTOS = 0xb8;

// Mean R, G and B of the view's columns [from, to) over its middle rows.
std::array<double, 3> MeanColour(const std::vector<std::uint8_t>& rgba, int from, int to) {
    std::array<double, 3> sum{};
    int n = 0;
    for (int y = kHeight / 4; y < 3 * kHeight / 4; ++y) {
        for (int x = from; x < to; ++x) {
            const std::size_t at = (std::size_t(y) * kWidth + x) * 4;
            for (int k = 0; k < 3; ++k) {
                sum[k] += rgba[at + k];
            }
            ++n;
        }
    }
    for (double& s : sum) {
        s /= n;
    }
    return sum;
}

// fakevideo's red, green and blue thirds: each third strong in its own
// channel and weak in the other two, a margin off each edge.
bool ShowsThirds(const std::vector<std::uint8_t>& rgba) {
    if (rgba.size() != std::size_t(kWidth) * kHeight * 4) {
        return false;
    }
    const int third = kWidth / 3;
    for (int bar = 0; bar < 3; ++bar) {
        const std::array<double, 3> mean = MeanColour(rgba, bar * third + 8, (bar + 1) * third - 8);
        for (int k = 0; k < 3; ++k) {
            if (k == bar ? mean[k] <= 180 : mean[k] >= 80) {
                return false;
            }
        }
    }
    return true;
}

std::string Colours(const std::vector<std::uint8_t>& rgba) {
    if (rgba.size() != std::size_t(kWidth) * kHeight * 4) {
        return "no picture";
    }
    std::string text;
    const int third = kWidth / 3;
    for (int bar = 0; bar < 3; ++bar) {
        const auto mean = MeanColour(rgba, bar * third + 8, (bar + 1) * third - 8);
        text += "(" + std::to_string(int(mean[0])) + "," + std::to_string(int(mean[1])) + "," +
                std::to_string(int(mean[2])) + ") ";
    }
    return text;
}

std::shared_ptr<ZVMECallRTPStreamInfo> Stream(const std::shared_ptr<ZVMECall>& call,
                                              const char* kind) {
    std::shared_ptr<ZVMECallInfo> info = call->callInfo();
    std::shared_ptr<ZVMECallRTPInfo> rtp = info ? info->RTPInfo() : nullptr;
    if (!rtp) {
        return nullptr;
    }
    ZVMEErrorPtr error;
    return rtp->objectForKey(Text(kind), &error);
}

std::uint64_t SentPackets(const std::shared_ptr<ZVMECallRTPStreamInfo>& stream) {
    std::shared_ptr<ZVMECallRTPTotalInfo> total = stream ? stream->totalSending() : nullptr;
    return total ? total->packets() : 0;
}

// The engine, baresip (opus and H.264 from fakevideo, media on the veth
// address), a capture of lo and a call placed to baresip and established.
class CallMediaFacadeRealPeer : public ::testing::Test {
protected:
    // False (with the reason in `skip`) where a tool is missing.
    bool Available() {
        if (!zor::sip::test::HaveBaresip() ||
            !std::filesystem::exists("/usr/lib/baresip/modules/avcodec.so")) {
            skip = std::string(zor::sip::test::kBaresipMissing) + " or baresip-ffmpeg missing";
        } else if (!endpoint::test::WireCapture::Available()) {
            skip = "tshark or dumpcap missing";
        } else if (pulse.Server().empty()) {
            skip = pulse.Log();
        } else if (!view->ok()) {
            skip = "no EGL pbuffer: " + view->error();
        }
        return skip.empty();
    }

    void Establish() {
        sound = std::make_unique<facade::test::PulseSoundDevices>();
        // Media between the two runs over lo, as both use the veth address.
        wire = std::make_unique<endpoint::test::WireCapture>(dir);
        ASSERT_TRUE(wire->Seen(1)) << "the capture did not start";
        root = newZVMEMediaEngine(queue);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->initialize("CallMediaRealPeer"), nullptr);
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        networking = endpoint->networking();
        ASSERT_NE(networking, nullptr);
        ASSERT_EQ(Describe(networking->setRTP(std::nullopt, std::nullopt, std::nullopt, kAudioTOS,
                                              std::nullopt, std::nullopt)),
                  "ok");
        EXPECT_EQ(networking->audioTOS(), kAudioTOS);
        controls = endpoint->mediaControls();
        ASSERT_NE(controls, nullptr);
        ASSERT_EQ(controls->simulateVideoInputDevice(true), nullptr);
        calls = endpoint->calls();
        ASSERT_NE(calls, nullptr);
        ASSERT_TRUE(queue->RunUntil([&] { return calls->isNewCallAllowed(); }, 30s))
            << "new calls not allowed, reason " << calls->reasonCode();

        const std::string peerDir = dir.Path("baresip");
        std::filesystem::create_directories(peerDir);
        zor::sip::test::BaresipOptions options;
        options.directory = peerDir;
        options.seconds = 150;
        options.mediaAddress = IsolatedVeth::kAddress;
        options.extraConfig =
            "module\topus.so\nmodule\tavcodec.so\nmodule\tfakevideo.so\n"
            "video_source\tfakevideo,nil\nvideo_display\tfakevideo,nil\n"
            "video_size\t320x240\nvideo_fps\t15\nvideo_bitrate\t500000\n"
            "avcodec_h264enc\tlibx264\navcodec_h264dec\th264\n";
        options.accountParams = ";audio_codecs=opus;video_codecs=H264";
        peer = std::make_unique<zor::sip::test::BaresipPeer>(options);
        ASSERT_TRUE(peer->Ready()) << peer->Log();

        ZVMEErrorPtr error;
        call = calls->createNewCall(Text(peer->Uri()), Text("Bob"), &error);
        ASSERT_NE(call, nullptr) << Describe(error);
        EXPECT_EQ(Describe(call->invite()), "ok");
        ASSERT_FALSE(peer->WaitEvent("CALL_INCOMING", 30s).type.empty()) << peer->Log();
        ASSERT_TRUE(peer->Accept().ok) << peer->Log();
        ASSERT_FALSE(peer->WaitEvent("CALL_ESTABLISHED", 30s).type.empty()) << peer->Log();
        ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 10; }, 30s))
            << "state " << call->state();
    }

    void HoldAndResume() {
        EXPECT_EQ(Describe(call->hold()), "ok");
        ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 10 && call->mode() == 3; }, 30s))
            << "state " << call->state() << " mode " << call->mode();
        EXPECT_EQ(Describe(call->resume()), "ok");
        ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 10 && call->mode() == 2; }, 30s))
            << "state " << call->state() << " mode " << call->mode();
    }

    void TearDown() override {
        if (call) {
            call->hangup();
            queue->RunUntil([&] { return call->state() == 17; }, 20s);
        }
        if (calls) {
            calls->removeTerminatedCalls();
        }
        call.reset();
        calls.reset();
        controls.reset();
        networking.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        view.reset();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(30s));
        peer.reset();
        wire.reset();
        sound.reset();
    }

    std::string skip;
    zor::platform::test::PulseAudioServer pulse;
    std::shared_ptr<zor::medialib::test::EglPbufferView> view =
        std::make_shared<zor::medialib::test::EglPbufferView>(kWidth, kHeight);
    std::unique_ptr<facade::test::PulseSoundDevices> sound;
    zor::test::TempDir dir;
    std::unique_ptr<endpoint::test::WireCapture> wire;
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMENetworking> networking;
    std::shared_ptr<ZVMEMediaControls> controls;
    std::shared_ptr<ZVMECalls> calls;
    std::unique_ptr<zor::sip::test::BaresipPeer> peer;
    std::shared_ptr<ZVMECall> call;
};

TEST_F(CallMediaFacadeRealPeer, LiveMediaOfACallWithBaresip) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!Available()) {
        GTEST_SKIP() << skip;
    }
    ASSERT_NO_FATAL_FAILURE(Establish());

    // The negotiated session.
    EXPECT_TRUE(call->hasAudio());
    EXPECT_TRUE(call->hasVideo());
    EXPECT_EQ(KDMediaModeName(call->audioMode()), "NONE|SENDRECV");
    EXPECT_GT(call->negotiatedReceiveBitrate(), 0);

    // The live record: plain RTP over UDP signalling is not secured.
    std::shared_ptr<ZVMECallInfo> info = call->callInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->secured());
    EXPECT_EQ(info->callID(), call->callID());
    EXPECT_EQ(info->remoteURL(), peer->Uri());
    EXPECT_EQ(info->remoteDisplayName(), "Bob");
    EXPECT_NE(info->mediaInfo(), nullptr);

    // baresip's pictures in the view given to the call, drawn where the main
    // queue runs.
    call->setVideoWindowHandle(view);
    EXPECT_EQ(call->videoWindowHandle(), view);
    EXPECT_TRUE(queue->RunUntil([&] { return ShowsThirds(view->ReadPixels()); }, 40s))
        << Colours(view->ReadPixels()) << " after " << view->redraws() << " redraws";

    // Both streams; the audio one sends about 50 opus packets a second.
    std::shared_ptr<ZVMECallRTPInfo> rtp = info->RTPInfo();
    ASSERT_NE(rtp, nullptr);
    EXPECT_EQ(rtp->count(), 2u);
    std::shared_ptr<ZVMECallRTPStreamInfo> audio = Stream(call, "AUDIO");
    std::shared_ptr<ZVMECallRTPStreamInfo> video = Stream(call, "VIDEO");
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(audio->mediaType(), "audio");
    EXPECT_EQ(video->mediaType(), "video");
    double packetRate = 0;
    std::string codec;
    queue->RunUntil(
        [&] {
            std::shared_ptr<ZVMECallRTPCurrentInfo> sending = audio->currentSending();
            packetRate = sending ? sending->packetRate() : 0;
            codec = sending ? sending->codec() : "";
            return packetRate > 45 && packetRate < 55;
        },
        15s);
    // The media library's display name of the codec.
    EXPECT_EQ(codec, "Opus");
    EXPECT_NEAR(packetRate, 50, 5);
    EXPECT_EQ(audio->sendingMediaTOS(), kAudioTOS);
    EXPECT_EQ(audio->remoteIP(), IsolatedVeth::kAddress);
    const std::int64_t localRTP = audio->localRTPPort();
    const std::int64_t remoteRTP = audio->remoteRTPPort();
    EXPECT_GT(localRTP, 0);
    EXPECT_GT(remoteRTP, 0);
    EXPECT_GT(SentPackets(audio), 0u);

    // Across the hold's and the resume's re-INVITEs the stream objects taken
    // before answer as the collection's own.
    ASSERT_NO_FATAL_FAILURE(HoldAndResume());
    std::shared_ptr<ZVMECallRTPStreamInfo> audioAfter = Stream(call, "audio");
    ASSERT_NE(audioAfter, nullptr);
    // One engine record under both (the description names it).
    EXPECT_EQ(audio->description(), audioAfter->description());
    EXPECT_EQ(audio->localRTPPort(), audioAfter->localRTPPort());
    EXPECT_EQ(audio->remoteRTPPort(), audioAfter->remoteRTPPort());
    EXPECT_EQ(audio->remoteIP(), IsolatedVeth::kAddress);
    EXPECT_EQ(video->localRTPPort(), Stream(call, "video")->localRTPPort());
    EXPECT_GT(video->localRTPPort(), 0);
    EXPECT_EQ(info->RTPInfo()->count(), 2u);

    EXPECT_EQ(Describe(call->hangup()), "ok");
    ASSERT_TRUE(queue->RunUntil([&] { return call->state() == 17; }, 20s));
    EXPECT_FALSE(peer->WaitEvent("CALL_CLOSED", 30s).type.empty()) << peer->Log();

    // On the wire: every audio packet we sent went to the address and port
    // the stream names, with the audio TOS byte.
    ASSERT_TRUE(wire->Seen(2)) << "the capture did not catch up";
    wire->Stop();
    const auto rows = wire->Fields("udp.srcport == " + std::to_string(localRTP),
                                   {"ip.dst", "udp.dstport", "ip.dsfield"});
    ASSERT_GT(rows.size(), 100u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[0], IsolatedVeth::kAddress);
        EXPECT_EQ(row[1], std::to_string(remoteRTP));
        EXPECT_EQ(std::stoll(row[2], nullptr, 0), kAudioTOS) << row[2];
    }
}

// A local hold resumed: the audio stream's sent total goes on from what it
// counted before the hold.
TEST_F(CallMediaFacadeRealPeer, StatisticsGoOnAfterAHoldIsResumed) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!Available()) {
        GTEST_SKIP() << skip;
    }
    ASSERT_NO_FATAL_FAILURE(Establish());
    std::shared_ptr<ZVMECallRTPStreamInfo> audio = Stream(call, "AUDIO");
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(queue->RunUntil([&] { return SentPackets(audio) > 100; }, 15s));
    ASSERT_NO_FATAL_FAILURE(HoldAndResume());
    const std::uint64_t resumed = SentPackets(audio);
    EXPECT_TRUE(queue->RunUntil([&] { return SentPackets(audio) > resumed + 250; }, 15s))
        << resumed << " then " << SentPackets(audio);
}

}  // namespace
