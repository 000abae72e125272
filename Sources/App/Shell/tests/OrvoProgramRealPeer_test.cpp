// The whole program on a private desktop with a real peer (baresip) in a
// network namespace of its own: launch URLs and remote-dial requests dial
// it, a second instance hands its URL over, and a call from it shows the
// incoming view and holds a quit until the user confirms it; a caller whose
// name carries markup (a raw INVITE from a socket of the test's) is shown
// by that name as it came.
#include <PixelRules.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "BaresipCallPeer.h"
#include "DesktopSession.h"
#include "OrvoProgramFixture.h"
#include "ProcessWatch.h"

namespace {

using orvo::test::BaresipCallPeer;
using orvo::test::DesktopSession;
using orvo::test::xdotool;
using std::chrono::milliseconds;

constexpr milliseconds kPeerWait{DesktopSession::kPatienceMs};

// An INVITE sent byte for byte from the namespace's own address, port 5099
// (its Via and Contact), by a python3 socket that then prints each
// response's start line and acknowledges a refusal, for `seconds` at most.
class RawInviteCaller {
public:
    RawInviteCaller(const QString& file, int seconds) {
        caller_.setProcessChannelMode(QProcess::MergedChannels);
        caller_.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromLatin1(kScript), file, QString::number(seconds)});
        caller_.waitForStarted(DesktopSession::kPatienceMs);
    }
    ~RawInviteCaller() {
        caller_.kill();
        caller_.waitForFinished(5000);
    }
    RawInviteCaller(const RawInviteCaller&) = delete;
    RawInviteCaller& operator=(const RawInviteCaller&) = delete;

    // Whether the INVITE went out within `ms`.
    bool sent(int ms) {
        QElapsedTimer waited;
        waited.start();
        while (!said_.contains("sent\n") && waited.elapsed() < ms &&
               caller_.state() != QProcess::NotRunning) {
            caller_.waitForReadyRead(100);
            said_ += caller_.readAll();
        }
        return said_.contains("sent\n");
    }
    // Everything it printed so far.
    std::string said() {
        // What reached the pipe since: read only while waiting.
        caller_.waitForReadyRead(0);
        said_ += caller_.readAll();
        return said_.toStdString();
    }

private:
    static constexpr const char* kScript = R"(import socket, sys, time
data = open(sys.argv[1], 'rb').read()
head = data.split(b'\r\n\r\n', 1)[0].split(b'\r\n')
def header(lines, name):
    for line in lines:
        if line.lower().startswith(name.lower() + b':'):
            return line
    return b''
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('198.18.0.1', 5099))
s.settimeout(0.2)
s.sendto(data, ('198.18.0.1', 5060))
print('sent', flush=True)
end = time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    try:
        message, _ = s.recvfrom(65535)
    except socket.timeout:
        continue
    lines = message.split(b'\r\n\r\n', 1)[0].split(b'\r\n')
    print(lines[0].decode('latin-1'), flush=True)
    code = lines[0].split(b' ')[1] if lines[0].startswith(b'SIP/2.0 ') else b''
    if code[:1] in (b'3', b'4', b'5', b'6') and b'INVITE' in header(lines, b'CSeq'):
        ack = [b'ACK ' + head[0].split(b' ')[1] + b' SIP/2.0', header(head, b'Via'),
               b'Max-Forwards: 70', header(head, b'From'), header(lines, b'To'),
               header(head, b'Call-ID'), b'CSeq: 1 ACK', b'Content-Length: 0', b'', b'']
        s.sendto(b'\r\n'.join(ack), ('198.18.0.1', 5060))
)";
    QProcess caller_;
    QByteArray said_;
};

// The width of the light (text) pixels in `area` of `image` over the
// height they take: a line of text is many times wider than high.
double lightTextAspect(const QImage& image, const QRect& area) {
    int left = area.right() + 1, right = area.left() - 1;
    int top = area.bottom() + 1, bottom = area.top() - 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 180) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < left ? 0.0 : double(right - left + 1) / double(bottom - top + 1);
}

