// A meeting in the whole program: the program, registered on kamailio,
// dials SIPp playing a CSTA conference engine through it, inside the test's
// network namespace; the engine's answer names its conference API and comes
// by way of the proxy, so the call becomes a meeting whose CSTA requests and
// events travel in the call's own dialog. The engine sends the test's
// batches of events when the test releases them, and each step is read
// from the screen as a screen reader reads it.
// The engine's test documents first: the engine's headers name a member
// "slots", which Qt defines away.
#include "SippConferenceEngine.h"
#include "StateEventJournal.h"

#include <PixelRules.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "DesktopSession.h"
#include "FfmpegRtpSender.h"
#include "IsolatedNetwork.h"
#include "KamailioRegistrar.h"
#include "OrvoProgramFixture.h"
#include "ProcessWatch.h"
#include "RegisteredProfile.h"
#include "SdpMedia.h"
#include "SippPeer.h"
#include "T140RtpFrame.h"
#include "TestFiles.h"
#include "WireCapture.h"

namespace {

using conference::test::EngineEvent;
using conference::test::EngineOptions;
using conference::test::SippConferenceEngine;
using orvo::test::DesktopSession;

// The bound on one step: generous for a loaded machine.
constexpr int kStepMs = 20000;
// The meeting service's join page in the program's settings.
constexpr const char* kJoinPage = "https://join.example.test/j";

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
                               const std::string& participantId,
                               const std::string& established = "") {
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
                                          connected + "<cause>normal</cause>" + established)};
}

