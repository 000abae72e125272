// The presentation facades over a test call's desktop presentation manager,
// on a private X server (the monitor check asks it): the per-operation
// cases, the monitor check, the shared source, masked windows, and the
// call's accessors.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CallFakes.h"
#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMEIncomingPresentationImpl.h"
#include "EngineFacade/ZVMEOutgoingPresentationImpl.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "FakeUaCore.h"
#include "FakeVideoView.h"
#include "RegistrationTestSupport.h"
#include "RootCapture.h"
#include "TestCall.h"
#include "TestEndpoint.h"
#include "XlogoDesktop.h"
#include "endpoint/Calls.h"
#include "endpoint/DesktopPresentationManager.h"
#include "endpoint/DesktopVideoWindowHolder.h"
#include "zor/base/Exception.h"
#include "zor/endpoint/Session.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using endpoint::DesktopPresentationManager;
using facade::test::Describe;

// Engine records the switch and passes it on to the fake; the two throwing values make the call
// fail before anything is recorded, each with a different exception type, because the facade
// answers them differently.
enum class Script { Engine, ThrowsParameter, ThrowsOther };

// Media controls that record each capture switch, or throw.
class ScriptedMediaControls : public zor::mediaengine::test::FakeMediaControls {
public:
    // Tests change this through OnDefDisp, so the change is made on the dispatcher that also
    // builds and owns the engine objects.
    Script script = Script::Engine;
    std::vector<std::string> switches;

    // The note comes first, so a scripted throw leaves both the record and the base fake
    // untouched; otherwise the fake's own answer is returned.
    bool SetPresentationMonitorCapture(long display, endpoint::IEndpointCall* call) override {
        Note("monitor " + std::to_string(display));
        return FakeMediaControls::SetPresentationMonitorCapture(display, call);
    }
    bool SetPresentationWindowCapture(long window, endpoint::IEndpointCall* call) override {
        Note("window " + std::to_string(window));
        return FakeMediaControls::SetPresentationWindowCapture(window, call);
    }
    // The entry lists window, left, top, width and height in that order: sharing window 0 from 5,6
    // at 70 by 80 is recorded as "area 0 5 6 70 80".
    bool SetPresentationAreaCapture(const zor::medialib::AreaCaptureData& area,
                                    endpoint::IEndpointCall* call) override {
        Note("area " + std::to_string(area.window) + " " + std::to_string(area.left) + " " +
             std::to_string(area.top) + " " + std::to_string(area.width) + " " +
             std::to_string(area.height));
        return FakeMediaControls::SetPresentationAreaCapture(area, call);
    }

private:
    // Throws or records, never both. Text and number of the parameter exception come back in the
    // facade's error, which the tests expect as "[1 scripted 9]"; the runtime_error carries just
    // its text.
    void Note(const std::string& what) {
        if (script == Script::ThrowsParameter) {
            throw zor::base::InvalidParameterException(
                zor::base::InvalidParameterException::InvalidValue, 1, "scripted");
        }
        if (script == Script::ThrowsOther) {
            throw std::runtime_error("scripted failure");
        }
        switches.push_back(what);
    }
};

using Desktop = zor::mediaengine::test::XlogoDesktopTest<facade::test::ContextTest>;

