// The whole program's call windows on a private desktop, baresip the far end
// in the test's own network namespace sending a moving test pattern.
#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "BaresipCallPeer.h"
#include "DesktopSession.h"
#include "OrvoProgramFixture.h"
#include "SippPeer.h"
#include "TestFiles.h"

namespace {

using orvo::test::BaresipMedia;
using orvo::test::cellsAfter;
using orvo::test::DesktopSession;
using orvo::test::xdotool;

using OrvoCallWindowsRealPeer = orvo::test::OrvoCallFixture;

// The Recording button starts a recording: its panel shows, its indicator
// pulsing red; Stop after 5 s leaves an MP4 in the recordings folder that
// ffprobe reads as H.264 video and AAC audio of the time recorded (5 s, or
// more where the machine was slow to read the panel) +- 1 s.
TEST_F(OrvoCallWindowsRealPeer, ARecordingOfFiveSecondsIsAnMp4OfThem) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!callWithVideo()) {
        return;
    }
    DesktopSession& session = *session_;
    // The recordings folder comes with the first recording.
    EXPECT_FALSE(QDir(session.home()).exists(QStringLiteral("Documents")));
    ASSERT_TRUE(press(QStringLiteral("Recording"))) << log();
    QElapsedTimer recording;
    recording.start();

    // The panel: a small window of the program over the main window's
    // top-left corner.
    const auto main = session.geometry(main_);
    ASSERT_TRUE(main);
    unsigned long panel = 0;
    std::optional<DesktopSession::Geometry> area;
    ASSERT_TRUE(waitFor([&] {
        for (const unsigned long id : programWindows()) {
            area = session.geometry(id);
            if (id != main_ && area && area->width < 400 && area->height < 100 &&
                QRect(main->x, main->y, 64, 64).contains(area->x, area->y)) {
                panel = id;
                return true;
            }
        }
        return false;
    })) << session.describeWindows().toStdString()
        << log();
    // Its indicator pulses in its left 36 pixels: full red, then gone.
    const QRect slot(0, 0, 36, area->height);
    int most = 0;
    int least = slot.width() * slot.height();
    for (int i = 0; i < 16; ++i) {
        const QImage pixels = session.capture(panel);
        const int red = zvcontrols::test::detail::countNear(pixels, slot.intersected(pixels.rect()),
                                                            Qt::red, 60);
        most = std::max(most, red);
        least = std::min(least, red);
        QThread::msleep(100);
    }
    session.keepCapture(panel, "orvo-recording-panel");
    EXPECT_GE(most, 20) << log();
    EXPECT_LE(least, 4) << log();

    // The panel's Stop, clicked after 5 s.
    const std::optional<QRect> stop = extents("Stop Recording", "push button",
                                              QRect(area->x, area->y, area->width, area->height));
    ASSERT_TRUE(stop) << log();
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 5000 - recording.elapsed())));
    // What was recorded: from the press to the click, 5 s or more where the
    // readings above took longer.
    const double span = static_cast<double>(recording.elapsed()) / 1000.0;
    ASSERT_TRUE(clickAt(*stop)) << log();
    ASSERT_TRUE(waitFor([&] { return !programWindows().contains(panel); })) << log();

    QString file;
    QJsonObject probe;
    ASSERT_TRUE(waitFor([&] {
        QDirIterator found(session.home() + QStringLiteral("/Documents"), {"*.mp4"}, QDir::Files,
                           QDirIterator::Subdirectories);
        file = found.hasNext() ? found.next() : QString();
        if (file.isEmpty()) {
            return false;
        }
        probe = QJsonDocument::fromJson(
                    orvo::test::toolOutput(
                        session, QStringLiteral("ffprobe"),
                        {"-v", "error", "-show_entries",
                         "stream=codec_name,codec_type:format=duration", "-of", "json", file})
                        .toUtf8())
                    .object();
        return probe.value("streams").toArray().size() >= 2;
    })) << file.toStdString()
        << log();
    QStringList codecs;
    for (const QJsonValue stream : probe.value("streams").toArray()) {
        codecs << stream["codec_type"].toString() + '/' + stream["codec_name"].toString();
    }
    codecs.sort();
    EXPECT_EQ(codecs.join(' ').toStdString(), "audio/aac video/h264");
    const double seconds = probe.value("format")["duration"].toString().toDouble();
    EXPECT_NEAR(seconds, span, 1.0) << file.toStdString();
    // In the profile's recordings folder; no transcript, so no folder for one.
    EXPECT_TRUE(file.startsWith(session.home() + QStringLiteral("/Documents/Orvo Recordings/Orvo/")))
        << file.toStdString();
    EXPECT_EQ(QDir(session.home() + QStringLiteral("/Documents")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Orvo Recordings")});

    ASSERT_TRUE(far_->bob().Hangup().ok) << log();
    endsOnSigterm(*orvo_);
}

// Ctrl+Shift+N opens the statistics window: baresip's codec and picture
// size in its rows, the received rates above 0 and moving between ticks.
TEST_F(OrvoCallWindowsRealPeer, TheStatisticsShortcutShowsThePeersFigures) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!callWithVideo()) {
        return;
    }
    DesktopSession& session = *session_;
    ASSERT_TRUE(session.activate(main_) &&
                xdotool(session, {"key", "--clearmodifiers", "ctrl+shift+n"}))
        << log();
    const unsigned long statistics = session.waitForWindow(QStringLiteral("Statistics"));
    ASSERT_NE(statistics, 0u) << log();

    const QString items = QStringLiteral("Items:table:texts");
    const QString figures = QStringLiteral("Statistic:table:texts");
    const QString received = QStringLiteral("Average Data Received (kb/s)");
    // Audio, video, data, total.
    const auto rates = [&] { return cellsAfter(read({figures}).lines, received, 4); };
    QStringList info;
    ASSERT_TRUE(waitFor([&] {
        info = read({items}).lines;
        return cellsAfter(info, "Video Resolution", 1).value(0).contains("320");
    })) << info.join('\n').toStdString()
        << log();
    // Received, then sent.
    EXPECT_EQ(cellsAfter(info, "Video Resolution", 1).value(0).toStdString(), "320 x 240");
    EXPECT_EQ(cellsAfter(info, "Video Codec", 1).value(0).toStdString(), "H.264");
    EXPECT_EQ(cellsAfter(info, "Audio Codec", 2).join('|').toStdString(), "Opus|Opus");

    const QStringList first = rates();
    session.keepCapture(statistics, "orvo-statistics");
    ASSERT_EQ(first.size(), 4) << first.join('|').toStdString();
    EXPECT_GT(first[0].toDouble(), 0) << first.join('|').toStdString();
    EXPECT_GT(first[1].toDouble(), 0) << first.join('|').toStdString();
    QStringList later;
    EXPECT_TRUE(waitFor([&] {
        later = rates();
        return later != first;
    })) << first.join('|').toStdString();
    EXPECT_GT(later.value(1).toDouble(), 0) << later.join('|').toStdString();

    ASSERT_TRUE(far_->bob().Hangup().ok) << log();
    endsOnSigterm(*orvo_);
}

