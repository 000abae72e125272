// The settings window's device page in a call of the whole program with
// baresip, on the program's PulseAudio daemon with a second sink "spk2" and
// a pipe source "mic2" that sox feeds 2 kHz: choosing spk2 moves our
// stream there (baresip's 440 Hz with it), choosing mic2 brings its 2 kHz
// to baresip. The page's controls are read and used as a screen reader does.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrvoJoinViewCallFixture.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"

namespace {

using orvo::test::kSilentRms;
using zor::platform::test::Pactl;
using zor::platform::test::PulseAudioServer;

constexpr const char* kSpeaker2 = "spk2";
constexpr const char* kMicrophone2 = "mic2";
constexpr double kToneHz = 440;
constexpr double kFeedHz = 2000;
// A tone judged present holds this share of a second's power at its
// frequency (a pure tone holds about 1, speech or noise far less).
constexpr double kToneShare = 0.98;

// The daemon's index of the sink `name`; empty when it has none.
std::string sinkIndex(const std::string& name) {
    std::string sinks;
    if (!Pactl("list short sinks", &sinks)) {
        return {};
    }
    for (const QString& line : QString::fromStdString(sinks).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() > 1 && fields[1].toStdString() == name) {
            return fields[0].toStdString();
        }
    }
    return {};
}

// The sinks (by index) that the program's streams play into, as `pactl
// list sink-inputs` shows them.
QStringList programSinks() {
    std::string inputs;
    if (!Pactl("list sink-inputs", &inputs)) {
        return {};
    }
    QStringList sinks;
    for (const QString& block :
         QString::fromStdString(inputs).split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts)) {
        if (!block.contains(QStringLiteral("application.process.binary = \"Orvo\""))) {
            continue;
        }
        for (const QString& line : block.split('\n')) {
            if (line.trimmed().startsWith(QStringLiteral("Sink: "))) {
                sinks << line.trimmed().mid(6);
            }
        }
    }
    return sinks;
}

// The share of the last second of `samples` (at `rate`) at `hz`.
double lastSecondShare(const std::vector<std::int16_t>& samples, unsigned rate, double hz) {
    if (samples.size() < rate) {
        return 0;
    }
    return zor::platform::test::ToneShare(
        std::vector<std::int16_t>(samples.end() - rate, samples.end()), hz, rate);
}

class OrvoSettingsDevicesRealPeer : public orvo::test::OrvoJoinViewCallFixture {
protected:
    void prepareDevices() override {
        std::string why;
        ASSERT_TRUE(far_->pulse().AddSink(kSpeaker2, &why, kSpeaker2)) << why;
        fifo_ = far_->pulse().Directory() + "/mic2.fifo";
        ASSERT_TRUE(Pactl(std::string("load-module module-pipe-source source_name=") +
                              kMicrophone2 + " file=" + fifo_ +
                              " format=s16le rate=48000 channels=1"
                              " source_properties=device.description=" +
                              kMicrophone2,
                          &why))
            << why;
        ASSERT_TRUE(Pactl(std::string("set-default-sink ") + PulseAudioServer::kSink, &why)) << why;
        // The pipe paces sox: the source reads it in real time.
        sox_.start(
            QStringLiteral("sox"),
            {QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("raw"),
             QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
             QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
             QStringLiteral("signed-integer"), QString::fromStdString(fifo_),
             QStringLiteral("synth"), QString::number(kPeerSeconds), QStringLiteral("sine"),
             QString::number(kFeedHz), QStringLiteral("vol"), QStringLiteral("0.5")});
        ASSERT_TRUE(sox_.waitForStarted()) << sox_.errorString().toStdString();
    }
    void TearDown() override {
        sox_.kill();
        sox_.waitForFinished();
    }

    // Chooses `choice` in the device page's chooser `name`: pressed open
    // as a screen reader does, the choice clicked in its list.
    ::testing::AssertionResult choose(const QString& name, const QString& choice) const {
        const QString combo = QStringLiteral("combo box");
        if (auto ok = settled(name, combo); !ok) {
            return ok;
        }
        if (auto ok = invoke(name, QStringLiteral("Press"), combo); !ok) {
            return ok;
        }
        const QString item = QStringLiteral("list item");
        if (!appears(choice)) {
            return ::testing::AssertionFailure() << choice.toStdString() << " never listed";
        }
        return click(choice, item);
    }

    std::string fifo_;
    QProcess sox_;
};

// From the call's Settings to the Devices page: spk2 takes our stream and
// baresip's 440 Hz, the first sink falls silent; mic2 brings its 2 kHz
// into what baresip decodes.
TEST_F(OrvoSettingsDevicesRealPeer, ThePageMovesOurStreamToSpk2AndMic2ToTheFarEnd) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView());
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(hearsTheFarTone());
    const std::string first = sinkIndex(PulseAudioServer::kSink);
    const std::string second = sinkIndex(kSpeaker2);
    ASSERT_FALSE(first.empty() || second.empty());
    EXPECT_EQ(programSinks(), QStringList{QString::fromStdString(first)});
    // Our microphone is the fixture's silent feed: no 2 kHz at baresip yet.
    EXPECT_LT(lastSecondShare(far_->dumped(), far_->dumpRate(), kFeedHz), 0.1);

    const QString devices = QStringLiteral("Devices");
    const QString tab = QStringLiteral("page tab");
    ASSERT_NO_FATAL_FAILURE(openSettingsOverTheCall(devices));
    ASSERT_TRUE(invoke(devices, QStringLiteral("Press"), tab)) << logs();

    ASSERT_TRUE(choose(QStringLiteral("Speaker"), QString::fromLatin1(kSpeaker2))) << logs();
    session_->keepCapture(window_, "orvo-settings-devices-call");
    QStringList sinks;
    EXPECT_TRUE(waitFor([&] {
        sinks = programSinks();
        return sinks == QStringList{QString::fromStdString(second)};
    })) << sinks.join(' ').toStdString()
        << " (spk2 is " << second << ")";
    double share = 0;
    EXPECT_TRUE(waitFor([&] {
        const zor::test::TempDir dir;
        share = lastSecondShare(
            zor::platform::test::RecordMonitor(dir, 1.1, std::string(kSpeaker2) + ".monitor"),
            PulseAudioServer::kRate, kToneHz);
        return share >= kToneShare;
    })) << "440 Hz share on spk2.monitor "
        << share;
    zor::medialib::test::ToneEstimate left;
    EXPECT_TRUE(waitFor([&] {
        left = orvo::test::heardTone();
        return left.rms < kSilentRms;
    })) << left.hz
        << " Hz at " << left.rms << " still on spk";

    ASSERT_TRUE(choose(QStringLiteral("Microphone"), QString::fromLatin1(kMicrophone2))) << logs();
    EXPECT_TRUE(waitFor([&] {
        share = lastSecondShare(far_->dumped(), far_->dumpRate(), kFeedHz);
        return share >= kToneShare;
    })) << "2 kHz share in baresip's dump "
        << share;
}

}  // namespace
