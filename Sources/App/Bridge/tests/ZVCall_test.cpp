// The call wrapper's maps, and its commands and events over a real engine's
// call that never leaves this process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <ZVME/ZVME.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVCall.h"
#include "BridgeEngineSuite.h"
#include "BridgeTestEngine.h"
#include "CapturedLog.h"
#include "Core/Base/NotificationCenter.h"

namespace {

using orvo::ZVCall;

// Every status the state and mode give; each state with a connected mode and
// with a mode that is not one, the connected states with every mode.
TEST(ZVCallTest, StatusOfStateAndMode) {
    const struct {
        int state, mode, status;
    } rows[] = {
        {0, 2, 0},  {1, 0, -1}, {1, 2, -1}, {2, 2, 0},  {3, 0, 9},  {3, 2, 9},  {4, 1, 10},
        {4, 2, 10}, {5, 2, 3},  {5, 4, 3},  {6, 2, 0},  {7, 0, 4},  {7, 2, 4},  {8, 2, 0},
        {9, 2, 0},  {14, 2, 7}, {15, 3, 7}, {16, 2, 0}, {17, 2, 8}, {17, 0, 8}, {18, 2, 0},
        {-1, 2, 0}, {10, 0, 0}, {10, 1, 0}, {10, 2, 1}, {10, 3, 5}, {10, 4, 6}, {10, 5, 0},
        {10, 6, 0}, {10, 7, 0}, {11, 0, 0}, {11, 1, 0}, {11, 2, 1}, {11, 3, 5}, {11, 4, 6},
        {11, 5, 0}, {11, 6, 0}, {12, 0, 0}, {12, 1, 0}, {12, 2, 1}, {12, 3, 5}, {12, 4, 6},
        {12, 5, 0}, {12, 6, 0}, {13, 0, 0}, {13, 1, 0}, {13, 2, 1}, {13, 3, 5}, {13, 4, 6},
        {13, 5, 0}, {13, 6, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ZVCall::callStatusWithKDCallState(row.state, row.mode), row.status)
            << "state " << row.state << " mode " << row.mode;
    }
}

TEST(ZVCallTest, ReasonCodes) {
    const struct {
        int engine, application;
    } rows[] = {{0, 0},   {1, 1},   {2, 3},   {3, 4},   {4, 2},   {5, 5},   {6, 6},  {16, 16},
                {23, 23}, {24, 24}, {25, 24}, {33, 24}, {34, 24}, {40, 24}, {-1, 24}};
    for (const auto& row : rows) {
        EXPECT_EQ(ZVCall::reasonCodeWithKDCallReasonCode(row.engine), row.application)
            << "reason " << row.engine;
    }
}

struct Posted {
    QString name;
    QObject* sender;
    QVariantMap userInfo;
};

// The call notifications while it lives.
struct Notifications {
    Notifications() {
        for (const char* name :
             {orvo::kZVCallStateChangedNotification, orvo::kZVIncomingPresentationNotification,
              orvo::kZVOutgoingPresentationNotification,
              orvo::kZVIncomingPresentationStateChangedNotification,
              orvo::kZVOutgoingPresentationStateChangedNotification}) {
            orvo::NotificationCenter::defaultCenter().observe(
                QString::fromLatin1(name), &context, [this](const orvo::Notification& n) {
                    posted.push_back({n.name, n.sender, n.userInfo});
                });
        }
    }
    QStringList names() const {
        QStringList list;
        for (const Posted& p : posted) {
            list << p.name;
        }
        return list;
    }
    QObject context;
    std::vector<Posted> posted;
};

struct Delegate : orvo::ZVCallDelegate {
    struct Status {
        int status, reason;
        qint64 sip;
        QVariantMap userInfo;
    };
    void callDidChangeStatus(ZVCall*, int status, int reason, qint64 sip,
                             const QVariantMap& userInfo) override {
        statuses.push_back({status, reason, sip, userInfo});
    }
    void callTransferedToCall(ZVCall*, const std::shared_ptr<ZVCall>& newCall) override {
        transfers.push_back(newCall);
    }
    std::vector<Status> statuses;
    std::vector<std::shared_ptr<ZVCall>> transfers;
};

// One engine for the suite: each test makes calls of its own, to Bob.
class ZVCallEngineTest : public orvo::test::BridgeEngineSuite<"OrvoCallWrapper"> {
protected:
    std::shared_ptr<ZVMECall> newCall() {
        return BridgeEngineSuite::newCall("sip:bob@127.0.0.1:9", std::string("Bob"));
    }
};

// A call not yet invited: idle and new; refused commands reach the caller as
// validation exceptions; after shutdown everything answers nothing.
TEST_F(ZVCallEngineTest, QueriesCommandsAndShutdown) {
    const auto proxy = newCall();
    ASSERT_NE(proxy, nullptr);
    ZVCall call(proxy);
    EXPECT_EQ(call.uniqueId().toStdString(), proxy->callID());
    EXPECT_TRUE(call.isEqualToUniqueId(QString::fromStdString(proxy->callID())));
    EXPECT_EQ(call.status(), orvo::ZVCallStatusIdle);
    EXPECT_TRUE(call.isNewCall());
    EXPECT_FALSE(call.canStartOutgoingPresentation());
    EXPECT_EQ(call.remoteURL(), "sip:bob@127.0.0.1:9");
    EXPECT_EQ(call.callType(), 1);
    // Made just now.
    EXPECT_NEAR(call.startTime(), QDateTime::currentMSecsSinceEpoch() / 1000.0, 30);
    EXPECT_GE(call.duration(), 0.0);
    EXPECT_LT(call.duration(), 30.0);

    // Commands the engine refuses in this state.
    const std::pair<const char*, std::function<void()>> refused[] = {
        {"answer", [&] { call.answer(); }},
        {"resume", [&] { call.resume(); }},
        {"refuse", [&] { call.refuse(603); }}};
    for (const auto& [name, run] : refused) {
        try {
            run();
            ADD_FAILURE() << name << ": no exception";
        } catch (const orvo::ZVException& e) {
            EXPECT_EQ(e.name(), orvo::kZVEngineValidationException);
        }
    }

    // Presentation commands without a presentation: the warnings, nothing
    // sent.
    {
        orvo::test::CapturedLog log;
        call.stopOutgoingPresentation();
        call.setPresentationView(nullptr);
        EXPECT_EQ(log.count("WARNING: outgoing presentation is not started"), 1);
        EXPECT_EQ(log.count("WARNING: incoming presentation is not started"), 1);
    }

    call.shutdown();
    EXPECT_EQ(call.status(), orvo::ZVCallStatusNone);
    EXPECT_TRUE(call.uniqueId().isNull());
    EXPECT_FALSE(call.isEqualToUniqueId(QString()));
    EXPECT_EQ(call.proxyObject(), nullptr);
    EXPECT_NO_THROW(call.answer());
    EXPECT_NO_THROW(call.invite());
    EXPECT_NO_THROW(call.hangupNow());
    EXPECT_EQ(proxy->state(), 1);
}

// Each state event posts the notification with the engine's values and tells
// the delegate the mapped status and reason; an event of another call is
// dropped. An established call without video may then receive video only.
TEST_F(ZVCallEngineTest, StateEventsBecomeNotificationsAndStatuses) {
    const auto proxy = newCall();
    const auto other = newCall();
    ASSERT_NE(proxy, nullptr);
    ASSERT_NE(other, nullptr);
    auto call = std::make_unique<ZVCall>(proxy);
    auto delegate = std::make_shared<Delegate>();
    call->setDelegate(delegate);
    Notifications seen;

    call->OnCallState(other, 10, 2, 2, 0, 200);
    EXPECT_TRUE(seen.posted.empty());

    const struct {
        int state, mode, next, reason;
        qint64 sip;
        int status, appReason;
    } rows[] = {
        {3, 1, 1, 0, 0, 9, 0},    {4, 1, 1, 0, 0, 10, 0},   {5, 1, 1, 0, 180, 3, 0},
        {10, 2, 2, 0, 200, 1, 0}, {11, 3, 3, 0, 200, 5, 0}, {10, 4, 4, 0, 200, 6, 0},
        {17, 2, 2, 4, 200, 8, 2}, {17, 1, 1, 2, 408, 8, 3}, {17, 1, 1, 30, 486, 8, 24},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        seen.posted.clear();
        const std::size_t before = delegate->statuses.size();
        call->OnCallState(proxy, row.state, row.mode, row.next, row.reason, row.sip);
        ASSERT_EQ(seen.posted.size(), 1u);
        const Posted& p = seen.posted.front();
        EXPECT_EQ(p.name, orvo::kZVCallStateChangedNotification);
        EXPECT_EQ(p.sender, call.get());
        const QVariantMap expected{{"CallKey", QVariant::fromValue(proxy)},
                                   {"CallStateKey", row.state},
                                   {"CallModeKey", row.mode},
                                   {"CallNextModeKey", row.next},
                                   {"CallReasonCodeKey", row.reason},
                                   {"CallSipResultCodeKey", QVariant::fromValue(row.sip)},
                                   {"SIPInviteWarningCodeKey", QVariant::fromValue(qint64{0})},
                                   {"SIPInviteWarningMessageKey", QString("")}};
        EXPECT_EQ(p.userInfo.keys(), expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (it.key() != "CallKey") {
                EXPECT_EQ(p.userInfo.value(it.key()).toLongLong(), it.value().toLongLong())
                    << it.key().toStdString();
            }
        }
        EXPECT_EQ(p.userInfo.value("CallKey").value<std::shared_ptr<ZVMECall>>(), proxy);
        ASSERT_EQ(delegate->statuses.size(), before + 1);
        EXPECT_EQ(delegate->statuses.back().status, row.status);
        EXPECT_EQ(delegate->statuses.back().reason, row.appReason);
        EXPECT_EQ(delegate->statuses.back().sip, row.sip);
        EXPECT_EQ(delegate->statuses.back().userInfo, p.userInfo);
    }
    // The established rows left the video directions of a call without video.
    EXPECT_EQ(call->allowedVideoMode(), 9);
    EXPECT_FALSE(call->offerVideo());
    EXPECT_TRUE(call->acceptVideo());

    // The delegate is weak, and an observer that releases the wrapper ends
    // the event there.
    delegate.reset();
    QObject context;
    ZVCall* raw = call.get();
    orvo::NotificationCenter::defaultCenter().observe(orvo::kZVCallStateChangedNotification,
                                                      &context, [&](const orvo::Notification& n) {
                                                          if (n.sender == raw) {
                                                              call.reset();
                                                          }
                                                      });
    raw->OnCallState(proxy, 10, 2, 2, 0, 200);
    EXPECT_EQ(call, nullptr);
}

// Presentation events: the flags follow states 0 and 3; every event posts
// its state change, 0 and 3 also the presentation notification (outgoing
// with the reason).
TEST_F(ZVCallEngineTest, PresentationEvents) {
    const auto proxy = newCall();
    ASSERT_NE(proxy, nullptr);
    ZVCall call(proxy);
    Notifications seen;
    const QString inChanged = orvo::kZVIncomingPresentationStateChangedNotification;
    const QString in = orvo::kZVIncomingPresentationNotification;
    const QString outChanged = orvo::kZVOutgoingPresentationStateChangedNotification;
    const QString out = orvo::kZVOutgoingPresentationNotification;
    const struct {
        bool incoming;
        int state, reason;
        QStringList names;
        bool incomingFlag, outgoingFlag;
    } rows[] = {
        {true, 2, 0, {inChanged}, false, false},       {true, 3, 0, {inChanged, in}, true, false},
        {true, 1, 0, {inChanged}, true, false},        {false, 2, 0, {outChanged}, true, false},
        {false, 3, 0, {outChanged, out}, true, true},  {false, 1, 6, {outChanged}, true, true},
        {false, 0, 4, {outChanged, out}, true, false}, {true, 0, 0, {inChanged, in}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE((row.incoming ? "in " : "out ") + std::to_string(row.state));
        seen.posted.clear();
        if (row.incoming) {
            call.OnIncomingPresentationState(proxy, row.state, row.reason);
        } else {
            call.OnOutgoingPresentationState(proxy, row.state, row.reason);
        }
        EXPECT_EQ(seen.names(), row.names);
        for (const Posted& p : seen.posted) {
            EXPECT_EQ(p.sender, &call);
            QVariantMap expected;
            if (p.name == out) {
                expected.insert("OutgoingPresentationReasonCodeKey", row.reason);
            }
            EXPECT_EQ(p.userInfo, expected);
        }
        EXPECT_EQ(call.isIncomingPresentation(), row.incomingFlag);
        EXPECT_EQ(call.isOutgoingPresentation(), row.outgoingFlag);
    }
}

// Offered transfers: a SIP target is accepted (here the engine has none
// offered, so the failure is dumped), any other scheme refused; neither
// reaches the delegate without a new call.
TEST_F(ZVCallEngineTest, OnlySipTransfersAreFollowed) {
    const auto proxy = newCall();
    ASSERT_NE(proxy, nullptr);
    ZVCall call(proxy);
    auto delegate = std::make_shared<Delegate>();
    call.setDelegate(delegate);
    const struct {
        const char* target;
        bool refused;
    } rows[] = {{"sip:carol@127.0.0.1", false},
                {"SIPS:carol@example.test", false},
                {"tel:+41441234567", true},
                {"h323:carol@127.0.0.1", true},
                {"halvern-121:5555:4321@meet.example\r\nforged line", true},
                {"", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        orvo::test::CapturedLog log;
        call.OnTransferOffered(proxy, row.target, "Carol");
        EXPECT_EQ(log.count("Transfer to a target that is not SIP refused"), row.refused ? 1 : 0);
        // The far end's text is logged masked and on one line.
        EXPECT_EQ(log.count("4321"), 0);
        EXPECT_EQ(log.count("\r"), 0);
        EXPECT_TRUE(delegate->transfers.empty());
    }
}

// The deferred hang-up runs from the event loop, and not at all once the
// wrapper is gone.
TEST_F(ZVCallEngineTest, DeferredHangup) {
    const auto kept = newCall();
    const auto dropped = newCall();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(dropped, nullptr);
    ZVCall call(kept);
    {
        ZVCall gone(dropped);
        gone.hangup();
    }
    call.hangup();
    EXPECT_EQ(kept->state(), 1);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return kept->state() == 17; }, 5000))
        << "state " << kept->state();
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped->state(), 1);
}

}  // namespace
