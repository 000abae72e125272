// The call center and its sessions over a real engine against baresip and
// SIPp in the test's own network namespace: an outgoing session through
// hold and hang-up, incoming calls answered and rejected, a far-end
// transfer that replaces the room's call, and the refusal of a second
// ringing call and of WebRTC presentation calls.
#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVSIPService.h"
#include "BridgeBaresipFixture.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "SippPeer.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using orvo::ZVCallCenter;
using orvo::ZVCallSessionPtr;
using orvo::test::waitUntil;

struct Contact : orvo::ZVSimpleContact {
    explicit Contact(QString url) : url_(std::move(url)) {}
    QString displayName() const override { return QStringLiteral("Alice"); }
    QString url() const override { return url_; }
    bool isEqualToContact(const orvo::ZVSimpleContact* other) const override {
        return other && other->url() == url_;
    }
    QString url_;
};

struct Screens : orvo::ZVCallCenterDelegate {
    void callCenterWaitAnswer(const orvo::ZVCallCenterAnswerPtr& a) override {
        answers.push_back(a);
    }
    void callCenterWaitAnswerFailed(const orvo::ZVCallCenterAnswerPtr&, double) override {
        ++failedWaits;
    }
    void callCenterWillOpenSession(const ZVCallSessionPtr&) override {}
    void callCenterDidOpenSession(const ZVCallSessionPtr& s) override { opened.push_back(s); }
    void callCenterSessionFailed(const ZVCallSessionPtr&, const orvo::AppError&) override {
        ++failedSessions;
    }
    std::vector<orvo::ZVCallCenterAnswerPtr> answers;
    std::vector<ZVCallSessionPtr> opened;
    int failedWaits = 0;
    int failedSessions = 0;
};

// The statuses of a session's state notifications, each run kept once.
struct SessionStatuses {
    SessionStatuses() {
        orvo::NotificationCenter::defaultCenter().observe(
            orvo::kZVCallSessionDidChangeStateNotification, &context,
            [this](const orvo::Notification& n) {
                const int status = n.userInfo.value(orvo::kZVCallSessionCallStatusKey).toInt();
                if (statuses.empty() || statuses.back() != status) {
                    statuses.push_back(status);
                }
            });
    }
    bool reached(int status) const { return !statuses.empty() && statuses.back() == status; }
    QObject context;
    std::vector<int> statuses;
};

struct Posted {
    explicit Posted(const char* name) {
        orvo::NotificationCenter::defaultCenter().observe(
            name, &context, [this](const orvo::Notification& n) { infos.push_back(n.userInfo); });
    }
    QObject context;
    std::vector<QVariantMap> infos;
};

class ZVCallCenterBaresipRealPeer : public orvo::test::BridgeBaresipFixture {
protected:
    void startCenter(const std::string& profile) {
        ASSERT_NO_FATAL_FAILURE(startPeers(profile));
        center = std::make_unique<ZVCallCenter>(endpoint, nullptr, clock);
        center->setDelegate(screens);
    }
    void TearDown() override {
        center.reset();
        BridgeBaresipFixture::TearDown();
    }
    bool reaches(const SessionStatuses& trail, int status) {
        return waitUntil([&] { return trail.reached(status); }, kWaitMs);
    }
    // baresip dials us; the answer the screens were handed.
    orvo::ZVCallCenterAnswerPtr ringing() {
        const std::size_t before = screens->answers.size();
        if (!dialledByPeer()) {
            return nullptr;
        }
        if (!waitUntil([&] { return screens->answers.size() > before; }, kWaitMs)) {
            ADD_FAILURE() << "the screens were not asked";
            return nullptr;
        }
        return screens->answers.back();
    }

    orvo::ManualAppClock clock;
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::unique_ptr<ZVCallCenter> center;
};