// A remote-dial request by curl for the room `room` on `host`, with further
// arguments: the status and the body.
struct Answer {
    int status = 0;
    QByteArray body;
};
Answer remoteDial(const std::string& room, const std::string& host, const QStringList& more) {
    QProcess curl;
    const QString json = QString::fromStdString(R"({"fromuser":"Alice","room":")" + room +
                                                R"(","host":")" + host + R"("})");
    curl.start(
        QStringLiteral("curl"),
        QStringList{"-sS", "--max-time", "10", "-w", "\n%{http_code}", "-H",
                    "Content-Type: application/json", "--data", json} +
            more +
            QStringList{QStringLiteral("http://127.0.0.1:9080/Zelvane/Orvo/RemoteDial/Dial")});
    Answer answer;
    if (!curl.waitForFinished(20000)) {
        curl.kill();
        curl.waitForFinished();
        return answer;
    }
    const QByteArray out = curl.readAllStandardOutput();
    const qsizetype cut = out.lastIndexOf('\n');
    answer.status = out.mid(cut + 1).toInt();
    answer.body = out.left(cut);
    return answer;
}

using OrvoProgramRealPeer = orvo::test::OrvoProgramFixture;

// `Orvo "sip:…"` alone dials baresip once its engine is up; a second
// `Orvo "sip:…;password=…"` of the same user hands its URL to the first and
// ends at once with 0; the first logs the request with the PIN masked and,
// with its call up, keeps that call (the request goes to the sign-in screen,
// which a call replaces).
TEST_F(OrvoProgramRealPeer, ALaunchURLDialsAndASecondInstanceHandsItsURLOver) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!meet()) {
        return;
    }
    BaresipCallPeer& far = *far_;
    zor::sip::test::BaresipPeer& bob = far.bob();
    DesktopSession& session = *session_;

    const QString url = QString::fromStdString(bob.Uri());
    ASSERT_NO_FATAL_FAILURE(startOrvo({url}));
    auto& orvo = orvo_;
    ASSERT_TRUE(far.event("CALL_INCOMING", kPeerWait)) << log();
    EXPECT_TRUE(session.log(ORVO_PROGRAM).contains("Media engine DID start"));

    const qsizetype before = session.log(ORVO_PROGRAM).size();
    QElapsedTimer handOver;
    handOver.start();
    auto second = session.start(ORVO_PROGRAM, {url + QStringLiteral(";password=4321")});
    ASSERT_TRUE(second->waitForFinished(DesktopSession::kPatienceMs)) << log();
    const qint64 handOverMs = handOver.elapsed();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << log();
    EXPECT_LT(handOverMs, 2000);
    RecordProperty("hand_over_ms", static_cast<int>(handOverMs));
    std::cout << "second instance ended after " << handOverMs << " ms\n";
    EXPECT_TRUE(session.waitForLog(ORVO_PROGRAM, "pin: '***'", DesktopSession::kPatienceMs, before))
        << log();

    // The first call goes on: baresip answers it, and no second one came.
    ASSERT_TRUE(bob.Accept().ok) << log();
    ASSERT_TRUE(far.event("CALL_ESTABLISHED", kPeerWait)) << log();
    EXPECT_EQ(far.count("CALL_INCOMING"), 1) << log();
    EXPECT_FALSE(session.log(ORVO_PROGRAM).contains("4321")) << log();
    EXPECT_EQ(session.countWindows("Orvo"), 1) << log();
    session.keepCapture(callWindow(), "orvo-launch-url-call");

    // baresip ends the call (a quit during one asks first).
    ASSERT_TRUE(bob.Hangup().ok) << log();
    ASSERT_TRUE(far.event("CALL_CLOSED", kPeerWait)) << log();
    endsOnSigterm(*orvo);
}

