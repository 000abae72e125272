/*
 * Checks the base PresentationMediaControl on its own, without a manager: which starts and stops
 * it accepts, the states it moves to and what it tells others. A small subclass records its hooks,
 * and handlers on the control's signals write into the same list, so one comparison covers the
 * content, order and absence of events. Starting states are planted through the two state-changing
 * methods, which the subclass makes public.
 */
#include "presentation/PresentationMediaControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "support/CallFakes.h"
#include "zor/endpoint/Session.h"
#include "zor/log/Category.h"

using presentation::PresentationMediaControl;
using presentation::PresentationMediaControlType;
using zor::mediaengine::test::FakePresentationCallControl;
using zor::net::test::LogCapture;

namespace {

bool Logged(const LogCapture& log, const std::string& line) {
    return log.Count(line) != 0;
}

// One report of a control: a state signal, a hook call or a request/release.
struct Report {
    std::string what;
    // -1 marks an event that carries no state or reason, such as {"beforeHold"}; a state change
    // gives its own values.
    int state = -1;
    int rc = -1;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{" << r.what << "," << r.state << "," << r.rc << "}";
}

// The base control with its hooks recorded and its state changes reachable.
class BaseControl : public PresentationMediaControl {
public:
    using PresentationMediaControl::ChangeIncomingPresentationState;
    using PresentationMediaControl::ChangeOutgoingPresentationState;
    using PresentationMediaControl::PresentationMediaControl;

    PresentationMediaControlType GetType() const override {
        return PresentationMediaControlType::H323;
    }
    bool is_enough_resources() override { return true; }

    // Not owned, and used by the hooks without a null check, so it must be set before the first
    // state change, rejection or stop before hold.
    std::vector<Report>* reports = nullptr;

protected:
    // Records first and then lets the base decide, so "beforeHold" stands ahead of the stop's own
    // reports and the base's result still reaches the caller.
    bool OnStopPresentationBeforeLocalHold() override {
        reports->push_back({"beforeHold"});
        return PresentationMediaControl::OnStopPresentationBeforeLocalHold();
    }
    // Does not call the base, so a rejection leaves this one record and nothing else.
    void OnRejectIncomingPresentation() override { reports->push_back({"reject"}); }
    void OnPresentationStatesChanged(KDPresentationState incoming, KDPresentationState outgoing,
                                     KDPresentationReasonCode rc) override {
        // Packs both states into one number, incoming in the tens and outgoing in the units:
        // incoming A with outgoing P is A * 10 + P, and with an inactive incoming side, which
        // counts as 0, just P.
        reports->push_back({"states", incoming * 10 + outgoing, rc});
    }
};

class PresentationMediaControlTest : public ::testing::Test {
protected:
    PresentationMediaControlTest() {
        control = std::make_shared<BaseControl>(call);
        control->reports = &reports;
        control->OutgoingPresentationStateChanged.connect(
            [this](KDPresentationState s, KDPresentationReasonCode rc) {
                reports.push_back({"out", s, rc});
            });
        control->IncomingPresentationStateChanged.connect(
            [this](KDPresentationState s, KDPresentationReasonCode rc) {
                reports.push_back({"in", s, rc});
            });
        control->IncomingPresentationRequest.connect([this] { reports.push_back({"request"}); });
        control->IncomingPresentationRelease.connect([this] { reports.push_back({"release"}); });
    }

