// The CSTA operation managers and factories: which request makes which
// operation under which announced features, how a started operation is
// begun and executed, the order of the queue, what the conference hears,
// and what cancelling and a manager's destruction leave; the participants
// manager's two lists, its one-at-a-time transfers and the conference
// call's hold and resumption. Everything runs on one dispatcher thread; the
// test thread posts to it and waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandFakes.h"
#include "ConferenceFakes.h"
#include "CstaTestEndpointParts.h"
#include "IsolatedNetwork.h"
#include "SimulatedClock.h"
#include "SipCorePeer.h"
#include "SippConferenceEngine.h"
#include "SippPeer.h"
#include "SippPeerFixture.h"
#include "TestCall.h"
#include "TestEndpoint.h"
#include "UaFixture.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/csta/AddParticipantOperations.h"
#include "conference/csta/ConferenceControlOperations.h"
#include "conference/csta/OperationFactories.h"
#include "conference/csta/OperationManagers.h"
#include "conference/csta/ParticipantCommands.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateMachine.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using fsm::AsyncOperationState;
using Features = csta::responses::SupportedFeatures;
using Journal = std::vector<std::string>;
using OperationPtr = std::shared_ptr<fsm::AsyncOperation>;

// The replies the tests build carry this namespace on their root element, so every document made
// by Doc names the same CSTA edition.
const std::string kEd5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";

// Builds a reply that is nothing but an empty root element in the kEd5 namespace, so
// Doc("HoldCallResponse") ends in a self-closing HoldCallResponse element. The root name is pasted
// in without escaping, so callers pass a plain element name. This is enough wherever the root
// alone tells the operation how it ended.
std::string Doc(const std::string& root) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"" + kEd5 + "\"/>";
}

// Hands out the factories the test gives it.
class FactoryService : public FakeConferenceService {
public:
    // The null last argument belongs to the fake base. What the tests rely on here are the factory
    // members below, which the getters hand out by reading them at each call, so a test can swap a
    // factory after the service has been built.
    FactoryService() : FakeConferenceService("sip:engine@example.com", KDCST_CSTA, nullptr) {}

    std::shared_ptr<participant::OperationFactory> GetParticipantOperationFactory() const override {
        return participantFactory;
    }
    std::shared_ptr<participants::OperationFactory> GetParticipantsOperationFactory()
        const override {
        return participantsFactory;
    }
    std::shared_ptr<ConferenceControlOperationFactory> GetConferenceControlOperationFactory()
        const override {
        return controlFactory;
    }

    // The participant and control factories are the real CSTA ones from the start, so tests that
    // use them check real operations over a fake session.
    std::shared_ptr<participant::OperationFactory> participantFactory =
        std::make_shared<participant::csta::OperationFactory>();
    // Null until a fixture fills it in. CstaAddManagerTest puts a FakeAddFactory here in its
    // constructor, and one of its tests replaces that with the real CSTA factory before it starts
    // any add. Tests of the other two managers leave it null.
    std::shared_ptr<participants::OperationFactory> participantsFactory;
    std::shared_ptr<ConferenceControlOperationFactory> controlFactory =
        std::make_shared<csta::ConferenceControlOperationFactory>();
};

// Journals the completions it hears as the conference.
class HearingConference : public FakeConference {
public:
    // The journal is held by reference, so it has to outlive the conference. The fixtures declare
    // the journal as a member ahead of the conference, and they also drop the conference by hand
    // in their teardown.
    HearingConference(const std::shared_ptr<ConferenceService>& service, Journal& journal)
        : FakeConference(nullptr, service, "c1"), m_journal(journal) {}

    void on_participant_hold_operation_completed(const ParticipantPtr& participant,
                                                 KDParticipantReasonCode reason,
                                                 long sip) override {
        m_journal.push_back("hold " + participant->GetURI() + " " + std::to_string(reason) + " " +
                            std::to_string(sip));
    }
    void OnConferenceLockChangesOperationCompleted(bool lock,
                                                   KDConferenceControlReasonCode reason) override {
        // The bool goes through std::to_string and comes out as 1 or 0, so a lock that succeeded
        // reads "lock 1 0": the lock flag first, then the reason code.
        m_journal.push_back("lock " + std::to_string(lock) + " " + std::to_string(reason));
    }

private:
    Journal& m_journal;
};

// The CSTA context with the test's session and focus URI.
class SessionContext : public fsm::csta::ConferenceStateContext {
public:
    // The context starts without a state machine or a conference. The fixtures set the conference
    // afterwards as a raw pointer, which the context does not own, so the context has to be
    // dropped before the conference is.
    SessionContext() : ConferenceStateContext(nullptr, "sip:engine@example.com") {}
    std::shared_ptr<csta::CommandSession> GetCommandSession() const override { return session; }
    std::string GetFocusURI() const override { return "sip:conf-1@engine.example.com"; }
    // Public so that a test can read what was sent and answer it. Operations reach the same object
    // through GetCommandSession.
    std::shared_ptr<FakeCommandSession> session = std::make_shared<FakeCommandSession>();
};

// Another flavour's context.
class PlainContext : public fsm::StateContextBase {
public:
    // Derives straight from the common base and not from the CSTA context, so a cast to the CSTA
    // type fails on it. The tests use it to show that a factory refuses a context of the wrong
    // flavour even when the real CSTA context has every feature switched on.
    PlainContext() : StateContextBase(nullptr) {}
};

// A state that stays whatever the test made it. Leaving it does nothing, so the fixture can move
// the context between Initializing and Active without any of the work a real state would do on the
// way out.
class FixedState : public fsm::State {
public:
    using State::State;
    void Exit(State*) override {}
};

// A CSTA participant with a display name.
class NamedParticipant : public Participant {
public:
    // The identity is built from the display name and not from the user part of the URI. For "Ann
    // Example" it is "call-Ann Example" and for an empty name just "call-", while Person("ann")
    // has "call-ann". Two such participants therefore share only the URI, which lets a test show
    // that the URI is enough to make them the same person.
    NamedParticipant(const std::string& uri, const std::string& displayName)
        : Participant(std::shared_ptr<Conference>(), uri, displayName, false, false, false) {
        SetIdentity(std::make_shared<csta::UserIdentity>(uri, "call-" + displayName));
    }
};

// A call whose hold and resume only change its mode and are counted.
class ModeCall : public endpoint::test::TestCall {
public:
    using TestCall::TestCall;
    // Records the requested call state and switches the mode to local hold at once, with no
    // signalling. The mode change matters: code that looks at the call afterwards sees it as held,
    // so tests that run several cases over one call have to put the mode back first.
    bool Hold(zor::sip::KDCallState state) override {
        holds.push_back(state);
        setMode(zor::sip::KDCallMode_LocalHold);
        return true;
    }
    // Counts the request and makes the call active again, so a test can tell no resumption from
    // one and from more than one.
    bool Resume() override {
        ++resumes;
        setMode(zor::sip::KDCallMode_Active);
        return true;
    }
    std::vector<int> holds;
    int resumes = 0;
};

