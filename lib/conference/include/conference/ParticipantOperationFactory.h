#pragma once

// Makes the operations on one participant for its flavour; the participant
// operation manager asks it and queues what it makes. Every make here
// makes nothing: a flavour overrides what its engine can do.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "conference/fsm/AsyncOperation.h"

namespace conference {
class Participant;
}

namespace conference::participant {

class OperationFactory {
public:
    using Context = std::shared_ptr<fsm::StateContextBase>;
    using ParticipantPtr = std::shared_ptr<Participant>;
    using OperationPtr = std::shared_ptr<fsm::AsyncOperation>;

    virtual ~OperationFactory() = default;

    virtual OperationPtr NewInstanceOfHoldAsync(const Context&, const ParticipantPtr&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfResumeAsync(const Context&, const ParticipantPtr&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfHangupAsync(const Context&, const ParticipantPtr&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfMuteAsync(const Context&, const ParticipantPtr&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfUnmuteAsync(const Context&, const ParticipantPtr&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfHideSelfVideoAsync(const Context&, const ParticipantPtr&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfShowSelfVideoAsync(const Context&, const ParticipantPtr&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfStartVideoBroadcastAsync(const Context&,
                                                               const ParticipantPtr&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfStopVideoBroadcastAsync(const Context&,
                                                              const ParticipantPtr&) {
        return {};
    }
    virtual OperationPtr NewInstanceOfModifyVideoLayoutAsync(const Context&, const ParticipantPtr&,
                                                             const std::string& /*layout*/) {
        return {};
    }
    virtual OperationPtr NewInstanceOfModifyVideoLayoutPaneAsync(const Context&,
                                                                 const ParticipantPtr&,
                                                                 std::uint64_t /*pane*/,
                                                                 const std::string& /*layout*/) {
        return {};
    }
    virtual OperationPtr NewInstanceOfMuteNotificationAsync(const Context&, const ParticipantPtr&,
                                                            const std::optional<bool>& /*audio*/,
                                                            const std::optional<bool>& /*video*/) {
        return {};
    }
    virtual OperationPtr NewInstanceOfRecordingNotificationAsync(const Context&,
                                                                 const ParticipantPtr&,
                                                                 bool /*recording*/) {
        return {};
    }
    virtual OperationPtr NewInstanceOfParticipantTaggingAsync(const Context&, const ParticipantPtr&,
                                                              bool /*enabled*/) {
        return {};
    }
    virtual OperationPtr NewInstanceOfSpeakerHighlightingAsync(const Context&,
                                                               const ParticipantPtr&,
                                                               bool /*enabled*/) {
        return {};
    }
    virtual OperationPtr NewInstanceOfClickAsync(const Context&, const ParticipantPtr&,
                                                 std::uint64_t /*x*/, std::uint64_t /*y*/,
                                                 std::uint64_t /*windowWidth*/,
                                                 std::uint64_t /*windowHeight*/) {
        return {};
    }
    virtual OperationPtr new_instance_of_set_language_async(
        const Context&, const ParticipantPtr&, const std::optional<std::string>& /*speaking*/,
        const std::optional<std::string>& /*translation*/,
        const std::optional<std::string>& /*transcription*/) {
        return {};
    }
};

}  // namespace conference::participant
