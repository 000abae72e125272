/*
 * Presents one conference member to the application: its identity, media modes and permissions as
 * getters, and the moderator-style actions on it as operations that answer an error. An operation
 * elsewhere that needs the engine's own participant gets it through impl(). Permissions can be
 * read as a whole with allowedActions or asked one mask at a time with isActionAllowed.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEParticipant.h"

namespace conference {
class Participant;
}

// The facade of one conference participant. Its collector only reports
// the refused click coordinates.
class ZVMEParticipantImpl final : public ZVMEParticipant,
                                  public facade::FacadeObject<conference::Participant> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEParticipantImpl> CreateFromParticipant(
        std::shared_ptr<conference::Participant> participant,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEParticipantImpl(std::shared_ptr<conference::Participant> participant,
                        std::shared_ptr<const facade::FacadeContext> context);

    // The engine participant, for the operations that take a participant.
    std::shared_ptr<conference::Participant> impl() const { return Impl(); }

    // None of the plain getters has an error output. Whatever they answer when the engine
    // participant can't be read looks like an ordinary value to the caller.
    std::string ID() const override;
    std::string URI() const override;
    std::string callID() const override;
    std::string displayName() const override;
    bool isSelf() const override;
    std::int32_t state() const override;
    std::int32_t reasonCode() const override;
    std::int64_t SIPResultCode() const override;
    // Wider than the 32-bit mask of isActionAllowed: a flag above bit 31 could be found only in
    // this value.
    std::int64_t allowedActions() const override;
    std::int32_t selfVideoVisibility() const override;
    std::int32_t videoBroadcastState() const override;
    std::string videoLayout() const override;
    bool isMaintenance() const override;
    bool isHighPriority() const override;
    bool isTaggingEnabled() const override;
    bool isActiveSpeakerHighlightingEnabled() const override;
    bool isOnHold() const override;
    bool isAudioMute() const override;
    std::int32_t audioMode() const override;
    std::int32_t videoMode() const override;
    std::int32_t presentationMode() const override;
    std::int32_t textMode() const override;
    std::string speakingLanguage() const override;
    std::string translationLanguage() const override;
    std::string transcriptionLanguage() const override;
    std::int32_t recordingState() const override;

    ZVMEErrorPtr hold() override;
    ZVMEErrorPtr resume() override;
    ZVMEErrorPtr hangup() override;
    ZVMEErrorPtr mute() override;
    ZVMEErrorPtr unmute() override;
    ZVMEErrorPtr remove() override;
    ZVMEErrorPtr hideSelfVideo() override;
    ZVMEErrorPtr showSelfVideo() override;
    ZVMEErrorPtr startVideoBroadcast() override;
    ZVMEErrorPtr stopVideoBroadcast() override;
    ZVMEErrorPtr modifyVideoLayout(const std::string& layout) override;
    // The layout is a plain string here, so "not given" can't be expressed, only an empty text.
    // The pane comes first and is signed, so a negative number can arrive.
    ZVMEErrorPtr modifyVideoLayoutPane(std::int64_t pane, const std::string& layout) override;
    ZVMEErrorPtr enableTagging(bool enable) override;
    ZVMEErrorPtr enableActiveSpeakerHighlighting(bool enable) override;
    // The window size comes with the point because a position means little without it: 320, 180 in
    // a 1280 by 720 window lies a quarter of the way across and down, but in a 640 by 360 window
    // it is the centre.
    ZVMEErrorPtr click(std::int64_t x, std::int64_t yPosition, std::int64_t windowWidth,
                       std::int64_t windowHeight) override;
    // Takes the state as an argument, unlike mute and unmute, which are two separate commands.
    ZVMEErrorPtr audioMuteNotification(bool muted) override;
    ZVMEErrorPtr videoMuteNotification(bool muted) override;
    ZVMEErrorPtr localRecordingNotification(bool active) override;
    // All three have one type, and their order matches the getters: speaking, translation,
    // transcription. An omitted language differs from an empty string.
    ZVMEErrorPtr setLanguage(const std::optional<std::string>& speaking,
                             const std::optional<std::string>& translate,
                             const std::optional<std::string>& transcription) override;
    // False with an error set means the question wasn't answered, not that the action is
    // forbidden.
    bool isActionAllowed(std::int32_t mask, ZVMEErrorPtr* error) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
