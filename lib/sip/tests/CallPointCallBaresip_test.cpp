// The point call against baresip as a real user agent on loopback, through
// the real core and channels in real time: baresip calls us and we call it
// (PCMU negotiated, hang-up from either side; cancelled or refused before
// the answer), each side holds and resumes, both at once too (the SDP
// directions of every offer and answer, and the call's modes here), and a
// blind transfer each way with a second baresip as the target, answering or
// refusing (the REFER's answer and every NOTIFY's sipfrag checked).
// Pass/fail is the signalling on both sides, not media.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BaresipPeer.h"
#include "PointCallPeerFixture.h"
#include "zor/sip/SipDialog.h"
#include "zor/sip/SipSessions.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;

// The direction attribute of an SDP body's first media line (RFC 4566
// §6: sendrecv when there is none); empty without SDP.
std::string Direction(const std::string& sdp) {
    if (sdp.find("m=") == std::string::npos) {
        return "";
    }
    const std::size_t media = sdp.find("m=");
    for (const char* direction : {"sendonly", "recvonly", "inactive", "sendrecv"}) {
        if (sdp.find(std::string("a=") + direction, media) != std::string::npos) {
            return direction;
        }
    }
    return "sendrecv";
}

// The payload formats of an SDP body's audio line ("0 8 101").
std::string AudioFormats(const std::string& sdp) {
    const std::size_t line = sdp.find("m=audio ");
    if (line == std::string::npos) {
        return "";
    }
    const std::size_t end = sdp.find_first_of("\r\n", line);
    const std::string text = sdp.substr(line, end - line);
    const std::size_t profile = text.find("RTP/AVP ");
    return profile == std::string::npos ? "" : text.substr(profile + 8);
}

std::string Data(const SipSessions::Session& session) {
    return session ? session->GetData() : std::string();
}

// What the last completed offer/answer of a call carried, from this side.
struct Exchange {
    std::string local;
    std::string remote;
};

class PointCallBaresipTest : public PointCallPeerFixture {
protected:
    void SetUp() override {
        if (!HaveBaresip()) {
            GTEST_SKIP() << kBaresipMissing;
        }
        PointCallPeerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_service->autoAnswer = true;
        m_bob = StartBaresip("bob");
    }
    void TearDown() override {
        m_dispatcher->SyncCall([&] { m_outgoing.clear(); });
        PointCallPeerFixture::TearDown();
    }

    std::unique_ptr<BaresipPeer> StartBaresip(const std::string& user) {
        BaresipOptions options;
        options.directory = m_dir.MakeDirectory(user);
        options.user = user;
        auto peer = std::make_unique<BaresipPeer>(options);
        EXPECT_TRUE(peer->Ready()) << peer->Log();
        return peer;
    }
    std::string OurUri() const { return "sip:alice@" + m_me; }

    // Takes the next event of `type` from `peer`, failing with what it saw.
    BaresipEvent Expect(BaresipPeer& peer, const std::string& type) {
        auto event = peer.WaitEvent(type);
        EXPECT_EQ(event.type, type) << ::testing::PrintToString(peer.EventTypes()) << peer.Log()
                                    << ::testing::PrintToString(Events());
        return event;
    }

    // Our call to `uri`, kept by the fixture.
    TestPointCall* Dial(const std::string& uri, const std::string& callId) {
        return m_dispatcher->SyncCall([&] {
            auto call = std::make_unique<TestPointCall>(callId, &m_endpoint, SIP_STANDARD);
            call->setLocalAddress(MakeAddress(OurUri()));
            call->localContact = MakeContact(OurUri());
            call->setRemoteAddress(uri, "");
            EXPECT_TRUE(call->Invite());
            m_outgoing.push_back(std::move(call));
            return m_outgoing.back().get();
        });
    }

    bool WaitState(TestPointCall* call, KDCallState state) {
        return WaitFor([&] { return call->state == state; });
    }
    // Waits until the call is established again in `mode`.
    bool WaitMode(TestPointCall* call, KDCallMode mode) {
        return WaitFor([&] { return call->state == ESTABLISHED && call->mode == mode; });
    }
    std::string Modes(TestPointCall* call) {
        return m_dispatcher->SyncCall([&] {
            return std::string(PointCall::getStateName(call->state)) + " " +
                   PointCall::getModeName(call->mode) + " " +
                   ::testing::PrintToString(call->events);
        });
    }

