/*
 * Assembles the state machines that bring a conference up, one for each way in: an invitation, a
 * call from the conference, a join and a new conference. Each gets a pending state to wait in, a
 * setup state that carries a list of step kinds, an active state and a finished one, all sharing
 * one context. The setup state receives the StepFactory that turns its kinds into step objects.
 * The accept-pending state here also listens to the invite session, so that an invitation
 * withdrawn early finishes the machine.
 */
#include "conference/fsm/lync/StateMachines.h"

#include <utility>

#include "conference/fsm/AddParticipantsStep.h"
#include "conference/fsm/CallStep.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/InitializationPendingState.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/fsm/lync/ActiveState.h"
#include "conference/fsm/lync/AddSelfStep.h"
#include "conference/fsm/lync/ConfInfoSubscriptionStep.h"
#include "conference/fsm/lync/ConfProvisioningSubscriptionStep.h"
#include "conference/fsm/lync/ConferenceInviteAcceptStep.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/fsm/lync/CreateConferenceStep.h"
#include "zor/log/Category.h"

namespace conference::fsm::lync {

// Returns a fresh step on each call. A kind without a case falls out of the switch and gives null.
std::shared_ptr<ConfProvisionStep> StepFactory::NewStep(
    StepKind kind, State* state, const std::shared_ptr<StateContextBase>& context) const {
    switch (kind) {
    case StepKind::InviteAccept:
        return std::make_shared<ConferenceInviteAcceptStep>(state, context);
    case StepKind::ProvisioningSubscription:
        return std::make_shared<ConfProvisioningSubscriptionStep>(state, context);
    case StepKind::CreateConference:
        return std::make_shared<CreateConferenceStep>(state, context);
    case StepKind::AddSelf:
        return std::make_shared<AddSelfStep>(state, context, kUserRole);
    case StepKind::ConfInfoSubscription:
        return std::make_shared<ConfInfoSubscriptionStep>(state, context);
    case StepKind::CanStartAddingParticipants:
        // CanStartAddingParticipants and StartAddingParticipants share one class; this last flag
        // is all that tells them apart.
        return std::make_shared<AddParticipantsStep>(state, context, true);
    case StepKind::MakeCall:
        return std::make_shared<MakeCallStep>(state, context);
    case StepKind::CallAnswer:
        return std::make_shared<CallAnswerStep>(state, context);
    case StepKind::StartAddingParticipants:
        return std::make_shared<AddParticipantsStep>(state, context, false);
    }
    return nullptr;
}

std::shared_ptr<const StepFactory> StepFactory::Default() {
    // Built on the first call and shared by all later ones; the language makes this initialisation
    // happen once even with several threads.
    static const std::shared_ptr<const StepFactory> factory = std::make_shared<StepFactory>();
    return factory;
}

AcceptPendingState::~AcceptPendingState() {
    // Inside a destructor the call resolves to this class's Release, so the handler is removed
    // while this part of the object still exists.
    Release();
}

void AcceptPendingState::Enter(State* previous) {
    conference::fsm::AcceptPendingState::Enter(previous);
    if (auto* context = dynamic_cast<IncomingConferenceStateContext*>(GetContext().get())) {
        context->AddInviteSessionEventHandler(this);
        // Set even if the context had no session to attach to; the removal then finds no session
        // either and does nothing.
        m_registered = true;
    }
}

void AcceptPendingState::Release() {
    conference::fsm::AcceptPendingState::Release();
    // Release may run several times, from OnError, Exit and the destructor. The flag lets the
    // handler be removed once, and the removal needs the context to be still reachable after the
    // base Release.
    if (!m_registered) {
        return;
    }
    m_registered = false;
    if (auto* context = dynamic_cast<IncomingConferenceStateContext*>(GetContext().get())) {
        context->RemoveInviteSessionEventHandler(this);
    }
}

// An error while the invitation is still pending counts as its withdrawal. With code 487, for
// instance, the context gets KDCCRC_Err_IncomingInviteCanceled as reason and 487 as error code,
// and the machine moves to finished. Zero, or an error after Release, is ignored.
void AcceptPendingState::OnError(long code) {
    if (code == 0 || m_released) {
        return;
    }
    Release();
    // Has to be set before the transition, because Exit reads it to choose its path.
    m_withdrawn = true;
    m_category.Debug(
        "%s. Error occurred while step executing. Conference Connection Reason Code = %s. "
        "ErrorCode = %ld",
        "OnError", ConnectionReasonCode::ToString(KDCCRC_Err_IncomingInviteCanceled), code);
    // Reason and code are written before the transition, so that they are in the context when the
    // finished state is reached.
    GetContext()->SetReasonCode(KDCCRC_Err_IncomingInviteCanceled);
    GetContext()->SetErrorCode(code);
    TransitionTo(KDCCS_Finished);
}

void AcceptPendingState::Exit(State* next) {
    // A withdrawn invitation bypasses the base Exit and is just traced and released; an ordinary
    // exit goes through the base.
    if (!m_withdrawn) {
        conference::fsm::AcceptPendingState::Exit(next);
        return;
    }
    m_category.Trace("Exit");
    Release();
}

void MCUCallAcceptPendingState::Enter(State* previous) {
    State::Enter(previous);
    m_category.Debug("%s. AcceptPending state entered", "Enter");
}

void MCUCallAcceptPendingState::Release() {
    // Enter attached no handler, so marking the state as released is all there is to undo.
    m_released = true;
}

// The list is that of a join with InviteAccept in front.
AcceptingState::AcceptingState(StateMachine* machine, std::shared_ptr<StateContextBase> context,
                               StepFactoryPtr factory)
    : StepListState(machine, std::move(context), std::move(factory),
                    {StepKind::InviteAccept, StepKind::AddSelf, StepKind::ConfInfoSubscription,
                     StepKind::CanStartAddingParticipants, StepKind::MakeCall,
                     StepKind::StartAddingParticipants}) {}

// Here the conference has called this side, so CallAnswer takes the place that MakeCall has in the
// other lists.
MCUCallAcceptingState::MCUCallAcceptingState(StateMachine* machine,
                                             std::shared_ptr<StateContextBase> context,
                                             StepFactoryPtr factory)
    : StepListState(machine, std::move(context), std::move(factory),
                    {StepKind::AddSelf, StepKind::ConfInfoSubscription,
                     StepKind::CanStartAddingParticipants, StepKind::CallAnswer,
                     StepKind::StartAddingParticipants}) {}

JoinToConferenceInitializingState::JoinToConferenceInitializingState(
    StateMachine* machine, std::shared_ptr<StateContextBase> context, StepFactoryPtr factory)
    : StepListState(machine, std::move(context), std::move(factory),
                    {StepKind::AddSelf, StepKind::ConfInfoSubscription,
                     StepKind::CanStartAddingParticipants, StepKind::MakeCall,
                     StepKind::StartAddingParticipants}) {}

// A join list preceded by the steps that make the conference. CreateConference has to stay ahead
// of ConfInfoSubscription, since it sets the conference URI that the subscriber is created for.
InitializingState::InitializingState(StateMachine* machine,
                                     std::shared_ptr<StateContextBase> context,
                                     StepFactoryPtr factory)
    : StepListState(machine, std::move(context), std::move(factory),
                    {StepKind::ProvisioningSubscription, StepKind::CreateConference,
                     StepKind::AddSelf, StepKind::ConfInfoSubscription,
                     StepKind::CanStartAddingParticipants, StepKind::MakeCall,
                     StepKind::StartAddingParticipants}) {}

namespace {

// Finished, Active and the setup state first, then the pending state made
// current (and entered).
template <class Setup, class Pending>
void Register(StateMachine& machine, const std::shared_ptr<StateContextBase>& context,
              StepFactoryPtr steps) {
    machine.AddState(std::make_shared<FinishedState>(&machine, context), false);
    machine.AddState(std::make_shared<ActiveState>(&machine, context), false);
    machine.AddState(std::make_shared<Setup>(&machine, context, std::move(steps)), false);
    // Added last because it is entered at once, and from there a transition may follow, such as
    // the one to KDCCS_Finished on a withdrawn invitation. The target states must be registered by
    // then.
    machine.AddState(std::make_shared<Pending>(&machine, context), true);
}

}  // namespace

OnIncomingInvitationToConferenceStateMachine::OnIncomingInvitationToConferenceStateMachine(
    std::shared_ptr<StateContextBase> context, StepFactoryPtr steps)
    : StateMachine(context) {
    // The pending state is entered during construction and attaches itself to the invite session,
    // so the context must already hold that session when the machine is created. The context is
    // copied, not moved, into the base because it is needed again here.
    Register<AcceptingState, AcceptPendingState>(*this, context, std::move(steps));
}

OnIncomingInvitationToConferenceStateMachine::~OnIncomingInvitationToConferenceStateMachine() =
    default;

OnReceivedCallFromConferenceStateMachine::OnReceivedCallFromConferenceStateMachine(
    std::shared_ptr<StateContextBase> context, StepFactoryPtr steps)
    : StateMachine(context) {
    Register<MCUCallAcceptingState, MCUCallAcceptPendingState>(*this, context, std::move(steps));
}

OnReceivedCallFromConferenceStateMachine::~OnReceivedCallFromConferenceStateMachine() = default;

OnJoinToConferenceStateMachine::OnJoinToConferenceStateMachine(
    std::shared_ptr<StateContextBase> context, StepFactoryPtr steps)
    : StateMachine(context) {
    // Shares its pending state with a new conference; the two differ in the setup state alone, as
    // a join already has a conference to go to.
    Register<JoinToConferenceInitializingState, InitializationPendingState>(*this, context,
                                                                            std::move(steps));
}

OnJoinToConferenceStateMachine::~OnJoinToConferenceStateMachine() = default;

NewConferenceStateMachine::NewConferenceStateMachine(std::shared_ptr<StateContextBase> context,
                                                     StepFactoryPtr steps)
    : StateMachine(context) {
    Register<InitializingState, InitializationPendingState>(*this, context, std::move(steps));
}

NewConferenceStateMachine::~NewConferenceStateMachine() = default;

}  // namespace conference::fsm::lync
