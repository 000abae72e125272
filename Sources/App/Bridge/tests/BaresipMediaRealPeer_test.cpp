// baresip as the far end with real media for whole-program checks: it
// answers our engine's call and sends a moving test pattern (avformat over an
// H.264 file) and a 440 Hz tone (aufile); our engine plays the tone into the
// daemon's sink and sends the 1 kHz spoken into a fed capture source, which
// baresip's dump holds.
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioToneFit.h"
#include "BridgeBaresipFixture.h"
#include "EglPbufferView.h"
#include "PulseRecording.h"
#include "TestFiles.h"

namespace {

using orvo::test::waitUntil;
using zor::medialib::test::ToneEstimate;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The share of RGBA pixels with Rec. 601 luma above 30.
double LitShare(const std::vector<std::uint8_t>& rgba) {
    if (rgba.empty()) {
        return 0;
    }
    long lit = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        lit += 0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2] > 30 ? 1 : 0;
    }
    return static_cast<double>(lit) / static_cast<double>(rgba.size() / 4);
}

// The share of pixels differing by more than 8 in a channel.
double ChangedShare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 1;
    }
    long changed = 0;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
        bool differs = false;
        for (int k = 0; k < 3; ++k) {
            differs = differs || std::abs(int(a[i + k]) - int(b[i + k])) > 8;
        }
        changed += differs ? 1 : 0;
    }
    return static_cast<double>(changed) / static_cast<double>(a.size() / 4);
}

class BaresipMediaRealPeer : public orvo::test::BridgeBaresipFixture {};

TEST_F(BaresipMediaRealPeer, CalleeSendsMovingPicturesAndToneAndDumpsOurs) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!std::filesystem::exists("/usr/lib/baresip/modules/avformat.so")) {
        GTEST_SKIP() << "baresip-ffmpeg (avformat) missing";
    }
    auto view = std::make_shared<zor::medialib::test::EglPbufferView>(kWidth, kHeight);
    if (!view->ok()) {
        GTEST_SKIP() << "no EGL pbuffer: " << view->error();
    }
    const std::string video = orvo::test::makeTestPatternVideo(dir);
    ASSERT_NO_FATAL_FAILURE(
        startPeers("OrvoBaresipMedia", {.videoFile = video, .toneHz = 440, .dump = true}));
    ASSERT_EQ(endpoint->mediaControls()->simulateVideoInputDevice(true), nullptr);

    ZVMEErrorPtr error;
    std::shared_ptr<ZVMECall> call = calls->createNewCall(peerUri(), std::string("Bob"), &error);
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->invite(), nullptr);
    ASSERT_TRUE(far->answer());
    ASSERT_TRUE(waitUntil([&] { return call->state() == 10; }, kWaitMs)) << call->state();
    EXPECT_TRUE(call->hasVideo());
    call->setVideoWindowHandle(view);

    // Lit pictures that keep changing: each later one differs from the
    // first lit one.
    std::vector<std::uint8_t> first;
    ASSERT_TRUE(waitUntil(
        [&] {
            first = view->ReadPixels();
            return LitShare(first) >= 0.5;
        },
        kWaitMs))
        << "lit " << LitShare(first) << " after " << view->redraws() << " redraws\n"
        << logs();
    double changed = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            changed = ChangedShare(first, view->ReadPixels());
            return changed >= 0.05;
        },
        kWaitMs))
        << "changed " << changed;

    // baresip's 440 Hz in our sink's monitor.
    ToneEstimate heard;
    EXPECT_TRUE(waitUntil(
        [&] {
            heard = orvo::test::heardTone();
            return orvo::test::isTone(heard, 440);
        },
        kWaitMs))
        << heard.hz << " Hz at " << heard.rms;

    // Our 1 kHz into the capture source reaches baresip's dump.
    const zor::test::TempDir work;
    const std::string tone = zor::platform::test::MakeToneFile(work, "ours.wav", 1000, 60);
    auto pacat = std::make_unique<QProcess>();
    pacat->start("pacat", {QString("--device=%1.in").arg(kVoice), "--file-format=wav",
                           QString::fromStdString(tone)});
    ASSERT_TRUE(pacat->waitForStarted());
    ToneEstimate dumped;
    EXPECT_TRUE(waitUntil(
        [&] {
            dumped = far->dumpedTone();
            return orvo::test::isTone(dumped, 1000);
        },
        kWaitMs))
        << dumped.hz << " Hz at " << dumped.rms << " in " << far->dumped().size() << " samples";
    pacat->kill();
    pacat->waitForFinished();

    call->hangup();
    EXPECT_TRUE(waitUntil([&] { return call->state() == 17; }, kWaitMs));
    calls->removeTerminatedCalls();
}

// Two sinks: a tone played into either is heard on that one's monitor only.
TEST(PulseTwoSinksRealPeer, EachSinkHasItsOwnMonitor) {
    zor::platform::test::PulseAudioServer pulse;
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    std::string why;
    ASSERT_TRUE(pulse.AddSink("spk2", &why)) << why;
    ASSERT_TRUE(zor::platform::test::Pactl("list short sinks", &why));
    EXPECT_NE(why.find("spk\t"), std::string::npos) << why;
    EXPECT_NE(why.find("spk2\t"), std::string::npos) << why;
    const zor::test::TempDir work;
    const std::string tone = zor::platform::test::MakeToneFile(work, "a.wav", 440, 30);
    for (const char* sink : {"spk", "spk2"}) {
        SCOPED_TRACE(sink);
        const zor::test::TempDir hereDir;
        const zor::test::TempDir otherDir;
        zor::platform::test::MonitorRecorder here(hereDir, std::string(sink) + ".monitor");
        zor::platform::test::MonitorRecorder other(
            otherDir, std::string(sink) == "spk" ? "spk2.monitor" : "spk.monitor");
        ASSERT_TRUE(here.Started());
        ASSERT_TRUE(other.Started());
        QProcess pacat;
        pacat.start("pacat", {QString("--device=") + sink, "--file-format=wav",
                              QString::fromStdString(tone)});
        ASSERT_TRUE(pacat.waitForStarted());
        ToneEstimate heard;
        EXPECT_TRUE(waitUntil(
            [&] {
                heard = orvo::test::lastTone(here.Samples(), 48000, 0.5);
                return orvo::test::isTone(heard, 440);
            },
            20000))
            << heard.hz << " Hz at " << heard.rms;
        pacat.kill();
        pacat.waitForFinished();
        EXPECT_LT(zor::medialib::test::Rms(other.Stop(), 0), 50);
    }
}

}  // namespace
