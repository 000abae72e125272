// The view model's session as plain values: each getter answers its field,
// each action does nothing; tests set the fields, or derive to record.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "Call/CallViewModel.h"

namespace orvo::test {

// Actions leave the fields alone: after hangup(), isCallActive still answers what the test set.
// Changing a field tells nobody either, so a test that needs a reaction sets the field first and
// then calls the observers itself.
struct FakeCallViewModelSession : CallViewModelSession {
    // Only a weak reference is kept, so registering doesn't extend an observer's life. Duplicates
    // aren't filtered: an observer added twice is listed twice.
    void addObserver(const std::shared_ptr<CallSessionObserver>& observer) override {
        observers.push_back(observer);
    }
    // Drops each entry for this observer, duplicates included, and clears out expired ones on the
    // way. The argument is only compared, never dereferenced.
    void removeObserver(const CallSessionObserver* observer) override {
        std::erase_if(observers, [observer](const auto& w) {
            // Locked once and held, so the observer can't disappear between the test for null and
            // the comparison. An observer that unregisters from its own destructor no longer
            // locks, and its entry goes as expired.
            const auto held = w.lock();
            return !held || held.get() == observer;
        });
    }
    bool isConference() const override { return conference; }
    bool isPresentationOnly() const override { return presentationOnly; }
    bool isAudioOnly() const override { return audioOnly; }
    bool isVideoMuted() const override { return videoMuted; }
    bool isAudioInputMuted() const override { return audioInputMuted; }
    bool isAudioOutputMuted() const override { return audioOutputMuted; }
    bool isRoomLocked() const override { return roomLocked; }
    bool isIncomingPresentationActive() const override { return incomingActive; }
    bool isOutgoingPresentationActive() const override { return outgoingActive; }
    bool isReceivingVideo() const override { return receiving; }
    bool isCallActive() const override { return active; }
    bool isCallFinished() const override { return finished; }
    QString remoteDisplayName() const override { return name; }
    QString remoteURLDisplayAddress() const override { return address; }
    bool hasCallView() const override { return callView; }
    bool hasChatInterface() const override { return chat; }
    bool hasSpeechToTextInterface() const override { return speechToText; }
    bool isAnyParticipantRecording() const override { return anyRecording; }
    // The value is dropped and isAudioInputMuted is unchanged. A test of muting derives from this
    // struct and overrides the setter to record it.
    void setAudioInputMuted(bool) override {}
    void setVideoMuted(bool) override {}
    void hangup() override {}
    void shutdown() override {}
    // The four recording answers are independent fields, so a test must set a consistent
    // combination itself, such as enabled, started and active together.
    bool isRecordingEnabled() const override { return recordingEnabled; }
    bool isRecordingStarted() const override { return recordingStarted; }
    bool isRecordingActive() const override { return recordingActive; }
    bool isRecordingPaused() const override { return recordingPaused; }
    void startRecording() override {}
    void stopRecording() override {}
    void pauseRecording() override {}
    void resumeRecording() override {}
    void setEnableActiveSpeakerHighlighting(bool) override {}
    void setEnableParticipantTagging(bool) override {}
    void setLanguageSpeaking(const std::optional<QString>&, const std::optional<QString>&,
                             const std::optional<QString>&) override {}

    // The defaults describe a call that is neither active nor finished, has no media restrictions
    // and offers no optional interfaces. A test switches on only what it needs.
    bool conference = false, presentationOnly = false, audioOnly = false, videoMuted = false;
    bool audioInputMuted = false, audioOutputMuted = false, roomLocked = false;
    bool incomingActive = false, outgoingActive = false, receiving = false;
    bool active = false, finished = false;
    QString name, address;
    bool callView = false, chat = false, speechToText = false, anyRecording = false;
    bool recordingEnabled = false, recordingStarted = false, recordingActive = false;
    bool recordingPaused = false;
    // Public so that tests can walk it and tell the observers. Each entry has to be locked first
    // and skipped if it has expired.
    std::vector<std::weak_ptr<CallSessionObserver>> observers;
};

}  // namespace orvo::test
