// A share from start to end in the whole program, on a fresh profile: the
// user signs in by hand on the SIP registration page (kamailio, digest),
// calls SIPp's presentation peer from the join view through kamailio,
// shares the quadrant window from the picker, draws on it with the pencil,
// stops on the floating share panel, leaves the call with the survey due
// and quits.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DesktopSession.h"
#include "EnglishCatalog.h"
#include "IsolatedNetwork.h"
#include "OrvoRegistrationPageFixture.h"
#include "OrvoSharingCallFixture.h"
#include "ReportTestSupport.h"
#include "SippPeer.h"
#include "SippPresentationScenario.h"
#include "TestHttpServer.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::KamailioRegistrar;
using zor::webapi::test::ScriptedHttpServer;
using zor::webapi::test::TestPki;

class OrvoSharingEndToEndRealPeer
    : public orvo::test::RegistrationPage<orvo::test::OrvoSharingCallFixture> {
protected:
    // SIPp's SDP on the far address: audio, video and, in its offers, the
    // BFCP line of libre at `librePort` and the slides line after the
    // program's other lines (kept rejected).
    static std::string farSdp(int version, std::uint16_t librePort) {
        const std::string far = zor::net::test::IsolatedVeth::kPeerAddress;
        const bool offer = librePort != 0;
        return "v=0\no=- 1 " + std::to_string(version) + " IN IP4 " + far + "\ns=-\nc=IN IP4 " +
               far + "\nt=0 0\nm=audio " + std::to_string(kFarAudio) +
               " RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\nm=video " +
               std::to_string(kFarVideo) + " RTP/AVP 96\n" + endpoint::test::kPresentationVideo +
               (offer ? "a=sendrecv\n" + endpoint::test::UdpBfcpClient(librePort)
                      : std::string("a=sendonly\nm=application 0 UDP/BFCP *\n")) +
               "m=application 0 RTP/AVP 98\nm=text 0 RTP/AVP 98\n" +
               (offer ? "m=video " + std::to_string(kFarSlides) + " RTP/AVP 96\n" +
                            endpoint::test::kPresentationVideo +
                            "a=content:slides\na=label:3\na=sendrecv\n"
                      : std::string());
    }

    // SIPp as bob behind kamailio: it answers the program's call with audio
    // and video, then offers the slides line and BFCP twice in the dialog
    // (the first answer settles the floor control, the second takes the
    // slides line), takes the INFOs that come and, last, the BYE.
    static std::string answeringScenario(std::uint16_t librePort) {
        const std::string ours =
            "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
            "From: [$to];tag=[pid]sipp[call_number]\nTo: [$from]\nCall-ID: [call_id]\n"
            "Contact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\n";
        const auto reinvite = [&](int cseq) {
            return "  <send retrans=\"500\"><![CDATA[\nINVITE [$target] SIP/2.0\n[routes]\n" +
                   ours + "CSeq: " + std::to_string(cseq) +
                   " INVITE\nContent-Type: application/sdp\nContent-Length: [len]\n\n" +
                   farSdp(cseq + 1, librePort) +
                   "]]></send>\n"
                   "  <recv response=\"100\" optional=\"true\"/>\n"
                   "  <recv response=\"200\"/>\n"
                   "  <send><![CDATA[\nACK [$target] SIP/2.0\n[routes]\n" +
                   ours + "CSeq: " + std::to_string(cseq) +
                   " ACK\nContent-Length: 0\n\n]]></send>\n";
        };
        return "  <recv request=\"INVITE\" rrs=\"true\">\n    <action>\n"
               "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" check_it=\"true\" "
               "assign_to=\"from\"/>\n"
               "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"To:\" check_it=\"true\" "
               "assign_to=\"to\"/>\n"
               "      <ereg regexp=\"&lt;(sip:[^&gt;]*)&gt;\" search_in=\"hdr\" "
               "header=\"Contact:\" "
               "check_it=\"true\" assign_to=\"contact,target\"/>\n    </action>\n  </recv>\n"
               "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
               "[last_To:];tag=[pid]sipp[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n"
               "[last_Record-Route:]\nContact: <sip:bob@[local_ip]:[local_port]>\n"
               "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
               farSdp(1, 0) + "]]></send>\n  <recv request=\"ACK\"/>\n" + reinvite(1) +
               reinvite(2) + infosUntilBye() + "  <Reference variables=\"contact\"/>\n";
    }

    // The button `name` on the floating share panel, the program's window
    // that is not the main one; empty when it does not show there. One
    // reading for all the windows.
    QRect onTheSharePanel(const QString& name) const {
        const auto reading = read({name + QStringLiteral("::extents")});
        for (const unsigned long window : programWindows()) {
            const auto frame = session_->geometry(window);
            if (window == window_ || !frame) {
                continue;
            }
            const QRect area =
                extentsOf(reading, name, QRect(frame->x, frame->y, frame->width, frame->height));
            if (!area.isEmpty()) {
                return area;
            }
        }
        return {};
    }

    // The floating share panel hides 5 s after the mouse's last move unless
    // the pointer is over it: a move over the shared window brings it back.
    void wakeSharePanel() const {
        const auto placed = session_->geometry(quadrants_->window());
        if (!placed) {
            return;
        }
        nudge_ = (nudge_ + 7) % 40;
        orvo::test::xdotool(*session_, {"mousemove", QString::number(placed->x + 100 + nudge_),
                                        QString::number(placed->y + placed->height / 2)});
    }
    mutable int nudge_ = 0;
    // The panel's button `name` once it shows, the panel woken and read at
    // once; empty when it does not within a step. Found, the pointer rests on
    // it, which brings the panel back had it hidden since and keeps it shown
    // however long the next reading takes.
    QRect panelButton(const QString& name) const {
        QRect place;
        waitFor([&] {
            wakeSharePanel();
            place = onTheSharePanel(name);
            return !place.isEmpty();
        });
        if (place.isEmpty()) {
            return {};
        }
        const QPoint at = place.center();
        if (!orvo::test::xdotool(*session_, {"mousemove", "--sync", QString::number(at.x()),
                                             QString::number(at.y())}) ||
            !waitFor([&] {
                place = onTheSharePanel(name);
                return !place.isEmpty();
            })) {
            return {};
        }
        return place;
    }

    // The program's stacks, its main thread first: where it is when it does
    // not answer.
    std::string programStacks() const {
        return "program stacks:\n" +
               orvo::test::toolOutput(*session_, QStringLiteral("gdb"),
                                      {"-nx", "-q", "-batch", "-p",
                                       QString::number(orvo_->processId()), "-ex",
                                       "thread apply all -ascending bt"})
                   .toStdString();
    }

    // The call's mini window (the program's one of 320 x 240) moved to the
    // screen's right, clear of the shared window.
    void moveTheMiniWindowAside() {
        unsigned long found = 0;
        for (const unsigned long window : programWindows()) {
            const auto frame = session_->geometry(window);
            if (window != window_ && frame && frame->width == 320 && frame->height == 240) {
                found = window;
            }
        }
        ASSERT_NE(found, 0u) << sharingLogs();
        const auto placed = session_->geometry(quadrants_->window());
        ASSERT_TRUE(placed) << sharingLogs();
        const int x = placed->x + placed->width + 40;
        ASSERT_TRUE(orvo::test::xdotool(
            *session_, {"windowmove", QString::number(found), QString::number(x), "400"}));
        ASSERT_TRUE(session_->waitForGeometry(found, [&](const DesktopSession::Geometry& g) {
            return g.x >= x - 10;
        })) << sharingLogs();
    }

    // Whether the frame shows the stroke colour within 3 pixels of `at`.
    static bool strokeNear(const QImage& frame, const QPoint& at) {
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                if (frame.rect().contains(p) &&
                    orvo::test::near(frame.pixel(p), kStrokeColour, 40)) {
                    return true;
                }
            }
        }
        return false;
    }

    // A FloorStatus (primitive 8) the far floor peer received, its request
    // status (attribute 5) `status`.
    static std::function<bool(const std::string&)> floorStatus(int status) {
        return [status](const std::string& line) {
            return zor::mediaengine::test::BfcpPeerProcess::Matches(line, "recv", {"prim=8"}) &&
                   line.find("5m=" + std::to_string(status) + "/") != std::string::npos;
        };
    }
    static constexpr int kGranted = 3;
    static constexpr int kReleased = 6;
    static constexpr std::size_t kNoLine = zor::mediaengine::test::BfcpPeerProcess::npos;

    // The page's texts as the program shows them.
    const orvo::test::EnglishCatalog english_;
};

