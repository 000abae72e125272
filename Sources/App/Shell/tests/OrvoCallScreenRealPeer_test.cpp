// The call screen of the whole program against real peers in the test's own
// network namespace: the program, registered with kamailio by digest as
// alice, calls baresip (registered there as bob) from the join view; baresip
// answers with a moving test pattern and a 440 Hz tone and keeps what it
// hears. SIPp, bound there as bob, rings and answers as a row says. Each
// step is read from the screen by pixel rules, its controls found and
// pressed by their accessible names as a screen reader does.
#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QRect>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AudioToneFit.h"
#include "OrvoJoinViewCallFixture.h"
#include "PulseRecording.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "WireCapture.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::kPeerWait;
using orvo::test::kSilentRms;
using orvo::test::kVoice;
using zor::medialib::test::ToneEstimate;

// The label showing `text` on the call window's plate of the far party, as
// the reader names it.
QString onThePlate(QString text) {
    text.replace(QLatin1Char(':'), QStringLiteral("\\:"));
    return QStringLiteral("Remote party>") + text;
}

class OrvoCallScreenRealPeer : public orvo::test::OrvoJoinViewCallFixture {
protected:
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
};

// A call from the join view: the button pressed and whether "Join with
// microphone muted" was ticked.
struct JoinStart {
    const char* button;
    bool muted;
    const char* name;
};

// Our 1 kHz on the microphone before the program starts: whatever goes out
// carries it from the call's first packet unless muted.
class OrvoCallMicrophoneRealPeer : public OrvoCallScreenRealPeer,
                                   public ::testing::WithParamInterface<JoinStart> {
protected:
    ~OrvoCallMicrophoneRealPeer() override {
        pacat_.kill();
        pacat_.waitForFinished();
    }
    void prepareDevices() override {
        const std::string tone = zor::platform::test::MakeToneFile(files_, "ours.wav", 1000, 150);
        pacat_.start(QStringLiteral("pacat"),
                     {QStringLiteral("--device=%1.in").arg(kVoice),
                      QStringLiteral("--file-format=wav"), QString::fromStdString(tone)});
        ASSERT_TRUE(pacat_.waitForStarted());
    }

    // One whole second of baresip's dump.
    struct Second {
        double dbfs;  // of its rms; -inf when digitally silent
        ToneEstimate tone;
    };
    // `count` whole seconds of the dump from `from` seconds after sample
    // `mark`.
    std::vector<Second> secondsAfter(std::size_t mark, double from, int count) const {
        std::vector<Second> seconds;
        for (int i = 0; i < count; ++i) {
            const ToneEstimate tone = dumpedAfter(mark, from + i, 1.0);
            seconds.push_back({tone.rms > 0 ? 20 * std::log10(tone.rms / 32768)
                                            : -std::numeric_limits<double>::infinity(),
                               tone});
        }
        return seconds;
    }
    static std::string describe(const std::vector<Second>& seconds) {
        std::ostringstream text;
        for (const Second& s : seconds) {
            text << " [" << s.dbfs << " dBFS, " << s.tone.hz << " Hz]";
        }
        return text.str();
    }
    // Whether each second is our tone (`open`) or silent, below -90 dBFS.
    static ::testing::AssertionResult heard(const std::vector<Second>& seconds, bool open) {
        std::cout << "baresip's levels per second:" << describe(seconds) << "\n";
        for (const Second& s : seconds) {
            if (open ? !orvo::test::isTone(s.tone, 1000) : !(s.dbfs < -90)) {
                return ::testing::AssertionFailure() << describe(seconds);
            }
        }
        return ::testing::AssertionSuccess();
    }

    QProcess pacat_;
};