// Our own connection joining; as the meeting's host (a high-priority
// call), we may mute everybody and lock the room.
std::vector<EngineEvent> weJoin(bool host) {
    return joins("c-self", device("Alice", "sip:alice@127.0.0.2"), "",
                 host ? "<callCharacteristics><highPriorityCall>true</highPriorityCall>"
                        "</callCharacteristics>"
                      : "");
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

// The engine's mosaic, in pixels.
constexpr int kMosaicWidth = 768;
constexpr int kMosaicHeight = 432;

// The five named layouts: each one's button, its name in the engine's
// requests, and the cells the engine's mosaic gives its participants.
struct Layout {
    const char* button;
    const char* name;
    std::vector<orvo::test::MosaicCell> cells;
};
const std::vector<Layout>& namedLayouts() {
    // One colour per participant, far apart from each other and from black.
    static const char* const kColours[] = {"0xff0000", "0x00ff00", "0x0000ff",
                                           "0xffff00", "0x00ffff", "0xff00ff",
                                           "0xffffff", "0xff8000", "0x808080"};
    const auto cells = [](std::initializer_list<QRect> places) {
        std::vector<orvo::test::MosaicCell> out;
        for (const QRect& place : places) {
            out.push_back({place.x(), place.y(), place.width(), place.height(),
                           kColours[out.size()]});
        }
        return out;
    };
    static const std::vector<Layout> layouts = {
        {"Single speaker layout", "SINGLE", cells({{0, 0, kMosaicWidth, kMosaicHeight}})},
        {"Two by two layout", "TWO_BY_TWO",
         cells({{0, 0, 384, 216}, {384, 0, 384, 216}, {0, 216, 384, 216}, {384, 216, 384, 216}})},
        {"One plus five layout", "ONE_PLUS_FIVE",
         cells({{0, 0, 512, 288},
                {512, 0, 256, 144},
                {512, 144, 256, 144},
                {0, 288, 256, 144},
                {256, 288, 256, 144},
                {512, 288, 256, 144}})},
        {"One with three below layout", "ONE_WITH_THREE_BELOW",
         cells({{0, 0, 768, 288}, {0, 288, 256, 144}, {256, 288, 256, 144}, {512, 288, 256, 144}})},
        {"Grid layout", "GRID",
         cells({{0, 0, 256, 144},
                {256, 0, 256, 144},
                {512, 0, 256, 144},
                {0, 144, 256, 144},
                {256, 144, 256, 144},
                {512, 144, 256, 144},
                {0, 288, 256, 144},
                {256, 288, 256, 144},
                {512, 288, 256, 144}})},
    };
    return layouts;
}
// The engine's media ports in its answer.
constexpr std::uint16_t kEngineAudio = 6000;
constexpr std::uint16_t kEngineVideo = 6002;

// The engine's options for a video meeting offering the named layouts:
// it answers GetDisplay with them and takes each SetDisplay.
EngineOptions layoutOptions() {
    std::string offered;
    for (const Layout& layout : namedLayouts()) {
        offered += (offered.empty() ? "" : ",") + std::string(layout.name);
    }
    EngineOptions options;
    // A video call, as the layouts are a video call's; its media at the
    // namespace's far address, from which it reaches ours.
    const std::string media = zor::net::test::IsolatedVeth::kPeerAddress;
    options.sdp = "v=0\no=engine 1 1 IN IP4 " + media + "\ns=-\nc=IN IP4 " + media +
                  "\nt=0 0\n"
                  "m=audio " +
                  std::to_string(kEngineAudio) +
                  " RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n"
                  "m=video " +
                  std::to_string(kEngineVideo) +
                  " RTP/AVP 96\na=rtpmap:96 H264/90000\n"
                  "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1\na=sendrecv\n";
    options.answers.insert(
        options.answers.begin(),
        {{"GetDisplay", 200,
          conference::test::CstaDocument("GetDisplayResponse",
                                         "<displayList><displayListItem><displayID>" + offered +
                                             "</displayID><logicalColumns>0</logicalColumns>"
                                             "</displayListItem></displayList>")},
         {"SetDisplay", 200, conference::test::CstaDocument("SetDisplayResponse")}});
    return options;
}

class OrvoMeetingRealPeer : public orvo::test::OrvoProgramFixture {
protected:
    OrvoMeetingRealPeer() { stepMs_ = kStepMs; }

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
    void joinMeeting(EngineOptions options, bool host = false) {
        registrar_.emplace(kPeerSeconds);
        ASSERT_TRUE(registrar_->started()) << registrar_->log();
        options.contactParams = ";+com.zelvane.confapi.v1" + options.contactParams;
        options.crossing = true;
        options.seconds = kPeerSeconds;
        const std::vector<EngineEvent> self = weJoin(host);
        options.events.insert(options.events.begin(), self.begin(), self.end());
        engine_.emplace(files_, std::move(options));
        ASSERT_TRUE(engine_->Started()) << engine_->Failure();
        ASSERT_TRUE(registrar_->bind("engine", engine_->Uri())) << registrar_->location("engine");
        // baresip's PulseAudio daemon gives the program its devices.
        if (!meet()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(orvo::test::prepareRegisteredProfile(*session_, *registrar_));
        {
            orvo::AppSettings settings(session_->xdgFolder("XDG_CONFIG_HOME") +
                                       QStringLiteral("/Zelvane/Orvo.conf"));
            settings.setString(QString::fromLatin1(kJoinPage),
                               QString::fromLatin1(orvo::kInvitationBaseAddressKey));
        }
        const QString accessibility = session_->startAccessibility();
        ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
        ASSERT_NO_FATAL_FAILURE(startOrvo());
        ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM,
                                         QStringLiteral("RegistrationStateDidChange: state - 3")))
            << logs();
        const QString room =
            QStringLiteral("engine@%1").arg(QString::fromStdString(registrar_->hostPort()));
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
        ASSERT_TRUE(waitFor([&] { return shows(participants); })) << logs();
        ASSERT_TRUE(click(participants)) << logs();
        ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("Meeting information")); }))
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
            waitFor([&] { return shows(participantsButton(rows.size())); })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "listed: " << last.join(QLatin1String(" / ")).toStdString() << "; "
               << text(read({QStringLiteral("Meeting information::texts")}));
    }

    // The layouts our SetDisplay requests named, each request once.
    std::vector<std::string> requested() const {
        std::vector<std::string> names;
        std::vector<std::string> seen;
        for (const auto& entry : engine_->Trace()) {
            if (!entry.received || entry.text.find("<SetDisplay") == std::string::npos) {
                continue;
            }
            const std::string head = entry.text.substr(0, entry.text.find("\n\n"));
            if (std::find(seen.begin(), seen.end(), head) != seen.end()) {
                continue;
            }
            seen.push_back(head);
            for (const Layout& layout : namedLayouts()) {
                if (entry.text.find(std::string(">") + layout.name + "<") != std::string::npos) {
                    names.emplace_back(layout.name);
                }
            }
        }
        return names;
    }
    // Presses `layout`'s button; its request reaches the engine after
    // `expected`'s, which it joins.
    void choose(const Layout& layout, std::vector<std::string>& expected) {
        const QString button = QString::fromLatin1(layout.button);
        // The bars come up when the pointer moves over the call.
        ASSERT_TRUE(waitFor([&] {
            wakeBars();
            return shows(button);
        })) << logs();
        ASSERT_TRUE(click(button)) << logs();
        expected.emplace_back(layout.name);
        std::vector<std::string> got;
        ASSERT_TRUE(waitFor([&] {
            got = requested();
            return got == expected;
        })) << testing::PrintToString(got)
            << logs();
    }
    // The engine's real-time text: `options` answer with a text stream
    // whose port is the test's socket, so what the test sends comes from
    // where the answer says; `headers` go with the answer. The answer keeps
    // our offer's media lines in their order (audio, video, BFCP, far-end
    // camera control, text), refusing all but audio and text.
    static constexpr int kTextType = 98;
    void carryText(EngineOptions& options, const std::string& headers) {
        ASSERT_TRUE(text_.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        options.callHeaders = headers;
        options.sdp =
            "v=0\no=engine 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
            "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n"
            "m=video 0 RTP/AVP 96\n"
            "m=application 0 UDP/BFCP *\n"
            "m=application 0 RTP/AVP 98\n"
            "m=text " +
            std::to_string(text_.localPort()) + " RTP/AVP " + std::to_string(kTextType) +
            "\na=rtpmap:" + std::to_string(kTextType) + " t140/1000\na=sendrecv\n";
    }
    // Where our offer receives text, from the INVITE the engine took.
    void findOurText() {
        for (const auto& entry : engine_->Trace()) {
            if (!entry.received || entry.startLine.rfind("INVITE ", 0) != 0) {
                continue;
            }
            const std::string& sdp = entry.text;
            const auto c = sdp.find("c=IN IP4 ");
            const auto m = sdp.find("m=text ");
            if (c != std::string::npos && m != std::string::npos) {
                ourTextAddress_ = sdp.substr(c + 9, sdp.find_first_of("\r\n", c) - c - 9);
                ourTextPort_ = std::atoi(sdp.c_str() + m + 7);
                break;
            }
        }
        ASSERT_TRUE(!ourTextAddress_.empty() && ourTextPort_ > 0) << logs();
    }
    // One message of the engine's text stream to us.
    bool sendText(int id, const std::string& author, const std::string& words, bool edit = false) {
        const std::string packet = zor::medialib::test::T140RtpFrame(
            id, author, words, edit, kTextType, textSequence_, 1000u * textSequence_, 0x5eed);
        ++textSequence_;
        return text_.writeDatagram(packet.data(), static_cast<qint64>(packet.size()),
                                   QHostAddress(QString::fromStdString(ourTextAddress_)),
                                   static_cast<quint16>(ourTextPort_)) ==
               static_cast<qint64>(packet.size());
    }

    // The session's browser: https links go to a handler that appends each
    // address it gets to `record` (the desktop's own lookup: xdg-open's
    // scheme handler in the session's XDG folders).
    void installBrowser(const QString& record) {
        const QString script = session_->home() + QStringLiteral("/browser.sh");
        QFile handler(script);
        ASSERT_TRUE(handler.open(QIODevice::WriteOnly));
        handler.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n")
                          .arg(record)
                          .toUtf8());
        handler.close();
        handler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString applications =
            session_->xdgFolder("XDG_DATA_HOME") + QStringLiteral("/applications");
        ASSERT_TRUE(QDir().mkpath(applications));
        QFile entry(applications + QStringLiteral("/orvo-test-browser.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test browser\n"
                                   "Exec=%1 %u\nMimeType=x-scheme-handler/https;\n")
                        .arg(script)
                        .toUtf8());
        entry.close();
        QFile defaults(session_->xdgFolder("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write("[Default Applications]\nx-scheme-handler/https=orvo-test-browser.desktop\n");
    }

    // What our text stream sent the engine, each packet's payload after
    // the RTP header.
    std::string receivedText() {
        while (text_.hasPendingDatagrams() || text_.waitForReadyRead(0)) {
            QByteArray datagram(static_cast<int>(std::max<qint64>(text_.pendingDatagramSize(), 0)),
                                Qt::Uninitialized);
            if (text_.readDatagram(datagram.data(), datagram.size()) > 12) {
                textReceived_ += datagram.mid(12).toStdString();
            }
        }
        return textReceived_;
    }

    // Inside the namespace: the meeting of joinMeeting whose engine
    // accepts chat as real-time text, the chat opened.
    void joinChat() {
        EngineOptions options;
        ASSERT_NO_FATAL_FAILURE(
            carryText(options, "Accept: application/sdp, application/zelvane_chat\n"));
        ASSERT_NO_FATAL_FAILURE(joinMeeting(options));
        if (IsSkipped()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(findOurText());
        const QString chat = QStringLiteral("Chat");
        ASSERT_TRUE(waitFor([&] { return showsWith(chat, QStringLiteral("enabled")); })) << logs();
        ASSERT_TRUE(click(chat)) << logs();
        ASSERT_TRUE(waitFor([&] { return shows(kChatField); })) << logs();
    }
    static inline const QString kChatField = QStringLiteral("Type a message");
    // The chat's rows as the reader reads them: "author: message".
    QStringList chatRows() const {
        QStringList shown;
        for (const QString& line : read({QStringLiteral("Chat messages::shown texts")}).lines) {
            if (line.startsWith(QLatin1String("text list item|"))) {
                shown.push_back(line.section(QLatin1Char('|'), 1));
            }
        }
        return shown;
    }

    zor::test::TempDir files_;
    QUdpSocket text_;
    std::string ourTextAddress_;
    int ourTextPort_ = 0;
    std::uint16_t textSequence_ = 1;
    std::string textReceived_;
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
    options.staged = {
        joined, {speakerMute("c-2", true)}, {leaves("c-3")}, {speakerMute("c-2", false)}};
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

// Markup as a peer may name itself or write: an image of /dev/zero; the
// name as a device of the engine's carries it (a SIP quoted string in XML).
constexpr const char* kMarkupName = "<img src=\"/dev/zero\">Z";
constexpr const char* kMarkupNameInDevice = R"(&lt;img src=\&quot;/dev/zero\&quot;&gt;Z)";

// Mallory joins under a name holding markup: her row shows the name as it
// came, the program never opens /dev/zero (strace on all its threads) and
// gains under 300 MB while it shows her.
TEST_F(OrvoMeetingRealPeer, AParticipantNamedWithMarkupShowsAsItCame) {
    VELMORA_NET_ISOLATED(.veth = true);
    EngineOptions options;
    options.staged = {
        joins("c-2", device(kMarkupNameInDevice, "sip:mallory@127.0.0.1"), "p-2")};
    ASSERT_NO_FATAL_FAILURE(joinMeeting(options));
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(openParticipants(1));
    EXPECT_TRUE(lists({"Alice (Me)"})) << logs();
    orvo::test::ProgramWatch watch(orvo_->processId(), orvo::test::kPeerTextGrowthKiB);
    ASSERT_TRUE(watch.started()) << watch.opens.why().toStdString();
    const QString zero = QStringLiteral("/dev/zero");

    ASSERT_TRUE(engine_->Release()) << logs();
    const QStringList rows = {QStringLiteral("Alice (Me)"), QString::fromUtf8(kMarkupName)};
    EXPECT_TRUE(waitFor([&] { return watch.memory.capped() || listed() == rows; })) << logs();
    ASSERT_FALSE(watch.memory.capped()) << watch.summary(zero);
    EXPECT_TRUE(lists(rows)) << logs();
    session_->keepCapture(window_, "orvo-meeting-markup-participant");
    watch.opens.detach();
    std::cout << watch.summary(zero);
    EXPECT_LT(watch.memory.peakKiB() - watch.atRest, orvo::test::kPeerTextGrowthKiB);
    EXPECT_EQ(watch.opens.opens(zero), 0) << watch.summary(zero);
}

// As the host: Mute All mutes everybody but us once the engine reports it
// (Bob's button then disabled) and Unmute All undoes it; Lock Room shows
// Unlock Room at once and the top bar's badge once the engine reports the
// lock; Copy Guest Link puts the join page's link to the room on the
// clipboard and flashes a message.
TEST_F(OrvoMeetingRealPeer, MuteAllLockAndCopyLinkAsTheHost) {
    VELMORA_NET_ISOLATED(.veth = true);
    EngineOptions options;
    options.events = joins("c-2", device("Bob", "sip:bob@127.0.0.1"), "p-2");
    const auto focus = [](const char* root, const char* on) {
        return event(root,
                     conference::test::Dev("device", conference::test::FocusUriTemplate()) + on);
    };
    // Each request answered, then reported by the engine; the off rows
    // first, as the on rows' texts are in their requests too.
    options.answers.insert(
        options.answers.begin(),
        {{"SetSpeakerMute",
          200,
          conference::test::CstaDocument("SetSpeakerMuteResponse"),
          {event("SpeakerMuteEvent",
                 "<auditoryApparatus>0</auditoryApparatus><speakerMuteOn>false</speakerMuteOn>")},
          ">false</speakerMuteOn>"},
         {"SetSpeakerMute",
          200,
          conference::test::CstaDocument("SetSpeakerMuteResponse"),
          {event("SpeakerMuteEvent",
                 "<auditoryApparatus>0</auditoryApparatus>"
                 "<speakerMuteOn>true</speakerMuteOn>" +
                     conference::test::Ext("<MutedExcept><CallId>c-self</CallId></MutedExcept>"))},
          ">0</auditoryApparatus>"},
         {"SetDoNotDisturb",
          200,
          conference::test::CstaDocument("SetDoNotDisturbResponse"),
          {focus("DoNotDisturbEvent", "<doNotDisturbOn>false</doNotDisturbOn>")},
          ">false</doNotDisturbOn>"},
         {"SetDoNotDisturb",
          200,
          conference::test::CstaDocument("SetDoNotDisturbResponse"),
          {focus("DoNotDisturbEvent", "<doNotDisturbOn>true</doNotDisturbOn>")}}});
    ASSERT_NO_FATAL_FAILURE(joinMeeting(options, true));
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(openParticipants(2));
    ASSERT_TRUE(lists({"Alice (Me)", "Bob"})) << logs();
    const QString bob = QStringLiteral("Mute Bob");
    EXPECT_TRUE(waitFor([&] { return showsWith(bob, QStringLiteral("enabled")); })) << logs();

    ASSERT_TRUE(click(QStringLiteral("Mute All"))) << logs();
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Unmute All")); })) << logs();
    EXPECT_TRUE(waitFor([&] { return !showsWith(bob, QStringLiteral("enabled")); })) << logs();
    ASSERT_TRUE(click(QStringLiteral("Unmute All"))) << logs();
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Mute All")); })) << logs();
    EXPECT_TRUE(waitFor([&] { return showsWith(bob, QStringLiteral("enabled")); })) << logs();

    const QString badge = QStringLiteral("Room locked");
    EXPECT_FALSE(shows(badge));
    ASSERT_TRUE(click(QStringLiteral("Lock Room"))) << logs();
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Unlock Room")); })) << logs();
    EXPECT_TRUE(waitFor([&] { return shows(badge); })) << logs();
    session_->keepCapture(window_, "orvo-meeting-locked");
    ASSERT_TRUE(click(QStringLiteral("Unlock Room"))) << logs();
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Lock Room")); })) << logs();
    EXPECT_TRUE(waitFor([&] { return !shows(badge); })) << logs();

    ASSERT_TRUE(click(QStringLiteral("Copy Guest Link"))) << logs();
    // The call window's flash message says so.
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Message")); })) << logs();
    // The room "engine" in standard Base64, without a guest PIN.
    EXPECT_EQ(orvo::test::clipboardText(*session_).toStdString(),
              std::string(kJoinPage) + "/ZW5naW5l");

    // Each press reached the engine as its request, once.
    std::vector<std::string> asked;
    std::vector<std::string> seen;
    for (const auto& entry : engine_->Trace()) {
        if (!entry.received || entry.startLine.rfind("INFO ", 0) != 0 ||
            std::find(seen.begin(), seen.end(), entry.text.substr(0, entry.text.find("\n\n"))) !=
                seen.end()) {
            continue;
        }
        seen.push_back(entry.text.substr(0, entry.text.find("\n\n")));
        for (const char* root : {"SetSpeakerMute", "SetDoNotDisturb"}) {
            if (entry.text.find(std::string("<") + root + " ") != std::string::npos ||
                entry.text.find(std::string(":") + root + " ") != std::string::npos) {
                asked.push_back(root);
            }
        }
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"SetSpeakerMute", "SetSpeakerMute",
                                               "SetDoNotDisturb", "SetDoNotDisturb"}));
}

// The host mutes us: our microphone is muted (the bottom bar offers
// Unmute) and the host's hint says so. The host then asks us to unmute
// (unmuting by the host is off, as by default): the ask hint stays until
// answered, and its Unmute (a push button; the bottom bar's is a check
// box) opens the microphone.
TEST_F(OrvoMeetingRealPeer, AHostMuteMutesUsAndAnUnmuteRequestAsksFirst) {
    VELMORA_NET_ISOLATED(.veth = true);
    EngineOptions options;
    options.staged = {
        {speakerMute("c-self", true, true)},
        {conference::test::CstaDocument("SetMicrophoneMute",
                                        "<device>" + conference::test::FocusUriTemplate() +
                                            "</device><auditoryApparatus>c-self</auditoryApparatus>"
                                            "<microphoneMuteOn>false</microphoneMuteOn>")},
    };
    ASSERT_NO_FATAL_FAILURE(joinMeeting(options));
    if (IsSkipped()) {
        return;
    }
    const QString mute = QStringLiteral("Mute");
    const QString unmute = QStringLiteral("Unmute");
    ASSERT_TRUE(waitFor([&] { return shows(participantsButton(1)); })) << logs();
    ASSERT_TRUE(waitFor([&] { return shows(mute, "check box"); })) << logs();
    EXPECT_FALSE(showsWith(mute, QStringLiteral("checked"), "check box"));

    ASSERT_TRUE(engine_->Release()) << logs();
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("The host muted your microphone.")); }))
        << logs();
    EXPECT_TRUE(waitFor([&] { return showsWith(unmute, QStringLiteral("checked"), "check box"); }))
        << logs();
    session_->keepCapture(window_, "orvo-meeting-host-muted");

    ASSERT_TRUE(engine_->Release()) << logs();
    const QString asked = QStringLiteral("The host asks you to unmute your microphone");
    ASSERT_TRUE(waitFor([&] { return shows(asked); })) << logs();
    session_->keepCapture(window_, "orvo-meeting-host-asks");
    // Still asking after the time a passing hint shows, and still muted.
    QThread::msleep(6000);
    EXPECT_TRUE(shows(asked)) << logs();
    EXPECT_TRUE(showsWith(unmute, QStringLiteral("checked"), "check box")) << logs();
    ASSERT_TRUE(click(unmute, QStringLiteral("push button"))) << logs();
    EXPECT_TRUE(waitFor([&] {
        return shows(mute, "check box") && !showsWith(mute, QStringLiteral("checked"), "check box");
    })) << logs();
    EXPECT_TRUE(waitFor([&] { return !shows(asked); })) << logs();
}

