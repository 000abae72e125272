// One conference participant as the screens see it: a throw-away view over
// the facade participant, made anew per query and event, equal to another by
// the participant's identifier. GUI thread only.
#pragma once

#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

#include <ZVME/ZVMEParticipant.h>

#include "App/Bridge/ZVContact.h"

namespace orvo {

enum ZVParticipantState : int {
    ZVParticipantStateUnknown = 0,
    ZVParticipantStateConnected = 2,
    ZVParticipantStateDisconnected = 3,
    ZVParticipantStatePending = 4,
};

class ZVParticipantInfo : public ZVSimpleContact {
public:
    virtual ZVParticipantState state() const = 0;
    virtual bool isMaintenance() const = 0;
};

class ZVParticipant final : public ZVParticipantInfo {
public:
    // `participant` may be null: every query then answers nothing.
    explicit ZVParticipant(std::shared_ptr<ZVMEParticipant> participant);

    static ZVParticipantState stateWithKDParticipantState(int state);

    const std::shared_ptr<ZVMEParticipant>& proxyObject() const { return participant_; }

    QString ID() const;
    QString url() const override;
    QString displayName() const override;
    bool isSelf() const;
    bool isMaintenance() const override;
    bool isHighPriority() const;
    bool isTaggingEnabled() const;
    bool isActiveSpeakerHighlightingEnabled() const;
    // The engine's participant state, unchanged.
    int status() const;
    ZVParticipantState state() const override;
    // 3 always.
    int mediaMode() const;
    bool isMuted() const;
    int recordingState() const;
    int presentationMode() const;
    QString videoLayout() const;
    QString speakingLanguage() const;
    QString translationLanguage() const;
    QString transcriptionLanguage() const;
    bool isSelfVideoVisible() const;
    bool isVideoBroadcastStarted() const;
    bool isHoldSupported() const;
    bool isResumeSupported() const;
    bool isHangUpSupported() const;
    bool isMuteSupported() const;
    bool isUnmuteSupported() const;
    bool canBeMuted() const;
    bool canBeUnmuted() const;

    // A refusal is raised as "ZVEngineValidationException" (after a dump).
    // hold and resume do nothing for the local participant.
    void hold();
    void resume();
    void hangup();
    void mute();
    void unmute();
    void remove();
    void muteNotificationWithAudioMute(bool muted);
    void muteNotificationWithVideoMute(bool muted);
    // Only while connected.
    void localRecordingNotification(bool active);
    void click(qint64 x, qint64 y, qint64 windowWidth, qint64 windowHeight);

    // Refusals are only logged.
    void modifyVideoLayout(const QString& layout);
    void hideSelfVideo();
    void showSelfVideo();
    void startVideoBroadcast();
    void stopVideoBroadcast();
    void enableTagging(bool enable);
    void enableActiveSpeakerHighlighting(bool enable);
    // nullopt leaves that language unchanged.
    void setLanguageSpeaking(const std::optional<QString>& speaking,
                             const std::optional<QString>& translate,
                             const std::optional<QString>& transcription);

    bool isEqualToContact(const ZVSimpleContact* other) const override;
    bool isEqualToParticipant(const ZVParticipant& other) const { return ID() == other.ID(); }
    bool operator==(const ZVParticipant& other) const { return isEqualToParticipant(other); }
    // The leading decimal digits of the identifier as a number.
    qint64 hash() const;

private:
    template <typename T, typename Query>
    T guarded(T fallback, Query&& query) const;
    template <typename Request>
    void raising(Request&& request);
    template <typename Request>
    void logged(Request&& request) const;

    std::shared_ptr<ZVMEParticipant> participant_;
};

using ZVParticipantPtr = std::shared_ptr<ZVParticipant>;

}  // namespace orvo

Q_DECLARE_METATYPE(orvo::ZVParticipantPtr)
