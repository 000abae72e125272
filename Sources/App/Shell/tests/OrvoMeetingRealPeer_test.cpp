// A meeting in the whole program: the program dials SIPp playing a CSTA
// conference engine inside the test's network namespace; the engine's
// answer names its conference API, so the call becomes a meeting whose CSTA
// requests and events travel in the call's own dialog. The engine sends the
// test's batches of events when the test releases them, and each step is
// read from the screen as a screen reader reads it.
// The engine's test documents first: the engine's headers name a member
// "slots", which Qt defines away.
#include "SippConferenceEngine.h"
#include "StateEventJournal.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DesktopSession.h"
#include "IsolatedNetwork.h"
#include "KamailioRegistrar.h"
#include "OrvoProgramFixture.h"
#include "RegisteredProfile.h"
#include "SippPeer.h"
#include "TestFiles.h"

namespace {

using conference::test::EngineEvent;
using conference::test::EngineOptions;
using conference::test::SippConferenceEngine;
using orvo::test::DesktopSession;

// The bound on one step: generous for a loaded machine.
constexpr int kStepMs = 20000;

// The engine's event of its monitor.
std::string event(const std::string& root, const std::string& inner) {
    return conference::test::EventDocument(root, inner, conference::test::kMonitorCrossRefId);
}

// A SIP address as a CSTA device holds it: "Name" <uri>, escaped for XML.
std::string device(const std::string& name, const std::string& uri) {
    return "&quot;" + name + "&quot; &lt;" + uri + "&gt;";
}

// The engine's Originated and Established events of connection `callId`:
// ours (no participant ID: we called the focus) or another's, which the
// focus called.
std::vector<EngineEvent> joins(const std::string& callId, const std::string& who,
                               const std::string& participantId) {
    using conference::test::Conn;
    using conference::test::Dev;
    const std::string focus = conference::test::FocusUriTemplate();
    const std::string connected = "<localConnectionInfo>connected</localConnectionInfo>";
    const std::string originated =
        participantId.empty()
            ? Dev("callingDevice", who) + Dev("calledDevice", focus) + connected +
                  "<cause>conference</cause>"
            : Dev("calledDevice", who) + connected +
                  "<correlatorData><private xmlns=\"\"><ParticipantID>" + participantId +
                  "</ParticipantID></private></correlatorData><cause>newCall</cause>";
    return {event("OriginatedEvent", Conn("originatedConnection", callId) + originated),
            event("EstablishedEvent", Conn("establishedConnection", callId) +
                                          Dev("callingDevice", focus) + Dev("calledDevice", who) +
                                          connected + "<cause>normal</cause>")};
}

// The engine's report that connection `callId` is muted (or unmuted), by
// itself or by the host.
EngineEvent speakerMute(const std::string& callId, bool on, bool byHost = false) {
    const std::string how = std::string("<AudioMuteType><mutedViaFocus>") +
                            (byHost ? "true" : "false") + "</mutedViaFocus><selfMute>" +
                            (byHost ? "false" : "true") + "</selfMute><remoteMute>" +
                            (byHost ? "true" : "false") + "</remoteMute></AudioMuteType>";
    return event("SpeakerMuteEvent", "<auditoryApparatus>" + callId +
                                         "</auditoryApparatus><speakerMuteOn>" +
                                         (on ? "true" : "false") + "</speakerMuteOn>" +
                                         (on ? conference::test::Ext(how) : std::string()));
}

EngineEvent leaves(const std::string& callId) {
    return event("ConnectionClearedEvent",
                 conference::test::Conn("droppedConnection", callId) + "<cause>normal</cause>");
}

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

class OrvoMeetingRealPeer : public orvo::test::OrvoProgramFixture {
protected:
    void SetUp() override {
        OrvoProgramFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        if (!orvo::test::KamailioRegistrar::available()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }

    std::string logs() {
        std::string traced;
        if (engine_) {
            for (const auto& entry : engine_->Trace()) {
                traced += (entry.received ? "engine got: " : "engine sent: ") + entry.text + "\n";
            }
            traced += engine_->Failure();
        }
        return log() + traced + (registrar_ ? registrar_->log() : std::string());
    }
    // Inside the namespace: kamailio, where the engine is bound as
    // "engine"; the engine with `options` (our own connection joining once
    // we monitor it); the desktop and the program, registered there as
    // alice, which dials the engine from the join view: the call shows as
    // a meeting.
    void joinMeeting(EngineOptions options) {
        registrar_.emplace(kPeerSeconds);
        ASSERT_TRUE(registrar_->started()) << registrar_->log();
        options.contactParams = ";+com.zelvane.confapi.v1";
        options.seconds = kPeerSeconds;
        std::vector<EngineEvent> self = joins("c-self", device("Alice", "sip:alice@127.0.0.2"), "");
        options.events.insert(options.events.begin(), self.begin(), self.end());
        engine_.emplace(files_, std::move(options));
        ASSERT_TRUE(engine_->Started()) << engine_->Failure();
        ASSERT_TRUE(registrar_->bind("engine", engine_->Uri())) << registrar_->location("engine");
        // baresip's PulseAudio daemon gives the program its devices.
        if (!meet()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(orvo::test::prepareRegisteredProfile(*session_, *registrar_));
        const QString accessibility = session_->startAccessibility();
        ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
        ASSERT_NO_FATAL_FAILURE(startOrvo());
        ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM,
                                         QStringLiteral("RegistrationStateDidChange: state - 3")))
            << logs();
        const QString room = QStringLiteral("engine@%1").arg(
            QString::fromStdString(registrar_->hostPort()));
        const QString address = QStringLiteral("Meeting address");
        const auto joined = read(
            {address + QStringLiteral("::text=") + room, QStringLiteral("Join:push button:Press")});
        ASSERT_TRUE(joined.ok && joined.lines.contains(QStringLiteral("invoked Join Press")))
            << text(joined) << logs();
        ASSERT_EQ(callWindow(), window_);
        ASSERT_TRUE(
            orvo::test::xdotool(*session_, {"windowsize", QString::number(window_), "800", "672"}));
        ASSERT_TRUE(session_->waitForGeometry(window_, [](const DesktopSession::Geometry& g) {
            return g.width == 800;
        })) << logs();
    }