TEST_F(OrvoSharingEndToEndRealPeer, SignInCallShareStopLeaveWithTheSurveyAndQuit) {
    VELMORA_NET_ISOLATED(.veth = true);
    const TestPki pki;
    ScriptedHttpServer server(pki.File("localhost.pem"), pki.File("localhost.key"));
    server.Route("/feedback", 200, "OK");

    registrar_.emplace(kPeerSeconds);
    ASSERT_TRUE(registrar_->started()) << registrar_->log();
    // baresip only for its sound daemon, the program's devices.
    if (!meet()) {
        return;
    }
    const QString accessibility = session_->startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    // A fresh profile but for the survey, due after this call.
    orvo::test::makeSurveyDue(settingsFile(), server.Base(), pki.File("ca.pem"));
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM, QStringLiteral("New call allowed state is")))
        << logs();

    // Signing in by hand on the registration page.
    ASSERT_NO_FATAL_FAILURE(
        openRegistrationForm(QStringLiteral("Manual"), QStringLiteral("Sign-in address")));
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("Sign-in address"),
         QString::fromStdString(KamailioRegistrar::addressOfRecord("alice"))},
        {QStringLiteral("User name"), QStringLiteral("alice")},
        {QStringLiteral("Registrar"), QString::fromStdString(registrar_->hostPort())},
    };
    for (const auto& [field, value] : fields) {
        ASSERT_NO_FATAL_FAILURE(type(field, QStringLiteral("text"), value));
    }
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("Password"), QStringLiteral("password text"),
                                 QString::fromStdString(KamailioRegistrar::password("alice"))));
    ASSERT_TRUE(waitFor([&] { return enabled(kRegister, QStringLiteral("push button")); }))
        << logs();
    ASSERT_TRUE(press(kRegister)) << logs();
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered)) << logs() << registrar_->log();
    ASSERT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");
    ASSERT_TRUE(press(QStringLiteral("Close"))) << logs();

    // SIPp, bound at kamailio as bob, with the floor peer beside it.
    ASSERT_NO_FATAL_FAILURE(startFloorPeer());
    zor::sip::test::SippOptions options;
    options.directory = files_.MakeDirectory("sipp");
    options.scenario =
        zor::sip::test::SippScenario(answeringScenario(libre_->Port()), "presentation");
    options.seconds = kPeerSeconds;
    sipp_.emplace(options);
    ASSERT_TRUE(sipp_->Started()) << sipp_->Failure();
    ASSERT_TRUE(registrar_->bind("bob", "sip:bob@127.0.0.1:" + std::to_string(sipp_->Port())))
        << registrar_->location("bob");

    // Calling bob from the join view: kamailio takes the INVITE with digest.
    const QString bob = QString::fromStdString(KamailioRegistrar::addressOfRecord("bob") + ":" +
                                               std::to_string(registrar_->port()));
    const QString address = QStringLiteral("Meeting address");
    ASSERT_TRUE(appears(address)) << logs();
    const auto joined =
        read({address + QStringLiteral("::text=") + bob, QStringLiteral("Join:push button:Press")});
    ASSERT_TRUE(joined.ok && joined.lines.contains(QStringLiteral("typed ") + address) &&
                joined.lines.contains(QStringLiteral("invoked Join Press")))
        << text(joined) << programStacks() << logs();
    ASSERT_NO_FATAL_FAILURE(settleSlidesCall());
    EXPECT_NE(registrar_->log().find("authenticated INVITE from alice"), std::string::npos)
        << registrar_->log();
    ASSERT_NO_FATAL_FAILURE(prepareSharingDesktop());
    ASSERT_NO_FATAL_FAILURE(send({audio()}));

    // Sharing the quadrant window from the picker, the warning answered.
    ASSERT_NO_FATAL_FAILURE(shareTheQuadrantWindow());
    QRect area;
    const auto shown = waitForSharedWindow(DesktopSession::kPatienceMs, 0, &area);
    ASSERT_TRUE(shown) << sharingLogs();
    {
        const QImage frame = receiver_->frame(*shown);
        EXPECT_TRUE(orvo::test::showsQuadrants(frame, area, orvo::test::kQuadrantColours))
            << sharingLogs();
        EXPECT_TRUE(orvo::test::noPixelOf(frame, kOutlineColour, 40));
    }
    // The far floor peer hears of the floor granted to us.
    const std::size_t granted = libre_->WaitFor(floorStatus(kGranted));
    ASSERT_NE(granted, kNoLine) << sharingLogs();

    // A stroke with the pencil across the red quadrant shows in later frames.
    {
        // The call's mini window, wherever the window manager put it, goes
        // aside, off the shared window and the palette beside it.
        ASSERT_NO_FATAL_FAILURE(moveTheMiniWindowAside());
        const QRect annotate = panelButton(QStringLiteral("Annotate"));
        ASSERT_FALSE(annotate.isEmpty()) << sharingLogs();
        ASSERT_TRUE(clickAt(annotate)) << sharingLogs();
        ASSERT_TRUE(appears(QStringLiteral("Pencil"))) << sharingLogs();
        ASSERT_TRUE(click(QStringLiteral("Pencil"))) << sharingLogs();
        const auto placed = session_->geometry(quadrants_->window());
        ASSERT_TRUE(placed) << sharingLogs();
        const QRect screen(placed->x, placed->y, placed->width, placed->height);
        const QRect red = orvo::test::quadrantsOf(screen)[0];
        const int y = red.center().y();
        std::vector<QPoint> points;
        for (int i = 0; i < 5; ++i) {
            points.emplace_back(red.left() + red.width() * (3 + i) / 8, y);
        }
        const auto at = [](const QPoint& p) {
            return QStringList{QString::number(p.x()), QString::number(p.y())};
        };
        ASSERT_TRUE(orvo::test::xdotool(*session_, QStringList{"mousemove", "--sync"} +
                                                       at(points.front() - QPoint(10, 0)) +
                                                       QStringList{"mousedown", "1"}));
        for (const QPoint& p : points) {
            ASSERT_TRUE(orvo::test::xdotool(*session_, QStringList{"mousemove", "--sync"} + at(p)));
        }
        ASSERT_TRUE(orvo::test::xdotool(*session_, QStringList{"mousemove", "--sync"} +
                                                       at(points.back() + QPoint(10, 0)) +
                                                       QStringList{"mouseup", "1"}));
        const auto stroked = receiver_->waitForFrame(
            [&](const QImage& frame) {
                const QRect bounds = orvo::test::boundsOf(frame, orvo::test::kQuadrantColours);
                for (const QPoint& p : points) {
                    if (!strokeNear(frame, orvo::test::mapBetween(screen, bounds, p))) {
                        return false;
                    }
                }
                return bool(
                    orvo::test::showsQuadrants(frame, bounds, orvo::test::kQuadrantColours));
            },
            kStepMs, *shown + 1);
        if (!stroked) {
            orvo::test::keepPicture(receiver_->frame(receiver_->frames().size() - 1),
                                    QStringLiteral("orvo-end-to-end-no-stroke"));
            orvo::test::keepPicture(session_->captureScreen(),
                                    QStringLiteral("orvo-end-to-end-no-stroke-screen"));
        }
        ASSERT_TRUE(stroked) << sharingLogs();
        EXPECT_TRUE(orvo::test::noPixelOf(receiver_->frame(*stroked), kOutlineColour, 40));
        orvo::test::keepPicture(receiver_->frame(*stroked),
                                QStringLiteral("orvo-end-to-end-stroke"));
    }

    // Stop on the floating share panel: the far end's slides end.
    const QRect stop = panelButton(QStringLiteral("Stop sharing"));
    ASSERT_FALSE(stop.isEmpty()) << sharingLogs();
    orvo::test::keepPicture(session_->captureScreen(), QStringLiteral("orvo-end-to-end-panel"));
    ASSERT_TRUE(clickAt(stop)) << sharingLogs();
    // The far floor peer hears of the floor released, and SIPp's call goes on.
    EXPECT_NE(libre_->WaitFor(floorStatus(kReleased), granted + 1), kNoLine) << sharingLogs();
    EXPECT_TRUE(appears(QStringLiteral("Share Screen"))) << sharingLogs();
    EXPECT_TRUE(waitFor([&] {
        return !orvo::test::xdotool(*session_,
                                    {"search", "--onlyvisible", "--name", "Annotation-Editor"});
    })) << sharingLogs();

    // Leave with the survey due: SIPp takes the BYE, the survey shows; four
    // stars, a comment and Send post the rating to the feedback server.
    ASSERT_NO_FATAL_FAILURE(leave());
    const QString send = QStringLiteral("Send");
    ASSERT_TRUE(waitFor([&] { return shows(send, "push button"); })) << logs();
    const unsigned long survey = session_->waitForWindow(QStringLiteral("Call Quality"));
    ASSERT_NE(survey, 0u) << logs();
    const QString comment = QStringLiteral("the slides were clear");
    ASSERT_NO_FATAL_FAILURE(rateFourStarsAndSend(comment, [&] { return logs(); }));
    ASSERT_EQ(server.WaitForSaved(1), 1u) << logs();
    const auto parts = orvo::test::formParts(server.Head(0), server.Body(0));
    const auto* message = orvo::test::findPart(parts, QStringLiteral("message"));
    ASSERT_NE(message, nullptr) << server.Body(0);
    EXPECT_EQ(message->data.toStdString(),
              "Call Quality Feedback ****\r\n" + bob.toStdString() + ", " + comment.toStdString());
    const QString done = QStringLiteral("Done");
    ASSERT_TRUE(waitFor([&] { return shows(done, "push button"); })) << logs();
    ASSERT_TRUE(press(done)) << logs();
    ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("Join"), "push button"); })) << logs();

    // Quit: the program ends with 0 and leaves the profile free. The engine
    // keeps the emptied lock file (a locker that opened it meanwhile locks
    // that inode), so free means: no holder written in it, and a lock taken
    // at once.
    const QString lock = session_->xdgFolder("XDG_DATA_HOME") + "/Zelvane/Orvo/Profile.lck";
    const auto lockIsFree = [&] {
        return QProcess::execute(QStringLiteral("flock"), {"-n", lock, "true"}) == 0;
    };
    EXPECT_FALSE(lockIsFree());
    EXPECT_GT(QFileInfo(lock).size(), 0);
    ASSERT_TRUE(session_->activate(window_) &&
                orvo::test::xdotool(*session_, {"key", "--clearmodifiers", "ctrl+q"}))
        << logs();
    ASSERT_TRUE(orvo_->waitForFinished(DesktopSession::kPatienceMs)) << logs();
    EXPECT_EQ(orvo_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvo_->exitCode(), 0) << logs();
    EXPECT_TRUE(lockIsFree());
    EXPECT_EQ(QFileInfo(lock).size(), 0);
}

}  // namespace