// We call baresip through the call center: the session's statuses through
// our hold and resume to our hang-up, after which the call center lets the
// session go.
TEST_F(ZVCallCenterBaresipRealPeer, OutgoingSessionStatuses) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startCenter("OrvoCenterOut"));
    SessionStatuses trail;
    center->call(std::make_shared<Contact>(QString::fromStdString(peerUri())), 0, false, false);
    ASSERT_EQ(screens->opened.size(), 1u);
    const ZVCallSessionPtr session = screens->opened.front();
    peerEvent("CALL_INCOMING");
    ASSERT_TRUE(reaches(trail, 3)) << testing::PrintToString(trail.statuses) << logs();
    ASSERT_TRUE(peer->Accept().ok) << logs();
    ASSERT_TRUE(reaches(trail, 1)) << testing::PrintToString(trail.statuses) << logs();
    EXPECT_TRUE(session->isCallActive());
    session->hold();
    ASSERT_TRUE(reaches(trail, 5)) << testing::PrintToString(trail.statuses);
    EXPECT_TRUE(session->onHold());
    session->resume();
    ASSERT_TRUE(reaches(trail, 1)) << testing::PrintToString(trail.statuses);
    session->hangup();
    ASSERT_TRUE(reaches(trail, 8)) << testing::PrintToString(trail.statuses) << logs();
    peerEvent("CALL_CLOSED");
    EXPECT_EQ(trail.statuses, (std::vector<int>{9, 10, 3, 1, 5, 1, 8}));
    EXPECT_TRUE(waitUntil([&] { return center->numberOfActiveSessions() == 0; }, kWaitMs));
}

// baresip calls us: the screens' answer accepts (a session, established at
// baresip) or rejects (603 at baresip); either way the call leaves the cache.
TEST_F(ZVCallCenterBaresipRealPeer, IncomingAnsweredAndRejected) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startCenter("OrvoCenterIn"));
    const struct {
        int code;
        const char* atBaresip;
        const char* closedWith;
        int sessions;
    } rows[] = {{0, "CALL_ESTABLISHED", nullptr, 1}, {1, "CALL_CLOSED", "603", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const auto answer = ringing();
        ASSERT_NE(answer, nullptr);
        EXPECT_NE(center->callFromCacheByID(answer->callID()), nullptr);
        EXPECT_EQ(answer->calleeIdentifier().isEmpty(), false);
        answer->setAudioOnly(true);
        answer->setAnswer(row.code);
        EXPECT_EQ(center->callFromCacheByID(answer->callID()), nullptr);
        EXPECT_FALSE(center->hasAnswerRequest(answer->callID()));
        const auto event = peerEvent(row.atBaresip);
        if (row.closedWith) {
            EXPECT_NE(event.param.find(row.closedWith), std::string::npos) << event.param;
        }
        EXPECT_EQ(center->numberOfActiveSessions(), row.sessions);
        if (row.sessions) {
            const ZVCallSessionPtr session = center->sessions().front();
            ASSERT_TRUE(waitUntil([&] { return session->isCallActive(); }, kWaitMs));
            EXPECT_TRUE(session->isAudioOnly());
            ASSERT_TRUE(peer->Hangup().ok) << logs();
            peerEvent("CALL_CLOSED");
            EXPECT_TRUE(waitUntil([&] { return center->numberOfActiveSessions() == 0; }, kWaitMs));
        }
    }
    EXPECT_EQ(screens->failedSessions, 0);
}

// baresip, called through the call center, transfers us to a second
// baresip: the new call becomes the room's call and the session lives on.
TEST_F(ZVCallCenterBaresipRealPeer, TransferReplacesTheRoomsCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startCenter("OrvoCenterTransfer"));
    zor::sip::test::BaresipPeer& carol = addPeer("carol");
    ASSERT_TRUE(carol.Ready());
    center->call(std::make_shared<Contact>(QString::fromStdString(peerUri())), 0, false, false);
    ASSERT_EQ(screens->opened.size(), 1u);
    const ZVCallSessionPtr session = screens->opened.front();
    const auto first = session->call();
    peerEvent("CALL_INCOMING");
    ASSERT_TRUE(peer->Accept().ok) << logs();
    ASSERT_TRUE(waitUntil([&] { return session->isCallActive(); }, kWaitMs)) << logs();

    ASSERT_TRUE(peer->Transfer(carol.Uri()).ok) << logs();
    const auto room = std::dynamic_pointer_cast<orvo::ZVP2PCallRoom>(session->room());
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(waitUntil([&] { return room->transferedCall() != nullptr; }, kWaitMs)) << logs();
    EXPECT_FALSE(carol.WaitEvent("CALL_INCOMING", std::chrono::milliseconds(kWaitMs)).type.empty())
        << logs();
    ASSERT_TRUE(carol.Accept().ok) << logs();
    ASSERT_TRUE(
        waitUntil([&] { return session->call() != first && session->isCallActive(); }, kWaitMs))
        << logs();
    EXPECT_EQ(session->remoteURL().toStdString(), carol.Uri());
    // The first call's end did not end the session.
    EXPECT_TRUE(waitUntil([&] { return first->status() == orvo::ZVCallStatusFinished; }, kWaitMs));
    EXPECT_EQ(center->numberOfActiveSessions(), 1);
    // The hang-up is queued on the GUI loop: it ends carol's call while the
    // loop runs, before carol is waited for without it.
    const auto second = session->call();
    session->hangup();
    EXPECT_TRUE(waitUntil([&] { return second->status() == orvo::ZVCallStatusFinished; }, kWaitMs))
        << logs();
    EXPECT_FALSE(carol.WaitEvent("CALL_CLOSED", std::chrono::milliseconds(kWaitMs)).type.empty())
        << logs();
    EXPECT_TRUE(waitUntil([&] { return center->numberOfActiveSessions() == 0; }, kWaitMs));
}