// Calls from baresip: an audio-only caller's prompt (#2C3342) offers no
// video answer and is declined; a video caller's is answered with video by
// its button; a second caller during that call gets the switch prompt,
// again without video for its audio-only offer, and answering it ends the
// first call before the second connects.
TEST_F(OrvoCallWindowsRealPeer, IncomingPromptsAnswerAndSwitchCalls) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!meet(zor::net::test::IsolatedVeth::kAddress,
              BaresipMedia{.videoFile = orvo::test::makeTestPatternVideo(files_)})) {
        return;
    }
    orvo::test::BaresipCallPeer& far = *far_;
    DesktopSession& session = *session_;
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM, "New call allowed state is")) << log();
    const QString withVideo = QStringLiteral("Answer with Video");
    const QString audioOnly = QStringLiteral("Answer Audio Only");
    const std::string engine = orvo::test::BaresipCallPeer::engineUri();

    auto carol = far.another("carol");
    ASSERT_TRUE(carol->Ready()) << carol->Log();
    const auto carolEvent = [&](const std::string& type) {
        return carol->WaitEvent(type, kPeerWait).type == type;
    };
    ASSERT_TRUE(carol->Dial(engine).ok) << carol->Log();
    ASSERT_TRUE(carolEvent("CALL_RINGING")) << carol->Log() << log();
    ASSERT_TRUE(waitFor([&] { return shows(audioOnly, "push button"); })) << log();
    EXPECT_FALSE(hasState(withVideo, QStringLiteral("enabled"), "push button")) << log();
    ASSERT_TRUE(press(QStringLiteral("Decline"))) << log();
    ASSERT_TRUE(carolEvent("CALL_CLOSED")) << carol->Log() << log();

    ASSERT_TRUE(far.bob().Dial(engine).ok) << log();
    ASSERT_TRUE(far.event("CALL_RINGING", kPeerWait)) << log();
    ASSERT_TRUE(waitFor([&] { return shows(withVideo, "push button"); })) << log();
    EXPECT_TRUE(enabled(withVideo, "push button")) << log();
    {
        const QImage prompt = session.capture(window_);
        session.keepCapture(window_, "orvo-incoming-video");
        EXPECT_GE(zvcontrols::test::shareNear(prompt, QRectF(prompt.rect()), QColor("#2C3342"), 4),
                  0.5);
    }
    ASSERT_TRUE(press(withVideo)) << log();
    ASSERT_TRUE(far.event("CALL_ESTABLISHED", kPeerWait)) << log();
    // The answer takes the video (received only: the camera starts muted).
    const auto messages = far.bob().Messages();
    const auto answer = std::find_if(messages.begin(), messages.end(), [](const auto& m) {
        return m.StartsWith("SIP/2.0 200") && m.Header("CSeq").find("INVITE") != std::string::npos;
    });
    ASSERT_NE(answer, messages.end()) << log();
    const std::string sdp = answer->Body();
    const std::size_t video = sdp.find("m=video ");
    ASSERT_NE(video, std::string::npos) << sdp;
    EXPECT_NE(sdp.compare(video, 10, "m=video 0 "), 0) << sdp;
    EXPECT_EQ(sdp.find("a=inactive", video), std::string::npos) << sdp;

    const qsizetype before = session.log(ORVO_PROGRAM).size();
    ASSERT_TRUE(carol->Dial(engine).ok) << carol->Log();
    ASSERT_TRUE(carolEvent("CALL_RINGING")) << carol->Log() << log();
    const QString switchText =
        QStringLiteral("When you answer the incoming call, the current call will be ended.");
    ASSERT_TRUE(waitFor([&] { return shows(switchText, "label"); })) << log();
    session.keepCapture(callWindow(), "orvo-switch-prompt");
    EXPECT_FALSE(hasState(withVideo, QStringLiteral("enabled"), "push button")) << log();
    ASSERT_TRUE(press(audioOnly)) << log();
    ASSERT_TRUE(far.event("CALL_CLOSED", kPeerWait)) << log();
    ASSERT_TRUE(carolEvent("CALL_ESTABLISHED")) << carol->Log() << log();
    // In the program's own order: the first call ended, then the second
    // was answered.
    const QString since = session.log(ORVO_PROGRAM).mid(before);
    const qsizetype ended = since.indexOf(QStringLiteral("ActiveCall changed: 8"));
    const qsizetype answered = since.indexOf(QStringLiteral("Answer incoming call"));
    EXPECT_GE(ended, 0) << since.toStdString();
    EXPECT_GT(answered, ended) << since.toStdString();

    ASSERT_TRUE(carol->Hangup().ok) << carol->Log();
    ASSERT_TRUE(carolEvent("CALL_CLOSED")) << carol->Log();
    endsOnSigterm(*orvo_);
}