// The call screen comes into the window the program opened with: a launch
// URL handed over once the sign-in view shows dials baresip, which answers
// with its moving test pattern; the same X window then shows the call, its
// video area painted with baresip's picture, lit and moving.
TEST_F(OrvoProgramRealPeer, TheCallScreenShowsInTheWindowTheProgramOpenedWith) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!std::filesystem::exists("/usr/lib/baresip/modules/avformat.so")) {
        GTEST_SKIP() << "baresip-ffmpeg (avformat) missing";
    }
    const zor::test::TempDir dir;
    // Media from the address its SDP names: the engine keeps the call up.
    if (!meet(zor::net::test::IsolatedVeth::kAddress,
              {.videoFile = orvo::test::makeTestPatternVideo(dir)})) {
        return;
    }
    BaresipCallPeer& far = *far_;
    DesktopSession& session = *session_;
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM, "New call allowed state is")) << log();
    ASSERT_TRUE(session.waitForContent(window_)) << log();
    session.keepCapture(window_, "orvo-before-the-call");

    auto second = session.start(ORVO_PROGRAM, {QString::fromStdString(far.uri())});
    ASSERT_TRUE(second->waitForFinished(DesktopSession::kPatienceMs)) << log();
    ASSERT_TRUE(joinTheLaunchRequest()) << log();
    ASSERT_TRUE(far.answer(kPeerWait)) << log();
    const unsigned long window = callWindow();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(session.countWindows(QStringLiteral("Orvo")), 1) << log();

    // The middle of the call screen is its primary video surface, clear of
    // the hint the call opens with (its top third) and the bottom bar.
    const auto area = session.geometry(window);
    ASSERT_TRUE(area.has_value());
    const QRect video(area->width / 4, area->height * 17 / 40, area->width / 2, area->height / 4);
    DesktopSession::Motion seen;
    EXPECT_TRUE(session.waitForMotion(
        window, video, [](const auto& m) { return m.lit >= 0.5 && m.changed >= 0.05; },
        DesktopSession::kPatienceMs, &seen))
        << "lit " << seen.lit << " changed " << seen.changed << "\n"
        << log();
    session.keepCapture(window, "orvo-call-screen");

    ASSERT_TRUE(far.bob().Hangup().ok) << log();
    ASSERT_TRUE(far.event("CALL_CLOSED", kPeerWait)) << log();
    endsOnSigterm(*orvo_);
}

// baresip turns the launch URL's call down (486 Busy Here); a URL handed
// over by a second instance afterwards dials again and rings it anew.
TEST_F(OrvoProgramRealPeer, ALaunchURLAfterARejectedCallDialsAgain) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!meet()) {
        return;
    }
    BaresipCallPeer& far = *far_;
    zor::sip::test::BaresipPeer& bob = far.bob();
    DesktopSession& session = *session_;
    const QString url = QString::fromStdString(bob.Uri());
    ASSERT_NO_FATAL_FAILURE(startOrvo({url}));
    auto& orvo = orvo_;
    ASSERT_TRUE(far.event("CALL_INCOMING", kPeerWait)) << log();
    ASSERT_TRUE(bob.Hangup().ok) << log();
    ASSERT_TRUE(far.event("CALL_CLOSED", kPeerWait)) << log();
    const auto messages = bob.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& m) {
        return m.StartsWith("SIP/2.0 486");
    })) << log();
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM, QStringLiteral("ActiveCall changed: 8"),
                                   DesktopSession::kPatienceMs))
        << log();
    // The refusal is told in an alert beside the main window.
    const auto windowsBecome = [&](int count) {
        QElapsedTimer waited;
        waited.start();
        while (session.countWindows(QStringLiteral("Orvo")) != count) {
            if (waited.elapsed() > DesktopSession::kPatienceMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    };
    ASSERT_TRUE(windowsBecome(2)) << session.describeWindows().toStdString() << log();

    const qsizetype before = session.log(ORVO_PROGRAM).size();
    auto second = session.start(ORVO_PROGRAM, {url});
    ASSERT_TRUE(second->waitForFinished(DesktopSession::kPatienceMs)) << log();
    EXPECT_EQ(second->exitCode(), 0) << log();
    // It asks first: nothing is dialled before Join.
    ASSERT_TRUE(appears(launchJoin())) << log();
    EXPECT_FALSE(session.log(ORVO_PROGRAM).mid(before).contains(QStringLiteral("Starting call")))
        << log();
    ASSERT_TRUE(joinTheLaunchRequest()) << log();
    EXPECT_TRUE(session.waitForLog(ORVO_PROGRAM, QStringLiteral("Starting call"),
                                   DesktopSession::kPatienceMs, before))
        << log();
    EXPECT_TRUE(far.event("CALL_INCOMING", kPeerWait)) << log();
    // No window of the second instance (the question gone with Join).
    EXPECT_TRUE(windowsBecome(2)) << session.describeWindows().toStdString() << log();

    ASSERT_TRUE(bob.Hangup().ok) << log();
    endsOnSigterm(*orvo);
}

// A launch URL with a PIN ("halvern-121:bob:<pin>@…") dials baresip: the PIN
// travels in the INVITE's URI only, never in a display name (To, From) nor
// in the program's log.
TEST_F(OrvoProgramRealPeer, ALaunchURLsPinStaysOutOfNamesAndTheLog) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!meet()) {
        return;
    }
    BaresipCallPeer& far = *far_;
    zor::sip::test::BaresipPeer& bob = far.bob();
    DesktopSession& session = *session_;
    const QString uri = QString::fromStdString(bob.Uri());
    ASSERT_TRUE(uri.startsWith(QStringLiteral("sip:bob@"))) << uri.toStdString();
    const std::string pin = "5Qz81Kx";
    ASSERT_NO_FATAL_FAILURE(
        startOrvo({QStringLiteral("halvern-121:bob:") + QString::fromStdString(pin) + uri.mid(7)}));
    auto& orvo = orvo_;
    ASSERT_TRUE(far.event("CALL_INCOMING", kPeerWait)) << log();
    const auto invites = far.invitesReceived();
    ASSERT_FALSE(invites.empty()) << log();
    const std::string to = invites.front().Header("To");
    const std::string from = invites.front().Header("From");
    EXPECT_NE(invites.front().StartLine().find("bob:" + pin + "@"), std::string::npos)
        << invites.front().StartLine();
    EXPECT_EQ(to.substr(0, to.find('<')).find(pin), std::string::npos) << to;
    EXPECT_EQ(from.find(pin), std::string::npos) << from;
    EXPECT_FALSE(session.log(ORVO_PROGRAM).contains(QString::fromStdString(pin))) << log();
    EXPECT_TRUE(session.log(ORVO_PROGRAM).contains(QStringLiteral("pin: '***'"))) << log();

    ASSERT_TRUE(bob.Hangup().ok) << log();
    endsOnSigterm(*orvo);
}

