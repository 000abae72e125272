/*
 * Creates asynchronous conference operations and decides when they run. Three managers share one
 * pattern: a start method checks its sequence, reaches a factory through context and service, and
 * gets a null operation if a link in that chain is missing. The first two managers pass the result
 * straight to Started. The third also keeps m_transferOperations and listens to its entries, so
 * that OnOperationCompleted can post the next waiting transfer, resume a locally held call or
 * report freed resources.
 */
#include "conference/csta/OperationManagers.h"

#include <algorithm>
#include <utility>

#include "conference/ConferenceControlOperationFactory.h"
#include "conference/ConferenceService.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/Participant.h"
#include "conference/ParticipantOperationFactory.h"
#include "conference/ParticipantsOperationFactory.h"
#include "conference/csta/AddParticipantOperations.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/fsm/StateMachine.h"
#include "endpoint/EndpointCall.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference {

namespace {

std::shared_ptr<ConferenceService> ServiceOf(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    return context ? context->GetConferenceService() : nullptr;
}

}  // namespace

// ---- conference control

namespace csta {

namespace {

using Factory = conference::ConferenceControlOperationFactory;

// Each csta namespace here has its own FactoryOf with a different return type, and unqualified
// lookup finds the enclosing one. Moving a start method to another namespace would change the
// factory it asks.
std::shared_ptr<Factory> FactoryOf(const std::shared_ptr<fsm::StateContextBase>& context) {
    const auto service = ServiceOf(context);
    return service ? service->GetConferenceControlOperationFactory() : nullptr;
}

}  // namespace

ConferenceControlOperationManager::ConferenceControlOperationManager() = default;
ConferenceControlOperationManager::~ConferenceControlOperationManager() = default;

// Defines the member function named by the first argument around the factory method named by the
// second: StartMuteAllAsync ends in factory->NewInstanceOfMuteAll(context). Started is called even
// without a factory, so it must accept a null operation. Methods with further arguments do not fit
// this shape and are written out below.
#define ZOR_START_CONTROL(Start, Make)                                                        \
    ConferenceControlOperationManager::OperationPtr ConferenceControlOperationManager::Start( \
        const ContextPtr& context, bool executeNow) {                                         \
        ZOR_DCHECK_SEQUENCE(m_sequence);                                                      \
        const auto factory = FactoryOf(context);                                              \
        return Started(factory ? factory->Make(context) : nullptr, executeNow);               \
    }

ZOR_START_CONTROL(StartConferenceLockAsync, NewInstanceOfConferenceLock)
ZOR_START_CONTROL(StartConferenceUnlockAsync, NewInstanceOfConferenceUnlock)
ZOR_START_CONTROL(StartMuteAllAsync, NewInstanceOfMuteAll)
ZOR_START_CONTROL(StartUnmuteAllAsync, NewInstanceOfUnmuteAll)
ZOR_START_CONTROL(StartSwitchToAutoVideoLayoutModeAsync, NewInstanceOfSwitchToAutoVideoLayoutMode)
ZOR_START_CONTROL(StartSwitchToCustomVideoLayoutModeAsync,
                  NewInstanceOfSwitchToCustomVideoLayoutMode)

#undef ZOR_START_CONTROL

ConferenceControlOperationManager::OperationPtr
ConferenceControlOperationManager::StartRefreshVideoLayoutsAsync(const ContextPtr& context,
                                                                 const Layouts& layouts,
                                                                 bool executeNow) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto factory = FactoryOf(context);
    return Started(factory ? factory->NewInstanceOfRefreshVideoLayouts(context, layouts) : nullptr,
                   executeNow);
}

ConferenceControlOperationManager::OperationPtr
ConferenceControlOperationManager::StartSetLayoutAsync(const ContextPtr& context,
                                                       const std::string& layout, bool executeNow) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto factory = FactoryOf(context);
    return Started(factory ? factory->NewInstanceOfSetLayout(context, layout) : nullptr,
                   executeNow);
}

}  // namespace csta

