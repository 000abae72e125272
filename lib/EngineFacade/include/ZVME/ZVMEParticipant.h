#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The bits of allowedActions().
inline constexpr std::int32_t ZVMEParticipantActionHold = 1;
inline constexpr std::int32_t ZVMEParticipantActionResume = 2;
inline constexpr std::int32_t ZVMEParticipantActionHangup = 4;
inline constexpr std::int32_t ZVMEParticipantActionMute = 8;
inline constexpr std::int32_t ZVMEParticipantActionUnmute = 16;

// One participant of a conference. Objects are not cached: compare
// participants by ID(), or an object's engine participant by
// isImplementedBy. An object keeps answering its last values after its
// conference removed the participant.
//
// Commands answer null when the engine started them (their outcome comes
// later as a conference event), else the code-0 error; negative coordinates
// of click are refused (code -1, code 4).
class ZVMEParticipant : public virtual ZVMEObject {
public:
    // 16 lower-case hexadecimal digits.
    virtual std::string ID() const = 0;
    virtual std::string URI() const = 0;
    virtual std::string callID() const = 0;
    virtual std::string displayName() const = 0;
    virtual bool isSelf() const = 0;
    // KDParticipantState: 0 pending, 1 connecting, 2 connected, 3
    // disconnecting, 4 disconnected.
    virtual std::int32_t state() const = 0;
    // KDParticipantReasonCode of the last update.
    virtual std::int32_t reasonCode() const = 0;
    virtual std::int64_t SIPResultCode() const = 0;
    virtual std::int64_t allowedActions() const = 0;
    virtual std::int32_t selfVideoVisibility() const = 0;
    virtual std::int32_t videoBroadcastState() const = 0;
    virtual std::string videoLayout() const = 0;
    virtual bool isMaintenance() const = 0;
    virtual bool isHighPriority() const = 0;
    virtual bool isTaggingEnabled() const = 0;
    virtual bool isActiveSpeakerHighlightingEnabled() const = 0;
    virtual bool isOnHold() const = 0;
    virtual bool isAudioMute() const = 0;
    // KDMediaMode.
    virtual std::int32_t audioMode() const = 0;
    virtual std::int32_t videoMode() const = 0;
    virtual std::int32_t presentationMode() const = 0;
    virtual std::int32_t textMode() const = 0;
    virtual std::string speakingLanguage() const = 0;
    virtual std::string translationLanguage() const = 0;
    virtual std::string transcriptionLanguage() const = 0;
    // KDRecordingSessionState.
    virtual std::int32_t recordingState() const = 0;

    virtual ZVMEErrorPtr hold() = 0;
    virtual ZVMEErrorPtr resume() = 0;
    virtual ZVMEErrorPtr hangup() = 0;
    virtual ZVMEErrorPtr mute() = 0;
    virtual ZVMEErrorPtr unmute() = 0;
    // Only a disconnected participant of a live conference.
    virtual ZVMEErrorPtr remove() = 0;
    virtual ZVMEErrorPtr hideSelfVideo() = 0;
    virtual ZVMEErrorPtr showSelfVideo() = 0;
    virtual ZVMEErrorPtr startVideoBroadcast() = 0;
    virtual ZVMEErrorPtr stopVideoBroadcast() = 0;
    virtual ZVMEErrorPtr modifyVideoLayout(const std::string& layout) = 0;
    virtual ZVMEErrorPtr modifyVideoLayoutPane(std::int64_t pane, const std::string& layout) = 0;
    virtual ZVMEErrorPtr enableTagging(bool enable) = 0;
    virtual ZVMEErrorPtr enableActiveSpeakerHighlighting(bool enable) = 0;
    virtual ZVMEErrorPtr click(std::int64_t x, std::int64_t yPosition, std::int64_t windowWidth,
                               std::int64_t windowHeight) = 0;
    virtual ZVMEErrorPtr audioMuteNotification(bool muted) = 0;
    virtual ZVMEErrorPtr videoMuteNotification(bool muted) = 0;
    virtual ZVMEErrorPtr localRecordingNotification(bool active) = 0;
    // A language not given stays absent for the engine.
    virtual ZVMEErrorPtr setLanguage(const std::optional<std::string>& speaking,
                                     const std::optional<std::string>& translate,
                                     const std::optional<std::string>& transcription) = 0;
    // Whether every bit of `mask` is allowed (0 always is); without an
    // engine object false and the code-0 error.
    virtual bool isActionAllowed(std::int32_t mask, ZVMEErrorPtr* error) const = 0;
};