// Owns the dispatcher thread on which the fixtures build, use and drop their objects. As a base
// class it is destroyed after the members of the derived fixtures, so their destructors can still
// run their teardown on the dispatcher.
class DispatcherTest : public ::testing::Test {
protected:
    // Runs the callable on the dispatcher thread, waits for it and hands back its result. Because
    // the caller blocks, lambdas may capture the test's locals by reference. A fatal ASSERT inside
    // such a lambda leaves only the lambda: the test body carries on with the next statement.
    template <class F>
    auto On(F&& f) {
        return dispatcher->SyncCall(std::forward<F>(f));
    }
    // An empty call through the same queue. When it returns, the work posted to the dispatcher
    // before it has had its turn, so a test calls it between starting an operation that executes
    // from the loop and checking what that execution did.
    void Settle() {
        dispatcher->SyncCall([] {});
    }

    // Declared ahead of the dispatcher, so it exists before the thread starts and is destroyed
    // only after the dispatcher is gone.
    zor::base::test::SimulatedClock clock;
    std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("conference", zor::base::Thread::Normal);
};

// ---- the participant and conference-control managers over the CSTA
// factories

class CstaManagersTest : public DispatcherTest {
public:
    // Everything is created on the dispatcher thread, the same thread that later uses it. Both
    // contexts get the same conference, so a request refused for the plain context is refused for
    // its type and not for want of a conference.
    CstaManagersTest() {
        On([this] {
            service = std::make_shared<FactoryService>();
            conference = std::make_shared<HearingConference>(service, heard);
            context = std::make_shared<SessionContext>();
            context->SetConference(conference.get());
            plain = std::make_shared<PlainContext>();
            plain->SetConference(conference.get());
            participant = std::make_shared<CstaParticipant>("sip:bob@example.com", "call-7");
            participantManager = std::make_unique<participant::csta::OperationManager>();
            controlManager = std::make_unique<csta::ConferenceControlOperationManager>();
        });
    }
    // The managers go first, because destroying one cancels its unfinished operations, and those
    // still refer to the context and may report to the conference. The contexts go before the
    // conference they point to, and the service goes last.
    ~CstaManagersTest() override {
        On([this] {
            participantManager.reset();
            controlManager.reset();
            participant.reset();
            plain.reset();
            context.reset();
            conference.reset();
            service.reset();
        });
    }
    // Gives the fake session behind the context. As operations change it on the dispatcher thread,
    // the tests touch it only inside On.
    FakeCommandSession& Session() { return *context->session; }

    Journal heard;
    std::shared_ptr<FactoryService> service;
    std::shared_ptr<HearingConference> conference;
    std::shared_ptr<SessionContext> context;
    std::shared_ptr<PlainContext> plain;
    std::shared_ptr<Participant> participant;
    std::unique_ptr<participant::csta::OperationManager> participantManager;
    std::unique_ptr<csta::ConferenceControlOperationManager> controlManager;
};

using Context = std::shared_ptr<fsm::StateContextBase>;
using Start = std::function<OperationPtr(CstaManagersTest&, const Context&)>;

// Tells whether an operation is of type T, and gives false for a null pointer. Being a plain
// function template, its instances fit the function pointer in the Request table, so each row can
// name its expected type without a lambda.
template <class T>
bool Is(const OperationPtr& operation) {
    return dynamic_cast<T*>(operation.get()) != nullptr;
}

// One row of the table: how to start a request, which feature flag it depends on and which
// operation type must come out. The gate is a pointer to a member, so the test can switch exactly
// that flag on or off in any Features object.
struct Request {
    const char* name;
    Start start;
    bool Features::*gate;  // null: any CSTA context will do
    bool (*made)(const OperationPtr&);
};

// Each row starts its request with the last argument false, so the operation comes back begun but
// not yet executed. Lock and unlock share both flag and type. Mute all and unmute all share the
// type but have a flag each. Modify layout and refresh layouts share the flag but differ in type.
std::vector<Request> Requests() {
    namespace pc = participant::csta;
    namespace cc = control::csta;
    // An empty list is enough here, since the test looks only at whether the operation is made.
    // The lambda of the refresh row copies the shared pointer, so the list lives on after this
    // function has returned.
    auto layouts = std::make_shared<std::vector<std::string>>();
    // The lambdas take auto parameters because Start fixes their types on conversion to
    // std::function. Each one receives the fixture, so a row uses the managers of the test that is
    // running and keeps no reference to any of its own.
    return {
        {"hold",
         [](auto& t, auto& c) {
             return t.participantManager->StartHoldAsync(c, t.participant, false);
         },
         &Features::holdCall, &Is<pc::HoldParticipantAsync>},
        {"resume",
         [](auto& t, auto& c) {
             return t.participantManager->StartResumeAsync(c, t.participant, false);
         },
         &Features::retrieveCall, &Is<pc::ResumeParticipantAsync>},
        {"hang-up",
         [](auto& t, auto& c) {
             return t.participantManager->StartHangupAsync(c, t.participant, false);
         },
         &Features::clearConnection, &Is<pc::HangupParticipantAsync>},
        {"mute",
         [](auto& t, auto& c) {
             return t.participantManager->StartMuteAsync(c, t.participant, false);
         },
         &Features::muteParticipant, &Is<pc::MuteParticipantAsync>},
        {"unmute",
         [](auto& t, auto& c) {
             return t.participantManager->StartUnmuteAsync(c, t.participant, false);
         },
         &Features::unmuteParticipant, &Is<pc::UnmuteParticipantAsync>},
        {"modify layout",
         [](auto& t, auto& c) {
             return t.participantManager->StartModifyVideoLayoutAsync(c, t.participant, "2x2",
                                                                      false);
         },
         &Features::videoLayout, &Is<pc::ModifyVideoLayoutAsync>},
        {"modify pane",
         [](auto& t, auto& c) {
             return t.participantManager->StartModifyVideoLayoutPaneAsync(c, t.participant, 3,
                                                                          "2x2", false);
         },
         &Features::videoLayoutPane, &Is<pc::ModifyVideoLayoutPaneAsync>},
        {"hide self video",
         [](auto& t, auto& c) {
             return t.participantManager->StartHideSelfVideoAsync(c, t.participant, false);
         },
         nullptr, &Is<pc::HideSelfVideoAsync>},
        {"show self video",
         [](auto& t, auto& c) {
             return t.participantManager->StartShowSelfVideoAsync(c, t.participant, false);
         },
         nullptr, &Is<pc::ShowSelfVideoAsync>},
        {"broadcast start",
         [](auto& t, auto& c) {
             return t.participantManager->StartVideoBroadcastStartAsync(c, t.participant, false);
         },
         nullptr, &Is<pc::StartVideoBroadcastAsync>},
        {"broadcast stop",
         [](auto& t, auto& c) {
             return t.participantManager->StartVideoBroadcastStopAsync(c, t.participant, false);
         },
         nullptr, &Is<pc::StopVideoBroadcastAsync>},
        {"mute notice",
         [](auto& t, auto& c) {
             return t.participantManager->StartMuteNotificationAsync(c, t.participant, true,
                                                                     std::nullopt, false);
         },
         nullptr, &Is<pc::MuteNotificationAsync>},
        {"recording notice",
         [](auto& t, auto& c) {
             return t.participantManager->StartLocalRecordingNotificationAsync(c, t.participant,
                                                                               true, false);
         },
         nullptr, &Is<pc::LocalRecordingNotificationAsync>},
        {"tagging",
         [](auto& t, auto& c) {
             return t.participantManager->StartParticipantTaggingAsync(c, t.participant, true,
                                                                       false);
         },
         nullptr, &Is<pc::ParticipantTaggingAsync>},
        {"highlighting",
         [](auto& t, auto& c) {
             return t.participantManager->StartSpeakerHighlightingAsync(c, t.participant, false,
                                                                        false);
         },
         nullptr, &Is<pc::SpeakerHighlightingAsync>},
        {"click",
         [](auto& t, auto& c) {
             return t.participantManager->StartClickAsync(c, t.participant, 1, 2, 640, 480, false);
         },
         nullptr, &Is<pc::ClickAsync>},
        {"language",
         [](auto& t, auto& c) {
             return t.participantManager->start_set_language_async(c, t.participant, "en",
                                                                   std::nullopt, "de", false);
         },
         nullptr, &Is<pc::SetLanguageAsync>},
        {"lock",
         [](auto& t, auto& c) { return t.controlManager->StartConferenceLockAsync(c, false); },
         &Features::conferenceLock, &Is<cc::ModifyConferenceLockAsync>},
        {"unlock",
         [](auto& t, auto& c) { return t.controlManager->StartConferenceUnlockAsync(c, false); },
         &Features::conferenceLock, &Is<cc::ModifyConferenceLockAsync>},
        {"mute all", [](auto& t, auto& c) { return t.controlManager->StartMuteAllAsync(c, false); },
         &Features::muteAll, &Is<cc::MuteAllAsync>},
        {"unmute all",
         [](auto& t, auto& c) { return t.controlManager->StartUnmuteAllAsync(c, false); },
         &Features::unmuteAll, &Is<cc::MuteAllAsync>},
        {"refresh layouts",
         [layouts](auto& t, auto& c) {
             return t.controlManager->StartRefreshVideoLayoutsAsync(c, layouts, false);
         },
         &Features::videoLayout, &Is<cc::RefreshVideoLayoutsAsync>},
        {"auto layout mode",
         [](auto& t, auto& c) {
             return t.controlManager->StartSwitchToAutoVideoLayoutModeAsync(c, false);
         },
         nullptr, &Is<cc::SwitchToAutoVideoLayoutModeAsync>},
        {"custom layout mode",
         [](auto& t, auto& c) {
             return t.controlManager->StartSwitchToCustomVideoLayoutModeAsync(c, false);
         },
         nullptr, &Is<cc::SwitchToCustomVideoLayoutModeAsync>},
        {"set layout",
         [](auto& t, auto& c) {
             return t.controlManager->StartSetLayoutAsync(c, "<SetLayout/>", false);
         },
         nullptr, &Is<cc::SetLayoutAsync>},
    };
}

