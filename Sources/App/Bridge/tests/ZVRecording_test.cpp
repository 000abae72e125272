// The recording and transcription wrappers: a local recording of a real call
// with SIPp (the engine on a private PulseAudio daemon, in the test's own
// network namespace), read back by ffprobe; the notification table; the
// call-text history settings of a real engine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include <ZVME/ZVMECSTASessions.h>
#include <ZVME/ZVMECall.h>
#include <ZVME/ZVMECalls.h>
#include <ZVME/ZVMEEndpoint.h>
#include <ZVME/ZVMERecordingNotificationService.h>
#include <ZVME/ZVMERecordingSession.h>
#include <ZVME/ZVMETextHistorySettings.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVRecordingManager.h"
#include "App/Bridge/ZVRecordingNotificationService.h"
#include "App/Bridge/ZVTranscriptionManager.h"
#include "BridgeTestEngine.h"
#include "Core/Base/Log.h"
#include "Core/Base/NotificationCenter.h"
#include "IsolatedNetwork.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "RealPeerCallSupport.h"
#include "SippPeer.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using orvo::test::waitUntil;

// Audio and video taken, the offer's other streams refused.
const std::string kPeerSdp =
    "v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
    "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n"
    "m=video 6002 RTP/AVP 101\na=rtpmap:101 H264/90000\n"
    "a=fmtp:101 profile-level-id=42e01f; packetization-mode=1\na=sendrecv\n"
    "m=application 0 UDP/BFCP *\n"
    "m=application 0 RTP/AVP 98\n"
    "m=text 0 RTP/AVP 98\n";

// Answers the INVITE with kPeerSdp, takes the recording notices (INFO) the
// engine sends while it records, then the BYE.
const std::string kPeerHead =
    "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]sipp[call_number]\n[last_Call-ID:]\n"
    "[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\n";
// In the dialog: the To already carries the tag.
const std::string kPeerReply =
    "\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
    "Content-Length: 0\n\n";
// The label wait starts a loop: SIPp answers an optional INFO at label info and jumps back, so the
// number of recording notices doesn't matter. The BYE is the mandatory message that ends the loop,
// and its reply jumps to end, past the info branch. The first reply adds a To tag because an
// initial INVITE carries none. The string is joined from the constants above it, which works
// because globals of one source file are initialised in order of definition; moved above them, it
// would read strings not yet built.
const std::string kPeerScenario =
    "  <recv request=\"INVITE\"/>\n"
    "  <send><![CDATA[\nSIP/2.0 200 OK\n" +
    kPeerHead + "Content-Type: application/sdp\nContent-Length: [len]\n\n" + kPeerSdp +
    "]]></send>\n"
    "  <recv request=\"ACK\"/>\n"
    "  <label id=\"wait\"/>\n"
    "  <recv request=\"INFO\" optional=\"true\" next=\"info\"/>\n"
    "  <recv request=\"BYE\"/>\n"
    "  <send next=\"end\"><![CDATA[" +
    kPeerReply +
    "]]></send>\n"
    "  <label id=\"info\"/>\n"
    "  <send next=\"wait\"><![CDATA[" +
    kPeerReply +
    "]]></send>\n"
    "  <label id=\"end\"/>\n";

