// The call screen of the whole program against real peers in the test's own
// network namespace: the program, registered with kamailio by digest as
// alice, calls baresip (registered there as bob) from the join view; baresip
// answers with a moving test pattern and a 440 Hz tone and keeps what it
// hears. Each step is read from the screen by pixel rules, its controls
// found and pressed by their accessible names as a screen reader does.
#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <ZVME/ZVME.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "AudioToneFit.h"
#include "BaresipCallPeer.h"
#include "BridgeTestEngine.h"
#include "DesktopSession.h"
#include "IsolatedNetwork.h"
#include "KamailioRegistrar.h"
#include "OrvoProgramFixture.h"
#include "PulseRecording.h"
#include "RegisteredProfile.h"
#include "SignIn/ZVLoginData.h"
#include "TestFiles.h"
#include "WireCapture.h"

namespace {

using orvo::test::BaresipCallPeer;
using orvo::test::DesktopSession;
using orvo::test::KamailioRegistrar;
using std::chrono::milliseconds;
using zor::medialib::test::ToneEstimate;

// The capture source our microphone is, fed through "<kVoice>.in".
constexpr const char* kVoice = "voice";
// Below this a recording is silence (the tones are at half scale).
constexpr double kSilentRms = 100;

// The bound on waiting for one step of a call: generous for a loaded
// machine, and the rows' steps together stay within the isolated run's
// two minutes.
constexpr int kStepMs = 20000;
constexpr milliseconds kPeerWait{kStepMs};

// Polls `done` every 50 ms until it holds or `ms` pass.
bool waitFor(const std::function<bool()>& done, int ms = kStepMs) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

class OrvoCallScreenRealPeer : public orvo::test::OrvoProgramFixture {
protected:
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

    // What the screen reader finds of `controls` ("NAME:ROLE:ACTION") in the program.
    DesktopSession::Reading read(const QStringList& controls) const {
        return session_->readAccessible(QStringLiteral("Orvo"), controls);
    }
    // The states of the control `name` in `reading`; none when it was not found.
    static std::optional<QStringList> statesOf(const DesktopSession::Reading& reading,
                                               const QString& name) {
        const QString found = QStringLiteral("found %1|").arg(name);
        for (const QString& line : reading.lines) {
            if (line.startsWith(found)) {
                return line.section(QLatin1Char('|'), 2).split(QLatin1Char(','));
            }
        }
        return std::nullopt;
    }
    // The control's place on the screen in `reading`; empty when not found.
    static QRect extentsOf(const DesktopSession::Reading& reading, const QString& name) {
        const QString prefix = QStringLiteral("extents %1 ").arg(name);
        for (const QString& line : reading.lines) {
            if (line.startsWith(prefix)) {
                const QStringList box = line.mid(prefix.size()).split(QLatin1Char(' '));
                if (box.size() == 4) {
                    return QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
                }
            }
        }
        return {};
    }
    static std::string text(const DesktopSession::Reading& reading) {
        return reading.lines.join(QLatin1Char('\n')).toStdString();
    }
    // Whether the control `name` is found now with `state` among its states.
    bool hasState(const QString& name, const QString& state) const {
        const auto states = statesOf(read({name + QStringLiteral("::")}), name);
        return states && states->contains(state);
    }
    // Whether the control `name` shows, with `state` among its states when
    // given, within the desktop's patience.
    bool shows(const QString& name, const QString& state = {}) const {
        return waitFor([&] {
            const auto states = statesOf(read({name + QStringLiteral("::")}), name);
            return states && states->contains(QStringLiteral("showing")) &&
                   (state.isEmpty() || states->contains(state));
        });
    }
    // Clicks the control `name`, found as a screen reader finds it, at its
    // middle with the pointer.
    ::testing::AssertionResult press(const QString& name) const {
        const auto reading = read({name + QStringLiteral("::")});
        const QRect place = extentsOf(reading, name);
        const auto states = statesOf(reading, name);
        if (place.isEmpty() || !states || !states->contains(QStringLiteral("showing"))) {
            return ::testing::AssertionFailure() << text(reading);
        }
        if (!orvo::test::xdotool(*session_,
                                 {"mousemove", "--sync", QString::number(place.center().x()),
                                  QString::number(place.center().y()), "click", "1"})) {
            return ::testing::AssertionFailure() << "xdotool could not click " << text(reading);
        }
        return ::testing::AssertionSuccess();
    }

