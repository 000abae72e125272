/*
 * Runs a real PresentationManager against a fake call and checks what it reports, which tokens go
 * out, which timers run and what it logs. The fixture gives the manager a token-based control; a
 * test raises the peer's answers on that control's recording token control, the control changes
 * state and signals the manager, and the manager's reports pile up in the fake call. Work on the
 * manager and its controls runs on the dispatcher through On, while Advance moves time from the
 * test body. The fake call outlives each manager, so tests that rebuild the fixture per row clear
 * its recorded lists themselves.
 */
#include "endpoint/PresentationManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "presentation/RdpPresentationMediaControl.h"
#include "presentation/TokenPresentationMediaControl.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Session.h"

namespace {

using namespace std::chrono_literals;
using endpoint::PresentationManager;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakePresentationCallControl;
using zor::mediaengine::test::RecordingTokenControl;
using zor::mediaengine::test::ScriptedPresentationStream;
using zor::mediaengine::test::SessionWith;
using zor::net::test::LogCapture;

constexpr auto I = KDPS_INACTIVE;
constexpr auto P = KDPS_STOPPING;
constexpr auto S = KDPS_STARTING;
constexpr auto A = KDPS_ACTIVE;

// A token presentation control whose token travels through a recording
// token control; the peer's grant activates the outgoing presentation.
class TestTokenControl : public presentation::TokenPresentationMediaControl {
public:
    using TokenPresentationMediaControl::ChangeOutgoingPresentationState;
    using TokenPresentationMediaControl::TokenPresentationMediaControl;

    presentation::PresentationMediaControlType GetType() const override {
        return presentation::PresentationMediaControlType::SIP_DUAL;
    }
    bool is_enough_resources() override { return enoughResources; }
    // The cast is unchecked. It relies on create_token_control below building a
    // RecordingTokenControl, and the pointer is dereferenced, so a token control must exist when
    // this is called.
    RecordingTokenControl& Token() const {
        return static_cast<RecordingTokenControl&>(*GetTokenControl());
    }

    bool enoughResources = true;

protected:
    std::shared_ptr<presentation::TokenControl> create_token_control() override {
        return std::make_shared<RecordingTokenControl>();
    }
    // Reports active at once, from inside the handling of the grant. That is why a granted start
    // reads {S, 0}, {A, 0} with no further step in between.
    bool OnActivateOutgouingPresentation() override {
        ChangeOutgoingPresentationState(KDPS_ACTIVE, KDPR_Success);
        return true;
    }
};

// State and reason as plain ints, so one type serves outgoing and incoming reports alike. The
// defaulted comparison lets EXPECT_EQ compare whole vectors, which makes order, repeats and
// surplus reports count.
struct Change {
    int state;
    int reason;
    bool operator==(const Change&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Change& c) {
    return os << "{" << c.state << "," << c.reason << "}";
}

std::vector<Change> Changes(const std::vector<FakeEndpointCall::PresentationChange>& list) {
    std::vector<Change> out;
    for (const auto& c : list) {
        out.push_back({c.state, c.reason});
    }
    return out;
}

class PresentationManagerTest : public zor::net::test::DispatcherFixture {
protected:
    // Also called by hand from the table tests. One session, holding the scripted stream, is
    // shared by the call and the call control, so a flag set through one is seen through the
    // other.
    void SetUp() override {
        stream = std::make_shared<ScriptedPresentationStream>();
        call.session = SessionWith(stream);
        callControl.session = call.session;
        On([&] {
            // The manager has to be owned by a shared_ptr, because connecting a control in
            // SetPresentationMediaControl needs a weak reference to it; SignalsEndWithTheManager
            // shows the exception without one.
            manager = std::make_shared<PresentationManager>(&call);
            control = std::make_shared<TestTokenControl>(callControl);
            manager->SetPresentationMediaControl(control);
            control->init();
        });
    }
    // The control is deinitialised while the manager still exists, then both are dropped. Reports
    // kept in call survive this. Where a test has already reset the manager, the second reset does
    // nothing.
    void TearDown() override {
        On([&] {
            control->deinit();
            manager.reset();
            control.reset();
        });
    }

