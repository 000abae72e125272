/*
 * Runs the local user's side of one conference: it checks that an operation is possible now, asks
 * the state machine for a new connection state and turns reported changes into public and
 * recording events. Initialize and Accept prepare the call and hand over to the machine; the On
 * and on_ methods store what is reported and raise events. A machine must be associated and the
 * conference listed in the endpoint's collection before either can work. Release drops machine,
 * context, service and handlers, after which the state reads as finished. Operations belong on the
 * dispatcher current at construction.
 */
#include "conference/Conference.h"

#include <algorithm>

#include "conference/ConferenceControlOperationManager.h"
#include "conference/ConferenceEvents.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceInfo.h"
#include "conference/ConferenceService.h"
#include "conference/Conferences.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/ParticipantsOperationManager.h"
#include "conference/Utils.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/fsm/StateMachine.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference {

namespace {

// The connection state as the recording agents take it.
struct ViewConnectionStateEvent {
    using handler_type = recording::ConferenceViewEventHandler;
    // State and reason arrive as plain integers; OnConnectionStateChanged casts them from its
    // enums when it raises the event.
    void operator()(recording::ConferenceViewEventHandler* handler,
                    const std::shared_ptr<recording::ConferenceView>& conference, int state,
                    int reason) const {
        handler->OnNewConferenceConnectionState(conference, state, reason);
    }
};

// A participant's new state, as the agents take it.
struct ViewParticipantStateEvent {
    using handler_type = recording::ConferenceViewEventHandler;
    void operator()(recording::ConferenceViewEventHandler* handler,
                    const std::shared_ptr<recording::ConferenceView>& conference,
                    const std::shared_ptr<recording::ParticipantView>& participant, int state,
                    int reason) const {
        handler->OnParticipantStateChanged(conference, participant, state, reason);
    }
};

// A recording of the conference or of one participant, as the agents take it.
struct ViewRecordingStateEvent {
    using handler_type = recording::ConferenceViewEventHandler;
    void operator()(recording::ConferenceViewEventHandler* handler,
                    const std::shared_ptr<recording::ConferenceView>& conference,
                    const std::shared_ptr<recording::ParticipantView>& participant,
                    KDRecordingSessionState state, KDRSSReasonCode reason) const {
        handler->OnRecordingStateChanged(conference, participant, state, reason);
    }
};

}  // namespace

// The object is not usable yet when this returns: AssocStateMachine gives it a machine, and until
// then its state reads as KDCCS_Finished; OnAddToCollection gives it participants. It must be
// built on the dispatcher that will run its operations, because m_sequence takes the current one.
// Without a service there is no control manager, and ControlPossible_Validate then refuses mute
// and lock requests.
Conference::Conference(IConferenceEndpoint* endpoint,
                       const std::shared_ptr<ConferenceService>& service,
                       const SipAddress& localAddress, const std::string& id,
                       const std::string& conversationId)
    : Events(m_events),
      m_log(zor::log::Category::GetInstance("conference.Conference")),
      m_error(m_log),
      m_id(id),
      m_conversationId(conversationId),
      m_localAddress(localAddress),
      m_sequence(zor::net::IOChannelDispatcher::GetCurrentDispatcher()),
      m_controlManager(service != nullptr ? service->NewConferenceControlOperationManager()
                                          : nullptr),
      m_endpoint(endpoint),
      m_service(service) {
    m_log.Trace("Conference");
}

Conference::~Conference() {
    // Nobody hears the end: a destructor raises no public event.
    DetachStateEvents();
    // Handlers go before Terminate, because the transition to finished would otherwise be
    // announced. The state events are detached even earlier: OnConnectionStateChanged calls
    // shared_from_this(), which has no owner to share with once destruction has begun.
    m_events.RemoveAllHandlers();
    Terminate(0);
    Release();
    m_participants.reset();
    m_log.Trace("~Conference");
}

// Records the error in m_error and throws it. The callers count on not getting control back:
// MuteAll, for example, would otherwise go on to return true after a refused start.
void Conference::Fail(const zor::base::Exception& exception) {
    ThrowRecorded(m_error, exception);
}

// The raw m_endpoint is handed out only while the service is alive and still reports an endpoint
// of its own. After Release the weak m_service is empty, so this gives null although m_endpoint
// itself is unchanged; callers must check for null or validate first.
IConferenceEndpoint* Conference::GetEndpoint() const {
    const std::shared_ptr<ConferenceService> service = m_service.lock();
    if (service == nullptr || service->GetEndpoint() == nullptr) {
        return nullptr;
    }
    return m_endpoint;
}

// ---- rules

void Conference::Validate_NotTerminated() {
    // Each check starts by clearing m_error, so what is recorded there belongs to the latest
    // operation and not to an earlier one.
    m_error.Clear();
    // Either half can be missing alone: the endpoint goes with the service, the context goes with
    // Release. Code that runs after this check uses both without testing them again.
    if (GetEndpoint() == nullptr || m_context == nullptr) {
        Fail(IllegalConferenceStateException());
    }
}

void Conference::Initialize_Validate() {
    Validate_NotTerminated();
    if (GetConnectionState() != KDCCS_InitializationPending) {
        Fail(IllegalConferenceStateException());
    }
}

