#pragma once

// A participant-operation handler that runs a step when the operation it
// hears reports its completion: an owner that lets the operation go then.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "conference/fsm/ParticipantOperationEventHandler.h"

namespace conference::test {

class LetGoOnCompletion : public fsm::events::ParticipantOperationEventHandlerDefaultImpl {
public:
    explicit LetGoOnCompletion(std::function<void()> letGo) : m_letGo(std::move(letGo)) {}
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>&, const std::string&,
                              const std::shared_ptr<conference::Participant>&,
                              KDParticipantReasonCode) override {
        if (m_letGo) {
            std::exchange(m_letGo, nullptr)();
        }
    }

private:
    std::function<void()> m_letGo;
};

}  // namespace conference::test