// Builds one call with a desktop presentation manager over the scripted media controls, and the
// facade objects on top. Engine objects are created, changed and released through OnDefDisp, while
// the tests call the facade objects directly.
class PresentationFacadeTest : public Desktop {
protected:
    void SetUp() override {
        Desktop::SetUp();
        // The base may skip the test, for instance without its X server. Nothing below is then
        // built, so TearDown has to cope with null members.
        if (IsSkipped()) {
            return;
        }
        OnDefDisp([&] {
            networking = std::make_unique<zor::sip::test::ScopedNetworking>();
            // The networking core is put in its active state before the endpoint and its calls are
            // created on top of it.
            networking->core().state = zor::sip::INetworkingCore::ACTIVE;
            parts = std::make_shared<endpoint::test::TestEndpointParts>();
            engineEndpoint = std::make_shared<endpoint::test::TestEndpoint>(
                "presentation", zor::base::SettingsIO::CreateDummySettingsIO("presentation"),
                parts);
            engineCalls = std::make_shared<endpoint::Calls>(engineEndpoint.get());
            call = engineCalls->CreateCall("presented", zor::sip::SIP_STANDARD);
            call->internalSetState(zor::sip::ESTABLISHED);
            call->SetVideoWindowHolder(std::make_unique<endpoint::DesktopVideoWindowHolder>());
            // The manager gets plain pointers to the call and to the media controls, so both have
            // to outlive it. The call shares ownership of the manager from the next line on.
            manager = std::make_shared<DesktopPresentationManager>(call.get(), &media);
            call->SetPresentationManager(manager);
        });
        // The presentation objects are obtained from the call's facade, so the manager must
        // already be set on the call; a call without one hands out null.
        facadeCall = ZVMECallImpl::CreateFromCall(call, context);
        outgoing = facadeCall->outgoingPresentation();
        incoming = facadeCall->incomingPresentation();
    }
    // The facade objects go first: they share ownership of the manager and would otherwise keep it
    // alive past the call and media controls it points to.
    void TearDown() override {
        outgoing.reset();
        incoming.reset();
        facadeCall.reset();
        // Null after a skipped SetUp, when there is nothing to release on the dispatcher.
        if (engineCalls) {
            // Releases in reverse order of construction: the manager before the call it points to,
            // the calls before the endpoint they were created with, and the networking last.
            OnDefDisp([&] {
                manager.reset();
                call.reset();
                engineCalls.reset();
                engineEndpoint.reset();
                parts.reset();
                networking.reset();
            });
        }
        Desktop::TearDown();
    }

    // The call gains (or loses) its media session.
    void WithMedia(bool on) {
        // A null session takes the media away again. Without one the engine refuses to start or
        // continue a share, which the facade reports as "error 0".
        OnDefDisp(
            [&] { call->SetMediaSession(on ? std::make_shared<endpoint::Session>() : nullptr); });
    }
    // Sets the state directly, without a start. A test can so bring the manager to KDPS_ACTIVE,
    // where a continue is accepted, although no source was ever shared.
    void Outgoing(KDPresentationState state) {
        OnDefDisp([&] { manager->SetOutgoingPresentationState(state, KDPR_Success); });
    }
    // Takes the records and leaves the list empty, so each check sees just the switches made since
    // the previous call.
    std::vector<std::string> Switches() {
        return OnDefDisp([&] { return std::exchange(media.switches, {}); });
    }

    // Declared ahead of the manager, which keeps its address: members are destroyed in reverse
    // order, so the controls outlive it even if TearDown did not run to its end.
    ScriptedMediaControls media;
    std::unique_ptr<zor::sip::test::ScopedNetworking> networking;
    std::shared_ptr<endpoint::test::TestEndpointParts> parts;
    std::shared_ptr<endpoint::test::TestEndpoint> engineEndpoint;
    std::shared_ptr<endpoint::Calls> engineCalls;
    std::shared_ptr<EndpointCall> call;
    std::shared_ptr<DesktopPresentationManager> manager;
    std::shared_ptr<ZVMECall> facadeCall;
    std::shared_ptr<ZVMEOutgoingPresentation> outgoing;
    std::shared_ptr<ZVMEIncomingPresentation> incoming;
};