// The application's log lines while it lives.
class LogCapture {
public:
    // The sink holds a plain this, so the object has to stay in place until its destructor resets
    // the sink; the mutex member already rules out copies and moves. A line is stored as the level
    // number, a space and the text, so one of level 2 begins with "2 ".
    LogCapture() {
        orvo::setLogSink([this](orvo::LogLevel level, std::string_view line) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(std::to_string(int(level)) + " " + std::string(line));
        });
    }
    ~LogCapture() { orvo::resetLogSink(); }
    bool has(const std::string& part) const {
        const std::lock_guard lock(mutex_);
        for (const std::string& line : lines_) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct Changes : orvo::ZVRecordingSessionDelegate {
    // Turns a change into "state/reason", so that a whole run can be compared as one list. The
    // session pointer must be set before the delegate is attached; left null, the identity check
    // would fail at the first change.
    void recordingSessionDidChangeState(orvo::ZVRecordingSession* from, int state,
                                        int reason) override {
        EXPECT_EQ(from, session);
        seen.push_back(std::to_string(state) + "/" + std::to_string(reason));
    }
    orvo::ZVRecordingSession* session = nullptr;
    std::vector<std::string> seen;
};

// The bytes of the files in a recording's folder.
std::uintmax_t bytesIn(const std::string& folder) {
    // With an error_code, a folder that can't be opened gives an end iterator instead of an
    // exception. A folder that does not exist yet therefore counts as 0 bytes, and callers can
    // poll for it. Subfolders are not entered.
    std::error_code ec;
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec)) {
            bytes += entry.file_size(ec);
        }
    }
    return bytes;
}

QString describe(const std::optional<orvo::AppError>& error) {
    return error ? orvo::localizedDescription(*error) : QString("ok");
}

