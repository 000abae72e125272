/*
 * Builds the operations that add participants to a conference and decides when they may run. The
 * Start methods refuse a target that already has an incomplete operation, settle the invite
 * method, obtain the operation and hand it to Run, which listens to it and queues it.
 * ExecuteAllBegan later executes waiting operations in a batch, and OnOperationCompleted disposes
 * of a transferred call and moves on to the next pending dial-out. Both the precondition and the
 * batch hold a dial-out back while another one is executing; invitations are not limited in that
 * way. Starting, executing and completing are expected on one sequence.
 */
#include "conference/lync/AddParticipantOperationManager.h"

#include <algorithm>

#include "conference/Conference.h"
#include "conference/ConferenceService.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/Participant.h"
#include "conference/fsm/CallUtils.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/fsm/StateMachine.h"
#include "conference/lync/AddParticipantByCallTransfer.h"
#include "conference/lync/AddParticipantOperations.h"
#include "conference/lync/User.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointObject.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"

namespace conference::participants::lync {

using fsm::AsyncOperationState;
using Method = fsm::AddParticipantOperation::InviteMethod;

namespace {

// The conference hears what the factory or the manager makes.
void HeardByConference(const OperationFactory::Context& context,
                       const std::shared_ptr<AddParticipantAsync>& operation) {
    // A null operation is tolerated because NewInstanceOfAddParticipantAsync passes on the result
    // of MakeAdd unchecked.
    if (!context || !operation) {
        return;
    }
    if (Conference* conference = context->GetConference()) {
        // The base is spelled out because an operation has more than one event source with an
        // AddHandler. This one carries the participant events; the manager registers separately,
        // through ParticipantOperation, to hear completions.
        operation->conference::lync::SessionOperation::Events::AddHandler(
            conference->GetStateEventHandler());
    }
}

// With delegated false the operation decides its own outcome from the replies it gets. With true
// it just raises them as events and the operation that owns it decides. A method outside the three
// cases, NotChosen included, yields null.
std::shared_ptr<AddParticipantAsync> MakeAdd(const OperationFactory::Context& context,
                                             const OperationFactory::ParticipantPtr& participant,
                                             Method method, bool delegated) {
    switch (method) {
        case Method::DialOut:
            return std::make_shared<AddParticipantDialOut>(context, participant, delegated);
        case Method::ApplicationInvitation:
            return std::make_shared<AddParticipantAppInvite>(context, participant, delegated);
        case Method::InvitationThenDialOut:
            return std::make_shared<AddParticipantAnyWay>(context, participant, delegated);
        default:
            return nullptr;
    }
}

// The participant's user URI: what an add operation takes as its target.
std::string TargetOf(const OperationFactory::ParticipantPtr& participant) {
    if (!participant) {
        return {};
    }
    // An identity of another type gives an empty string, the same result as no participant.
    const auto* identity =
        dynamic_cast<const conference::lync::UserIdentity*>(participant->GetUser().identity.get());
    return identity != nullptr ? identity->GetUri() : std::string();
}

// An explicit method wins. NotChosen is resolved from the address: one that SipUtils takes for a
// tel URI is dialled out directly, while another address is invited first and dialled out if the
// invitation is refused with 415.
Method Chosen(Method method, const std::string& address) {
    if (method != Method::NotChosen) {
        return method;
    }
    return SipUtils::IsSipUriIsTelUri(address) ? Method::DialOut : Method::InvitationThenDialOut;
}

bool IsDialOut(const OperationManager::OperationPtr& operation) {
    return operation && operation->GetInviteMethod() == Method::DialOut;
}

bool IsExecuting(const OperationManager::OperationPtr& operation) {
    return operation->GetState() == AsyncOperationState::Executing;
}

// Null when the context or its service is null; the Start methods then return null and queue
// nothing.
std::shared_ptr<participants::OperationFactory> FactoryOf(const OperationFactory::Context& context) {
    const auto service = context ? context->GetConferenceService() : nullptr;
    return service ? service->GetParticipantsOperationFactory() : nullptr;
}

}  // namespace

// ---- factory

OperationFactory::~OperationFactory() = default;

OperationFactory::OperationPtr OperationFactory::NewInstanceOfAddParticipantAsync(
    const Context& context, const ParticipantPtr& participant, InviteMethod method) {
    auto operation = MakeAdd(context, participant, method, false);
    HeardByConference(context, operation);
    return operation;
}

// A dual transfer takes the same path as a plain one, both here and in the manager.
OperationFactory::OperationPtr OperationFactory::NewInstanceOfAddByDualTransferAsync(
    const Context& context, const ParticipantPtr& participant, const CallPtr& call,
    InviteMethod method) {
    return NewInstanceOfAddByTransferAsync(context, participant, call, method);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfAddByTransferAsync(
    const Context& context, const ParticipantPtr& participant, const CallPtr& call,
    InviteMethod method) {
    if (!call) {
        return nullptr;
    }
    const zor::sip::KDCallState state = call->GetState();
    // An established call on local hold is grouped with the ringing ones. So ESTABLISHED with
    // LocalHold gives the ringing transfer, ESTABLISHED in another mode gives the plain transfer,
    // and a state outside this set and ESTABLISHED gives null.
    const bool ringing = state == zor::sip::RECV_RINGING || state == zor::sip::RECV_PREPARING ||
                         state == zor::sip::RECV_ACCEPTING ||
                         (state == zor::sip::ESTABLISHED &&
                          call->GetMode() == zor::sip::KDCallMode_LocalHold);
    if (!ringing && state != zor::sip::ESTABLISHED) {
        return nullptr;
    }
    // The inner operation does the actual adding on behalf of the transfer, hence delegated is
    // true. It is not registered with the conference here; the outer operation alone is.
    auto inner = MakeAdd(context, participant, method, true);
    if (!inner) {
        return nullptr;
    }
    std::shared_ptr<AddParticipantAsync> operation;
    if (ringing) {
        operation = std::make_shared<AddParticipantByRingingCallTransferAsync>(context, participant,
                                                                               call, inner);
    } else {
        operation =
            std::make_shared<AddParticipantByCallTransferAsync>(context, participant, call, inner);
    }
    HeardByConference(context, operation);
    return operation;
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfAddNonAVParticipantAsync(
    const Context& context, const ParticipantPtr& participant, InviteMethod /*method*/) {
    // The method is ignored because this type sends its own kind of dial-out request whatever the
    // caller chose.
    auto operation = std::make_shared<AddNonAVParticipant>(context, participant, false);
    HeardByConference(context, operation);
    return operation;
}

// ---- manager

OperationManager::OperationManager() = default;

OperationManager::~OperationManager() {
    // Unheard first: an operation ending while the base cancels it must not
    // reach this manager.
    for (const auto& heard : m_heard) {
        // m_heard holds weak references, so listening does not prolong an operation's life and one
        // that is already gone is skipped.
        if (const OperationPtr operation = heard.lock()) {
            operation->fsm::ParticipantOperation::RemoveHandler(this);
        }
    }
}

bool OperationManager::CanExecute() { return CheckPrecondition(); }

// Judges by the operation most recently given to Run. While one dial-out is executing, a further
// dial-out is refused but an invitation still passes.
bool OperationManager::CheckPrecondition() const {
    return m_lastInviteMethod != Method::DialOut || GetCountOfActiveDialOutOperations() == 0;
}

std::size_t OperationManager::GetCountOfActiveDialOutOperations() const {
    return static_cast<std::size_t>(
        std::count_if(m_operations.begin(), m_operations.end(), [](const OperationPtr& operation) {
            // The method is asked for at the time of counting, not remembered. An operation that
            // invites first reports the method of its current sub-operation, so its answer can
            // change once it has switched to dial-out.
            return IsDialOut(operation) && IsExecuting(operation);
        }));
}

OperationManager::OperationPtr OperationManager::FindParticipantOperationByID(
    const std::string& operationID) const {
    const auto found = std::find_if(
        m_operations.begin(), m_operations.end(),
        [&](const OperationPtr& operation) { return operation->GetOperationID() == operationID; });
    return found != m_operations.end() ? *found : nullptr;
}

// Pending means created or began but not yet executing. The first match in list order is returned,
// or null.
OperationManager::OperationPtr OperationManager::FindFirstPendingParticipantDialOutOperation()
    const {
    const auto found =
        std::find_if(m_operations.begin(), m_operations.end(), [](const OperationPtr& operation) {
            const AsyncOperationState state = operation->GetState();
            return IsDialOut(operation) &&
                   (state == AsyncOperationState::Created || state == AsyncOperationState::Began);
        });
    return found != m_operations.end() ? *found : nullptr;
}

// True for an outbound call that went through a proxy to a number, that is, whose remote address
// is a tel URI. A remote address without a URL counts as false.
bool OperationManager::IsPstnCallThroughProxy(const EndpointCall& call) {
    if (!call.GetCallInfo().outbound || !call.outboundProxy) {
        return false;
    }
    const SipURLBase* dialled = call.remoteAddress.GetURL();
    return dialled != nullptr && SipUtils::IsSipUriIsTelUri(dialled->ToString());
}

OperationManager::OperationPtr OperationManager::Run(const Context& context,
                                                     const OperationPtr& operation,
                                                     bool executeNow) {
    if (!operation) {
        return nullptr;
    }
    // Pruning on each run keeps the list from growing with operations that no longer exist.
    std::erase_if(m_heard, [](const auto& heard) { return heard.expired(); });
    m_heard.push_back(operation);
    operation->fsm::ParticipantOperation::AddHandler(this);
    // Set before Queue, because CheckPrecondition reads this field: set later, the gate would
    // judge the new operation by the method of the previous one.
    m_lastInviteMethod = operation->GetInviteMethod();
    Queue(context, operation, executeNow);
    return operation;
}

OperationManager::OperationPtr OperationManager::StartAddParticipantAsync(
    const Context& context, const ParticipantPtr& participant, bool executeNow,
    InviteMethod method) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::string target = TargetOf(participant);
    // One incomplete operation per target: a second request for the same user gets null instead of
    // a second invitation.
    if (HasIncompleteAsyncOperationForTarget(target)) {
        return nullptr;
    }
    const auto factory = FactoryOf(context);
    if (!factory) {
        return nullptr;
    }
    return Run(context,
               factory->NewInstanceOfAddParticipantAsync(context, participant,
                                                         Chosen(method, target)),
               executeNow);
}

OperationManager::OperationPtr OperationManager::StartAddNonAVParticipantAsync(
    const Context& context, const ParticipantPtr& participant, bool executeNow,
    InviteMethod method) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (HasIncompleteAsyncOperationForTarget(TargetOf(participant))) {
        return nullptr;
    }
    const auto factory = FactoryOf(context);
    if (!factory) {
        return nullptr;
    }
    return Run(context, factory->NewInstanceOfAddNonAVParticipantAsync(context, participant, method),
               executeNow);
}

OperationManager::OperationPtr OperationManager::StartAddByTransferAsync(
    const Context& context, const ParticipantPtr& participant, const CallPtr& call, bool executeNow,
    InviteMethod method) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (HasIncompleteAsyncOperationForTarget(TargetOf(participant))) {
        return nullptr;
    }
    // The call's remote address decides the kind of transfer further down, so a call without a
    // remote endpoint is turned away first.
    if (!call || call->get_remote_endpoint() == nullptr) {
        return nullptr;
    }
    const auto factory = FactoryOf(context);
    if (!factory) {
        return nullptr;
    }
    // This case bypasses the factory and ignores the method argument, so the conference has to be
    // attached here by hand.
    if (IsPstnCallThroughProxy(*call)) {
        auto operation =
            std::make_shared<AddParticipantByPstnCallReplacementAsync>(context, participant, call);
        HeardByConference(context, operation);
        return Run(context, operation, executeNow);
    }
    // The method is chosen from the address the call is connected to, not from the participant's
    // user URI. A call to a tel URI therefore leads to a dial-out even if the participant is known
    // by another kind of address.
    const SipURLBase* remote = call->remoteAddress.GetURL();
    const std::string remoteUri = remote != nullptr ? remote->ToString() : std::string();
    return Run(context,
               factory->NewInstanceOfAddByTransferAsync(context, participant, call,
                                                        Chosen(method, remoteUri)),
               executeNow);
}