// Each action against each case: no engine object, the engine refusing
// (no media session, no running presentation), and the engine throwing a
// parameter or another exception on the way to the capture source.
TEST_F(PresentationFacadeTest, EachOperationAnswersEachCase) {
    // One action of the outgoing facade. The selector doubles as the trace label and as the method
    // name expected inside a parameter error.
    struct Operation {
        const char* selector;
        std::function<ZVMEErrorPtr(ZVMEOutgoingPresentation&)> run;
        // Reaches the capture source while in this state with media; none for
        // the operations that never do.
        std::optional<KDPresentationState> reaching;
    };
    // A start gets through to the capture source from KDPS_INACTIVE, a continue from KDPS_ACTIVE.
    // The mask operations are given window 0, which is refused, so they answer "error 0" with an
    // engine object too.
    const Operation operations[] = {
        {"startMonitorPresentation:",
         [](ZVMEOutgoingPresentation& p) { return p.startMonitorPresentation(0); }, KDPS_INACTIVE},
        {"continueMonitorPresentation:",
         [](ZVMEOutgoingPresentation& p) { return p.continueMonitorPresentation(0); }, KDPS_ACTIVE},
        {"startWindowPresentation:",
         [](ZVMEOutgoingPresentation& p) { return p.startWindowPresentation(42); }, KDPS_INACTIVE},
        {"continueWindowPresentation:",
         [](ZVMEOutgoingPresentation& p) { return p.continueWindowPresentation(42); }, KDPS_ACTIVE},
        {"startAreaPresentation:nLeftTopX:nLeftTopY:nAreaWidth:nAreaHeight:",
         [](ZVMEOutgoingPresentation& p) { return p.startAreaPresentation(0, 1, 2, 300, 200); },
         KDPS_INACTIVE},
        {"continueAreaPresentation:nLeftTopX:nLeftTopY:nAreaWidth:nAreaHeight:",
         [](ZVMEOutgoingPresentation& p) { return p.continueAreaPresentation(0, 1, 2, 300, 200); },
         KDPS_ACTIVE},
        // No presentation media control and nothing over the main video.
        {"stopPresentation", [](ZVMEOutgoingPresentation& p) { return p.stopPresentation(); },
         std::nullopt},
        {"addMaskedWindow:", [](ZVMEOutgoingPresentation& p) { return p.addMaskedWindow(0); },
         std::nullopt},
        {"removeMaskedWindow:", [](ZVMEOutgoingPresentation& p) { return p.removeMaskedWindow(0); },
         std::nullopt},
    };
    // A facade object without an engine object, which answers "error 0" for each operation instead
    // of failing on the null pointer.
    const auto gone = std::make_shared<ZVMEOutgoingPresentationImpl>(nullptr, context);
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.selector);
        EXPECT_EQ(Describe(op.run(*gone)), "error 0");
        WithMedia(false);
        // The state is the one that would let the operation through, so the refusal that follows
        // comes from the missing media session and not from the state.
        Outgoing(op.reaching.value_or(KDPS_INACTIVE));
        EXPECT_EQ(Describe(op.run(*outgoing)), "error 0");
        EXPECT_EQ(Switches(), std::vector<std::string>{});
        // The throwing cases need a path to the capture source, which these operations do not
        // have.
        if (!op.reaching) {
            continue;
        }
        WithMedia(true);
        // From here the state is not set again. The second run reaches the capture source only
        // because the first, failed one left the state as it was.
        OnDefDisp([&] { media.script = Script::ThrowsParameter; });
        // A parameter exception gives code -1 with class, selector and parameter details, as in
        // "error -1 ZVMEOutgoingPresentation startMonitorPresentation: [1 scripted 9]".
        EXPECT_EQ(Describe(op.run(*outgoing)), std::string("error -1 ZVMEOutgoingPresentation ") +
                                                   op.selector + " [1 scripted 9]");
        // Any other standard exception gives code 0 and its what() text, without naming the
        // selector.
        OnDefDisp([&] { media.script = Script::ThrowsOther; });
        EXPECT_EQ(Describe(op.run(*outgoing)), "error 0 \"scripted failure\"");
        OnDefDisp([&] { media.script = Script::Engine; });
    }
    // Queries and getters without an engine object.
    ZVMEErrorPtr error;
    // The queries answer false and report the missing engine object through the error argument;
    // the getters have no such argument and fall back to 0.
    EXPECT_FALSE(gone->canBeShared(42, &error));
    EXPECT_EQ(Describe(error), "error 0");
    EXPECT_FALSE(gone->isWindowMasked(42, &error));
    EXPECT_EQ(Describe(error), "error 0");
    EXPECT_EQ(gone->presentationState(), 0);
    EXPECT_EQ(gone->reasonCode(), 0);
    EXPECT_EQ(gone->presentationType(), 0);
    EXPECT_EQ(gone->monitorNumber(), 0);
    EXPECT_EQ(gone->windowHandle(), 0);
    const auto goneIn = std::make_shared<ZVMEIncomingPresentationImpl>(nullptr, context);
    EXPECT_EQ(goneIn->videoWindowHandle(), nullptr);
    // There is nothing to store the view in; the call just has to return.
    goneIn->setVideoWindowHandle(zor::mediaengine::test::MakeView());
    EXPECT_EQ(goneIn->presentationState(), 0);
    EXPECT_EQ(goneIn->reasonCode(), 0);
    EXPECT_EQ(Describe(goneIn->stopPresentation()), "error 0");
}