    // Polls `done` (off the loop) until it holds or 15 s have passed (a
    // loaded machine may be slow to write baresip's trace).
    static bool Eventually(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    Exchange LastExchange(TestPointCall* call) {
        return m_dispatcher->SyncCall([&] {
            Exchange exchange;
            if (call->activeDialog && call->activeDialog->GetCurrentSessions()) {
                SipSessions& sessions = *call->activeDialog->GetCurrentSessions();
                exchange.local = Data(sessions.GetLocalSession());
                exchange.remote = Data(sessions.GetRemoteSession());
            }
            return exchange;
        });
    }

    // bob calls us and our call answers at once.
    TestPointCall* BobCalls() {
        EXPECT_TRUE(m_bob->Dial(OurUri()).ok);
        Expect(*m_bob, "CALL_ESTABLISHED");
        EXPECT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == ESTABLISHED; }))
            << m_bob->Log();
        return m_dispatcher->SyncCall([&] { return Call(); });
    }
    // We call bob and he answers.
    TestPointCall* WeCall() {
        TestPointCall* call = Dial(m_bob->Uri(), "bsip-out-1");
        const auto incoming = Expect(*m_bob, "CALL_INCOMING");
        EXPECT_EQ(incoming.peerUri, OurUri());
        EXPECT_TRUE(m_bob->Accept().ok);
        Expect(*m_bob, "CALL_ESTABLISHED");
        EXPECT_TRUE(WaitState(call, ESTABLISHED)) << Modes(call) << m_bob->Log();
        return call;
    }

    // The messages between `peer` and us in its trace; `toUs` picks the
    // direction. A resend over UDP (the same text again, as a late answer
    // on a loaded machine brings about) is left out.
    std::vector<BaresipSipMessage> Between(const BaresipPeer& peer, bool toUs) const {
        const std::string them = "127.0.0.1:" + std::to_string(peer.SipPort());
        std::vector<BaresipSipMessage> out;
        std::set<std::string> seen;
        for (auto& message : peer.Messages()) {
            if (((toUs && message.source == them && message.destination == m_me) ||
                 (!toUs && message.source == m_me && message.destination == them)) &&
                seen.insert(message.text).second) {
                out.push_back(std::move(message));
            }
        }
        return out;
    }
    // The sipfrag status lines of the refer NOTIFYs sent one way, each
    // with its Subscription-State, and how many of them got a 200.
    struct Notifies {
        std::vector<std::string> reports;
        std::size_t answered = 0;
    };
    Notifies ReferNotifies(const BaresipPeer& peer, bool toUs) const {
        Notifies notifies;
        for (const auto& message : Between(peer, toUs)) {
            if (message.StartsWith("NOTIFY ") && message.Header("Event").rfind("refer", 0) == 0) {
                EXPECT_EQ(message.Header("Content-Type"), "message/sipfrag");
                // The status line, without the blank our side ends it with.
                std::string status = message.Body();
                status.erase(std::min(status.find_first_of("\r\n"), status.size()));
                status.erase(status.find_last_not_of(' ') + 1);
                notifies.reports.push_back(status + " / " + message.Header("Subscription-State"));
            }
        }
        for (const auto& message : Between(peer, !toUs)) {
            const std::string cseq = message.Header("CSeq");
            notifies.answered += message.StartsWith("SIP/2.0 200 ") && cseq.size() > 7 &&
                                 cseq.substr(cseq.size() - 7) == " NOTIFY";
        }
        return notifies;
    }

    std::unique_ptr<BaresipPeer> m_bob;
    std::vector<std::unique_ptr<TestPointCall>> m_outgoing;
};

struct CallCase {
    const char* name;
    bool bobCalls;
    bool bobHangsUp;
};

class PointCallBaresipCallTest : public PointCallBaresipTest,
                                 public ::testing::WithParamInterface<CallCase> {};