// Switches on the flags listed here, starting from the defaults, which are all off. A flag that
// becomes the gate of a new request has to be added to this list, or the requests behind it are
// refused in every test that starts from AllOn.
Features AllOn() {
    Features all;
    for (bool Features::*flag :
         {&Features::holdCall, &Features::retrieveCall, &Features::clearConnection,
          &Features::muteParticipant, &Features::unmuteParticipant, &Features::muteAll,
          &Features::unmuteAll, &Features::monitorStop, &Features::conferenceLock,
          &Features::makeCall, &Features::videoLayout, &Features::videoLayoutPane}) {
        all.*flag = true;
    }
    return all;
}

// Runs each request against five combinations of context and features. For hold, which has a gate,
// only the row "only its flag" makes an operation. For hide self video, which has none, the first
// three rows do. The last two rows refuse both, since neither passes a CSTA context.
TEST_F(CstaManagersTest, EachRequestMakesItsOperationOnlyWhenTheEngineOffersIt) {
    On([this] {
        for (const Request& r : Requests()) {
            SCOPED_TRACE(r.name);
            Features only;
            if (r.gate != nullptr) {
                // For a request without a gate nothing is switched on, so this row repeats the one
                // with every flag false.
                only.*r.gate = true;
            }
            struct Row {
                const char* name;
                Context context;
                Features features;
                bool made;
            };
            const Row rows[] = {
                {"every flag false", context, Features{}, r.gate == nullptr},
                {"only its flag", context, only, true},
                {"every flag but its own", context,
                 [&] {
                     // Shows that a request looks at its own flag and is not let through by some
                     // other. For resume it leaves holdCall on and turns retrieveCall off, and the
                     // request must still be refused.
                     Features f = AllOn();
                     if (r.gate != nullptr) {
                         f.*r.gate = false;
                     }
                     return f;
                 }(),
                 r.gate == nullptr},
                {"another flavour's context", plain, AllOn(), false},
                {"no context", nullptr, AllOn(), false},
            };
            for (const Row& row : rows) {
                SCOPED_TRACE(row.name);
                // The context is shared by all rows, so its features are overwritten each time. In
                // the last two rows it has everything switched on but is not the context passed to
                // the request, so a refusal there cannot come from a missing feature.
                context->GetSupportedFeatures() = row.features;
                // The queues are not empty between rows: the whole loop runs inside one dispatcher
                // call, so operations from earlier rows are still waiting to execute and none has
                // ended. The check therefore compares with the count taken just before the start,
                // and no sweep of ended operations can disturb it.
                const std::size_t queued = participantManager->GetOperations().size() +
                                           controlManager->GetOperations().size();
                const OperationPtr operation = r.start(*this, row.context);
                EXPECT_EQ(operation != nullptr, row.made);
                if (operation) {
                    EXPECT_TRUE(r.made(operation));
                    EXPECT_EQ(operation->GetState(), AsyncOperationState::Began);
                }
                // A refusal queues nothing.
                EXPECT_EQ(participantManager->GetOperations().size() +
                              controlManager->GetOperations().size(),
                          queued + (row.made ? 1 : 0));
            }
        }
    });
    // Lets the executions posted by all those starts run while the managers, the context and the
    // session still exist.
    Settle();
}

// The last argument of a start decides when the request goes out. With true the mute-all is
// Executing and its request is sent before the start returns. With false the hold is only Began,
// and the count of sent requests stays at one until the loop has had its turn.
TEST_F(CstaManagersTest, AStartExecutesAtOnceOrFromTheLoop) {
    On([this] {
        context->GetSupportedFeatures() = AllOn();
        const auto muteAll = controlManager->StartMuteAllAsync(context, true);
        EXPECT_EQ(muteAll->GetState(), AsyncOperationState::Executing);
        ASSERT_EQ(Session().sent.size(), 1u);

        const auto hold = participantManager->StartHoldAsync(context, participant, false);
        EXPECT_EQ(hold->GetState(), AsyncOperationState::Began);
        EXPECT_EQ(Session().sent.size(), 1u);
    });
    Settle();
    On([this] {
        EXPECT_EQ(participantManager->GetOperations().front()->GetState(),
                  AsyncOperationState::Executing);
        // Index 1 is the hold because the mute-all went out first, at index 0, in the earlier
        // call.
        ASSERT_EQ(Session().sent.size(), 2u);
        EXPECT_NE(Session().sent[1].xml.find("HoldCall"), std::string::npos);
    });
}

