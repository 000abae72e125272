// The device popover of the whole program in a call with baresip: it lists
// the daemon's speakers, picking the other one moves baresip's 440 Hz to
// that sink's monitor, and its microphone meter follows our 1 kHz feed. The
// popover's controls are read and used as a screen reader does.
#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>
#include <QStringList>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "OrvoJoinViewCallFixture.h"
#include "PulseRecording.h"

namespace {

using orvo::test::kSilentRms;
using orvo::test::kVoice;
using zor::medialib::test::ToneEstimate;

// The second speaker: sink, monitor and the name the program lists.
constexpr const char* kOther = "other";
constexpr const char* kOtherMonitor = "other.monitor";
constexpr const char* kOtherName = "Headphones";
// The fixture's own sink as the daemon names it.
constexpr const char* kSinkName = "Null Output";
// The peak of our tone (ffmpeg's sine) within full scale, which the meter
// shows.
constexpr double kTonePeak = 0.125;
// The meter's lit marks (water blue).
const QColor kLitMark(13, 128, 191);

class OrvoDevicesRealPeer : public orvo::test::OrvoJoinViewCallFixture {
protected:
    void prepareDevices() override {
        std::string why;
        ASSERT_TRUE(far_->pulse().AddSink(kOther, &why, kOtherName)) << why;
        ASSERT_TRUE(zor::platform::test::Pactl(
            std::string("set-default-sink ") + zor::platform::test::PulseAudioServer::kSink, &why))
            << why;
    }

    // The names of the choices of the chooser `name` as a screen reader
    // reads them.
    QStringList choices(const QString& name) const {
        QStringList names;
        for (const QString& line : read({name + QStringLiteral(":combo box:texts")}).lines) {
            if (line.startsWith(QLatin1String("text list item|"))) {
                names << line.section(QLatin1Char('|'), 1);
            }
        }
        return names;
    }

    // Opens the popover `panel` with the bottom bar's Devices, once the
    // button takes presses.
    void openPopover(const QString& panel) {
        const QString devices = QStringLiteral("Devices");
        ASSERT_TRUE(appears(devices, QStringLiteral("enabled"))) << logs();
        ASSERT_TRUE(click(devices)) << logs();
        ASSERT_TRUE(appears(panel)) << logs();
    }

    // Chooses the choice at `index` of the chooser `name`: opened by the
    // reader's Press, its list takes the keyboard (Home, Down to it, Return).
    ::testing::AssertionResult choose(const QString& name, qsizetype index) const {
        if (!read({name + QStringLiteral(":combo box:Press")})
                 .lines.contains(QStringLiteral("invoked %1 Press").arg(name))) {
            return ::testing::AssertionFailure() << "no Press on " << name.toStdString();
        }
        // The list (unnamed) shows.
        if (!waitFor([&] {
                const auto states = statesOf(read({QStringLiteral(":list:")}), QString());
                return states && states->contains(QStringLiteral("showing"));
            })) {
            return ::testing::AssertionFailure()
                   << "the choices of " << name.toStdString() << " never showed";
        }
        QStringList keys{QStringLiteral("Home")};
        for (qsizetype i = 0; i < index; ++i) {
            keys << QStringLiteral("Down");
        }
        keys << QStringLiteral("Return");
        if (!orvo::test::xdotool(*session_, QStringList{QStringLiteral("key")} + keys)) {
            return ::testing::AssertionFailure() << "xdotool failed";
        }
        return ::testing::AssertionSuccess();
    }