// The microphone is what the call window's button says from the call's
// first second: muted when joined muted (our tone never reaches baresip
// until Unmute is clicked), open otherwise (until Mute is clicked); the
// button's label and checked look follow each change.
TEST_P(OrvoCallMicrophoneRealPeer, TheFarEndHearsWhatTheMuteButtonSays) {
    VELMORA_NET_ISOLATED(.veth = true);
    const JoinStart& start = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        callFromTheJoinView({}, start.muted, QString::fromLatin1(start.button)));
    if (IsSkipped()) {
        return;
    }
    const QString mute = QStringLiteral("Mute");
    const QString unmute = QStringLiteral("Unmute");
    const QString offered = start.muted ? unmute : mute;
    const QString then = start.muted ? mute : unmute;
    EXPECT_TRUE(appears(offered, QStringLiteral("enabled"))) << logs();
    EXPECT_EQ(hasState(offered, QStringLiteral("checked")), start.muted);
    EXPECT_FALSE(shows(then));
    EXPECT_EQ(shows(QStringLiteral("Your microphone is muted")), start.muted);
    session_->keepCapture(window_, QStringLiteral("orvo-call-mic-start-") + start.name);
    EXPECT_TRUE(heard(secondsAfter(0, 0, 3), !start.muted)) << "from the call's start";

    const std::size_t mark = far_->dumped().size();
    ASSERT_TRUE(click(offered)) << logs();
    ASSERT_TRUE(appears(then)) << logs();
    EXPECT_EQ(hasState(then, QStringLiteral("checked")), !start.muted);
    EXPECT_FALSE(shows(offered));
    session_->keepCapture(window_, QStringLiteral("orvo-call-mic-turned-") + start.name);
    EXPECT_TRUE(heard(secondsAfter(mark, 1.0, 3), start.muted)) << "after the click";
}

INSTANTIATE_TEST_SUITE_P(JoinViewButtons, OrvoCallMicrophoneRealPeer,
                         ::testing::Values(JoinStart{"Join", true, "JoinMuted"},
                                           JoinStart{"Join", false, "JoinOpen"},
                                           JoinStart{"Audio call", true, "AudioCallMuted"},
                                           JoinStart{"Audio call", false, "AudioCallOpen"}),
                         [](const auto& info) { return std::string(info.param.name); });

// baresip's moving pictures on the primary surface; we send ours. Over
// them the far party, named by the address we dialled (our INVITE named
// no one, and baresip names itself nowhere), connected.
TEST_F(OrvoCallScreenRealPeer, TheCalleesVideoMovesOnThePrimarySurface) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView());
    if (IsSkipped()) {
        return;
    }
    const QRect area = videoArea();
    ASSERT_FALSE(area.isEmpty()) << logs();
    EXPECT_TRUE(videoMoves(area)) << logs();
    const auto invites = far_->invitesReceived();
    ASSERT_FALSE(invites.empty()) << logs();
    EXPECT_EQ(invites.front().Header("To").rfind('<', 0), 0u) << invites.front().text;
    EXPECT_TRUE(waitFor([&] { return shows(onThePlate("Connected"), "label"); })) << logs();
    EXPECT_TRUE(shows(onThePlate(QString::fromStdString(aor("bob").substr(4))), "label")) << logs();
    // We send video: the button offers to stop it.
    EXPECT_TRUE(appears(QStringLiteral("Stop Video"))) << logs();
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
    EXPECT_TRUE(hearsTheFarTone());
    ToneEstimate heard;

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
    ASSERT_TRUE(appears(mute)) << logs();
    EXPECT_FALSE(hasState(mute, QStringLiteral("checked")));
    std::size_t mark = far_->dumped().size();
    // Muted by the screen reader's Toggle, unmuted by the pointer.
    ASSERT_TRUE(toggle(mute)) << logs();
    const ToneEstimate muted = dumpedAfter(mark, 1.0, 1.0);
    EXPECT_LT(muted.rms, kSilentRms) << muted.hz << " Hz at " << muted.rms;
    EXPECT_TRUE(appears(unmute, QStringLiteral("checked"))) << logs();

    mark = far_->dumped().size();
    ASSERT_TRUE(click(unmute)) << logs();
    EXPECT_TRUE(appears(mute)) << logs();
    EXPECT_FALSE(hasState(mute, QStringLiteral("checked")));
    const ToneEstimate unmuted = dumpedAfter(mark, 1.0, 1.0);
    EXPECT_TRUE(orvo::test::isTone(unmuted, 1000)) << unmuted.hz << " Hz at " << unmuted.rms;
    pacat.kill();
    pacat.waitForFinished();

    const QString speakerOff = QStringLiteral("Speaker Off");
    ASSERT_TRUE(click(speakerOff)) << logs();
    EXPECT_TRUE(appears(QStringLiteral("Speaker On"), QStringLiteral("checked"))) << logs();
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