// The user hangs up while the transfer target still rings: the ringing
// call ends too (carol sees it close) and so does the session.
TEST_F(ZVCallCenterBaresipRealPeer, HangUpWhileTheTransferRingsEndsBothCalls) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startCenter("OrvoCenterTransferHangUp"));
    zor::sip::test::BaresipPeer& carol = addPeer("carol");
    ASSERT_TRUE(carol.Ready());
    center->call(std::make_shared<Contact>(QString::fromStdString(peerUri())), 0, false, false);
    ASSERT_EQ(screens->opened.size(), 1u);
    const ZVCallSessionPtr session = screens->opened.front();
    peerEvent("CALL_INCOMING");
    ASSERT_TRUE(peer->Accept().ok) << logs();
    ASSERT_TRUE(waitUntil([&] { return session->isCallActive(); }, kWaitMs)) << logs();
    ASSERT_TRUE(peer->Transfer(carol.Uri()).ok) << logs();
    const auto room = std::dynamic_pointer_cast<orvo::ZVP2PCallRoom>(session->room());
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(waitUntil([&] { return room->transferedCall() != nullptr; }, kWaitMs)) << logs();
    const auto ringing = room->transferedCall();
    ASSERT_FALSE(carol.WaitEvent("CALL_INCOMING", std::chrono::milliseconds(kWaitMs)).type.empty())
        << logs();
    // Our own hang-up is no missing number.
    const Posted noNumber(orvo::kZVP2PCallRoomVideoNumberDoesNotExistNotification);
    session->hangup();
    EXPECT_TRUE(waitUntil([&] { return ringing->status() == orvo::ZVCallStatusFinished; }, kWaitMs))
        << ringing->status() << logs();
    EXPECT_FALSE(carol.WaitEvent("CALL_CLOSED", std::chrono::milliseconds(kWaitMs)).type.empty())
        << logs();
    EXPECT_TRUE(waitUntil([&] { return center->numberOfActiveSessions() == 0; }, kWaitMs));
    EXPECT_TRUE(noNumber.infos.empty()) << noNumber.infos.size();
}