TEST_P(PointCallBaresipCallTest, EstablishedOnPcmuAndHungUp) {
    ASSERT_TRUE(m_bob && m_bob->Ready());
    const CallCase& c = GetParam();
    TestPointCall* call = c.bobCalls ? BobCalls() : WeCall();
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(WaitMode(call, KDCallMode_Active)) << Modes(call);
    const Exchange setup = LastExchange(call);
    // Our side offers or answers PCMU alone; baresip's side includes it.
    EXPECT_EQ(AudioFormats(setup.local), "0") << setup.local;
    if (c.bobCalls) {
        EXPECT_NE((" " + AudioFormats(setup.remote) + " ").find(" 0 "), std::string::npos)
            << setup.remote;
    } else {
        EXPECT_EQ(AudioFormats(setup.remote).substr(0, 1), "0") << setup.remote;
    }
    EXPECT_EQ(Direction(setup.remote), "sendrecv");
    if (c.bobHangsUp) {
        EXPECT_TRUE(m_bob->Hangup().ok);
    } else {
        m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Hangup()); });
    }
    Expect(*m_bob, "CALL_CLOSED");
    EXPECT_TRUE(WaitState(call, FINISHED)) << Modes(call) << m_bob->Log();
    EXPECT_TRUE(WaitFor([&] { return call->isDeletable(false); })) << Modes(call);
}

INSTANTIATE_TEST_SUITE_P(Calls, PointCallBaresipCallTest,
                         ::testing::Values(CallCase{"BobCallsBobHangsUp", true, true},
                                           CallCase{"BobCallsWeHangUp", true, false},
                                           CallCase{"WeCallBobHangsUp", false, true},
                                           CallCase{"WeCallWeHangUp", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HoldCase {
    const char* name;
    bool bobCalls;
    bool bobHolds;
};

class PointCallBaresipHoldTest : public PointCallBaresipTest,
                                 public ::testing::WithParamInterface<HoldCase> {};

TEST_P(PointCallBaresipHoldTest, HoldAndResume) {
    ASSERT_TRUE(m_bob && m_bob->Ready());
    const HoldCase& c = GetParam();
    TestPointCall* call = c.bobCalls ? BobCalls() : WeCall();
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WaitMode(call, KDCallMode_Active)) << Modes(call);
    if (c.bobHolds) {
        ASSERT_TRUE(m_bob->Hold().ok);
        ASSERT_TRUE(WaitMode(call, KDCallMode_RemoteHold)) << Modes(call) << m_bob->Log();
        Exchange held = LastExchange(call);
        EXPECT_EQ(Direction(held.remote), "sendonly") << held.remote;
        // The test call answers with its fixed active session.
        EXPECT_EQ(Direction(held.local), "sendrecv") << held.local;
        ASSERT_TRUE(m_bob->Resume().ok);
        ASSERT_TRUE(WaitMode(call, KDCallMode_Active)) << Modes(call) << m_bob->Log();
        Exchange resumed = LastExchange(call);
        EXPECT_EQ(Direction(resumed.remote), "sendrecv") << resumed.remote;
        EXPECT_EQ(Direction(resumed.local), "sendrecv") << resumed.local;
    } else {
        m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Hold(MODE_OFFERING)); });
        ASSERT_TRUE(WaitMode(call, KDCallMode_LocalHold)) << Modes(call) << m_bob->Log();
        Exchange held = LastExchange(call);
        EXPECT_EQ(Direction(held.local), "sendonly") << held.local;
        EXPECT_EQ(Direction(held.remote), "recvonly") << held.remote;
        m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Resume()); });
        ASSERT_TRUE(WaitMode(call, KDCallMode_Active)) << Modes(call) << m_bob->Log();
        Exchange resumed = LastExchange(call);
        EXPECT_EQ(Direction(resumed.local), "sendrecv") << resumed.local;
        EXPECT_EQ(Direction(resumed.remote), "sendrecv") << resumed.remote;
    }
    EXPECT_TRUE(m_bob->Hangup().ok);
    Expect(*m_bob, "CALL_CLOSED");
    EXPECT_TRUE(WaitState(call, FINISHED)) << Modes(call);
}