void Conference::Accept_Validate() {
    Validate_NotTerminated();
    if (GetConnectionState() != KDCCS_AcceptPending) {
        Fail(IllegalConferenceStateException());
    }
}

void Conference::Reject_Validate() {
    // No call to Validate_NotTerminated is needed: a conference without a machine reads as
    // KDCCS_Finished and fails the comparison. Passing therefore also proves that m_machine is
    // set, which Reject relies on.
    m_error.Clear();
    if (GetConnectionState() != KDCCS_AcceptPending) {
        Fail(IllegalConferenceStateException());
    }
}

void Conference::Remove_Validate() {
    m_error.Clear();
    if (GetConnectionState() != KDCCS_Finished) {
        Fail(IllegalConferenceStateException());
    }
}

void Conference::CreateCall_Validate() {
    const KDConferenceConnectionState state = GetConnectionState();
    Validate_NotTerminated();
    // Both pending states are allowed because Initialize and Accept each create their call through
    // CreateCall before they ask the machine to move on.
    if (state != KDCCS_InitializationPending && state != KDCCS_AcceptPending) {
        Fail(IllegalConferenceStateException());
    }
}

void Conference::ControlPossible_Validate() {
    const KDConferenceConnectionState state = GetConnectionState();
    Validate_NotTerminated();
    // Control operations run one at a time. While a mute-all is unfinished, for example,
    // AllFinished() is false and a lock request in the same active conference is refused with
    // IllegalConferenceStateException.
    if (m_controlManager == nullptr || state != KDCCS_Active || !m_controlManager->AllFinished()) {
        Fail(IllegalConferenceStateException());
    }
}

void Conference::MuteAll_Validate() {
    ControlPossible_Validate();
    if (!GetCanMuteAll()) {
        Fail(UnsupportedServiceTypeException());
    }
}

void Conference::UnmuteAll_Validate() {
    ControlPossible_Validate();
    if (!GetCanUnmuteAll()) {
        Fail(UnsupportedServiceTypeException());
    }
}

void Conference::ModifyLock_Validate() {
    ControlPossible_Validate();
    // Checked after ControlPossible_Validate, so in a conference that is not active the caller
    // gets the state error and not the privilege one.
    if (!m_canModifyLock) {
        Fail(PrivilegeViolationException());
    }
}

std::shared_ptr<Conference> Conference::FindInCollection() {
    // Searches by object address, not by ID, so another conference with the same ID doesn't count
    // as this one. The returned pointer is an owner: operations keep it in a local so that the
    // conference outlives handlers which remove it from the collection. No endpoint or no
    // collection ends like a conference that isn't listed, with an exception.
    std::shared_ptr<Conference> listed;
    IConferenceEndpoint* endpoint = GetEndpoint();
    const std::shared_ptr<Conferences> conferences =
        endpoint != nullptr ? endpoint->GetConferenceCollection() : nullptr;
    if (conferences != nullptr) {
        for (const std::shared_ptr<Conference>& conference : conferences->Snapshot()) {
            if (conference.get() == this) {
                listed = conference;
            }
        }
    }
    if (listed == nullptr) {
        Fail(ItemNotFoundInCollectionException());
    }
    return listed;
}

std::shared_ptr<Conference> Conference::FindStartable() {
    // Uses the endpoint without a null check, so Validate_NotTerminated must have passed just
    // before, as it has in Initialize and Accept. The conference passes itself so that the
    // endpoint can tell it from the others.
    if (GetEndpoint()->HasActiveConf(this)) {
        Fail(OtherConferenceInCreatingStateException());
    }
    return FindInCollection();
}

// ---- operations

std::shared_ptr<EndpointCall> Conference::Initialize() {
    // Starts an outgoing conference and returns its call. Everything that can refuse comes first:
    // the state, another active conference, then the listing in the collection. A refusal there
    // leaves no call behind.
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Initialize_Validate();
    const std::shared_ptr<Conference> keep = FindStartable();
    std::shared_ptr<EndpointCall> call = CreateCall();
    // The offered media must agree between context and call, and this picks the side that decides.
    // With a media offer in the context its audio and video flags are written to the call; without
    // one the call's own flags are copied back into the context.
    if (m_context->IsMediaOffer()) {
        call->SetOfferAudio(m_context->IsOfferAudio());
        call->SetOfferVideo(m_context->IsOfferVideo());
        if (!m_context->GetConversationId().empty()) {
            // Only the conversation ID changes, m_id stays. TryToHoldCorrelatedCall compares this
            // value with the calls of the endpoint, and an empty one in the context must not erase
            // the one given at construction.
            m_conversationId = m_context->GetConversationId();
            m_log.Trace("Changed conference id to conversation id  = %s", m_conversationId.c_str());
        }
    } else {
        m_context->SetOfferAudio(call->IsOfferAudio());
        m_context->SetOfferVideo(call->IsOfferVideo());
        m_log.Trace("IsAudioAvailable  = %d. IsVideoAvailable = %d", call->IsOfferAudio() ? 1 : 0,
                    call->IsOfferVideo() ? 1 : 0);
    }
    ForceAddSelf();
    m_log.Trace("Trying to initialize the conference. Id = %s. URI = %s. Call ID = %s",
                m_id.c_str(), m_uriText.c_str(), call->GetCallId().c_str());
    // Requested last: CreateCall accepts only the pending states, and the call and the local
    // participant should be in place when the machine starts on the new state.
    m_machine->DelayTransitionTo(KDCCS_Initializing);
    m_log.Trace("Return Call object");
    return call;
}

