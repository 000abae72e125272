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
class ParticipantIndex;
class ParticipantsHost;
class User;
namespace participants {
class OperationManager;
}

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
    // equal to the user's; looked up by the identities' index keys.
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

    events::GenericEventsSource m_events;
    zor::log::Category& m_log;
    std::weak_ptr<ParticipantsHost> m_conference;
    ParticipantPtr m_self;
    std::vector<ParticipantPtr> m_items;
    mutable ConferenceError m_error;
    std::shared_ptr<participants::OperationManager> m_manager;
    bool m_creationSuppressed = false;
    // The stored participants by their identities, refiled when one tells
    // of a change.
    std::shared_ptr<ParticipantIndex> m_index;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace conference
