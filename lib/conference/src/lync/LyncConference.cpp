/*
 * Keeps the participants of a Lync conference in step with the user data reported for them.
 * ParticipantState_Update is the centre: it merges endpoint IDs and privilege, works out the
 * allowed actions, then applies display name, media, mute, hold and finally the state, raising
 * events for values that were applied. Rights over other participants depend on the local user's
 * stored privilege, so a change of the local role is carried over to everyone else. Organizer data
 * and the correlated call are read from the state context, whose concrete type decides whether
 * they are available.
 */
#include "conference/lync/LyncConference.h"

#include "conference/ConferenceEvents.h"
#include "conference/ConferenceInfo.h"
#include "conference/Participant.h"
#include "conference/ParticipantTypes.h"
#include "conference/Participants.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/User.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/sip/SipUtils.h"

namespace conference {

using conference::lync::EndpointMediaSession;
using conference::lync::UserIdentity;
using conference::lync::UserPrivilege;

const char* const LyncConference::USER_ROLE = "presenter";
const char* const LyncConference::USER_ROLE_PRESENTER = "presenter";
const char* const LyncConference::USER_ROLE_ATTENDEE = "attendee";

namespace {

constexpr std::uint64_t kEveryAction = LyncConference::kActionHold | LyncConference::kActionResume |
                                       LyncConference::kActionHangup | LyncConference::kActionMute |
                                       LyncConference::kActionUnmute;
// What a presenter may do to any other participant; hangup is added separately because it is
// withheld for the organizer.
constexpr std::uint64_t kMuteActions = LyncConference::kActionMute | LyncConference::kActionUnmute;

UserIdentity* LyncIdentity(const User& user) {
    // Gives null for a missing identity as well as for one of another type, so callers need a
    // single test.
    return dynamic_cast<UserIdentity*>(user.identity.get());
}

bool IsPresenter(const std::shared_ptr<User::Privilege>& privilege) {
    // A missing privilege, or one that is not a Lync privilege, counts as not being a presenter.
    const auto* lync = dynamic_cast<const UserPrivilege*>(privilege.get());
    return lync != nullptr && lync->role == LyncConference::USER_ROLE_PRESENTER;
}

// The URI of a name-addr ("Name <uri>"), else the text as given.
std::string AddrSpec(const std::string& text) {
    const std::string::size_type open = text.find('<');
    const std::string::size_type close =
        open == std::string::npos ? std::string::npos : text.find('>', open);
    // For "X <u>" the brackets are at 2 and 4, so one character from position 3 is taken: "u". An
    // opening bracket without a closing one leaves the text as it is.
    return close == std::string::npos ? text : text.substr(open + 1, close - open - 1);
}

std::string UriOf(const SipAddress& address) {
    return address.GetURL() != nullptr ? address.GetURL()->ToString() : std::string();
}

}  // namespace

LyncConference::LyncConference(IConferenceEndpoint* endpoint,
                               const std::shared_ptr<ConferenceService>& service,
                               const SipAddress& localAddress, const std::string& id,
                               const std::string& conversationId)
    : Conference(endpoint, service, localAddress, id, conversationId),
      m_lyncLog(zor::log::Category::GetInstance("conference.lyncconference")) {
    m_lyncLog.Debug("%s. New Lync conference constructed. Id = %s. URI = %s", "LyncConference",
                    id.c_str(), GetURI().c_str());
}

LyncConference::~LyncConference() {
    m_lyncLog.Debug("%s. LyncConference destroyed", "~LyncConference");
}

// The raw pointer does not keep the context alive and is meant for use within a call;
// GetLyncStateContext returns a reference that does.
fsm::lync::ConferenceStateContext* LyncConference::GetLyncContext() const {
    return dynamic_cast<fsm::lync::ConferenceStateContext*>(GetStateContext().get());
}

std::shared_ptr<fsm::lync::ConferenceStateContext> LyncConference::GetLyncStateContext() const {
    return std::dynamic_pointer_cast<fsm::lync::ConferenceStateContext>(GetStateContext());
}

std::string LyncConference::GetOrganizerURI() const {
    const fsm::lync::ConferenceStateContext* context = GetLyncContext();
    // An empty result means that the organizer is not known, and IsOrganizer then answers false
    // for everyone.
    if (GetStateMachine() == nullptr || context == nullptr || context->GetConfInfo() == nullptr) {
        return {};
    }
    return context->GetConfInfo()->organizerURI;
}

std::string LyncConference::GetOrganizerDisplayName() const {
    const fsm::lync::ConferenceStateContext* context = GetLyncContext();
    if (GetStateMachine() == nullptr || context == nullptr || context->GetConfInfo() == nullptr) {
        return {};
    }
    return context->GetConfInfo()->organizerDisplayName;
}

std::shared_ptr<EndpointCall> LyncConference::GetCorrelatedCall() const {
    // Only the context of an incoming conference carries such a call; with any other context the
    // cast fails and the result is null.
    const auto* incoming =
        dynamic_cast<const fsm::lync::IncomingConferenceStateContext*>(GetStateContext().get());
    return incoming != nullptr ? incoming->GetCorrelatedCall() : nullptr;
}

User LyncConference::BuildUser(const std::string& /*id*/, const std::string& uri,
                               const std::string& displayName) {
    // The local user comes as the local address's text, a name-addr: its
    // URI alone is what the roster and the focus know.
    return lync::UserBuilder::BuildUser(AddrSpec(uri), displayName, KDPS_Pending);
}

bool LyncConference::IsLocalUser(const User& user) const {
    const std::string local = UriOf(m_localAddress);
    // Both URIs must be present before they are compared, so that a user without a URI is never
    // taken for the local one.
    if (local.empty() || user.identity == nullptr || user.identity->GetUri().empty()) {
        return false;
    }
    return UserIdentity(local).IsEqual(user.identity);
}

Conference::ParticipantPtr LyncConference::AddParticipant(const User& user) {
    const std::shared_ptr<Participants>& participants = GetParticipants();
    if (user.identity == nullptr || user.identity->GetUri().empty() || participants == nullptr) {
        return nullptr;
    }
    // Whether the new participant is the local user is settled here, by URI, and passed to the
    // collection along with the data.
    const bool isSelf = IsLocalUser(user);
    m_lyncLog.Debug("%s. The participant added. URI = %s, DisplayName = %s, State = %s",
                    "AddParticipant", user.identity->GetUri().c_str(), user.displayName.c_str(),
                    participant::State::ToString(user.state));
    return participants->AddParticipant(user.identity->GetUri(), user.displayName, true, isSelf,
                                        user.isMaintainance, user.isHighPriority);
}

void LyncConference::EndpointIDs_Update(const User& user, const ParticipantPtr& participant) const {
    UserIdentity* theirs = LyncIdentity(user);
    UserIdentity* ours = LyncIdentity(participant->GetUser());
    // Both can be the same object when the update carries the participant's own identity; there is
    // nothing to copy then.
    if (theirs == nullptr || ours == nullptr || theirs == ours) {
        return;
    }
    // The list only grows; each ID is listed once.
    if (ours->GetEndpointIds().size() < theirs->GetEndpointIds().size()) {
        ours->SetEndpointIds(theirs->GetEndpointIds());
    }
}

const EndpointMediaSession* LyncConference::EndpointsMedia_Update(
    const User& user, const ParticipantPtr& participant) const {
    // An update without media sessions says nothing about media: the stored sessions and IDs stay,
    // and the null result makes AudioMute_Update do nothing.
    if (user.mediaSessions.empty()) {
        return nullptr;
    }
    participant->SetMediaSessions(user.mediaSessions);
    // A session is active if its audio or its video has a mode other than KDMM_NONE; a session of
    // another type is never active.
    const auto active = [](const std::shared_ptr<User::MediaSession>& session) {
        const auto* media = dynamic_cast<const EndpointMediaSession*>(session.get());
        return media != nullptr && (media->audioMode != KDMM_NONE || media->videoMode != KDMM_NONE);
    };
    // The first session is the fallback. With several, the first active one wins: of an idle
    // session followed by one with audio, the second is chosen.
    std::shared_ptr<User::MediaSession> chosen = user.mediaSessions.front();
    if (user.mediaSessions.size() > 1) {
        for (const auto& session : user.mediaSessions) {
            if (active(session)) {
                chosen = session;
                break;
            }
        }
    }
    const auto* media = dynamic_cast<const EndpointMediaSession*>(chosen.get());
    UserIdentity* identity = LyncIdentity(participant->GetUser());
    if (media == nullptr || media->sessionGuid.empty() || identity == nullptr) {
        return nullptr;
    }
    // The identity holds the session and media IDs only while the chosen session is active; an
    // idle one clears them, so that no IDs of ended media linger.
    if (active(chosen)) {
        identity->avSessionGuid = media->sessionGuid;
        identity->audioMediaId = media->audioMediaId;
        identity->videoMediaId = media->videoMediaId;
    } else {
        identity->avSessionGuid.clear();
        identity->audioMediaId.clear();
        identity->videoMediaId.clear();
    }
    // The pointer refers to an object owned by the user's session list, so it must not be used
    // after that list is gone.
    return media;
}

void LyncConference::AudioMute_Update(const EndpointMediaSession* media,
                                      const ParticipantPtr& participant) {
    // Without audio the roster says nothing of the mute.
    if (media == nullptr || media->audioMode == KDMM_NONE ||
        !participant->apply_new_value_of_audio_mute_state(media->muted, KDPRC_Success, 0)) {
        return;
    }
    m_lyncLog.Debug("%s. The participant's audio is %s. URI = %s", "AudioMute_Update",
                    media->muted ? "muted" : "unmuted", participant->GetURI().c_str());
    if (media->muted) {
        // The focus blocks the audio: muted through it, by someone else.
        RaisePublic<MuteParticipantEvent>(participant, true, false, true, KDPRC_Success);
    } else {
        RaisePublic<UnmuteParticipantEvent>(participant, KDPRC_Success);
    }
}

void LyncConference::Hold_Update(const User& user, const ParticipantPtr& participant) {
    bool audioVideo = false;
    bool active = false;
    bool held = false;
    // All sessions are looked at, unlike in EndpointsMedia_Update, which settles on one. Those
    // without an audio or video ID do not count.
    for (const auto& session : user.mediaSessions) {
        const auto* media = dynamic_cast<const EndpointMediaSession*>(session.get());
        if (media == nullptr || (media->audioMediaId.empty() && media->videoMediaId.empty())) {
            continue;
        }
        audioVideo = true;
        active = active || media->audioMode != KDMM_NONE || media->videoMode != KDMM_NONE;
        held = held || media->onHold;
    }
    // One active session outweighs any held one. With the first session held and idle and the
    // second sending audio, held and active are both true, so the participant is not on hold.
    const bool onHold = held && !active;
    // Without any audio or video session the hold state is left as it was, and no event is raised.
    if (!audioVideo || !participant->apply_new_value_of_hold_state(onHold, KDPRC_Success, 0)) {
        return;
    }
    m_lyncLog.Debug("%s. The participant is %s. URI = %s", "Hold_Update",
                    onHold ? "on hold" : "resumed", participant->GetURI().c_str());
    if (onHold) {
        RaisePublic<HoldParticipantEvent>(participant, KDPRC_Success);
    } else {
        RaisePublic<ResumeParticipantEvent>(participant, KDPRC_Success);
    }
}

Conference::ParticipantPtr LyncConference::FindSelf() const {
    // Stays null while there is no collection or the local user is not in it yet;
    // DetermineAllowedActions then grants nothing.
    ParticipantPtr self;
    if (GetParticipants() != nullptr) {
        GetParticipants()->FindParticipantSelf(self);
    }
    return self;
}

bool LyncConference::IsOrganizer(const ParticipantPtr& participant) const {
    const std::string organizer = GetOrganizerURI();
    const auto& identity = participant->GetUser().identity;
    if (organizer.empty() || identity == nullptr || identity->GetUri().empty()) {
        return false;
    }
    // The organizer's identity has no endpoint IDs: only the URIs count.
    return UserIdentity(organizer).IsEqual(identity);
}

std::uint64_t LyncConference::DetermineAllowedActions(const ParticipantPtr& actor,
                                                      const ParticipantPtr& target) const {
    // The rights come from the actor's role alone: anyone but a presenter gets 0, that is, no
    // action on others.
    if (actor == nullptr || target == nullptr || !IsPresenter(actor->GetUser().privilege)) {
        return 0;
    }
    // Hold and resume are never granted on other participants.
    return IsOrganizer(target) ? kMuteActions : kMuteActions | kActionHangup;
}

std::uint64_t LyncConference::DetermineAllowedActionsByUserPrivilege(
    const ParticipantPtr& participant, const std::shared_ptr<User::Privilege>& privilege) const {
    if (participant == nullptr || privilege == nullptr) {
        return 0;
    }
    // The local user may do everything to itself, whatever its role.
    if (participant->IsSelf()) {
        return kEveryAction;
    }
    // The role in the privilege passed in is not read here. What counts is the privilege stored
    // for the local user, so that has to be up to date first.
    return DetermineAllowedActions(FindSelf(), participant);
}

void LyncConference::ParticipantState_Update(const ParticipantPtr& participant, const User& user,
                                             KDParticipantState state,
                                             KDParticipantReasonCode reason) {
    // Must run on the sequence that m_sequence stands for; participants and their identities are
    // changed here without a lock.
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (participant == nullptr) {
        return;
    }
    EndpointIDs_Update(user, participant);
    if (user.privilege != nullptr) {
        // Stored before the actions are worked out, since DetermineAllowedActions reads the role
        // from the participant and not from the update.
        participant->SetPrivilege(user.privilege);
    }
    participant->SetAllowedActions(
        DetermineAllowedActionsByUserPrivilege(participant, user.privilege));
    if (participant->IsSelf() && user.privilege != nullptr) {
        // The presenter role grants the lock control for good.
        if (IsPresenter(participant->GetUser().privilege)) {
            m_canModifyLock = true;
        }
        const std::shared_ptr<Participants>& participants = GetParticipants();
        // The local user's role decides what may be done to the others, so their actions are
        // worked out again. The local participant is skipped: its own were set above.
        for (unsigned i = 0; participants != nullptr && i < participants->GetCount(); ++i) {
            ParticipantPtr other;
            participants->GetItem(i, other);
            if (other != nullptr && other != participant) {
                other->SetAllowedActions(DetermineAllowedActions(participant, other));
            }
        }
    }

    // Taken before anything is applied, because the notification at the end needs the old state
    // next to the new one.
    const KDParticipantState previous = participant->GetState();
    // A new name is reported as a change from the state to itself. For a disconnected participant
    // the name is still applied, as that call comes first in the condition, but nothing is
    // reported.
    if (!user.displayName.empty() && participant->ApplyNewValueOfDisplayName(user.displayName, reason, 0) &&
        previous != KDPS_Disconnected) {
        ParticipantState_Applied(participant, previous, previous, KDPRC_Success);
    }
    // The inner call runs first and stores the sessions and media IDs; its result, possibly null,
    // feeds the mute update.
    AudioMute_Update(EndpointsMedia_Update(user, participant), participant);
    Hold_Update(user, participant);
    // The state comes last, so whoever is told of it finds name, media, mute and hold already
    // updated.
    if (participant->ApplyNewValueOfState(state, reason, 0)) {
        ParticipantState_Applied(participant, previous, state, reason);
    }
}

void LyncConference::OnParticipantSelfIsAddedToCollection(const ParticipantPtr& participant) {
    // The base class goes first; the local participant is then fetched from the collection instead
    // of using the argument.
    Conference::OnParticipantSelfIsAddedToCollection(participant);
    const std::shared_ptr<fsm::StateContextBase>& context = GetStateContext();
    const std::shared_ptr<EndpointCall> call = context != nullptr ? context->GetCall() : nullptr;
    const ParticipantPtr self = FindSelf();
    UserIdentity* identity = self != nullptr ? LyncIdentity(self->GetUser()) : nullptr;
    // The call's local address is taken as the alternate URI only once the call is established. It
    // is normalized, since it may differ in form from the URI the participant was added with.
    if (call != nullptr && identity != nullptr && call->GetState() == zor::sip::ESTABLISHED) {
        identity->SetAlternateUri(::SipUtils::NormalizeUri(UriOf(call->localAddress)));
    }
}

void LyncConference::OnNewValueOfParticipantAlternateURI(const ParticipantPtr& participant,
                                                         const std::string& uri) {
    // A missing participant or an identity of another type is passed over silently.
    if (UserIdentity* identity =
            participant != nullptr ? LyncIdentity(participant->GetUser()) : nullptr) {
        identity->SetAlternateUri(uri);
    }
}

void LyncConference::OnNewValueOfParticipantEndpointID(const ParticipantPtr& participant,
                                                       const std::string& endpointId) {
    if (UserIdentity* identity =
            participant != nullptr ? LyncIdentity(participant->GetUser()) : nullptr) {
        // Adds a single ID to those already known, whereas EndpointIDs_Update replaces the list as
        // a whole.
        identity->AddEndpointId(endpointId);
    }
}

}  // namespace conference
