#pragma once

// The manager of a conference's add-participant operations: it queues them
// while the conference is set up, begins and executes them in two phases,
// runs them at once while the conference is active, refuses a second one
// for a target that still has one, and lists the calls being transferred.
// The flavours derive from it and make the operations; every start here
// makes nothing. Used on the engine's dispatcher.

#include <memory>
#include <string>
#include <vector>

#include "conference/fsm/AddParticipantOperation.h"
#include "conference/fsm/AsyncOperationManager.h"
#include "conference/fsm/ParticipantOperationEventHandler.h"

class EndpointCall;

namespace conference {
class Participant;
}

namespace conference::participants {

class OperationManager
    : public fsm::AsyncOperationManager<std::shared_ptr<fsm::AddParticipantOperation>>,
      public fsm::events::ParticipantOperationEventHandlerDefaultImpl {
public:
    using Context = std::shared_ptr<fsm::StateContextBase>;
    using ParticipantPtr = std::shared_ptr<Participant>;
    using CallPtr = std::shared_ptr<EndpointCall>;
    using OperationPtr = std::shared_ptr<fsm::AddParticipantOperation>;
    using Operations = std::vector<OperationPtr>;
    using InviteMethod = fsm::AddParticipantOperation::InviteMethod;

    virtual OperationPtr StartAddParticipantAsync(const Context&, const ParticipantPtr&,
                                                  bool /*executeNow*/, InviteMethod) {
        return {};
    }
    virtual OperationPtr StartAddByDualTransferAsync(const Context&, const ParticipantPtr&,
                                                     const CallPtr&, bool /*executeNow*/,
                                                     InviteMethod) {
        return {};
    }
    virtual OperationPtr StartAddByTransferAsync(const Context&, const ParticipantPtr&,
                                                 const CallPtr&, bool /*executeNow*/,
                                                 InviteMethod) {
        return {};
    }
    virtual OperationPtr StartAddNonAVParticipantAsync(const Context&, const ParticipantPtr&,
                                                       bool /*executeNow*/, InviteMethod) {
        return {};
    }

    // The calls of the unfinished transfer operations, in queue order.
    virtual std::vector<CallPtr> GetTransferredCalls();
    // Begins every queued operation still Created.
    virtual void BeginQueued();
    // Executes every Began operation; one that waits for the conference to
    // be active only while it is.
    virtual void ExecuteAllBegan();
    // Whether an unfinished operation has `target`.
    virtual bool HasIncompleteAsyncOperationForTarget(const std::string& target) const;

    // The same walks over any list of add operations.
    static void BeginQueued(const Operations& operations);
    static std::vector<CallPtr> GetTransferredCalls(const Operations& operations);

    void SetStateContext(const Context& context) { m_context = context; }
    Context GetStateContext() const { return m_context.lock(); }

protected:
    // The pattern the flavours share once they have made `operation` for a
    // target without an unfinished one: queued and run while the context's
    // conference is active, else appended unbegun for the setup phases.
    void Queue(const Context& context, const OperationPtr& operation, bool executeNow,
               bool holdBegin = false);
    static bool IsActive(const Context& context);

private:
    std::weak_ptr<fsm::StateContextBase> m_context;
};

}  // namespace conference::participants
