/*
 * Drives a DesktopPresentationManager through its calls and checks three traces: the requests
 * reaching the fake media controls, the state changes announced on the fake call, and the warnings
 * logged. The fixture joins one manager to a fake call, handler and view holder, while table tests
 * build a fresh manager per row. A start only asks for the source to be shared; unless the call
 * has a Session, the tests feed the resulting state back through Report or
 * SetOutgoingPresentationState. Requests and announcements pile up in the fakes, so tests clear
 * them after the setup steps and before the step they judge.
 */
#include "endpoint/DesktopPresentationManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CallFakes.h"
#include "FakeVideoView.h"
#include "LogCapture.h"
#include "endpoint/DesktopVideoWindowHolder.h"

namespace {

using endpoint::DesktopPresentationManager;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeMediaControls;
using zor::mediaengine::test::FakeSWEPHandler;
using zor::mediaengine::test::MakeView;
using zor::net::test::LogCapture;
using Type = DesktopPresentationManager::PresentationType;

// Each LogCapture is opened on this category, so it has to match the one the manager logs under,
// or the expected counts of 1 would come out as 0.
constexpr const char* kCategory = "endpoint.PresentationManager";

// Fixture for a call that is already established, with an attached holder and no Session. Tests
// that need the presentation to run over the main video set call.session themselves.
class DesktopPresentationManagerTest : public ::testing::Test {
protected:
    // The call gets its handler and holder before the holder learns of the call, so a view set
    // later reaches the handler at once. The validator reads validWindow each time it is asked,
    // which lets a test close the window halfway through by changing the field.
    DesktopPresentationManagerTest() {
        call.handler = &handler;
        call.holder = &holder;
        holder.on_media_handler_acquiring(&call);
        manager.SetWindowValidator([this](unsigned long w) { return w == validWindow; });
    }

    // The state the call reports back while the presentation runs.
    void Report(KDPresentationState state) {
        // The reason is KDPR_Success for every state, so a KDPR_ActivePresentationExists seen in a
        // test comes from the manager's own refusal. The report itself also adds to
        // presentationChanges, which is why callers clear that list afterwards.
        manager.SetOutgoingPresentationState(state, KDPR_Success);
    }