// baresip calls the program: its window turns to the incoming view, the
// caller's name legible on it; once answered, a quit asks first: Cancel keeps the program and the
// call, Quit ends the call at baresip (BYE) and the program with 0.
TEST_F(OrvoProgramRealPeer, AnIncomingCallWidensTheWindowAndAQuitAsksFirst) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!meet()) {
        return;
    }
    BaresipCallPeer& far = *far_;
    zor::sip::test::BaresipPeer& bob = far.bob();
    DesktopSession& session = *session_;
    // Its controls are found by their names, as a screen reader finds them.
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    auto& orvo = orvo_;
    const unsigned long window = window_;
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM, "New call allowed state is")) << log();

    // The engine listens on port 5060 of the namespace's own interface.
    ASSERT_TRUE(bob.Dial(BaresipCallPeer::engineUri()).ok) << log();
    ASSERT_TRUE(far.event("CALL_RINGING", kPeerWait)) << log();
    ASSERT_TRUE(session.waitForGeometry(window, [](const auto& area) { return area.width == 872; }))
        << log();
    EXPECT_TRUE(session.waitForContent(window));
    session.keepCapture(window, "orvo-incoming");
    // The name in the middle of the view, clear of its buttons.
    const QImage pixels = session.capture(window);
    const QRectF middle(pixels.width() / 4, pixels.height() / 4, pixels.width() / 2,
                        pixels.height() / 2);
    EXPECT_TRUE(zvcontrols::test::textContrasts(pixels, middle,
                                                pixels.pixelColor(middle.topLeft().toPoint())));
    // The prompt's audio-only answer, pressed by its name as a screen reader does.
    const DesktopSession::Reading reading = session.readAccessible(
        QStringLiteral("Orvo"), {QStringLiteral("Answer Audio Only:push button:Press")});
    ASSERT_TRUE(reading.ok && reading.lines.contains("invoked Answer Audio Only Press"))
        << reading.lines.join('\n').toStdString() << log();
    ASSERT_TRUE(far.event("CALL_ESTABLISHED", kPeerWait)) << log();

    const QString leave = QStringLiteral("Leave the call?");
    const QString id = QString::number(callWindow());
    const auto quit = [&] {
        return session.activate(id.toULong()) &&
               xdotool(session, {"key", "--clearmodifiers", "ctrl+q"});
    };
    ASSERT_TRUE(quit()) << log();
    unsigned long dialog = session.waitForWindow(leave);
    ASSERT_NE(dialog, 0u) << log();
    EXPECT_TRUE(session.waitForContent(dialog));
    session.keepCapture(dialog, "orvo-leave-the-call");
    // Cancel is the default button.
    ASSERT_TRUE(session.activate(dialog) && xdotool(session, {"key", "Return"}));
    ASSERT_TRUE(session.waitForNoWindow(leave)) << log();
    EXPECT_EQ(orvo->state(), QProcess::Running);
    EXPECT_EQ(far.count("CALL_CLOSED"), 0) << log();

    ASSERT_TRUE(quit()) << log();
    dialog = session.waitForWindow(leave);
    ASSERT_NE(dialog, 0u) << log();
    // Keys only once the button they are meant for has the focus: under load
    // the dialog takes its focus after it shows.
    const auto focused = [&](const char* button) {
        QElapsedTimer waited;
        waited.start();
        const QString spec = QStringLiteral("%1:push button:").arg(QLatin1String(button));
        const QString found = QStringLiteral("found %1|push button|").arg(QLatin1String(button));
        while (waited.elapsed() < DesktopSession::kPatienceMs) {
            const auto reading = session.readAccessible(QStringLiteral("Orvo"), {spec});
            for (const QString& line : reading.lines) {
                if (line.startsWith(found) &&
                    line.mid(found.size()).split(',').contains("focused")) {
                    return true;
                }
            }
            QThread::msleep(50);
        }
        return false;
    };
    // Keys go where the server's input focus is, which a busy window manager
    // may hand the dialog after the dialog's own focus has settled.
    const QString dialogId = QString::number(dialog);
    const auto serverFocus = [&] {
        return toolOutput(session, QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")})
            .trimmed();
    };
    const auto keyToDialog = [&](const char* key) {
        if (!session.activate(dialog)) {
            return ::testing::AssertionFailure() << "the dialog could not be activated";
        }
        QElapsedTimer waited;
        waited.start();
        while (serverFocus() != dialogId) {
            if (waited.elapsed() > DesktopSession::kPatienceMs) {
                return ::testing::AssertionFailure()
                       << "the input focus stayed on " << serverFocus().toStdString()
                       << ", not the dialog " << dialogId.toStdString();
            }
            QThread::msleep(50);
        }
        if (!xdotool(session, {"key", "--clearmodifiers", key})) {
            return ::testing::AssertionFailure() << "xdotool could not send " << key;
        }
        return ::testing::AssertionSuccess();
    };
    // Focus moves from Cancel to Quit.
    ASSERT_TRUE(focused("Cancel")) << log();
    ASSERT_TRUE(keyToDialog("Tab")) << log();
    ASSERT_TRUE(focused("Quit")) << log();
    // Space clicks on its release, which the call window's muted-state
    // sheet, shown late under load, must leave to the dialog.
    ASSERT_TRUE(keyToDialog("space")) << log();
    // When the call stays: whether the key left Quit pressed (its release
    // lost), unpressed (the press lost), or the dialog gone (taken), and
    // whether the muted-state sheet shows.
    const auto after = [&] {
        const auto reading = session.readAccessible(
            QStringLiteral("Orvo"),
            {QStringLiteral("Quit:push button:"), QStringLiteral("Cancel:push button:"),
             QStringLiteral("Don't show this again::")});
        return reading.lines.join('\n').toStdString() + "\ninput focus on " +
               serverFocus().toStdString() + ", dialog " + dialogId.toStdString();
    };
    EXPECT_TRUE(far.event("CALL_CLOSED", kPeerWait)) << after() << log();
    const auto messages = bob.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& message) {
        return message.StartsWith("BYE ");
    })) << log();
    ASSERT_TRUE(orvo->waitForFinished(DesktopSession::kPatienceMs)) << log();
    EXPECT_EQ(orvo->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvo->exitCode(), 0) << log();
    EXPECT_TRUE(session.waitForNoWindow("Orvo"));
}