    // The value of the meter `name` within its range (0 at its minimum, 1
    // at its maximum) as a screen reader reads it.
    std::optional<double> level(const QString& name) const {
        const QString prefix = QStringLiteral("value %1 ").arg(name);
        for (const QString& line : read({name + QStringLiteral(":progress bar:value")}).lines) {
            if (line.startsWith(prefix)) {
                const QStringList v = line.mid(prefix.size()).split(QLatin1Char(' '));
                if (v.size() == 3 && v[2].toDouble() > v[1].toDouble()) {
                    return (v[0].toDouble() - v[1].toDouble()) /
                           (v[2].toDouble() - v[1].toDouble());
                }
            }
        }
        return std::nullopt;
    }
};

// The popover (the bottom bar's Devices) lists both sinks; choosing the
// other with the keyboard moves baresip's 440 Hz there, off the first
// sink's monitor; with our 1 kHz fed into the microphone its meter rises,
// and it falls when the feed stops.
TEST_F(OrvoDevicesRealPeer, ThePopoverMovesTheToneToTheOtherSinkAndItsMeterFollowsTheMicrophone) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView());
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(hearsTheFarTone());
    ToneEstimate heard;

    const QString panel = QStringLiteral("Device settings");
    ASSERT_NO_FATAL_FAILURE(openPopover(panel));
    const QString speaker = QStringLiteral("Speaker");
    QStringList speakers;
    EXPECT_TRUE(waitFor([&] {
        speakers = choices(speaker);
        return speakers.count(QString::fromLatin1(kSinkName)) == 1 &&
               speakers.count(QString::fromLatin1(kOtherName)) == 1;
    })) << speakers.join(QLatin1String(", ")).toStdString()
        << logs();
    session_->keepCapture(window_, "orvo-devices-popover");
    const QRect area = extentsOf(read({panel + QStringLiteral("::")}), panel);
    ASSERT_FALSE(area.isEmpty()) << logs();
    // The popover's dark groups over the video.
    EXPECT_GT(zvcontrols::test::shareNear(session_->captureScreen(), area.adjusted(8, 8, -8, -8),
                                          QColor(0x2c, 0x33, 0x42), 24),
              0.5);

    ASSERT_TRUE(choose(speaker, speakers.indexOf(QString::fromLatin1(kOtherName)))) << logs();

    EXPECT_TRUE(waitFor([&] {
        heard = orvo::test::heardTone(1.0, kOtherMonitor);
        return orvo::test::isTone(heard, 440);
    })) << heard.hz
        << " Hz at " << heard.rms << " on " << kOtherMonitor << "\n"
        << logs();
    ToneEstimate left;
    EXPECT_TRUE(waitFor([&] {
        left = orvo::test::heardTone();
        return left.rms < kSilentRms;
    })) << left.hz
        << " Hz at " << left.rms << " still on the first sink";

    // The panel's meter (not the call view's of the same name), read as a
    // screen reader reads it and on the screen (its lit marks): unlit
    // without our voice, at the 1 kHz's peak while we feed it, unlit again
    // once the feed stops.
    const QString meter = panel + QStringLiteral(">Microphone level");
    const QRect marks = extentsOf(read({meter + QStringLiteral("::")}), meter);
    ASSERT_FALSE(marks.isEmpty()) << logs();
    std::optional<double> shown;
    double lit = 0;
    const auto showsLevel = [&](const std::function<bool(double)>& holds, bool marksLit) {
        return waitFor([&] {
            shown = level(meter);
            lit = zvcontrols::test::shareNear(session_->captureScreen(), marks, kLitMark, 40);
            return shown && holds(*shown) && (marksLit ? lit > 0.01 : lit < 0.002);
        });
    };
    const auto silent = [](double value) { return value < 0.02; };
    EXPECT_TRUE(showsLevel(silent, false)) << (shown ? *shown : -1) << ", lit " << lit;
    const std::string tone = zor::platform::test::MakeToneFile(files_, "ours.wav", 1000, 120);
    QProcess pacat;
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("--device=%1.in").arg(kVoice), QStringLiteral("--file-format=wav"),
                 QString::fromStdString(tone)});
    ASSERT_TRUE(pacat.waitForStarted());
    EXPECT_TRUE(showsLevel([](double value) { return std::abs(value - kTonePeak) < 0.025; }, true))
        << (shown ? *shown : -1) << ", lit " << lit << "\n"
        << logs();
    session_->keepCapture(window_, "orvo-devices-meter");
    pacat.kill();
    pacat.waitForFinished();
    EXPECT_TRUE(showsLevel(silent, false)) << (shown ? *shown : -1) << ", lit " << lit;
}

// A speaker plugged in during the call: the open popover lists it and the
// device hint names it; unplugged, it leaves the list.
TEST_F(OrvoDevicesRealPeer, ASpeakerPluggedInDuringTheCallJoinsTheOpenPopoverAndIsHinted) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView());
    if (IsSkipped()) {
        return;
    }
    const QString panel = QStringLiteral("Device settings");
    ASSERT_NO_FATAL_FAILURE(openPopover(panel));
    const QString speaker = QStringLiteral("Speaker");
    const QString plugged = QStringLiteral("Desk speaker");
    QStringList speakers;
    ASSERT_TRUE(waitFor([&] {
        speakers = choices(speaker);
        return speakers.contains(QString::fromLatin1(kOtherName));
    })) << speakers.join(QLatin1String(", ")).toStdString();
    EXPECT_FALSE(speakers.contains(plugged));

    // pactl answers the new module's index.
    std::string module;
    ASSERT_TRUE(far_->pulse().AddSink("desk", &module, plugged.toStdString())) << module;
    EXPECT_TRUE(waitFor([&] {
        speakers = choices(speaker);
        return speakers.count(plugged) == 1;
    })) << speakers.join(QLatin1String(", ")).toStdString()
        << logs();
    // Its text names it (":" escaped for the reader).
    EXPECT_TRUE(appears(QStringLiteral("New device detected\\: %1").arg(plugged))) << logs();
    session_->keepCapture(window_, "orvo-devices-plugged");

    std::string why;
    ASSERT_TRUE(zor::platform::test::Pactl("unload-module " + module, &why)) << why;
    EXPECT_TRUE(waitFor([&] {
        speakers = choices(speaker);
        return !speakers.contains(plugged) && speakers.contains(QString::fromLatin1(kOtherName));
    })) << speakers.join(QLatin1String(", ")).toStdString()
        << logs();
}

}  // namespace