INSTANTIATE_TEST_SUITE_P(Holds, PointCallBaresipHoldTest,
                         ::testing::Values(HoldCase{"BobCallsBobHolds", true, true},
                                           HoldCase{"BobCallsWeHold", true, false},
                                           HoldCase{"WeCallBobHolds", false, true},
                                           HoldCase{"WeCallWeHold", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// bob refers us to carol: our call accepts, holds bob unless it holds him
// already (the parameter), calls carol, and reports the outcome to bob, who
// ends his call with us.
class PointCallBaresipTransferTest : public PointCallBaresipTest,
                                     public ::testing::WithParamInterface<bool> {};

TEST_P(PointCallBaresipTransferTest, BobTransfersUsToCarol) {
    ASSERT_TRUE(m_bob && m_bob->Ready());
    auto carol = StartBaresip("carol");
    ASSERT_TRUE(carol->Ready());
    m_service->onOffered = [](TestPointCall* call) { call->AcceptAndCallTarget(); };
    TestPointCall* call = BobCalls();
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(HasFailure());
    const bool weHold = GetParam();
    if (weHold) {
        m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Hold(MODE_OFFERING)); });
        ASSERT_TRUE(WaitMode(call, KDCallMode_LocalHold)) << Modes(call) << m_bob->Log();
    }
    const std::size_t invitesBefore = [&] {
        std::size_t n = 0;
        for (const auto& message : Between(*m_bob, false)) {
            n += message.StartsWith("INVITE ");
        }
        return n;
    }();
    ASSERT_TRUE(m_bob->Transfer(carol->Uri()).ok);
    const auto incoming = Expect(*carol, "CALL_INCOMING");
    ASSERT_EQ(incoming.type, "CALL_INCOMING") << Modes(call);
    EXPECT_EQ(incoming.peerUri, OurUri());
    EXPECT_TRUE(carol->Accept().ok);
    Expect(*carol, "CALL_ESTABLISHED");
    TestPointCall* target = m_dispatcher->SyncCall([&] { return call->transferCall.get(); });
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(WaitState(target, ESTABLISHED)) << Modes(target) << carol->Log();
    // bob hears of the success and ends his call with us.
    Expect(*m_bob, "CALL_CLOSED");
    EXPECT_TRUE(WaitState(call, FINISHED)) << Modes(call) << m_bob->Log();
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(call->TakeOnly("hook onTransferOffered"),
                  std::vector<std::string>{"hook onTransferOffered"});
    });
    // Our answer to the REFER, then the target call's progress to its end.
    Eventually([&] { return ReferNotifies(*m_bob, false).answered >= 2; });
    bool accepted = false;
    for (const auto& message : Between(*m_bob, false)) {
        accepted = accepted || (message.StartsWith("SIP/2.0 202 ") &&
                                message.Header("CSeq").find(" REFER") != std::string::npos);
    }
    EXPECT_TRUE(accepted) << m_bob->Log();
    const Notifies notifies = ReferNotifies(*m_bob, false);
    ASSERT_GE(notifies.reports.size(), 2u) << m_bob->Log();
    EXPECT_EQ(notifies.reports.front().rfind("SIP/2.0 100 Trying / active", 0), 0u)
        << notifies.reports.front();
    EXPECT_EQ(notifies.reports.back().rfind("SIP/2.0 200 OK / terminated", 0), 0u)
        << notifies.reports.back();
    EXPECT_EQ(notifies.answered, notifies.reports.size());
    // Our hold re-INVITE to bob: one when the call was active, none when it
    // was held already.
    std::size_t invites = 0;
    for (const auto& message : Between(*m_bob, false)) {
        invites += message.StartsWith("INVITE ");
    }
    EXPECT_EQ(invites - invitesBefore, weHold ? 0u : 1u) << m_bob->Log();
    EXPECT_TRUE(carol->Hangup().ok);
    Expect(*carol, "CALL_CLOSED");
    EXPECT_TRUE(WaitState(target, FINISHED)) << Modes(target);
}

INSTANTIATE_TEST_SUITE_P(Transfer, PointCallBaresipTransferTest, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "WhileWeHold" : "WhileActive");
                         });