// ---- one participant

namespace participant::csta {

namespace {

std::shared_ptr<participant::OperationFactory> FactoryOf(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    const auto service = ServiceOf(context);
    return service ? service->GetParticipantOperationFactory() : nullptr;
}

}  // namespace

OperationManager::OperationManager() = default;
OperationManager::~OperationManager() = default;

// Asks the service's participant factory's `Make` with the context, the
// participant and then `__VA_ARGS__`.
#define ZOR_START_PARTICIPANT(Make, ...)                                                    \
    ZOR_DCHECK_SEQUENCE(m_sequence);                                                        \
    const auto factory = FactoryOf(context);                                                \
    return Started(                                                                         \
        factory ? factory->Make(context, participant __VA_OPT__(, ) __VA_ARGS__) : nullptr, \
        executeNow)

OperationManager::OperationPtr OperationManager::StartHoldAsync(const Context& context,
                                                                const ParticipantPtr& participant,
                                                                bool executeNow) {
    // The macro uses the names context, participant and executeNow of the enclosing function, so
    // renaming a parameter breaks it. It expands to several statements ending in a return and has
    // to be the last thing in the body. With no extra arguments __VA_OPT__ drops the comma, giving
    // NewInstanceOfHoldAsync(context, participant).
    ZOR_START_PARTICIPANT(NewInstanceOfHoldAsync);
}

OperationManager::OperationPtr OperationManager::StartResumeAsync(const Context& context,
                                                                  const ParticipantPtr& participant,
                                                                  bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfResumeAsync);
}

OperationManager::OperationPtr OperationManager::StartHangupAsync(const Context& context,
                                                                  const ParticipantPtr& participant,
                                                                  bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfHangupAsync);
}

OperationManager::OperationPtr OperationManager::StartMuteAsync(const Context& context,
                                                                const ParticipantPtr& participant,
                                                                bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfMuteAsync);
}

OperationManager::OperationPtr OperationManager::StartUnmuteAsync(const Context& context,
                                                                  const ParticipantPtr& participant,
                                                                  bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfUnmuteAsync);
}

OperationManager::OperationPtr OperationManager::StartHideSelfVideoAsync(
    const Context& context, const ParticipantPtr& participant, bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfHideSelfVideoAsync);
}

OperationManager::OperationPtr OperationManager::StartShowSelfVideoAsync(
    const Context& context, const ParticipantPtr& participant, bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfShowSelfVideoAsync);
}

OperationManager::OperationPtr OperationManager::StartVideoBroadcastStartAsync(
    const Context& context, const ParticipantPtr& participant, bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfStartVideoBroadcastAsync);
}

OperationManager::OperationPtr OperationManager::StartVideoBroadcastStopAsync(
    const Context& context, const ParticipantPtr& participant, bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfStopVideoBroadcastAsync);
}

OperationManager::OperationPtr OperationManager::StartModifyVideoLayoutAsync(
    const Context& context, const ParticipantPtr& participant, const std::string& layout,
    bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfModifyVideoLayoutAsync, layout);
}

OperationManager::OperationPtr OperationManager::StartModifyVideoLayoutPaneAsync(
    const Context& context, const ParticipantPtr& participant, unsigned long pane,
    const std::string& layout, bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfModifyVideoLayoutPaneAsync, pane, layout);
}

OperationManager::OperationPtr OperationManager::StartMuteNotificationAsync(
    const Context& context, const ParticipantPtr& participant, const std::optional<bool>& audio,
    const std::optional<bool>& video, bool executeNow) {
    // Both optionals are handed on as they came, so an unset value stays distinct from false up to
    // the factory call.
    ZOR_START_PARTICIPANT(NewInstanceOfMuteNotificationAsync, audio, video);
}

OperationManager::OperationPtr OperationManager::StartLocalRecordingNotificationAsync(
    const Context& context, const ParticipantPtr& participant, bool recording, bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfRecordingNotificationAsync, recording);
}