    // Invokes the on/off control `name`'s Toggle as a screen reader does.
    ::testing::AssertionResult toggle(const QString& name) const {
        const auto reading = read({name + QStringLiteral("::Toggle")});
        if (reading.lines.contains(QStringLiteral("invoked %1 Toggle").arg(name))) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << text(reading);
    }

    // Prepares the program's profile: alice's account on the registrar.
    void prepareProfile() { orvo::test::prepareRegisteredProfile(*session_, *registrar_); }

    // Inside the namespace: kamailio; baresip registered there as bob,
    // sending the test pattern and 440 Hz and keeping what it hears; our
    // microphone fed by the test; the program, its account stored
    // beforehand, registered as alice, dials bob from the join view: the
    // loading view shows until baresip answers.
    void callFromTheJoinView() {
        registrar_.emplace(kPeerSeconds);
        ASSERT_TRUE(registrar_->started()) << registrar_->log();
        const std::string video = orvo::test::makeTestPatternVideo(files_);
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
        ASSERT_NO_FATAL_FAILURE(prepareProfile());

        const QString accessibility = session_->startAccessibility();
        ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
        ASSERT_NO_FATAL_FAILURE(startOrvo());
        ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM,
                                         QStringLiteral("RegistrationStateDidChange: state - 3")))
            << logs();
        ASSERT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");

        const QString bob = QString::fromStdString(aor("bob").substr(4));
        const QString address = QStringLiteral("Meeting address");
        const auto joined = read(
            {address + QStringLiteral("::text=") + bob, QStringLiteral("Join:push button:Press")});
        ASSERT_TRUE(joined.ok && joined.lines.contains(QStringLiteral("typed ") + address) &&
                    joined.lines.contains(QStringLiteral("invoked Join Press")))
            << text(joined) << logs();
        ASSERT_TRUE(far_->event("CALL_INCOMING", kPeerWait)) << logs();
        // kamailio took the call (digest for the INVITE) to bob.
        EXPECT_NE(registrar_->log().find("authenticated INVITE from alice"), std::string::npos)
            << registrar_->log();

        // Ringing: the loading view, its Hang Up legible over black.
        const QString hangUp = QStringLiteral("Hang Up");
        ASSERT_TRUE(shows(hangUp)) << logs();
        const QRect button = extentsOf(read({hangUp + QStringLiteral("::")}), hangUp);
        ASSERT_FALSE(button.isEmpty()) << logs();
        session_->keepCapture(window_, "orvo-call-loading");
        EXPECT_TRUE(zvcontrols::test::textContrasts(session_->captureScreen(), button, Qt::black));

