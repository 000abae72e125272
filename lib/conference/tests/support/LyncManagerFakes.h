/*
 * Lets the Lync operation managers and factories run against a fake service and a fake conference,
 * with outcomes read back as lines of text. A test passes the service, and an endpoint if it needs
 * one, to the conference, whose completion callbacks then append to a vector the test owns.
 * Factories are shared members a test can replace, while managers are made anew on each request.
 * The endpoint base and the journal are held by reference, so both must outlive the objects built
 * on them.
 */
#pragma once

// A conference service of the Lync flavour as far as its operations go: it
// hands out the Lync participant and control factories and makes the Lync
// managers; and a conference that journals the completions it hears. Used
// on the dispatcher thread that makes them.

#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "conference/ConferenceControlOperationManager.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/Participant.h"
#include "conference/lync/OperationFactories.h"
#include "conference/lync/OperationManagers.h"

namespace conference::test {

// An endpoint base as the conference model sees it, with no conference
// collections.
class BareConferencing : public IConferenceEndpoint {
public:
    explicit BareConferencing(EndpointBase& base) : m_base(base) {}
    EndpointBase& GetEndpointBase() override { return m_base; }
    const EndpointBase& GetEndpointBase() const override { return m_base; }
    // Null here and from the services getter below, so code run over this endpoint must cope with
    // having neither.
    std::shared_ptr<Conferences> GetConferenceCollection() const override { return nullptr; }
    std::shared_ptr<ConferenceServices> GetConferenceServices() const override { return nullptr; }
    bool HasActiveConf(const Conference*) const override { return false; }

private:
    EndpointBase& m_base;
};

class LyncOperationsService : public FakeConferenceService {
public:
    // The endpoint given here is separate from the one the conference takes; passing it to one
    // does not give it to the other.
    explicit LyncOperationsService(IConferenceEndpoint* endpoint = nullptr)
        : FakeConferenceService("sip:focus@example.com", KDCST_Lync, endpoint) {}

    // Hands out whatever the public member holds now: assigning another factory affects later
    // calls, while a pointer fetched earlier still refers to the old one.
    std::shared_ptr<participant::OperationFactory> GetParticipantOperationFactory() const override {
        return participantFactory;
    }
    std::shared_ptr<ConferenceControlOperationFactory> GetConferenceControlOperationFactory()
        const override {
        return controlFactory;
    }
    std::shared_ptr<participant::OperationManager> NewParticipantOperationManager() const override {
        // Recorded so a test can reach the manager; a second call overwrites the record, so with
        // two conferences fetch the first manager before making the second.
        lastParticipantManager = std::make_shared<participant::lync::OperationManager>();
        return lastParticipantManager;
    }
    std::shared_ptr<ConferenceControlOperationManager> NewConferenceControlOperationManager()
        const override {
        return std::make_shared<lync::ConferenceControlOperationManager>();
    }

    std::shared_ptr<participant::OperationFactory> participantFactory =
        std::make_shared<participant::lync::OperationFactory>();
    std::shared_ptr<ConferenceControlOperationFactory> controlFactory =
        std::make_shared<lync::ConferenceControlOperationFactory>();
    // The participant manager made last.
    mutable std::shared_ptr<participant::OperationManager> lastParticipantManager;
};

// Journals each completion as "<what> <participant> <reason> <value>" or
// "lock <lock> <reason>".
class HearingLyncConference : public FakeConference {
public:
    // The id is fixed at "c1", so two of these conferences cannot be told apart by id.
    HearingLyncConference(const std::shared_ptr<ConferenceService>& service,
                          std::vector<std::string>& journal,
                          IConferenceEndpoint* endpoint = nullptr)
        : FakeConference(endpoint, service, "c1"), m_journal(journal) {}

    void SetCanModifyLock(bool can) { m_canModifyLock = can; }
    const std::shared_ptr<ConferenceControlOperationManager>& ControlManager() const {
        return GetControlOperationManager();
    }

    void on_participant_hold_operation_completed(const ParticipantPtr& participant,
                                                 KDParticipantReasonCode reason,
                                                 long value) override {
        Note("hold", participant, reason, value);
    }
    void on_participant_mute_operation_completed(const ParticipantPtr& participant,
                                                 KDParticipantReasonCode reason,
                                                 long value) override {
        Note("mute", participant, reason, value);
    }
    void OnParticipantStateChangesOperationCompleted(const ParticipantPtr& participant,
                                                     KDParticipantState /*state*/,
                                                     KDParticipantReasonCode reason,
                                                     long value) override {
        // The state is dropped, so the line reads "hangup" whichever participant state was
        // reported.
        Note("hangup", participant, reason, value);
    }
    void OnConferenceLockChangesOperationCompleted(bool lock,
                                                   KDConferenceControlReasonCode reason) override {
        // The bool prints as a digit: locking with reason 0 gives "lock 1 0", unlocking "lock 0
        // 0".
        m_journal.push_back("lock " + std::to_string(lock) + " " + std::to_string(reason));
    }

private:
    void Note(const char* what, const ParticipantPtr& participant, long reason, long value) {
        m_journal.push_back(std::string(what) + " " + participant->GetURI() + " " +
                            std::to_string(reason) + " " + std::to_string(value));
    }
    // Conferences given the same vector interleave their lines in the order the completions
    // arrive.
    std::vector<std::string>& m_journal;
};

}  // namespace conference::test