// SIPp calls us while baresip's call rings here: the second call gets 486
// and never reaches the screens; the first can still be answered. A WebRTC
// presentation call, with or without an offer, gets 403 from the call center
// once the engine takes it (with its TLS listener on; without, the engine
// refuses it with 406 itself); the screens never see it.
TEST_F(ZVCallCenterBaresipRealPeer, SippCallsRefused) {
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startCenter("OrvoCenterRefuse"));
    // One video line in the style of a WebRTC browser.
    const std::string webRtcVideo =
        "a=fingerprint:sha-256 4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF:3E:5D:49:6B:19:E5:7C:AB:4A:AD:"
        "B9:B1:3F:82:18:3B:54:02:12:DF\n"
        "m=video [auto_media_port] UDP/TLS/RTP/SAVPF 96\na=rtpmap:96 VP8/90000\n"
        "a=setup:actpass\na=candidate:1 1 UDP 2130706431 [local_ip] 9 typ host\n";
    const std::string webRtcClient =
        "User-Agent: WebRTC-Client/1.0\nPresentation-Conversation-Id: 77\n";
    const struct {
        const char* what;
        bool firstRinging;
        // The engine's TLS listener (secure SIP transport 0 to 2): the
        // engine takes WebRTC calls over SIP without TLS only with it on.
        int secureTransport;
        std::string headers;
        std::string offer;  // empty: an INVITE without a body
        int code;
    } rows[] = {
        {"second ringing call", true, 0, "",
         "m=audio [auto_media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n", 486},
        {"WebRTC presentation, refused by the engine without TLS", false, 0, webRtcClient, "", 406},
        {"WebRTC presentation offer", false, 1, "", webRtcVideo, 403},
        {"WebRTC client presentation without an offer", false, 1, webRtcClient, "", 403},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto networking = endpoint->networking();
        if (networking->secureSIPTransport() != row.secureTransport) {
            // The change resets the SIP listeners: down, then up again.
            ASSERT_EQ(networking->setSecureSIPSettings(std::nullopt, row.secureTransport,
                                                       std::nullopt, std::nullopt),
                      nullptr);
            ASSERT_TRUE(waitUntil([&] { return networking->state() == 1; }, kWaitMs));
            ASSERT_TRUE(waitUntil([&] { return networking->state() == 0; }, kWaitMs));
        }
        orvo::ZVCallCenterAnswerPtr first;
        if (row.firstRinging) {
            first = ringing();
            ASSERT_NE(first, nullptr);
        }
        const std::size_t asked = screens->answers.size();
        const std::string body =
            std::string(
                "  <send retrans=\"500\"><![CDATA[\n"
                "INVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
                "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
                "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n"
                "To: <sip:alice@[remote_ip]:[remote_port]>\n"
                "Call-ID: [call_id]\nCSeq: 1 INVITE\n"
                "Contact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n") +
            row.headers +
            (row.offer.empty()
                 ? std::string("Content-Length: 0\n\n")
                 : "Content-Type: application/sdp\nContent-Length: [len]\n\n"
                   "v=0\no=sipp 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n" +
                       row.offer) +
            "]]></send>\n"
            "  <recv response=\"100\" optional=\"true\"/>\n"
            "  <recv response=\"180\" optional=\"true\"/>\n"
            "  <recv response=\"183\" optional=\"true\"/>\n"
            "  <recv response=\"" +
            std::to_string(row.code) +
            "\"/>\n"
            "  <send><![CDATA[\nACK sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
            "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
            "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n"
            "[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\n"
            "Content-Length: 0\n\n]]></send>\n";
        zor::sip::test::SippOptions options;
        options.directory = dir.MakeDirectory("sipp" + std::to_string(index++));
        options.scenario = zor::sip::test::SippScenario(body);
        // Where the engine listens now ("sip:host:port").
        const std::string contact = networking->contactURL();
        const std::size_t host = contact.find(':') + 1;
        options.target = contact.substr(host, contact.find(';') - host);
        options.seconds = 20;
        zor::sip::test::SippPeer sipp(options);
        ASSERT_TRUE(sipp.Started()) << sipp.Failure();
        int status = -1;
        ASSERT_TRUE(waitUntil(
            [&] {
                status = sipp.Wait(0ms);
                return status != -1;
            },
            kWaitMs));
        EXPECT_EQ(status, 0) << sipp.Failure();
        EXPECT_EQ(screens->answers.size(), asked);
        if (first) {
            // The first call still rings and can be taken.
            EXPECT_NE(center->callFromCacheByID(first->callID()), nullptr);
            first->setAnswer(1);
            peerEvent("CALL_CLOSED");
        }
    }
}

}  // namespace