OperationManager::OperationPtr OperationManager::StartAddByDualTransferAsync(
    const Context& context, const ParticipantPtr& participant, const CallPtr& call, bool executeNow,
    InviteMethod method) {
    return StartAddByTransferAsync(context, participant, call, executeNow, method);
}

void OperationManager::ExecuteAllBegan() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::size_t dialOuts = GetCountOfActiveDialOutOperations();
    // Execute can end an operation before it returns, and handlers may then change m_operations,
    // so the loop walks a copy. The copy shares the operations themselves, so the state test below
    // still sees their current state.
    const Operations snapshot = m_operations;
    for (const OperationPtr& operation : snapshot) {
        if (operation->GetState() != AsyncOperationState::Began) {
            continue;
        }
        const bool dialOut = IsDialOut(operation);
        // At most one dial-out is let through per batch, and none if one was already executing.
        // With no active dial-out and dial-out A, dial-out B and invitation C all began, A and C
        // are executed and B stays began. The count is raised before Execute and not lowered
        // again, even if A fails at once.
        if (dialOuts == 0) {
            if (dialOut) {
                dialOuts = 1;
            }
            operation->Execute();
        } else if (!dialOut) {
            operation->Execute();
        }
    }
    const Context context = GetStateContext();
    fsm::State* state = context ? context->GetCurrentState() : nullptr;
    if (fsm::StateMachine* machine = state != nullptr ? state->GetMachine() : nullptr) {
        // Raised whether or not the loop executed something, provided the context has a current
        // state with a machine.
        machine->RaiseEvent(internal::events::ParaticipantsOperationManagerFreedResourcesEvent());
    }
}

