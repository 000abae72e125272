#pragma once

// The queue of one conference's control operations (mute all, unmute all,
// lock, unlock) in start order. The flavours derive from it and make the
// operations; this one makes none. Used on the engine's dispatcher thread.

#include <memory>
#include <string>
#include <vector>

#include "conference/fsm/AsyncOperation.h"
#include "conference/fsm/AsyncOperationManager.h"

namespace conference {

namespace fsm {
class StateContextBase;
}

class ConferenceControlOperationManager
    : public fsm::AsyncOperationManager<std::shared_ptr<fsm::AsyncOperation>> {
public:
    using OperationPtr = std::shared_ptr<fsm::AsyncOperation>;
    using ContextPtr = std::shared_ptr<fsm::StateContextBase>;

    // Each gives the queued operation, or null when the flavour cannot do it.
    virtual OperationPtr StartMuteAllAsync(const ContextPtr& /*context*/, bool /*beginNow*/) {
        return nullptr;
    }
    virtual OperationPtr StartUnmuteAllAsync(const ContextPtr& /*context*/, bool /*beginNow*/) {
        return nullptr;
    }
    virtual OperationPtr StartConferenceLockAsync(const ContextPtr& /*context*/,
                                                  bool /*beginNow*/) {
        return nullptr;
    }
    virtual OperationPtr StartConferenceUnlockAsync(const ContextPtr& /*context*/,
                                                    bool /*beginNow*/) {
        return nullptr;
    }

    // The video layout operations of a flavour whose engine has them. The
    // refresh writes the names of the engine's layouts into `layouts`,
    // which it keeps alive until it ends.
    virtual OperationPtr StartSwitchToAutoVideoLayoutModeAsync(const ContextPtr& /*context*/,
                                                               bool /*beginNow*/) {
        return nullptr;
    }
    virtual OperationPtr StartSwitchToCustomVideoLayoutModeAsync(const ContextPtr& /*context*/,
                                                                 bool /*beginNow*/) {
        return nullptr;
    }
    virtual OperationPtr StartRefreshVideoLayoutsAsync(
        const ContextPtr& /*context*/,
        const std::shared_ptr<std::vector<std::string>>& /*layouts*/, bool /*beginNow*/) {
        return nullptr;
    }
    virtual OperationPtr StartSetLayoutAsync(const ContextPtr& /*context*/,
                                             const std::string& /*layout*/, bool /*beginNow*/) {
        return nullptr;
    }
    // No operation of the list is unfinished.
    bool AllFinished() const {
        for (const OperationPtr& operation : GetOperations()) {
            if (!operation->IsFinished()) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace conference