        ASSERT_TRUE(far_->bob().Accept().ok) << logs();
        ASSERT_TRUE(far_->event("CALL_ESTABLISHED", kPeerWait)) << logs();
        // In the window the program opened with, titled by the call.
        ASSERT_EQ(callWindow(), window_);
        // The call keeps the join view's narrow window, which the user
        // widens: a video area of about 640 x 480.
        ASSERT_TRUE(
            orvo::test::xdotool(*session_, {"windowsize", QString::number(window_), "640", "672"}));
        ASSERT_TRUE(session_->waitForGeometry(window_, [](const DesktopSession::Geometry& g) {
            return g.width == 640;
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

    // The tone fitted to the dump from `from` seconds after sample `mark`
    // for `seconds`, once the dump holds them.
    ToneEstimate dumpedAfter(std::size_t mark, double from, double seconds) const {
        const unsigned rate = far_->dumpRate();
        const auto begin = mark + static_cast<std::size_t>(from * rate);
        const auto end = begin + static_cast<std::size_t>(seconds * rate);
        std::vector<std::int16_t> samples;
        EXPECT_TRUE(waitFor([&] {
            samples = far_->dumped();
            return samples.size() >= end;
        })) << "the dump ends at "
            << samples.size() << " samples, before " << end;
        return zor::medialib::test::EstimateTone(samples, begin, end, rate);
    }

    static constexpr QSize kSelfView{160, 120};

    zor::test::TempDir files_;
    std::optional<KamailioRegistrar> registrar_;
};

// baresip's moving pictures on the primary surface; we send ours.
TEST_F(OrvoCallScreenRealPeer, TheCalleesVideoMovesOnThePrimarySurface) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView());
    if (IsSkipped()) {
        return;
    }
    const QRect area = videoArea();
    ASSERT_FALSE(area.isEmpty()) << logs();
    EXPECT_TRUE(videoMoves(area)) << logs();
    // We send video: the button offers to stop it.
    EXPECT_TRUE(shows(QStringLiteral("Stop Video"))) << logs();
    session_->keepCapture(window_, "orvo-call-video");
}

// Each way one tone: baresip's 440 Hz on our speaker's monitor, our 1 kHz
// in baresip's dump; muting (a screen reader's Toggle) silences ours there
// within 1 s and turns the button to Unmute, checked; unmuting (a click)
// brings it back; turning the speaker off silences baresip's on the
// monitor.
TEST_F(OrvoCallScreenRealPeer, TheTonesCrossAndTheButtonsSilenceThem) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView());
    if (IsSkipped()) {
        return;
    }
    ToneEstimate heard;
    EXPECT_TRUE(waitFor([&] {
        heard = orvo::test::heardTone();
        return orvo::test::isTone(heard, 440);
    })) << heard.hz
        << " Hz at " << heard.rms;

    const std::string tone = zor::platform::test::MakeToneFile(files_, "ours.wav", 1000, 120);
    QProcess pacat;
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("--device=%1.in").arg(kVoice), QStringLiteral("--file-format=wav"),
                 QString::fromStdString(tone)});
    ASSERT_TRUE(pacat.waitForStarted());
    ToneEstimate dumped;
    EXPECT_TRUE(waitFor([&] {
        dumped = far_->dumpedTone();
        return orvo::test::isTone(dumped, 1000);
    })) << dumped.hz
        << " Hz at " << dumped.rms;

    const QString mute = QStringLiteral("Mute");
    const QString unmute = QStringLiteral("Unmute");
    ASSERT_TRUE(shows(mute)) << logs();
    EXPECT_FALSE(hasState(mute, QStringLiteral("checked")));
    std::size_t mark = far_->dumped().size();
    // Muted by the screen reader's Toggle, unmuted by the pointer.
    ASSERT_TRUE(toggle(mute)) << logs();
    const ToneEstimate muted = dumpedAfter(mark, 1.0, 1.0);
    EXPECT_LT(muted.rms, kSilentRms) << muted.hz << " Hz at " << muted.rms;
    EXPECT_TRUE(shows(unmute, QStringLiteral("checked"))) << logs();

    mark = far_->dumped().size();
    ASSERT_TRUE(press(unmute)) << logs();
    EXPECT_TRUE(shows(mute)) << logs();
    EXPECT_FALSE(hasState(mute, QStringLiteral("checked")));
    const ToneEstimate unmuted = dumpedAfter(mark, 1.0, 1.0);
    EXPECT_TRUE(orvo::test::isTone(unmuted, 1000)) << unmuted.hz << " Hz at " << unmuted.rms;
    pacat.kill();
    pacat.waitForFinished();

    const QString speakerOff = QStringLiteral("Speaker Off");
    ASSERT_TRUE(press(speakerOff)) << logs();
    EXPECT_TRUE(shows(QStringLiteral("Speaker On"), QStringLiteral("checked"))) << logs();
    // A second of the monitor, recorded whole, is silent.
    std::size_t recorded = 0;
    EXPECT_TRUE(waitFor([&] {
        const auto samples = zor::platform::test::RecordMonitor(files_, 1.1);
        recorded = samples.size();
        heard = orvo::test::lastTone(samples, 48000, 1.0);
        return recorded >= 48000 && heard.rms < kSilentRms;
    })) << recorded
        << " samples, " << heard.hz << " Hz at " << heard.rms;
}

// baresip holds the call: the on-hold badge shows centred over the video;
// it resumes: the badge goes and the video moves again.
TEST_F(OrvoCallScreenRealPeer, HoldShowsTheBadgeOverTheVideoAndResumeMovesItAgain) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView());
    if (IsSkipped()) {
        return;
    }
    const QRect area = videoArea();
    ASSERT_FALSE(area.isEmpty()) << logs();
    ASSERT_TRUE(videoMoves(area)) << logs();

    ASSERT_TRUE(far_->bob().Hold().ok) << logs();
    const QString onHold = QStringLiteral("On Hold");
    ASSERT_TRUE(shows(onHold)) << logs();
    const QRect badge = extentsOf(read({onHold + QStringLiteral("::")}), onHold);
    ASSERT_FALSE(badge.isEmpty());
    session_->keepCapture(window_, "orvo-call-on-hold");
    EXPECT_LE(std::abs(badge.center().x() - area.center().x()), 1)
        << badge.center().x() << " in " << area.center().x();
    EXPECT_LE(std::abs(badge.center().y() - area.center().y()), 1)
        << badge.center().y() << " in " << area.center().y();
    // Its title legible on the badge.
    const QImage screen = session_->captureScreen();
    EXPECT_TRUE(zvcontrols::test::textContrasts(screen, badge,
                                                screen.pixelColor(badge.topLeft() + QPoint(2, 2))));

    ASSERT_TRUE(far_->bob().Resume().ok) << logs();
    EXPECT_TRUE(waitFor([&] {
        const auto states = statesOf(read({onHold + QStringLiteral("::")}), onHold);
        return !states || !states->contains(QStringLiteral("showing"));
    })) << logs();
    EXPECT_TRUE(videoMoves(area)) << logs();
}