std::shared_ptr<EndpointCall> Conference::Accept() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Accept_Validate();
    const std::shared_ptr<Conference> keep = FindStartable();
    // Comes before CreateCall, so the conversation's existing call is dealt with before this
    // conference makes a call of its own.
    TryToHoldCorrelatedCall();
    std::shared_ptr<EndpointCall> call = CreateCall();
    // For an incoming conference the context decides about media in every case; nothing is copied
    // back from the call as Initialize may do.
    call->SetOfferAudio(m_context->IsOfferAudio());
    call->SetOfferVideo(m_context->IsOfferVideo());
    ForceAddSelf();
    m_log.Trace(
        "Trying to Accept the conference. IsAudioAllowed = %d. IsVideoAllowed = %d.  Id = %s. "
        "URI = %s. Call ID = %s",
        m_context->IsOfferAudio() ? 1 : 0, m_context->IsOfferVideo() ? 1 : 0, m_id.c_str(),
        m_uriText.c_str(), call->GetCallId().c_str());
    m_machine->DelayTransitionTo(KDCCS_Accepting);
    return call;
}

bool Conference::Reject() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Reject_Validate();
    const std::shared_ptr<Conference> keep = FindInCollection();
    m_machine->DelayTransitionTo(KDCCS_Finished);
    return true;
}

bool Conference::Leave() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_error.Clear();
    // Leaving twice is not an error. A released conference also ends here, since it has no machine
    // and reads as finished; past this test m_machine is known to be set.
    if (GetConnectionState() == KDCCS_Finished) {
        return true;
    }
    const std::shared_ptr<Conference> keep = FindInCollection();
    m_log.Trace("Trying to Leave the conference. Id = %s. URI = %s", m_id.c_str(),
                m_uriText.c_str());
    m_machine->DelayTransitionTo(KDCCS_Finished);
    return true;
}

bool Conference::Remove() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Remove_Validate();
    // A finished conference has usually been through Release, which drops the service and with it
    // the endpoint. The collection is then reached through the weak m_collection, and if that is
    // gone too there is nothing to remove and the result is still true.
    IConferenceEndpoint* endpoint = GetEndpoint();
    std::shared_ptr<Conferences> conferences =
        endpoint != nullptr ? endpoint->GetConferenceCollection() : nullptr;
    if (conferences == nullptr) {
        conferences = m_collection.lock();
    }
    if (conferences != nullptr) {
        // The collection may hold the last reference.
        const std::string id = m_id;
        conferences->RemoveConference(id);
    }
    return true;
}

std::shared_ptr<EndpointCall> Conference::CreateCall() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    CreateCall_Validate();
    // One call per context: a second request returns the call already there, so Initialize and
    // Accept pick up one the application created beforehand. The validation comes first, which
    // means an existing call is returned only while the conference is pending.
    if (m_context->GetCall() == nullptr) {
        std::shared_ptr<EndpointCall> call = GetEndpoint()->GetEndpointBase().CreateCall(
            Utils::GenerateRandom(), static_cast<zor::sip::SIPSubType>(0));
        if (call != nullptr) {
            m_log.Trace("Conference call created. Id = %s.", call->GetCallId().c_str());
        }
        m_context->SetCall(call);
        return call;
    }
    return GetCall();
}

bool Conference::MuteAll() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    MuteAll_Validate();
    // True means that the operation was started, not that anyone is muted yet. m_muteAll changes
    // in OnConferenceMuteAllChanged; a null operation means that this kind of service has no such
    // operation, and becomes an exception.
    if (m_controlManager->StartMuteAllAsync(m_context, true) == nullptr) {
        Fail(IncompatibleConferenceServiceTypeException());
    }
    return true;
}

bool Conference::UnmuteAll() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    UnmuteAll_Validate();
    if (m_controlManager->StartUnmuteAllAsync(m_context, true) == nullptr) {
        Fail(IncompatibleConferenceServiceTypeException());
    }
    return true;
}

bool Conference::ModifyLock(bool lock) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ModifyLock_Validate();
    const auto operation = lock ? m_controlManager->StartConferenceLockAsync(m_context, true)
                                : m_controlManager->StartConferenceUnlockAsync(m_context, true);
    if (operation == nullptr) {
        Fail(IncompatibleConferenceServiceTypeException());
    }
    return true;
}

void Conference::SetVideoLayoutMode(KDConferenceVideoLayoutMode) {
    // No layout mode is accepted here: the argument is ignored and the call ends in
    // UnsupportedServiceTypeException.
    m_error.Clear();
    Fail(UnsupportedServiceTypeException());
}

// ---- getters

KDConferenceConnectionState Conference::GetConnectionState() {
    m_error.Clear();
    // The cast to const selects the other overload, which returns an int and leaves m_error alone.
    // Without it the method would call itself without end.
    return static_cast<KDConferenceConnectionState>(
        static_cast<const Conference*>(this)->GetConnectionState());
}

