#include "conference/lync/OperationFactories.h"

#include <memory>
#include <utility>

#include "conference/Conference.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/lync/ConferenceControlOperations.h"
#include "conference/lync/ParticipantOperations.h"

namespace conference {

namespace {

using Context = std::shared_ptr<fsm::StateContextBase>;

// The operation for a context, heard by the context's conference when it
// has one; nothing without a context.
template <class Operation, class... Args>
std::shared_ptr<Operation> Make(const Context& context, Args&&... args) {
    if (!context) {
        return nullptr;
    }
    auto operation = std::make_shared<Operation>(context, std::forward<Args>(args)...);
    if (Conference* conference = context->GetConference()) {
        operation->Operation::Events::AddHandler(conference->GetStateEventHandler());
    }
    return operation;
}

}  // namespace

namespace participant::lync {

OperationFactory::~OperationFactory() = default;

OperationFactory::OperationPtr OperationFactory::NewInstanceOfHoldAsync(
    const Context& context, const ParticipantPtr& participant) {
    return Make<HoldParticipantAsync>(context, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfResumeAsync(
    const Context& context, const ParticipantPtr& participant) {
    return Make<ResumeParticipantAsync>(context, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfHangupAsync(
    const Context& context, const ParticipantPtr& participant) {
    return Make<HangupParticipantAsync>(context, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfMuteAsync(
    const Context& context, const ParticipantPtr& participant) {
    return Make<MuteParticipantAsync>(context, participant);
}

OperationFactory::OperationPtr OperationFactory::NewInstanceOfUnmuteAsync(
    const Context& context, const ParticipantPtr& participant) {
    return Make<UnmuteParticipantAsync>(context, participant);
}

}  // namespace participant::lync

namespace lync {

namespace ctl = conference::control::lync;

ConferenceControlOperationFactory::~ConferenceControlOperationFactory() = default;

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfConferenceLock(const Context& context) {
    return Make<ctl::ModifyConferenceLockAsync>(context, true);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfConferenceUnlock(const Context& context) {
    return Make<ctl::ModifyConferenceLockAsync>(context, false);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfMuteAll(const Context& context) {
    return Make<ctl::MuteAllAsync>(context, true);
}

ConferenceControlOperationFactory::OperationPtr
ConferenceControlOperationFactory::NewInstanceOfUnmuteAll(const Context& context) {
    return Make<ctl::MuteAllAsync>(context, false);
}

}  // namespace lync

}  // namespace conference