    FakeSWEPHandler handler;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    endpoint::DesktopVideoWindowHolder holder;
    FakeMediaControls controls;
    // Declared after the call and the controls it points to, so it is built after them and
    // destroyed before them.
    DesktopPresentationManager manager{&call, &controls};
    // The one handle the validator accepts. With the initial 0, every non-zero handle counts as
    // closed; starting a window presentation succeeds all the same, so only the resume tests need
    // to set it.
    unsigned long validWindow = 0;
};

// The numeric value appears in the trace of the refusal test: 0 is monitor, 1 window and 2 area.
enum class Kind { monitor, window, area };

// Gives each kind fixed arguments that the tests compare against: monitor 1, window 0x400001, and
// an area with left 10, top 20, width 300 and height 200.
bool Start(DesktopPresentationManager& m, Kind kind) {
    switch (kind) {
        case Kind::monitor:
            return m.StartMonitorPresentation(1);
        case Kind::window:
            return m.StartWindowPresentation(0x400001);
        case Kind::area:
            return m.StartAreaPresentation(0, 10, 20, 300, 200);
    }
    // Every enumerator returns inside the switch, so only a value outside the enum gets here, and
    // it counts as a failed start.
    return false;
}

TEST_F(DesktopPresentationManagerTest, StartsEachKindWhileInactive) {
    // One row per kind, with the source getters expected after the start. A getter for a source
    // that is not shared gives -1, so the area row expects -1 from both.
    struct Case {
        Kind kind;
        const char* request;
        Type type;
        long monitor;
        long window;
    };
    const Case cases[] = {
        {Kind::monitor, "monitor", DesktopPresentationManager::monitor, 1, -1},
        {Kind::window, "window", DesktopPresentationManager::window, -1, 0x400001},
        {Kind::area, "area", DesktopPresentationManager::area, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // Each kind needs its own call, controls and manager: a successful start leaves the
        // presentation ACTIVE here, and a second start on the same manager would be refused.
        FakeEndpointCall fresh{zor::sip::ESTABLISHED};
        fresh.handler = &handler;
        // The Session holds the flag for a presentation over the main video. With it the manager
        // becomes ACTIVE inside the start, without any state being reported to it.
        fresh.session = std::make_shared<endpoint::Session>();
        FakeMediaControls media;
        DesktopPresentationManager m(&fresh, &media);
        EXPECT_TRUE(Start(m, c.kind));
        // A fatal check, because the next lines index the first request and would read past the
        // end of an empty list.
        ASSERT_EQ(media.requests.size(), 1u);
        EXPECT_EQ(media.requests[0].kind, c.request);
        EXPECT_EQ(media.requests[0].call, &fresh);
        EXPECT_EQ(m.GetPresentationType(), c.type);
        EXPECT_EQ(m.GetMonitor(), c.monitor);
        EXPECT_EQ(m.GetWindowHandle(), c.window);
        // No presentation media control: over the main video, active at once.
        EXPECT_EQ(m.GetOutgoingPresentationState(), KDPS_ACTIVE);
        EXPECT_TRUE(fresh.session->IsPresentationOverMainVideo());
        if (c.kind == Kind::area) {
            const auto& a = media.requests[0].area;
            EXPECT_EQ(a.left, 10);
            EXPECT_EQ(a.top, 20);
            EXPECT_EQ(a.width, 300);
            EXPECT_EQ(a.height, 200);
            EXPECT_EQ(a.window, 0);
            EXPECT_EQ(m.GetArea().width, 300);
        }
    }
}

// A start while any outgoing presentation exists is refused for every kind,
// with the state announced again.
TEST_F(DesktopPresentationManagerTest, StartRefusedWhilePresentationExists) {
    // Three states times three kinds give nine refusals on one manager. INACTIVE is left out
    // because it is the state in which a start is allowed.
    for (KDPresentationState state : {KDPS_STARTING, KDPS_ACTIVE, KDPS_STOPPING}) {
        for (Kind kind : {Kind::monitor, Kind::window, Kind::area}) {
            SCOPED_TRACE(std::string(endpoint::to_string(state)) + " " + std::to_string(int(kind)));
            Report(state);
            call.presentationChanges.clear();
            controls.requests.clear();
            // Opened after the state is reported, so the count covers only what the refused start
            // logs.
            LogCapture log(kCategory);
            EXPECT_FALSE(Start(manager, kind));
            EXPECT_EQ(log.Count("Cannot start presentation"), 1u);
            ASSERT_EQ(call.presentationChanges.size(), 1u);
            EXPECT_EQ(call.presentationChanges[0].state, state);
            EXPECT_EQ(call.presentationChanges[0].reason, KDPR_ActivePresentationExists);
            EXPECT_TRUE(controls.requests.empty());
            // This list is not cleared between rounds, so it also proves that none of the earlier
            // combinations got as far as starting a presentation.
            EXPECT_TRUE(call.presentationStarts.empty());
        }
    }
}

TEST_F(DesktopPresentationManagerTest, NoMediaSessionRefusesWithoutAnnouncing) {
    // This refusal differs from the one for an existing presentation: the caller learns of it only
    // from the return value and the log, since no state is announced.
    call.mediaSession = false;
    LogCapture log(kCategory);
    EXPECT_FALSE(manager.StartMonitorPresentation(1));
    EXPECT_EQ(log.Count("Attempted to start or continue a presentation but we currently don't "
                        "have a media session."),
              1u);
    EXPECT_TRUE(call.presentationChanges.empty());
    EXPECT_TRUE(controls.requests.empty());
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::none);
}

// Refused sources fail the start and leave the shared source as it was.
TEST_F(DesktopPresentationManagerTest, RefusedSourceFailsTheStart) {
    // The member pointer names the result flag in the fake controls that a row turns off, so one
    // loop can fail any of the three source requests.
    struct Case {
        Kind kind;
        bool FakeMediaControls::*result;
        const char* warning;
    };
    const Case cases[] = {
        {Kind::monitor, &FakeMediaControls::monitorResult, "Failed to set monitor capture."},
        {Kind::window, &FakeMediaControls::windowResult, "Failed to set window capture."},
        {Kind::area, &FakeMediaControls::areaResult, "Failed to set area capture."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        FakeMediaControls media;
        // The member access binds tighter than the pointer-to-member operator, so this reads as
        // media.*(c.result). In the window row it sets media.windowResult to false and leaves the
        // other two flags alone.
        media.*c.result = false;
        DesktopPresentationManager m(&call, &media);
        LogCapture log(kCategory);
        EXPECT_FALSE(Start(m, c.kind));
        EXPECT_EQ(log.Count(c.warning), 1u);
        EXPECT_EQ(m.GetPresentationType(), DesktopPresentationManager::none);
        // Both getters stay at -1 although Start passed monitor 1 or window 0x400001: the source
        // is remembered only after the controls accept it.
        EXPECT_EQ(m.GetMonitor(), -1);
        EXPECT_EQ(m.GetWindowHandle(), -1);
        EXPECT_TRUE(call.presentationStarts.empty());
    }
}

TEST_F(DesktopPresentationManagerTest, StopOverMainVideoForgetsTheKind) {
    // With a Session both the start and the stop take effect at once, so this test goes from
    // ACTIVE to INACTIVE without reporting any state.
    call.session = std::make_shared<endpoint::Session>();
    ASSERT_TRUE(manager.StartWindowPresentation(7));
    ASSERT_EQ(manager.GetOutgoingPresentationState(), KDPS_ACTIVE);
    EXPECT_TRUE(manager.StopPresentation());
    EXPECT_EQ(manager.GetOutgoingPresentationState(), KDPS_INACTIVE);
    EXPECT_FALSE(call.session->IsPresentationOverMainVideo());
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::none);
}

TEST_F(DesktopPresentationManagerTest, StartOnCallNotEstablishedFails) {
    // The call still has its media session, so the start passes that check and fails on the call
    // state, which has its own log message.
    call.state = zor::sip::RECV_RINGING;
    LogCapture log(kCategory);
    EXPECT_FALSE(manager.StartMonitorPresentation(1));
    EXPECT_EQ(log.Count("StartPresentation: Start presentation isn't possible because call state "
                        "is not ESTABLISHED"),
              1u);
    EXPECT_TRUE(call.presentationStarts.empty());
}

// A continue naming the shared monitor or window: nothing to switch while
// the presentation runs; refused, with the state announced again, in every
// other state.
TEST_F(DesktopPresentationManagerTest, ContinueWithTheSharedSourceOnlyWhileActive) {
    // The rows are the full product of two sources and four states, eight in all, and only the two
    // ACTIVE rows succeed.
    struct Case {
        bool monitor;  // else the window
        KDPresentationState state;
        bool result;
    };
    const Case cases[] = {
        {true, KDPS_ACTIVE, true},     {true, KDPS_INACTIVE, false},  {true, KDPS_STARTING, false},
        {true, KDPS_STOPPING, false},  {false, KDPS_ACTIVE, true},    {false, KDPS_INACTIVE, false},
        {false, KDPS_STARTING, false}, {false, KDPS_STOPPING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.monitor ? "monitor " : "window ") +
                     endpoint::to_string(c.state));
        FakeMediaControls media;
        DesktopPresentationManager m(&call, &media);
        ASSERT_TRUE(c.monitor ? m.StartMonitorPresentation(1)
                              : m.StartWindowPresentation(0x600002));
        // The state is set after the start, since a start would be refused in three of the four.
        // For INACTIVE this also drops the kind, yet the source number stays remembered, so the
        // continue below still names the last shared source.
        m.SetOutgoingPresentationState(c.state, KDPR_Success);
        media.requests.clear();
        call.presentationChanges.clear();
        LogCapture log(kCategory);
        EXPECT_EQ(
            c.monitor ? m.ContinueMonitorPresentation(1) : m.ContinueWindowPresentation(0x600002),
            c.result);
        // Holds for both outcomes: an accepted continue has nothing to switch, and a refused one
        // must not touch the capture.
        EXPECT_TRUE(media.requests.empty());
        if (c.result) {
            // The skip message is specific to monitors. In the window row the count must be 0,
            // although that continue is skipped as well.
            EXPECT_EQ(log.Count("Monitor (1) already set. Skipped."), c.monitor ? 1u : 0u);
            EXPECT_TRUE(call.presentationChanges.empty());
        } else {
            EXPECT_EQ(log.Count(c.monitor ? "Cannot continue monitor presentation"
                                          : "Cannot continue window presentation"),
                      1u);
            ASSERT_EQ(call.presentationChanges.size(), 1u);
            EXPECT_EQ(call.presentationChanges[0].state, c.state);
            // The reason is the same in all refused rows, even when the announced state is
            // INACTIVE and no presentation is running.
            EXPECT_EQ(call.presentationChanges[0].reason, KDPR_ActivePresentationExists);
        }
    }
}

