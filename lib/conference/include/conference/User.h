#pragma once

// One user of a conference as the conference engine reports it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conference/ParticipantTypes.h"

namespace conference {

class User {
public:
    // The parts each flavour implements. Always owned through shared
    // references made with the concrete type, hence no virtual destructor.
    class Identity {
    public:
        virtual std::string ToString() const = 0;
        // False for an identity of another flavour.
        virtual bool IsEqual(const std::shared_ptr<Identity>& other) const = 0;
        // True when the identity's key text is empty.
        virtual bool IsEmpty() const = 0;
        // A text that alone decides IsEqual between two identities that both
        // have one (equal exactly when the texts are); empty when none.
        virtual std::string_view MatchKey() const { return {}; }

        // The user's SIP URI as the engine reports it, the secure URI, and
        // the participant identifier (the participant's own, or the one the
        // engine reports).
        std::string uri;
        std::string secureUri;
        std::string id;

    protected:
        Identity() = default;
        Identity(const Identity&) = default;
        Identity& operator=(const Identity&) = default;
        ~Identity() = default;
    };
    class Privilege {
    public:
        virtual std::string ToString() const = 0;

    protected:
        ~Privilege() = default;
    };
    class MediaSession {
    public:
        virtual std::string ToString() const = 0;
        virtual bool IsEqual(const std::string& other) const = 0;

    protected:
        ~MediaSession() = default;
    };
    using MediaSessionCollection = std::vector<std::shared_ptr<MediaSession>>;

    // Copies share the identity, privilege and sessions.
    User() = default;
    User(const User&) = default;
    User& operator=(const User&) = default;

    // "DisplayName: ..." and, one per line, the identity and privilege when
    // set, the state, reason, the two flags as 1/0 and the media sessions.
    std::string ToString() const;

    std::shared_ptr<Identity> identity;
    std::string displayName;
    std::shared_ptr<Privilege> privilege;
    KDParticipantState state = kParticipantStateNotSet;
    KDParticipantReasonCode reasonCode = KDPRC_Success;
    MediaSessionCollection mediaSessions;
    bool isMaintainance = false;
    bool isHighPriority = false;
};

using UserCollection = std::vector<User>;

}  // namespace conference
