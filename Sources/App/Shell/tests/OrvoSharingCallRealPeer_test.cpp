// The sharing call: before anything is shared the far end's slides
// receiver takes nothing; a shared screen reaches it without our outline;
// the picker lists the monitors and windows with their pictures; a shared window reaches the far end, keeps its share when
// moved, gives way to monitor R; SIPp's BYE, or over SIP dual video SIPp's
// own token request, ends the share without a request of ours back.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QProcess>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Compositor.h"
#include "DesktopActions.h"
#include "FfmpegRtpSender.h"
#include "FrameCheck.h"
#include "IsolatedNetwork.h"
#include "OrvoSharingCallFixture.h"
#include "SippPresentationScenario.h"

namespace {

using orvo::test::OrvoSharingCallFixture;
using orvo::test::SharingSetup;

class OrvoSharingCallRealPeer : public OrvoSharingCallFixture {
protected:
    static QString quadrantsItem(const QString& title = QLatin1String(kQuadrantsTitle)) {
        return QStringLiteral("orvo_quadrant_window - ") + title;
    }

    // The picture of the picker's item `title` as the screen shows it: its
    // cell's thumbnail box; null when the item does not show.
    QImage thumbnailOf(const QString& title) const {
        const QRect cell = shownAt(title);
        if (cell.isEmpty()) {
            return {};
        }
        // The cell: an 8 pixel margin around the 160 x 100 box, the title
        // below.
        return session_->captureScreen().copy(cell.x() + 8, cell.y() + 8, 160, 100);
    }

    // From the call window's Share Screen to the tab `tab` of the picker.
    void openPicker(const QString& tab) {
        ASSERT_TRUE(pressOnTheBars(QStringLiteral("Share Screen"))) << sharingLogs();
        ASSERT_TRUE(appears(tab)) << sharingLogs();
        ASSERT_TRUE(click(tab)) << sharingLogs();
    }

    // The picker's window `title` shared, the warning answered.
    void shareWindow(const QString& title) {
        ASSERT_NO_FATAL_FAILURE(openPicker(QStringLiteral("Applications")));
        ASSERT_TRUE(appears(title)) << sharingLogs();
        ASSERT_TRUE(click(title)) << sharingLogs();
        ASSERT_TRUE(waitFor([&] { return enabled(QStringLiteral("Share application")); }))
            << sharingLogs();
        ASSERT_TRUE(press(QStringLiteral("Share application"))) << sharingLogs();
        ASSERT_TRUE(appears(QStringLiteral("OK"))) << sharingLogs();
        ASSERT_TRUE(press(QStringLiteral("OK"))) << sharingLogs();
    }

    // Moves the quadrant window's frame to `x`, `y` on the screen; its
    // client area there.
    QRect moveQuadrants(int x, int y) {
        const auto before = session_->geometry(quadrants_->window());
        if (!before || !orvo::test::xdotool(*session_, {QStringLiteral("windowmove"),
                                                        QString::number(quadrants_->window()),
                                                        QString::number(x), QString::number(y)})) {
            return {};
        }
        const auto moved = session_->waitForGeometry(
            quadrants_->window(), [&](const orvo::test::DesktopSession::Geometry& g) {
                return g.x != before->x || g.y != before->y;
            });
        return moved ? QRect(moved->x, moved->y, moved->width, moved->height) : QRect();
    }

    // SIPp's message trace.
    std::vector<zor::sip::test::SippTraceEntry> trace() const {
        return zor::sip::test::ReadSippTrace(sipp_->TracePath());
    }

    // The requests SIPp received after the first message it sent for which
    // `from` holds; none when it sent none such.
    std::vector<std::string> requestsAfter(
        const std::function<bool(const zor::sip::test::SippTraceEntry&)>& from) const {
        std::vector<std::string> requests;
        bool after = false;
        for (const auto& entry : trace()) {
            if (!after) {
                after = !entry.received && from(entry);
                continue;
            }
            if (entry.received && entry.startLine.rfind("SIP/2.0", 0) != 0) {
                requests.push_back(entry.startLine + "\n" + endpoint::test::BodyOf(entry.text));
            }
        }
        return requests;
    }