// Unlike a monitor or window, an area has no shortcut for an unchanged source: the identical
// rectangle is sent to the controls again.
TEST_F(DesktopPresentationManagerTest, ContinueAreaReappliesTheSameArea) {
    ASSERT_TRUE(manager.StartAreaPresentation(0, 1, 2, 30, 40));
    Report(KDPS_ACTIVE);
    controls.requests.clear();
    EXPECT_TRUE(manager.ContinueAreaPresentation(0, 1, 2, 30, 40));
    ASSERT_EQ(controls.requests.size(), 1u);
    EXPECT_EQ(controls.requests[0].kind, "area");
    EXPECT_EQ(controls.requests[0].area.width, 30);
}

TEST_F(DesktopPresentationManagerTest, ContinueOfAnotherSourceWhileInactive) {
    struct Case {
        Kind kind;
        const char* notice;
    };
    const Case cases[] = {{Kind::monitor, "Cannot continue monitor presentation"},
                          {Kind::window, "Cannot continue window presentation"},
                          {Kind::area, "Cannot continue area presentation"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        FakeMediaControls media;
        DesktopPresentationManager m(&call, &media);
        // No state is reported after this start and the call has no Session, so the manager is
        // still INACTIVE when the continue arrives.
        ASSERT_TRUE(m.StartMonitorPresentation(1));
        media.requests.clear();
        call.presentationChanges.clear();
        LogCapture log(kCategory);
        // Starts as true so that the check for false can pass only if the switch ran one of the
        // continues.
        bool result = true;
        switch (c.kind) {
            case Kind::monitor:
                result = m.ContinueMonitorPresentation(2);
                break;
            case Kind::window:
                result = m.ContinueWindowPresentation(9);
                break;
            case Kind::area:
                result = m.ContinueAreaPresentation(0, 0, 0, 5, 5);
                break;
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(log.Count(c.notice), 1u);
        ASSERT_EQ(call.presentationChanges.size(), 1u);
        EXPECT_EQ(call.presentationChanges[0].state, KDPS_INACTIVE);
        EXPECT_EQ(call.presentationChanges[0].reason, KDPR_ActivePresentationExists);
        // The re-announced INACTIVE drops the kind; the last source stays readable.
        EXPECT_EQ(m.GetPresentationType(), DesktopPresentationManager::none);
        EXPECT_EQ(m.GetMonitor(), 1);
        EXPECT_TRUE(media.requests.empty());
    }
}

TEST_F(DesktopPresentationManagerTest, ContinueSwitchesKindWhileActive) {
    ASSERT_TRUE(manager.StartMonitorPresentation(1));
    // Without this report the manager would still be INACTIVE and every continue below would be
    // refused.
    Report(KDPS_ACTIVE);
    controls.requests.clear();
    EXPECT_TRUE(manager.ContinueWindowPresentation(0x700003));
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::window);
    // Switching kind clears the other source to -1. That is what makes a later return to the same
    // window or monitor count as a change instead of being skipped as already set.
    EXPECT_EQ(manager.GetMonitor(), -1);
    EXPECT_EQ(manager.GetWindowHandle(), 0x700003);
    EXPECT_TRUE(manager.ContinueMonitorPresentation(2));
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::monitor);
    EXPECT_EQ(manager.GetMonitor(), 2);
    EXPECT_EQ(manager.GetWindowHandle(), -1);
    // Back to the window shared before, and to the monitor after an area.
    EXPECT_TRUE(manager.ContinueWindowPresentation(0x700003));
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::window);
    EXPECT_TRUE(manager.ContinueMonitorPresentation(2));
    EXPECT_TRUE(manager.ContinueAreaPresentation(2, 0, 0, 50, 40));
    EXPECT_TRUE(manager.ContinueMonitorPresentation(2));
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::monitor);
    // The requests are flattened to kind and value, so that one comparison checks their number,
    // order and targets.
    std::vector<std::string> switches;
    for (const auto& request : controls.requests) {
        switches.push_back(request.kind + " " + std::to_string(request.value));
    }
    // Six continues must give six requests, none skipped. Handle 0x700003 is 7340035 in decimal.
    // The area entry shows 0 although the continue was given 2, so that argument does not appear
    // in the request's value.
    EXPECT_EQ(switches, (std::vector<std::string>{"window 7340035", "monitor 2", "window 7340035",
                                                  "monitor 2", "area 0", "monitor 2"}));
}