// Joined with the microphone off: the muted-state popup shows at the call's
// start, and the first click on the window's controls works while it shows
// (once the bar's buttons are enabled, a second after the call is up).
TEST_F(OrvoCallScreenRealPeer, TheMutedStatePopupLetsTheFirstClickThrough) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(callFromTheJoinView({}, true));
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(appears(QStringLiteral("Your microphone is muted"))) << logs();
    session_->keepCapture(window_, "orvo-call-muted-popup");
    const QString speakerOff = QStringLiteral("Speaker Off");
    ASSERT_TRUE(appears(speakerOff, QStringLiteral("enabled"))) << logs();
    ASSERT_TRUE(click(speakerOff)) << logs();
    EXPECT_TRUE(appears(QStringLiteral("Speaker On"), QStringLiteral("checked"))) << logs();
    EXPECT_TRUE(hasState(QStringLiteral("Your microphone is muted"), QStringLiteral("showing")));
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
    ASSERT_TRUE(appears(onHold)) << logs();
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
    // window; its keys take the keyboard, and a screen reader finds them.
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
    ASSERT_TRUE(click(keypad)) << logs();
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
    // The reader's Press on a key sends its tone as a click does.
    const auto reading =
        read({QStringLiteral("1:push button:"), QStringLiteral("Pound:push button:Press")});
    const auto one = statesOf(reading, QStringLiteral("1"));
    ASSERT_TRUE(one.has_value()) << text(reading);
    EXPECT_TRUE(one->contains(QStringLiteral("showing"))) << text(reading);
    ASSERT_TRUE(reading.lines.contains(QStringLiteral("invoked Pound Press"))) << text(reading);
    const auto pound = far_->bob().WaitEvent("CALL_DTMF_START", kPeerWait);
    EXPECT_EQ(pound.param, "#") << logs();
    EXPECT_FALSE(far_->bob().WaitEvent("CALL_DTMF_END", kPeerWait).type.empty()) << logs();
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
    expected.push_back(11);
    EXPECT_EQ(ended, expected) << rows.size() << " event packets";
}

// How SIPp, bound at kamailio as bob, answers the program's call after
// ringing: a header line of its 200 and the name the window then gives the
// far party (empty: the dialled address).
struct FarAnswer {
    const char* name;
    const char* header;
    const char* farParty;
};