// SIPp turns the program's calls down, one final answer each: the alert
// shows the answer's text, with a Send Feedback button except for a room
// that does not exist (404, 604).
TEST_F(OrvoCallWindowsRealPeer, RefusedCallsAlertWithTheirTexts) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    if (!meet()) {
        return;
    }
    DesktopSession& session = *session_;
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    const QString rejected = QStringLiteral("The call was rejected.");
    const QString failed = QStringLiteral("The call could not be placed.");
    const QString noRoom = QStringLiteral("The meeting room does not exist. Check the address.");
    const struct Row {
        const char* status;
        const char* warning;  // a Warning 399 text, or none
        QString text;
        bool feedback;
    } rows[] = {
        {"401 Unauthorized", nullptr, rejected, true},
        {"402 Payment Required", nullptr, failed, true},
        {"403 Forbidden", nullptr, rejected, true},
        {"404 Not Found", nullptr, noRoom, false},
        {"405 Method Not Allowed", nullptr, failed, true},
        {"406 Not Acceptable", nullptr, failed, true},
        {"407 Proxy Authentication Required", nullptr, failed, true},
        {"408 Request Timeout", nullptr,
         QStringLiteral("The call could not be set up in time. Please try again."), true},
        {"420 Bad Extension", nullptr, failed, true},
        {"486 Busy Here", nullptr, rejected, true},
        {"600 Busy Everywhere", nullptr, failed, true},
        {"603 Decline", nullptr, failed, true},
        {"604 Does Not Exist Anywhere", nullptr, noRoom, false},
        {"486 Busy Here", "Conference is locked", QStringLiteral("The meeting is locked."), true},
        {"486 Busy Here", "No free resources",
         QStringLiteral("The meeting has no free resources for sharing."), true},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.status) + " " + (row.warning ? row.warning : ""));
        // Its own SIPp answers the program's call with the row's status.
        zor::sip::test::SippOptions options;
        options.directory = files_.MakeDirectory("sipp" + std::to_string(index++));
        options.scenario = zor::sip::test::SippScenario(
            std::string("  <recv request=\"INVITE\"/>\n"
                        "  <send><![CDATA[\nSIP/2.0 ") +
            row.status +
            "\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]sipp[call_number]\n"
            "[last_Call-ID:]\n[last_CSeq:]\n" +
            (row.warning ? std::string("Warning: 399 sipp \"") + row.warning + "\"\n"
                         : std::string()) +
            "Content-Length: 0\n\n]]></send>\n"
            "  <recv request=\"ACK\"/>\n");
        options.seconds = 60;
        zor::sip::test::SippPeer sipp(options);
        ASSERT_TRUE(sipp.Started()) << sipp.Failure();
        const QString url = QStringLiteral("sip:room@127.0.0.1:%1").arg(sipp.Port());
        if (!orvo_) {
            ASSERT_NO_FATAL_FAILURE(startOrvo({url}));
        } else {
            // A second start hands the URL to the running program and ends.
            auto second = session.start(ORVO_PROGRAM, {url});
            ASSERT_TRUE(second->waitForFinished(DesktopSession::kPatienceMs))
                << second->errorString().toStdString() << "\n"
                << log();
            ASSERT_TRUE(joinTheLaunchRequest()) << log();
        }
        ASSERT_TRUE(waitFor([&] { return shows(row.text, "label"); })) << sipp.Failure() << log();
        EXPECT_EQ(shows(QStringLiteral("Send Feedback"), "push button"), row.feedback) << log();
        ASSERT_TRUE(press(QStringLiteral("OK"))) << log();
        ASSERT_TRUE(waitFor([&] { return !shows(row.text, "label"); })) << log();
        EXPECT_EQ(sipp.Wait(kPeerWait), 0) << sipp.Failure();
    }
    endsOnSigterm(*orvo_);
}

// Leave ends the call at baresip (its BYE) and the window returns to the
// join view.
TEST_F(OrvoCallWindowsRealPeer, LeaveEndsTheCallAtThePeer) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!callWithVideo()) {
        return;
    }
    ASSERT_TRUE(press(QStringLiteral("Leave"))) << log();
    EXPECT_TRUE(far_->event("CALL_CLOSED", kPeerWait)) << log();
    const auto messages = far_->bob().Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& message) {
        return message.StartsWith("BYE ");
    })) << log();
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Join"), "push button"); })) << log();
    endsOnSigterm(*orvo_);
}

}  // namespace
