// A call session for the meeting panel: the participants part is a
// FakeParticipantsSession, the call's chat state and chat model are set by
// the test; changes are told to the observers at once.
#pragma once

#include <memory>

#include "App/Bridge/ZVTextManager.h"
#include "Call/MeetingInfoPanel.h"
#include "FakeParticipantsSession.h"

namespace orvo::test {

// Participant and room calls are forwarded to the people member, which thus holds the one observer
// list and the one request log. Observers added here are reached both by people.tell and by
// tellConferenceActive, each picking out those that implement its own interface.
class FakeMeetingInfoSession final : public MeetingInfoSession {
public:
    void addObserver(QObject* observer) override { people.addObserver(observer); }
    void removeObserver(QObject* observer) override { people.removeObserver(observer); }
    std::vector<ConferenceParticipantRecord> participants() const override {
        return people.participants();
    }
    bool isMuteAll() const override { return people.isMuteAll(); }
    bool canMuteAll() const override { return people.canMuteAll(); }
    bool canUnmuteAll() const override { return people.canUnmuteAll(); }
    // Only records the request. isMuteAll keeps its old answer until the test changes
    // people.muteAll.
    void setMuteAll(bool value) override { people.setMuteAll(value); }
    bool canMuteOtherParticipant() const override { return people.canMuteOtherParticipant(); }
    bool canUnmuteOtherParticipant() const override { return people.canUnmuteOtherParticipant(); }
    // Throws ZVException when the id equals people.refusing, just as the inner session does.
    void muteParticipantWithID(const QString& id) override { people.muteParticipantWithID(id); }
    void unmuteParticipantWithID(const QString& id) override { people.unmuteParticipantWithID(id); }
    bool isParticipantWithIDMuted(const QString& id) const override {
        return people.isParticipantWithIDMuted(id);
    }
    bool isAudioInputMuted() const override { return people.isAudioInputMuted(); }
    // Observers are called back before this returns, so the caller must be ready for re-entry.
    void setAudioInputMuted(bool muted) override { people.setAudioInputMuted(muted); }
    bool canLockRoom() const override { return people.canLockRoom(); }
    bool isRoomLocked() const override { return people.isRoomLocked(); }
    void setLockRoom(bool value) override { people.setLockRoom(value); }
    bool isSelfParticipantConnected() const override { return people.isSelfParticipantConnected(); }
    QString conferenceInviteLink() const override { return people.conferenceInviteLink(); }

    bool hasCall() const override { return call; }
    // Needs a call as well as the setting: with call false the answer is false even though
    // chatEnabled is still true.
    bool isChatEnabled() const override { return call && chatEnabled; }
    bool isPresentationOnly() const override { return presentationOnly; }
    // Null until the test sets a model, and independent of isChatEnabled.
    std::shared_ptr<ZVTextManagerInterface> chatInterface() const override { return chat; }

    // Tells every observer that is a meeting-panel observer.
    void tellConferenceActive();

    // Public so that a test can set participants and permissions, read requests and trigger
    // changes directly on it.
    FakeParticipantsSession people;
    bool call = true, chatEnabled = true, presentationOnly = false;
    std::shared_ptr<ZVTextManagerInterface> chat;
};

}  // namespace orvo::test