class OrvoCallStateRealPeer : public orvo::test::OrvoJoinViewCallFixture,
                              public ::testing::WithParamInterface<FarAnswer> {
protected:
    // The far end rings this long before it answers.
    static constexpr int kRingingMs = 6000;

    // SIPp's scenario: 180, kRingingMs, the 200 with `header`, then the
    // ACK and our BYE; bob's address of record is `bob`.
    static std::string scenario(const std::string& header) {
        const std::string common =
            "[last_Via:]\n[last_From:]\n[last_Call-ID:]\n[last_CSeq:]\n"
            "[last_Record-Route:]\n";
        const std::string far = zor::net::test::IsolatedVeth::kPeerAddress;
        const std::string sdp = "v=0\no=- 1 1 IN IP4 " + far + "\ns=-\nc=IN IP4 " + far +
                                "\nt=0 0\nm=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n"
                                "a=sendrecv\nm=video 0 RTP/AVP 96\nm=application 0 RTP/AVP 98\n"
                                "m=text 0 RTP/AVP 98\n";
        return "  <recv request=\"INVITE\" rrs=\"true\"/>\n"
               "  <send><![CDATA[\nSIP/2.0 180 Ringing\n" +
               common +
               "[last_To:];tag=[pid]sipp[call_number]\n"
               "Contact: <sip:bob@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n"
               "  <pause milliseconds=\"" +
               std::to_string(kRingingMs) +
               "\"/>\n"
               "  <send><![CDATA[\nSIP/2.0 200 OK\n" +
               common + header +
               "\nContact: <sip:bob@[local_ip]:[local_port]>\n"
               "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
               sdp +
               "]]></send>\n"
               "  <recv request=\"ACK\"/>\n  <recv request=\"BYE\"/>\n"
               "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
               "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
    }

    // The first INVITE SIPp received.
    std::optional<std::string> invite() const {
        for (const auto& entry : zor::sip::test::ReadSippTrace(sipp_->TracePath())) {
            if (entry.received && entry.startLine.rfind("INVITE ", 0) == 0) {
                return entry.text;
            }
        }
        return std::nullopt;
    }
    // The value of the header `name` in `message`.
    static std::string header(const std::string& message, const std::string& name) {
        const auto at = message.find("\n" + name + ": ");
        if (at == std::string::npos) {
            return {};
        }
        const auto from = at + name.size() + 3;
        return message.substr(from, message.find_first_of("\r\n", from) - from);
    }

    // The program's call log, queried by sqlite3.
    std::string callLog(const QString& query) const {
        QDirIterator files(session_->home(), {QStringLiteral("CallLog.db")}, QDir::Files,
                           QDirIterator::Subdirectories);
        if (!files.hasNext()) {
            return "no CallLog.db";
        }
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {files.next(), query});
        sqlite.waitForFinished(DesktopSession::kPatienceMs);
        return sqlite.readAllStandardOutput().toStdString();
    }

    std::optional<zor::sip::test::SippPeer> sipp_;
};