// All three operations execute at once, so the requests sit in the session in start order: hold at
// 0, mute at 1, resume at 2. Answering index 1 ends the middle one, which shows that sweeping
// removes an ended operation from any place in the queue and keeps the others in order.
TEST_F(CstaManagersTest, TheQueueKeepsStartOrderAndDropsEndedOperationsOnTheNextStart) {
    On([this] {
        context->GetSupportedFeatures() = AllOn();
        const auto hold = participantManager->StartHoldAsync(context, participant, true);
        const auto mute = participantManager->StartMuteAsync(context, participant, true);
        const auto resume = participantManager->StartResumeAsync(context, participant, true);
        EXPECT_EQ(participantManager->GetOperations(),
                  (std::vector<OperationPtr>{hold, mute, resume}));

        // The answer ends the mute; it stays listed until the next start.
        Session().Answer(Session().sent[1], Doc("SetSpeakerMuteResponse"));
        EXPECT_EQ(mute->GetState(), AsyncOperationState::Succeeded);
        EXPECT_EQ(participantManager->GetOperations().size(), 3u);

        // This start first sweeps out the mute and then adds itself, so the size is three again
        // but with different members: hold, resume, hang-up.
        const auto hangup = participantManager->StartHangupAsync(context, participant, true);
        EXPECT_EQ(participantManager->GetOperations(),
                  (std::vector<OperationPtr>{hold, resume, hangup}));
    });
}

// The test attaches no handler of its own. The conference hears both completions because the
// factories connect it when they make the operations, taking it from the context.
TEST_F(CstaManagersTest, TheConferenceHearsTheCompletionOfWhatTheFactoriesMade) {
    On([this] {
        context->GetSupportedFeatures() = AllOn();
        participantManager->StartHoldAsync(context, participant, true);
        controlManager->StartConferenceLockAsync(context, true);
        ASSERT_EQ(Session().sent.size(), 2u);
        Session().Answer(Session().sent[0], Doc("HoldCallResponse"));
        Session().Answer(Session().sent[1], Doc("SetDoNotDisturbResponse"));
        EXPECT_EQ(heard, (Journal{"hold sip:bob@example.com 0 200", "lock 1 0"}));

        // Without a conference the operation is made and nobody hears it.
        context->SetConference(nullptr);
        EXPECT_NE(
            participant::csta::OperationFactory().NewInstanceOfHoldAsync(context, participant),
            nullptr);
        // Puts the conference back so that the context is whole again for the teardown. The
        // operation made in between was never queued or begun and is gone already.
        context->SetConference(conference.get());
    });
}

// Holds one operation in each condition a manager can leave behind: done has succeeded, running
// has sent its request, and posted and control have begun but wait for the loop. The test keeps
// its own shared pointers, so the states can still be read once the managers are gone.
TEST_F(CstaManagersTest, AGoingManagerCancelsItsUnfinishedOperationsAndFinalStatesStay) {
    On([this] {
        context->GetSupportedFeatures() = AllOn();
        const auto done = participantManager->StartMuteAsync(context, participant, true);
        Session().Answer(Session().sent[0], Doc("SetSpeakerMuteResponse"));
        const auto running = participantManager->StartHoldAsync(context, participant, true);
        const auto posted = participantManager->StartResumeAsync(context, participant, false);
        const auto control = controlManager->StartMuteAllAsync(context, false);
        // Two requests are out, the mute at index 0 and the hold at index 1. The resume and the
        // mute-all have sent nothing so far, and this number must stay the same to the end of the
        // test.
        ASSERT_EQ(Session().sent.size(), 2u);

        participantManager.reset();
        controlManager.reset();
        EXPECT_EQ(done->GetState(), AsyncOperationState::Succeeded);
        EXPECT_EQ(running->GetState(), AsyncOperationState::Failed);
        EXPECT_EQ(posted->GetState(), AsyncOperationState::Failed);
        EXPECT_EQ(control->GetState(), AsyncOperationState::Failed);

        // A cancelled operation stays failed; a late answer changes nothing.
        running->Cancel();
        Session().Answer(Session().sent[1], Doc("HoldCallResponse"));
        EXPECT_EQ(running->GetState(), AsyncOperationState::Failed);
    });
    // Gives the two executions posted before the managers went away their turn, with the managers
    // already destroyed.
    Settle();
    // The posted executions found their operations ended and sent nothing.
    On([this] { EXPECT_EQ(Session().sent.size(), 2u); });
}

// The test thread drives the managers only by posting to the dispatcher and
// waiting, as the application facade does.
TEST_F(CstaManagersTest, AManagerDrivenFromAnotherThreadThroughTheDispatcher) {
    constexpr int kRounds = 200;
    On([this] { context->GetSupportedFeatures() = AllOn(); });
    // Each round sends two requests, the mute-all at once and the hold from the loop, which makes
    // 400 over 200 rounds. Only odd rounds answer, so unfinished operations of two rounds pile up
    // before they are answered and then swept.
    for (int i = 0; i < kRounds; ++i) {
        On([this] {
            participantManager->StartHoldAsync(context, participant, false);
            controlManager->StartMuteAllAsync(context, true);
        });
        if (i % 2 == 1) {
            On([this] {
                // Answers every request sent so far; the next starts sweep them.
                const auto sent = Session().sent;
                for (const auto& request : sent) {
                    Session().Answer(request, Doc(request.xml.find("HoldCall") != std::string::npos
                                                      ? "HoldCallResponse"
                                                      : "SetSpeakerMuteResponse"));
                }
            });
        }
    }
    Settle();
    On([this] {
        EXPECT_EQ(Session().sent.size(), 2u * kRounds);
        // The last round is odd and so ends with answers, but sweeping waits for a next start that
        // does not come. That leaves the operations of the last two rounds listed, two in each
        // queue and within the bound. Without sweeping there would be 200.
        EXPECT_LE(participantManager->GetOperations().size(), 3u);
        EXPECT_LE(controlManager->GetOperations().size(), 3u);
    });
}

// ---- the participants manager over a factory of the test's

// An add that journals its execution and completes when told to, telling
// its handlers first, as the add operations do.
class FakeAdd : public fsm::AddParticipantOperation {
public:
    // A null call makes this a make-call add, and a call makes it a transfer; IsCallTransfer reads
    // nothing else. The target is the participant's URI, which the journal entries show, so each
    // "execute" line says whose add ran.
    FakeAdd(std::shared_ptr<fsm::StateContextBase> context,
            std::shared_ptr<Participant> participant, std::shared_ptr<EndpointCall> call,
            Journal& journal)
        : AddParticipantOperation(std::move(context)),
          m_participant(std::move(participant)),
          m_call(std::move(call)),
          m_journal(journal) {
        SetTarget(m_participant->GetURI());
    }
    // The state moves on before the entry is written, so by the time a test sees the entry the add
    // is already Executing. It does not end by itself: a test has to call Complete.
    void Execute() override {
        OnExecute();
        m_journal.push_back("execute " + GetTarget());
    }
    bool IsCallTransfer() const override { return m_call != nullptr; }
    std::shared_ptr<EndpointCall> GetTransferredCall() const override { return m_call; }

    // The handlers hear of the completion before the add is marked as succeeded. A manager that
    // reacts to the event therefore still finds this add in its list in an unfinished state, and
    // it must not take it for the next one to run.
    void Complete() {
        RaiseEvent(fsm::events::OperationCompletedEvent(), GetContext(), GetOperationID(),
                   m_participant, KDPRC_Success);
        OnSucceeded();
    }

private:
    std::shared_ptr<Participant> m_participant;
    std::shared_ptr<EndpointCall> m_call;
    Journal& m_journal;
};

