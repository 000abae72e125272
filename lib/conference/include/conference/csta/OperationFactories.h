/*
 * Splits the making of conference operations from their running, at three levels: the conference
 * as a whole, one participant, and the adding of participants. A manager gets the matching factory
 * through the context's conference service, calls one entry and queues what comes back. Queueing
 * and the executeNow choice stay with the manager, since no entry here takes that flag. The CSTA
 * service keeps one factory of each kind for its life, so whatever is particular to a request has
 * to arrive as an argument.
 */
#pragma once

// The CSTA flavour's operation factories. Each makes the CSTA operation for
// a request, refuses (empty result) a request the conference engine did not
// announce in its features or a context that is not a CSTA one, and has the
// context's conference hear the operation's completion. Stateless; used on
// the engine's dispatcher thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "conference/ConferenceControlOperationFactory.h"
#include "conference/ParticipantOperationFactory.h"
#include "conference/ParticipantsOperationFactory.h"

namespace conference::csta {

// The base is written with its full namespace because the derived class has the same name:
// unqualified, it would mean the class being declared. The completion handler has to be on the
// operation before it executes, as ConferenceControlAsync raises its event once and then removes
// every handler.
class ConferenceControlOperationFactory : public conference::ConferenceControlOperationFactory {
public:
    ~ConferenceControlOperationFactory() override;

    // ModifyConferenceLockAsync serves both directions through one flag: true locks, false
    // unlocks. A swapped flag would still compile.
    OperationPtr NewInstanceOfConferenceLock(const Context& context) override;
    OperationPtr NewInstanceOfConferenceUnlock(const Context& context) override;
    // MuteAllAsync carries its direction the same way: true mutes every participant, false unmutes
    // them.
    OperationPtr NewInstanceOfMuteAll(const Context& context) override;
    OperationPtr NewInstanceOfUnmuteAll(const Context& context) override;
    // The list is shared, not handed back: the answer's reader empties it before filling it, so
    // earlier entries do not survive an answer that is read, and a failed refresh may leave it
    // changed.
    OperationPtr NewInstanceOfRefreshVideoLayouts(const Context& context,
                                                  const Layouts& layouts) override;
    OperationPtr NewInstanceOfSwitchToAutoVideoLayoutMode(const Context& context) override;
    // The operation reads the self connection's call ID in its constructor, so the moment of
    // making counts, not that of execution. Made before the conference has its own participant, it
    // keeps an empty ID. The switch to automatic mode does the same.
    OperationPtr NewInstanceOfSwitchToCustomVideoLayoutMode(const Context& context) override;
    // `layout` is a complete "SetLayout" document, such as CSTACustomVideoLayout::BuildDocument
    // gives, and is sent unaltered. Panes in it are already inset: left 0 and right 100 appear as
    // l = 1 and r = 99.
    OperationPtr NewInstanceOfSetLayout(const Context& context, const std::string& layout) override;
};

}  // namespace conference::csta

namespace conference::participant::csta {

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
    OperationPtr NewInstanceOfHideSelfVideoAsync(const Context& context,
                                                 const ParticipantPtr& participant) override;
    OperationPtr NewInstanceOfShowSelfVideoAsync(const Context& context,
                                                 const ParticipantPtr& participant) override;
    OperationPtr NewInstanceOfStartVideoBroadcastAsync(const Context& context,
                                                       const ParticipantPtr& participant) override;
    OperationPtr NewInstanceOfStopVideoBroadcastAsync(const Context& context,
                                                      const ParticipantPtr& participant) override;
    OperationPtr NewInstanceOfModifyVideoLayoutAsync(const Context& context,
                                                     const ParticipantPtr& participant,
                                                     const std::string& layout) override;
    OperationPtr NewInstanceOfModifyVideoLayoutPaneAsync(const Context& context,
                                                         const ParticipantPtr& participant,
                                                         std::uint64_t pane,
                                                         const std::string& layout) override;
    // Each optional has three states. Testing `audio` itself asks whether a value was given, not
    // whether it is true, so a given false must be read through the value.
    OperationPtr NewInstanceOfMuteNotificationAsync(const Context& context,
                                                    const ParticipantPtr& participant,
                                                    const std::optional<bool>& audio,
                                                    const std::optional<bool>& video) override;
    OperationPtr NewInstanceOfRecordingNotificationAsync(const Context& context,
                                                         const ParticipantPtr& participant,
                                                         bool recording) override;
    OperationPtr NewInstanceOfParticipantTaggingAsync(const Context& context,
                                                      const ParticipantPtr& participant,
                                                      bool enabled) override;
    OperationPtr NewInstanceOfSpeakerHighlightingAsync(const Context& context,
                                                       const ParticipantPtr& participant,
                                                       bool enabled) override;
    // Four integers of one type in a row: a swapped pair compiles silently. They are unsigned, so
    // a negative coordinate would arrive as a huge positive one.
    OperationPtr NewInstanceOfClickAsync(const Context& context, const ParticipantPtr& participant,
                                         std::uint64_t x, std::uint64_t y,
                                         std::uint64_t windowWidth,
                                         std::uint64_t windowHeight) override;
    // An absent language differs from an empty string; the two must not be merged on the way to
    // the operation.
    OperationPtr new_instance_of_set_language_async(
        const Context& context, const ParticipantPtr& participant,
        const std::optional<std::string>& speaking, const std::optional<std::string>& translation,
        const std::optional<std::string>& transcription) override;
};

}  // namespace conference::participant::csta

namespace conference::participants::csta {

// The invite method is accepted and not used.
class OperationFactory : public conference::participants::OperationFactory {
public:
    ~OperationFactory() override;

    // The add by the engine's call, executed only while the conference is
    // active.
    OperationPtr NewInstanceOfAddParticipantAsync(const Context& context,
                                                  const ParticipantPtr& participant,
                                                  InviteMethod method) override;
    // Both by the call's kind: WebRTC, H.323, else the plain transfer.
    OperationPtr NewInstanceOfAddByDualTransferAsync(const Context& context,
                                                     const ParticipantPtr& participant,
                                                     const CallPtr& call,
                                                     InviteMethod method) override;
    // The manager sorts calls by kind too: H.323 and WebRTC transfers wait in its second list and
    // run one at a time. The kinds told apart here must agree with that test, or a transfer would
    // be queued under the wrong rule.
    OperationPtr NewInstanceOfAddByTransferAsync(const Context& context,
                                                 const ParticipantPtr& participant,
                                                 const CallPtr& call, InviteMethod method) override;
};

}  // namespace conference::participants::csta
