#pragma once

// A conference's machine as a flavour builds it, with fakes of what the
// later model provides: a context, scripted provisioning steps, a concrete
// Active state, a call that records how it was ended, and a handler that
// journals the internal events. Everything runs on one dispatcher thread
// on a simulated clock; the test thread posts to it and waits (On, Settle).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SimulatedClock.h"
#include "TestCall.h"
#include "TestEndpoint.h"
#include "conference/ConferenceTypes.h"
#include "conference/fsm/AcceptPendingState.h"
#include "conference/fsm/AcceptingState.h"
#include "conference/fsm/ActiveState.h"
#include "conference/fsm/ConfProvisionStep.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/InitializationPendingState.h"
#include "conference/fsm/InitializingState.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/fsm/StateMachine.h"
#include "conference/ConferenceStateEventHandler.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm::test {

using Journal = std::vector<std::string>;

inline std::string StateName(KDConferenceConnectionState state) {
    return ConnectionState::ToString(state);
}

// Records how it was ended instead of signalling it.
class RecordingCall : public endpoint::test::TestCall {
public:
    using TestCall::TestCall;
    bool Hangup() override {
        ++hangups;
        return true;
    }
    bool Refuse(const SipStatusCode& status) override {
        refusals.push_back(status.GetCode());
        return true;
    }
    int hangups = 0;
    std::vector<int> refusals;
};

class TestContext : public StateContextBase {
public:
    explicit TestContext(EndpointBase* endpoint) : StateContextBase(endpoint) {}
    std::string GetConferenceURIForCall() const override { return uriForCall; }
    bool RelaysActiveSpeaker() const override { return relaysSpeaker; }
    std::string uriForCall;
    bool relaysSpeaker = false;
};

// What a step does when executed.
enum class StepAction { Wait, Finish, FailReason, FailSip, FailParticipant };

class ScriptedStep : public ConfProvisionStep {
public:
    ScriptedStep(State* state, std::shared_ptr<StateContextBase> context, std::string name,
                 StepAction action, Journal& journal)
        : ConfProvisionStep(state, std::move(context)),
          m_name(std::move(name)),
          m_action(action),
          m_journal(journal) {}

    void Execute() override {
        ConfProvisionStep::Execute();
        m_journal.push_back("execute " + m_name);
        switch (m_action) {
        case StepAction::Wait:
            break;
        case StepAction::Finish:
            Finish();
            break;
        case StepAction::FailReason:
            FailReason(KDCCRC_Err_OutgoingCallFailed, 403);
            break;
        case StepAction::FailSip:
            FailSip(486);
            break;
        case StepAction::FailParticipant:
            FailParticipant(KDPRC_Err_ParticipantInvitationFailed, 7);
            break;
        }
    }
    void Release() override {
        m_journal.push_back("release " + m_name);
        ConfProvisionStep::Release();
    }

    void Finish() { GetState()->Update(); }
    void FailReason(KDConferenceConnectionReasonCode reason, long code) {
        GetState()->OnStepError(this, reason, code);
    }
    void FailSip(int code) {
        GetState()->OnStepError(this, KDCCRC_Err_CallAnswerFailed, SipStatusCode(code));
    }
    void FailParticipant(KDParticipantReasonCode reason, long code) {
        GetState()->OnStepError(this, reason, code);
    }

private:
    std::string m_name;
    StepAction m_action;
    Journal& m_journal;
};

using Script = std::vector<StepAction>;

// A setup state whose steps follow a script: step i does script[i].
template <class Base>
class ScriptedSetupState : public Base {
public:
    ScriptedSetupState(StateMachine* machine, std::shared_ptr<StateContextBase> context,
                       Script script, Journal& journal)
        : Base(machine, std::move(context)), m_script(std::move(script)), m_journal(journal) {}

    void OnStepCollectionCreating() override {
        for (std::size_t i = 0; i < m_script.size(); ++i) {
            this->AddStep(std::make_shared<ScriptedStep>(this, this->GetContext(),
                                                         "step" + std::to_string(i + 1),
                                                         m_script[i], m_journal));
        }
        this->ResetSteps();
    }
    ScriptedStep* Step(std::size_t i) {
        return i < this->m_steps.size() ? static_cast<ScriptedStep*>(this->m_steps[i].get())
                                        : nullptr;
    }

private:
    Script m_script;
    Journal& m_journal;
};

class TestActiveState : public ActiveState {
public:
    TestActiveState(StateMachine* machine, std::shared_ptr<StateContextBase> context,
                    Journal& journal)
        : ActiveState(machine, std::move(context)), m_journal(journal) {}
    void OnConferenceInfoConsumerCreating() override { m_journal.push_back("consumer"); }

private:
    Journal& m_journal;
};