// Each operation with its engine object, and once the root is gone: its
// answer, and the trace record only getters write.
TEST_F(PresentationFacadeTest, EveryOperationTracesAndAnswersOnceTheRootIsGone) {
// A literal rather than a constant, so that it can be joined to the "0 " of the boolean queries:
// their answer becomes "0 error 0" followed by the quoted text.
#define GONE "error 0 \"engine terminated\""
    using Out = ZVMEOutgoingPresentation;
    using In = ZVMEIncomingPresentation;
    // One operation with its answer as text, so that numbers, flags, errors and views fit one
    // table: normal while the root is alive, gone after it has ended.
    struct Row {
        const char* name;
        std::function<std::string(Out&, In&)> run;
        const char* traced;  // the getter's full name, null for the others
        std::string normal;
        std::string gone;
    };
    const auto number = [](auto value) { return std::to_string(value); };
    // Puts answer and error in one string: false without an error is "0 ok", which differs from a
    // false that stands for a failure.
    const auto flag = [](bool value, const ZVMEErrorPtr& error) {
        return std::to_string(value) + " " + Describe(error);
    };
    // The normal column holds for a call with no media session and nothing shared, hence the
    // "error 0" answers. Monitor and window then read -1, but 0 once the root is gone, so a 0 from
    // monitorNumber can be the first monitor or no answer at all.
    const Row rows[] = {
        {"out presentationState", [&](Out& o, In&) { return number(o.presentationState()); },
         "-[ZVMEOutgoingPresentationImpl presentationState]", "0", "0"},
        {"out reasonCode", [&](Out& o, In&) { return number(o.reasonCode()); },
         "-[ZVMEOutgoingPresentationImpl reasonCode]", "0", "0"},
        {"presentationType", [&](Out& o, In&) { return number(o.presentationType()); },
         "-[ZVMEOutgoingPresentationImpl presentationType]", "0", "0"},
        {"monitorNumber", [&](Out& o, In&) { return number(o.monitorNumber()); },
         "-[ZVMEOutgoingPresentationImpl monitorNumber]", "-1", "0"},
        {"windowHandle", [&](Out& o, In&) { return number(o.windowHandle()); },
         "-[ZVMEOutgoingPresentationImpl windowHandle]", "-1", "0"},
        {"canBeShared:error:",
         [&](Out& o, In&) {
             ZVMEErrorPtr error;
             const bool yes = o.canBeShared(7, &error);
             return flag(yes, error);
         },
         nullptr, "0 ok", "0 " GONE},
        {"isWindowMasked:error:",
         [&](Out& o, In&) {
             ZVMEErrorPtr error;
             const bool yes = o.isWindowMasked(7, &error);
             return flag(yes, error);
         },
         nullptr, "0 ok", "0 " GONE},
        {"addMaskedWindow:", [](Out& o, In&) { return Describe(o.addMaskedWindow(0)); }, nullptr,
         "error 0", GONE},
        {"removeMaskedWindow:", [](Out& o, In&) { return Describe(o.removeMaskedWindow(0)); },
         nullptr, "error 0", GONE},
        {"startMonitorPresentation:",
         [](Out& o, In&) { return Describe(o.startMonitorPresentation(0)); }, nullptr, "error 0",
         GONE},
        {"continueMonitorPresentation:",
         [](Out& o, In&) { return Describe(o.continueMonitorPresentation(0)); }, nullptr, "error 0",
         GONE},
        {"startWindowPresentation:",
         [](Out& o, In&) { return Describe(o.startWindowPresentation(42)); }, nullptr, "error 0",
         GONE},
        {"startAreaPresentation:...",
         [](Out& o, In&) { return Describe(o.startAreaPresentation(0, 0, 0, 10, 10)); }, nullptr,
         "error 0", GONE},
        {"out stopPresentation", [](Out& o, In&) { return Describe(o.stopPresentation()); },
         nullptr, "error 0", GONE},
        {"in presentationState", [&](Out&, In& i) { return number(i.presentationState()); },
         "-[ZVMEIncomingPresentationImpl presentationState]", "0", "0"},
        {"in reasonCode", [&](Out&, In& i) { return number(i.reasonCode()); },
         "-[ZVMEIncomingPresentationImpl reasonCode]", "0", "0"},
        {"videoWindowHandle",
         [](Out&, In& i) { return std::string(i.videoWindowHandle() ? "view" : "none"); },
         "-[ZVMEIncomingPresentationImpl videoWindowHandle]", "none", "none"},
        {"setVideoWindowHandle:",
         [](Out&, In& i) {
             // Sets, reads and clears in one go. The manager is shared by all rows, so a view left
             // behind would show up in later ones. Once the root is gone the setter has no effect
             // and the read finds null.
             i.setVideoWindowHandle(zor::mediaengine::test::MakeView());
             const bool set = i.videoWindowHandle() != nullptr;
             i.setVideoWindowHandle(nullptr);
             return std::string(set ? "set" : "not set");
         },
         "-[ZVMEIncomingPresentationImpl videoWindowHandle]", "set", "not set"},
        {"in stopPresentation", [](Out&, In& i) { return Describe(i.stopPresentation()); }, nullptr,
         "error 0", GONE},
    };
#undef GONE
    for (const Row& row : rows) {
        for (const bool gone : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (gone ? ", root gone" : ""));
            // Each case gets its own root, because ending it cannot be allowed to affect the next
            // case. The manager underneath stays the same one.
            facade::test::CaseContext each(queue);
            ZVMEOutgoingPresentationImpl out(manager, each.context);
            ZVMEIncomingPresentationImpl in(manager, each.context);
            // The root ends after the objects were built, so this checks objects that outlive the
            // engine, not the building of new ones.
            if (gone) {
                each.root.SetNotAlive();
            }
            std::vector<std::string> traces;
            std::string result;
            {
                // The capture covers just the operation itself. The records are copied out before
                // it closes and are checked afterwards.
                zor::log::test::RootCapture capture("facade-presentation");
                result = row.run(out, in);
                traces =
                    facade::test::TraceRecords(capture, "endpoint::DesktopPresentationManager");
            }
            // The trace expectation below is the same for both passes: a getter writes its record
            // even when it can no longer reach the engine.
            EXPECT_EQ(result, gone ? row.gone : row.normal);
            // The setter itself writes none (its row reads the view once).
            facade::test::ExpectTraced(traces, row.traced);
        }
    }
}

