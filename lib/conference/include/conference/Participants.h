#pragma once

// The participants of one conference, and where they are added: the local
// user itself, a party dialled out to, a call transferred in, or a
// two-party call escalated into the conference. Each add is checked here,
// then run by the collection's operation manager; the participant enters
// the collection when the conference reports it. Used on the engine's
// default dispatcher.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conference/ConferenceError.h"
#include "conference/ParticipantsEventHandler.h"
#include "zor/base/EventSource.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceGuard.h"

class EndpointCall;

namespace zor::log {
class Category;
}

namespace conference {

class Conference;
class Participant;
class ParticipantsHost;
class User;
namespace participants {
class OperationManager;
}
namespace lync {
class UserIdentity;
class UserIndex;
}  // namespace lync

class Participants
    : public zor::base::NonCopyable,
      public events::GenericEventsSource::EventsHandlerAdapter<ParticipantsEventHandler*> {
public:
    using ParticipantsEvents =
        events::GenericEventsSource::EventsHandlerAdapter<ParticipantsEventHandler*>;
    using ParticipantPtr = std::shared_ptr<Participant>;
    using CallPtr = std::shared_ptr<EndpointCall>;

    // Holds the conference weakly; the manager comes from its service.
    explicit Participants(const std::shared_ptr<ParticipantsHost>& conference);
    ~Participants() override;

    // Cancels the unfinished add operations, terminates every participant
    // (they stay counted), drops the conference and every handler.
    void Terminate();

    unsigned GetCount() const;
    void GetItem(unsigned index, ParticipantPtr& participant) const;
    void GetItem(const std::string& id, ParticipantPtr& participant) const;
    ParticipantPtr GetParticipant(const std::string& id) const;
    // The self participant's identity URI, or "" and null.
    std::string FindParticipantSelf(ParticipantPtr& participant) const;
    // The first participant, in the collection's order, whose identity is
    // equal to the user's; looked up by match key when the user's identity
    // has one.
    ParticipantPtr FindParticipant(const User& user, bool skipDisconnected) const;
    std::vector<CallPtr> GetTransferredCalls() const;

    // ---- adds: true when an add was started; broken rules throw
    bool AddSelf();
    bool AddSelfDialOut();
    bool AddByTransfer(const CallPtr& call);
    bool AddByTransfer(const std::string& callId);
    bool AddByDualTransfer(const CallPtr& call);
    bool AddByDualTransfer(const std::string& callId);
    bool AddParticipant(const std::string& uri, const std::optional<std::string>& displayName);
    bool AddNonAVParticipant(const std::string& uri, const std::optional<std::string>& displayName);
    bool AddDialInParticipant(const std::string& uri,
                              const std::optional<std::string>& displayName);

    // A participant the conference reports: stored and announced.
    ParticipantPtr AddParticipant(const std::string& uri, const std::string& displayName, bool,
                                  bool isSelf, bool isMaintainance, bool isHighPriority);
    ParticipantPtr AddParticipant(const CallPtr& call, bool);

    void RemoveParticipant(const ParticipantPtr& participant);
    void RemoveParticipant(const std::string& id);

    // Adds the local user without the checks; false when it is there.
    bool AddSelfInternal();
    bool IsAddSelfAllowed() const;
    // 0, or the code of the broken rule (thrown when `throwing`).
    long CheckIsAddParticipantAllowed(bool throwing) const;

    void GetItem_ValidateParameters(unsigned index) const;
    void GetItem_ValidateParameters(const std::string& id) const;
    void AddSelf_Validate() const;
    void AddByTransfer_Validate(const CallPtr& call) const;
    void AddByTransfer_Validate(const std::string& callId) const;
    void AddByDualTransfer_Validate(const CallPtr& call) const;
    void AddByDualTransfer_Validate(const std::string& callId) const;
    void AddParticipant_ValidateParameters(const std::string& uri) const;

    const std::shared_ptr<participants::OperationManager>& GetOperationManager() const {
        return m_manager;
    }
    const ConferenceError& GetError() const { return m_error; }

private:
    ParticipantPtr CreateParticipant(const std::string& uri, const std::string& displayName, bool,
                                     bool isSelf, bool isMaintainance, bool isHighPriority);
    ParticipantPtr CreateParticipant(const CallPtr& call, bool);
    // Made with creation suppressed, so neither stored nor announced.
    ParticipantPtr CreatePlaceholder(const CallPtr& call);
    ParticipantPtr CreatePlaceholder(const std::string& uri, const std::string& displayName);
    CallPtr FindCall(const std::string& callId) const;
    // The dialled add, with or without audio and video.
    bool AddByAddress(const std::string& uri, const std::optional<std::string>& displayName,
                      bool withoutMedia);
    void FireParticipantCreatedEvent(const std::shared_ptr<Conference>& conference,
                                     const ParticipantPtr& participant);
    void FireParticipantRemovedEvent(const std::shared_ptr<Conference>& conference,
                                     const ParticipantPtr& participant);
    void WriteCount() const;
    // Null, a remote conference's, or in a state that cannot be escalated.
    void CheckEscalatedCall(const CallPtr& call) const;
    [[noreturn]] void Fail(const zor::base::Exception& exception) const;

    // The index of the stored participants by their identity's match key.
    struct Filed {
        ParticipantPtr participant;
        std::uint64_t order = 0;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    using KeyIndex = std::unordered_map<std::string, std::vector<Filed>, KeyHash, std::equal_to<>>;
    void File(Filed filed) const;
    void Unfile(const Participant* participant);
    // Files the keyless entries that have got a key since.
    void FileNewlyKeyed() const;
    // Files every stored participant anew.
    void Refile() const;
    ParticipantPtr FindByKey(std::string_view key, const User& user, bool skipDisconnected) const;
    // Brings the index of the stored identities' other parts up to date:
    // appended participants and changed identities are filed, a changed
    // order files them all anew.
    void SyncIdentities() const;

    events::GenericEventsSource m_events;
    zor::log::Category& m_log;
    std::weak_ptr<ParticipantsHost> m_conference;
    ParticipantPtr m_self;
    std::vector<ParticipantPtr> m_items;
    mutable ConferenceError m_error;
    std::shared_ptr<participants::OperationManager> m_manager;
    bool m_creationSuppressed = false;
    // Each list in the collection's order. A key set since filing (a
    // participant's call ID when the conference learns it) is filed at the
    // next keyed lookup; one changed to another text is refiled when its old
    // list is looked through, or when a keyed lookup misses.
    mutable KeyIndex m_byKey;
    mutable std::vector<Filed> m_keyless;
    mutable std::uint64_t m_nextOrder = 0;
    // Each stored participant's identity as last filed in m_identities, in
    // the collection's order; held, so that its address is not taken by
    // another, and its Lync parts copied, since identities change in place.
    struct Seen {
        const Participant* participant = nullptr;
        std::shared_ptr<const void> identity;
        const lync::UserIdentity* lyncIdentity = nullptr;
        std::string uri;
        std::string alternateUri;
        std::vector<std::string> endpointIds;
    };
    mutable std::vector<Seen> m_seen;
    mutable std::unique_ptr<lync::UserIndex> m_identities;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace conference