// Counts the idle passes the Active state's timer asks for.
class TestMachine : public StateMachine {
public:
    using StateMachine::StateMachine;
    void OnIdle() override {
        ++idles;
        StateMachine::OnIdle();
    }
    int idles = 0;
};

// Writes each internal event as one line.
class EventJournal : public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    explicit EventJournal(Journal& journal) : m_journal(journal) {}
    void OnConnectionStateChanged(KDConferenceConnectionState state,
                                  KDConferenceConnectionReasonCode reason, long code) override {
        m_journal.push_back("state " + StateName(state) + " " + std::to_string(reason) + " " +
                            std::to_string(code));
    }
    void OnConferenceURIChanged(const std::string& uri) override {
        m_journal.push_back("uri " + uri);
    }
    void OnUsersStateChanged(const conference::UserCollection& users) override {
        m_journal.push_back("users " + std::to_string(users.size()));
    }
    void OnCancelAddingParticipants() override { m_journal.push_back("cancel adding"); }
    void OnAddingParticipantSelfFailed(KDParticipantReasonCode reason) override {
        m_journal.push_back("self failed " + std::to_string(reason));
    }
    void OnConferenceActiveSpeakerChanged(const std::string& speaker,
                                          const std::string& previous) override {
        m_journal.push_back("speaker " + speaker + " " + previous);
    }

private:
    Journal& m_journal;
};

// The dispatcher thread on a simulated clock, an endpoint and a call.
class FsmFixture : public ::testing::Test {
protected:
    template <class F>
    auto On(F&& f) {
        return dispatcher->SyncCall(std::forward<F>(f));
    }

    FsmFixture() {
        On([this] {
            endpoint = std::make_unique<endpoint::test::TestEndpoint>(
                "conference", zor::base::SettingsIO::CreateDummySettingsIO("conference"));
            call = std::make_shared<RecordingCall>(*endpoint, "conf-call@192.0.2.10",
                                                   zor::sip::SIP_STANDARD);
            context = std::make_shared<TestContext>(endpoint.get());
        });
    }
    ~FsmFixture() override {
        On([this] {
            machine.reset();
            initializing.reset();
            accepting.reset();
            active.reset();
            context.reset();
            call.reset();
            endpoint.reset();
        });
    }

    void Settle() { dispatcher->SyncCall([] {}); }
    void Advance(std::chrono::nanoseconds by) {
        clock.Advance(by);
        Settle();
    }

    // On the dispatcher, between the cases of a table.
    void FreshContext() {
        machine.reset();
        context = std::make_shared<TestContext>(endpoint.get());
    }

    // Finished, Active, the setup state, then the pending one made current,
    // as the flavours build their machines. On the dispatcher.
    void BuildCreated(Script script) {
        BuildMachine();
        initializing = std::make_shared<ScriptedSetupState<InitializingState>>(
            machine.get(), context, std::move(script), journal);
        machine->AddState(initializing, false);
        machine->AddState(std::make_shared<InitializationPendingState>(machine.get(), context),
                          true);
    }
    void BuildCalling(Script script) {
        BuildMachine();
        accepting = std::make_shared<ScriptedSetupState<AcceptingState>>(
            machine.get(), context, std::move(script), journal);
        machine->AddState(accepting, false);
        machine->AddState(std::make_shared<AcceptPendingState>(machine.get(), context), true);
    }
    void BuildMachine() {
        machine = std::make_unique<TestMachine>(context);
        machine->StateMachine::Events::AddHandler(&events);
        machine->AddState(std::make_shared<FinishedState>(machine.get(), context), false);
        active = std::make_shared<TestActiveState>(machine.get(), context, journal);
        machine->AddState(active, false);
    }
    KDConferenceConnectionState Current() {
        return On([this] { return machine->GetCurrentStateValue(); });
    }

    zor::base::test::SimulatedClock clock;
    std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("conference", zor::base::Thread::Normal);
    Journal journal;
    EventJournal events{journal};
    std::unique_ptr<endpoint::test::TestEndpoint> endpoint;
    std::shared_ptr<RecordingCall> call;
    std::shared_ptr<TestContext> context;
    std::unique_ptr<TestMachine> machine;
    std::shared_ptr<ScriptedSetupState<InitializingState>> initializing;
    std::shared_ptr<ScriptedSetupState<AcceptingState>> accepting;
    std::shared_ptr<TestActiveState> active;
};

}  // namespace conference::fsm::test