// A gateway that needs the room first (its Contact names it "gateway",
// remotePeerType 5, and its answer requires a user action): the room popup
// opens; "  1234# " goes out as the telephone events 1, 2, 3, 4 and #, each
// ended. The engine's code 411 then swaps it for the PIN popup, 410 back.
TEST_F(OrvoMeetingRealPeer, AGatewayAsksForTheRoomAndTheCodesSwapThePopups) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark missing";
    }
    constexpr int kEventType = 101;
    EngineOptions options;
    options.contactParams = ";com.zelvane.conference=gateway";
    options.callHeaders = "Zelvane-User-Action-Required: true\n";
    options.sdp =
        "v=0\no=engine 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
        "m=audio 6000 RTP/AVP 0 " +
        std::to_string(kEventType) +
        "\na=rtpmap:0 PCMU/8000\na=rtpmap:" + std::to_string(kEventType) +
        " telephone-event/8000\na=fmtp:" + std::to_string(kEventType) + " 0-15\na=sendrecv\n";
    const auto detected = [](const char* digits) {
        return event("DtmfDetectedEvent", conference::test::Conn("overConnection", "c-self") +
                                              "<cause>normal</cause><dtmfChar>" + digits +
                                              "</dtmfChar>");
    };
    options.staged = {{detected("#401")}, {detected("#404")}};
    endpoint::test::WireCapture wire(files_, "udp port 6000");
    ASSERT_TRUE(wire.Seen(1));
    ASSERT_NO_FATAL_FAILURE(joinMeeting(options));
    if (IsSkipped()) {
        return;
    }
    const QString room = QStringLiteral("Please enter the number of the room to join.");
    const QString pin = QStringLiteral("Please enter the meeting PIN.");
    ASSERT_TRUE(waitFor([&] { return shows(room); })) << logs();
    EXPECT_FALSE(shows(pin));
    session_->keepCapture(window_, "orvo-meeting-room-popup");
    const QString field = QStringLiteral("Room number");
    const auto typed = read({field + QStringLiteral(":text:text=  1234# ")});
    ASSERT_TRUE(typed.lines.contains(QStringLiteral("typed ") + field)) << text(typed) << logs();
    ASSERT_TRUE(click(QStringLiteral("Join Meeting"), QStringLiteral("push button"))) << logs();
    EXPECT_TRUE(waitFor([&] { return !shows(room); })) << logs();

    ASSERT_TRUE(engine_->Release()) << logs();
    EXPECT_TRUE(waitFor([&] { return shows(pin) && !shows(room); })) << logs();
    session_->keepCapture(window_, "orvo-meeting-pin-popup");
    ASSERT_TRUE(engine_->Release()) << logs();
    EXPECT_TRUE(waitFor([&] { return shows(room) && !shows(pin); })) << logs();

    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();
    const auto rows = wire.Fields(
        "rtpevent && udp.dstport == 6000", {"rtpevent.event_id", "rtpevent.end_of_event"},
        " -d udp.port==6000,rtp -d rtp.pt==" + std::to_string(kEventType) + ",rtpevent");
    std::vector<int> ended;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u);
        const int code = std::stoi(row[0]);
        const bool end = row[1] == "1" || row[1] == "True";
        if (end && (ended.empty() || ended.back() != code)) {
            ended.push_back(code);
        }
    }
    EXPECT_EQ(ended, (std::vector<int>{1, 2, 3, 4, 11})) << rows.size() << " event packets";
}