// Makes fakes for any context and call, with no check of features or kind, so the tests above it
// see the manager's own decisions only. The invite method is ignored.
class FakeAddFactory : public participants::OperationFactory {
public:
    explicit FakeAddFactory(Journal& journal) : m_journal(journal) {}
    OperationPtr NewInstanceOfAddParticipantAsync(const Context& context,
                                                  const ParticipantPtr& participant,
                                                  InviteMethod) override {
        auto operation = std::make_shared<FakeAdd>(context, participant, nullptr, m_journal);
        // Marks only the make-call add as one that has to wait for the active state. The transfers
        // below leave the mark off, so they may run while the conference is still initializing.
        operation->SetWaitsForActive(true);
        return operation;
    }
    OperationPtr NewInstanceOfAddByTransferAsync(const Context& context,
                                                 const ParticipantPtr& participant,
                                                 const CallPtr& call, InviteMethod) override {
        return std::make_shared<FakeAdd>(context, participant, call, m_journal);
    }
    OperationPtr NewInstanceOfAddByDualTransferAsync(const Context& context,
                                                     const ParticipantPtr& participant,
                                                     const CallPtr& call, InviteMethod) override {
        return std::make_shared<FakeAdd>(context, participant, call, m_journal);
    }

private:
    Journal& m_journal;
};

// Journals the machine's word that the adds are done.
class FreedJournal : public internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    // Writes to the same journal as the fake adds, so a test can see in what order the adds ran
    // and the word to the machine was given.
    explicit FreedJournal(Journal& journal) : m_journal(journal) {}
    void OnParaticipantsOperationManagerFreedResources() override { m_journal.push_back("freed"); }

private:
    Journal& m_journal;
};

// Sets up a participants manager with a real state machine and context, but with fake adds, fake
// states and a conference call that only keeps its mode. The conference starts in Initializing
// with its call active, and tests move on from there.
class CstaAddManagerTest : public DispatcherTest {
public:
    using Manager = participants::csta::OperationManager;
    using AddPtr = Manager::OperationPtr;
    static constexpr auto kNotChosen = fsm::AddParticipantOperation::NotChosen;

    // The order follows the references. The endpoint comes first because calls are built on it.
    // The context gets its conference and call before the machine is built over it, and the states
    // need that machine. The manager comes last, once the context it is given is complete.
    CstaAddManagerTest() {
        On([this] {
            endpoint = std::make_unique<endpoint::test::TestEndpoint>(
                "conference", zor::base::SettingsIO::CreateDummySettingsIO("conference"));
            service = std::make_shared<FactoryService>();
            service->participantsFactory = std::make_shared<FakeAddFactory>(journal);
            conference = std::make_shared<HearingConference>(service, heard);
            context = std::make_shared<SessionContext>();
            context->SetConference(conference.get());
            conferenceCall =
                std::make_shared<ModeCall>(*endpoint, "conf@192.0.2.10", zor::sip::SIP_STANDARD);
            conferenceCall->setMode(zor::sip::KDCallMode_Active);
            context->SetCall(conferenceCall);
            machine = std::make_unique<fsm::StateMachine>(context);
            // Registers a raw pointer to a member of the fixture. The machine is dropped in the
            // destructor body, before the members are destroyed, so it does not outlive its
            // handler.
            machine->fsm::StateMachine::Events::AddHandler(&freed);
            initializing = std::make_shared<FixedState>(machine.get(), KDCCS_Initializing, context);
            active = std::make_shared<FixedState>(machine.get(), KDCCS_Active, context);
            context->SetCurrentState(initializing.get());
            manager = std::make_unique<Manager>();
            manager->SetStateContext(context);
        });
    }
    // The manager goes first so that its cancelling finds everything in place. The context holds
    // the current state as a raw pointer, so that is cleared before the states are dropped, and
    // the states go before their machine. The conference call is taken off the context and
    // released before the endpoint it was built on.
    ~CstaAddManagerTest() override {
        On([this] {
            manager.reset();
            context->SetCurrentState(nullptr);
            initializing.reset();
            active.reset();
            machine.reset();
            context->SetCall(nullptr);
            context.reset();
            conference.reset();
            service.reset();
            conferenceCall.reset();
            endpoint.reset();
        });
    }

    // Makes a new object at each call, so two calls with "ann" give different participants with
    // equal URI and identity. Tests of the busy check depend on this: they show that a person is
    // recognised by value and not by pointer.
    std::shared_ptr<Participant> Person(const std::string& name) {
        return std::make_shared<CstaParticipant>("sip:" + name + "@example.com", "call-" + name);
    }
    // Numbers the calls so that each gets its own name, "peer-1@x", then "peer-2@x". The kind is
    // what the manager and the factory base their choices on.
    std::shared_ptr<ModeCall> Call(zor::sip::SIPSubType kind) {
        return std::make_shared<ModeCall>(*endpoint, "peer-" + std::to_string(++calls) + "@x",
                                          kind);
    }
    // The cast is unchecked and holds only for adds made by FakeAddFactory. It must not be used in
    // tests that give the service the real factory.
    static FakeAdd& Fake(const AddPtr& operation) { return static_cast<FakeAdd&>(*operation); }
    // Sets the state on the context directly and asks nothing of the machine, so the manager sees
    // a new state without any transition having run the adds. Each test calls the manager's phases
    // itself.
    void SetActive(bool on) { context->SetCurrentState(on ? active.get() : initializing.get()); }

    Journal journal;
    Journal heard;
    FreedJournal freed{journal};
    int calls = 0;
    std::unique_ptr<endpoint::test::TestEndpoint> endpoint;
    std::shared_ptr<FactoryService> service;
    std::shared_ptr<HearingConference> conference;
    std::shared_ptr<SessionContext> context;
    std::shared_ptr<ModeCall> conferenceCall;
    std::unique_ptr<fsm::StateMachine> machine;
    std::shared_ptr<FixedState> initializing;
    std::shared_ptr<FixedState> active;
    std::unique_ptr<Manager> manager;
};

// Follows a make-call add step by step. Started while the conference is initializing, it is only
// Created; BeginQueued makes it Began. The first ExecuteAllBegan passes it over because it waits
// for the active state, yet still gives the "freed" word. The second one, after SetActive, runs it
// and gives the word again.
TEST_F(CstaAddManagerTest, AMakeCallAddWaitsUnbegunAndRunsOnlyOnceTheConferenceIsActive) {
    On([this] {
        const auto add =
            manager->StartAddParticipantAsync(context, Person("ann"), false, kNotChosen);
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->GetState(), AsyncOperationState::Created);
        manager->BeginQueued();
        EXPECT_EQ(add->GetState(), AsyncOperationState::Began);
        manager->ExecuteAllBegan();
        EXPECT_EQ(journal, (Journal{"freed"}));
        SetActive(true);
        manager->ExecuteAllBegan();
        EXPECT_EQ(journal, (Journal{"freed", "execute sip:ann@example.com", "freed"}));
    });
}