void OperationManager::OnOperationCompleted(
    const std::shared_ptr<fsm::StateContextBase>& eventContext, const std::string& operationID,
    const std::shared_ptr<conference::Participant>& participant, KDParticipantReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (reason == KDPRC_Success && participant) {
        if (const OperationPtr operation = FindParticipantOperationByID(operationID)) {
            // The operation has succeeded and needs no more attention from this manager. A failed
            // one stays registered.
            operation->fsm::ParticipantOperation::RemoveHandler(this);
            if (CallPtr call = operation->IsCallTransfer() ? operation->GetTransferredCall()
                                                            : nullptr) {
                const Context& own = operation->GetContext();
                // The operation's own context is preferred, then the one sent with the event, then
                // the manager's.
                const Context context = own ? own : (eventContext ? eventContext
                                                                  : GetStateContext());
                // The participant has been added, so the call that was transferred is no longer
                // needed. It is hung up at once in the active state and otherwise handed to the
                // context.
                if (IsActive(context)) {
                    fsm::CallUtils::Call_Hangup(call);
                } else if (context) {
                    // The active state ends it on entry.
                    context->KeepTransferredCall(std::move(call));
                }
            }
        }
    }
    // Reached after failures as well as successes, so a failed add does not stall the dial-outs
    // queued behind it.
    if (const OperationPtr next = FindFirstPendingParticipantDialOutOperation()) {
        if (next->GetState() == AsyncOperationState::Created) {
            next->Begin();
        }
        // The state is read again after Begin, so that Execute runs just when Begin really left
        // the operation in Began.
        if (next->GetState() == AsyncOperationState::Began) {
            next->Execute();
        }
    }
}

}  // namespace conference::participants::lync