// The engine offers the five named layouts: each layout button reaches it
// as a SetDisplay request naming that layout, in the order pressed.
TEST_F(OrvoMeetingRealPeer, EachLayoutButtonReachesTheEngineAsItsLayoutRequest) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(joinMeeting(layoutOptions()));
    if (IsSkipped()) {
        return;
    }
    std::vector<std::string> expected = requested();
    for (const Layout& layout : namedLayouts()) {
        SCOPED_TRACE(layout.button);
        ASSERT_NO_FATAL_FAILURE(choose(layout, expected));
    }
    session_->keepCapture(window_, "orvo-meeting-layouts");
}

// Where our offer receives video: its address, port and H.264 payload type.
struct VideoReceiver {
    QString address;
    std::uint16_t port = 0;
    int payloadType = -1;
};
std::optional<VideoReceiver> videoReceiverOf(const std::string& sdp) {
    const std::string video = orvo::test::mediaSection(sdp, "video");
    if (video.empty()) {
        return std::nullopt;
    }
    // The video line's own connection address, else the session's.
    const auto connection = [](const std::string& text) -> std::string {
        const auto at = text.find("c=IN IP4 ");
        if (at == std::string::npos) {
            return {};
        }
        const auto end = text.find_first_of("\r\n/", at + 9);
        return text.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
    };
    std::string address = connection(video);
    if (address.empty()) {
        address = connection(sdp.substr(0, sdp.find("\nm=")));
    }
    // The H.264 format our stream fits: constrained baseline in
    // non-interleaved packets.
    int payloadType = -1;
    for (std::size_t at = video.find("a=fmtp:"); at != std::string::npos;
         at = video.find("a=fmtp:", at + 1)) {
        const std::string line = video.substr(at, video.find('\n', at) - at);
        const int type = std::atoi(line.c_str() + 7);
        if (line.find("profile-level-id=42") != std::string::npos &&
            line.find("packetization-mode=1") != std::string::npos &&
            video.find("a=rtpmap:" + std::to_string(type) + " H264/") != std::string::npos) {
            payloadType = type;
            break;
        }
    }
    VideoReceiver receiver{QString::fromStdString(address), orvo::test::portOf(video),
                           payloadType};
    if (receiver.address.isEmpty() || receiver.port == 0 || receiver.payloadType < 0) {
        return std::nullopt;
    }
    return receiver;
}