// Two WebRTC transfers queue in the transfer list, and the second has to wait for the first to
// complete. The "freed" word, which a queue of make-call adds got right after ExecuteAllBegan, is
// held back here until the last transfer has completed.
TEST_F(CstaAddManagerTest, TransfersOfOneAtATimeKindsRunInTurnAndTheConferenceCallResumes) {
    std::shared_ptr<ModeCall> first;
    std::shared_ptr<ModeCall> second;
    AddPtr a;
    AddPtr b;
    On([&] {
        first = Call(zor::sip::SIP_WEBRTC);
        second = Call(zor::sip::SIP_WEBRTC);
        a = manager->StartAddByTransferAsync(context, Person("ann"), first, false, kNotChosen);
        b = manager->StartAddByTransferAsync(context, Person("bob"), second, false, kNotChosen);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(manager->GetOperations().empty());
        EXPECT_EQ(manager->GetTransferOperations(), (std::vector<AddPtr>{a, b}));
        EXPECT_EQ(manager->GetTransferredCalls(),
                  (std::vector<std::shared_ptr<EndpointCall>>{first, second}));

        manager->BeginQueued();
        EXPECT_EQ(b->GetState(), AsyncOperationState::Began);
        manager->ExecuteAllBegan();
        EXPECT_EQ(journal, (Journal{"execute sip:ann@example.com"}));
        // Puts the conference call on hold by hand, since these transfers did not run in an active
        // conference and nothing has held it. There is now something to resume, so the zero counts
        // further down show that the manager waits and not that it had nothing to do.
        conferenceCall->setMode(zor::sip::KDCallMode_LocalHold);
        Fake(a).Complete();
        // The next one runs from the loop.
        EXPECT_EQ(journal.size(), 1u);
    });
    Settle();
    On([&] {
        EXPECT_EQ(journal, (Journal{"execute sip:ann@example.com", "execute sip:bob@example.com"}));
        EXPECT_EQ(conferenceCall->resumes, 0);
        // With no transfer left, the "freed" word comes within this very call, while the
        // resumption of the conference call is left to the loop. That is why the count is still 0
        // here and 1 after the next Settle.
        Fake(b).Complete();
        EXPECT_EQ(journal.back(), "freed");
        EXPECT_EQ(conferenceCall->resumes, 0);
    });
    Settle();
    On([&] {
        EXPECT_EQ(conferenceCall->resumes, 1);
        EXPECT_TRUE(manager->GetTransferredCalls().empty());
    });
}

// The next transfer is executed once, however many completions or phases
// ask for it before its turn on the loop comes.
TEST_F(CstaAddManagerTest, TheNextTransferRunsOnceWhileItsExecutionIsPosted) {
    struct Case {
        const char* name;
        bool secondCompletion;  // another transfer ends before the loop turns
        bool executePhase;      // the phases' execution runs before it
    };
    const Case cases[] = {
        {"one completion", false, false},
        {"two completions", true, false},
        {"a completion, then the phases' execution", false, true},
    };
    // Each case has ann complete, which posts the execution of bob, and then gives the manager a
    // further reason to run bob before the loop turns. With two completions that is eve's end; in
    // the third case it is ExecuteAllBegan. The journal must show bob executed once in each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddPtr ann;
        AddPtr bob;
        On([&] {
            // Replacing the manager cancels what the previous case left unfinished, and the
            // journal is cleared only after that. The state has to go back to Initializing too,
            // because each case ends in Active, where a transfer may run as soon as it is started.
            manager = std::make_unique<Manager>();
            manager->SetStateContext(context);
            journal.clear();
            SetActive(false);
            ann = manager->StartAddByTransferAsync(context, Person("ann"),
                                                   Call(zor::sip::SIP_WEBRTC), false, kNotChosen);
            bob = manager->StartAddByTransferAsync(context, Person("bob"),
                                                   Call(zor::sip::SIP_WEBRTC), false, kNotChosen);
            manager->BeginQueued();
            manager->ExecuteAllBegan();
            Fake(ann).Complete();
            // Sweeps the ended one: the posted transfer is first now.
            SetActive(true);
            // The start is what sweeps ann out of the list. H.323 is a kind that goes to the same
            // one-at-a-time list, so eve lines up behind bob and her completion concerns the same
            // queue.
            const auto eve = manager->StartAddByTransferAsync(
                context, Person("eve"), Call(zor::sip::SIP_H323), false, kNotChosen);
            if (c.secondCompletion) {
                Fake(eve).Complete();
            }
            if (c.executePhase) {
                manager->ExecuteAllBegan();
            }
        });
        Settle();
        On([&] {
            // A trace applies to the thread that sets it. The one in the loop is on the test
            // thread, while these checks run on the dispatcher thread and need their own to name
            // the case on failure.
            SCOPED_TRACE(c.name);
            EXPECT_EQ(std::count(journal.begin(), journal.end(), "execute sip:bob@example.com"), 1);
            EXPECT_EQ(bob->GetState(), AsyncOperationState::Executing);
        });
    }
}

// Covers both choices made from the call's kind: which list the add goes to and whether the
// conference call is held. WebRTC and H.323 go to the transfer list and plain goes to the main
// one. Only WebRTC holds the conference call, and only when that call is not held already.
TEST_F(CstaAddManagerTest, ATransferInAnActiveConferenceRunsAtOnceAndOnlyWebRtcHoldsTheCall) {
    struct Case {
        const char* name;
        zor::sip::SIPSubType kind;
        zor::sip::KDCallMode conferenceMode;
        std::vector<int> holds;
        bool inTransferList;
    };
    const Case cases[] = {
        {"WebRTC, conference call active",
         zor::sip::SIP_WEBRTC,
         zor::sip::KDCallMode_Active,
         {zor::sip::MODE_OFFERING},
         true},
        {"WebRTC, conference call held",
         zor::sip::SIP_WEBRTC,
         zor::sip::KDCallMode_LocalHold,
         {},
         true},
        {"H.323", zor::sip::SIP_H323, zor::sip::KDCallMode_Active, {}, true},
        {"plain", zor::sip::SIP_STANDARD, zor::sip::KDCallMode_Active, {}, false},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            manager = std::make_unique<Manager>();
            manager->SetStateContext(context);
            journal.clear();
            // The conference call is shared by the cases. The first one leaves a recorded hold and
            // the mode at local hold, so both are reset; otherwise the later cases would start
            // from a held call and with an entry too many.
            conferenceCall->holds.clear();
            conferenceCall->setMode(c.conferenceMode);
            SetActive(true);
            const auto add = manager->StartAddByTransferAsync(context, Person("ann"), Call(c.kind),
                                                              true, kNotChosen);
            ASSERT_NE(add, nullptr);
            EXPECT_EQ(conferenceCall->holds, c.holds);
            EXPECT_EQ(journal, (Journal{"execute sip:ann@example.com"}));
            EXPECT_EQ(manager->GetTransferOperations().size(), c.inTransferList ? 1u : 0u);
            EXPECT_EQ(manager->GetOperations().size(), c.inTransferList ? 0u : 1u);
        }
    });
}

