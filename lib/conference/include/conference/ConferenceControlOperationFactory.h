#pragma once

// Makes the operations on a whole conference for its flavour; the
// conference-control operation manager asks it and queues what it makes.
// Every make here makes nothing: a flavour overrides what its engine can do.

#include <memory>
#include <string>
#include <vector>

#include "conference/fsm/AsyncOperation.h"

namespace conference {

class ConferenceControlOperationFactory {
public:
    using Context = std::shared_ptr<fsm::StateContextBase>;
    using OperationPtr = std::shared_ptr<fsm::AsyncOperation>;
    // Shared with the operation, which fills it.
    using Layouts = std::shared_ptr<std::vector<std::string>>;

    virtual ~ConferenceControlOperationFactory() = default;

    virtual OperationPtr NewInstanceOfConferenceLock(const Context&) { return {}; }
    virtual OperationPtr NewInstanceOfConferenceUnlock(const Context&) { return {}; }
    virtual OperationPtr NewInstanceOfMuteAll(const Context&) { return {}; }
    virtual OperationPtr NewInstanceOfUnmuteAll(const Context&) { return {}; }
    virtual OperationPtr NewInstanceOfRefreshVideoLayouts(const Context&, const Layouts&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfSwitchToAutoVideoLayoutMode(const Context&) { return {}; }
    virtual OperationPtr NewInstanceOfSwitchToCustomVideoLayoutMode(const Context&) { return {}; }
    virtual OperationPtr NewInstanceOfSetLayout(const Context&, const std::string& /*layout*/) {
        return {};
    }
};

}  // namespace conference
