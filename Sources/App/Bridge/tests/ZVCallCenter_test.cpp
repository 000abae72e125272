// The call center over a real engine (no peer: calls go to a closed port):
// placing at once or deferring on the state notifications, the 60 s wait on
// the manual clock, the placement's failures, and shutdown.
#include <gtest/gtest.h>

#include <QObject>

#include <ZVME/ZVME.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVSIPService.h"
#include "BridgeEngineSuite.h"
#include "BridgeTestEngine.h"
#include "CapturedLog.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ZVException.h"

namespace {

using namespace std::chrono_literals;
using orvo::ZVCallCenter;
using orvo::ZVCallSessionPtr;

struct Contact : orvo::ZVSimpleContact {
    Contact(QString name, QString url) : name_(std::move(name)), url_(std::move(url)) {}
    QString displayName() const override { return name_; }
    QString url() const override { return url_; }
    bool isEqualToContact(const orvo::ZVSimpleContact* other) const override {
        return other && other->url() == url_;
    }
    QString name_, url_;
};

std::shared_ptr<Contact> bob() {
    return std::make_shared<Contact>("Alice", "sip:bob@127.0.0.1:9");
}

// What the call screens hear.
struct Screens : orvo::ZVCallCenterDelegate {
    void callCenterWaitAnswer(const orvo::ZVCallCenterAnswerPtr& a) override {
        seen.push_back("wait");
        answers.push_back(a);
    }
    void callCenterWaitAnswerFailed(const orvo::ZVCallCenterAnswerPtr&, double t) override {
        seen.push_back("wait failed " + std::to_string(static_cast<int>(t)));
    }
    void callCenterWillOpenSession(const ZVCallSessionPtr&) override { seen.push_back("will"); }
    void callCenterDidOpenSession(const ZVCallSessionPtr& s) override {
        seen.push_back("did");
        sessions.push_back(s);
    }
    void callCenterSessionFailed(const ZVCallSessionPtr&, const orvo::AppError&) override {
        seen.push_back("failed");
    }
    std::vector<std::string> seen;
    std::vector<orvo::ZVCallCenterAnswerPtr> answers;
    std::vector<ZVCallSessionPtr> sessions;
};

struct Posted {
    explicit Posted(const char* name) {
        orvo::NotificationCenter::defaultCenter().observe(
            name, &context, [this](const orvo::Notification& n) { infos.push_back(n.userInfo); });
    }
    QObject context;
    std::vector<QVariantMap> infos;
};

void postAllowed(bool allowed) {
    orvo::NotificationCenter::defaultCenter().post(
        orvo::ZVEngineNewCallAllowedStateChangedNotification, nullptr,
        orvo::dictionaryWithNewCallAllowedState(allowed, 0));
}

void postNetworking(int engineState) {
    orvo::NotificationCenter::defaultCenter().post(
        orvo::ZVEngineNetworkinglStateChangedNotification, nullptr,
        {{orvo::kZVNetworkingStateKey, engineState}});
}

void postRegistration(int state) {
    orvo::NotificationCenter::defaultCenter().post(orvo::kZVSIPServiceRegistrationStateNotification,
                                                   nullptr, {{orvo::kZVSIPServiceStateKey, state}});
}

class ZVCallCenterEngineTest : public orvo::test::BridgeEngineSuite<"OrvoCallCenter"> {
protected:
    void SetUp() override {
        BridgeEngineSuite::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        makeCenter();
    }
    void makeCenter() {
        center = std::make_unique<ZVCallCenter>(endpoint, nullptr, clock);
        center->setDelegate(screens);
    }
    void TearDown() override {
        center.reset();
        // The engine's events on the closed calls, posted to the gone center.
        orvo::test::drainPosted();
    }
    orvo::ManualAppClock clock;
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::unique_ptr<ZVCallCenter> center;
};

// Made over an engine that allows calls: CSTA sessions on, nothing pending.
TEST_F(ZVCallCenterEngineTest, Creation) {
    EXPECT_TRUE(center->isNewCallAllowed());
    EXPECT_TRUE(center->isNewSessionAllowed());
    EXPECT_TRUE(center->isNetworkConnectionAvailable());
    EXPECT_TRUE(endpoint->CSTASessions()->CSTAEnabled());
    EXPECT_FALSE(center->pendingCallParameters());
    EXPECT_EQ(center->numberOfActiveSessions(), 0);
}

// Placed at once, the session opens; the mode gives its compatibility mode;
// a second call hangs the first up at once and replaces it.
TEST_F(ZVCallCenterEngineTest, PlacedAtOnce) {
    const struct { int mode, compatibility; } rows[] = {{0, 0}, {1, 2}, {2, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        const auto before = center->sessions();
        center->call(bob(), row.mode, false, false);
        // Those before were hung up at once; they leave once finished (an
        // unanswered INVITE takes its transaction's time).
        ASSERT_EQ(center->numberOfActiveSessions(), static_cast<int>(before.size()) + 1);
        const ZVCallSessionPtr session = center->sessions().back();
        EXPECT_EQ(session->compatibilityMode(), row.compatibility);
        EXPECT_EQ(session->remoteURL(), "sip:bob@127.0.0.1:9");
        for (const auto& earlier : before) {
            EXPECT_TRUE(earlier->isCallHangup());
        }
        EXPECT_FALSE(session->isCallHangup());
    }
    EXPECT_EQ(screens->seen,
              (std::vector<std::string>{"will", "did", "will", "did", "will", "did"}));
}

// The contact's name is the caller's own: it goes on our side of the call,
// and the callee is known only by the dialled address until it answers.
TEST_F(ZVCallCenterEngineTest, ThePlacedCallNamesNoRemotePartyBeforeTheAnswer) {
    center->call(bob(), 0, true, false);
    ASSERT_EQ(center->numberOfActiveSessions(), 1);
    const ZVCallSessionPtr session = center->sessions().back();
    EXPECT_EQ(session->remoteURL(), "sip:bob@127.0.0.1:9");
    EXPECT_EQ(session->remoteDisplayName().toStdString(), "");
    EXPECT_EQ(endpoint->networking()->SIPDisplayName(), "Alice");
}

// The log shows where a call goes but never its meeting PIN, on one line
// whatever the contact's texts hold.
TEST_F(ZVCallCenterEngineTest, ThePinOfAPlacedCallStaysOutOfTheLog) {
    const struct {
        const char* name;
        const char* url;
        const char* logged;
    } rows[] = {
        {"Alice", "sip:5555:4321@127.0.0.1:9", "call to:sip:5555:***@127.0.0.1:9 name:Alice"},
        {"Alice", "sip:bob@127.0.0.1:9", "call to:sip:bob@127.0.0.1:9 name:Alice"},
        {"Al\r\nice", "sip:bob@127.0.0.1:9", "call to:sip:bob@127.0.0.1:9 name:Alice"},
    };
    for (const auto& row : rows) {
        const orvo::test::CapturedLog log;
        center->call(std::make_shared<Contact>(row.name, row.url), 0, true, false);
        EXPECT_EQ(log.count(row.logged), 1) << row.url;
        EXPECT_EQ(log.count("4321"), 0) << row.url;
        EXPECT_EQ(log.count("\n"), 0) << row.url;
    }
}

// The media directions of the opened call: audio only, video muted, both on.
TEST_F(ZVCallCenterEngineTest, MediaDirectionsOfPlacedCall) {
    const struct {
        bool audioOnly, videoMuted;
        bool offer;
        int allowedVideo;  // -1: as the engine had it
    } rows[] = {{true, false, false, 8}, {false, true, true, 9}, {false, false, true, -1}};
    for (const auto& row : rows) {
        center->call(bob(), 0, row.audioOnly, row.videoMuted);
        const auto call = center->sessions().back()->call();
        EXPECT_EQ(call->offerVideo(), row.offer);
        EXPECT_TRUE(call->acceptVideo());
        if (row.allowedVideo >= 0) {
            EXPECT_EQ(call->allowedVideoMode(), row.allowedVideo);
        } else {
            EXPECT_EQ(call->allowedAudioMode(), 15);
        }
    }
}

// Deferred while new calls are not allowed; what then places it, or lets the
// 60 s run out (posted once, nothing placed afterwards).
TEST_F(ZVCallCenterEngineTest, DeferredCall) {
    const struct Row {
        const char* what;
        std::function<void()> after;
        bool placed;
    } rows[] = {
        {"allowed again", [] { postAllowed(true); }, true},
        {"registered", [] { postRegistration(3); }, false},
        {"registered once allowed", [] { postAllowed(true), postRegistration(3); }, true},
        {"network state only", [] { postNetworking(0); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        makeCenter();
        Posted expired(orvo::kZVCallCenterNetworkReadyTimerExpiredNotification);
        postAllowed(false);
        EXPECT_FALSE(center->isNewCallAllowed());
        center->call(bob(), 0, false, false);
        EXPECT_TRUE(center->pendingCallParameters());
        EXPECT_EQ(center->numberOfActiveSessions(), 0);
        clock.advance(30s);
        row.after();
        EXPECT_EQ(center->numberOfActiveSessions(), row.placed ? 1 : 0);
        EXPECT_EQ(center->pendingCallParameters().has_value(), !row.placed);
        clock.advance(30s);
        EXPECT_EQ(expired.infos.size(), row.placed ? 0u : 1u);
        EXPECT_FALSE(center->pendingCallParameters());
        postAllowed(true);
        postRegistration(3);
        clock.advance(120s);
        EXPECT_EQ(center->numberOfActiveSessions(), row.placed ? 1 : 0);
        EXPECT_EQ(expired.infos.size(), row.placed ? 0u : 1u);
    }
}

// A second deferred call replaces the first and starts the 60 s again.
TEST_F(ZVCallCenterEngineTest, SecondDeferredCallRestartsTheWait) {
    Posted expired(orvo::kZVCallCenterNetworkReadyTimerExpiredNotification);
    postAllowed(false);
    center->call(bob(), 0, false, false);
    clock.advance(40s);
    center->call(std::make_shared<Contact>("Alice", "sip:carol@127.0.0.1:9"), 1, true, false);
    clock.advance(59s);
    EXPECT_TRUE(expired.infos.empty());
    ASSERT_TRUE(center->pendingCallParameters());
    EXPECT_EQ(center->pendingCallParameters()->contact->url(), "sip:carol@127.0.0.1:9");
    EXPECT_EQ(center->pendingCallParameters()->compatibilityMode, 2);
    clock.advance(1s);
    EXPECT_EQ(expired.infos.size(), 1u);
    clock.advance(120s);
    EXPECT_EQ(expired.infos.size(), 1u);
}

// The network down: raised to the caller, nothing pending; reported twice,
// logged once (the state is kept).
TEST_F(ZVCallCenterEngineTest, NetworkDownRaises) {
    postNetworking(1);
    postNetworking(1);
    EXPECT_FALSE(center->isNetworkConnectionAvailable());
    try {
        center->call(bob(), 0, false, false);
        ADD_FAILURE() << "no exception";
    } catch (const orvo::ZVException& e) {
        EXPECT_EQ(e.name(), "ZVCallCenterException");
        EXPECT_EQ(e.reason(), "Network is down");
    }
    EXPECT_FALSE(center->pendingCallParameters());
    postNetworking(0);
    EXPECT_TRUE(center->isNetworkConnectionAvailable());
}

// A placement that fails is only posted: no address, an address the engine
// refuses to call.
TEST_F(ZVCallCenterEngineTest, PlacementFailuresArePosted) {
    const struct {
        const char* url;
        const char* reason;
    } rows[] = {
        {"", "Meeting room number is incorrect."},
        {"h323:nobody", "Meeting room number is incorrect."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        Posted incorrect(orvo::kZVCallCenterVideoNumberIncorrectNotification);
        EXPECT_NO_THROW(center->call(std::make_shared<Contact>("A", row.url), 0, false, false));
        ASSERT_EQ(incorrect.infos.size(), 1u);
        EXPECT_EQ(incorrect.infos.front().value(orvo::kZVCallCenterExceptionReasonKey).toString(),
                  row.reason);
        EXPECT_EQ(center->numberOfActiveSessions(), 0);
    }
}

// Shutdown hangs up and drops the sessions and leaves the notifications.
TEST_F(ZVCallCenterEngineTest, Shutdown) {
    center->call(bob(), 0, false, false);
    ASSERT_EQ(center->numberOfActiveSessions(), 1);
    const ZVCallSessionPtr session = center->sessions().front();
    center->shutdown();
    EXPECT_TRUE(session->isCallHangup());
    EXPECT_EQ(center->numberOfActiveSessions(), 0);
    EXPECT_EQ(center->endpoint(), nullptr);
    postAllowed(false);
    EXPECT_TRUE(center->isNewCallAllowed());
}

}  // namespace