// A second add for the same person is refused while an unfinished one is in the main list. Adds in
// the transfer list do not count, so a waiting WebRTC or H.323 transfer of ann leaves room for a
// make-call add of ann. The add of eve shows that a refusal concerns one person and not the whole
// queue.
TEST_F(CstaAddManagerTest, OnlyUnfinishedAddsOfTheMainListKeepAParticipantBusy) {
    struct Case {
        const char* name;
        std::function<AddPtr(CstaAddManagerTest&)> first;
        bool finish;
        bool secondRefused;
    };
    const Case cases[] = {
        {"make-call add running",
         [](auto& t) {
             return t.manager->StartAddParticipantAsync(t.context, t.Person("ann"), false,
                                                        kNotChosen);
         },
         false, true},
        {"make-call add ended",
         [](auto& t) {
             return t.manager->StartAddParticipantAsync(t.context, t.Person("ann"), false,
                                                        kNotChosen);
         },
         true, false},
        {"plain transfer running",
         [](auto& t) {
             return t.manager->StartAddByTransferAsync(
                 t.context, t.Person("ann"), t.Call(zor::sip::SIP_STANDARD), false, kNotChosen);
         },
         false, true},
        {"WebRTC transfer waiting",
         [](auto& t) {
             return t.manager->StartAddByTransferAsync(
                 t.context, t.Person("ann"), t.Call(zor::sip::SIP_WEBRTC), false, kNotChosen);
         },
         false, false},
        {"H.323 dual transfer waiting",
         [](auto& t) {
             return t.manager->StartAddByDualTransferAsync(
                 t.context, t.Person("ann"), t.Call(zor::sip::SIP_H323), false, kNotChosen);
         },
         false, false},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            manager = std::make_unique<Manager>();
            manager->SetStateContext(context);
            const auto first = c.first(*this);
            ASSERT_NE(first, nullptr);
            if (c.finish) {
                // Changes only the add's state and raises no completion event, so the manager is
                // told nothing. That ann can be added again shows that the check reads the state
                // of the listed adds and does not wait for a notice.
                first->OnSucceeded();
            }
            const auto second =
                manager->StartAddParticipantAsync(context, Person("ann"), false, kNotChosen);
            EXPECT_EQ(second == nullptr, c.secondRefused);
            EXPECT_NE(manager->StartAddParticipantAsync(context, Person("eve"), false, kNotChosen),
                      nullptr);
        }
    });
}

// Both adds ask to be executed at once in an active conference, which would run an ordinary
// transfer. A dual transfer is only queued, in the list its call's kind calls for, and stays
// Created. The conference call is not held either, not even for WebRTC.
TEST_F(CstaAddManagerTest, ADualTransferIsNeitherBegunNorExecutedWhenStarted) {
    On([this] {
        SetActive(true);
        const auto plain = manager->StartAddByDualTransferAsync(
            context, Person("ann"), Call(zor::sip::SIP_STANDARD), true, kNotChosen);
        const auto webrtc = manager->StartAddByDualTransferAsync(
            context, Person("bob"), Call(zor::sip::SIP_WEBRTC), true, kNotChosen);
        EXPECT_EQ(plain->GetState(), AsyncOperationState::Created);
        EXPECT_EQ(webrtc->GetState(), AsyncOperationState::Created);
        EXPECT_EQ(manager->GetOperations(), (std::vector<AddPtr>{plain}));
        EXPECT_EQ(manager->GetTransferOperations(), (std::vector<AddPtr>{webrtc}));
        EXPECT_TRUE(journal.empty());
        EXPECT_TRUE(conferenceCall->holds.empty());
    });
}

// Leaves one add waiting in the main list, one in the transfer list and one already succeeded
// there. Destroying the manager fails the first two and leaves the third as it was.
TEST_F(CstaAddManagerTest, AGoingManagerCancelsBothListsAndHearsNothingMore) {
    On([this] {
        const auto queued =
            manager->StartAddParticipantAsync(context, Person("ann"), false, kNotChosen);
        const auto waiting = manager->StartAddByTransferAsync(
            context, Person("bob"), Call(zor::sip::SIP_WEBRTC), false, kNotChosen);
        const auto done = manager->StartAddByTransferAsync(
            context, Person("cid"), Call(zor::sip::SIP_H323), false, kNotChosen);
        done->OnSucceeded();
        // With the conference call on hold a resumption would be possible, so the count of 0 at
        // the end shows that the late completion was not acted on.
        conferenceCall->setMode(zor::sip::KDCallMode_LocalHold);
        manager.reset();
        EXPECT_EQ(queued->GetState(), AsyncOperationState::Failed);
        EXPECT_EQ(waiting->GetState(), AsyncOperationState::Failed);
        EXPECT_EQ(done->GetState(), AsyncOperationState::Succeeded);
        // A late completion reaches no manager: no resumption, no word.
        Fake(waiting).Complete();
        EXPECT_TRUE(journal.empty());
    });
    Settle();
    On([this] { EXPECT_EQ(conferenceCall->resumes, 0); });
}

// Same test as Is, but for the pointer type the add factory returns, which lets its instances fit
// the function pointer in the table of kinds.
template <class T>
bool IsAdd(const std::shared_ptr<fsm::AddParticipantOperation>& operation) {
    return dynamic_cast<T*>(operation.get()) != nullptr;
}

// Uses the real factory with no manager. RDP calls get the same operation as plain ones, while
// H.323 and WebRTC have a type each. The operation type is the same for an ordinary and a dual
// transfer.
TEST_F(CstaAddManagerTest, TheAddFactoryChoosesTheOperationByTheCallsKind) {
    namespace pc = participants::csta;
    struct Case {
        const char* name;
        std::optional<zor::sip::SIPSubType> kind;  // none: the make-call add
        bool (*made)(const AddPtr&);
    };
    const Case cases[] = {
        {"make-call", std::nullopt, &IsAdd<pc::AddParticipantByMakeCallAsync>},
        {"plain", zor::sip::SIP_STANDARD, &IsAdd<pc::AddParticipantByCallTransferAsync>},
        {"RDP", zor::sip::SIP_RDP, &IsAdd<pc::AddParticipantByCallTransferAsync>},
        {"H.323", zor::sip::SIP_H323, &IsAdd<pc::AddParticipantByH323CallTransferAsync>},
        {"WebRTC", zor::sip::SIP_WEBRTC, &IsAdd<pc::AddParticipantByWebRtcCallTransferAsync>},
    };
    On([&] {
        pc::OperationFactory factory;
        const auto other = std::make_shared<PlainContext>();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto call = c.kind ? Call(*c.kind) : nullptr;
            // Picks the factory method from the call and the dual flag. With no call the flag is
            // not looked at, so the make-call row simply runs its checks twice.
            auto make = [&](const Context& on, bool dual) {
                if (!call) {
                    return factory.NewInstanceOfAddParticipantAsync(on, Person("ann"), kNotChosen);
                }
                return dual ? factory.NewInstanceOfAddByDualTransferAsync(on, Person("ann"), call,
                                                                          kNotChosen)
                            : factory.NewInstanceOfAddByTransferAsync(on, Person("ann"), call,
                                                                      kNotChosen);
            };
            for (bool dual : {false, true}) {
                const auto operation = make(context, dual);
                ASSERT_NE(operation, nullptr);
                EXPECT_TRUE(c.made(operation));
                // Only the make-call add has to wait for an active conference. For the row with no
                // kind this expects true, and for each kind of call it expects false.
                EXPECT_EQ(operation->IsWaitsForActive(), !c.kind.has_value());
                EXPECT_EQ(operation->GetState(), AsyncOperationState::Created);
                EXPECT_EQ(make(other, dual), nullptr);
                EXPECT_EQ(make(nullptr, dual), nullptr);
            }
        }
        // A null result is the factory's way to refuse: it makes no operation for a non-AV
        // participant, nor a transfer when there is no call to transfer.
        EXPECT_EQ(factory.NewInstanceOfAddNonAVParticipantAsync(context, Person("ann"), kNotChosen),
                  nullptr);
        EXPECT_EQ(
            factory.NewInstanceOfAddByTransferAsync(context, Person("ann"), nullptr, kNotChosen),
            nullptr);
    });
}