    // The test's cue to SIPp, waiting at `<recv request="MESSAGE"/>`: a
    // MESSAGE on the call's Call-ID from a socket of the test's own (SIPp
    // takes a request by its Call-ID, whoever sends it).
    ::testing::AssertionResult cueSipp() const {
        std::string callId;
        for (const auto& entry : trace()) {
            const auto at = entry.text.find("\nCall-ID: ");
            if (at != std::string::npos) {
                callId = entry.text.substr(at + 10, entry.text.find('\n', at + 1) - at - 10);
                break;
            }
        }
        if (callId.empty()) {
            return ::testing::AssertionFailure() << "no Call-ID in SIPp's trace";
        }
        QUdpSocket socket;
        if (!socket.bind(QHostAddress::LocalHost, 0)) {
            return ::testing::AssertionFailure() << "no socket for the cue";
        }
        const QByteArray cue = QStringLiteral(
                                   "MESSAGE sip:bob@127.0.0.1:%1 SIP/2.0\r\n"
                                   "Via: SIP/2.0/UDP 127.0.0.1:%2;branch=z9hG4bK-cue\r\n"
                                   "From: <sip:cue@127.0.0.1>;tag=cue\r\n"
                                   "To: <sip:bob@127.0.0.1>\r\n"
                                   "Call-ID: %3\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\n"
                                   "Content-Length: 0\r\n\r\n")
                                   .arg(sipp_->Port())
                                   .arg(socket.localPort())
                                   .arg(QString::fromStdString(callId))
                                   .toUtf8();
        if (socket.writeDatagram(cue, QHostAddress::LocalHost, sipp_->Port()) != cue.size()) {
            return ::testing::AssertionFailure() << "the cue was not sent";
        }
        return ::testing::AssertionSuccess();
    }

    // SIPp's 200 to the request it took last, then on to `label`.
    static std::string answerThen(const std::string& label) {
        std::string ok = endpoint::test::PeerAnswers("200 OK");
        return ok.replace(ok.find("<send>"), 6, "<send next=\"" + label + "\">");
    }
    // SIPp's wait for the cue, taking our INFOs meanwhile.
    static std::string untilCued(int label) {
        const std::string l = std::to_string(label);
        const std::string answer = std::to_string(label + 1);
        return "  <label id=\"" + l + "\"/>\n  <recv request=\"INFO\" optional=\"true\" next=\"" +
               answer + "\"/>\n  <recv request=\"MESSAGE\"/>\n  <nop next=\"" +
               std::to_string(label + 2) + "\"/>\n  <label id=\"" + answer + "\"/>\n" +
               answerThen(l) + "  <label id=\"" + std::to_string(label + 2) + "\"/>\n";
    }
    // SIPp's BYE on the cue; a request of ours in the 3 s after its 200
    // fails SIPp's run.
    static std::string byeOnCue() {
        return untilCued(1) + endpoint::test::PeerRequests("BYE", 3) +
               "  <recv response=\"200\"/>\n  <pause milliseconds=\"3000\"/>\n";
    }

    // The share's overlay window.
    static constexpr const char* kOverlayTitle = "Annotation-Editor";
    // The engine's line when it reports the outgoing presentation ended.
    static constexpr const char* kStopReport =
        "SetOutgoingPresentationState: resetting presentation type to UNKNOWN";
    // How many such reports the program's engine log holds.
    qsizetype stopReports() const {
        return QString::fromStdString(engineLog({QLatin1String(kStopReport)}))
            .count(QLatin1String(kStopReport));
    }
};

TEST_F(OrvoSharingCallRealPeer, SlidesReceiverGetsNothingBeforeAShare) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(prepareSharing());
    if (IsSkipped()) {
        return;
    }
    EXPECT_TRUE(orvo::test::compositorRunning(*session_));
    ASSERT_NO_FATAL_FAILURE(send({audio()}));
    // The call is up, its audio flowing: no slides come to the far end.
    EXPECT_FALSE(receiver_->waitForFrame([](const QImage&) { return true; }, 6000))
        << sharingLogs();
    EXPECT_TRUE(receiver_->running()) << sharingLogs();
    EXPECT_TRUE(receiver_->frames().isEmpty());

