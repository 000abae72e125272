// The call wrapper over a real engine against baresip: the statuses of an
// outgoing call through hold, far-end hold and hang-up; incoming calls
// answered and rejected; a far-end transfer followed to its new call.
#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVCall.h"
#include "BridgeBaresipFixture.h"
#include "Core/Base/NotificationCenter.h"

namespace {

using orvo::ZVCall;
using orvo::test::waitUntil;

// The statuses the delegate hears, each run of equal ones kept once, and the
// state notifications' engine states.
struct Trail : orvo::ZVCallDelegate {
    void callDidChangeStatus(ZVCall*, int status, int reason, qint64 sip,
                             const QVariantMap&) override {
        if (statuses.empty() || statuses.back() != status) {
            statuses.push_back(status);
        }
        lastReason = reason;
        lastSip = sip;
    }
    void callTransferedToCall(ZVCall*, const std::shared_ptr<ZVCall>& newCall) override {
        transfers.push_back(newCall);
    }
    bool reached(int status) const { return !statuses.empty() && statuses.back() == status; }
    std::vector<int> statuses;
    int lastReason = -1;
    qint64 lastSip = -1;
    std::vector<std::shared_ptr<ZVCall>> transfers;
};

class ZVCallBaresipRealPeer : public orvo::test::BridgeBaresipFixture {
protected:
    // Until the trail's last status is `status`.
    bool reaches(const Trail& trail, int status) {
        return waitUntil([&] { return trail.reached(status); }, kWaitMs);
    }
};

// We call baresip: preparing, inviting, ringing there, active; our keys
// reach it; we hold and resume, baresip holds and resumes; our deferred
// hang-up finishes it. Each status came with its state notification.
TEST_F(ZVCallBaresipRealPeer, OutgoingCallStatusesThroughHoldAndHangup) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startPeers("OrvoCallOut"));
    ZVMEErrorPtr error;
    auto proxy = calls->createNewCall(peerUri(), std::string("Bob"), &error);
    ASSERT_NE(proxy, nullptr);
    auto call = std::make_shared<ZVCall>(proxy);
    auto trail = std::make_shared<Trail>();
    call->setDelegate(trail);
    QObject context;
    int notified = 0;
    orvo::NotificationCenter::defaultCenter().observe(
        orvo::kZVCallStateChangedNotification, &context,
        [&](const orvo::Notification& n) { notified += n.sender == call.get() ? 1 : 0; });

    call->invite();
    peerEvent("CALL_INCOMING");
    ASSERT_TRUE(reaches(*trail, 3)) << testing::PrintToString(trail->statuses) << logs();
    ASSERT_TRUE(peer->Accept().ok) << logs();
    ASSERT_TRUE(reaches(*trail, 1)) << testing::PrintToString(trail->statuses) << logs();
    EXPECT_EQ(call->status(), orvo::ZVCallStatusActive);

    // Our key presses reach baresip.
    const struct {
        int tone;
        const char* key;
    } keys[] = {{0, "0"}, {7, "7"}, {11, "#"}};
    for (const auto& row : keys) {
        call->sendDTMFTone(row.tone);
        EXPECT_EQ(peerEvent("CALL_DTMF_START").param, row.key);
    }

    // Each side holds and resumes: the status follows the side.
    const struct {
        bool ours;
        int held;
    } holds[] = {{true, 5}, {false, 6}};
    for (const auto& row : holds) {
        SCOPED_TRACE(row.ours ? "we hold" : "baresip holds");
        if (row.ours) {
            call->hold();
        } else {
            ASSERT_TRUE(peer->Hold().ok) << logs();
        }
        ASSERT_TRUE(reaches(*trail, row.held)) << testing::PrintToString(trail->statuses);
        EXPECT_EQ(call->status(), row.held);
        if (row.ours) {
            call->resume();
        } else {
            ASSERT_TRUE(peer->Resume().ok) << logs();
        }
        ASSERT_TRUE(reaches(*trail, 1)) << testing::PrintToString(trail->statuses);
    }

    call->hangup();
    EXPECT_EQ(call->status(), orvo::ZVCallStatusActive);  // deferred
    ASSERT_TRUE(reaches(*trail, 8)) << testing::PrintToString(trail->statuses) << logs();
    peerEvent("CALL_CLOSED");
    EXPECT_EQ(trail->statuses, (std::vector<int>{9, 10, 3, 1, 5, 1, 6, 1, 8}));
    EXPECT_GE(notified, static_cast<int>(trail->statuses.size()));
    EXPECT_EQ(trail->lastReason, 0);
    call->shutdown();
}