// The real adds keep what they dial or transfer to as their target; what
// keeps a participant busy is the participant they add.
TEST_F(CstaAddManagerTest, AnUnfinishedCstaAddKeepsItsParticipantBusyWhateverItDials) {
    struct Case {
        const char* name;
        std::string displayName;
        std::optional<zor::sip::SIPSubType> kind;  // none: the make-call add
        bool finish;
        bool secondRefused;
    };
    const Case cases[] = {
        {"make-call add", "", std::nullopt, false, true},
        {"make-call add of a named participant", "Ann Example", std::nullopt, false, true},
        {"make-call add ended", "Ann Example", std::nullopt, true, false},
        {"plain transfer", "", zor::sip::SIP_STANDARD, false, true},
        {"WebRTC transfer waiting", "", zor::sip::SIP_WEBRTC, false, false},
    };
    On([&] {
        // Replaces the fake factory before any add is started, so the manager works with the real
        // operations and their real targets. Fake must not be used on them.
        service->participantsFactory = std::make_shared<participants::csta::OperationFactory>();
        context->SetConferenceURI("sip:conf-1@engine.example.com");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            manager = std::make_unique<Manager>();
            manager->SetStateContext(context);
            // This ann has another identity and, in some cases, a display name, while the second
            // add uses Person("ann") with "call-ann" and the same URI. A refusal can therefore
            // rest neither on the identity nor on the name.
            auto ann = std::make_shared<NamedParticipant>("sip:ann@example.com", c.displayName);
            const auto first =
                c.kind ? manager->StartAddByTransferAsync(context, ann, Call(*c.kind), false,
                                                          kNotChosen)
                       : manager->StartAddParticipantAsync(context, ann, false, kNotChosen);
            ASSERT_NE(first, nullptr);
            if (c.finish) {
                // Ends the add by cancelling, where the test with fake adds ended it by success.
                // Either way an ended add no longer keeps ann busy.
                first->Cancel();
            }
            const auto again =
                manager->StartAddParticipantAsync(context, Person("ann"), false, kNotChosen);
            EXPECT_EQ(again == nullptr, c.secondRefused);
            EXPECT_NE(manager->StartAddParticipantAsync(context, Person("eve"), false, kNotChosen),
                      nullptr);
        }
    });
}

// ---- against the SIPp conference engine

class CstaOperationManagersRealPeer
    : public SippPeerFixture<endpoint::test::TestEndpoint, endpoint::test::CstaTestEndpointParts> {
protected:
    // Follows the same order as the other fixtures: managers first, as they cancel what is
    // unfinished, then the context with its session, then the conference the context points to,
    // and the service last.
    void Drop() override {
        m_participantManager.reset();
        m_controlManager.reset();
        m_context.reset();
        m_conference.reset();
        m_service.reset();
    }
    // Wires real managers to a real CSTA session towards the engine. An ASSERT that fails in the
    // lambda leaves only the lambda, so the members set after it stay null.
    void Begin(const std::string& engineUri, std::uint16_t port) {
        StartEndpoint([&](const zor::base::SettingsIO&) {
            ASSERT_TRUE(m_parts->cstaSessions->SetCSTASettings(true));
            m_service = std::make_shared<FactoryService>();
            m_conference = std::make_shared<HearingConference>(m_service, m_heard);
            m_context = std::make_shared<CstaCommandsContext>(m_ep.get(), engineUri);
            m_context->focus = FocusUri(port);
            m_context->SetLocalUserURI("sip:alice@" + Me());
            m_context->SetConference(m_conference.get());
            // Sets the features by hand, so the requests are allowed whatever the engine
            // announces, and the test needs no exchange of features first.
            m_context->GetSupportedFeatures() = AllOn();
            auto session = m_parts->cstaSessions->CreateNewCSTASession(engineUri);
            ASSERT_TRUE(session);
            m_context->SetCSTASession(session);
            m_participantManager = std::make_unique<participant::csta::OperationManager>();
            m_controlManager = std::make_unique<csta::ConferenceControlOperationManager>();
        });
    }

    Journal m_heard;
    std::shared_ptr<FactoryService> m_service;
    std::shared_ptr<HearingConference> m_conference;
    std::shared_ptr<CstaCommandsContext> m_context;
    std::unique_ptr<participant::csta::OperationManager> m_participantManager;
    std::unique_ptr<csta::ConferenceControlOperationManager> m_controlManager;
};

TEST_F(CstaOperationManagersRealPeer,
       StartedOperationsEndByTheEnginesAnswersAndTheConferenceHears) {
    VELMORA_NET_ISOLATED(.veth = true);
    EngineOptions options;
    // Puts these answers at the front of the engine's list, ahead of any it already has. HoldCall
    // gets SIP status 200 with an error document in its body, and the lock gets a proper response,
    // so one operation fails and the other succeeds although both SIP answers are 200.
    options.answers.insert(
        options.answers.begin(),
        {{"HoldCall", 200, CstaDocument("CSTAErrorCode", "<operation>invalidCallID</operation>")},
         {"SetDoNotDisturb", 200, CstaDocument("SetDoNotDisturbResponse")}});
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    Begin(engine.Uri(), engine.Port());
    // The INVITE opens the dialog; the operations go in INFO requests.
    OnLoop([&] {
        EXPECT_TRUE(m_context->GetCSTASession()->SendRequest(CstaDocument("RequestSystemStatus")));
    });
    // The managers are used only once the session is established. The state is read on the loop at
    // each poll because the session changes there.
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] {
            return m_context->GetCSTASession()->GetState() == CSTASessionState_Established;
        });
    })) << engine.Failure();
    OnLoop([&] {
        auto bob = std::make_shared<CstaParticipant>("sip:bob@example.com", "c-1");
        EXPECT_NE(m_participantManager->StartHoldAsync(m_context, bob, false), nullptr);
        EXPECT_NE(m_controlManager->StartConferenceLockAsync(m_context, true), nullptr);
    });
    // Waits for both completions in whatever order they come; the order itself is checked
    // afterwards, in one comparison of the whole journal.
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return m_heard.size() == 2; }); }))
        << engine.Failure();
    OnLoop([&] {
        // The lock went out at once, the hold from the loop after it.
        EXPECT_EQ(m_heard, (Journal{"lock 1 0", "hold sip:bob@example.com 405 200"}));
        // Ends the dialog from this side so that the engine's scenario can run to its end. The
        // Wait below then expects exit status 0 within 20 seconds.
        EXPECT_TRUE(m_context->GetCSTASession()->Hangup());
    });
    EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure();
}

}  // namespace
}  // namespace conference::test