    // What reaches the far slides port from our address is taken: the
    // receiver listens where the program sends slides.
    const auto sender = orvo::test::sendRtp(
        *session_,
        {orvo::test::RtpStream{orvo::test::mosaicSource({{0, 0, 320, 240, "0xFF0000"},
                                                         {320, 0, 320, 240, "0x00FF00"},
                                                         {0, 240, 320, 240, "0x0000FF"},
                                                         {320, 240, 320, 240, "0xFFFF00"}}),
                               true, kSlidesType, 7014,
                               QStringLiteral("%1:%2")
                                   .arg(QLatin1String(zor::net::test::IsolatedVeth::kPeerAddress))
                                   .arg(kFarSlides)}},
        QLatin1String(zor::net::test::IsolatedVeth::kAddress), 20);
    ASSERT_EQ(sender->state(), QProcess::Running) << sharingLogs();
    QRect area;
    const auto shown = waitForSharedWindow(orvo::test::DesktopSession::kPatienceMs, 0, &area);
    ASSERT_TRUE(shown) << sharingLogs();
    EXPECT_EQ(area, QRect(0, 0, 640, 480));
    EXPECT_TRUE(orvo::test::noPixelOf(receiver_->frame(*shown), kOutlineColour, 40));

    ASSERT_NO_FATAL_FAILURE(leave());
}

// The user shares the quadrant window from the call window's picker and
// answers the warning: the far end's slides show the window's four colours,
// without the outline around it.
TEST_F(OrvoSharingCallRealPeer, ThePickedWindowIsTheFarEndsSlides) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(prepareSharing());
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(send({audio()}));
    ASSERT_NO_FATAL_FAILURE(shareTheQuadrantWindow());

    QRect area;
    const auto shown = waitForSharedWindow(orvo::test::DesktopSession::kPatienceMs, 0, &area);
    ASSERT_TRUE(shown) << sharingLogs();
    const QImage frame = receiver_->frame(*shown);
    EXPECT_TRUE(orvo::test::showsQuadrants(frame, area, orvo::test::kQuadrantColours))
        << sharingLogs();
    EXPECT_TRUE(orvo::test::noPixelOf(frame, kOutlineColour, 40));

    ASSERT_NO_FATAL_FAILURE(leave());
}

// The user shares the screen from the picker: the far end's slides show
// the screen with the quadrant window, never the outline that our overlay
// draws along the screen's edges, which the screen itself keeps showing.
TEST_F(OrvoSharingCallRealPeer, TheSharedScreenReachesTheFarEndWithoutOurOutline) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(prepareSharing());
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(send({audio()}));
    ASSERT_NO_FATAL_FAILURE(shareFromThePicker(
        QStringLiteral("Screens"), QStringLiteral("Screen 1"), QStringLiteral("Share screen")));
    // The picker gone, the window off the call's mini window, which takes
    // the top left corner.
    ASSERT_TRUE(waitFor([&] { return !shows(QStringLiteral("Screens")); })) << sharingLogs();
    ASSERT_FALSE(moveQuadrants(500, 400).isEmpty()) << session_->describeWindows().toStdString();
    const auto shown = waitForSharedWindow(orvo::test::DesktopSession::kPatienceMs);
    if (!shown) {  // what the far end and the screen showed
        const int frames = static_cast<int>(receiver_->frames().size());
        if (frames > 0) {
            orvo::test::keepPicture(receiver_->frame(frames - 1),
                                    QStringLiteral("share-screen-far-unshown"));
        }
        orvo::test::keepPicture(session_->captureScreen(),
                                QStringLiteral("share-screen-local-unshown"));
    }
    ASSERT_TRUE(shown) << receiver_->frames().size() << " frames " << sharingLogs();
    // Some frames on, what the far end has seen so far.
    const auto later = waitForSharedWindow(orvo::test::DesktopSession::kPatienceMs, *shown + 4);
    ASSERT_TRUE(later) << sharingLogs();
    orvo::test::keepPicture(receiver_->frame(*later), QStringLiteral("share-screen-far"));
    for (int i = 0; i <= *later; ++i) {
        EXPECT_TRUE(orvo::test::noPixelOf(receiver_->frame(i), kOutlineColour, 40))
            << "frame " << i;
    }

    // The screen shows the outline along each edge (the share panel lies
    // at the top's middle).
    ASSERT_TRUE(session_->waitForWindow(QLatin1String(kOverlayTitle)) != 0ul);
    const QImage screen = session_->captureScreen();
    orvo::test::keepPicture(screen, QStringLiteral("share-screen-local"));
    const QRect r = screen.rect();
    EXPECT_TRUE(orvo::test::showsAt(screen,
                                    {QPoint(2, r.center().y()), QPoint(r.width() / 8, 2),
                                     QPoint(r.right() - 2, r.center().y()),
                                     QPoint(r.width() / 8, r.bottom() - 2)},
                                    kOutlineColour));

    ASSERT_NO_FATAL_FAILURE(leave());
}