// Whether `colour` is near black: the surface's bars around a picture.
bool dark(QRgb colour) {
    return std::max({qRed(colour), qGreen(colour), qBlue(colour)}) < 64;
}

// The picture within `surface` on `screen`: from the first to the last
// pixel that is not dark across the surface's middle row and down its
// middle column; empty when none.
QRect pictureIn(const QImage& screen, const QRect& surface) {
    const QRect inside = surface.intersected(screen.rect());
    if (inside.isEmpty()) {
        return {};
    }
    const int row = inside.center().y();
    const int column = inside.center().x();
    int left = -1;
    int right = -1;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        if (!dark(screen.pixel(x, row))) {
            left = left < 0 ? x : left;
            right = x;
        }
    }
    int top = -1;
    int bottom = -1;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        if (!dark(screen.pixel(column, y))) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    if (left < 0 || top < 0) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The part of `cell` to read: its middle half, or where the self view
// (`covered`) lies over that, the largest part of the cell's inner three
// quarters beside it; empty when too little is left.
QRect readablePart(const QRect& cell, const QRect& covered) {
    const QRect middle = cell.adjusted(cell.width() / 4, cell.height() / 4, -cell.width() / 4,
                                       -cell.height() / 4);
    if (covered.isEmpty() || !covered.intersects(middle)) {
        return middle;
    }
    const QRect inner = cell.adjusted(cell.width() / 8, cell.height() / 8, -cell.width() / 8,
                                      -cell.height() / 8);
    const QRect sides[] = {
        QRect(QPoint(inner.left(), inner.top()), QPoint(covered.left() - 1, inner.bottom())),
        QRect(QPoint(covered.right() + 1, inner.top()), QPoint(inner.right(), inner.bottom())),
        QRect(QPoint(inner.left(), inner.top()), QPoint(inner.right(), covered.top() - 1)),
        QRect(QPoint(inner.left(), covered.bottom() + 1), QPoint(inner.right(), inner.bottom())),
    };
    QRect best;
    for (const QRect& side : sides) {
        const QRect part = side.intersected(inner);
        if (part.width() >= 10 && part.height() >= 10 &&
            part.width() * part.height() > best.width() * best.height()) {
            best = part;
        }
    }
    return best;
}