TEST_F(DesktopPresentationManagerTest, EndOfPresentationResetsOnlyTheKind) {
    ASSERT_TRUE(manager.StartWindowPresentation(0x500001));
    Report(KDPS_ACTIVE);
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::window);
    // STOPPING keeps the kind, because the presentation has not ended yet; only the INACTIVE
    // report further down resets it.
    Report(KDPS_STOPPING);
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::window);
    LogCapture log(kCategory);
    Report(KDPS_INACTIVE);
    EXPECT_EQ(log.Count("SetOutgoingPresentationState: resetting presentation type to UNKNOWN"),
              1u);
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::none);
    // The handle outlives the presentation, so code that asks whether a window is being shared has
    // to look at the type or the state, not at the handle.
    EXPECT_EQ(manager.GetWindowHandle(), 0x500001);
    EXPECT_EQ(manager.GetMonitor(), -1);
    EXPECT_EQ(manager.GetOutgoingPresentationState(), KDPS_INACTIVE);
    ASSERT_FALSE(call.presentationChanges.empty());
    EXPECT_EQ(call.presentationChanges.back().state, KDPS_INACTIVE);
    // A new start is possible again.
    EXPECT_TRUE(manager.StartMonitorPresentation(1));
}

TEST_F(DesktopPresentationManagerTest, ResumeWithClosedWindowAnnouncesInactive) {
    ASSERT_TRUE(manager.StartWindowPresentation(0x500001));
    Report(KDPS_ACTIVE);
    call.presentationChanges.clear();
    // Set only after the start, which shows that starting does not depend on the validator; the
    // resume is the point where the window is checked.
    validWindow = 0x500001;
    manager.onPrepareActiveState();  // still open: nothing
    EXPECT_TRUE(call.presentationChanges.empty());
    EXPECT_EQ(manager.GetOutgoingPresentationState(), KDPS_ACTIVE);

    validWindow = 0;  // closed during the hold
    // No state is reported here: the manager itself moves from ACTIVE to INACTIVE and announces it
    // once when the validator rejects the handle.
    manager.onPrepareActiveState();
    ASSERT_EQ(call.presentationChanges.size(), 1u);
    EXPECT_EQ(call.presentationChanges[0].state, KDPS_INACTIVE);
    EXPECT_EQ(manager.GetOutgoingPresentationState(), KDPS_INACTIVE);
    EXPECT_EQ(manager.GetPresentationType(), DesktopPresentationManager::none);
}