// baresip calls us: we answer (active, then baresip's hang-up finishes it) or
// reject with 603, which baresip is told.
TEST_F(ZVCallBaresipRealPeer, IncomingCallsAnsweredAndRejected) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startPeers("OrvoCallIn"));
    const struct {
        bool answer;
        std::vector<int> statuses;
        const char* closedWith;  // in baresip's CALL_CLOSED
    } rows[] = {
        // Accepting (engine states 8 and 9) is status 0.
        {true, {4, 0, 1, 8}, ""},
        {false, {4, 8}, "603"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer ? "answered" : "rejected");
        auto proxy = dialledByPeer();
        ASSERT_NE(proxy, nullptr);
        auto call = std::make_shared<ZVCall>(proxy);
        auto trail = std::make_shared<Trail>();
        trail->statuses.push_back(call->status());
        call->setDelegate(trail);
        EXPECT_FALSE(call->isNewCall());
        zor::sip::test::BaresipEvent closed;
        if (row.answer) {
            call->answer();
            peerEvent("CALL_ESTABLISHED");
            ASSERT_TRUE(reaches(*trail, 1)) << testing::PrintToString(trail->statuses);
            ASSERT_TRUE(peer->Hangup().ok) << logs();
            closed = peerEvent("CALL_CLOSED");
        } else {
            call->refuse(603);
            closed = peerEvent("CALL_CLOSED");
            EXPECT_NE(closed.param.find(row.closedWith), std::string::npos) << closed.param;
        }
        ASSERT_TRUE(reaches(*trail, 8)) << testing::PrintToString(trail->statuses) << logs();
        EXPECT_EQ(trail->statuses, row.statuses);
        call->shutdown();
    }
}

// baresip, called by us, transfers us to a second baresip: the wrapper
// accepts the SIP target and hands its delegate the new call, which the
// second baresip answers; the first call finishes.
TEST_F(ZVCallBaresipRealPeer, FarEndTransferBecomesTheNewCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startPeers("OrvoCallTransfer"));
    zor::sip::test::BaresipPeer& carol = addPeer("carol");
    ASSERT_TRUE(carol.Ready());
    ZVMEErrorPtr error;
    auto call =
        std::make_shared<ZVCall>(calls->createNewCall(peerUri(), std::string("Bob"), &error));
    ASSERT_NE(call->proxyObject(), nullptr);
    auto trail = std::make_shared<Trail>();
    call->setDelegate(trail);
    call->invite();
    peerEvent("CALL_INCOMING");
    ASSERT_TRUE(peer->Accept().ok) << logs();
    ASSERT_TRUE(reaches(*trail, 1)) << testing::PrintToString(trail->statuses) << logs();

    ASSERT_TRUE(peer->Transfer(carol.Uri()).ok) << logs();
    ASSERT_TRUE(waitUntil([&] { return !trail->transfers.empty(); }, kWaitMs)) << logs();
    const std::shared_ptr<ZVCall> next = trail->transfers.front();
    ASSERT_NE(next->proxyObject(), nullptr);
    EXPECT_NE(next->uniqueId(), call->uniqueId());
    auto nextTrail = std::make_shared<Trail>();
    next->setDelegate(nextTrail);
    EXPECT_FALSE(carol.WaitEvent("CALL_INCOMING", std::chrono::milliseconds(kWaitMs)).type.empty())
        << logs();
    ASSERT_TRUE(carol.Accept().ok) << logs();
    ASSERT_TRUE(reaches(*nextTrail, 1)) << testing::PrintToString(nextTrail->statuses) << logs();
    EXPECT_EQ(next->remoteURL().toStdString(), carol.Uri());
    ASSERT_TRUE(reaches(*trail, 8)) << testing::PrintToString(trail->statuses) << logs();
    next->hangupNow();
    ASSERT_TRUE(reaches(*nextTrail, 8)) << testing::PrintToString(nextTrail->statuses);
    EXPECT_FALSE(carol.WaitEvent("CALL_CLOSED", std::chrono::milliseconds(kWaitMs)).type.empty());
    next->shutdown();
    call->shutdown();
}

}  // namespace
