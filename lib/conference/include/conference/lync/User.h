#pragma once

// The Lync forms of a conference user's identity, privilege and per-endpoint
// media session, and the builders of users from a focus's roster.

#include <memory>
#include <string>
#include <vector>

#include "conference/ParticipantTypes.h"
#include "conference/User.h"
#include "zor/endpoint/MediaModes.h"

namespace conference::lync {

// The user's role in the conference as the focus sent it ("presenter", ...).
class UserPrivilege : public User::Privilege {
public:
    UserPrivilege() = default;
    explicit UserPrivilege(const std::string& role);

    // "Role: " and the role.
    std::string ToString() const override;

    std::string role;
};

// One endpoint of a user: its GUID, the modes and IDs of its audio and video.
class EndpointMediaSession : public User::MediaSession {
public:
    EndpointMediaSession() = default;
    explicit EndpointMediaSession(const std::string& sessionGuid);

    // "Session GUID: <guid>Audi oMedia ID: <id>Video Media ID: <id>".
    std::string ToString() const override;
    // The GUID equals the text exactly.
    bool IsEqual(const std::string& other) const override;

    KDMediaMode audioMode = KDMM_NONE;
    KDMediaMode videoMode = KDMM_NONE;
    std::string sessionGuid;
    std::string audioMediaId;
    std::string videoMediaId;
    bool muted = false;
    bool onHold = false;
};

// Who a user is in the roster: the SIP URI and the entities of its endpoints.
class UserIdentity : public User::Identity {
public:
    explicit UserIdentity(const std::string& uri);
    explicit UserIdentity(const std::vector<std::string>& endpointIds);
    UserIdentity(const std::string& uri, const std::vector<std::string>& endpointIds);
    // A copy has no watchers; assigning over a watched identity would change
    // its keys unseen, so identities are not assigned.
    UserIdentity(const UserIdentity&) = default;
    UserIdentity& operator=(const UserIdentity&) = delete;

    // "URI: <uri>Alternate URI: <alt>" then ", EndpointID[i]: <id>" for each.
    std::string ToString() const override;
    // A shared endpoint ID (an empty one is none), or this URI or alternate
    // URI equal to the other's URI once each is cut at its first ";" ("sip:"
    // assumed when no scheme is written): equal texts, or SIP URIs RFC 3261
    // holds equivalent. False for another flavour's identity.
    bool IsEqual(const std::shared_ptr<User::Identity>& other) const override;
    // True when the URI is empty.
    bool IsEmpty() const override;

    // Each endpoint ID and the address key of the URI and, when filing, of
    // the alternate URI (ConferenceInfoUtilities::AddressKey).
    bool IndexKeys(KeyUse use, std::vector<std::string>& keys) const override;

    const std::string& GetAlternateUri() const { return m_alternateUri; }
    const std::vector<std::string>& GetEndpointIds() const { return m_endpointIds; }
    // Appends the ID unless it is already listed.
    void AddEndpointId(const std::string& endpointId);
    // The IDs without repeats, in their order.
    void SetEndpointIds(const std::vector<std::string>& ids);
    void SetAlternateUri(const std::string& value);

    // The user's active audio/video endpoint, filled from its sessions.
    std::string avSessionGuid;
    std::string audioMediaId;
    std::string videoMediaId;

private:
    std::string m_alternateUri;
    std::vector<std::string> m_endpointIds;
};

// Users with reason 0 and both marks false.
struct UserBuilder {
    // A roster user: identity (uri, endpointIds), everything else as given.
    static User BuildUser(const std::string& uri, const std::string& displayName,
                          KDParticipantState state, const std::shared_ptr<UserPrivilege>& privilege,
                          const std::vector<std::string>& endpointIds,
                          const User::MediaSessionCollection& sessions);
    // A locally made user: identity (uri) with the normalised URI as its
    // alternate URI; no privilege, no sessions.
    static User BuildUser(const std::string& uri, const std::string& displayName,
                          KDParticipantState state);
};

}  // namespace conference::lync