int Conference::GetConnectionState() const {
    // No machine counts as finished. This is what lets Leave and Remove work after Release, and
    // what makes the pending checks fail before a machine is associated.
    if (m_machine == nullptr || m_machine->GetState() == nullptr) {
        return KDCCS_Finished;
    }
    return m_machine->GetState()->GetStateValue();
}

std::shared_ptr<EndpointCall> Conference::GetCall() {
    // Like the other non-const getters, this clears m_error, so an error has to be read before the
    // next getter is called.
    m_error.Clear();
    if (m_machine == nullptr || m_machine->GetContext() == nullptr) {
        return nullptr;
    }
    return m_machine->GetContext()->GetCall();
}

Conference::ParticipantPtr Conference::GetActiveSpeaker() {
    m_error.Clear();
    return m_activeSpeaker;
}

Conference::ParticipantPtr Conference::GetPreviousActiveSpeaker() {
    m_error.Clear();
    return m_previousActiveSpeaker;
}

Conference::ParticipantPtr Conference::GetPresenter() {
    m_error.Clear();
    return m_presenter;
}

bool Conference::GetIsSTTEnabled() {
    m_error.Clear();
    return m_context != nullptr && m_context->IsSpeechToText();
}

bool Conference::GetIsFailureResponsesIgnored() {
    m_error.Clear();
    return m_context != nullptr && m_context->IsIgnoreFailureResponses();
}

bool Conference::SetIgnoreFailureResponses(bool ignore) {
    m_error.Clear();
    if (m_context != nullptr) {
        m_context->SetIgnoreFailureResponses(ignore);
    }
    return true;
}

std::shared_ptr<recording::ParticipantView> Conference::GetSelfParticipant() const {
    if (m_participants == nullptr) {
        return nullptr;
    }
    ParticipantPtr self;
    m_participants->FindParticipantSelf(self);
    return self != nullptr ? self->AsView() : nullptr;
}

std::uint64_t Conference::DetermineAllowedActionsByUserPrivilege(
    const ParticipantPtr& participant, const std::shared_ptr<User::Privilege>&) const {
    // The privilege is not looked at here; the participant's own allowed actions are the answer,
    // and a null participant has none.
    return participant != nullptr ? participant->GetAllowedActions() : 0;
}

void Conference::RaiseViewRecordingState(const ParticipantPtr& participant,
                                         KDRecordingSessionState state, KDRSSReasonCode reason) {
    // A null participant stands for a recording of the whole conference. shared_from_this() needs
    // a living owner, so this must not be called while the conference is being destroyed.
    m_events.RaiseEvent(ViewRecordingStateEvent(),
                        std::shared_ptr<recording::ConferenceView>(shared_from_this()),
                        participant != nullptr ? participant->AsView() : nullptr, state, reason);
}

void Conference::AddConferenceHandler(recording::ConferenceViewEventHandler* handler) {
    // Recording handlers share m_events with the public ones, so the RemoveAllHandlers call in
    // Release drops both kinds.
    m_events.AddHandler(handler);
}

void Conference::RemoveConferenceHandler(recording::ConferenceViewEventHandler* handler) {
    m_events.RemoveHandler(handler);
}

// ---- lifecycle

void Conference::AssocStateMachine(const std::shared_ptr<fsm::StateMachine>& machine) {
    // Must run while m_machine is still the old one, because the handler is removed from whatever
    // m_machine points to. In the other order the old machine would keep a pointer to
    // m_stateEvents.
    DetachStateEvents();
    m_machine = machine;
    if (m_machine != nullptr) {
        m_machine->fsm::StateMachine::Events::AddHandler(&m_stateEvents);
        m_stateEventsAttached = true;
    }
}

void Conference::DetachStateEvents() {
    // The flag makes a repeated call do nothing, which happens in the ordinary course: the
    // destructor detaches and then reaches Release, which detaches again.
    if (m_machine != nullptr && m_stateEventsAttached) {
        m_machine->fsm::StateMachine::Events::RemoveHandler(&m_stateEvents);
    }
    m_stateEventsAttached = false;
}

void Conference::Terminate(KDConferenceError error) {
    // Nothing is left to end when there is no machine or the state is finished already. In the
    // second case Release is not called from here either.
    if (m_machine == nullptr || m_machine->GetState() == nullptr) {
        return;
    }
    const KDConferenceConnectionState state = m_machine->GetState()->GetStateValue();
    if (state == KDCCS_Finished) {
        return;
    }
    constexpr KDConferenceError kNetworkDown = 11;
    // A network loss ends only a conference that hasn't started. With error 11 in KDCCS_Active the
    // method returns and the state stays; in KDCCS_InitializationPending it goes on to finish. An
    // error of 0, as the destructor passes, ends the conference in either state.
    if (error == kNetworkDown && state != KDCCS_InitializationPending) {
        return;
    }
    // Holds the machine: a handler of the transition may release it.
    const std::shared_ptr<fsm::StateMachine> machine = m_machine;
    machine->TransitionTo(KDCCS_Finished);
    // The transition may already have led to Release through OnConnectionStateChanged. A second
    // run finds no machine and only resets empty members. After a network loss the release is left
    // to that notification.
    if (error != kNetworkDown) {
        Release();
    }
}

