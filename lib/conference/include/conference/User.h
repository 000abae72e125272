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
        // Told when the fields an identity is compared by change. Held
        // weakly; called on the thread that changes the identity.
        class Watcher {
        public:
            virtual void OnIdentityChanged(const Identity& identity) = 0;

        protected:
            ~Watcher() = default;
        };
        // What index keys are wanted for: filing a stored identity, or
        // looking up the stored ones equal to a given identity.
        enum class KeyUse { Filing, Lookup };

        virtual std::string ToString() const = 0;
        // False for an identity of another flavour.
        virtual bool IsEqual(const std::shared_ptr<Identity>& other) const = 0;
        // True when the identity's key text is empty.
        virtual bool IsEmpty() const = 0;
        // Appends the texts an index files this identity under (Filing) or
        // looks it up by (Lookup): a stored identity is equal to a looked up
        // one only when they share a text. False, and nothing appended, when
        // the flavour gives none: such an identity is compared with every
        // other.
        virtual bool IndexKeys(KeyUse use, std::vector<std::string>& keys) const;

        // The user's SIP URI as the engine reports it, the secure URI, and
        // the participant identifier (the participant's own, or the one the
        // engine reports).
        const std::string& GetUri() const { return m_uri; }
        const std::string& GetSecureUri() const { return m_secureUri; }
        const std::string& GetId() const { return m_id; }
        // The setters tell the watchers.
        void SetUri(const std::string& value);
        void SetSecureUri(const std::string& value);
        void SetId(const std::string& value);
        // Tells the watchers that the compared fields changed.
        void NoteChanged() const;
        void Watch(const std::shared_ptr<Watcher>& watcher);
        void Unwatch(const Watcher* watcher);

    protected:
        Identity() = default;
        Identity(const Identity&) = default;
        Identity& operator=(const Identity&) = default;
        ~Identity() = default;

    private:
        std::string m_uri;
        std::string m_secureUri;
        std::string m_id;
        // Not copied with the identity: a copy has watchers of its own.
        class Watchers {
        public:
            Watchers() = default;
            Watchers(const Watchers&) {}
            Watchers& operator=(const Watchers&) { return *this; }
            std::vector<std::weak_ptr<Watcher>> list;
        };
        mutable Watchers m_watchers;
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
