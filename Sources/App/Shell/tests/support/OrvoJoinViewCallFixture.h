// A call the program places from its join view: kamailio with digest and
// baresip, as bob, in the test's own network namespace; the program, its
// account stored on the profile beforehand, registered there as alice.
// Header only, beside OrvoProgramFixture.h.
#pragma once

#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "BaresipCallPeer.h"
#include "DesktopSession.h"
#include "IsolatedNetwork.h"
#include "KamailioRegistrar.h"
#include "OrvoProgramFixture.h"
#include "PulseRecording.h"
#include "RegisteredProfile.h"
#include "TestFiles.h"

namespace orvo::test {

// The capture source our microphone is, fed through "<kVoice>.in".
inline constexpr const char* kVoice = "voice";
// Below this a recording is silence (the tones are at half scale).
inline constexpr double kSilentRms = 100;

// The bound on waiting for one step of a call: generous for a loaded
// machine, and the rows' steps together stay within the isolated run's
// two minutes.
inline constexpr int kStepMs = 20000;
inline constexpr std::chrono::milliseconds kPeerWait{kStepMs};

class OrvoJoinViewCallFixture : public OrvoProgramFixture {
protected:
    OrvoJoinViewCallFixture() { stepMs_ = kStepMs; }

    void SetUp() override {
        OrvoProgramFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!KamailioRegistrar::available()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
        if (!std::filesystem::exists("/usr/lib/baresip/modules/avformat.so")) {
            GTEST_SKIP() << "baresip-ffmpeg (avformat) missing";
        }
    }

    // "sip:<user>@127.0.0.2:<port>", the user's address at the registrar.
    std::string aor(const std::string& user) const {
        return "sip:" + KamailioRegistrar::addressOfRecord(user) + ":" +
               std::to_string(registrar_->port());
    }
    std::string logs() { return log() + (registrar_ ? registrar_->log() : std::string()); }

    // Prepares the program's profile: alice's account on the registrar,
    // joined muted when `joinMuted`; with `camera`, that video file as the
    // camera.
    void prepareProfile(const std::string& camera = {}, bool joinMuted = false) {
        prepareRegisteredProfile(*session_, *registrar_,
                                 {.joinMuted = joinMuted, .camera = camera});
    }

    // Inside the namespace: kamailio; baresip registered there as bob,
    // sending the test pattern and 440 Hz and keeping what it hears; our
    // microphone fed by the test; the program, its account stored
    // beforehand, registered as alice, dials bob from the join view: the
    // loading view shows until baresip answers. `camera`, `joinMuted`: as
    // prepareProfile; `button`: the join view's button pressed ("Join" or
    // "Audio call").
    void callFromTheJoinView(const std::string& camera = {}, bool joinMuted = false,
                             const QString& button = QStringLiteral("Join")) {
        registrar_.emplace(kPeerSeconds);
        ASSERT_TRUE(registrar_->started()) << registrar_->log();
        const std::string video = makeTestPatternVideo(files_);
        ASSERT_FALSE(HasFailure());
        if (!meet(zor::net::test::IsolatedVeth::kAddress,
                  {.videoFile = video, .toneHz = 440, .dump = true})) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(far_->registerAs(aor("bob"), KamailioRegistrar::password("bob"),
                                                 [this] { return registrar_->log(); }));
        std::string why;
        ASSERT_TRUE(far_->pulse().AddFedSource(kVoice, &why)) << why;
        ASSERT_TRUE(zor::platform::test::Pactl(std::string("set-default-source ") + kVoice, &why))
            << why;
        ASSERT_NO_FATAL_FAILURE(prepareDevices());
        ASSERT_NO_FATAL_FAILURE(prepareProfile(camera, joinMuted));

        const QString accessibility = session_->startAccessibility();
        ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
        ASSERT_NO_FATAL_FAILURE(startOrvo());
        ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM,
                                         QStringLiteral("RegistrationStateDidChange: state - 3")))
            << logs();
        ASSERT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");