// We refer bob to carol: bob calls carol and reports the success in a
// NOTIFY, and our call ends.
TEST_F(PointCallBaresipTest, WeTransferBobToCarol) {
    ASSERT_TRUE(m_bob && m_bob->Ready());
    auto carol = StartBaresip("carol");
    ASSERT_TRUE(carol->Ready());
    TestPointCall* call = WeCall();
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(HasFailure());
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Transfer(MakeAddress(carol->Uri()))); });
    const auto transfer = Expect(*m_bob, "TRANSFER");
    EXPECT_NE(transfer.param.find(carol->Uri()), std::string::npos) << transfer.param;
    const auto incoming = Expect(*carol, "CALL_INCOMING");
    ASSERT_EQ(incoming.type, "CALL_INCOMING") << Modes(call) << m_bob->Log();
    EXPECT_EQ(incoming.peerUri, m_bob->Uri());
    EXPECT_TRUE(carol->Accept().ok);
    Expect(*carol, "CALL_ESTABLISHED");
    EXPECT_TRUE(WaitState(call, FINISHED)) << Modes(call) << m_bob->Log();
    // bob's reports ended with the success, each answered by us (his trace
    // may lag behind what he sent).
    Expect(*m_bob, "CALL_CLOSED");
    Notifies notifies;
    Eventually([&] {
        notifies = ReferNotifies(*m_bob, true);
        return !notifies.reports.empty() && notifies.answered == notifies.reports.size();
    });
    ASSERT_FALSE(notifies.reports.empty()) << m_bob->Log();
    EXPECT_EQ(notifies.reports.back().rfind("SIP/2.0 200 OK / terminated", 0), 0u)
        << ::testing::PrintToString(notifies.reports);
    EXPECT_EQ(notifies.answered, notifies.reports.size()) << m_bob->Log();
    // The REFER went out while bob was on hold.
    std::vector<std::string> requests;
    for (const auto& message : Between(*m_bob, false)) {
        if (!message.StartsWith("SIP/2.0")) {
            requests.push_back(
                message.StartLine().substr(0, message.StartLine().find(' ')) +
                (message.StartsWith("INVITE") ? " " + Direction(message.Body()) : ""));
        }
    }
    EXPECT_EQ(requests, (std::vector<std::string>{"INVITE sendrecv", "ACK", "INVITE sendonly",
                                                  "ACK", "REFER", "BYE"}));
    EXPECT_TRUE(carol->Hangup().ok);
    Expect(*carol, "CALL_CLOSED");
}

// A call that is never answered, ended by either side before the answer:
// the caller cancels (RFC 3261 §9) or the called side refuses.
struct UnansweredCase {
    const char* name;
    bool bobCalls;
    bool callerEnds;  // false: the called side refuses
};

class PointCallBaresipUnansweredTest : public PointCallBaresipTest,
                                       public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(PointCallBaresipUnansweredTest, EndsBeforeTheAnswer) {
    ASSERT_TRUE(m_bob && m_bob->Ready());
    const UnansweredCase& c = GetParam();
    m_service->autoAnswer = false;
    TestPointCall* call = nullptr;
    if (c.bobCalls) {
        ASSERT_TRUE(m_bob->Dial(OurUri()).ok);
        Expect(*m_bob, "CALL_RINGING");
        ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == RECV_RINGING; }))
            << m_bob->Log();
        call = m_dispatcher->SyncCall([&] { return Call(); });
    } else {
        call = Dial(m_bob->Uri(), "bsip-out-1");
        Expect(*m_bob, "CALL_INCOMING");
        ASSERT_TRUE(WaitState(call, CALL_RINGING)) << Modes(call);
    }
    const bool weEnd = c.bobCalls != c.callerEnds;
    if (weEnd) {
        m_dispatcher->SyncCall(
            [&] { EXPECT_TRUE(c.callerEnds ? call->Hangup() : call->Refuse(SipStatusCode(486))); });
    } else {
        EXPECT_TRUE(m_bob->Hangup().ok);
    }
    Expect(*m_bob, "CALL_CLOSED");
    EXPECT_TRUE(WaitState(call, FINISHED)) << Modes(call) << m_bob->Log();
    EXPECT_TRUE(WaitFor([&] { return call->isDeletable(false); })) << Modes(call);
    // The caller's requests: a CANCEL or not, and the INVITE's final answer
    // ACKed; the called side's answers (bob's trace holds both directions).
    std::vector<std::string> fromCaller;
    std::vector<std::string> fromCalled;
    Eventually([&] {
        fromCaller.clear();
        fromCalled.clear();
        for (bool toUs : {c.bobCalls, !c.bobCalls}) {
            for (const auto& message : Between(*m_bob, toUs)) {
                if (message.StartsWith("SIP/2.0 ")) {
                    const std::string cseq = message.Header("CSeq");
                    fromCalled.push_back(message.StartLine().substr(8, 4) +
                                         cseq.substr(cseq.find(' ') + 1));
                } else if (toUs == c.bobCalls) {
                    fromCaller.push_back(
                        message.StartLine().substr(0, message.StartLine().find(' ')));
                }
            }
        }
        return !fromCaller.empty() && fromCaller.back() == "ACK";
    });
    const std::string finalAnswer = c.callerEnds ? "487 INVITE" : "486 INVITE";
    EXPECT_EQ(fromCaller, (c.callerEnds ? std::vector<std::string>{"INVITE", "CANCEL", "ACK"}
                                        : std::vector<std::string>{"INVITE", "ACK"}))
        << m_bob->Log();
    EXPECT_NE(std::find(fromCalled.begin(), fromCalled.end(), finalAnswer), fromCalled.end())
        << ::testing::PrintToString(fromCalled) << m_bob->Log();
}

