// baresip as the far end with real media for whole-program checks: it
// answers our engine's call and sends H.264 from its avformat source over
// files ffmpeg made (a moving test pattern, a solid colour) and a 440 Hz tone
// (aufile); our engine plays the tone into the daemon's sink and sends the
// 1 kHz spoken into the fed capture source, which baresip's dump holds.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QImage>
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
using namespace zvcontrols::test;
using zor::medialib::test::ToneEstimate;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The view's pixels as an image for the pixel rules.
QImage Picture(zor::medialib::test::EglPbufferView& view) {
    const std::vector<std::uint8_t> rgba = view.ReadPixels();
    if (rgba.size() != std::size_t(kWidth) * kHeight * 4) {
        return {};
    }
    return QImage(rgba.data(), kWidth, kHeight, QImage::Format_RGBA8888).copy();
}

class BaresipMediaRealPeer : public orvo::test::BridgeBaresipFixture {
protected:
    void SetUp() override {
        BridgeBaresipFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!std::filesystem::exists("/usr/lib/baresip/modules/avformat.so")) {
            GTEST_SKIP() << "baresip-ffmpeg (avformat) missing";
        }
    }

    // baresip with `media` answers our call with video, drawn into `view`.
    void Call(const orvo::test::BaresipMedia& media) {
        if (!view->ok()) {
            GTEST_SKIP() << "no EGL pbuffer: " << view->error();
        }
        ASSERT_NO_FATAL_FAILURE(startPeers("OrvoBaresipMedia", media));
        ASSERT_EQ(endpoint->mediaControls()->simulateVideoInputDevice(true), nullptr);
        ZVMEErrorPtr error;
        call = calls->createNewCall(peerUri(), std::string("Bob"), &error);
        ASSERT_NE(call, nullptr);
        ASSERT_EQ(call->invite(), nullptr);
        ASSERT_TRUE(far->answer());
        ASSERT_TRUE(waitUntil([&] { return call->state() == 10; }, kWaitMs)) << call->state();
        EXPECT_TRUE(call->hasVideo());
        call->setVideoWindowHandle(view);
    }

    void TearDown() override {
        if (call) {
            call->hangup();
            EXPECT_TRUE(waitUntil([&] { return call->state() == 17; }, kWaitMs));
            calls->removeTerminatedCalls();
            call.reset();
        }
        BridgeBaresipFixture::TearDown();
    }

    std::shared_ptr<zor::medialib::test::EglPbufferView> view =
        std::make_shared<zor::medialib::test::EglPbufferView>(kWidth, kHeight);
    std::shared_ptr<ZVMECall> call;
};

TEST_F(BaresipMediaRealPeer, CalleeSendsMovingPicturesAndToneAndDumpsOurs) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(
        Call({.videoFile = orvo::test::makeTestPatternVideo(dir), .toneHz = 440, .dump = true}));

    // Lit pictures that keep changing: each later one differs from the
    // first lit one.
    QImage first;
    ASSERT_TRUE(waitUntil(
        [&] {
            first = Picture(*view);
            return litShare(first) >= 0.5;
        },
        kWaitMs))
        << "lit " << litShare(first) << " after " << view->redraws() << " redraws\n"
        << logs();
    double changed = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            changed = changedShare(first, Picture(*view));
            return changed >= 0.05;
        },
        kWaitMs))
        << "changed " << changed;

    // baresip plays on a daemon of its own: ours keeps its sink and the
    // microphone's feed.
    std::string sinks;
    ASSERT_TRUE(zor::platform::test::Pactl("list short sinks", &sinks)) << sinks;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < sinks.size();) {
        const std::size_t tab = sinks.find('\t', at);
        const std::size_t end = std::min(sinks.find('\n', at), sinks.size());
        if (tab < end) {
            const std::size_t next = sinks.find('\t', tab + 1);
            names.push_back(sinks.substr(tab + 1, next - tab - 1));
        }
        at = end + 1;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"spk", std::string(kVoice) + ".in"}));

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
}

// A solid colour survives baresip's encoding and our decoding: the whole
// picture's mean within 25 per channel, and it stays.
TEST_F(BaresipMediaRealPeer, SolidColourArrivesAsThatColour) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(Call({.videoFile = orvo::test::makeH264Video(
                                      dir, "red", "color=c=0xff0000:size=320x240:rate=24")}));
    QImage picture;
    EXPECT_TRUE(waitUntil(
        [&] {
            picture = Picture(*view);
            return meanColourIs(picture, {}, QColor(255, 0, 0));
        },
        kWaitMs))
        << meanColourIs(picture, {}, QColor(255, 0, 0)).message() << " after " << view->redraws()
        << " redraws";
    const int redraws = view->redraws();
    ASSERT_TRUE(waitUntil([&] { return view->redraws() >= redraws + 12; }, kWaitMs));
    EXPECT_LT(changedShare(picture, Picture(*view)), 0.01);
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