void Conference::Release() {
    m_controlManager.reset();
    if (m_machine != nullptr) {
        // The local reference keeps the machine alive until its own Release has returned.
        // DetachStateEvents has to come before m_machine is reset, since it reads that member.
        // Afterwards GetConnectionState gives KDCCS_Finished and GetEndpoint gives null.
        // m_participants is not touched here; the destructor drops it.
        const std::shared_ptr<fsm::StateMachine> machine = m_machine;
        DetachStateEvents();
        machine->Release();
        m_context.reset();
        m_machine.reset();
    }
    m_service.reset();
    m_events.RemoveAllHandlers();
}

void Conference::TryToHoldCorrelatedCall() const {
    // An empty ID must not be compared, or it would match the calls that carry no conversation ID
    // and put an unrelated one on hold.
    if (m_conversationId.empty()) {
        return;
    }
    IConferenceEndpoint* endpoint = GetEndpoint();
    if (endpoint == nullptr) {
        return;
    }
    const std::shared_ptr<endpoint::EndpointBaseCalls>& calls =
        endpoint->GetEndpointBase().GetCalls();
    if (calls == nullptr) {
        return;
    }
    // If this conference already has a call, it carries the same conversation and must not be
    // held. Without one ownId stays empty.
    const std::shared_ptr<EndpointCall> own = m_context != nullptr ? m_context->GetCall() : nullptr;
    const std::string ownId = own != nullptr ? own->GetCallId() : std::string();
    for (std::size_t index = 0; index < calls->GetCount(); ++index) {
        const std::shared_ptr<EndpointCall> call = calls->GetCall(index);
        if (call == nullptr || call->conversationId != m_conversationId ||
            call->GetCallId() == ownId) {
            continue;
        }
        const zor::sip::KDCallState state = call->getState();
        const zor::sip::KDCallMode mode = call->getMode();
        // Only the first matching call is handled; each branch below returns. An established call
        // in active mode is put on hold. A ringing one in idle mode is held first and answered
        // only if that worked, so it doesn't open as an active call. An established call in
        // another mode is left as it is, without a log line.
        if (state == zor::sip::RECV_RINGING || state == zor::sip::ESTABLISHED) {
            bool held = false;
            if (state == zor::sip::RECV_RINGING && mode == zor::sip::KDCallMode_Idle) {
                held = call->Hold(zor::sip::MODE_OFFERING);
                if (held) {
                    call->Answer();
                }
            } else if (state == zor::sip::ESTABLISHED && mode == zor::sip::KDCallMode_Active) {
                held = call->Hold(zor::sip::MODE_OFFERING);
            } else {
                return;
            }
            m_log.Trace("Correlated call found. Conversation Id = %s. Hold result = %d",
                        m_conversationId.c_str(), held ? 1 : 0);
        } else {
            m_log.Trace("Correlated Call object already on hold or has invalid state or mode");
        }
        return;
    }
}

// ---- internal events

void Conference::OnConnectionStateChanged(KDConferenceConnectionState state,
                                          KDConferenceConnectionReasonCode reason,
                                          long sipResult) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Both codes are stored before an event goes out, so a handler that asks the conference for
    // the reason gets the one that belongs to this state.
    SetConnectionReasonCode(reason);
    SetSIPResultCode(sipResult);
    if (state == KDCCS_Finished) {
        // The local participant goes offline before the collection is terminated and before the
        // finished state is announced. Its leave event, and ConferenceEndedEvent if nobody else is
        // connected, therefore reach handlers ahead of the connection state.
        MoveSelfToOffline(KDPRC_Err_ForceDisconnect);
        if (m_participants != nullptr) {
            m_participants->Terminate();
        }
    }
    // Held to the end: a handler may let the conference go.
    const std::shared_ptr<Conference> self = shared_from_this();
    RaisePublic<NewConferenceConnectionStateEvent>(state, reason);
    m_events.RaiseEvent(ViewConnectionStateEvent(), std::shared_ptr<recording::ConferenceView>(self),
                        static_cast<int>(state), static_cast<int>(reason));
    // Release removes the handlers, so it has to follow both events; otherwise nobody would hear
    // that the conference finished.
    if (state == KDCCS_Finished) {
        Release();
    }
}

void Conference::OnConferenceMuteAllChanged(bool muteAll,
                                            const std::vector<std::string>& excepted,
                                            KDConferenceControlReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A failed request ends here with its reason stored: the flag, the list and the participants
    // keep their values and no event is raised.
    SetControlReasonCode(reason);
    if (reason != KDCCLRC_Success) {
        return;
    }
    const std::shared_ptr<ConferenceInfo> info =
        m_context != nullptr ? m_context->GetConfInfo() : nullptr;
    // If everyone is muted already and a report brings true with two exempted users, the list is
    // replaced by those two and nothing is raised.
    if (m_muteAll == muteAll) {
        // The same state with a new exemption list: only the list changes.
        if (info != nullptr) {
            info->muteAllList = excepted;
        }
        return;
    }
    // Set before the event, so a handler that asks sees the new value. The conference-wide event
    // comes first and the events of single participants follow from the loop.
    m_muteAll = muteAll;
    RaisePublic<MuteAllChangedEvent>(muteAll, KDCCLRC_Success);
    if (info != nullptr) {
        info->SetIsMuteAll(muteAll, excepted);
    }
    if (m_participants != nullptr) {
        for (unsigned i = 0; i < m_participants->GetCount(); ++i) {
            ParticipantPtr participant;
            m_participants->GetItem(i, participant);
            ConferenceMuteAll_ApplyToParticipant(participant, muteAll);
        }
    }
}