// The picker lists each RandR monitor and each window with a picture of
// it: the screens' thumbnails show what each monitor holds, the windows'
// their quadrants.
TEST_F(OrvoSharingCallRealPeer, ThePickerListsBothMonitorsAndTheWindowsWithPictures) {
    VELMORA_NET_ISOLATED(.veth = true);
    SharingSetup setup;
    setup.window = QSize(400, 180);
    ASSERT_NO_FATAL_FAILURE(prepareSharing(setup));
    if (IsSkipped()) {
        return;
    }
    const auto monitors = orvo::test::splitIntoMonitors(*session_);
    ASSERT_EQ(monitors.size(), 2u);
    // Below the picker and across the monitors' edge: L shows its red and
    // blue halves, R its green and yellow ones.
    const QRect placed = moveQuadrants(monitors[1].x() - 200, monitors[1].height() - 210);
    ASSERT_FALSE(placed.isEmpty()) << session_->describeWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(send({audio()}));

    ASSERT_NO_FATAL_FAILURE(openPicker(QStringLiteral("Screens")));
    ASSERT_TRUE(appears(QStringLiteral("Screen 2"))) << sharingLogs();
    EXPECT_TRUE(shows(QStringLiteral("Screen 1")));
    EXPECT_FALSE(shows(QStringLiteral("Screen 3")));
    // The clicks raise the call window, whose lower edge lies over the
    // quadrants' upper half: they go back on top, and the screens hold all
    // four colours before their thumbnails are looked at.
    ASSERT_TRUE(orvo::test::xdotool(
        *session_, {QStringLiteral("windowraise"), QString::number(quadrants_->window())}));
    EXPECT_TRUE(waitFor([&] {
        return orvo::test::showsQuadrants(session_->captureScreen(), placed,
                                          orvo::test::kQuadrantColours);
    })) << session_->describeWindows().toStdString();
    const auto holds = [](const QImage& picture, QRgb colour) {
        return !orvo::test::noPixelOf(picture, colour, 40);
    };
    const auto mostlyBlack = [](const QImage& picture) {
        const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
        qsizetype black = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                black += orvo::test::near(pixels.pixel(x, y), 0xff000000, 24) ? 1 : 0;
            }
        }
        return black * 10 > pixels.width() * pixels.height() * 9;
    };
    QImage left;
    QImage right;
    // A thumbnail comes once its capture does.
    const bool pictured = waitFor([&] {
        left = thumbnailOf(QStringLiteral("Screen 1"));
        right = thumbnailOf(QStringLiteral("Screen 2"));
        return holds(left, orvo::test::kQuadrantColours.topLeft) &&
               holds(right, orvo::test::kQuadrantColours.topRight);
    });
    if (!pictured) {  // what the screens and the thumbnails showed
        orvo::test::keepPicture(session_->captureScreen(),
                                QStringLiteral("picker-screens-unpictured"));
        orvo::test::keepPicture(left, QStringLiteral("picker-screen-1-unpictured"));
        orvo::test::keepPicture(right, QStringLiteral("picker-screen-2-unpictured"));
    }
    ASSERT_TRUE(pictured) << sharingLogs();
    orvo::test::keepPicture(session_->captureScreen(), QStringLiteral("picker-screens"));
    EXPECT_FALSE(mostlyBlack(left));
    EXPECT_FALSE(mostlyBlack(right));
    EXPECT_TRUE(holds(left, orvo::test::kQuadrantColours.bottomLeft));
    EXPECT_FALSE(holds(left, orvo::test::kQuadrantColours.topRight));
    EXPECT_TRUE(holds(right, orvo::test::kQuadrantColours.bottomRight));
    EXPECT_FALSE(holds(right, orvo::test::kQuadrantColours.topLeft));

    // A second window, which the list takes in on its next poll.
    orvo::test::QuadrantWindow second(*session_, QStringLiteral("Second"), QSize(320, 200));
    ASSERT_TRUE(second.ok()) << second.why().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Applications"))) << sharingLogs();
    for (const char* title : {kQuadrantsTitle, "Second"}) {
        const QString item = quadrantsItem(QLatin1String(title));
        ASSERT_TRUE(appears(item)) << title << sharingLogs();
        QImage thumbnail;
        EXPECT_TRUE(waitFor([&] {
            thumbnail = thumbnailOf(item);
            const QRect bounds = orvo::test::boundsOf(thumbnail, orvo::test::kQuadrantColours);
            return bounds.width() > 40 &&
                   orvo::test::showsQuadrants(thumbnail, bounds, orvo::test::kQuadrantColours);
        })) << title;
        orvo::test::keepPicture(thumbnail, QStringLiteral("picker-") + QLatin1String(title));
    }
    orvo::test::keepPicture(session_->captureScreen(), QStringLiteral("picker-windows"));

    ASSERT_NO_FATAL_FAILURE(leave());
}