TEST(ZVRecordingRealPeer, ACallIsRecordedPausedResumedAndStopped) {
    if (!zor::sip::test::HaveSipp() || !zor::sip::test::HaveProgram("ffprobe")) {
        GTEST_SKIP() << zor::sip::test::kSippMissing << ", or ffprobe missing";
    }
    VELMORA_NET_ISOLATED(.veth = true);
    zor::platform::test::PulseAudioServer pulse;
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    facade::test::PulseSoundDevices sound;
    zor::test::TempDir dir;
    orvo::test::BridgeTestEngine engine("RecordingCall");
    ASSERT_EQ(engine.error(), nullptr);
    std::shared_ptr<ZVMEEndpoint> endpoint = engine.root()->endpoint();
    ASSERT_NE(endpoint, nullptr);
    std::shared_ptr<ZVMECalls> calls = endpoint->calls();
    ASSERT_TRUE(waitUntil([&] { return calls->isNewCallAllowed(); }, 30000));

    orvo::ZVRecordingManager manager(endpoint->recordingManager());
    // The service needs CSTA: refused (and logged) while it is off.
    LogCapture log;
    orvo::ZVRecordingNotificationService service(endpoint->recordingNotificationService());
    // The engine's setters return null for success. The same setStart(true) runs twice: with CSTA
    // off the wrapper stays stopped and logs a line, with CSTA on it starts. The log capture is
    // created before the first attempt, or the refusal would be missed.
    ASSERT_EQ(endpoint->CSTASessions()->setCSTASettings(false), nullptr);
    service.setStart(true);
    EXPECT_FALSE(service.isStarted());
    EXPECT_TRUE(log.has("2 ") && log.has("[Error description: Can't activate. CSTA is disabled]"));
    ASSERT_EQ(endpoint->CSTASessions()->setCSTASettings(true), nullptr);
    service.setStart(true);
    EXPECT_TRUE(service.isStarted());
    QStringList local;
    QObject context;
    orvo::NotificationCenter::defaultCenter().observe(
        orvo::ZVLocalRecordingStateChanged, &context, [&](const orvo::Notification& posted) {
            EXPECT_EQ(posted.sender, nullptr);
            const auto info = posted.userInfo.value(orvo::kZVRecordingServiceKeyInfo)
                                  .value<orvo::ZVRecordingNotificationInfo>();
            EXPECT_NE(std::dynamic_pointer_cast<ZVMERecordingSession>(info.senderProxy()), nullptr);
            local << QString("%1/%2").arg(info.state()).arg(info.reason());
        });

    // The folder: refusals handed out and logged, the folder kept.
    std::optional<orvo::AppError> error;
    const std::string records = dir.Path("records");
    manager.setStorageRoot(QString::fromStdString(records), &error);
    EXPECT_EQ(describe(error), "ok");
    const std::string file = dir.Write("a-file", "x");
    manager.setStorageRoot(QString::fromStdString(file), &error);
    EXPECT_NE(describe(error), "ok");
    // The error variable still holds the refusal of the plain file when this is called, and reads
    // "ok" afterwards: a call that succeeds also clears what an earlier one left.
    EXPECT_EQ(manager.storageRoot(&error), QString::fromStdString(records));
    EXPECT_EQ(describe(error), "ok");

    // Outside a call: no session, the engine's reason handed out and logged.
    EXPECT_EQ(manager.createSession(&error), nullptr);
    EXPECT_EQ(describe(error), "Failed to start recording a meeting. No active call.");
    EXPECT_TRUE(
        log.has("2 ") &&
        log.has("[Error description: Failed to start recording a meeting. No active call.]"));

    const std::uint16_t port = zor::sip::test::FreeSipPort();
    const std::string trace = dir.Path("peer.log");
    zor::test::WriteWholeFile(dir.Path("peer.xml"), zor::sip::test::SippScenario(kPeerScenario));
    auto peer = zor::sip::test::StartSippFile(dir.Path("peer.xml"), port, trace, 60);
    ASSERT_TRUE(peer->Started());
    ZVMEErrorPtr callError;
    std::shared_ptr<ZVMECall> call =
        calls->createNewCall("sip:bob@127.0.0.1:" + std::to_string(port), std::nullopt, &callError);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->invite(), nullptr);
    // Without a call createSession() was refused above, so the call has to reach this state before
    // a session is asked for.
    ASSERT_TRUE(waitUntil([&] { return call->state() == 10; }, 30000));

    std::unique_ptr<orvo::ZVRecordingSession> session = manager.createSession(&error);
    ASSERT_NE(session, nullptr) << describe(error).toStdString();
    auto changes = std::make_shared<Changes>();
    changes->session = session.get();
    session->setDelegate(changes);
    std::string folder;
    // The session's key is the path of its folder, used below to measure the bytes written and to
    // find session.mp4.
    ASSERT_EQ(session->recordingSession()->key(&folder), nullptr);
    EXPECT_FALSE(session->isActive());
    EXPECT_TRUE(session->start());
    EXPECT_TRUE(session->isActive());
    // Media written to the file being recorded, before and after the pause.
    ASSERT_TRUE(waitUntil([&] { return changes->seen.size() >= 1 && bytesIn(folder) > 0; }, 30000));
    session->pause();
    // The new state can be read as soon as pause() returns, while the delegate is waited for.
    // Resuming after the second change has arrived keeps the order of the list compared below
    // fixed.
    EXPECT_EQ(session->state(), 2);
    ASSERT_TRUE(waitUntil([&] { return changes->seen.size() >= 2; }, 30000));
    EXPECT_TRUE(session->start());
    // The size is read after the resume and the wait asks for growth on top of it: with 50000
    // bytes here, 50001 would do. This shows that media is written after the pause, not just that
    // the state changed.
    const std::uintmax_t paused = bytesIn(folder);
    ASSERT_TRUE(
        waitUntil([&] { return changes->seen.size() >= 3 && bytesIn(folder) > paused; }, 30000));
    session->stop();
    EXPECT_EQ(session->state(), 3);
    EXPECT_FALSE(session->start());  // refused once stopped
    EXPECT_TRUE(waitUntil([&] { return changes->seen.size() >= 4; }));
    // Start, pause, resume and stop give one entry each. The start() refused after stop() is
    // expected to add none, so the list has to match exactly.
    EXPECT_EQ(changes->seen, (std::vector<std::string>{"1/0", "2/0", "1/0", "3/0"}));
    // The notification service reports the same four changes by a way of its own, so they get
    // their own wait before the lists are compared.
    EXPECT_TRUE(waitUntil([&] { return local.size() >= 4; }, 5000));
    EXPECT_EQ(local, (QStringList{"1/0", "2/0", "1/0", "3/0"}));

    EXPECT_EQ(folder.rfind(records, 0), 0u) << folder;
    // Prints the codec name of each stream; 2>&1 adds any complaint to the output shown on
    // failure. The peer accepts PCMU sound, so finding aac means that the sound was encoded anew
    // for the file. An MP4 file normally gets its index when it is finished, so this has to follow
    // stop().
    const zor::test::ToolResult probe =
        zor::test::RunTool("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " +
                           zor::test::ShellQuote(folder + "/session.mp4") + " 2>&1");
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("h264"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("aac"), std::string::npos) << probe.output;

    // Gone: the delegate hears no more.
    session.reset();
    // Hanging up sends the BYE the scenario waits for. SIPp exits with 0 when its call ran to the
    // end; otherwise the trace is printed.
    EXPECT_EQ(call->hangup(), nullptr);
    EXPECT_EQ(peer->Wait(20s), 0) << zor::test::ReadWholeFile(trace);
    service.setStart(false);
    EXPECT_FALSE(service.isStarted());
    service.shutdown();
}