INSTANTIATE_TEST_SUITE_P(Unanswered, PointCallBaresipUnansweredTest,
                         ::testing::Values(UnansweredCase{"BobCancels", true, true},
                                           UnansweredCase{"WeRefuse", true, false},
                                           UnansweredCase{"WeCancel", false, true},
                                           UnansweredCase{"BobRefuses", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both sides hold: our hold of a held call offers inactive; bob's resume
// leaves us holding (our answer only sends); our resume makes it active.
TEST_F(PointCallBaresipTest, BothHoldAndResume) {
    ASSERT_TRUE(m_bob && m_bob->Ready());
    TestPointCall* call = BobCalls();
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(m_bob->Hold().ok);
    ASSERT_TRUE(WaitMode(call, KDCallMode_RemoteHold)) << Modes(call) << m_bob->Log();
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Hold(MODE_OFFERING)); });
    ASSERT_TRUE(WaitMode(call, KDCallMode_LocalHold)) << Modes(call) << m_bob->Log();
    Exchange both = LastExchange(call);
    EXPECT_EQ(Direction(both.local), "inactive") << both.local;
    EXPECT_EQ(Direction(both.remote), "inactive") << both.remote;
    ASSERT_TRUE(m_bob->Resume().ok);
    ASSERT_TRUE(WaitFor([&] {
        const SipSessions* sessions =
            call->activeDialog ? call->activeDialog->GetCurrentSessions().get() : nullptr;
        return call->state == ESTABLISHED && sessions != nullptr && !sessions->outgoing;
    })) << Modes(call)
        << m_bob->Log();
    EXPECT_TRUE(WaitMode(call, KDCallMode_LocalHold)) << Modes(call);
    Exchange ours = LastExchange(call);
    EXPECT_EQ(Direction(ours.remote), "sendrecv") << ours.remote;
    EXPECT_EQ(Direction(ours.local), "sendonly") << ours.local;
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Resume()); });
    ASSERT_TRUE(WaitMode(call, KDCallMode_Active)) << Modes(call) << m_bob->Log();
    Exchange resumed = LastExchange(call);
    EXPECT_EQ(Direction(resumed.local), "sendrecv") << resumed.local;
    EXPECT_EQ(Direction(resumed.remote), "sendrecv") << resumed.remote;
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Hangup()); });
    Expect(*m_bob, "CALL_CLOSED");
    EXPECT_TRUE(WaitState(call, FINISHED)) << Modes(call);
}

// A blind transfer whose target (carol) refuses the call. The transferee
// reports the refusal in its final NOTIFY: we send 603 since the failure
// follows carol's 180; baresip passes carol's 486 on. Our call as the
// transferor resumes; baresip as the transferor ends its call instead.
class PointCallBaresipRefusedTransferTest : public PointCallBaresipTest,
                                            public ::testing::WithParamInterface<bool> {};