// One share through its life: the window moved keeps its share; the share
// continued with monitor R shows the window where it sits on R; SIPp's BYE
// ends the call and the share at once, with no request of ours after it.
TEST_F(OrvoSharingCallRealPeer, AShareFollowsTheWindowMovesToMonitorRAndEndsWithTheFarBye) {
    VELMORA_NET_ISOLATED(.veth = true);
    sippGoesOn_ = byeOnCue();
    SharingSetup setup;
    setup.window = QSize(320, 240);
    ASSERT_NO_FATAL_FAILURE(prepareSharing(setup));
    if (IsSkipped()) {
        return;
    }
    const auto monitors = orvo::test::splitIntoMonitors(*session_);
    ASSERT_EQ(monitors.size(), 2u);
    // The call window on R, so that it stays while L's window is shared.
    ASSERT_TRUE(
        orvo::test::xdotool(*session_, {QStringLiteral("windowsize"), QString::number(window_),
                                        QStringLiteral("630"), QStringLiteral("672")}));
    ASSERT_TRUE(orvo::test::xdotool(*session_,
                                    {QStringLiteral("windowmove"), QString::number(window_),
                                     QString::number(monitors[1].x() + 4), QStringLiteral("30")}));
    ASSERT_TRUE(session_->waitForGeometry(window_,
                                          [&](const orvo::test::DesktopSession::Geometry& g) {
                                              return g.x >= monitors[1].x() && g.width == 630;
                                          }))
        << session_->describeWindows().toStdString();
    ASSERT_NO_FATAL_FAILURE(send({audio()}));
    ASSERT_NO_FATAL_FAILURE(shareWindow(quadrantsItem()));
    QRect area;
    const auto shown = waitForSharedWindow(orvo::test::DesktopSession::kPatienceMs, 0, &area);
    ASSERT_TRUE(shown) << sharingLogs();
    const QImage first = receiver_->frame(*shown);

    // Moved, the window still fills the slides.
    const QRect moved = moveQuadrants(60, 560);
    ASSERT_FALSE(moved.isEmpty()) << session_->describeWindows().toStdString();
    const int afterMove = static_cast<int>(receiver_->frames().size()) + 4;
    QRect movedArea;
    const auto still =
        waitForSharedWindow(orvo::test::DesktopSession::kPatienceMs, afterMove, &movedArea);
    ASSERT_TRUE(still) << sharingLogs();
    EXPECT_EQ(receiver_->frame(*still).size(), first.size());
    EXPECT_LE(std::abs(movedArea.width() - area.width()), 4) << movedArea.width();
    EXPECT_LE(std::abs(movedArea.height() - area.height()), 4) << movedArea.height();

    // Onto R below the call window, then the share goes on with that
    // monitor.
    const QRect onRight = moveQuadrants(monitors[1].x() + 120, 740);
    ASSERT_FALSE(onRight.isEmpty()) << session_->describeWindows().toStdString();
    ASSERT_TRUE(monitors[1].contains(onRight)) << onRight.x() << "," << onRight.y();
    ASSERT_NO_FATAL_FAILURE(openPicker(QStringLiteral("Screens")));
    ASSERT_TRUE(appears(QStringLiteral("Screen 2"))) << sharingLogs();
    ASSERT_TRUE(click(QStringLiteral("Screen 2"))) << sharingLogs();
    ASSERT_TRUE(waitFor([&] { return enabled(QStringLiteral("Share screen")); })) << sharingLogs();
    ASSERT_TRUE(press(QStringLiteral("Share screen"))) << sharingLogs();
    const int afterSwitch = static_cast<int>(receiver_->frames().size()) + 4;
    QRect placed;
    const auto onMonitor = receiver_->waitForFrame(
        [&](const QImage& frame) {
            // The monitor fills the frame (ffmpeg scales every picture to
            // the size of its first); the window keeps its place in it.
            const QRect expected(
                orvo::test::mapBetween(monitors[1], frame.rect(), onRight.topLeft()),
                orvo::test::mapBetween(monitors[1], frame.rect(), onRight.bottomRight()));
            placed = expected;
            return orvo::test::showsQuadrants(frame, expected, orvo::test::kQuadrantColours);
        },
        orvo::test::DesktopSession::kPatienceMs, afterSwitch);
    ASSERT_TRUE(onMonitor) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                           << placed.height() << sharingLogs();
    orvo::test::keepPicture(receiver_->frame(*onMonitor), QStringLiteral("share-monitor-r"));

    // SIPp's BYE, on the test's cue: the call ends and with it the share
    // (its overlay goes), which the engine reports stopped once.
    ASSERT_TRUE(session_->waitForWindow(QLatin1String(kOverlayTitle)) != 0ul);
    const qsizetype stopsBefore = stopReports();
    // The switch continued the share: nothing stopped it.
    EXPECT_EQ(stopsBefore, 0) << engineLog({QLatin1String(kStopReport)});
    ASSERT_TRUE(cueSipp());
    EXPECT_TRUE(session_->waitForNoWindow(QLatin1String(kOverlayTitle))) << logs();
    // SIPp ends well: a request of ours in the 3 s after its BYE would be
    // one it did not expect.
    EXPECT_EQ(sipp_->Wait(std::chrono::milliseconds(kStepMs)), 0) << logs();
    const auto requests = requestsAfter([](const zor::sip::test::SippTraceEntry& entry) {
        return entry.startLine.rfind("BYE ", 0) == 0;
    });
    EXPECT_TRUE(requests.empty()) << requests.front();
    EXPECT_EQ(stopReports() - stopsBefore, 1) << engineLog({QLatin1String(kStopReport)});
}