    // The bottom bar's participants button: its caption counts `count`.
    static QString participantsButton(int count) {
        return QStringLiteral("Participants (%1)").arg(count);
    }
    // Opens the participants list from the bottom bar, `count` of them in
    // the meeting.
    void openParticipants(int count) {
        const QString participants = participantsButton(count);
        ASSERT_TRUE(waitFor([&] { return showsNow(participants); })) << logs();
        ASSERT_TRUE(click(participants)) << logs();
        ASSERT_TRUE(waitFor([&] { return showsNow(QStringLiteral("Meeting information")); }))
            << logs();
    }

    // The rows the participants list shows, in order: each name, with "*"
    // after it when its microphone button offers Unmute.
    QStringList listed() const {
        const auto reading = read({QStringLiteral("Participants:filler:shown texts")});
        QStringList rows;
        for (const QString& line : reading.lines) {
            if (line.startsWith(QLatin1String("text label|"))) {
                rows.push_back(line.section(QLatin1Char('|'), 1));
            } else if (!rows.isEmpty() &&
                       line == QStringLiteral("text push button|Unmute ") + rows.back()) {
                rows.back() += QLatin1Char('*');
            }
        }
        return rows;
    }
    // Whether the list shows `rows` and the bottom bar's caption counts them
    // within a step.
    ::testing::AssertionResult lists(const QStringList& rows) const {
        QStringList last;
        if (waitFor([&] {
                last = listed();
                return last == rows;
            }) &&
            waitFor([&] { return showsNow(participantsButton(rows.size())); })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "listed: " << last.join(QLatin1String(" / ")).toStdString() << "; "
               << text(read({QStringLiteral("Meeting information::texts")}));
    }

    zor::test::TempDir files_;
    std::optional<orvo::test::KamailioRegistrar> registrar_;
    std::optional<SippConferenceEngine> engine_;
};

// Bob and Carol join: their rows and the caption's count follow; Bob mutes
// himself: his row offers Unmute; Carol leaves: her row goes and the count
// drops; Bob unmutes.
TEST_F(OrvoMeetingRealPeer, JoinsLeavesAndMutesUpdateTheRowsAndCaption) {
    VELMORA_NET_ISOLATED(.veth = true);
    EngineOptions options;
    std::vector<EngineEvent> joined = joins("c-2", device("Bob", "sip:bob@127.0.0.1"), "p-2");
    for (const EngineEvent& e : joins("c-3", device("Carol", "sip:carol@127.0.0.1"), "p-3")) {
        joined.push_back(e);
    }
    options.staged = {joined, {speakerMute("c-2", true)}, {leaves("c-3")},
                      {speakerMute("c-2", false)}};
    ASSERT_NO_FATAL_FAILURE(joinMeeting(options));
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(openParticipants(1));
    EXPECT_TRUE(lists({"Alice (Me)"})) << logs();

    const struct Step {
        const char* what;
        QStringList rows;
    } steps[] = {
        {"Bob and Carol join", {"Alice (Me)", "Bob", "Carol"}},
        {"Bob mutes", {"Alice (Me)", "Bob*", "Carol"}},
        {"Carol leaves", {"Alice (Me)", "Bob*"}},
        {"Bob unmutes", {"Alice (Me)", "Bob"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(engine_->Release()) << logs();
        EXPECT_TRUE(lists(step.rows)) << logs();
    }
    session_->keepCapture(window_, "orvo-meeting-participants");
}

}  // namespace