TEST_F(DesktopPresentationManagerTest, ResumeOfOtherKindsChecksNoWindow) {
    // validWindow stays 0 in this test, so the validator would reject the unset handle -1. The
    // presentation surviving the resume shows that the window check is skipped for a monitor.
    ASSERT_TRUE(manager.StartMonitorPresentation(1));
    Report(KDPS_ACTIVE);
    call.presentationChanges.clear();
    manager.onPrepareActiveState();
    EXPECT_TRUE(call.presentationChanges.empty());
    EXPECT_EQ(manager.GetOutgoingPresentationState(), KDPS_ACTIVE);
}

TEST_F(DesktopPresentationManagerTest, ActiveStateReappliesTheSource) {
    manager.onStartActiveState();  // no kind: nothing
    EXPECT_TRUE(controls.requests.empty());
    struct Case {
        Kind kind;
        const char* request;
    };
    for (const Case& c :
         {Case{Kind::monitor, "monitor"}, Case{Kind::window, "window"}, Case{Kind::area, "area"}}) {
        SCOPED_TRACE(c.request);
        // Drops the kind left by the previous row, so the request repeated below can only come
        // from the start that follows.
        Report(KDPS_INACTIVE);
        ASSERT_TRUE(Start(manager, c.kind));
        controls.requests.clear();
        // The source is applied again although no ACTIVE state was reported: having a kind is
        // enough, as the call without one at the top of the test shows.
        manager.onStartActiveState();
        ASSERT_EQ(controls.requests.size(), 1u);
        EXPECT_EQ(controls.requests[0].kind, c.request);
    }
}