void Conference::ConferenceMuteAll_ApplyToParticipant(const ParticipantPtr& participant,
                                                      bool muteAll) {
    // False means that the participant's mute state didn't change, for example because it was
    // muted on its own before. It then gets no event of its own. The participant must not be null.
    if (!participant->apply_new_value_of_audio_mute_state(muteAll, KDPRC_Success, 0)) {
        return;
    }
    if (muteAll) {
        RaisePublic<MuteParticipantEvent>(participant, false, false, false, KDPRC_Success);
    } else {
        RaisePublic<UnmuteParticipantEvent>(participant, KDPRC_Success);
    }
}

void Conference::OnConferenceURIChanged(const std::string& uri) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The incoming text is compared with the text SipURL wrote, not with the one received last. A
    // URI that SipURL writes differently is therefore parsed again on each report and ends in the
    // same m_uriText.
    if (uri == m_uriText) {
        return;
    }
    // Parsing starts from a fresh SipURL, so no part of the previous address can remain in the new
    // one.
    m_uri = SipURL();
    m_uri.FromString(uri);
    m_uriText = m_uri.ToString();
    m_log.Trace("Conference URI changed to %s", m_uriText.c_str());
}

void Conference::OnConferenceLockChangesOperationCompleted(bool lock,
                                                           KDConferenceControlReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    SetControlReasonCode(reason);
    // Only a failure is announced here. A successful completion stores the reason code and raises
    // nothing.
    if (reason != KDCCLRC_Success) {
        RaisePublic<ConferenceLockChangedEvent>(lock, reason);
    }
}

void Conference::on_participant_mute_operation_completed(const ParticipantPtr& participant,
                                                         KDParticipantReasonCode reason, long) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Success is silent because it is the reported change, arriving in on_participant_mute, that
    // updates the participant and raises the event. Raising here too would announce one mute
    // twice. The unmute, hold and resume completions below follow the same rule.
    if (reason != KDPRC_Success) {
        RaisePublic<MuteParticipantEvent>(participant, false, false, false, reason);
    }
}

void Conference::on_participant_unmute_operation_completed(const ParticipantPtr& participant,
                                                           KDParticipantReasonCode reason, long) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (reason != KDPRC_Success) {
        RaisePublic<UnmuteParticipantEvent>(participant, reason);
    }
}

void Conference::on_participant_hold_operation_completed(const ParticipantPtr& participant,
                                                         KDParticipantReasonCode reason, long) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (reason != KDPRC_Success) {
        RaisePublic<HoldParticipantEvent>(participant, reason);
    }
}

void Conference::on_participant_resume_operation_completed(const ParticipantPtr& participant,
                                                           KDParticipantReasonCode reason, long) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (reason != KDPRC_Success) {
        RaisePublic<ResumeParticipantEvent>(participant, reason);
    }
}

// ---- participant announcements

void Conference::OnAddToCollection(const std::shared_ptr<Conference>& self) {
    // Takes effect once: a second call finds the participants already made. The comparison with
    // this ensures that the pointer given really owns this object, because its ownership is shared
    // in the next step.
    if (m_participants == nullptr && self.get() == this) {
        m_participants =
            std::make_shared<Participants>(std::shared_ptr<ParticipantsHost>(self, &m_host));
    }
}

EndpointBase* Conference::Host::GetParticipantsEndpoint() const {
    // Goes through the conference's GetEndpoint and not through a stored pointer, so participants
    // get null once the service is released.
    IConferenceEndpoint* endpoint = m_owner.GetEndpoint();
    return endpoint != nullptr ? &endpoint->GetEndpointBase() : nullptr;
}

std::shared_ptr<participant::OperationManager> Conference::Host::NewParticipantOperationManager()
    const {
    // The manager is made by the service, which decides the flavour of the operations; without a
    // service there is none and the caller gets null.
    const std::shared_ptr<ConferenceService> service = m_owner.GetService();
    return service != nullptr ? service->NewParticipantOperationManager() : nullptr;
}

std::shared_ptr<participants::OperationManager>
Conference::Host::NewParticipantsOperationManager() const {
    const std::shared_ptr<ConferenceService> service = m_owner.GetService();
    return service != nullptr ? service->NewParticipantsOperationManager() : nullptr;
}

// Fills in the display name alone. The two other texts are unused, so the identity is left as a
// new User has it.
User Conference::BuildUser(const std::string&, const std::string&,
                           const std::string& displayName) {
    User user;
    user.displayName = displayName;
    return user;
}

bool Conference::ForceAddSelf() {
    // False when there is no participant collection yet; Initialize and Accept carry on regardless
    // of the result.
    return m_participants != nullptr && m_participants->AddSelfInternal();
}