// A notification service over a facade double: each engine event and the
// notification it becomes, with the object it names.
struct ServiceDouble : ZVMERecordingNotificationService {
    std::string description() const override { return "double"; }
    bool isImplementedBy(const void*) const override { return false; }
    ZVMEErrorPtr start() override { return nullptr; }
    ZVMEErrorPtr stop() override { return nullptr; }
    bool isStarted() const override { return false; }
    void addEventHandler(std::shared_ptr<ZVMERecordingNotificationServiceEvents> h) const override {
        handlers.push_back(std::move(h));
    }
    void removeEventHandler(
        const std::shared_ptr<ZVMERecordingNotificationServiceEvents>& h) const override {
        std::erase(handlers, h);
    }
    mutable std::vector<std::shared_ptr<ZVMERecordingNotificationServiceEvents>> handlers;
};

template <class Base>
struct Named : Base {
    std::string description() const override { return "named"; }
    bool isImplementedBy(const void*) const override { return false; }
};

TEST(ZVRecordingNotificationService, EachEngineEventIsPostedWithTheObjectItNames) {
    auto facade = std::make_shared<ServiceDouble>();
    auto service = std::make_unique<orvo::ZVRecordingNotificationService>(facade);
    ASSERT_EQ(facade->handlers.size(), 1u);
    // A copy of the shared pointer, not a reference into the list: it keeps the handler alive
    // after shutdown() takes it out of the double, so the late event below still has an object to
    // be called on.
    const auto events = facade->handlers.front();
    // Only the object identity matters here: plain stand-ins for each kind.
    struct Session : Named<ZVMERecordingSession> {
        ZVMEErrorPtr open() override { return nullptr; }
        ZVMEErrorPtr play() override { return nullptr; }
        ZVMEErrorPtr start() override { return nullptr; }
        ZVMEErrorPtr pause() override { return nullptr; }
        ZVMEErrorPtr stop() override { return nullptr; }
        ZVMEErrorPtr isActive(bool*) const override { return nullptr; }
        ZVMEErrorPtr sessionType(std::int32_t*) const override { return nullptr; }
        ZVMEErrorPtr key(std::string*) const override { return nullptr; }
        std::int32_t state() const override { return 0; }
        void addEventHandler(std::shared_ptr<ZVMERecordingSessionEvents>) const override {}
        void removeEventHandler(const std::shared_ptr<ZVMERecordingSessionEvents>&) const override {
        }
    };
    const auto session = std::make_shared<Session>();
    // The state and reason pairs differ from row to row, so swapped arguments or crossed events
    // show: 2/1 can't pass for 1/2. Three rows name no object, which must arrive as a null
    // senderProxy().
    const struct {
        const char* name;
        std::function<void()> raise;
        std::shared_ptr<ZVMEObject> sender;
        int state, reason;
    } rows[] = {
        {orvo::ZVLocalRecordingStateChanged,
         [&] { events->OnLocalRecordingStateChanged(session, 1, 0); }, session, 1, 0},
        {orvo::ZVRemoteRecordingStateChanged,
         [&] { events->OnRemoteEndpointRecordingStateChanged(nullptr, 2, 1); }, nullptr, 2, 1},
        {orvo::ZVConferenceRecordingStateChanged,
         [&] { events->OnConferenceRecordingStateChanged(nullptr, 3, 0); }, nullptr, 3, 0},
        {orvo::ZVParticipantRecordingStateChanged,
         [&] { events->OnParticipantRecordingStateChanged(nullptr, 0, 1); }, nullptr, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<orvo::Notification> posted;
        QObject context;
        // Each row listens to all four names, so an event posted twice or under another row's name
        // shows up as a wrong count or name.
        for (const auto& other : rows) {
            orvo::NotificationCenter::defaultCenter().observe(
                other.name, &context, [&](const orvo::Notification& n) { posted.push_back(n); });
        }
        row.raise();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].name, row.name);
        EXPECT_EQ(posted[0].sender, nullptr);
        const auto info = posted[0]
                              .userInfo.value(orvo::kZVRecordingServiceKeyInfo)
                              .value<orvo::ZVRecordingNotificationInfo>();
        EXPECT_EQ(info.senderProxy(), row.sender);
        EXPECT_EQ(info.state(), row.state);
        EXPECT_EQ(info.reason(), row.reason);
    }
    // Shut down (and gone): the handler is removed; a late event posts nothing.
    service->shutdown();
    EXPECT_TRUE(facade->handlers.empty());
    service.reset();
    int late = 0;
    QObject context;
    orvo::NotificationCenter::defaultCenter().observe(orvo::ZVLocalRecordingStateChanged, &context,
                                                      [&](const orvo::Notification&) { ++late; });
    // Raised on the handler the test kept, after the wrapper is destroyed. The handler must cope
    // with that itself, without reaching for the service it belonged to.
    events->OnLocalRecordingStateChanged(session, 1, 0);
    EXPECT_EQ(late, 0);
}