// Our name goes in the From of our INVITE only: its To names no one. The
// window tells the far end's ringing while it rings, then the far party
// as the 200 names it (else the dialled address), connected, with the
// call's time running in the title; the call log keeps that far party.
TEST_P(OrvoCallStateRealPeer, TheWindowAndTheLogNameTheFarPartyAsItAnswered) {
    VELMORA_NET_ISOLATED(.veth = true);
    const FarAnswer& row = GetParam();
    registrar_.emplace(kPeerSeconds);
    ASSERT_TRUE(registrar_->started()) << registrar_->log();
    // baresip for its sound daemon, the program's devices.
    if (!meet()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(prepareProfile());
    const QString accessibility = session_->startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    ASSERT_TRUE(
        session_->waitForLog(ORVO_PROGRAM, QStringLiteral("RegistrationStateDidChange: state - 3")))
        << logs();

    const std::string bob = aor("bob");
    zor::sip::test::SippOptions options;
    options.directory = files_.MakeDirectory("sipp");
    std::string answer = row.header;
    const auto to = answer.find("<bob>");
    if (to != std::string::npos) {
        answer.replace(to, 5, "<" + bob + ">");
    }
    options.scenario = zor::sip::test::SippScenario(scenario(answer), row.name);
    options.seconds = kPeerSeconds;
    sipp_.emplace(options);
    ASSERT_TRUE(sipp_->Started()) << sipp_->Failure();
    ASSERT_TRUE(registrar_->bind("bob", "sip:bob@127.0.0.1:" + std::to_string(sipp_->Port())))
        << registrar_->location("bob");

    // Joined from the join view under the name it shows.
    const std::optional<QString> ours = content(QStringLiteral("Your name"));
    ASSERT_TRUE(ours && !ours->isEmpty()) << logs();
    const QString dialled = QString::fromStdString(bob.substr(4));
    const QString address = QStringLiteral("Meeting address");
    const auto joined = read(
        {address + QStringLiteral("::text=") + dialled, QStringLiteral("Join:push button:Press")});
    ASSERT_TRUE(joined.ok && joined.lines.contains(QStringLiteral("invoked Join Press")))
        << text(joined) << logs();

    // Ringing: the loading view says so, under the dialled address.
    const QString ringing = QStringLiteral("Ringing...");
    EXPECT_TRUE(appears(ringing)) << logs() << sipp_->Failure();
    EXPECT_TRUE(shows(onThePlate(dialled), "label")) << logs();
    session_->keepCapture(window_, QStringLiteral("orvo-call-state-ringing-") + row.name);
    const std::optional<std::string> sent = invite();
    ASSERT_TRUE(sent) << sipp_->Failure();
    std::cout << "our INVITE as SIPp received it:\n" << *sent << "\n";
    const std::string toHeader = header(*sent, "To");
    EXPECT_EQ(toHeader.rfind("<" + bob + ">", 0), 0u) << toHeader;
    EXPECT_EQ(toHeader.find(ours->toStdString()), std::string::npos) << toHeader;
    EXPECT_EQ(toHeader.find("Orvo"), std::string::npos) << toHeader;
    EXPECT_EQ(header(*sent, "From").rfind("\"" + ours->toStdString() + "\" <", 0), 0u)
        << header(*sent, "From");

    // Answered: the far party, connected, the time running in the title.
    const QString farParty = *row.farParty ? QString::fromUtf8(row.farParty) : dialled;
    EXPECT_TRUE(waitFor([&] { return shows(onThePlate("Connected"), "label"); }))
        << logs() << sipp_->Failure();
    EXPECT_FALSE(shows(ringing));
    EXPECT_TRUE(shows(onThePlate(farParty), "label")) << logs();
    const auto seconds = [&](const QString& title) {
        return orvo::test::callTitleSeconds(title, dialled);
    };
    const std::optional<QString> first =
        session_->waitForTitle(window_, [&](const QString& title) { return seconds(title) >= 0; });
    ASSERT_TRUE(first) << xprop(window_, "_NET_WM_NAME").toStdString() << logs();
    EXPECT_TRUE(session_->waitForTitle(window_, [&](const QString& title) {
        return seconds(title) > seconds(*first);
    })) << first->toStdString();
    // The far party legible on its plate over the black video area.
    const QRect name = extentsOf(read({onThePlate(farParty) + "::"}), onThePlate(farParty));
    EXPECT_FALSE(name.isEmpty()) << logs();
    if (!name.isEmpty()) {
        EXPECT_TRUE(zvcontrols::test::textContrasts(session_->captureScreen(), name, Qt::black));
    }
    session_->keepCapture(window_, QStringLiteral("orvo-call-state-connected-") + row.name);

    ASSERT_TRUE(press(QStringLiteral("Leave"))) << logs();
    EXPECT_EQ(sipp_->Wait(kPeerWait), 0) << sipp_->Failure();
    const QString query = QStringLiteral("select remoteDisplayName, remoteURL from CallInfo;");
    std::string logged;
    EXPECT_TRUE(waitFor([&] {
        logged = callLog(query);
        return !logged.empty() && logged.find("no CallLog") == std::string::npos;
    })) << logged;
    std::cout << "sqlite3 CallLog.db \"" << query.toStdString() << "\":\n" << logged;
    EXPECT_EQ(logged, std::string(row.farParty) + "|" + bob + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    FarAnswers, OrvoCallStateRealPeer,
    ::testing::Values(FarAnswer{"ToName", "To: \"Bob Far\" <bob>;tag=[pid]sipp[call_number]",
                                "Bob Far"},
                      FarAnswer{"AssertedIdentity",
                                "[last_To:];tag=[pid]sipp[call_number]\n"
                                "P-Asserted-Identity: \"Bob Asserted\" <sip:bob@example.org>",
                                "Bob Asserted"},
                      FarAnswer{"Unnamed", "[last_To:];tag=[pid]sipp[call_number]", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