TEST_P(PointCallBaresipRefusedTransferTest, IsReportedAndTheFirstCallGoesOn) {
    ASSERT_TRUE(m_bob && m_bob->Ready());
    const bool bobTransfers = GetParam();
    auto carol = StartBaresip("carol");
    ASSERT_TRUE(carol->Ready());
    m_service->onOffered = [](TestPointCall* call) { call->AcceptAndCallTarget(); };
    TestPointCall* call = bobTransfers ? BobCalls() : WeCall();
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(HasFailure());
    if (bobTransfers) {
        ASSERT_TRUE(m_bob->Transfer(carol->Uri()).ok);
    } else {
        m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Transfer(MakeAddress(carol->Uri()))); });
    }
    const auto incoming = Expect(*carol, "CALL_INCOMING");
    ASSERT_EQ(incoming.type, "CALL_INCOMING") << Modes(call) << m_bob->Log();
    EXPECT_TRUE(carol->Hangup().ok);
    Expect(*carol, "CALL_CLOSED");
    if (bobTransfers) {
        TestPointCall* target = m_dispatcher->SyncCall([&] { return call->transferCall.get(); });
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(WaitState(target, FINISHED)) << Modes(target);
        // baresip hangs up (a BYE, with no event of its own).
        Expect(*m_bob, "TRANSFER_FAILED");
        EXPECT_TRUE(WaitState(call, FINISHED)) << Modes(call) << m_bob->Log();
        // Our resume crossed that BYE: cancelled, refused, acknowledged.
        EXPECT_TRUE(WaitFor([&] { return call->isDeletable(false); })) << Modes(call);
        EXPECT_TRUE(WaitFor([&] { return target->isDeletable(false); })) << Modes(target);
    } else {
        // Resumed: a re-INVITE offering sendrecv again.
        EXPECT_TRUE(WaitMode(call, KDCallMode_Active)) << Modes(call) << m_bob->Log();
        EXPECT_EQ(Direction(LastExchange(call).local), "sendrecv");
    }
    Notifies notifies;
    Eventually([&] {
        notifies = ReferNotifies(*m_bob, !bobTransfers);
        return !notifies.reports.empty() &&
               notifies.reports.back().find("terminated") != std::string::npos &&
               notifies.answered == notifies.reports.size();
    });
    ASSERT_FALSE(notifies.reports.empty()) << m_bob->Log();
    EXPECT_EQ(notifies.reports.back().rfind(bobTransfers ? "SIP/2.0 603 " : "SIP/2.0 486 ", 0), 0u)
        << ::testing::PrintToString(notifies.reports);
    EXPECT_NE(notifies.reports.back().find("/ terminated"), std::string::npos)
        << notifies.reports.back();
    EXPECT_EQ(notifies.answered, notifies.reports.size()) << m_bob->Log();
    if (!bobTransfers) {
        m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Hangup()); });
        Expect(*m_bob, "CALL_CLOSED");
        EXPECT_TRUE(WaitState(call, FINISHED)) << Modes(call);
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, PointCallBaresipRefusedTransferTest, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "BobTransfersUs" : "WeTransferBob");
                         });

// Both sides hold at the same moment: when the re-INVITEs cross, each side
// refuses the other's with 491 (RFC 3261 §14.2) and ours is retried
// (§14.1); in any order the call ends up held here, with no error.
TEST_F(PointCallBaresipTest, SimultaneousHolds) {
    ASSERT_TRUE(m_bob && m_bob->Ready());
    TestPointCall* call = BobCalls();
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(HasFailure());
    m_dispatcher->SyncCall([&] {
        call->Take();
        EXPECT_TRUE(call->Hold(MODE_OFFERING));
    });
    EXPECT_TRUE(m_bob->Hold().ok);
    ASSERT_TRUE(WaitMode(call, KDCallMode_LocalHold)) << Modes(call) << m_bob->Log();
    m_dispatcher->SyncCall([&] {
        for (const auto& event : call->TakeOnly("onError")) {
            EXPECT_EQ(event, "onError 0");
        }
    });
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(call->Hangup()); });
    Expect(*m_bob, "CALL_CLOSED");
    EXPECT_TRUE(WaitState(call, FINISHED)) << Modes(call);
    EXPECT_TRUE(WaitFor([&] { return call->isDeletable(false); })) << Modes(call);
}

}  // namespace
}  // namespace zor::sip::test