TEST(ZVTranscriptionManager, TheFolderIsCachedAndOnlyAChangeReachesTheEngine) {
    zor::test::TempDir dir;
    orvo::test::BridgeTestEngine engine("Transcription");
    ASSERT_EQ(engine.error(), nullptr);
    const std::shared_ptr<ZVMETextHistorySettings> settings =
        engine.root()->endpoint()->textHistorySettings();
    ASSERT_NE(settings, nullptr);
    orvo::ZVTranscriptionManager manager(settings);
    const QString byDefault = QString::fromStdString(settings->defaultHistoryRoot());
    ASSERT_FALSE(byDefault.isEmpty());
    EXPECT_EQ(manager.storageRoot(), byDefault);

    // The same folder again sends nothing: a change behind the wrapper stays.
    const std::string elsewhere = dir.MakeDirectory("elsewhere");
    // Written to the engine directly, so the manager's cache still says byDefault. Setting
    // byDefault again equals the cache and is dropped; had it been sent, the engine would no
    // longer hold elsewhere. The manager answers from its cache, so the two differ until a new
    // folder is set.
    settings->setHistoryRoot(elsewhere);
    manager.setStorageRoot(byDefault);
    EXPECT_EQ(settings->historyRoot(), elsewhere);
    EXPECT_EQ(manager.storageRoot(), byDefault);
    const std::string chosen = dir.MakeDirectory("chosen");
    manager.setStorageRoot(QString::fromStdString(chosen));
    EXPECT_EQ(settings->historyRoot(), chosen);
    EXPECT_EQ(manager.storageRoot(), QString::fromStdString(chosen));

    for (const bool on : {true, false, true}) {
        manager.setAutosaveEnabled(on);
        EXPECT_EQ(manager.isAutosaveEnabled(), on);
        EXPECT_EQ(settings->isAutosaveEnabled(), on);
    }
    EXPECT_EQ(manager.format(), 0u);
    // Unlike the folder and autosave, the format stays in the manager: it reads back 3 while the
    // engine's document type is still 0.
    manager.setFormat(3);
    EXPECT_EQ(manager.format(), 3u);
    EXPECT_EQ(settings->documentType(), 0);
}

}  // namespace