// The monitor operations ask the X server first; a refused number never
// reaches the engine. Xvfb has one monitor, 0.
TEST_F(PresentationFacadeTest, MonitorsAreCheckedBeforeTheEngine) {
    struct Case {
        std::int64_t monitor;
        bool valid;
    };
    // The last number is 2 to the power of 40, whose low 32 bits are all zero. Cut to 32 bits it
    // would turn into the valid monitor 0, so its refusal shows that the full value is checked.
    const Case cases[] = {{0, true}, {1, false}, {-1, false}, {std::int64_t(1) << 40, false}};
    WithMedia(true);
    for (const Case& c : cases) {
        for (const bool start : {true, false}) {
            SCOPED_TRACE(std::to_string(c.monitor) + (start ? " start" : " continue"));
            // A window is shared, so a continue reaches the capture source.
            Outgoing(KDPS_INACTIVE);
            // The state was just set to KDPS_INACTIVE, so this start is accepted in each round,
            // whatever the round before left running.
            ASSERT_EQ(Describe(outgoing->startWindowPresentation(42)), "ok");
            // Puts the manager where the tested operation is allowed: a start is refused while a
            // share runs, a continue when none does. The record of window 42 is then dropped, so
            // the checks see just the monitor's.
            Outgoing(start ? KDPS_INACTIVE : KDPS_ACTIVE);
            (void)Switches();
            const ZVMEErrorPtr result = start ? outgoing->startMonitorPresentation(c.monitor)
                                              : outgoing->continueMonitorPresentation(c.monitor);
            if (c.valid) {
                EXPECT_EQ(Describe(result), "ok");
                // The source before was window 42, so monitor 0 is a real change and the capture
                // is switched for both start and continue.
                EXPECT_EQ(Switches(), std::vector<std::string>{"monitor 0"});
            } else {
                // The error names the parameter, nMonitor, and the operation that was called. The
                // empty list afterwards shows that the refusal came before the capture source.
                EXPECT_EQ(Describe(result), std::string("error -1 ZVMEOutgoingPresentation ") +
                                                (start ? "startMonitorPresentation:"
                                                       : "continueMonitorPresentation:") +
                                                " [1 nMonitor 8]");
                EXPECT_EQ(Switches(), std::vector<std::string>{});
            }
        }
    }
    // Without an engine object nothing is checked.
    const auto gone = std::make_shared<ZVMEOutgoingPresentationImpl>(nullptr, context);
    // The same -1 gives "error 0" here and not a parameter error, so the missing engine object is
    // noticed before the number is looked at.
    EXPECT_EQ(Describe(gone->startMonitorPresentation(-1)), "error 0");
    EXPECT_EQ(Describe(gone->continueMonitorPresentation(-1)), "error 0");
}

