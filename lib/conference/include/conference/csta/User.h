#pragma once

// The CSTA forms of a conference user's identity, privilege and media
// session, the builder of users from what a CSTA conference engine reports,
// and the actions a privilege allows on participants.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conference/ParticipantTypes.h"
#include "conference/User.h"
#include "conference/csta/responses/SupportedFeatures.h"

namespace conference::csta {

// Who a user is as the engine knows it; above all the call ID of the user's
// connection, by which CSTA events name participants.
class UserIdentity : public User::Identity {
public:
    explicit UserIdentity(const std::string& callId);
    UserIdentity(const std::string& uri, const std::string& callId);
    // A copy has no watchers; assigning over a watched identity would change
    // its keys unseen, so identities are not assigned.
    UserIdentity(const UserIdentity&) = default;
    UserIdentity& operator=(const UserIdentity&) = delete;

    // "URI: ... Secure URI: ... Call ID: ...", a URI's password masked.
    std::string ToString() const override;
    // Equal call IDs decide when both are set, then equal IDs when both are
    // set, then the URIs (this URI against the other's, this secure URI
    // against the other's URI and secure URI). False for another flavour's
    // identity.
    bool IsEqual(const std::shared_ptr<User::Identity>& other) const override;
    // True when the call ID is empty.
    bool IsEmpty() const override;
    // The call ID, the ID and a text of each URI that equal URIs share,
    // for lookups and filing alike.
    bool IndexKeys(KeyUse use, std::vector<std::string>& keys) const override;
    const std::string& GetCallId() const { return m_callId; }
    void SetCallId(const std::string& value);

    // Both texts are SIP or SIPS URIs that RFC 3261 19.1.4 holds equivalent.
    bool IsUriEqual(const std::string& a, const std::string& b) const;

private:
    std::string m_callId;
};

// What the local user may do to connections in the conference.
class UserPrivilege : public User::Privilege {
public:
    UserPrivilege() = default;
    UserPrivilege(bool clearConnection, bool holdCall, bool makeCall, bool retrieveCall);

    // "Clear Connection Permitted: 1, Hold Call Permitted: 0, ..." in the
    // order of the members.
    std::string ToString() const override;

    bool clearConnectionPermitted = false;
    bool holdCallPermitted = false;
    bool makeCallPermitted = false;
    bool retrieveCallPermitted = false;
};

// A media session named by a call ID.
class CallMediaSession : public User::MediaSession {
public:
    CallMediaSession() = default;
    explicit CallMediaSession(const std::string& callId);

    // "Call ID: ...".
    std::string ToString() const override;
    // The call ID equals the text exactly.
    bool IsEqual(const std::string& other) const override;

    std::string callId;
};

// Users made from CSTA data; each has reason 0 and, unless given, no
// display name, privilege or sessions and both marks false.
struct UserBuilder {
    // An established connection: identity (uri, callId) and all the rest.
    static User BuildUser(const std::string& uri, const std::string& displayName,
                          KDParticipantState state, const std::shared_ptr<UserPrivilege>& privilege,
                          const std::string& callId, const User::MediaSessionCollection& sessions,
                          bool maintenance, bool highPriority);
    // A participant of the conference: identity (uri, "").
    static User BuildUser(const std::string& uri, const std::string& displayName,
                          KDParticipantState state);
    // A connection known by its call ID.
    static User BuildUser(const std::string& callId, KDParticipantState state);
    // Changed media of a connection; the state stays unset.
    static User BuildUser(const std::string& callId, const User::MediaSessionCollection& sessions);
};

// The bits of a participant's allowed actions.
inline constexpr std::uint64_t kActionHold = 1;
inline constexpr std::uint64_t kActionResume = 2;
inline constexpr std::uint64_t kActionHangup = 4;
inline constexpr std::uint64_t kActionMute = 8;
inline constexpr std::uint64_t kActionUnmute = 16;
inline constexpr std::uint64_t kAllActions =
    kActionHold | kActionResume | kActionHangup | kActionMute | kActionUnmute;

// The actions on the local user's own participant: mute and unmute, hang-up
// when clearing is permitted, and every action while the engine marks the
// user high priority.
std::uint64_t OwnParticipantActions(const UserPrivilege& privilege, bool highPriority);

// The actions on another participant, from the own participant's privilege
// and the features in force.
std::uint64_t OtherParticipantActions(const UserPrivilege& ownPrivilege,
                                      const responses::SupportedFeatures& features);

// The features in force: those the engine announced and, only while the
// engine marks the local user high priority, the moderator's muting, monitor
// stop and lock. Derived from the latest report, so a report that clears the
// mark takes the elevation back.
responses::SupportedFeatures FeaturesInForce(const responses::SupportedFeatures& announced,
                                             bool ownHighPriority);

}  // namespace conference::csta
