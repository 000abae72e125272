#pragma once

// The Lync flavour's participant and conference-control operation
// factories. Each makes the Lync operation for a request and has the
// context's conference hear its completion; what the flavour does not
// offer (self video, broadcast, layouts, notifications, tagging,
// highlighting, clicks, languages) stays the base's empty result, as does
// any request without a context. Stateless; used on the engine's
// dispatcher thread.

#include "conference/ConferenceControlOperationFactory.h"
#include "conference/ParticipantOperationFactory.h"

namespace conference::participant::lync {

class OperationFactory : public conference::participant::OperationFactory {
public:
    ~OperationFactory() override;

    OperationPtr NewInstanceOfHoldAsync(const Context& context,
                                        const ParticipantPtr& participant) override;
    OperationPtr NewInstanceOfResumeAsync(const Context& context,
                                          const ParticipantPtr& participant) override;
    OperationPtr NewInstanceOfHangupAsync(const Context& context,
                                          const ParticipantPtr& participant) override;
    OperationPtr NewInstanceOfMuteAsync(const Context& context,
                                        const ParticipantPtr& participant) override;
    OperationPtr NewInstanceOfUnmuteAsync(const Context& context,
                                          const ParticipantPtr& participant) override;
};

}  // namespace conference::participant::lync

namespace conference::lync {

class ConferenceControlOperationFactory : public conference::ConferenceControlOperationFactory {
public:
    ~ConferenceControlOperationFactory() override;

    OperationPtr NewInstanceOfConferenceLock(const Context& context) override;
    OperationPtr NewInstanceOfConferenceUnlock(const Context& context) override;
    OperationPtr NewInstanceOfMuteAll(const Context& context) override;
    OperationPtr NewInstanceOfUnmuteAll(const Context& context) override;
};

}  // namespace conference::lync
