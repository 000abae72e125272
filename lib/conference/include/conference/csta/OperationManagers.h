#pragma once

// The CSTA flavour's operation managers. Each asks the context's conference
// service for the flavour's factory, has it make the operation and queues
// it; an empty result is an action the conference cannot perform. The
// participants manager also runs the H.323 and WebRTC call transfers one at
// a time and takes the conference's call off hold when they are done.
// Used on the engine's dispatcher thread, checked in debug builds; a
// manager that goes cancels the operations it has not seen end.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conference/ConferenceControlOperationManager.h"
#include "conference/ParticipantOperationManager.h"
#include "conference/ParticipantsOperationManager.h"
#include "zor/base/SafetyFlag.h"

namespace conference::csta {

class ConferenceControlOperationManager : public conference::ConferenceControlOperationManager {
public:
    using Layouts = std::shared_ptr<std::vector<std::string>>;

    ConferenceControlOperationManager();
    ~ConferenceControlOperationManager() override;

    OperationPtr StartConferenceLockAsync(const ContextPtr& context, bool executeNow) override;
    OperationPtr StartConferenceUnlockAsync(const ContextPtr& context, bool executeNow) override;
    OperationPtr StartMuteAllAsync(const ContextPtr& context, bool executeNow) override;
    OperationPtr StartUnmuteAllAsync(const ContextPtr& context, bool executeNow) override;
    // `layouts` is shared with the operation, which fills it.
    OperationPtr StartRefreshVideoLayoutsAsync(const ContextPtr& context, const Layouts& layouts,
                                               bool executeNow) override;
    OperationPtr StartSwitchToAutoVideoLayoutModeAsync(const ContextPtr& context,
                                                       bool executeNow) override;
    OperationPtr StartSwitchToCustomVideoLayoutModeAsync(const ContextPtr& context,
                                                         bool executeNow) override;
    OperationPtr StartSetLayoutAsync(const ContextPtr& context, const std::string& layout,
                                     bool executeNow) override;
};

}  // namespace conference::csta

namespace conference::participant::csta {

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
    OperationPtr StartHideSelfVideoAsync(const Context& context, const ParticipantPtr& participant,
                                         bool executeNow) override;
    OperationPtr StartShowSelfVideoAsync(const Context& context, const ParticipantPtr& participant,
                                         bool executeNow) override;
    OperationPtr StartVideoBroadcastStartAsync(const Context& context,
                                               const ParticipantPtr& participant,
                                               bool executeNow) override;
    OperationPtr StartVideoBroadcastStopAsync(const Context& context,
                                              const ParticipantPtr& participant,
                                              bool executeNow) override;
    OperationPtr StartModifyVideoLayoutAsync(const Context& context,
                                             const ParticipantPtr& participant,
                                             const std::string& layout, bool executeNow) override;
    OperationPtr StartModifyVideoLayoutPaneAsync(const Context& context,
                                                 const ParticipantPtr& participant,
                                                 unsigned long pane, const std::string& layout,
                                                 bool executeNow) override;
    OperationPtr StartMuteNotificationAsync(const Context& context,
                                            const ParticipantPtr& participant,
                                            const std::optional<bool>& audio,
                                            const std::optional<bool>& video,
                                            bool executeNow) override;
    OperationPtr StartLocalRecordingNotificationAsync(const Context& context,
                                                      const ParticipantPtr& participant,
                                                      bool recording, bool executeNow) override;
    OperationPtr StartParticipantTaggingAsync(const Context& context,
                                              const ParticipantPtr& participant, bool enabled,
                                              bool executeNow) override;
    OperationPtr StartSpeakerHighlightingAsync(const Context& context,
                                               const ParticipantPtr& participant, bool enabled,
                                               bool executeNow) override;
    OperationPtr StartClickAsync(const Context& context, const ParticipantPtr& participant,
                                 unsigned long x, unsigned long y, unsigned long windowWidth,
                                 unsigned long windowHeight, bool executeNow) override;
    OperationPtr start_set_language_async(const Context& context, const ParticipantPtr& participant,
                                          const std::optional<std::string>& speaking,
                                          const std::optional<std::string>& translation,
                                          const std::optional<std::string>& transcription,
                                          bool executeNow) override;
};

}  // namespace conference::participant::csta

namespace conference::participants::csta {

class OperationManager : public conference::participants::OperationManager {
public:
    OperationManager();
    // Cancels the unfinished transfers of its second list as well.
    ~OperationManager() override;

    // Refused (empty) while an unfinished operation of the main list adds
    // the participant's URI; a transfer waiting in the second list does not
    // count.
    OperationPtr StartAddParticipantAsync(const Context& context, const ParticipantPtr& participant,
                                          bool executeNow, InviteMethod method) override;
    // Neither begun nor executed here; executeNow is not used.
    OperationPtr StartAddByDualTransferAsync(const Context& context,
                                             const ParticipantPtr& participant, const CallPtr& call,
                                             bool executeNow, InviteMethod method) override;
    // An H.323 or WebRTC transfer waits in the second list and runs at once
    // while the conference is active (a WebRTC one holds an active
    // conference call first); any other runs as a make-call add.
    OperationPtr StartAddByTransferAsync(const Context& context, const ParticipantPtr& participant,
                                         const CallPtr& call, bool executeNow,
                                         InviteMethod method) override;

    // Whether an unfinished operation of the main list adds `target`: a
    // CSTA add by the URI of its participant (its own target is what it
    // dials or transfers to), any other by its target.
    bool HasIncompleteAsyncOperationForTarget(const std::string& target) const override;
    // The main list's, then the second list's.
    std::vector<CallPtr> GetTransferredCalls() override;
    void BeginQueued() override;
    // The main list's began operations, then the first transfer if it has
    // begun; with no transfer waiting, tells the machine the adds are done.
    void ExecuteAllBegan() override;
    // A transfer ended: the next began one runs from the loop; with none,
    // the conference's call comes off local hold, and the machine hears
    // that the adds are done unless the conference is active.
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>& context,
                              const std::string& operationID,
                              const std::shared_ptr<conference::Participant>& participant,
                              KDParticipantReasonCode reason) override;

    // Resumes the call from the loop, once the current work has returned;
    // nothing runs once the manager is gone.
    void DoCallResumeAsync(const CallPtr& call);

    const Operations& GetTransferOperations() const { return m_transferOperations; }

private:
    OperationPtr Made(const Context& context, const ParticipantPtr& participant,
                      const CallPtr& call, bool dual, InviteMethod method);
    // The H.323 and WebRTC calls.
    static bool IsOneAtATime(const CallPtr& call);
    static void SweepFinished(Operations& operations);
    // To the conference-state handlers of the context's machine.
    static void RaiseFreedResources(const Context& context);

    // Whether `operation`'s execution is posted and still to come.
    bool IsPosted(const OperationPtr& operation) const;

    Operations m_transferOperations;
    // The transfer whose execution was last posted.
    std::weak_ptr<fsm::AddParticipantOperation> m_posted;
    zor::base::SafetyFlag m_safety;
};

}  // namespace conference::participants::csta
