/*
 * Takes in what arrives on the conference's CSTA session and turns it into events for the state
 * machine. An incoming request is parsed, answered, and then passed by its kind to a reader; a
 * report that carries the stored monitor cross reference ID updates the context and raises events.
 * That ID comes from the answer to a monitor start request, and reports are dropped while it is
 * empty. The context holds the focus URIs, the password and the user list that the handlers share.
 * Raising stops once the owning state is released.
 */
#include "conference/fsm/csta/ActiveState.h"

#include <utility>

#include "../../csta/requests/CstaDocuments.h"
#include "conference/ConferenceInfo.h"
#include "conference/ConferenceInfoFactory.h"
#include "conference/ConferenceService.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/Utils.h"
#include "conference/csta/User.h"
#include "conference/csta/ccevents/CSTAEvents.h"
#include "conference/csta/requests/ProvisionRequests.h"
#include "conference/csta/requests/SetMicrophoneMuteRequest.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "conference/fsm/csta/RequestResponseStep.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCSTASession.h"
#include "zor/log/Category.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"

namespace conference::fsm::csta {

namespace events = conference::internal::events;
namespace requests = conference::csta::requests;
namespace ccevents = conference::csta::ccevents;
using conference::csta::UserBuilder;
using Consumer = ActiveState::ConferenceInfoConsumer;

namespace {

// Positions in the ECMA-323 edition 5 enumerations the readers give.
constexpr int kCauseConference = 26;
constexpr int kConnectionNull = 0;
constexpr int kConnectionConnected = 3;
constexpr int kConnectionFail = 6;
constexpr int kServiceNotSupported = 152;

// The control reasons of an answered user action, unnamed in the reason list.
constexpr auto kUserActionDone = static_cast<KDConferenceControlReasonCode>(410);
constexpr auto kUserActionOther = static_cast<KDConferenceControlReasonCode>(411);

zor::log::Category& Log() {
    static zor::log::Category& category = zor::log::Category::GetInstance("conference.csta.events");
    return category;
}

// The answer to a request that is neither an event nor the microphone request.
const std::string& ServiceNotSupported() {
    static const std::string text = [] {
        std::string written;
        requests::detail::BuildWith(written, [] {
            requests::detail::ed5::CSTAErrorCodeDocument document;
            document.setCSTAErrorCode(
                requests::detail::ed5::CSTAErrorCodeDocument_CSTAErrorCode().setOperation(
                    kServiceNotSupported));
            return document;
        });
        return written;
    }();
    return text;
}

// The length test comes first because the subtraction would wrap around for a text shorter than
// the suffix, and compare would then throw. With the suffix #404, the text #40 fails at 3 >= 4,
// while 12#404 compares the four characters from position 2.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A port below 1 counts as the default of the URI's transport.
int PortOf(const SipURL& url) {
    if (url.GetPort().IsSet()) {
        return url.GetPort().GetPort();
    }
    // A port left out and the same port written out thus compare as equal in LocalOrParticipant. A
    // secure URI takes the TLS default whatever transport it names.
    return SipPort::GetDefaultPort(url.IsSecure() ? SipTransportType(SipTransportType::TLS)
                                                  : url.GetTransport());
}

}  // namespace

// A context of another kind makes the cast give null. Live then answers false, so requests are
// still answered but raise nothing, and responses are ignored.
Consumer::ConferenceInfoConsumer(ActiveState* owner, StateContextBase* context,
                                 std::uint64_t requestKey, bool userActionPending)
    : m_owner(owner),
      m_context(dynamic_cast<ConferenceStateContext*>(context)),
      m_requestKey(requestKey),
      m_userActionPending(userActionPending) {}

// The sequence number and the hash of the request text must both match, so an answer to some other
// request on the same session is passed over. While m_requestCSeq is negative no answer matches,
// whatever its ID.
bool Consumer::IsMonitorStart(long id, const std::string& request) const {
    return m_requestCSeq >= 0 && id == m_requestCSeq && RequestKey(request) == m_requestKey;
}

bool Consumer::Live() const {
    return m_context != nullptr && m_owner != nullptr && !m_owner->IsReleased();
}

// An empty stored ID matches nothing, so a report without an ID is not taken for ours before
// monitoring has started.
bool Consumer::IsOurs(const std::string& monitorCrossRefId) const {
    const std::string& ours = m_context->GetMonitorCrossRefID();
    return Live() && !ours.empty() && monitorCrossRefId == ours;
}

// The failure mark is set before the owner is told, because reporting the error may lead to a
// hangup, and ConferenceStateContext::Hangup reads the mark to choose whether the CSTA session is
// hung up. The step argument is null since no step stands behind this request.
void Consumer::Fail(KDConferenceConnectionReasonCode reason, long code) {
    m_context->SetFailureResponse(true);
    m_owner->OnStepError(nullptr, reason, code);
}

// Nothing once the state was left: a handler of an earlier report may have
// ended the conference.
template <class Event, class... Args>
void Consumer::Raise(Args&&... args) {
    if (!Live()) {
        return;
    }
    if (StateMachine* machine = m_owner->GetMachine()) {
        machine->RaiseEvent(Event(), std::forward<Args>(args)...);
    }
}

// Wraps one user in a new ConferenceInfo and hands it to the context before any event goes out, so
// the context is up to date when handlers run. With announce false the caller raises
// UsersStateChangedEvent itself, as OnOriginated does to put another event in front of it.
void Consumer::NewUserList(const User& user, bool announce) {
    std::shared_ptr<ConferenceInfo> info;
    if (const std::shared_ptr<ConferenceService> service = m_context->GetConferenceService()) {
        if (const auto factory = service->GetConferenceInfoFactory()) {
            info = factory->NewInstance();
        }
    }
    if (!info) {
        info = std::make_shared<ConferenceInfo>();
    }
    info->users.push_back(user);
    m_context->SetConfInfoUsers(info);
    if (announce) {
        Raise<events::UsersStateChangedEvent>(UserCollection{user});
    }
}

// Classifies the request, answers it, and only then acts on it. The answer does not depend on
// Live, so a request that comes in after the state was left still gets one. Known requests are
// answered with an empty text, others with the error document.
void Consumer::OnIncomingRequest(const EndpointCSTASessionPtr& session, long id,
                                 const std::string& request) {
    // One parse serves the classifying and the reader.
    const ccevents::EventDocument document(request);
    const int kind = ccevents::Factory::GetType(document);
    // The microphone test needs the raw text, so it is tried only where the event kind has not
    // settled the matter. An active-speaker document arriving on its own counts as unknown here
    // and gets the error answer; it is read only from within a private event.
    const bool microphone = (kind == ccevents::kUnknown || kind == ccevents::kActiveSpeaker) &&
                            requests::SetMicrophoneMuteRequest::Factory::is(request);
    const bool known =
        microphone || (kind != ccevents::kUnknown && kind != ccevents::kActiveSpeaker);
    if (session) {
        session->SendResponse(id, known ? std::string() : ServiceNotSupported());
    }
    if (!Live()) {
        return;
    }
    if (microphone) {
        OnMicrophoneRequest(request);
    } else {
        Handle(kind, document);
    }
}

// Builds the typed event for the kind and passes it on when it belongs to our monitor. Service
// changes, network capabilities, established and cleared connections must also carry the normal
// cause; for other reports any test of the cause is left to the handler. A kind without a case
// raises nothing.
void Consumer::Handle(int kind, const ccevents::EventDocument& document) {
    const auto ours = [this](const auto& event) {
        return event != nullptr && IsOurs(event->monitorCrossRefId);
    };
    switch (kind) {
        case ccevents::kPartiallyInService:
            if (const auto event =
                    ccevents::PartiallyInServiceEvent::Factory::NewInstance(document);
                ours(event) && event->cause == ccevents::EV_NORMAL) {
                Raise<events::PartiallyInServiceEvent>();
            }
            break;
        case ccevents::kBackInService:
            if (const auto event = ccevents::BackInServiceEvent::Factory::NewInstance(document);
                ours(event) && event->cause == ccevents::EV_NORMAL) {
                Raise<events::BackInServiceEvent>();
            }
            break;
        case ccevents::kServiceInitiated:
            ccevents::ServiceInitiatedEvent::Factory::NewInstance(document);
            break;
        case ccevents::kDelivered:
            ccevents::DeliveredEvent::Factory::NewInstance(document);
            break;
        case ccevents::kCallInformation:
            if (const auto event = ccevents::CallInformationEvent::Factory::NewInstance(document);
                ours(event)) {
                OnCallInformation(*event);
            }
            break;
        case ccevents::kOriginated:
            if (const auto event = ccevents::OriginatedEvent::Factory::NewInstance(document);
                ours(event)) {
                OnOriginated(*event);
            }
            break;
        case ccevents::kNetworkCapabilitiesChanged:
            if (const auto event =
                    ccevents::NetworkCapabilitiesChangedEvent::Factory::NewInstance(document);
                ours(event) && event->cause == ccevents::EV_NORMAL) {
                OnNetworkCapabilitiesChanged(*event);
            }
            break;
        case ccevents::kEstablished:
            if (const auto event = ccevents::EstablishedEvent::Factory::NewInstance(document);
                ours(event) && event->cause == ccevents::EV_NORMAL) {
                OnEstablished(*event);
            }
            break;
        case ccevents::kConnectionCleared:
            if (const auto event = ccevents::ConnectionClearedEvent::Factory::NewInstance(document);
                ours(event) && event->cause == ccevents::EV_NORMAL) {
                NewUserList(UserBuilder::BuildUser(event->droppedCallId, KDPS_Disconnected));
            }
            break;
        case ccevents::kHeld:
            if (const auto event = ccevents::HeldEvent::Factory::NewInstance(document);
                ours(event)) {
                Raise<events::ParticipantHoldEvent>(
                    UserBuilder::BuildUser(event->heldCallId, KDPS_Connected), KDPRC_Success);
            }
            break;
        case ccevents::kRetrieved:
            if (const auto event = ccevents::RetrievedEvent::Factory::NewInstance(document);
                ours(event)) {
                Raise<events::ParticipantResumeEvent>(
                    UserBuilder::BuildUser(event->retrievedCallId, KDPS_Connected), KDPRC_Success);
            }
            break;
        case ccevents::kMediaAttached:
            if (const auto event = ccevents::MediaAttachedEvent::Factory::NewInstance(document);
                ours(event)) {
                OnMedia(event->mediaCallId, *event);
            }
            break;
        case ccevents::kMediaDetached:
            if (const auto event = ccevents::MediaDetachedEvent::Factory::NewInstance(document);
                ours(event)) {
                OnMedia(event->mediaCallId, *event);
            }
            break;
        case ccevents::kSpeakerMute:
            if (const auto event = ccevents::SpeakerMuteEvent::Factory::NewInstance(document);
                ours(event)) {
                OnSpeakerMute(*event);
            }
            break;
        case ccevents::kDoNotDisturb:
            // Do-not-disturb on the conference device is the conference lock.
            if (const auto event = ccevents::DoNotDisturbEvent::Factory::NewInstance(document);
                ours(event)) {
                Raise<events::ConferenceLockChangedEvent>(event->doNotDisturbOn);
            }
            break;
        case ccevents::kPrivate:
            if (const auto event = ccevents::PrivateEvent::Factory::NewInstance(document);
                ours(event)) {
                OnPrivate(*event);
            }
            break;
        case ccevents::kFailed:
            if (const auto event = ccevents::FailedEvent::Factory::NewInstance(document);
                ours(event)) {
                OnFailed(*event);
            }
            break;
        case ccevents::kRecord:
            if (const auto event = ccevents::RecordEvent::Factory::new_instance(document);
                ours(event)) {
                OnRecord(*event);
            }
            break;
        case ccevents::kDtmfDetected:
            if (const auto event = ccevents::DtmfDetectedEvent::Factory::new_instance(document);
                ours(event)) {
                OnDtmfDetected(*event);
            }
            break;
        default:
            break;
    }
}

// The call ID is passed on with each such report, while a pending user action is completed by the
// first one only.
void Consumer::OnCallInformation(const ccevents::CallInformationEvent& event) {
    Raise<events::NewValueOfParticipantSelfConnectionCallIDEvent>(event.callId);
    if (m_userActionPending) {
        // Cleared before the event goes out, so a handler that causes another call information
        // report cannot complete the action twice.
        m_userActionPending = false;
        Raise<events::UserActionCompletedEvent>(KDCCLRC_Success, std::string());
    }
}

// Two causes matter. A new call announces a participant who is being connected; the conference
// cause describes our own connection, from which the password, the focus URIs and our privileges
// are taken. Other causes are ignored.
void Consumer::OnOriginated(const ccevents::OriginatedEvent& event) {
    if (event.cause == ccevents::EV_NEW_CALL) {
        // A participant's call is being set up.
        User user = UserBuilder::BuildUser(event.originatedCallId, KDPS_Connecting);
        if (!event.participantId.empty()) {
            user.identity->SetId(event.participantId);
        }
        NewUserList(user);
        return;
    }
    if (event.cause != kCauseConference) {
        return;
    }
    // The local connection into the conference.
    if (event.localConnectionState == kConnectionFail ||
        event.localConnectionState == kConnectionNull) {
        // Connection state 6 or 0 means we did not get in, so nothing of the report is stored. No
        // SIP code belongs to this failure, hence the zero.
        Fail(KDCCRC_Err_ConnectingToConferenceFailed, 0L);
        return;
    }
    User user = UserBuilder::BuildUser(event.originatedCallId, KDPS_Connecting);
    const std::string& called = event.calledDevice;
    m_context->SetConferencePassword(SipUtils::extract_password(called));
    // An unchanged or empty address leaves the stored URI alone. A new private address is kept in
    // two forms: whole as the private focus URI, and reduced to its public part as the conference
    // URI that later comparisons and OnEstablished use.
    if (!called.empty() && called != m_context->GetConferenceURI()) {
        std::string uri = called;
        if (SipUtils::IsPrivateUri(called)) {
            m_context->SetFocusURIPrivate(true);
            m_context->SetPrivateFocusURI(called);
            // Focus addresses may carry the conference password, so they are logged only in masked
            // form.
            Log().Trace("%s. Changed private focus URI to %s", "OnOriginatedEvent",
                        Utils::MaskedPassword(called).c_str());
            uri = SipUtils::ExtractPublicUri(called);
        }
        m_context->SetConferenceURI(uri);
        Log().Trace("%s. Changed  focus URI to %s", "OnOriginatedEvent",
                    Utils::MaskedPassword(uri).c_str());
    } else {
        m_context->SetFocusURIPrivate(false);
    }
    user.privilege = std::make_shared<conference::csta::UserPrivilege>(
        event.clearConnection, event.holdCall, event.makeCall, event.retrieveCall);
    user.identity->SetId(m_context->GetLocalUserID());
    NewUserList(user, false);
    // The list is already stored when the layouts are declared outdated, and the user change
    // follows last. NewUserList was told not to announce, as otherwise the change would be raised
    // twice and ahead of the layouts.
    Raise<events::VideoLayoutsOutdatedEvent>();
    Raise<events::UsersStateChangedEvent>(UserCollection{user});
}

// The called device updates the private focus URI and the network interface updates the conference
// URI. The first comparison must see the old conference URI, so the order of the two blocks
// matters.
void Consumer::OnNetworkCapabilitiesChanged(
    const ccevents::NetworkCapabilitiesChangedEvent& event) {
    const std::string& called = event.calledDevice;
    if (!called.empty() && called != m_context->GetConferenceURI() &&
        SipUtils::IsPrivateUri(called)) {
        m_context->SetFocusURIPrivate(true);
        m_context->SetPrivateFocusURI(called);
        Log().Debug("%s. Changed private focus URI to %s", "OnNetworkCapabilitiesChangedEvent",
                    Utils::MaskedPassword(called).c_str());
    } else {
        m_context->SetFocusURIPrivate(false);
    }
    const std::string& used = event.networkInterface;
    if (!used.empty() && used != m_context->GetConferenceURI()) {
        m_context->SetConferenceURI(used);
        Log().Debug("%s. Changed  focus URI to %s", "OnNetworkCapabilitiesChangedEvent",
                    Utils::MaskedPassword(used).c_str());
    }
}

// Recognises our own device behind an address that names it by its contact. The local user URI is
// returned when the user part equals ours and the host and port equal those of the endpoint's
// contact URL; otherwise, or when one of the URIs cannot be parsed, the address comes back
// unchanged.
std::string Consumer::LocalOrParticipant(const std::string& address) const {
    const std::string& localUri = m_context->GetLocalUserURI();
    EndpointBase* endpoint = m_context->GetEndpoint();
    const auto& networking = endpoint != nullptr ? endpoint->GetEndpointNetworkingPart() : nullptr;
    SipURL local;
    SipURL participant;
    SipURL contact;
    if (!networking || !local.FromString(localUri) || !participant.FromString(address) ||
        !contact.FromString(networking->GetContactUrl())) {
        return address;
    }
    if (participant == local || participant.GetUser() != local.GetUser() ||
        participant.GetHost() != contact.GetHost() || PortOf(participant) != PortOf(contact)) {
        return address;
    }
    return localUri;
}

// Works out which end of the call is the conference and reports the other end as a connected
// participant. The calling side is tested first: if it is the service or the focus, the
// participant is the called device, otherwise the roles are swapped. When neither end is the
// conference the report is dropped.
void Consumer::OnEstablished(const ccevents::EstablishedEvent& event) {
    const std::string focus = SipUtils::NormalizeUri(m_context->GetConferenceURI());
    const std::string& service = m_context->GetServiceURI();
    // An empty address names nothing, not even an unknown focus.
    const auto isConference = [&](const std::string& address) {
        return !address.empty() && (address == service || SipUtils::NormalizeUri(address) == focus);
    };
    std::string address;
    std::string displayName;
    if (isConference(event.callingDevice)) {
        address = event.calledDevice;
        displayName = event.calledDisplayName;
    } else if (isConference(event.calledDevice)) {
        address = event.callingDevice;
        displayName = event.callingDisplayName;
    } else {
        return;
    }
    if (event.localConnectionState != kConnectionConnected) {
        return;
    }
    // One user object serves the four events below, so they name the same participant. The list
    // goes first, so the call characteristics and the audio and video modes arrive for a
    // participant already announced.
    const User user = UserBuilder::BuildUser(
        LocalOrParticipant(address), displayName, KDPS_Connected, nullptr, event.establishedCallId,
        User::MediaSessionCollection{}, event.maintenanceCall, event.highPriorityCall);
    NewUserList(user);
    Raise<events::ParticipantCallCharacteristicsChangedEvent>(user, event.maintenanceCall,
                                                              event.highPriorityCall);
    Raise<events::ParticipantAudioModeChangedEvent>(user, event.GetAudioMode(), KDPRC_Success);
    Raise<events::ParticipantVideoModeChangedEvent>(user, event.GetVideoMode(), KDPRC_Success);
}

// Attaching and detaching share this path. The user is built with an empty media collection and
// serves only to name the call; audio, video and presentation are raised separately, even when a
// mode did not change.
void Consumer::OnMedia(const std::string& callId, const ccevents::CSTAEventMediaClassEvent& event) {
    // The modes themselves tell what was attached or detached.
    const User user = UserBuilder::BuildUser(callId, User::MediaSessionCollection{});
    Raise<events::ParticipantAudioModeChangedEvent>(user, event.GetAudioMode(), KDPRC_Success);
    Raise<events::ParticipantVideoModeChangedEvent>(user, event.GetVideoMode(), KDPRC_Success);
    Raise<events::ParticipantPresentationModeChangedEvent>(user, event.GetPresentationMode(),
                                                           KDPRC_Success);
}

void Consumer::OnSpeakerMute(const ccevents::SpeakerMuteEvent& event) {
    // Apparatus "0" is the whole conference.
    if (event.auditoryApparatus == "0") {
        Raise<events::ConferenceMuteAllChangedEvent>(event.speakerMuteOn, event.mutedExcept,
                                                     KDCCLRC_Success);
        return;
    }
    const User user = UserBuilder::BuildUser(event.auditoryApparatus, KDPS_Connected);
    if (event.speakerMuteOn) {
        Raise<events::ParticipantMuteEvent>(user, event.mutedViaFocus, event.selfMute,
                                            event.remoteMute, KDPRC_Success);
    } else {
        Raise<events::ParticipantUnmuteEvent>(user, KDPRC_Success);
    }
}

// The text of the private event is parsed as a document of its own. Text that holds something else
// gives null and raises nothing.
void Consumer::OnPrivate(const ccevents::PrivateEvent& event) {
    // Active-speaker reports count only inside a private event.
    if (const auto speaker = ccevents::ActiveSpeakerEvent::Factory::NewInstance(event.text)) {
        Raise<events::ConferenceActiveSpeakerChangedEvent>(speaker->activeSpeaker,
                                                           speaker->previousActiveSpeakerId);
    }
}

void Consumer::OnFailed(const ccevents::FailedEvent& event) {
    // Only an invitation of ours; a cause the conference does not name is
    // not acted on.
    const std::string& local = m_context->GetLocalUserAddress();
    if (event.action != ccevents::EV_INVITE_PARTICIPANT || local.empty() ||
        event.actionInitiator != local || event.cause == ccevents::EV_OTHER_CAUSE) {
        return;
    }
    User user = UserBuilder::BuildUser(event.failedCallId, KDPS_Disconnected);
    user.reasonCode = ccevents::FailedEvent::ToKDPRC(event.cause);
    user.identity->SetUri(event.failingDevice);
    NewUserList(user);
}

void Consumer::OnRecord(const ccevents::RecordEvent& event) {
    if (event.cause == ccevents::EV_OTHER_CAUSE) {
        return;
    }
    // Activation means recording; any other cause that gets past the first test counts as stopped.
    const KDRecordingSessionState state =
        event.cause == ccevents::EV_ACTIVATION ? KDRSS_Recording : KDRSS_Stopped;
    // Call ID "0" is the whole conference.
    if (event.callId == "0") {
        Raise<events::ConferenceRecordingStateChangedEvent>(state, KDRSSRC_None);
    } else {
        Raise<events::ParticipantRecordingStateChangedEvent>(event.callId, state, KDRSSRC_None);
    }
}

void Consumer::OnDtmfDetected(const ccevents::DtmfDetectedEvent& event) {
    // Digits answer a pending user action only; the flag stays set.
    if (!m_userActionPending) {
        return;
    }
    static const std::string kDone = "#404";
    const std::string& digits = event.dtmfChar;
    // The digits are told apart by their end. 12#404 completes the action as done with 12, since 6
    // - 4 = 2 characters are kept; #404 alone gives an empty text. #401 alone gives the other
    // reason with an empty text, and anything else, such as 12#401, is passed on whole.
    if (EndsWith(digits, kDone)) {
        Raise<events::UserActionCompletedEvent>(kUserActionDone,
                                                digits.substr(0, digits.size() - kDone.size()));
    } else {
        Raise<events::UserActionCompletedEvent>(kUserActionOther,
                                                digits == "#401" ? std::string() : digits);
    }
}

// Only a request to switch the microphone on raises an event. A request to mute has been answered
// by OnIncomingRequest but changes nothing here.
void Consumer::OnMicrophoneRequest(const std::string& text) {
    const auto request = requests::SetMicrophoneMuteRequest::Factory::new_instance(text);
    if (request && !request->GetMicrophoneMuteOn()) {
        Raise<events::ParticipantUnmuteMicrophoneRequest>(
            UserBuilder::BuildUser(request->GetAuditoryApparatus(), KDPS_Connected));
    }
}

// Takes the answer to our monitor start request. On success the ID is stored first, because the
// event that starts adding participants may bring reports that IsOurs has to recognise.
void Consumer::OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                                  const std::string& request, const std::string& response) {
    if (m_context == nullptr || !IsMonitorStart(id, request)) {
        return;
    }
    std::string monitor;
    const KDConferenceConnectionReasonCode reason =
        requests::MonitorStartRequest::Response::GetMonitorCrossRefID(response, monitor);
    if (reason != KDCCRC_Success) {
        Fail(reason, static_cast<long>(session->GetNextIncomingResponseSIPResultCode()));
        return;
    }
    m_context->SetMonitorCrossRefID(monitor);
    if (StateMachine* machine = m_owner->GetMachine()) {
        machine->RaiseEvent(events::StartAddingParticipantsEvent());
    }
}

// A request refused at SIP level is taken to mean that the conference does not exist, whatever the
// code; the code itself goes along to the owner.
void Consumer::OnIncomingResponseFailure(const EndpointCSTASessionPtr& /*session*/, long id,
                                         const std::string& request, long sipCode) {
    if (m_context == nullptr || !IsMonitorStart(id, request)) {
        return;
    }
    Fail(KDCCRC_ConferenceDoesntExist, sipCode);
}

}  // namespace conference::fsm::csta
