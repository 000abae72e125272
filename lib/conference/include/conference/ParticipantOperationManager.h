#pragma once

// The manager of one participant's control operations. The flavours derive
// from it and start the operations they support; every start here makes
// nothing and returns an empty reference. Used on the engine's dispatcher.

#include <memory>
#include <optional>
#include <string>

#include "conference/fsm/AsyncOperationManager.h"

namespace conference {
class Participant;
}

namespace conference::participant {

class OperationManager : public fsm::AsyncOperationManager<std::shared_ptr<fsm::AsyncOperation>> {
public:
    using Context = std::shared_ptr<fsm::StateContextBase>;
    using ParticipantPtr = std::shared_ptr<Participant>;
    using OperationPtr = std::shared_ptr<fsm::AsyncOperation>;

    virtual OperationPtr StartHoldAsync(const Context&, const ParticipantPtr&, bool) { return {}; }
    virtual OperationPtr StartResumeAsync(const Context&, const ParticipantPtr&, bool) {
        return {};
    }
    virtual OperationPtr StartHangupAsync(const Context&, const ParticipantPtr&, bool) {
        return {};
    }
    virtual OperationPtr StartMuteAsync(const Context&, const ParticipantPtr&, bool) { return {}; }
    virtual OperationPtr StartUnmuteAsync(const Context&, const ParticipantPtr&, bool) {
        return {};
    }
    virtual OperationPtr StartHideSelfVideoAsync(const Context&, const ParticipantPtr&, bool) {
        return {};
    }
    virtual OperationPtr StartShowSelfVideoAsync(const Context&, const ParticipantPtr&, bool) {
        return {};
    }
    virtual OperationPtr StartVideoBroadcastStartAsync(const Context&, const ParticipantPtr&,
                                                       bool) {
        return {};
    }
    virtual OperationPtr StartVideoBroadcastStopAsync(const Context&, const ParticipantPtr&, bool) {
        return {};
    }
    virtual OperationPtr StartModifyVideoLayoutAsync(const Context&, const ParticipantPtr&,
                                                     const std::string& /*layout*/, bool) {
        return {};
    }
    virtual OperationPtr StartModifyVideoLayoutPaneAsync(const Context&, const ParticipantPtr&,
                                                         unsigned long /*pane*/,
                                                         const std::string& /*layout*/, bool) {
        return {};
    }
    virtual OperationPtr StartMuteNotificationAsync(const Context&, const ParticipantPtr&,
                                                    const std::optional<bool>& /*audio*/,
                                                    const std::optional<bool>& /*video*/, bool) {
        return {};
    }
    virtual OperationPtr StartLocalRecordingNotificationAsync(const Context&, const ParticipantPtr&,
                                                              bool /*recording*/, bool) {
        return {};
    }
    virtual OperationPtr StartParticipantTaggingAsync(const Context&, const ParticipantPtr&,
                                                      bool /*enable*/, bool) {
        return {};
    }
    virtual OperationPtr StartSpeakerHighlightingAsync(const Context&, const ParticipantPtr&,
                                                       bool /*enable*/, bool) {
        return {};
    }
    virtual OperationPtr StartClickAsync(const Context&, const ParticipantPtr&, unsigned long /*x*/,
                                         unsigned long /*y*/, unsigned long /*windowWidth*/,
                                         unsigned long /*windowHeight*/, bool) {
        return {};
    }
    virtual OperationPtr start_set_language_async(
        const Context&, const ParticipantPtr&, const std::optional<std::string>& /*speaking*/,
        const std::optional<std::string>& /*translation*/,
        const std::optional<std::string>& /*transcription*/, bool) {
        return {};
    }
};

}  // namespace conference::participant