void Conference::MoveSelfToOffline(KDParticipantReasonCode reason) {
    if (m_participants == nullptr) {
        return;
    }
    ParticipantPtr self;
    m_participants->FindParticipantSelf(self);
    if (self == nullptr) {
        return;
    }
    // Read before the new state is applied, which overwrites it. ParticipantState_Applied needs
    // the old value to tell whether a connected participant has left.
    const KDParticipantState previous = self->GetState();
    if (self->ApplyNewValueOfState(KDPS_Disconnected, reason, 0)) {
        ParticipantState_Applied(self, previous, KDPS_Disconnected, reason);
    }
}

void Conference::OnParticipantSelfIsAddedToCollection(const ParticipantPtr& participant) {
    const auto& identity = participant->GetUser().identity;
    // Copies the local user's URI and ID into the context, where the state machine's side can read
    // them. Without a context or an identity nothing is stored.
    if (m_context != nullptr && identity != nullptr) {
        m_context->SetLocalUserURI(identity->GetUri());
        m_context->SetLocalUserID(identity->GetId());
    }
}

Conference::ParticipantPtr Conference::FindReported(const User& user) const {
    return m_participants != nullptr ? m_participants->FindParticipant(user, true) : nullptr;
}

bool Conference::AnyParticipantConnected() const {
    if (m_participants == nullptr) {
        return false;
    }
    for (unsigned i = 0; i < m_participants->GetCount(); ++i) {
        ParticipantPtr participant;
        m_participants->GetItem(i, participant);
        if (participant->GetState() == KDPS_Connected) {
            return true;
        }
    }
    return false;
}

void Conference::OnParticipantStateChangesOperationCompleted(const ParticipantPtr& participant,
                                                             KDParticipantState state,
                                                             KDParticipantReasonCode reason,
                                                             long sipResult) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const KDParticipantState previous = participant->GetState();
    if (participant->ApplyNewValueOfState(state, reason, sipResult)) {
        ParticipantState_Applied(participant, previous, state, reason);
    }
}

void Conference::OnCanStartAddingParticipants() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_participants != nullptr && m_participants->GetOperationManager() != nullptr) {
        // Adding goes in two steps: queued operations are begun here, and
        // OnStartAddingParticipants executes those that have begun. Each step does nothing without
        // participants or their manager.
        m_participants->GetOperationManager()->BeginQueued();
    }
}

void Conference::OnStartAddingParticipants() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_participants != nullptr && m_participants->GetOperationManager() != nullptr) {
        m_participants->GetOperationManager()->ExecuteAllBegan();
    }
}

void Conference::OnCancelAddingParticipants() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_participants == nullptr || m_participants->GetOperationManager() == nullptr) {
        return;
    }
    // A copy: cancelling may end operations that sweep the list.
    const auto operations = m_participants->GetOperationManager()->GetOperations();
    // Finished operations at the front are passed over, and Cancel is called from the first
    // unfinished one to the end of the copy. With finished, running, queued the last two are
    // cancelled; if all are finished the loop doesn't run.
    auto first = std::find_if(operations.begin(), operations.end(),
                              [](const auto& operation) { return !operation->IsFinished(); });
    for (; first != operations.end(); ++first) {
        (*first)->Cancel();
    }
}

void Conference::OnUsersStateChanged(const UserCollection& users) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (const User& user : users) {
        ParticipantPtr participant = FindReported(user);
        // A user not known yet is added, which needs an identity to find it by later; one without
        // is logged and skipped. A failed addition skips that user only, and the rest of the list
        // is still processed.
        if (participant == nullptr) {
            if (user.identity == nullptr || user.identity->IsEmpty()) {
                m_log.Error("%s. Participant with empty identity value. User Info = %s",
                            "operator()", user.ToString().c_str());
                continue;
            }
            participant = AddParticipant(user);
            if (participant == nullptr) {
                continue;
            }
        }
        // Tested first because ToString() would otherwise build the user's text on each update
        // even when tracing is off.
        if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
            m_log.Trace("Update participant. User Info = %s", user.ToString().c_str());
        }
        ParticipantState_Update(participant, user, user.state, user.reasonCode);
    }
}

// The common path of the single-property reports: finds the participant, calls the given setter on
// it with a SIP result of 0, and returns the participant only if the setter reported a change.
// Null covers an unknown user as well as an unchanged value, so callers raise their event only on
// a real change. Unlike OnUsersStateChanged, it doesn't add unknown users.
template <class Value>
Conference::ParticipantPtr Conference::ApplyReported(
    const User& user, bool (Participant::*apply)(Value, KDParticipantReasonCode, long),
    Value value, KDParticipantReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const ParticipantPtr participant = FindReported(user);
    return participant != nullptr && ((*participant).*apply)(value, reason, 0) ? participant
                                                                                : nullptr;
}

void Conference::on_participant_mute(const User& user, bool viaFocus, bool selfMute,
                                     bool remoteMute, KDParticipantReasonCode reason) {
    // The three flags about who muted only travel with the event; the participant itself is given
    // the mute state and the reason.
    if (const auto p = ApplyReported(user, &Participant::apply_new_value_of_audio_mute_state,
                                     true, reason)) {
        RaisePublic<MuteParticipantEvent>(p, viaFocus, selfMute, remoteMute, reason);
    }
}

void Conference::on_participant_unmute(const User& user, KDParticipantReasonCode reason) {
    if (const auto p = ApplyReported(user, &Participant::apply_new_value_of_audio_mute_state,
                                     false, reason)) {
        RaisePublic<UnmuteParticipantEvent>(p, reason);
    }
}

