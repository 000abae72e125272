// The call-center controller: launch requests from the URL handler and the
// remote-dial service reach its observers (a request the URL handler holds at
// set-up at once), the network status and its changes, the registration and
// new-call notifications, and the ignore flag.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/CustomURLHandlingController.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVSIPService.h"
#include "BridgeTestEngine.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/NotificationCenter.h"

namespace orvo {
namespace {

using test::drainPosted;
using test::waitUntil;

// What the observers hear, in order.
struct Heard final : CallCenterObserver {
    void callCenterDidReceiveLaunchingParameters(CallCenterController&,
                                                 const ZVLaunchParametersPtr& p) override {
        launches.push_back(p);
    }
    void callCenterDidChangeNetworkStatus(CallCenterController&, int status) override {
        statuses.push_back(status);
    }
    void callCenterSipRegistrationStateDidChange(CallCenterController&, int state, int reason,
                                                 long response) override {
        events.push_back("registration " + std::to_string(state) + " " + std::to_string(reason) +
                         " " + std::to_string(response));
    }
    void callCenterDidChangeNewCallAllowedState(CallCenterController&) override {
        events.push_back("allowed");
    }
    void callCenterWillOpenSession(CallCenterController&) override { events.push_back("open"); }
    std::vector<ZVLaunchParametersPtr> launches;
    std::vector<int> statuses;
    std::vector<std::string> events;
};

void post(const char* name, const QVariantMap& info = {}) {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), nullptr, info);
}

class CallCenterControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        urls_.start();
        controller_.setCustomURLHandlingController(&urls_);
        controller_.setRemoteDialServiceController(&remoteDial_);
        controller_.addObserver(heard_);
    }

    void dial(const QString& room) {
        remoteDial_.onRemoteDialServiceInputParametersReadyNotification(
            {QString::fromLatin1(kRemoteDialServiceInputParametersReadyNotification),
             nullptr,
             {{QStringLiteral("URLParameterRoom"), room}}});
    }

    GuiExecutor executor_;
    QTemporaryDir dir_;
    AppSettings settings_{dir_.filePath("Orvo.conf")};
    CustomURLHandlingController urls_{executor_};
    RemoteDialServiceController remoteDial_{executor_, settings_};
    ManualAppClock clock_;
    CallCenterController controller_{clock_};
    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(CallCenterControllerTest, LaunchRequestsReachTheObserversOnce) {
    ASSERT_TRUE(urls_.handleURLEvent("sip:1@a.example"));
    dial("held");
    drainPosted();
    const auto heldUrl = urls_.launchParameters();
    ASSERT_NE(heldUrl, nullptr);
    EXPECT_TRUE(heard_->launches.empty());

    // Set up twice: the URL handler's held request each time, the remote
    // dial's never; each controller keeps one registration.
    controller_.setupWithEngine(nullptr);
    controller_.setupWithEngine(nullptr);
    controller_.addObserver(heard_);
    drainPosted();
    ASSERT_EQ(heard_->launches.size(), 2u);
    EXPECT_EQ(heard_->launches[0], heldUrl);
    EXPECT_EQ(heard_->launches[1], heldUrl);

    heard_->launches.clear();
    ASSERT_TRUE(urls_.handleURLEvent("sip:2@b.example"));
    drainPosted();
    dial("7");
    drainPosted();
    drainPosted();
    ASSERT_EQ(heard_->launches.size(), 2u);
    EXPECT_EQ(heard_->launches[0], urls_.launchParameters());
    EXPECT_EQ(heard_->launches[1], remoteDial_.launchParameters());
    EXPECT_EQ(heard_->launches[1]->room(), QStringLiteral("7"));

    // A gone observer is skipped; a gone controller is not called.
    heard_.reset();
    auto second = std::make_shared<Heard>();
    controller_.addObserver(second);
    auto gone = std::make_unique<CallCenterController>(clock_);
    auto goneHeard = std::make_shared<Heard>();
    gone->setCustomURLHandlingController(&urls_);
    gone->setRemoteDialServiceController(&remoteDial_);
    gone->setupWithEngine(nullptr);
    gone->addObserver(goneHeard);
    drainPosted();
    goneHeard->launches.clear();
    gone.reset();
    dial("8");
    ASSERT_TRUE(urls_.handleURLEvent("sip:3@b.example"));
    drainPosted();
    drainPosted();
    EXPECT_EQ(second->launches.size(), 2u);
    EXPECT_TRUE(goneHeard->launches.empty());
}