    // Runs f on the dispatcher and comes back when it is done, so f may capture locals by
    // reference and the caller may read them afterwards. An ASSERT_ inside such a lambda leaves
    // only the lambda, not the test.
    template <class F>
    void On(F&& f) {
        m_dispatcher->SyncCall(std::forward<F>(f));
    }
    std::vector<Change> Outgoing() const { return Changes(call.presentationChanges); }
    std::vector<Change> Incoming() const { return Changes(call.incomingPresentationChanges); }
    bool StartTimer() {
        bool armed = false;
        On([&] { armed = manager->HasOutgoingPresentationStartTimer(); });
        return armed;
    }

    // The manager works through a raw pointer to call. Members are destroyed in reverse order, so
    // call and callControl must stay declared ahead of manager and control.
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    FakePresentationCallControl callControl;
    std::shared_ptr<ScriptedPresentationStream> stream;
    std::shared_ptr<PresentationManager> manager;
    std::shared_ptr<TestTokenControl> control;
};

// What a test does next: an operation on the manager, the peer's token
// answer, the control finishing its stop, or time passing.
enum class Op {
    Start,
    Stop,
    StopBeforeHold,
    Grant,
    Reject,
    // Puts the control back into starting directly, past the manager's own start, so no "request"
    // token goes out for it.
    ControlStarting,
    ControlInactive,
    Wait
};
struct Step {
    Op op;
    std::chrono::milliseconds wait = 0ms;
};

TEST_F(PresentationManagerTest, OutgoingTransitionsAndStartTimer) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Change> reports;
        bool timerArmed;
        std::vector<std::string> tokens;  // after "start"
    };
    // Each row lists a whole history, compared after its last step. The timeout row waits 19999 ms
    // + 1 ms = 20 s; the stop it causes sends a "release" just as Op::Stop does, while a rejection
    // goes through stopping to inactive without one. In the restart row the control enters
    // starting again at 15 s, so the new limit falls at 15 + 20 = 35 s, which is where the further
    // 19 s + 1 s lead; one release comes from the stop at 15 s and one from the timeout.
    const Case cases[] = {
        {"granted", {{Op::Start}, {Op::Grant}}, {{S, 0}, {A, 0}}, false, {"request"}},
        {"no grant in 20 s: stopped with KDPR_Timeout",
         {{Op::Start}, {Op::Wait, 19999ms}, {Op::Wait, 1ms}},
         {{S, 0}, {P, KDPR_Timeout}},
         false,
         {"request", "release"}},
        {"granted after 19 s cancels the timer",
         {{Op::Start}, {Op::Wait, 19s}, {Op::Grant}, {Op::Wait, 60s}},
         {{S, 0}, {A, 0}},
         false,
         {"request"}},
        {"refused by the peer",
         {{Op::Start}, {Op::Reject}},
         {{S, 0}, {P, KDPR_TokenRequestRejected}, {I, KDPR_TokenRequestRejected}},
         false,
         {"request"}},
        {"stopping leaves the timer running",
         {{Op::Start}, {Op::Wait, 5s}, {Op::Stop}},
         {{S, 0}, {P, 0}},
         true,
         {"request", "release"}},
        {"the timer expiring while stopping changes nothing",
         {{Op::Start}, {Op::Stop}, {Op::Wait, 20s}},
         {{S, 0}, {P, 0}},
         false,
         {"request", "release"}},
        {"stopped, then inactive",
         {{Op::Start}, {Op::Grant}, {Op::Stop}, {Op::ControlInactive}},
         {{S, 0}, {A, 0}, {P, 0}, {I, 0}},
         false,
         {"request", "release"}},
        {"a second move to starting restarts the full 20 s",
         {{Op::Start},
          {Op::Wait, 15s},
          {Op::Stop},
          {Op::ControlStarting},
          {Op::Wait, 19s},
          {Op::Wait, 1s}},
         {{S, 0}, {P, 0}, {S, 0}, {P, KDPR_Timeout}},
         false,
         {"request", "release", "release"}},
        {"stopped before a local hold",
         {{Op::Start}, {Op::Grant}, {Op::StopBeforeHold}},
         {{S, 0}, {A, 0}, {P, 0}},
         false,
         {"request", "release"}},
        {"a second start is refused",
         {{Op::Start}, {Op::Start}},
         {{S, 0}, {S, KDPR_ActivePresentationExists}},
         true,
         {"request"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp, so a row first takes down that fixture, or the previous
        // row's. The list is cleared between the two calls, which leaves out anything reported
        // during the teardown.
        TearDown();
        call.presentationChanges.clear();
        SetUp();
        for (const auto& step : c.steps) {
            if (step.op == Op::Wait) {
                Advance(step.wait);
                continue;
            }
            On([&] {
                switch (step.op) {
                    case Op::Start:
                        // A refused start is reported by this check, and StartPresentation is then
                        // not reached: a second start while starting adds {S,
                        // KDPR_ActivePresentationExists} and leaves the first start's timer alone.
                        if (manager->TestStartPresentationConditions(true)) {
                            EXPECT_TRUE(manager->StartPresentation());
                        }
                        break;
                    case Op::Stop:
                        EXPECT_TRUE(manager->StopPresentation());
                        break;
                    case Op::StopBeforeHold:
                        EXPECT_TRUE(manager->StopPresentationBeforeLocalHold());
                        break;
                    case Op::Grant:
                        control->Token().RiseOnReceiveTokenControlGranted();
                        break;
                    case Op::Reject:
                        control->Token().RiseOnReceiveTokenControlRejected();
                        break;
                    case Op::ControlStarting:
                        control->ChangeOutgoingPresentationState(KDPS_STARTING, KDPR_Success);
                        break;
                    case Op::ControlInactive:
                        control->ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
                        break;
                    case Op::Wait:
                        break;
                }
            });
        }
        EXPECT_EQ(Outgoing(), c.reports);
        EXPECT_EQ(StartTimer(), c.timerArmed);
        auto tokens = c.tokens;
        // The control sends "start" in every row before the first step, when SetUp initialises it,
        // so the rows leave it out.
        tokens.insert(tokens.begin(), "start");
        On([&] { EXPECT_EQ(control->Token().sent, tokens); });
        On([&] {
            // The getters must agree with the last report, even a refusal's: after the second
            // start they give S with KDPR_ActivePresentationExists. Calling back() requires at
            // least one expected report in every row.
            EXPECT_EQ(manager->GetOutgoingPresentationState(), c.reports.back().state);
            EXPECT_EQ(manager->GetOutgoingPresentationReason(), c.reports.back().reason);
        });
    }
}

// Without a control, or with a control short of resources, the presentation
// goes over the main video at once; its stop takes the same road even when a
// control came in between, and never reaches that control.
TEST_F(PresentationManagerTest, OverMainVideo) {
    struct Case {
        const char* name;
        bool control;
        bool resources;
        const char* warning;
    };
    const Case cases[] = {
        {"no control", false, true,
         "StartPresentation: Media control is not defined. Presentation will be started over "
         "main video."},
        {"too few resources", true, false,
         "There is not enough resources to start presentation over secondary video channel. It "
         "will be started over main video."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        call.presentationChanges.clear();
        SetUp();
        LogCapture log("endpoint.PresentationManager");
        On([&] {
            control->enoughResources = c.resources;
            if (!c.control) {
                manager->SetPresentationMediaControl(nullptr);
            }
            call.session->SetVideoCodecMismatch(true);
            EXPECT_TRUE(manager->StartPresentation());
            EXPECT_TRUE(call.session->IsPresentationOverMainVideo());
            EXPECT_FALSE(call.session->IsVideoCodecMismatch());
            // Brings in a control between start and stop. The stop must follow the way the
            // presentation was started, so the control stays inactive and its tokens stay at
            // {"start"}, with no "release".
            manager->SetPresentationMediaControl(control);
            EXPECT_TRUE(manager->StopPresentation());
            EXPECT_FALSE(call.session->IsPresentationOverMainVideo());
            EXPECT_EQ(control->GetOutgoingPresentationState(), KDPS_INACTIVE);
            EXPECT_EQ(control->Token().sent, std::vector<std::string>{"start"});
        });
        EXPECT_EQ(log.Count(c.warning), 1u);
        // Over the main video there is no starting or stopping phase: active and inactive follow
        // directly, and without a starting state the 20 s timer is not armed.
        EXPECT_EQ(Outgoing(), (std::vector<Change>{{A, 0}, {I, 0}}));
        EXPECT_FALSE(StartTimer());
    }
}

// Over the main video, a media-active handler applies the session again at
// the start and at the stop; a handler in any other state is left alone.
TEST_F(PresentationManagerTest, OverMainVideoReachesOnlyAMediaActiveHandler) {
    for (const auto state :
         {HardwareHandler::State::MediaActive, HardwareHandler::State::MediaReady}) {
        SCOPED_TRACE(HardwareHandler::GetStateName(state));
        std::unique_ptr<HardwareHandler> handler;
        LogCapture log("test.presentationmanager.handler");
        On([&] {
            handler = std::make_unique<HardwareHandler>(
                "test.presentationmanager.handler",
                zor::base::SettingsIO::CreateDummySettingsIO("hw"));
            handler->SetState(state);
            // The call holds a plain pointer, which is why it is set back to null below before the
            // handler is destroyed.
            call.handler = handler.get();
            manager->SetPresentationMediaControl(nullptr);
            EXPECT_TRUE(manager->StartPresentation());
            EXPECT_TRUE(manager->StopPresentation());
        });
        // One line from the start and one from the stop make 2 for MediaActive; MediaReady must
        // give 0.
        EXPECT_EQ(log.Count("Applying the media session"),
                  state == HardwareHandler::State::MediaActive ? 2u : 0u);
        On([&] {
            call.handler = nullptr;
            handler.reset();
        });
    }
}

// One operation per row on a manager put into a given state. A refusal because of that state is
// also reported to the call, with the state unchanged and KDPR_ActivePresentationExists as the
// reason; a refusal for a missing session, control or established call is only logged.
TEST_F(PresentationManagerTest, RefusedStartsAndStops) {
    struct Case {
        const char* name;
        KDPresentationState state;
        bool established;
        bool session;
        bool control;
        std::function<bool(PresentationManager&)> op;
        bool result;
        std::vector<Change> reports;
        const char* line;
    };
    const auto start = [](PresentationManager& m) {
        return m.TestStartPresentationConditions(true);
    };
    const auto cont = [](PresentationManager& m) {
        return m.TestStartPresentationConditions(false);
    };
    // The last row returns true with no report at all: with neither control nor session the start
    // takes the main-video way and logs that there is no session.
    const Case cases[] = {
        {"start while starting",
         S,
         true,
         true,
         true,
         start,
         false,
         {{S, KDPR_ActivePresentationExists}},
         "Active presentation in progress, ignoring request to start another one..."},
        {"start while stopping",
         P,
         true,
         true,
         true,
         start,
         false,
         {{P, KDPR_ActivePresentationExists}},
         "Active presentation in progress, ignoring request to start another one..."},
        {"continue while inactive",
         I,
         true,
         true,
         true,
         cont,
         false,
         {{I, KDPR_ActivePresentationExists}},
         "There is no active presentation, ignoring request to continue another one..."},
        {"start without a session",
         I,
         true,
         false,
         true,
         start,
         false,
         {},
         "Attempted to start or continue a presentation but we currently don't have a media "
         "session."},
        {"continue while active", A, true, true, true, cont, true, {}, ""},
        {"start not established",
         I,
         false,
         true,
         true,
         [](PresentationManager& m) { return m.StartPresentation(); },
         false,
         {},
         "StartPresentation: Start presentation isn't possible because call state is not "
         "ESTABLISHED"},
        {"stop without control",
         I,
         true,
         true,
         false,
         [](PresentationManager& m) { return m.StopPresentation(); },
         false,
         {},
         "StopPresentation: Presentation media control is not defined. Skipped."},
        {"stop before hold without control",
         I,
         true,
         true,
         false,
         [](PresentationManager& m) { return m.StopPresentationBeforeLocalHold(); },
         false,
         {},
         "StopPresentationBeforeLocalHold: Presentation media control is not defined. Skipped."},
        {"over main video without a session",
         I,
         true,
         false,
         false,
         [](PresentationManager& m) { return m.StartPresentation(); },
         true,
         {},
         "Session is not defined."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            manager->SetPresentationMediaControl(c.control ? control : nullptr);
            manager->SetOutgoingPresentationState(c.state, KDPR_Success);
        });
        // Planting the state may itself have been recorded, so the list is emptied after it.
        call.presentationChanges.clear();
        call.state = c.established ? zor::sip::ESTABLISHED : zor::sip::CALL_RINGING;
        call.mediaSession = c.session;
        // Keeps the session alive while the row runs without it. It is put back at the end,
        // because the fixture is reused for the next row.
        const auto session = call.session;
        if (!c.session) {
            call.session.reset();
        }
        LogCapture log("endpoint.PresentationManager");
        On([&] { EXPECT_EQ(c.op(*manager), c.result); });
        EXPECT_EQ(Outgoing(), c.reports);
        if (*c.line) {
            EXPECT_EQ(log.Count(c.line), 1u);
        }
        call.session = session;
    }
}

// A peer's request starts at once without ICE or once the presentation
// stream's ICE completed, else at the call's first ICE-probing signal; on
// local hold it is refused; a request still waiting when the session goes
// ends with KDPR_ReinviteFailed.
TEST_F(PresentationManagerTest, IncomingRequests) {
    struct Case {
        const char* name;
        bool ice;
        bool completed;
        bool localHold;
        // Ends the session after the request and before the signals, so a late signal finds
        // nothing waiting.
        bool destroyFirst;
        int signals;
        std::vector<std::string> tokens;  // after "start"
        std::vector<Change> reports;
    };
    // The answer must not be given twice: two signals still yield one "grant" and one {S, 0}, and
    // after a refusal on local hold the signal adds nothing to the single "reject". When the
    // session goes first, no token is sent and the report is inactive with KDPR_ReinviteFailed.
    const Case cases[] = {
        {"no ICE: at once", false, false, false, false, 0, {"grant"}, {{S, 0}}},
        {"ICE completed: at once", true, true, false, false, 0, {"grant"}, {{S, 0}}},
        {"ICE running: waits", true, false, false, false, 0, {}, {}},
        {"ICE running: the signal starts it", true, false, false, false, 1, {"grant"}, {{S, 0}}},
        {"ICE running: a second signal does nothing",
         true,
         false,
         false,
         false,
         2,
         {"grant"},
         {{S, 0}}},
        {"local hold: refused", true, true, true, false, 1, {"reject"}, {}},
        {"session gone while waiting", true, false, false, true, 1, {}, {{I, KDPR_ReinviteFailed}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        call.incomingPresentationChanges.clear();
        SetUp();
        // These values are set after SetUp, which makes a new stream for each row, and before the
        // request, whose handling depends on them.
        call.iceManager = c.ice;
        call.mode = c.localHold ? zor::sip::KDCallMode_LocalHold : zor::sip::KDCallMode_Active;
        stream->GetIceStream()->state =
            c.completed ? endpoint::IceStream::COMPLETED : endpoint::IceStream::FRESH;
        On([&] { control->Token().RiseOnReceiveTokenControlRequest(); });
        if (c.destroyFirst) {
            On([&] { manager->onSessionDestroyed(); });
        }
        for (int i = 0; i < c.signals; ++i) {
            On([&] { call.ice_probing_completed_signal(); });
        }
        auto tokens = c.tokens;
        tokens.insert(tokens.begin(), "start");
        On([&] { EXPECT_EQ(control->Token().sent, tokens); });
        EXPECT_EQ(Incoming(), c.reports);
    }
}

TEST_F(PresentationManagerTest, IncomingStatesFollowTheControl) {
    On([&] {
        control->Token().RiseOnReceiveTokenControlRequest();
        control->Token().RiseOnReceiveTokenControlRelease();
        manager->onSessionDestroyed();
        manager->onSessionDestroyed();
    });
    // Started, stopped by the peer's release, reset once by the session's
    // end; the outgoing state is reported inactive at every session end.
    EXPECT_EQ(Incoming(), (std::vector<Change>{{S, 0}, {P, 0}, {I, 0}}));
    EXPECT_EQ(Outgoing(), (std::vector<Change>{{I, 0}, {I, 0}}));
}

// SIP_RDP on remote hold is what arms the re-INVITE timer. The control is still the token one, so
// the start waits for a grant and its 20 s timer runs at the same time.
TEST_F(PresentationManagerTest, SessionEndStopsBothTimers) {
    call.subType = zor::sip::SIP_RDP;
    call.mode = zor::sip::KDCallMode_RemoteHold;
    On([&] {
        ASSERT_TRUE(manager->StartPresentation());
        manager->onCliInviteSucceeded();
        EXPECT_TRUE(manager->HasOutgoingPresentationStartTimer());
        EXPECT_TRUE(manager->HasRemoteHoldReinviteTimer());
        manager->onSessionDestroyed();
        EXPECT_FALSE(manager->HasOutgoingPresentationStartTimer());
        EXPECT_FALSE(manager->HasRemoteHoldReinviteTimer());
    });
    // The hold ends first, because a re-INVITE timer that fires during a hold sends nothing and
    // would go unnoticed. 30 s is past both limits, 10 s and 20 s.
    call.mode = zor::sip::KDCallMode_Active;
    Advance(30s);
    EXPECT_EQ(call.reinvites, 0);
    EXPECT_EQ(Outgoing(), (std::vector<Change>{{S, 0}, {I, 0}}));
}

TEST_F(PresentationManagerTest, OfferAndAcceptanceBeforeASession) {
    struct Case {
        zor::sip::SIPSubType subType;
        bool tollan;
        bool multiMLines;
        bool tollanPeer;
        bool switchedOn;
    };
    // A standard call needs tollan and, besides it, multiMLines or tollanPeer: row 1 has both of
    // the latter but lacks tollan, row 2 has tollan alone, and rows 3 and 4 add one each and
    // switch on. H.323, RDP and SIP_WEBRTC_PRESENATION switch on with all three flags false;
    // SIP_WEBRTC with the same flags does not.
    const Case cases[] = {
        {zor::sip::SIP_STANDARD, false, true, true, false},
        {zor::sip::SIP_STANDARD, true, false, false, false},
        {zor::sip::SIP_STANDARD, true, true, false, true},
        {zor::sip::SIP_STANDARD, true, false, true, true},
        {zor::sip::SIP_H323, false, false, false, true},
        {zor::sip::SIP_RDP, false, false, false, true},
        {zor::sip::SIP_WEBRTC, false, false, false, false},
        {zor::sip::SIP_WEBRTC_PRESENATION, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.subType) + std::to_string(c.tollan) +
                     std::to_string(c.multiMLines) + std::to_string(c.tollanPeer));
        call.subType = c.subType;
        call.tollanDualVideo = c.tollan;
        call.multiMLines = c.multiMLines;
        call.tollanPeer = c.tollanPeer;
        call.presentationSwitches.clear();
        On([&] { manager->onReadyToCreateSession(); });
        // When switched on, the offer comes before the acceptance, once each. Otherwise the call
        // must hear nothing at all, not a switch to off.
        const std::vector<std::string> on = {"offer:1", "accept:1"};
        EXPECT_EQ(call.presentationSwitches, c.switchedOn ? on : std::vector<std::string>());
    }
}

// After our INVITE left the call on remote hold, a re-INVITE 10 s later for
// the peers whose presentation stream depends on it, if the hold has ended.
TEST_F(PresentationManagerTest, ReinviteAfterRemoteHold) {
    struct Case {
        const char* name;
        zor::sip::SIPSubType subType;
        bool tollan;
        bool tollanPeer;
        bool control;
        bool remoteHeld;
        bool holdEnds;
        bool timer;
        int reinvites;
    };
    // "RDP, still held" separates two decisions: the timer is armed because of the hold at INVITE
    // time, yet no re-INVITE follows because the hold persists when it fires. A standard call
    // needs both tollan flags for the timer; H.323 gets none even with both, and neither does RDP
    // without a control.
    const Case cases[] = {
        {"RDP, hold ended", zor::sip::SIP_RDP, false, false, true, true, true, true, 1},
        {"RDP, still held", zor::sip::SIP_RDP, false, false, true, true, false, true, 0},
        {"RDP, not held", zor::sip::SIP_RDP, false, false, true, false, true, false, 0},
        {"Tollan peer", zor::sip::SIP_STANDARD, true, true, true, true, true, true, 1},
        {"Tollan without token peer", zor::sip::SIP_STANDARD, true, false, true, true, true, false,
         0},
        {"H.323", zor::sip::SIP_H323, true, true, true, true, true, false, 0},
        {"no control", zor::sip::SIP_RDP, false, false, false, true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call.subType = c.subType;
        call.tollanDualVideo = c.tollan;
        call.tollanPeer = c.tollanPeer;
        call.mode = c.remoteHeld ? zor::sip::KDCallMode_RemoteHold : zor::sip::KDCallMode_Active;
        call.reinvites = 0;
        On([&] {
            manager->SetPresentationMediaControl(c.control ? control : nullptr);
            manager->onCliInviteSucceeded();
            EXPECT_EQ(manager->HasRemoteHoldReinviteTimer(), c.timer);
        });
        // 9999 ms + 1 ms = 10 s: no re-INVITE before the limit, the expected number at it. The
        // mode changes in between, so the hold must be read when the timer fires and not when it
        // is armed.
        Advance(9999ms);
        if (c.holdEnds) {
            call.mode = zor::sip::KDCallMode_Active;
        }
        EXPECT_EQ(call.reinvites, 0);
        Advance(1ms);
        EXPECT_EQ(call.reinvites, c.reinvites);
        Advance(20s);
        EXPECT_EQ(call.reinvites, c.reinvites);
        // The same manager serves the next row, so ending the session clears its timer first.
        On([&] { manager->onSessionDestroyed(); });
    }
}

TEST_F(PresentationManagerTest, SignalsEndWithTheManager) {
    On([&] {
        // No shared_ptr owns a manager on the stack, so connecting to the control's signals fails
        // with bad_weak_ptr. The control is stored before that happens, as the getter shows.
        PresentationManager unowned(&call);
        EXPECT_THROW(unowned.SetPresentationMediaControl(control), std::bad_weak_ptr);
        EXPECT_EQ(unowned.GetPresentationMediaControl(), control);
        ASSERT_TRUE(manager->StartPresentation());
        // Drops the manager while its start timer is running. Neither the control's signals nor
        // the 20 s limit, passed during the 30 s below, may add a report after {S, 0}.
        manager.reset();
        // Neither the gone manager nor the unconnected one hears this.
        control->Token().RiseOnReceiveTokenControlGranted();
        control->Token().RiseOnReceiveTokenControlRequest();
    });
    Advance(30s);
    EXPECT_EQ(Outgoing(), (std::vector<Change>{{S, 0}}));
    EXPECT_TRUE(Incoming().empty());
}

TEST_F(PresentationManagerTest, OnlyTheStoredControlIsHeard) {
    On([&] {
        // Set twice: still one report per change.
        manager->SetPresentationMediaControl(control);
        ASSERT_TRUE(manager->StartPresentation());
        // Swaps the control in the middle of a start. If the manager were still connected to the
        // old one, its grant would add {A, 0} and its request would be answered with a "grant"
        // token.
        auto other = std::make_shared<TestTokenControl>(callControl);
        other->init();
        manager->SetPresentationMediaControl(other);
        // The replaced control's grant and request reach nobody.
        control->Token().RiseOnReceiveTokenControlGranted();
        control->Token().RiseOnReceiveTokenControlRequest();
        EXPECT_EQ(control->Token().sent, (std::vector<std::string>{"start", "request"}));
        other->Token().RiseOnReceiveTokenControlRequest();
        EXPECT_EQ(other->Token().sent, (std::vector<std::string>{"start", "grant"}));
        // TearDown deinitialises only the fixture's control, so this one is ended here.
        other->deinit();
    });
    EXPECT_EQ(Outgoing(), (std::vector<Change>{{S, 0}}));
    EXPECT_EQ(Incoming(), (std::vector<Change>{{S, 0}}));
}

// The RDP control is active as soon as it starts: no timer; with too
// little transmit bandwidth the presentation goes over the main video.
TEST_F(PresentationManagerTest, RdpControl) {
    struct Case {
        unsigned transmitKbps;
        bool overMain;
    };
    for (const auto& c : {Case{2048, false}, Case{100, true}}) {
        SCOPED_TRACE(c.transmitKbps);
        call.presentationChanges.clear();
        callControl.transmitKbps = c.transmitKbps;
        On([&] {
            auto rdp = std::make_shared<presentation::RdpPresentationMediaControl>(callControl);
            manager->SetPresentationMediaControl(rdp);
            EXPECT_TRUE(manager->StartPresentation());
            EXPECT_FALSE(manager->HasOutgoingPresentationStartTimer());
            EXPECT_EQ(call.session->IsPresentationOverMainVideo(), c.overMain);
            // Over the main video the control itself stays inactive, although the call has been
            // told that the presentation is active.
            EXPECT_EQ(rdp->GetOutgoingPresentationState(), c.overMain ? I : A);
            EXPECT_TRUE(manager->StopPresentation());
            manager->SetPresentationMediaControl(control);
        });
        // Both ways end inactive within the stop call, with no answer from a peer. The RDP control
        // passes through starting and stopping, while the main video skips them.
        EXPECT_EQ(Outgoing(), c.overMain ? (std::vector<Change>{{A, 0}, {I, 0}})
                                         : (std::vector<Change>{{S, 0}, {A, 0}, {P, 0}, {I, 0}}));
    }
}

}  // namespace