// The shared source as the getters read it: a window, then monitor 0, then
// the window again, which switches the capture back to it; the source
// already shared changes nothing while running, and nothing continues
// once the presentation has ended.
TEST_F(PresentationFacadeTest, SharedSourceFollowsStartsAndContinues) {
    WithMedia(true);
    // Nothing has been shared yet, which both getters report as -1, since 0 is a valid monitor.
    EXPECT_EQ(outgoing->monitorNumber(), -1);
    EXPECT_EQ(outgoing->windowHandle(), -1);
    // An operation, its result, the switches it caused, and what the three getters read
    // afterwards. Steps build on each other, so their order matters.
    struct Step {
        const char* name;
        std::function<ZVMEErrorPtr()> run;
        std::string result;
        std::vector<std::string> switches;
        std::int32_t type;
        std::int64_t monitor;
        std::int64_t window;
    };
    // The type reads 1 for a monitor, 2 for a window, 3 for an area and 0 after the stop. Sharing
    // a monitor resets the window to -1, but an area and a stop leave it at 42, so the window
    // number alone does not tell that a window is being shared.
    const Step steps[] = {
        {"window 42",
         [&] { return outgoing->startWindowPresentation(42); },
         "ok",
         {"window 42"},
         2,
         -1,
         42},
        {"a second start",
         [&] { return outgoing->startMonitorPresentation(0); },
         "error 0",
         {},
         2,
         -1,
         42},
        {"monitor 0",
         [&] { return outgoing->continueMonitorPresentation(0); },
         "ok",
         {"monitor 0"},
         1,
         0,
         -1},
        {"monitor 0 again",
         [&] { return outgoing->continueMonitorPresentation(0); },
         "ok",
         {},
         1,
         0,
         -1},
        {"window 42 again",
         [&] { return outgoing->continueWindowPresentation(42); },
         "ok",
         {"window 42"},
         2,
         -1,
         42},
        {"an area",
         [&] { return outgoing->continueAreaPresentation(0, 5, 6, 70, 80); },
         "ok",
         {"area 0 5 6 70 80"},
         3,
         -1,
         42},
        {"window 42 after the area",
         [&] { return outgoing->continueWindowPresentation(42); },
         "ok",
         {"window 42"},
         2,
         -1,
         42},
        {"stopped", [&] { return outgoing->stopPresentation(); }, "ok", {}, 0, -1, 42},
        {"window 42 once ended",
         [&] { return outgoing->continueWindowPresentation(42); },
         "error 0",
         {},
         0,
         -1,
         42},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(Describe(step.run()), step.result);
        // Also empties the record for the next step. An "ok" with no switches, as for monitor 0
        // again, means the source was already the shared one.
        EXPECT_EQ(Switches(), step.switches);
        EXPECT_EQ(outgoing->presentationType(), step.type);
        EXPECT_EQ(outgoing->monitorNumber(), step.monitor);
        EXPECT_EQ(outgoing->windowHandle(), step.window);
    }
    // The refused start and the refused continue announced the state again.
    EXPECT_EQ(outgoing->presentationState(), 0);
    EXPECT_EQ(outgoing->reasonCode(), 1);
}