        const QString bob = QString::fromStdString(aor("bob").substr(4));
        const QString address = QStringLiteral("Meeting address");
        const auto joined = read({address + QStringLiteral("::text=") + bob,
                                  button + QStringLiteral(":push button:Press")});
        ASSERT_TRUE(joined.ok && joined.lines.contains(QStringLiteral("typed ") + address) &&
                    joined.lines.contains(QStringLiteral("invoked %1 Press").arg(button)))
            << text(joined) << logs();
        ASSERT_TRUE(far_->event("CALL_INCOMING", kPeerWait)) << logs();
        // kamailio took the call (digest for the INVITE) to bob.
        EXPECT_NE(registrar_->log().find("authenticated INVITE from alice"), std::string::npos)
            << registrar_->log();

        // Ringing: the loading view, its Hang Up legible over black.
        const QString hangUp = QStringLiteral("Hang Up");
        ASSERT_TRUE(appears(hangUp)) << logs();
        const QRect button = extentsOf(read({hangUp + QStringLiteral("::")}), hangUp);
        ASSERT_FALSE(button.isEmpty()) << logs();
        session_->keepCapture(window_, "orvo-call-loading");
        EXPECT_TRUE(zvcontrols::test::textContrasts(session_->captureScreen(),
                                                    inDevicePixels(button), Qt::black));

        ASSERT_TRUE(far_->bob().Accept().ok) << logs();
        ASSERT_TRUE(far_->event("CALL_ESTABLISHED", kPeerWait)) << logs();
        // In the window the program opened with, titled by the call.
        ASSERT_EQ(callWindow(), window_);
        opened_ = session_->geometry(window_);
        ASSERT_NO_FATAL_FAILURE(widenTheWindow());
    }

    // Whether baresip's 440 Hz is heard on our speaker's monitor within a
    // step.
    ::testing::AssertionResult hearsTheFarTone() const {
        zor::medialib::test::ToneEstimate heard;
        if (waitFor([&] {
                heard = heardTone();
                return isTone(heard, 440);
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << heard.hz << " Hz at " << heard.rms;
    }

    // More devices on the program's daemon before the program starts.
    virtual void prepareDevices() {}

    // The call's Settings button pressed once the bars show it; the panel
    // has slid in once its tab `tab` stays in one place.
    void openSettingsOverTheCall(const QString& tab) {
        const QString settings = QStringLiteral("Settings");
        ASSERT_TRUE(waitFor([&] {
            wakeBars();
            return enabled(settings, QStringLiteral("push button"));
        })) << logs();
        ASSERT_TRUE(press(settings)) << logs();
        ASSERT_TRUE(settled(tab, QStringLiteral("page tab"))) << logs();
    }

    // The call opens wider than the tests' pictures want: the user sizes the
    // window for a video area of about 640 x 480 points.
    void widenTheWindow() {
        const int width = 640 * scale_;
        ASSERT_TRUE(xdotool(*session_, {"windowsize", QString::number(window_),
                                        QString::number(width), QString::number(672 * scale_)}));
        ASSERT_TRUE(session_->waitForGeometry(window_, [&](const DesktopSession::Geometry& g) {
            return g.width == width;
        })) << logs();
    }

    // The video area on the screen, once it shows.
    QRect videoArea() const {
        const QString name = QStringLiteral("Video");
        QRect area;
        waitFor([&] {
            const auto reading = read({name + QStringLiteral("::")});
            const auto states = statesOf(reading, name);
            area = extentsOf(reading, name);
            return states && states->contains(QStringLiteral("showing")) && !area.isEmpty();
        });
        return area;
    }

    // Whether the primary surface in `area` (the self view's corner left
    // out) is lit and moving within the desktop's patience.
    ::testing::AssertionResult videoMoves(const QRect& area) const {
        const QRect primary = area.adjusted(0, 0, -kSelfView.width(), 0);
        DesktopSession::Motion last;
        if (session_->waitForMotion(
                0, primary,
                [](const DesktopSession::Motion& m) { return m.lit >= 0.5 && m.changed >= 0.05; },
                kStepMs, &last)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "of the primary surface " << last.lit * 100
                                             << " % lit, " << last.changed * 100 << " % changed";
    }

    static constexpr QSize kSelfView{160, 120};

    zor::test::TempDir files_;
    std::optional<KamailioRegistrar> registrar_;
    // The window as the call opened it, before the user sized it.
    std::optional<DesktopSession::Geometry> opened_;
};

}  // namespace orvo::test