// Whether each cell of `layout` shows its colour (the mean of its middle,
// within 25 per channel) at its place in the picture the surface shows,
// the picture keeping the mosaic's shape; the self view at `covered` lies
// over it.
::testing::AssertionResult showsCells(const QImage& screen, const QRect& surface,
                                      const QRect& covered, const Layout& layout) {
    const QRect picture = pictureIn(screen, surface);
    if (picture.isEmpty()) {
        return ::testing::AssertionFailure() << "no picture in the surface";
    }
    const double shape = double(picture.width()) / picture.height();
    const double mosaic = double(kMosaicWidth) / kMosaicHeight;
    if (std::abs(shape - mosaic) > 0.03 * mosaic) {
        return ::testing::AssertionFailure()
               << "the picture " << picture.width() << "x" << picture.height() << " at ("
               << picture.x() << ", " << picture.y() << ") is not the mosaic's shape";
    }
    const double sx = double(picture.width()) / kMosaicWidth;
    const double sy = double(picture.height()) / kMosaicHeight;
    std::ostringstream wrong;
    for (const auto& cell : layout.cells) {
        const QRect place(picture.x() + int(cell.x * sx), picture.y() + int(cell.y * sy),
                          int(cell.width * sx), int(cell.height * sy));
        const QRect middle = readablePart(place, covered);
        if (middle.isEmpty()) {
            wrong << cell.colour << " at (" << cell.x << ", " << cell.y << ") is covered; ";
            continue;
        }
        const QColor colour(QString::fromLatin1(cell.colour).replace(QLatin1String("0x"),
                                                                   QLatin1String("#")));
        const auto is = zvcontrols::test::meanColourIs(screen, middle, colour, 25);
        if (!is) {
            wrong << cell.colour << " at (" << cell.x << ", " << cell.y << "): " << is.message()
                  << "; ";
        }
    }
    if (!wrong.str().empty()) {
        return ::testing::AssertionFailure() << wrong.str();
    }
    return ::testing::AssertionSuccess();
}

