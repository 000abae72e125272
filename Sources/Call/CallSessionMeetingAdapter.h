// The meeting panels' view of a call session controller: the participants
// list, the room actions and the chat model read from and asked of the
// controller, and its changes handed on to the panels' observers. Also the
// captions feed: the session's transcript model handed to the
// speech-to-text panel once the meeting has one. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

#include "Call/MeetingInfoPanel.h"

namespace orvo {

class CallSessionController;
class SpeechToTextCoordinator;

class CallSessionMeetingAdapter final : public MeetingInfoSession {
public:
    explicit CallSessionMeetingAdapter(std::shared_ptr<CallSessionController> controller);
    ~CallSessionMeetingAdapter() override;
    CallSessionMeetingAdapter(const CallSessionMeetingAdapter&) = delete;
    CallSessionMeetingAdapter& operator=(const CallSessionMeetingAdapter&) = delete;

    const std::shared_ptr<CallSessionController>& callSessionController() const {
        return controller_;
    }

    // Held weakly; adding one twice keeps one.
    void addObserver(QObject* observer) override;
    void removeObserver(QObject* observer) override;
    std::vector<ConferenceParticipantRecord> participants() const override;
    bool isMuteAll() const override;
    bool canMuteAll() const override;
    bool canUnmuteAll() const override;
    void setMuteAll(bool muteAll) override;
    bool canMuteOtherParticipant() const override;
    bool canUnmuteOtherParticipant() const override;
    void muteParticipantWithID(const QString& id) override;
    void unmuteParticipantWithID(const QString& id) override;
    bool isParticipantWithIDMuted(const QString& id) const override;
    bool isAudioInputMuted() const override;
    void setAudioInputMuted(bool muted) override;
    bool canLockRoom() const override;
    bool isRoomLocked() const override;
    void setLockRoom(bool locked) override;
    bool isSelfParticipantConnected() const override;
    QString conferenceInviteLink() const override;
    bool hasCall() const override;
    bool isChatEnabled() const override;
    bool isPresentationOnly() const override;
    std::shared_ptr<ZVTextManagerInterface> chatInterface() const override;

private:
    class Relay;
    friend class Relay;

    template <typename Observer, typename Call>
    void tell(Call call);

    std::shared_ptr<CallSessionController> controller_;
    std::shared_ptr<Relay> relay_;
    std::vector<QPointer<QObject>> observers_;
};

// Hands the session's transcript model to the speech-to-text coordinator
// when the feed is made and whenever the call or conference changes; a
// running transcript moves to the new model.
class CallSessionCaptionsFeed final {
public:
    // `coordinator` outlives the feed.
    CallSessionCaptionsFeed(std::shared_ptr<CallSessionController> controller,
                            SpeechToTextCoordinator& coordinator);
    ~CallSessionCaptionsFeed();
    CallSessionCaptionsFeed(const CallSessionCaptionsFeed&) = delete;
    CallSessionCaptionsFeed& operator=(const CallSessionCaptionsFeed&) = delete;

    void update();

private:
    class Relay;

    std::shared_ptr<CallSessionController> controller_;
    SpeechToTextCoordinator& coordinator_;
    std::shared_ptr<Relay> relay_;
};

}  // namespace orvo
