#pragma once

// The conference-control operations' completions as the conference hears
// them, one line each: "<what> <values> <reason>".

#include <string>
#include <vector>

#include "conference/ConferenceStateEventHandler.h"

namespace conference::test {

class ControlOperationJournal : public internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    void OnConferenceLockChangesOperationCompleted(bool lock,
                                                   KDConferenceControlReasonCode reason) override {
        lines.push_back("lock " + std::to_string(lock) + " " + std::to_string(reason));
    }
    void OnConferenceMuteAllChangesOperationCompleted(
        bool mute, KDConferenceControlReasonCode reason) override {
        lines.push_back("mute-all " + std::to_string(mute) + " " + std::to_string(reason));
    }
    void OnVideoLayoutsUpdated() override { lines.push_back("layouts"); }
    // "custom <reason> <the engine's document>"
    void OnSwitchToCustomVideoLayoutModeCompleted(KDConferenceControlReasonCode reason,
                                                  const std::string& response) override {
        lines.push_back("custom " + std::to_string(reason) + " " + response);
        frame = response;
    }
    void OnSwitchToAutoVideoLayoutModeCompleted(KDConferenceControlReasonCode reason) override {
        lines.push_back("auto " + std::to_string(reason));
    }
    void OnSetVideoLayoutOperationCompleted(KDConferenceControlReasonCode reason) override {
        lines.push_back("set-layout " + std::to_string(reason));
    }
    // Counts the operations letting the journal go.
    void Release() override { ++released; }

    std::vector<std::string> lines;
    // The document of the last custom-mode completion.
    std::string frame;
    int released = 0;
};

}  // namespace conference::test