    FakePresentationCallControl call;
    std::shared_ptr<BaseControl> control;
    std::vector<Report> reports;
};

enum class Op { StartOut, StopOut, StopBeforeHold, StartIn, StopIn, RejectIn };

struct BaseCase {
    const char* name;
    // out0 and in0 are planted before the operation, out1 and in1 are expected after it. Both
    // sides are given each time, so a change on the wrong side shows.
    KDPresentationState out0;
    KDPresentationState in0;
    Op op;
    // Used by Op::StopOut alone; Apply ignores it for the other operations.
    KDPresentationReasonCode rc;
    bool result;
    KDPresentationState out1;
    KDPresentationState in1;
    std::vector<Report> reports;
};

// Turns a row's operation into the public call. RejectIncomingPresentation gives no result, so its
// row expects a fixed true; the false after the switch serves only values outside the enum.
bool Apply(PresentationMediaControl& c, Op op, KDPresentationReasonCode rc) {
    switch (op) {
        case Op::StartOut:
            return c.StartOutgouingPresentation();
        case Op::StopOut:
            return c.StopOutgoingPresentation(rc);
        case Op::StopBeforeHold:
            return c.StopPresentationBeforeLocalHold();
        case Op::StartIn:
            return c.StartIncomingPresentation();
        case Op::StopIn:
            return c.StopIncomingPresentation();
        case Op::RejectIn:
            c.RejectIncomingPresentation();
            return true;
    }
    return false;
}

TEST_F(PresentationMediaControlTest, TransitionTable) {
    const auto I = KDPS_INACTIVE, P = KDPS_STOPPING, S = KDPS_STARTING, A = KDPS_ACTIVE;
    const std::vector<BaseCase> cases = {
        {"start from inactive",
         I,
         I,
         Op::StartOut,
         KDPR_Success,
         true,
         S,
         I,
         {{"states", 0 * 10 + S, KDPR_Success}, {"out", S, KDPR_Success}}},
        {"start while starting", S, I, Op::StartOut, KDPR_Success, false, S, I, {}},
        {"start while active", A, I, Op::StartOut, KDPR_Success, false, A, I, {}},
        {"start while stopping", P, I, Op::StartOut, KDPR_Success, false, P, I, {}},
        {"stop from starting",
         S,
         I,
         Op::StopOut,
         KDPR_Timeout,
         true,
         P,
         I,
         {{"states", P, KDPR_Success}, {"out", P, KDPR_Timeout}}},
        {"stop from active",
         A,
         A,
         Op::StopOut,
         KDPR_Success,
         true,
         P,
         A,
         {{"states", A * 10 + P, KDPR_Success}, {"out", P, KDPR_Success}}},
        {"stop from inactive", I, I, Op::StopOut, KDPR_Success, false, I, I, {}},
        {"stop from stopping", P, I, Op::StopOut, KDPR_Success, false, P, I, {}},
        {"before hold, nothing out",
         I,
         I,
         Op::StopBeforeHold,
         KDPR_Success,
         false,
         I,
         I,
         {{"beforeHold"}}},
        {"before hold, active",
         A,
         I,
         Op::StopBeforeHold,
         KDPR_Success,
         true,
         P,
         I,
         {{"beforeHold"}, {"states", P, KDPR_Success}, {"out", P, KDPR_Success}}},
        {"start in from inactive",
         I,
         I,
         Op::StartIn,
         KDPR_Success,
         true,
         I,
         S,
         {{"states", S * 10, KDPR_Success}, {"in", S, KDPR_Success}}},
        {"start in from active",
         I,
         A,
         Op::StartIn,
         KDPR_Success,
         true,
         I,
         S,
         {{"states", S * 10, KDPR_Success}, {"in", S, KDPR_Success}}},
        {"start in while starting", I, S, Op::StartIn, KDPR_Success, true, I, S, {}},
        {"stop in from active",
         S,
         A,
         Op::StopIn,
         KDPR_Success,
         true,
         S,
         P,
         {{"states", P * 10 + S, KDPR_Success}, {"in", P, KDPR_Success}}},
        {"stop in from inactive",
         I,
         I,
         Op::StopIn,
         KDPR_Success,
         true,
         I,
         P,
         {{"states", P * 10, KDPR_Success}, {"in", P, KDPR_Success}}},
        {"reject in", I, S, Op::RejectIn, KDPR_Success, true, I, S, {{"reject"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresentationCallControl fake;
        BaseControl control(fake);
        std::vector<Report> got;
        // Must come before the planting below, which already runs the hooks. The signals are
        // connected after it, and got.clear() then drops the hooks' records, leaving only what the
        // operation itself causes.
        control.reports = &got;
        control.ChangeOutgoingPresentationState(c.out0, KDPR_Success);
        control.ChangeIncomingPresentationState(c.in0, KDPR_Success);
        control.OutgoingPresentationStateChanged.connect(
            [&](KDPresentationState s, KDPresentationReasonCode rc) {
                got.push_back({"out", s, rc});
            });
        control.IncomingPresentationStateChanged.connect(
            [&](KDPresentationState s, KDPresentationReasonCode rc) {
                got.push_back({"in", s, rc});
            });
        got.clear();
        EXPECT_EQ(Apply(control, c.op, c.rc), c.result);
        EXPECT_EQ(control.GetOutgoingPresentationState(), c.out1);
        EXPECT_EQ(control.GetIncomingPresentationState(), c.in1);
        EXPECT_EQ(got, c.reports);
    }
}

TEST_F(PresentationMediaControlTest, RefusedStartAndStopWriteTheirLinesAndCallNoHook) {
    LogCapture log("presentation.PresentationMediaControl");
    ASSERT_TRUE(control->StartOutgouingPresentation());
    EXPECT_TRUE(
        Logged(log,
               "StartOutgouingPresentation: Start sending presentation over secondary video "
               "channel."));
    // The accepted start left its own records, which would hide whether the refused one adds any.
    reports.clear();
    EXPECT_FALSE(control->StartOutgouingPresentation());
    EXPECT_TRUE(
        Logged(log, "StartOutgouingPresentation: Outgoing state is not INACTIVE! Skipped."));
    EXPECT_TRUE(reports.empty());

    // Puts the control straight back to inactive, where a stop has nothing to end.
    control->ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
    reports.clear();
    EXPECT_FALSE(control->StopOutgoingPresentation(KDPR_Success));
    EXPECT_TRUE(
        Logged(log,
               "StopOutgoingPresentation: Trying to stop outgoing presentation when there is "
               "none or stopping. Ignored."));
    EXPECT_TRUE(reports.empty());
}

TEST_F(PresentationMediaControlTest, TakenStartClearsThePresentationOverMainVideoFlag) {
    // The session appears only after the fixture built the control, so the control has to look it
    // up through call when the start is taken.
    call.session = std::make_shared<endpoint::Session>();
    call.session->SetPresentationOverMainVideo(true);
    EXPECT_TRUE(control->StartOutgouingPresentation());
    EXPECT_FALSE(call.session->IsPresentationOverMainVideo());

    // A refused start leaves it alone.
    call.session->SetPresentationOverMainVideo(true);
    EXPECT_FALSE(control->StartOutgouingPresentation());
    EXPECT_TRUE(call.session->IsPresentationOverMainVideo());
}

TEST_F(PresentationMediaControlTest, SameStateTwiceIsSilentWhateverTheReason) {
    control->ChangeOutgoingPresentationState(KDPS_ACTIVE, KDPR_Success);
    // Same state with a new reason: no hook, no signal. The incoming call below is silent too,
    // because a new control is already inactive on that side. Of the three calls, only the first
    // leaves its two records.
    control->ChangeOutgoingPresentationState(KDPS_ACTIVE, KDPR_Timeout);
    control->ChangeIncomingPresentationState(KDPS_INACTIVE, KDPR_Timeout);
    EXPECT_EQ(reports, (std::vector<Report>{{"states", KDPS_ACTIVE, KDPR_Success},
                                            {"out", KDPS_ACTIVE, KDPR_Success}}));
}

TEST_F(PresentationMediaControlTest, ReasonGoesToTheSignalAndSuccessToTheHook) {
    control->ChangeOutgoingPresentationState(KDPS_STOPPING, KDPR_TokenRequestRejected);
    // The outgoing side is still stopping here, so the hook gets both states, KDPS_ACTIVE * 10 +
    // KDPS_STOPPING, although only the incoming one changed.
    control->ChangeIncomingPresentationState(KDPS_ACTIVE, KDPR_ReinviteTimedOut);
    EXPECT_EQ(reports,
              (std::vector<Report>{{"states", KDPS_STOPPING, KDPR_Success},
                                   {"out", KDPS_STOPPING, KDPR_TokenRequestRejected},
                                   {"states", KDPS_ACTIVE * 10 + KDPS_STOPPING, KDPR_Success},
                                   {"in", KDPS_ACTIVE, KDPR_ReinviteTimedOut}}));
}

TEST(PresentationMediaControlNames, TypesAndOutOfRangeValues) {
    using T = PresentationMediaControlType;
    EXPECT_STREQ(presentation::to_string(T::SIP_DUAL), "SIP_DUAL");
    EXPECT_STREQ(presentation::to_string(T::BFCP), "BFCP");
    EXPECT_STREQ(presentation::to_string(T::H323), "H323");
    EXPECT_STREQ(presentation::to_string(T::RDP), "RDP");
    // 4 lies past the named types and must still give a printable name.
    EXPECT_STREQ(presentation::to_string(static_cast<T>(4)), "UNKNOWN");

    LogCapture log("presentation.PresentationMediaControl");
    FakePresentationCallControl fake;
    BaseControl control(fake);
    std::vector<Report> got;
    // Needed even though only the log is checked, because both changes below run the recording
    // hook.
    control.reports = &got;
    // Neither 4 nor 7 has a name to print, so both are logged as <<unknown>>; the next call uses
    // named values and shows the normal form of the line.
    control.ChangeOutgoingPresentationState(static_cast<KDPresentationState>(4),
                                            static_cast<KDPresentationReasonCode>(7));
    control.ChangeIncomingPresentationState(KDPS_ACTIVE, KDPR_Timeout);
    EXPECT_TRUE(Logged(
        log, "ChangeOutgoingPresentationState(): enter - state = <<unknown>>, rc = <<unknown>>"));
    EXPECT_TRUE(Logged(
        log, "ChangeIncomingPresentationState(): enter - state = KDPS_ACTIVE, rc = KDPR_Timeout"));
}

}  // namespace