// The INVITE of a caller whose display name is `<img src="/dev/zero">Z` (a
// regression input of the shared test data) rings the program: the
// incoming view shows that name as it came (the screen reader's text, and
// a line of text many times wider than high where it stands), the program
// never opens /dev/zero (strace on all its threads) and holds under 300 MB
// throughout; Decline ends the call.
TEST_F(OrvoProgramRealPeer, ACallersNameWithMarkupShowsAsItCame) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!openDesktop()) {
        return;
    }
    DesktopSession& session = *session_;
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM, "New call allowed state is")) << log();
    orvo::test::ProgramWatch watch(orvo_->processId(), orvo::test::kPeerTextGrowthKiB);
    ASSERT_TRUE(watch.started()) << watch.opens.why().toStdString();
    const QString zero = QStringLiteral("/dev/zero");

    RawInviteCaller caller(QStringLiteral(VELMORA_TESTDATA_DIR) +
                               QStringLiteral("/regressions/invite-display-name-markup.sip"),
                           120);
    ASSERT_TRUE(caller.sent(DesktopSession::kPatienceMs)) << caller.said();
    // As the screen reader is asked for it: ">" written "\\>".
    const QString name = QStringLiteral("<img src=\"/dev/zero\"\\>Z");
    EXPECT_TRUE(waitFor([&] {
        return watch.memory.capped() || shows(name, QStringLiteral("label"));
    })) << caller.said()
        << log() << engineLog({"INVITE", "rejected"});
    ASSERT_FALSE(watch.memory.capped()) << watch.summary(zero);
    const std::optional<QRect> place = extents(name, QStringLiteral("label"));
    ASSERT_TRUE(place) << text(read({QStringLiteral("Orvo::texts")}));
    EXPECT_TRUE(session.waitForContent(window_));
    session.keepCapture(window_, "orvo-incoming-markup-name");
    const QImage screen = session.captureScreen();
    EXPECT_GT(lightTextAspect(screen, *place), 6.0);

    ASSERT_TRUE(press(QStringLiteral("Decline"))) << log();
    EXPECT_TRUE(waitFor([&] {
        return caller.said().find("SIP/2.0 6") != std::string::npos ||
               caller.said().find("SIP/2.0 4") != std::string::npos;
    })) << caller.said();
    watch.opens.detach();
    std::cout << watch.summary(zero);
    EXPECT_FALSE(watch.memory.capped());
    EXPECT_LT(watch.memory.peakKiB() - watch.atRest, orvo::test::kPeerTextGrowthKiB);
    EXPECT_EQ(watch.opens.opens(zero), 0) << watch.summary(zero);
    endsOnSigterm(*orvo_);
}