// The engine's video is a mosaic of its participants, one solid colour
// each, in the cells of the layout last requested: after each layout
// button's request, each colour shows at its cell in the main video.
TEST_F(OrvoMeetingRealPeer, EachLayoutShowsEachParticipantAtItsCell) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(joinMeeting(layoutOptions()));
    if (IsSkipped()) {
        return;
    }
    std::optional<VideoReceiver> ours;
    for (const auto& entry : engine_->Trace()) {
        if (entry.received && entry.startLine.rfind("INVITE ", 0) == 0) {
            const auto body = entry.text.find("\n\n");
            ours = videoReceiverOf(body == std::string::npos ? "" : entry.text.substr(body + 1));
            if (ours) {
                break;
            }
        }
    }
    ASSERT_TRUE(ours) << logs();
    const QString primary = QStringLiteral("Main video");
    std::vector<std::string> expected = requested();
    std::unique_ptr<QProcess> ffmpeg;
    for (const Layout& layout : namedLayouts()) {
        SCOPED_TRACE(layout.button);
        ASSERT_NO_FATAL_FAILURE(choose(layout, expected));
        // The engine's mosaic follows the request, from its answer's video
        // port.
        if (ffmpeg) {
            ffmpeg->kill();
            ffmpeg->waitForFinished();
        }
        ffmpeg = orvo::test::sendRtp(
            *session_,
            {{orvo::test::mosaicSource(layout.cells), true, ours->payloadType, kEngineVideo,
              QStringLiteral("%1:%2").arg(ours->address).arg(ours->port)}},
            QLatin1String(zor::net::test::IsolatedVeth::kPeerAddress), kPeerSeconds);
        ASSERT_EQ(ffmpeg->state(), QProcess::Running)
            << session_->log(QStringLiteral("ffmpeg")).toStdString();
        std::string last;
        const bool shown = waitFor([&] {
            const QRect surface = shownAt(primary);
            if (surface.isEmpty()) {
                last = "the main video does not show";
                return false;
            }
            const QRect pip = shownAt(QStringLiteral("Picture in picture"));
            const auto is = showsCells(session_->captureScreen(), surface, pip, layout);
            last = is ? "" : is.message();
            return bool(is);
        });
        session_->keepCapture(window_, QStringLiteral("orvo-meeting-layout-%1")
                                           .arg(QString::fromLatin1(layout.name).toLower()));
        EXPECT_TRUE(shown) << last << "\n"
                           << session_->log(QStringLiteral("ffmpeg")).toStdString() << logs();
    }
    if (ffmpeg) {
        ffmpeg->kill();
        ffmpeg->waitForFinished();
    }
}