void Conference::on_participant_hold(const User& user, KDParticipantReasonCode reason) {
    if (const auto p =
            ApplyReported(user, &Participant::apply_new_value_of_hold_state, true, reason)) {
        RaisePublic<HoldParticipantEvent>(p, reason);
    }
}

void Conference::on_participant_resume(const User& user, KDParticipantReasonCode reason) {
    if (const auto p =
            ApplyReported(user, &Participant::apply_new_value_of_hold_state, false, reason)) {
        RaisePublic<ResumeParticipantEvent>(p, reason);
    }
}

void Conference::on_participant_audio_mode_changed(const User& user, KDMediaMode mode,
                                                   KDParticipantReasonCode reason) {
    if (const auto p =
            ApplyReported(user, &Participant::apply_new_value_of_audio_mode, mode, reason)) {
        RaisePublic<ParticipantAudioModeChangedEvent>(p, mode, reason);
    }
}

void Conference::on_participant_video_mode_changed(const User& user, KDMediaMode mode,
                                                   KDParticipantReasonCode reason) {
    if (const auto p =
            ApplyReported(user, &Participant::apply_new_value_of_video_mode, mode, reason)) {
        RaisePublic<ParticipantVideoModeChangedEvent>(p, mode, reason);
    }
}

void Conference::on_participant_text_mode_changed(const User& user, KDMediaMode mode,
                                                  KDParticipantReasonCode reason) {
    if (const auto p =
            ApplyReported(user, &Participant::apply_new_value_of_text_mode, mode, reason)) {
        RaisePublic<ParticipantTextModeChangedEvent>(p, mode, reason);
    }
}

void Conference::on_participant_unmute_microphone_request(const User& user) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const ParticipantPtr participant = FindReported(user);
    // Asking to unmute makes sense only for a muted participant, so a request for one who is
    // already audible raises nothing. The mute state itself is not changed here.
    if (participant != nullptr && participant->IsAudioMuted()) {
        RaisePublic<UnmuteParticipantMicrophoneEvent>(participant);
    }
}

void Conference::on_participant_presentation_mode_changed(const User& user, KDMediaMode mode,
                                                          KDParticipantReasonCode reason) {
    if (const auto p = ApplyReported(user, &Participant::apply_new_value_of_presentation_mode,
                                     mode, reason)) {
        RaisePublic<ParticipantPresentationModeChangedEvent>(p, mode, reason);
        // Follows the mode event, so handlers learn of the new mode before they hear that the
        // presenter changed. A repeated report of the same mode doesn't get this far if the setter
        // reports no change.
        ApplyPresenter(p, mode);
    }
}

void Conference::ApplyPresenter(const ParticipantPtr& participant, KDMediaMode mode) {
    // The copy keeps the former presenter alive for the event after m_presenter has been replaced.
    const ParticipantPtr old = m_presenter;
    if (mode == KDMM_SENDONLY) {
        if (old == participant) {
            return;
        }
        m_presenter = participant;
        RaisePublic<PresenterChangedEvent>(participant, old);
    } else if (mode == KDMM_INACTIVE && old != nullptr && participant != nullptr &&
               old->GetID() == participant->GetID()) {
        m_presenter.reset();
        RaisePublic<PresenterChangedEvent>(ParticipantPtr(), old);
    }
}

void Conference::ParticipantState_Applied(const ParticipantPtr& participant,
                                          KDParticipantState previous,
                                          KDParticipantState state,
                                          KDParticipantReasonCode reason) {
    // The setter can accept a report whose state is the same as before, so recording agents are
    // told only when the state really differs. The public event below has no such test.
    if (participant != nullptr && state != previous) {
        m_events.RaiseEvent(ViewParticipantStateEvent(),
                            std::shared_ptr<recording::ConferenceView>(shared_from_this()),
                            participant->AsView(), static_cast<int>(state),
                            static_cast<int>(reason));
    }
    if (state != KDPS_Disconnected) {
        RaisePublic<ParticipantStateChangedEvent>(participant, state, reason);
        return;
    }
    // A leaving speaker is taken out of m_activeSpeaker before the event, so a handler that asks
    // finds nobody speaking and this participant as the previous speaker.
    if (m_activeSpeaker != nullptr && participant != nullptr &&
        m_activeSpeaker->GetID() == participant->GetID()) {
        const ParticipantPtr speaker = std::exchange(m_activeSpeaker, nullptr);
        m_previousActiveSpeaker = speaker;
        RaisePublic<ActiveSpeakerChangedEvent>(ParticipantPtr(), speaker);
    }
    // Leaving has its own event; ParticipantStateChangedEvent is not raised for KDPS_Disconnected.
    RaisePublic<ParticipantLeaveConferenceEvent>(participant);
    // The new state is applied already, so the one who left isn't counted. With two connected, the
    // first to leave doesn't end the conference and the second does. Someone who disconnects
    // without having been connected, such as an unanswered invitation, doesn't end it either.
    if (previous == KDPS_Connected && !AnyParticipantConnected()) {
        RaisePublic<ConferenceEndedEvent>();
    }
}

}  // namespace conference