OperationManager::OperationPtr OperationManager::StartParticipantTaggingAsync(
    const Context& context, const ParticipantPtr& participant, bool enabled, bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfParticipantTaggingAsync, enabled);
}

OperationManager::OperationPtr OperationManager::StartSpeakerHighlightingAsync(
    const Context& context, const ParticipantPtr& participant, bool enabled, bool executeNow) {
    ZOR_START_PARTICIPANT(NewInstanceOfSpeakerHighlightingAsync, enabled);
}

OperationManager::OperationPtr OperationManager::StartClickAsync(
    const Context& context, const ParticipantPtr& participant, unsigned long x, unsigned long y,
    unsigned long windowWidth, unsigned long windowHeight, bool executeNow) {
    // All four numbers have the same type, so a swapped pair would still compile. The point comes
    // first, then the window size.
    ZOR_START_PARTICIPANT(NewInstanceOfClickAsync, x, y, windowWidth, windowHeight);
}

OperationManager::OperationPtr OperationManager::start_set_language_async(
    const Context& context, const ParticipantPtr& participant,
    const std::optional<std::string>& speaking, const std::optional<std::string>& translation,
    const std::optional<std::string>& transcription, bool executeNow) {
    ZOR_START_PARTICIPANT(new_instance_of_set_language_async, speaking, translation, transcription);
}

#undef ZOR_START_PARTICIPANT

}  // namespace participant::csta

// ---- adding participants

namespace participants::csta {

namespace {

std::shared_ptr<participants::OperationFactory> FactoryOf(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    const auto service = ServiceOf(context);
    return service ? service->GetParticipantsOperationFactory() : nullptr;
}

// Dereferences without a test, so it needs a non-null operation.
bool Began(const OperationManager::OperationPtr& operation) {
    return operation->GetState() == fsm::AsyncOperationState::Began;
}

}  // namespace

OperationManager::OperationManager() = default;

OperationManager::~OperationManager() {
    // Unheard first: a transfer ending here must not reach this manager.
    const Operations transfers = std::move(m_transferOperations);
    // All handlers are removed before the first Cancel, in a loop of their own. Otherwise
    // cancelling one transfer could call OnOperationCompleted and post a waiting one during
    // destruction. The local list keeps the operations referenced through both loops. The
    // qualified name selects the overload of fsm::ParticipantOperation and rules out virtual
    // dispatch.
    for (const OperationPtr& operation : transfers) {
        operation->fsm::ParticipantOperation::RemoveHandler(this);
    }
    for (const OperationPtr& operation : transfers) {
        if (!operation->IsFinished()) {
            operation->Cancel();
        }
    }
}

// Tells whether a transfer of this call goes to m_transferOperations, where this manager listens
// for its end, or with the ordinary operations. H.323 and WebRTC calls do the former; a null call
// and other subtypes do not.
bool OperationManager::IsOneAtATime(const CallPtr& call) {
    if (!call) {
        return false;
    }
    const zor::sip::SIPSubType kind = call->GetSipSubType();
    return kind == zor::sip::SIP_H323 || kind == zor::sip::SIP_WEBRTC;
}

// Drops the list's references to finished operations. OnOperationCompleted removes nothing, so a
// finished transfer can stay in m_transferOperations until the next StartAddByTransferAsync sweeps
// it.
void OperationManager::SweepFinished(Operations& operations) {
    std::erase_if(operations,
                  [](const OperationPtr& operation) { return operation->IsFinished(); });
}

void OperationManager::RaiseFreedResources(const Context& context) {
    fsm::State* state = context ? context->GetCurrentState() : nullptr;
    if (fsm::StateMachine* machine = state != nullptr ? state->GetMachine() : nullptr) {
        machine->RaiseEvent(internal::events::ParaticipantsOperationManagerFreedResourcesEvent());
    }
}

// Common gate for the three add methods. A target with an unfinished entry in m_operations is
// refused with null before the factory is consulted. Then the call decides the kind: without one
// it is a plain add and dual is ignored; with one, dual chooses between a transfer and a dual
// transfer. Queueing and executing are left to the caller.
OperationManager::OperationPtr OperationManager::Made(const Context& context,
                                                      const ParticipantPtr& participant,
                                                      const CallPtr& call, bool dual,
                                                      InviteMethod method) {
    const std::string target = participant ? participant->GetURI() : std::string();
    if (HasIncompleteAsyncOperationForTarget(target)) {
        return nullptr;
    }
    const auto factory = FactoryOf(context);
    if (!factory) {
        return nullptr;
    }
    if (!call) {
        return factory->NewInstanceOfAddParticipantAsync(context, participant, method);
    }
    return dual ? factory->NewInstanceOfAddByDualTransferAsync(context, participant, call, method)
                : factory->NewInstanceOfAddByTransferAsync(context, participant, call, method);
}

OperationManager::OperationPtr OperationManager::StartAddParticipantAsync(
    const Context& context, const ParticipantPtr& participant, bool executeNow,
    InviteMethod method) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    OperationPtr operation = Made(context, participant, nullptr, false, method);
    if (operation) {
        Queue(context, operation, executeNow);
    }
    return operation;
}