namespace {

// A call dialled while the engine registers with a SIPp registrar that
// answers after 2 s waits, and is placed once the registration reads 3.
TEST(ZVCallCenterRegistrarRealPeer, CallDialledWhileRegisteringIsPlacedWhenRegistered) {
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    zor::test::TempDir dir;
    const std::string body =
        "  <recv request=\"REGISTER\"/>\n"
        "  <pause milliseconds=\"2000\"/>\n"
        "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
        "[last_To:];tag=[pid]reg\n[last_Call-ID:]\n[last_CSeq:]\n[last_Contact:];expires=3600\n"
        "Expires: 3600\nContent-Length: 0\n\n]]></send>\n";
    zor::sip::test::SippOptions options;
    options.directory = dir.MakeDirectory("registrar");
    options.scenario = zor::sip::test::SippScenario(body);
    options.seconds = 40;
    zor::sip::test::SippPeer registrar(options);
    ASSERT_TRUE(registrar.Started()) << registrar.Failure();
    const std::string hostPort = "127.0.0.1:" + std::to_string(registrar.Port());

    // Calls need an audio device.
    zor::platform::test::PulseAudioServer pulse;
    ASSERT_FALSE(pulse.Server().empty()) << pulse.Log();
    orvo::test::BridgeTestEngine engine("OrvoCenterRegistering");
    ASSERT_EQ(engine.error(), nullptr);
    const auto endpoint = engine.root()->endpoint();
    // The engine's state events as the bridge posts them.
    const auto notifications = std::make_shared<orvo::ZVEngineNotifications>();
    endpoint->addEventHandler(notifications);
    ASSERT_TRUE(waitUntil([&] { return endpoint->calls()->isNewCallAllowed(); }));
    auto service = orvo::ZVSIPService::initWithEndpointProxy(endpoint);
    ASSERT_NE(service, nullptr);
    service->setDefaultSettings(true);
    orvo::ManualAppClock clock;
    auto center = std::make_unique<ZVCallCenter>(endpoint, service.get(), clock);
    // The registration state as each session opens.
    struct Opening : Screens {
        void callCenterWillOpenSession(const ZVCallSessionPtr&) override {
            states.push_back(center->SIPRegistrationState());
        }
        ZVCallCenter* center = nullptr;
        std::vector<int> states;
    };
    auto screens = std::make_shared<Opening>();
    screens->center = center.get();
    center->setDelegate(screens);

    service->setUserRegistration(QStringLiteral("sip:alice@127.0.0.1"), QStringLiteral("alice"),
                                 QStringLiteral("secret"), QString::fromStdString(hostPort));
    service->setIsRegistrationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return center->SIPRegistrationState() == 2; }, 10000));
    center->call(std::make_shared<Contact>(QString::fromStdString("sip:room@" + hostPort)), 0, true,
                 false);
    EXPECT_TRUE(center->pendingCallParameters());
    EXPECT_TRUE(screens->states.empty());
    ASSERT_TRUE(waitUntil([&] { return !screens->states.empty(); }, 20000)) << registrar.Failure();
    EXPECT_EQ(screens->states, std::vector<int>{3});
    EXPECT_FALSE(center->pendingCallParameters());
    ASSERT_EQ(screens->opened.size(), 1u);
    const ZVCallSessionPtr session = screens->opened.front();
    // Its INVITE left: the call is inviting.
    EXPECT_TRUE(
        waitUntil([&] { return session->call()->status() == orvo::ZVCallStatusInviting; }, 20000));
    session->hangupNow();
    // The wait was stopped: its end posts nothing.
    Posted expired(orvo::kZVCallCenterNetworkReadyTimerExpiredNotification);
    clock.advance(std::chrono::milliseconds(120000));
    EXPECT_TRUE(expired.infos.empty());
    int status = -1;
    EXPECT_TRUE(waitUntil(
        [&] {
            status = registrar.Wait(0ms);
            return status != -1;
        },
        20000));
    EXPECT_EQ(status, 0) << registrar.Failure();
    center.reset();
    service->setIsRegistrationEnabled(false);
    service.reset();
    endpoint->removeEventHandler(notifications);
}

}  // namespace

namespace {

// Shutting down ends an established call at baresip, though its session
// and call wrapper go with the call center at once.
TEST_F(ZVCallCenterBaresipRealPeer, ShutdownEndsTheCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startCenter("OrvoCenterShutdown"));
    center->call(std::make_shared<Contact>(QString::fromStdString(peerUri())), 0, true, false);
    ASSERT_EQ(screens->opened.size(), 1u);
    std::weak_ptr<orvo::ZVCallSession> session = screens->opened.front();
    peerEvent("CALL_INCOMING");
    ASSERT_TRUE(peer->Accept().ok) << logs();
    ASSERT_TRUE(waitUntil([&] { return session.lock()->isCallActive(); }, kWaitMs)) << logs();
    const std::shared_ptr<ZVMECall> proxy = session.lock()->call()->proxyObject();
    screens->opened.clear();
    center->shutdown();
    EXPECT_TRUE(session.expired());
    EXPECT_TRUE(waitUntil([&] { return proxy->state() == 17; }, 3000)) << proxy->state();
    peerEvent("CALL_CLOSED");
}

}  // namespace

namespace {

// baresip gives up before we answer: the screens hear the wait failed
// (timeout 0), their answer reads 1, and accepting it afterwards opens
// nothing.
TEST_F(ZVCallCenterBaresipRealPeer, CallerGivesUpBeforeTheAnswer) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startCenter("OrvoCenterGone"));
    const auto answer = ringing();
    ASSERT_NE(answer, nullptr);
    ASSERT_TRUE(peer->Hangup().ok) << logs();
    ASSERT_TRUE(waitUntil([&] { return screens->failedWaits == 1; }, kWaitMs)) << logs();
    EXPECT_EQ(answer->code(), 1);
    EXPECT_TRUE(center->isCallsCacheEmpty());
    EXPECT_FALSE(center->hasAnswerRequest(answer->callID()));
    answer->setAnswer(0);
    EXPECT_TRUE(screens->opened.empty());
    EXPECT_EQ(center->numberOfActiveSessions(), 0);
    EXPECT_EQ(screens->failedSessions, 0);
}

}  // namespace