TEST_F(CallCenterControllerTest, NetworkStatusIsToldOnlyOnChangeAndNotWhileIgnoring) {
    const struct {
        const char* name;
        std::vector<int> engineStates;
        bool ignore;
        std::vector<int> told;
        int status;
    } rows[] = {
        {"none yet", {}, false, {}, 0},
        {"changes only", {1, 1, 0, 0, 2, 0}, false, {2, 1, 2, 1}, 1},
        {"ignored", {1, 0, 1}, true, {}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ManualAppClock clock;
        CallCenterController controller(clock);
        auto heard = std::make_shared<Heard>();
        controller.addObserver(heard);
        controller.setupWithEngine(nullptr);
        controller.setIgnoreNotifications(row.ignore);
        EXPECT_EQ(controller.isIgnoreNotifications(), row.ignore);
        for (const int state : row.engineStates) {
            post(ZVEngineNetworkinglStateChangedNotification,
                 {{QString::fromLatin1(kZVNetworkingStateKey), state}});
        }
        drainPosted();
        EXPECT_EQ(heard->statuses, row.told);
        EXPECT_EQ(controller.networkStatus(), row.status);
    }
}

TEST_F(CallCenterControllerTest, RegistrationAndNewCallStatesReachTheObservers) {
    controller_.setupWithEngine(nullptr);
    post(kZVSIPServiceRegistrationStateNotification,
         {{QString::fromLatin1(kZVSIPServiceStateKey), 3},
          {QString::fromLatin1(kZVSIPServiceReasonCodeKey), 4},
          {QString::fromLatin1(kZVSIPServiceResponseCodeKey), qint64{200}}});
    post(ZVEngineNewCallAllowedStateChangedNotification);
    // Observers hear it on a later turn, not inside the post.
    EXPECT_TRUE(heard_->events.empty());
    drainPosted();
    EXPECT_EQ(heard_->events, (std::vector<std::string>{"registration 3 4 200", "allowed"}));
}

TEST_F(CallCenterControllerTest, WithoutAWaitingCallAnswersDoNothing) {
    controller_.setupWithEngine(nullptr);
    EXPECT_FALSE(controller_.isHasIncomingCall());
    controller_.rejectIncomingCall();
    controller_.acceptIncomingCallWithAudioOnly(true);
    EXPECT_FALSE(controller_.isHasIncomingCall());
    EXPECT_EQ(controller_.callSessionController(), nullptr);
}

struct Contact final : ZVSimpleContact {
    QString displayName() const override { return QStringLiteral("Bob"); }
    QString url() const override { return QStringLiteral("sip:bob@127.0.0.1:9"); }
    bool isEqualToContact(const ZVSimpleContact* other) const override {
        return other && other->url() == url();
    }
};

// A call placed through the engine's call center (to a closed port): the
// observers hear the session open, its controller is kept until the hang-up
// closes it.
TEST_F(CallCenterControllerTest, PlacedCallKeepsASessionControllerUntilItCloses) {
    test::BridgeTestEngine engine("OrvoCallCenterController");
    ASSERT_EQ(engine.error(), nullptr);
    const auto endpoint = engine.root()->endpoint();
    ASSERT_TRUE(waitUntil([&] { return endpoint->calls()->isNewCallAllowed(); }));
    ManualAppClock clock;
    auto center = std::make_unique<ZVCallCenter>(endpoint, nullptr, clock);
    controller_.setupWithCallCenter(center.get(), nullptr);
    center->call(std::make_shared<Contact>(), 0, false, false);
    const auto session = controller_.callSessionController();
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->isCallActive());
    EXPECT_FALSE(session->isOutgoingPresentationActive());
    EXPECT_FALSE(session->isVideoMuted());
    drainPosted();
    EXPECT_EQ(heard_->events, std::vector<std::string>{"open"});
    session->session()->hangup();
    EXPECT_EQ(controller_.callSessionController(), nullptr);
    center.reset();
    drainPosted();
}