OperationManager::OperationPtr OperationManager::StartAddByTransferAsync(
    const Context& context, const ParticipantPtr& participant, const CallPtr& call, bool executeNow,
    InviteMethod method) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    SweepFinished(m_transferOperations);
    if (!call) {
        return nullptr;
    }
    OperationPtr operation = Made(context, participant, call, false, method);
    if (!operation) {
        return nullptr;
    }
    // Other call types take the ordinary path, where executeNow is passed on. For the
    // one-at-a-time types below the flag is not read, and IsActive decides whether to execute.
    if (!IsOneAtATime(call)) {
        Queue(context, operation, executeNow);
        return operation;
    }
    // The handler and the list entry come before Execute, so that a transfer which ends inside
    // Execute is still heard and is already in the list that OnOperationCompleted searches.
    operation->fsm::ParticipantOperation::AddHandler(this);
    m_transferOperations.push_back(operation);
    if (IsActive(context)) {
        const CallPtr& conferenceCall = context->GetCall();
        // A WebRTC transfer first puts an active conference call on hold; an H.323 transfer does
        // not. OnOperationCompleted holds the counterpart: once no transfer is waiting, a call in
        // local hold is resumed.
        if (call->GetSipSubType() == zor::sip::SIP_WEBRTC && conferenceCall &&
            conferenceCall->GetMode() == zor::sip::KDCallMode_Active) {
            conferenceCall->Hold(zor::sip::MODE_OFFERING);
        }
        operation->Execute();
    }
    return operation;
}

// Only makes and files the operation. Nothing is executed here, and executeNow is unnamed because
// it has no effect. One-at-a-time calls go to the list this manager listens to, others to
// m_operations. ExecuteAllBegan can later execute the transfer at the front.
OperationManager::OperationPtr OperationManager::StartAddByDualTransferAsync(
    const Context& context, const ParticipantPtr& participant, const CallPtr& call,
    bool /*executeNow*/, InviteMethod method) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!call) {
        return nullptr;
    }
    OperationPtr operation = Made(context, participant, call, true, method);
    if (!operation) {
        return nullptr;
    }
    if (IsOneAtATime(call)) {
        operation->fsm::ParticipantOperation::AddHandler(this);
        m_transferOperations.push_back(operation);
    } else {
        SweepFinished(m_operations);
        m_operations.push_back(operation);
    }
    return operation;
}

// Searches m_operations for unfinished work on the same target. The comparison is exact, so two
// spellings of one URI count as different. Finished entries are skipped, so they do not block a
// new add even before the list is swept.
bool OperationManager::HasIncompleteAsyncOperationForTarget(const std::string& target) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return std::any_of(
        m_operations.begin(), m_operations.end(), [&](const OperationPtr& operation) {
            if (operation->IsFinished()) {
                return false;
            }
            // An add is matched by its participant's URI, the value from which Made builds its
            // target. GetTarget serves other operations and adds without a participant.
            const auto* add = dynamic_cast<const AddParticipantAsyncBase*>(operation.get());
            if (add != nullptr && add->GetParticipant()) {
                return add->GetParticipant()->GetURI() == target;
            }
            return operation->GetTarget() == target;
        });
}

