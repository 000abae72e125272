#pragma once

// The Lync flavour's participant and conference-control operation
// managers. Each asks the context's conference service for the flavour's
// factory, has it make the operation and queues it through the base's
// Started: begun at once, executed at once when asked to (the
// conference's lock and mute-all), else on a later dispatcher turn (a
// participant's actions). An empty result is an action the flavour does
// not offer; nothing is queued then. Used on the engine's dispatcher
// thread, checked in debug builds; a manager that goes cancels the
// operations it has not seen end.

#include "conference/ConferenceControlOperationManager.h"
#include "conference/ParticipantOperationManager.h"

namespace conference::participant::lync {

class OperationManager : public conference::participant::OperationManager {
public:
    OperationManager();
    ~OperationManager() override;

    OperationPtr StartHoldAsync(const Context& context, const ParticipantPtr& participant,
                                bool executeNow) override;
    OperationPtr StartResumeAsync(const Context& context, const ParticipantPtr& participant,
                                  bool executeNow) override;
    OperationPtr StartHangupAsync(const Context& context, const ParticipantPtr& participant,
                                  bool executeNow) override;
    OperationPtr StartMuteAsync(const Context& context, const ParticipantPtr& participant,
                                bool executeNow) override;
    OperationPtr StartUnmuteAsync(const Context& context, const ParticipantPtr& participant,
                                  bool executeNow) override;
};

}  // namespace conference::participant::lync

namespace conference::lync {

class ConferenceControlOperationManager : public conference::ConferenceControlOperationManager {
public:
    ConferenceControlOperationManager();
    ~ConferenceControlOperationManager() override;

    OperationPtr StartConferenceLockAsync(const ContextPtr& context, bool executeNow) override;
    OperationPtr StartConferenceUnlockAsync(const ContextPtr& context, bool executeNow) override;
    OperationPtr StartMuteAllAsync(const ContextPtr& context, bool executeNow) override;
    OperationPtr StartUnmuteAllAsync(const ContextPtr& context, bool executeNow) override;
};

}  // namespace conference::lync