// The incoming object's stop leaves the call's own share running.
TEST_F(PresentationFacadeTest, IncomingStopLeavesTheOutgoingShare) {
    WithMedia(true);
    ASSERT_EQ(Describe(outgoing->startWindowPresentation(42)), "ok");
    // 3 is how KDPS_ACTIVE reads through the facade. The start alone brought the manager there;
    // the test did not set the state.
    ASSERT_EQ(outgoing->presentationState(), 3);
    // No incoming presentation is running, so the stop is refused. Both facade objects sit on one
    // manager, which is why the outgoing state and type are read again afterwards.
    EXPECT_EQ(Describe(incoming->stopPresentation()), "error 0");
    EXPECT_EQ(outgoing->presentationState(), 3);
    EXPECT_EQ(outgoing->presentationType(), 2);
    EXPECT_EQ(Describe(outgoing->stopPresentation()), "ok");
    EXPECT_EQ(outgoing->presentationState(), 0);
}

TEST_F(PresentationFacadeTest, IncomingStateAndView) {
    // Sets just the incoming side. KDPS_ACTIVE reads as 3 and KDPR_Timeout as 6, while the
    // outgoing state stays 0: one manager keeps the two directions apart.
    OnDefDisp([&] { manager->SetIncomingPresentationState(KDPS_ACTIVE, KDPR_Timeout); });
    EXPECT_EQ(incoming->presentationState(), 3);
    EXPECT_EQ(incoming->reasonCode(), 6);
    EXPECT_EQ(outgoing->presentationState(), 0);
    EXPECT_EQ(incoming->videoWindowHandle(), nullptr);
    const std::shared_ptr<zor::medialib::VideoView> view = zor::mediaengine::test::MakeView();
    incoming->setVideoWindowHandle(view);
    EXPECT_EQ(incoming->videoWindowHandle(), view);
    // A new facade object returns the same view, so the view is kept below the facade and not in
    // the object it was set on.
    EXPECT_EQ(facadeCall->incomingPresentation()->videoWindowHandle(), view);
    incoming->setVideoWindowHandle(nullptr);
    EXPECT_EQ(incoming->videoWindowHandle(), nullptr);
}