// A remote-dial request for baresip's address, as a local program sends it,
// rings baresip and the call connects; requests the service refuses (a
// foreign Host, Origin or Referer, a cross-site fetch), for another user at
// baresip's address, are answered 403 and dial nothing: every INVITE baresip
// gets is for the accepted request's user.
TEST_F(OrvoProgramRealPeer, ARemoteDialRequestRingsThePeerAndRefusedOnesDoNot) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!meet()) {
        return;
    }
    BaresipCallPeer& far = *far_;
    zor::sip::test::BaresipPeer& bob = far.bob();
    DesktopSession& session = *session_;
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    auto& orvo = orvo_;
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM, "New call allowed state is")) << log();

    const std::string host = "127.0.0.1:" + std::to_string(bob.SipPort());
    const struct {
        const char* name;
        QStringList headers;
    } refused[] = {
        {"foreign host", {"-H", "Host: evil.test:9080"}},
        {"foreign origin", {"-H", "Origin: http://evil.test"}},
        {"foreign referer", {"-H", "Referer: http://evil.test/dial.html"}},
        {"cross-site fetch", {"-H", "Sec-Fetch-Site: cross-site"}},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(remoteDial("mallory", host, row.headers).status, 403) << row.name;
    }
    const Answer accepted = remoteDial("bob", host, {});
    EXPECT_EQ(accepted.status, 200) << accepted.body.toStdString() << log();
    EXPECT_EQ(QJsonDocument::fromJson(accepted.body).object().value("DialResult").toString(), "OK")
        << accepted.body.toStdString();
    // The request asks first; Join dials.
    ASSERT_TRUE(joinTheLaunchRequest()) << log();

    const ::testing::AssertionResult rang = far.event("CALL_INCOMING", kPeerWait);
    const auto invites = far.invitesReceived();
    for (const auto& invite : invites) {
        EXPECT_EQ(invite.StartLine().rfind("INVITE sip:bob@" + host, 0), 0u) << invite.StartLine();
    }
    ASSERT_TRUE(rang) << log();
    ASSERT_FALSE(invites.empty()) << log();
    ASSERT_TRUE(bob.Accept().ok) << log();
    ASSERT_TRUE(far.event("CALL_ESTABLISHED", kPeerWait)) << log();
    EXPECT_EQ(far.count("CALL_INCOMING"), 1) << log();
    // The call shows in the window the program opened with.
    callWindow();

    ASSERT_TRUE(bob.Hangup().ok) << log();
    ASSERT_TRUE(far.event("CALL_CLOSED", kPeerWait)) << log();
    endsOnSigterm(*orvo);
}