// The engine transcribes the meeting (its answer names the captions'
// language) and carries real-time text: captions, the messages with
// negative ids, show in the transcript side bar one row each, in the order
// they came, with the speaker's name ("Unknown" without one); a revised
// caption changes its row; a message with a positive id is chat and stays
// out of the transcript.
TEST_F(OrvoMeetingRealPeer, CaptionsShowInTheTranscriptInOrder) {
    VELMORA_NET_ISOLATED(.veth = true);
    EngineOptions options;
    ASSERT_NO_FATAL_FAILURE(carryText(options, "Zelvane-STT-Language: en-US\n"));
    ASSERT_NO_FATAL_FAILURE(joinMeeting(options));
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(findOurText());

    const QString show = QStringLiteral("Show transcript");
    const QString hide = QStringLiteral("Hide transcript");
    ASSERT_TRUE(waitFor([&] { return shows(show) || shows(hide); })) << logs();
    if (shows(show)) {
        ASSERT_TRUE(click(show)) << logs();
    }
    ASSERT_TRUE(waitFor([&] { return shows(hide); })) << logs();

    // The transcript's rows as "speaker: words" (the time between left out).
    const auto rows = [&] {
        QStringList shown;
        for (const QString& line :
             read({QStringLiteral("Transcript::shown texts")}).lines) {
            if (!line.startsWith(QLatin1String("text list item|"))) {
                continue;
            }
            const QString row = line.section(QLatin1Char('|'), 1);
            const int comma = row.indexOf(QLatin1String(", "));
            const int colon = row.indexOf(QLatin1String(": "), comma);
            if (comma < 0 || colon < 0) {
                shown.push_back(row);
                continue;
            }
            shown.push_back(row.left(comma) + row.mid(colon));
        }
        return shown;
    };
    const struct Step {
        const char* what;
        std::vector<std::tuple<int, std::string, std::string, bool>> sent;
        QStringList rows;
    } steps[] = {
        {"Bob speaks",
         {{-1, "Bob Stone", "Good morning", false}},
         {"Bob Stone: Good morning"}},
        {"a chat line, then Carol and a speaker without a name",
         {{5, "Bob Stone", "see the agenda", false},
          {-2, "Carol", "Morning Bob", false},
          {-3, "", "Who joined?", false}},
         {"Bob Stone: Good morning", "Carol: Morning Bob", "Unknown: Who joined?"}},
        {"Bob's caption revised",
         {{-1, "Bob Stone", "Good morning, everyone", true}},
         {"Bob Stone: Good morning, everyone", "Carol: Morning Bob", "Unknown: Who joined?"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const auto& [id, author, words, edit] : step.sent) {
            ASSERT_TRUE(sendText(id, author, words, edit));
        }
        QStringList last;
        EXPECT_TRUE(waitFor([&] {
            last = rows();
            return last == step.rows;
        })) << last.join(QLatin1String(" / ")).toStdString() << "\n"
            << logs();
    }
    session_->keepCapture(window_, "orvo-meeting-transcript");
}

// Chat in the meeting travels as real-time text with positive ids (the
// engine accepts chat): Bob's message shows in the chat, its link asks
// before it opens (Cancel opens nothing); ours goes out on the text stream
// and shows once the engine returns it, as a focus does.
TEST_F(OrvoMeetingRealPeer, ChatGoesBothWaysAndALinkAsksBeforeItOpens) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(joinChat());
    if (IsSkipped()) {
        return;
    }
    const QString link = QStringLiteral("https://example.test/agenda");
    ASSERT_TRUE(sendText(7, "Bob Stone", "the agenda: " + link.toStdString()));
    QStringList last;
    EXPECT_TRUE(waitFor([&] {
        last = chatRows();
        return last.size() == 1 && last[0].contains(QStringLiteral("Bob Stone")) &&
               last[0].contains(link);
    })) << last.join(QLatin1String(" / ")).toStdString() << logs();

    // The link asks first, showing the whole address: Cancel opens nothing,
    // Open hands it to the desktop's browser (a handler of the session's
    // own that writes down what it gets).
    const QString opened = session_->home() + QStringLiteral("/opened.txt");
    ASSERT_NO_FATAL_FAILURE(installBrowser(opened));
    const QRect list = shownAt(QStringLiteral("Chat messages"));
    ASSERT_FALSE(list.isEmpty()) << logs();
    // The row's author line: it selects the row without following a link.
    ASSERT_TRUE(clickAt(QRect(list.x() + 12, list.y() + 2, 24, 8))) << logs();
    // The reader's names write ":" as "\\:".
    const QString shown = QString(link).replace(QLatin1Char(':'), QStringLiteral("\\:"));
    for (const char* answer : {"Cancel", "Open"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(xdotool(*session_, {"key", "Return"}));
        ASSERT_TRUE(appears(shown)) << logs();
        ASSERT_TRUE(press(QString::fromLatin1(answer))) << logs();
        ASSERT_TRUE(waitFor([&] { return !shows(shown); })) << logs();
    }
    const auto handed = [&] {
        QFile file(opened);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(waitFor([&] { return !handed().isEmpty(); }));
    // Once, from Open alone: a second hand-over would have come by now.
    QThread::msleep(1000);
    EXPECT_EQ(handed(), link + QLatin1Char('\n'));

    const auto typed = read({kChatField + QStringLiteral("::text=hello from Alice")});
    ASSERT_TRUE(typed.lines.contains(QStringLiteral("typed ") + kChatField)) << text(typed) << logs();
    ASSERT_TRUE(click(QStringLiteral("Send"), QStringLiteral("push button"))) << logs();
    EXPECT_TRUE(waitFor([&] {
        return receivedText().find("hello from Alice") != std::string::npos;
    })) << receivedText() << logs();
    ASSERT_TRUE(sendText(1, "Alice", "hello from Alice"));
    EXPECT_TRUE(waitFor([&] {
        last = chatRows();
        return last.size() == 2 && last[1].contains(QStringLiteral("hello from Alice"));
    })) << last.join(QLatin1String(" / ")).toStdString() << logs();
}

// Bob writes in the chat under a name holding markup, and markup: his row
// shows both as they came, the program never opens /dev/zero and gains
// under 300 MB while it shows them.
TEST_F(OrvoMeetingRealPeer, AChatMessageWithMarkupShowsAsItCame) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(joinChat());
    if (IsSkipped()) {
        return;
    }
    orvo::test::ProgramWatch watch(orvo_->processId(), orvo::test::kPeerTextGrowthKiB);
    ASSERT_TRUE(watch.started()) << watch.opens.why().toStdString();
    const QString zero = QStringLiteral("/dev/zero");

    const std::string words = std::string("<b>look</b> ") + kMarkupName;
    ASSERT_TRUE(sendText(7, kMarkupName, words));
    // The row as "author: message".
    const QString row =
        QString::fromUtf8(kMarkupName) + QStringLiteral(": ") + QString::fromStdString(words);
    QStringList last;
    EXPECT_TRUE(waitFor([&] {
        if (watch.memory.capped()) {
            return true;
        }
        last = chatRows();
        return last == QStringList{row};
    })) << last.join(QLatin1String(" / ")).toStdString() << logs();
    ASSERT_FALSE(watch.memory.capped()) << watch.summary(zero);
    session_->keepCapture(window_, "orvo-meeting-markup-chat");
    watch.opens.detach();
    std::cout << watch.summary(zero);
    EXPECT_LT(watch.memory.peakKiB() - watch.atRest, orvo::test::kPeerTextGrowthKiB);
    EXPECT_EQ(watch.opens.opens(zero), 0) << watch.summary(zero);
}

}  // namespace