std::vector<OperationManager::CallPtr> OperationManager::GetTransferredCalls() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::vector<CallPtr> calls = participants::OperationManager::GetTransferredCalls(m_operations);
    const std::vector<CallPtr> transfers =
        participants::OperationManager::GetTransferredCalls(m_transferOperations);
    calls.insert(calls.end(), transfers.begin(), transfers.end());
    return calls;
}

void OperationManager::BeginQueued() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    participants::OperationManager::BeginQueued(m_operations);
    participants::OperationManager::BeginQueued(m_transferOperations);
}

// The base class runs first. Of the transfers only the front one is considered here, and later
// ones are left to OnOperationCompleted. With an empty transfer list, freed resources are reported
// at once, as no transfer's completion would come to trigger the report.
void OperationManager::ExecuteAllBegan() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    participants::OperationManager::ExecuteAllBegan();
    if (m_transferOperations.empty()) {
        RaiseFreedResources(GetStateContext());
        return;
    }
    // A copy of the pointer keeps the operation alive even if the list changes during Execute.
    const OperationPtr first = m_transferOperations.front();
    // A transfer whose DelayedExecute is still pending is skipped, or it would be executed twice.
    if (Began(first) && !IsPosted(first)) {
        first->Execute();
    }
}

// Runs when a listened-to transfer ends. A waiting transfer has priority: the first in list order
// that is Began is posted and the method returns, so the call is not resumed between transfers.
// With states finished, Began, Began, the second entry is posted, and when it ends, the third.
// Only when none is waiting is a locally held call resumed, and freed resources are reported if
// the context is not active.
void OperationManager::OnOperationCompleted(
    const std::shared_ptr<fsm::StateContextBase>& eventContext, const std::string& /*operationID*/,
    const std::shared_ptr<conference::Participant>& /*participant*/,
    KDParticipantReasonCode /*reason*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto next = std::find_if(m_transferOperations.begin(), m_transferOperations.end(), Began);
    if (next != m_transferOperations.end()) {
        // Another completion may arrive before the posted execution has run. The same transfer is
        // then found again and must not be posted twice.
        if (!IsPosted(*next)) {
            m_posted = *next;
            (*next)->DelayedExecute();
        }
        return;
    }
    // The manager's own context wins over the one in the event. It is kept in a local because the
    // reference below may bind to it.
    const Context stored = GetStateContext();
    const Context& context = stored ? stored : eventContext;
    if (!context) {
        return;
    }
    if (const CallPtr& call = context->GetCall();
        call && call->GetMode() == zor::sip::KDCallMode_LocalHold) {
        DoCallResumeAsync(call);
    }
    if (!IsActive(context)) {
        RaiseFreedResources(context);
    }
}

// m_posted does not keep the operation alive: once that is gone, lock gives null, which matches
// none of the non-null operations passed here. The Began test makes the mark lapse by itself, so
// it need not be cleared after execution.
bool OperationManager::IsPosted(const OperationPtr& operation) const {
    // Its posted execution has not run while it is still Began.
    return m_posted.lock() == operation && Began(operation);
}

// The resume is posted to the current dispatcher, so it runs after the completion callback has
// returned and not inside it. Without a current dispatcher nothing is posted and the call is left
// as it is. The task keeps its own copy of the call pointer.
void OperationManager::DoCallResumeAsync(const CallPtr& call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::net::IOChannelDispatcher* dispatcher =
        zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr || !call) {
        return;
    }
    dispatcher->Post(m_safety.Guard([call] { call->Resume(); }));
}

}  // namespace participants::csta

}  // namespace conference