// SIGTERM during an answered call (the system ends the session): the
// program ends the call at baresip (BYE) and exits with 0 within a bound,
// whatever the call's confirmation would have asked.
TEST_F(OrvoProgramRealPeer, SigtermDuringACallEndsItAndTheProgramPromptly) {
    VELMORA_NET_ISOLATED(.veth = true);
    // Its media comes from the namespace's own address: the SDP names that
    // one, so the engine keeps the call up (media from elsewhere ends it).
    if (!meet(zor::net::test::IsolatedVeth::kAddress)) {
        return;
    }
    zor::sip::test::BaresipPeer& bob = far_->bob();
    ASSERT_NO_FATAL_FAILURE(startOrvo({QString::fromStdString(bob.Uri())}));
    auto& orvo = orvo_;
    ASSERT_EQ(bob.WaitEvent("CALL_INCOMING", kPeerWait).type, "CALL_INCOMING") << log();
    ASSERT_TRUE(bob.Accept().ok) << log();
    ASSERT_EQ(bob.WaitEvent("CALL_ESTABLISHED", kPeerWait).type, "CALL_ESTABLISHED") << log();
    callWindow();
    const auto before = bob.EventTypes();
    ASSERT_EQ(std::count(before.begin(), before.end(), "CALL_CLOSED"), 0) << log();

    QElapsedTimer quit;
    quit.start();
    ::kill(static_cast<pid_t>(orvo->processId()), SIGTERM);
    EXPECT_EQ(bob.WaitEvent("CALL_CLOSED", kPeerWait).type, "CALL_CLOSED") << log();
    const auto messages = bob.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& message) {
        return message.StartsWith("BYE ");
    })) << log();
    constexpr qint64 kQuitBoundMs = 10000;
    ASSERT_TRUE(
        orvo->waitForFinished(static_cast<int>(std::max<qint64>(1, kQuitBoundMs - quit.elapsed()))))
        << log();
    EXPECT_EQ(orvo->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvo->exitCode(), 0) << log();
}

// The desktop's launcher: with the program's desktop entry installed,
// `gio open "halvern-121:…"` starts the program, whose window maps and which
// dials baresip; a second `gio open` hands its URL to the running program,
// which logs the request: one window, one call. Once that program has gone,
// a launcher that read gio's output through pipes and went (the program
// writes into them) starts one that lives on and dials again.
TEST_F(OrvoProgramRealPeer, GioOpenStartsTheProgramAndASecondHandsItsURLOver) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!meet()) {
        return;
    }
    BaresipCallPeer& far = *far_;
    zor::sip::test::BaresipPeer& bob = far.bob();
    DesktopSession& session = *session_;
    ASSERT_EQ(session.installDesktopEntry(ORVO_DESKTOP_FILE, QFileInfo(ORVO_PROGRAM).absolutePath())
                  .toStdString(),
              "");
    // A program launched by the second gio writes where that gio does.
    const QString gioLog = QStringLiteral("gio");
    const auto log = [&] { return OrvoProgramRealPeer::log(gioLog); };
    // bob's own address with a PIN: "halvern-121:bob:<pin>@127.0.0.1:<port>".
    const QString uri = QString::fromStdString(bob.Uri());
    ASSERT_TRUE(uri.startsWith(QStringLiteral("sip:bob@"))) << uri.toStdString();
    const auto url = [&](const char* pin) {
        return QStringLiteral("halvern-121:bob:") + QLatin1String(pin) + uri.mid(7);
    };
    const auto exitCode = [](QProcess& gio) {
        return gio.waitForFinished(DesktopSession::kPatienceMs) &&
                       gio.exitStatus() == QProcess::NormalExit
                   ? gio.exitCode()
                   : -1;
    };

    // SIGTERM: its window goes and so does the process (gone, or a zombie
    // of whoever adopted it).
    const auto endsWithItsWindow = [&](qint64 pid) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
        QDeadlineTimer deadline(DesktopSession::kPatienceMs);
        for (;;) {
            QFile file(stat);
            if (!file.open(QIODevice::ReadOnly) ||
                file.readAll().split(')').value(1).trimmed().startsWith('Z')) {
                break;
            }
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(20);
        }
        return session.waitForNoWindow(QStringLiteral("Orvo"));
    };
    // The program is the launcher's child, not ours: it goes at the end.
    struct Ending {
        qint64 pid = 0;
        ~Ending() {
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    } ending;

    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    auto first = session.start(gioLog, {QStringLiteral("open"), url("1234")});
    ASSERT_EQ(exitCode(*first), 0) << log();
    unsigned long window = session.waitForWindow(QStringLiteral("Orvo"));
    ASSERT_NE(window, 0u) << log();
    ending.pid = session.processOf(window);
    ASSERT_GT(ending.pid, 0) << log();
    ASSERT_TRUE(joinTheLaunchRequest()) << log();
    ASSERT_EQ(bob.WaitEvent("CALL_INCOMING", kPeerWait).type, "CALL_INCOMING") << log();
    EXPECT_TRUE(session.log(gioLog).contains(QStringLiteral("mode: 'audiovideo'"))) << log();

    // The second request differs in its mode: the running program logs it.
    const qsizetype before = session.log(gioLog).size();
    auto second = session.start(
        gioLog, {QStringLiteral("open"), url("5678") + QStringLiteral(";mode=audioonly")});
    ASSERT_EQ(exitCode(*second), 0) << log();
    EXPECT_TRUE(session.waitForLog(gioLog, QStringLiteral("mode: 'audioonly'"),
                                   DesktopSession::kPatienceMs, before))
        << log();
    EXPECT_EQ(session.processOf(session.waitForWindow(QStringLiteral("Orvo"))), ending.pid);
    EXPECT_EQ(session.countWindows(QStringLiteral("Orvo")), 1) << log();
    auto types = bob.EventTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), "CALL_INCOMING"), 1) << log();
    ASSERT_TRUE(endsWithItsWindow(ending.pid)) << log();
    ASSERT_EQ(bob.WaitEvent("CALL_CLOSED", kPeerWait).type, "CALL_CLOSED") << log();

    {
        // As a launcher runs it: its output read through pipes, closed as it goes.
        QProcess gio;
        gio.setProcessEnvironment(session.environment());
        gio.start(QStringLiteral("gio"), {QStringLiteral("open"), url("1234")});
        ASSERT_EQ(exitCode(gio), 0) << gio.readAll().toStdString();
    }
    window = session.waitForWindow(QStringLiteral("Orvo"));
    ASSERT_NE(window, 0u) << log();
    ending.pid = session.processOf(window);
    ASSERT_TRUE(joinTheLaunchRequest()) << log();
    ASSERT_EQ(bob.WaitEvent("CALL_INCOMING", kPeerWait).type, "CALL_INCOMING") << log();
    EXPECT_TRUE(endsWithItsWindow(ending.pid)) << log();
}