// A room whose call never finishes; reaching its call can be made to throw once.
struct UnfinishedRoom final : ZVCallRoom {
    std::shared_ptr<ZVCall> call() const override {
        if (std::exchange(throwOnce, false)) {
            throw std::runtime_error("refused");
        }
        return call_;
    }
    std::shared_ptr<ZVConference> conference() const override { return nullptr; }
    bool inCall() const override { return true; }
    void setDelegate(std::weak_ptr<ZVCallRoomDelegate> d) override { delegate_ = std::move(d); }
    std::shared_ptr<ZVCallRoomDelegate> delegate() const override { return delegate_.lock(); }
    std::shared_ptr<ZVCall> call_ = std::make_shared<ZVCall>(nullptr);
    mutable bool throwOnce = false;
    std::weak_ptr<ZVCallRoomDelegate> delegate_;
};

struct Answers final : ZVCallCenterAnswerDelegate {
    void callCenterAnswerDidAnswer(ZVCallCenterAnswer* answer) override {
        codes.push_back(answer->code());
    }
    std::vector<int> codes;
};

// Accepting while a call is open waits for that call to end. A hang-up that
// throws is tried again at the next accept; an answer that went while its
// old call never ended leaves the next caller's accept working.
TEST(CallCenterController, AcceptWaitingOnACallThatNeverEndsIsNotStuck) {
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        ManualAppClock clock;
        ZVCallCenter center(nullptr, nullptr, clock);
        CallCenterController controller(clock);
        controller.setupWithCallCenter(&center, nullptr);
        auto room = std::make_shared<UnfinishedRoom>();
        const auto session = ZVCallSession::create(nullptr, room);
        ASSERT_NE(session, nullptr);
        center.delegate()->callCenterDidOpenSession(session);
        ASSERT_NE(controller.callSessionController(), nullptr);
        auto answers = std::make_shared<Answers>();
        const auto first = std::make_shared<ZVCallCenterAnswer>(QStringLiteral("1"), QString(),
                                                                nullptr, false, answers);
        center.delegate()->callCenterWaitAnswer(first);

        room->throwOnce = throws;
        controller.acceptIncomingCallWithAudioOnly(true);
        drainPosted();
        if (throws) {
            // Not closed: the next accept hangs up again.
            EXPECT_NE(controller.callSessionController(), nullptr);
            controller.acceptIncomingCallWithAudioOnly(true);
            drainPosted();
        }
        EXPECT_EQ(controller.callSessionController(), nullptr);
        EXPECT_TRUE(answers->codes.empty());

        // The caller gives up; the next one is accepted at once.
        center.delegate()->callCenterWaitAnswerFailed(first, 0);
        const auto second = std::make_shared<ZVCallCenterAnswer>(QStringLiteral("2"), QString(),
                                                                 nullptr, false, answers);
        center.delegate()->callCenterWaitAnswer(second);
        controller.acceptIncomingCallWithAudioOnly(true);
        drainPosted();
        EXPECT_EQ(answers->codes, std::vector<int>{0});
        EXPECT_FALSE(controller.isHasIncomingCall());
    }
}

// The answer that waited for the old call to end is the one given once it
// ends: a caller who gave up meanwhile and the next one who rings are never
// answered without an accept of their own.
TEST(CallCenterController, AnAnswerDueWhenTheOldCallEndsGoesToItsOwnCallerOnly) {
    ManualAppClock clock;
    ZVCallCenter center(nullptr, nullptr, clock);
    CallCenterController controller(clock);
    controller.setupWithCallCenter(&center, nullptr);
    auto session = ZVCallSession::create(nullptr, std::make_shared<UnfinishedRoom>());
    ASSERT_NE(session, nullptr);
    center.delegate()->callCenterDidOpenSession(session);
    auto answers = std::make_shared<Answers>();
    const auto first = std::make_shared<ZVCallCenterAnswer>(QStringLiteral("1"), QString(), nullptr,
                                                            false, answers);
    center.delegate()->callCenterWaitAnswer(first);
    controller.acceptIncomingCallWithAudioOnly(true);
    // The old call ends: its answer is due on the next turn of the loop...
    session.reset();
    post(kZVCallSessionDidChangeStateNotification);
    // ...when its caller has given up and another one rings.
    center.delegate()->callCenterWaitAnswerFailed(first, 0);
    const auto second = std::make_shared<ZVCallCenterAnswer>(QStringLiteral("2"), QString(),
                                                             nullptr, false, answers);
    center.delegate()->callCenterWaitAnswer(second);
    drainPosted();
    EXPECT_TRUE(answers->codes.empty());
    EXPECT_TRUE(controller.isHasIncomingCall());
}

}  // namespace
}  // namespace orvo
