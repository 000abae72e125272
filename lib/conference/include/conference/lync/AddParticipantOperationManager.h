#pragma once

// The Lync flavour's add-participant factory and manager. The factory
// chooses the operation class by invite method and, for a transfer, by the
// call's state, and has the context's conference hear what it makes. The
// manager refuses a second operation for a participant, chooses the invite
// method when the caller leaves it open, holds operations back until the
// conference is active, runs one dial-out at a time, and ends or keeps a
// transferred call once its transfer succeeded. Used on the engine's
// dispatcher thread, checked in debug builds; a manager that goes cancels
// the operations it has not seen end.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "conference/ParticipantsOperationFactory.h"
#include "conference/ParticipantsOperationManager.h"

namespace conference::participants::lync {

class OperationFactory : public conference::participants::OperationFactory {
public:
    ~OperationFactory() override;

    // Dial-out, invitation or any way; nothing for another method.
    OperationPtr NewInstanceOfAddParticipantAsync(const Context& context,
                                                  const ParticipantPtr& participant,
                                                  InviteMethod method) override;
    OperationPtr NewInstanceOfAddByDualTransferAsync(const Context& context,
                                                     const ParticipantPtr& participant,
                                                     const CallPtr& call,
                                                     InviteMethod method) override;
    // A ringing or locally held call: the ringing form; another established
    // one: the plain form; any other state: nothing.
    OperationPtr NewInstanceOfAddByTransferAsync(const Context& context,
                                                 const ParticipantPtr& participant,
                                                 const CallPtr& call, InviteMethod method) override;
    OperationPtr NewInstanceOfAddNonAVParticipantAsync(const Context& context,
                                                       const ParticipantPtr& participant,
                                                       InviteMethod method) override;
};

class OperationManager : public conference::participants::OperationManager {
public:
    OperationManager();
    ~OperationManager() override;

    // Applies CheckPrecondition: a dial-out waits while another executes.
    bool CanExecute() override;

    // NotChosen becomes a dial-out for a telephone address, else any way.
    OperationPtr StartAddParticipantAsync(const Context& context, const ParticipantPtr& participant,
                                          bool executeNow, InviteMethod method) override;
    OperationPtr StartAddNonAVParticipantAsync(const Context& context,
                                               const ParticipantPtr& participant, bool executeNow,
                                               InviteMethod method) override;
    // A call we placed to a telephone address through the registration's
    // proxy is replaced at the gateway; any other is held and transferred.
    OperationPtr StartAddByTransferAsync(const Context& context, const ParticipantPtr& participant,
                                         const CallPtr& call, bool executeNow,
                                         InviteMethod method) override;
    OperationPtr StartAddByDualTransferAsync(const Context& context,
                                             const ParticipantPtr& participant, const CallPtr& call,
                                             bool executeNow, InviteMethod method) override;

    // Every began operation, dial-outs one at a time; then the machine hears
    // that the adds have been let go.
    void ExecuteAllBegan() override;
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>& context,
                              const std::string& operationID,
                              const std::shared_ptr<conference::Participant>& participant,
                              KDParticipantReasonCode reason) override;

    // False while the last started operation is a dial-out and another
    // dial-out executes.
    virtual bool CheckPrecondition() const;
    OperationPtr FindParticipantOperationByID(const std::string& operationID) const;
    // The first dial-out not yet executing.
    OperationPtr FindFirstPendingParticipantDialOutOperation() const;
    std::size_t GetCountOfActiveDialOutOperations() const;

    // Whether the call was placed by us to a telephone address through the
    // registration's proxy (never what the peer says of itself).
    static bool IsPstnCallThroughProxy(const EndpointCall& call);

private:
    OperationPtr Run(const Context& context, const OperationPtr& operation, bool executeNow);

    InviteMethod m_lastInviteMethod = InviteMethod::NotChosen;
    // Every operation this manager registered on, swept from the queue or
    // not: a manager that goes leaves them all.
    std::vector<std::weak_ptr<fsm::AddParticipantOperation>> m_heard;
};

}  // namespace conference::participants::lync