// The leave dialog of a quit during a call outlives the question it asks
// no longer: when baresip ends the call, or a SIGTERM comes, while it is
// open, it closes and the quit goes on: the program ends with 0.
TEST_F(OrvoProgramRealPeer, TheLeaveDialogClosesWhenItsQuestionIsSettled) {
    VELMORA_NET_ISOLATED(.veth = true);
    // Media from the address its SDP names: the engine keeps the call up.
    if (!meet(zor::net::test::IsolatedVeth::kAddress)) {
        return;
    }
    BaresipCallPeer& far = *far_;
    zor::sip::test::BaresipPeer& bob = far.bob();
    DesktopSession& session = *session_;
    const QString leave = QStringLiteral("Leave the call?");
    struct Row {
        const char* name;
        std::function<void(QProcess&)> settle;
    };
    const Row rows[] = {
        {"baresip ends the call", [&](QProcess&) { ASSERT_TRUE(bob.Hangup().ok) << log(); }},
        {"SIGTERM", [&](QProcess& orvo) { ::kill(static_cast<pid_t>(orvo.processId()), SIGTERM); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(startOrvo({QString::fromStdString(bob.Uri())}));
        auto& orvo = orvo_;
        ASSERT_EQ(bob.WaitEvent("CALL_INCOMING", kPeerWait).type, "CALL_INCOMING") << log();
        ASSERT_TRUE(bob.Accept().ok) << log();
        ASSERT_EQ(bob.WaitEvent("CALL_ESTABLISHED", kPeerWait).type, "CALL_ESTABLISHED") << log();
        const unsigned long window = callWindow();
        ASSERT_TRUE(session.activate(window) &&
                    xdotool(session, {"key", "--clearmodifiers", "ctrl+q"}))
            << log();
        ASSERT_NE(session.waitForWindow(leave), 0u) << log();

        row.settle(*orvo);
        EXPECT_TRUE(session.waitForNoWindow(leave)) << log();
        EXPECT_EQ(bob.WaitEvent("CALL_CLOSED", kPeerWait).type, "CALL_CLOSED") << log();
        ASSERT_TRUE(orvo->waitForFinished(DesktopSession::kPatienceMs)) << log();
        EXPECT_EQ(orvo->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(orvo->exitCode(), 0) << log();
    }
}

}  // namespace
