#include "conference/lync/OperationManagers.h"

#include <memory>
#include <utility>

#include "conference/ConferenceControlOperationFactory.h"
#include "conference/ConferenceService.h"
#include "conference/ParticipantOperationFactory.h"
#include "conference/fsm/StateContextBase.h"

namespace conference {

namespace {

std::shared_ptr<ConferenceService> ServiceOf(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    return context ? context->GetConferenceService() : nullptr;
}

}  // namespace

// ---- one participant

namespace participant::lync {

namespace {

std::shared_ptr<participant::OperationFactory> FactoryOf(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    const auto service = ServiceOf(context);
    return service ? service->GetParticipantOperationFactory() : nullptr;
}

}  // namespace

OperationManager::OperationManager() = default;
OperationManager::~OperationManager() = default;

#define ZOR_START_PARTICIPANT(Start, Make)                                                   \
    OperationManager::OperationPtr OperationManager::Start(                                  \
        const Context& context, const ParticipantPtr& participant, bool executeNow) {        \
        ZOR_DCHECK_SEQUENCE(m_sequence);                                                     \
        const auto factory = FactoryOf(context);                                             \
        return Started(factory ? factory->Make(context, participant) : nullptr, executeNow); \
    }

ZOR_START_PARTICIPANT(StartHoldAsync, NewInstanceOfHoldAsync)
ZOR_START_PARTICIPANT(StartResumeAsync, NewInstanceOfResumeAsync)
ZOR_START_PARTICIPANT(StartHangupAsync, NewInstanceOfHangupAsync)
ZOR_START_PARTICIPANT(StartMuteAsync, NewInstanceOfMuteAsync)
ZOR_START_PARTICIPANT(StartUnmuteAsync, NewInstanceOfUnmuteAsync)

#undef ZOR_START_PARTICIPANT

}  // namespace participant::lync

// ---- conference control

namespace lync {

namespace {

std::shared_ptr<conference::ConferenceControlOperationFactory> FactoryOf(
    const std::shared_ptr<fsm::StateContextBase>& context) {
    const auto service = ServiceOf(context);
    return service ? service->GetConferenceControlOperationFactory() : nullptr;
}

}  // namespace

ConferenceControlOperationManager::ConferenceControlOperationManager() = default;
ConferenceControlOperationManager::~ConferenceControlOperationManager() = default;

#define ZOR_START_CONTROL(Start, Make)                                                        \
    ConferenceControlOperationManager::OperationPtr ConferenceControlOperationManager::Start( \
        const ContextPtr& context, bool executeNow) {                                         \
        ZOR_DCHECK_SEQUENCE(m_sequence);                                                      \
        const auto factory = FactoryOf(context);                                              \
        return Started(factory ? factory->Make(context) : nullptr, executeNow);               \
    }

ZOR_START_CONTROL(StartConferenceLockAsync, NewInstanceOfConferenceLock)
ZOR_START_CONTROL(StartConferenceUnlockAsync, NewInstanceOfConferenceUnlock)
ZOR_START_CONTROL(StartMuteAllAsync, NewInstanceOfMuteAll)
ZOR_START_CONTROL(StartUnmuteAllAsync, NewInstanceOfUnmuteAll)

#undef ZOR_START_CONTROL

}  // namespace lync

}  // namespace conference
