#pragma once

// A handler of both the conference's and the participant operations'
// events noting a participant's new state and alternate URI, one line each.

#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/Participant.h"
#include "conference/fsm/ParticipantOperationEventHandler.h"

namespace conference::test {

class ParticipantLines : public internal::events::ConferenceStateEventHandlerDefaultImpl,
                         public fsm::events::ParticipantOperationEventHandlerDefaultImpl {
public:
    using P = std::shared_ptr<Participant>;
    void OnParticipantStateChangesOperationCompleted(const P& p, KDParticipantState state,
                                                     KDParticipantReasonCode reason,
                                                     long value) override {
        lines.push_back("state " + p->GetURI() + " " + std::to_string(state) + " " +
                        std::to_string(reason) + " " + std::to_string(value));
    }
    void OnNewValueOfParticipantAlternateURI(const P& p, const std::string& uri) override {
        lines.push_back("alternate " + p->GetURI() + " " + uri);
    }
    std::vector<std::string> lines;
};

}  // namespace conference::test