TEST_F(DesktopPresentationManagerTest, ViewsGoToTheHoldersPresentationSlot) {
    auto view = MakeView();
    EXPECT_TRUE(manager.SetVideoWindowHandle(view));
    EXPECT_EQ(manager.GetVideoWindowHandle(), view);
    ASSERT_EQ(handler.presentationTargets.size(), 1u);  // attached holder: applied at once
    EXPECT_EQ(handler.presentationTargets[0].handle, view);
    EXPECT_TRUE(handler.mainTargets.empty());

    EXPECT_TRUE(manager.SetVideoWindowHandle(nullptr));
    EXPECT_EQ(manager.GetVideoWindowHandle(), nullptr);
    ASSERT_EQ(handler.presentationTargets.size(), 2u);
    // Clearing the view is passed on as a second target that is not set, so the handler is told to
    // let go of the first one.
    EXPECT_FALSE(handler.presentationTargets[1].is_set());

    // Uses a type and an extra value of its own, so the comparison below fails if the manager
    // passes on only the view and rebuilds the rest of the target.
    VideoTarget target(MakeView());
    target.type = VideoTargetType::consumer;
    target.extra = 3;
    EXPECT_TRUE(manager.SetVideoTarget(target));
    EXPECT_EQ(holder.get_video_target(endpoint::VideoWindowHolder::presentation_video), target);
}

TEST_F(DesktopPresentationManagerTest, NoWindowCanBeShared) {
    // Covers zero, a small number and the handle that Start shares successfully, so a false here
    // does not mean that StartWindowPresentation would refuse the window.
    for (unsigned long w : {0ul, 1ul, 0x400001ul}) {
        EXPECT_FALSE(manager.CanBeShared(w));
    }
}

TEST_F(DesktopPresentationManagerTest, MaskedWindowsAreProcessWide) {
    // A second manager adds nothing of its own: a mask added through one is seen and removed
    // through the other. The removal also matters for later tests, since the masks outlast both
    // managers.
    DesktopPresentationManager other(&call, &controls);
    EXPECT_TRUE(manager.AddMaskedWindow(0x5a0001));
    EXPECT_TRUE(other.IsWindowMasked(0x5a0001));
    EXPECT_TRUE(other.RemoveMaskedWindow(0x5a0001));
    EXPECT_FALSE(manager.IsWindowMasked(0x5a0001));
    EXPECT_FALSE(manager.AddMaskedWindow(0));
}

TEST_F(DesktopPresentationManagerTest, DualVideoFollowsTheDesktopHandler) {
    handler.dualVideo = true;
    EXPECT_TRUE(manager.IsEnoughResourcesForDualVideo());
    handler.dualVideo = false;
    EXPECT_FALSE(manager.IsEnoughResourcesForDualVideo());
    // A handler of another type has no dual video answer to give, so the result must be false,
    // just as it is with no handler at all.
    zor::mediaengine::test::FakeOtherHandler other;
    call.handler = &other;
    EXPECT_FALSE(manager.IsEnoughResourcesForDualVideo());
    // Besides testing the null case, this takes the pointer to the local handler out of the call
    // before that handler goes out of scope.
    call.handler = nullptr;
    EXPECT_FALSE(manager.IsEnoughResourcesForDualVideo());
}

}  // namespace