// The keypad's 1, 2, # and * reach baresip in that order, and went out as
// telephone events, each ended by packets with the end bit.
TEST_F(OrvoCallScreenRealPeer, KeypadDigitsReachThePeerInOrder) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark missing";
    }
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView());
    if (IsSkipped()) {
        return;
    }
    // baresip's media ports follow its SIP port.
    const int first = far_->bob().SipPort() + 1;
    const int last = far_->bob().SipPort() + 6;
    endpoint::test::WireCapture wire(
        files_, "udp portrange " + std::to_string(first) + "-" + std::to_string(last));
    ASSERT_TRUE(wire.Seen(1));

    // The keypad pops up above its button in the bottom bar, within the
    // window; the popup is outside the reader's tree (as menus are), its
    // keys take the keyboard.
    const QString keypad = QStringLiteral("Keypad");
    const QRect button = extentsOf(read({keypad + QStringLiteral("::")}), keypad);
    ASSERT_FALSE(button.isEmpty()) << logs();
    const auto frame = session_->geometry(window_);
    ASSERT_TRUE(frame.has_value());
    // The popup's white edge just above the button.
    const QRect above(button.center().x() - 20, button.top() - 8, 40, 6);
    const QRect under(button.center().x() - 20, frame->y + frame->height + 8, 40, 20);
    const auto popped = [&] {
        const QImage screen = session_->captureScreen();
        return zvcontrols::test::shareNear(screen, above, Qt::white) > 0.9 &&
               zvcontrols::test::shareNear(screen, under,
                                           QColor::fromRgb(DesktopSession::kRootColour)) > 0.9;
    };
    ASSERT_FALSE(popped());
    ASSERT_TRUE(press(keypad)) << logs();
    ASSERT_TRUE(waitFor(popped)) << logs();
    const struct {
        const char* key;  // xdotool's name
        const char* digit;
        int code;
    } keys[] = {{"1", "1", 1}, {"2", "2", 2}, {"numbersign", "#", 11}, {"asterisk", "*", 10}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.digit);
        ASSERT_TRUE(orvo::test::xdotool(*session_, {"key", QString::fromLatin1(key.key)}));
        const auto start = far_->bob().WaitEvent("CALL_DTMF_START", kPeerWait);
        EXPECT_EQ(start.param, key.digit) << logs();
        EXPECT_FALSE(far_->bob().WaitEvent("CALL_DTMF_END", kPeerWait).type.empty()) << logs();
    }
    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();

    // Our telephone events to baresip, as tshark reads them.
    int eventType = -1;
    for (const auto& invite : far_->invitesReceived()) {
        const std::string body = invite.Body();
        const std::size_t at = body.find(" telephone-event/");
        const std::size_t start = body.rfind("a=rtpmap:", at);
        if (at != std::string::npos && start != std::string::npos) {
            eventType = std::stoi(body.substr(start + 9, at - start - 9));
            break;
        }
    }
    ASSERT_GE(eventType, 96) << "no telephone-event in our offer";
    std::string options = " -d rtp.pt==" + std::to_string(eventType) + ",rtpevent";
    for (int port = first; port <= last; ++port) {
        options += " -d udp.port==" + std::to_string(port) + ",rtp";
    }
    const auto rows = wire.Fields("rtpevent && udp.dstport >= " + std::to_string(first) +
                                      " && udp.dstport <= " + std::to_string(last),
                                  {"rtpevent.event_id", "rtpevent.end_of_event"}, options);
    // Each digit's event in order, its last packets with the end bit.
    std::vector<int> ended;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 2u);
        const int code = std::stoi(rows[i][0]);
        const bool end = rows[i][1] == "1" || rows[i][1] == "True";
        if (end && (ended.empty() || ended.back() != code)) {
            ended.push_back(code);
        }
    }
    std::vector<int> expected;
    for (const auto& key : keys) {
        expected.push_back(key.code);
    }
    EXPECT_EQ(ended, expected) << rows.size() << " event packets";
}

}  // namespace