TEST_F(PresentationFacadeTest, MaskedWindowsAndSharing) {
    // A real window on the private X server, since masking is tried with an id that exists there.
    const unsigned long window = m_windows->Open("Masked", "120x90+5+5");
    ASSERT_NE(window, 0u);
    const auto id = std::int64_t(window);
    // Starts as a failure, so the null found after the query proves that a successful call clears
    // the caller's error.
    ZVMEErrorPtr error = facade::MakeFailure();
    // A plain no: the window cannot be shared, yet the query itself succeeded and reports no
    // error.
    EXPECT_FALSE(outgoing->canBeShared(id, &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(Describe(outgoing->addMaskedWindow(0)), "error 0");
    EXPECT_EQ(Describe(outgoing->addMaskedWindow(id)), "ok");
    // Adding a window twice is accepted and not counted: the single removal further down is enough
    // to unmask it.
    EXPECT_EQ(Describe(outgoing->addMaskedWindow(id)), "ok");
    EXPECT_TRUE(outgoing->isWindowMasked(id, &error));
    EXPECT_EQ(error, nullptr);
    // The list is the process's: another call's object sees it.
    const auto other = std::make_shared<ZVMEOutgoingPresentationImpl>(
        std::make_shared<DesktopPresentationManager>(nullptr, nullptr), context);
    // This object's manager has neither a call nor media controls, so reading the list depends on
    // neither.
    EXPECT_TRUE(other->isWindowMasked(id, &error));
    // Needed beyond the check itself: the list outlives this test's call, and the window would
    // stay in it for whatever runs next in the process.
    EXPECT_EQ(Describe(outgoing->removeMaskedWindow(id)), "ok");
    EXPECT_FALSE(outgoing->isWindowMasked(id, &error));
    EXPECT_EQ(error, nullptr);
    // Removing a window that is no longer in the list still answers "ok".
    EXPECT_EQ(Describe(outgoing->removeMaskedWindow(id)), "ok");
}

// New objects per request over the call's desktop manager; none for a call
// with another kind of manager, without one, or gone.
TEST_F(PresentationFacadeTest, CallHandsOutNewObjectsOverItsDesktopManager) {
    ASSERT_NE(outgoing, nullptr);
    ASSERT_NE(incoming, nullptr);
    EXPECT_NE(facadeCall->outgoingPresentation(), outgoing);
    EXPECT_NE(facadeCall->incomingPresentation(), incoming);
    EXPECT_TRUE(outgoing->isImplementedBy(manager.get()));
    EXPECT_TRUE(incoming->isImplementedBy(manager.get()));
    EXPECT_FALSE(outgoing->isImplementedBy(call.get()));
    // rfind with position 0 matches at the very start or not at all, so this is a prefix check.
    // The pointer value after "ptr=" differs from run to run and is left out.
    EXPECT_EQ(outgoing->description().rfind(
                  "Class: ZVMEOutgoingPresentationImpl, Superclass: ZVMEObject, Implementor: "
                  "name=endpoint::DesktopPresentationManager, ptr=",
                  0),
              0u);
    EXPECT_EQ(incoming->description().rfind(
                  "Class: ZVMEIncomingPresentationImpl, Superclass: ZVMEObject, Implementor: "
                  "name=endpoint::DesktopPresentationManager, ptr=",
                  0),
              0u);
    // Two objects see one engine state.
    WithMedia(true);
    // The start goes through one object and the window is read through a newly made one, so the
    // shared source has to live in the manager.
    ASSERT_EQ(Describe(outgoing->startWindowPresentation(7)), "ok");
    EXPECT_EQ(facadeCall->outgoingPresentation()->windowHandle(), 7);

    const auto plain = OnDefDisp([&] {
        auto other = engineCalls->CreateCall("plain", zor::sip::SIP_STANDARD);
        // The base class, not the desktop one. The call does have a manager, but not of the kind
        // these facades work on, so it hands out null like the call with none.
        other->SetPresentationManager(std::make_shared<endpoint::PresentationManager>(other.get()));
        return other;
    });
    const auto none =
        OnDefDisp([&] { return engineCalls->CreateCall("none", zor::sip::SIP_STANDARD); });
    for (const auto& engine : {plain, none}) {
        const auto facade = ZVMECallImpl::CreateFromCall(engine, context);
        EXPECT_EQ(facade->incomingPresentation(), nullptr);
        EXPECT_EQ(facade->outgoingPresentation(), nullptr);
    }
    const auto gone = std::make_shared<ZVMECallImpl>(nullptr, context);
    EXPECT_EQ(gone->incomingPresentation(), nullptr);
    EXPECT_EQ(gone->outgoingPresentation(), nullptr);
    // A facade object keeps its engine object alive after the call let go.
    OnDefDisp([&] { call->SetPresentationManager(nullptr); });
    const std::weak_ptr<DesktopPresentationManager> weak = manager;
    OnDefDisp([&] { manager.reset(); });
    EXPECT_FALSE(weak.expired());
    // The kept object still reads window 7 from the manager, while the call, which has let go of
    // it, hands out no new object.
    EXPECT_EQ(outgoing->windowHandle(), 7);
    EXPECT_EQ(facadeCall->outgoingPresentation(), nullptr);
}

}  // namespace