// SIP dual video: the share takes SIPp's token by INFO and goes out; SIPp's
// own token request ends it, and we ask for nothing back.
TEST_F(OrvoSharingCallRealPeer, TheTokenPeersRequestEndsOurShare) {
    VELMORA_NET_ISOLATED(.veth = true);
    using endpoint::test::kTokenType;
    using endpoint::test::TokenBody;
    sippTokens_ = true;
    const std::string far = zor::net::test::IsolatedVeth::kPeerAddress;
    // SIPp's SDP version `version`, its slides line `slides`.
    const auto sdp = [&](int version, const std::string& slides) {
        return "v=0\no=- 1 " + std::to_string(version) + " IN IP4 " + far + "\ns=-\nc=IN IP4 " +
               far + "\nb=AS:4000\nt=0 0\nm=audio " + std::to_string(kFarAudio) +
               " RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\nm=video " +
               std::to_string(kFarVideo) + " RTP/AVP 96\n" + endpoint::test::kPresentationVideo +
               "a=sendrecv\nm=video " + std::to_string(kFarSlides) + " RTP/AVP 96\n" +
               endpoint::test::kPresentationVideo + "a=content:slides\na=label:3\na=" + slides +
               "\n";
    };
    const std::string answer = sdp(2, "recvonly");
    // Our request for the token, granted; our re-INVITE that sends the
    // slides, answered; our owner message; then, on the cue, SIPp's request.
    sippGoesOn_ =
        endpoint::test::PeerWaitsFor("INFO") + endpoint::test::PeerAnswers("200 OK") +
        endpoint::test::PeerRequests("INFO", 2, kTokenType, TokenBody("grant")) +
        "  <recv response=\"200\"/>\n" + endpoint::test::PeerWaitsFor("INVITE") +
        endpoint::test::PeerAnswers("200 OK", answer) + endpoint::test::PeerWaitsFor("ACK") +
        untilCued(1) + endpoint::test::PeerRequests("INFO", 3, kTokenType, TokenBody("request")) +
        "  <recv response=\"200\"/>\n" + endpoint::test::PeerWaitsFor("INFO") +
        endpoint::test::PeerAnswers("200 OK") +
        // Granted, SIPp turns the slides line its way and owns the token.
        endpoint::test::PeerRequests("INVITE", 4, "Content-Type: application/sdp\n",
                                     sdp(3, "sendonly")) +
        "  <recv response=\"100\" optional=\"true\"/>\n"
        "  <recv response=\"200\"/>\n" +
        endpoint::test::PeerRequests("ACK", 4) +
        endpoint::test::PeerRequests("INFO", 5, kTokenType, TokenBody("owner")) +
        "  <recv response=\"200\"/>\n" +
        "  <label id=\"10\"/>\n"
        "  <recv request=\"INFO\" optional=\"true\" next=\"11\"/>\n"
        "  <recv request=\"INVITE\" optional=\"true\" next=\"12\"/>\n"
        "  <recv request=\"BYE\"/>\n" +
        endpoint::test::PeerAnswers("200 OK") + "  <nop next=\"13\"/>\n  <label id=\"11\"/>\n" +
        answerThen("10") + "  <label id=\"12\"/>\n" +
        endpoint::test::PeerAnswers("200 OK", answer) + endpoint::test::PeerWaitsFor("ACK") +
        "  <nop next=\"10\"/>\n  <label id=\"13\"/>\n";
    ASSERT_NO_FATAL_FAILURE(prepareSharing());
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(send({audio()}));
    ASSERT_NO_FATAL_FAILURE(shareWindow(quadrantsItem()));
    QRect area;
    const auto shown = waitForSharedWindow(orvo::test::DesktopSession::kPatienceMs, 0, &area);
    ASSERT_TRUE(shown) << sharingLogs()
                       << engineLog({QStringLiteral("resentation"), QStringLiteral("oken"),
                                     QStringLiteral("INFO")});
    EXPECT_TRUE(
        orvo::test::showsQuadrants(receiver_->frame(*shown), area, orvo::test::kQuadrantColours));
    // It went out by the token, over the slides line: our request, our
    // re-INVITE that sends the slides, our owner message.
    const auto ours = requestsAfter([](const zor::sip::test::SippTraceEntry& entry) {
        return entry.startLine.rfind("ACK ", 0) == 0;
    });
    ASSERT_GE(ours.size(), 3u) << logs();
    EXPECT_TRUE(endpoint::test::CarriesToken(ours[0], "request")) << ours[0];
    EXPECT_EQ(ours[1].rfind("INVITE ", 0), 0u) << ours[1];
    const std::string slides = endpoint::test::MediaSection(ours[1], "video", 1);
    EXPECT_TRUE(endpoint::test::HasLine(endpoint::test::Attributes(slides), "a=sendonly"))
        << slides;
    EXPECT_TRUE(std::any_of(ours.begin() + 2, ours.end(), [](const std::string& request) {
        return request.rfind("INFO ", 0) == 0 && endpoint::test::CarriesToken(request, "owner");
    })) << ours.back();

    ASSERT_TRUE(session_->waitForWindow(QLatin1String(kOverlayTitle)) != 0ul);
    const qsizetype stopsBefore = stopReports();
    ASSERT_TRUE(cueSipp());
    EXPECT_TRUE(session_->waitForNoWindow(QLatin1String(kOverlayTitle))) << logs();
    // The window's picture stops going out.
    QThread::msleep(1000);
    const int afterStop = static_cast<int>(receiver_->frames().size());
    const auto still = waitForSharedWindow(5000, afterStop);
    EXPECT_FALSE(still) << *still << " of " << receiver_->frames().size();
    EXPECT_EQ(stopReports() - stopsBefore, 1) << engineLog({QLatin1String(kStopReport)});
    // Of ours after SIPp's request: the grant that answers it, nothing more.
    const auto requests = requestsAfter([](const zor::sip::test::SippTraceEntry& entry) {
        return entry.startLine.rfind("INFO ", 0) == 0 &&
               endpoint::test::CarriesToken(entry.text, "request");
    });
    ASSERT_EQ(requests.size(), 1u) << logs();
    EXPECT_EQ(requests[0].rfind("INFO ", 0), 0u) << requests[0];
    EXPECT_TRUE(endpoint::test::CarriesToken(requests[0], "grant")) << requests[0];

    ASSERT_NO_FATAL_FAILURE(leave());
}

}  // namespace
