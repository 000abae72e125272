#pragma once

// The conference of the Lync flavour: a focus conference whose roster comes
// as conference-info documents. Adds to the base the organizer from the
// roster, the call an invitation belongs to, the actions the local user's
// role allows on each participant, and each roster user applied to its
// participant (display name, state, endpoint IDs, media IDs).
//
// Made by the Lync conference factory, always under shared ownership; used
// on the engine's default dispatcher.

#include <cstdint>
#include <memory>
#include <string>

#include "conference/Conference.h"

namespace zor::log {
class Category;
}

namespace conference {

namespace fsm::lync {
class ConferenceStateContext;
}

namespace lync {
class EndpointMediaSession;
}

class LyncConference : public Conference {
public:
    // The role the local user asks for when it adds itself.
    static const char* const USER_ROLE;
    static const char* const USER_ROLE_PRESENTER;
    static const char* const USER_ROLE_ATTENDEE;

    // The allowed-actions bits.
    static constexpr std::uint64_t kActionHold = 1;
    static constexpr std::uint64_t kActionResume = 2;
    static constexpr std::uint64_t kActionHangup = 4;
    static constexpr std::uint64_t kActionMute = 8;
    static constexpr std::uint64_t kActionUnmute = 16;

    LyncConference(IConferenceEndpoint* endpoint, const std::shared_ptr<ConferenceService>& service,
                   const SipAddress& localAddress, const std::string& id,
                   const std::string& conversationId);
    ~LyncConference() override;

    // The base's, then the self participant's alternate URI becomes the
    // normalised local URI of the established conference call.
    void OnParticipantSelfIsAddedToCollection(const ParticipantPtr& participant) override;
    // From the conference information of the Lync context; empty without a
    // machine, a Lync context or a record.
    std::string GetOrganizerURI() const override;
    std::string GetOrganizerDisplayName() const override;
    // The correlated call of an incoming context, or empty.
    virtual std::shared_ptr<EndpointCall> GetCorrelatedCall() const;
    // Self: 31; another participant: what the self participant's role
    // allows on it (see DetermineAllowedActions); no privilege: 0.
    std::uint64_t DetermineAllowedActionsByUserPrivilege(
        const ParticipantPtr& participant,
        const std::shared_ptr<User::Privilege>& privilege) const override;

    // What a presenter may do to `target`: mute and unmute the organizer,
    // also hang up anyone else; an attendee nothing.
    std::uint64_t DetermineAllowedActions(const ParticipantPtr& actor,
                                          const ParticipantPtr& target) const;

    // The internal reports of the add-participant operations.
    void OnNewValueOfParticipantAlternateURI(const ParticipantPtr& participant,
                                             const std::string& uri) override;
    // Listed once.
    void OnNewValueOfParticipantEndpointID(const ParticipantPtr& participant,
                                           const std::string& endpointId) override;

    // The state context as the Lync one, or null.
    std::shared_ptr<fsm::lync::ConferenceStateContext> GetLyncStateContext() const;

    // Whether the user is the local user: its URI equals the local
    // address's URI (RFC 3261 equality, "sip:" optional).
    bool IsLocalUser(const User& user) const;

protected:
    // A pending Lync user named by the URI (of a name-addr, its URI); the
    // participant ID is not used.
    User BuildUser(const std::string& id, const std::string& uri,
                   const std::string& displayName) override;
    // Null, adding nothing, for a user without identity URI.
    ParticipantPtr AddParticipant(const User& user) override;
    // Endpoint IDs, privilege, allowed actions, display name, media IDs,
    // audio mute and state from the user; a self update recomputes every other
    // participant's allowed actions.
    void ParticipantState_Update(const ParticipantPtr& participant, const User& user,
                                 KDParticipantState state, KDParticipantReasonCode reason) override;

private:
    fsm::lync::ConferenceStateContext* GetLyncContext() const;
    void EndpointIDs_Update(const User& user, const ParticipantPtr& participant) const;
    // The session chosen as the user's audio-video one; null when none is.
    const lync::EndpointMediaSession* EndpointsMedia_Update(const User& user,
                                                           const ParticipantPtr& participant) const;
    // The chosen session's audio mute becomes the participant's, announced
    // when it changes; a session without audio changes nothing.
    void AudioMute_Update(const lync::EndpointMediaSession* media,
                          const ParticipantPtr& participant);
    // The user is on hold when none of its audio-video endpoints sends or
    // receives and one of them is held (both media blocked and inactive);
    // announced when it changes. A user without audio-video endpoints
    // changes nothing.
    void Hold_Update(const User& user, const ParticipantPtr& participant);
    ParticipantPtr FindSelf() const;
    // Whether the organizer's URI names `participant` (RFC 3261 equality).
    bool IsOrganizer(const ParticipantPtr& participant) const;

    zor::log::Category& m_lyncLog;
};

}  // namespace conference
