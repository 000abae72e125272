// A call session for the participants panel: a conference's participants
// and room state set by the test, requests recorded, changes told to the
// observers at once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <vector>

#include "Call/ParticipantsViewController.h"

namespace orvo::test {

class FakeParticipantsSession final : public ParticipantsSession {
public:
    void addObserver(QObject* observer) override { observers.emplace_back(observer); }
    void removeObserver(QObject* observer) override;
    std::vector<ConferenceParticipantRecord> participants() const override { return people; }
    bool isMuteAll() const override { return muteAll; }
    bool canMuteAll() const override { return mayMuteAll; }
    bool canUnmuteAll() const override { return mayUnmuteAll; }
    void setMuteAll(bool value) override { requests.push_back(value ? "mute all" : "unmute all"); }
    bool canMuteOtherParticipant() const override { return mayMuteOthers; }
    bool canUnmuteOtherParticipant() const override { return mayUnmuteOthers; }
    void muteParticipantWithID(const QString& id) override;
    void unmuteParticipantWithID(const QString& id) override;
    bool isParticipantWithIDMuted(const QString& id) const override;
    bool isAudioInputMuted() const override { return microphoneMuted; }
    void setAudioInputMuted(bool muted) override;
    bool canLockRoom() const override { return mayLock; }
    bool isRoomLocked() const override { return locked; }
    void setLockRoom(bool value) override { requests.push_back(value ? "lock" : "unlock"); }
    bool isSelfParticipantConnected() const override { return selfConnected; }
    QString conferenceInviteLink() const override { return inviteLink; }

    // Tells every observer.
    void tell(const std::function<void(ParticipantsSessionObserver&)>& change);
    ConferenceParticipantRecord* find(const QString& id);

    std::vector<ConferenceParticipantRecord> people;
    bool muteAll = false, mayMuteAll = true, mayUnmuteAll = true;
    bool mayMuteOthers = true, mayUnmuteOthers = true;
    bool microphoneMuted = false;
    bool mayLock = true, locked = false, selfConnected = true;
    QString inviteLink;
    // Mute requests for this id throw.
    QString refusing;
    // A participant mute tells the observers from inside the request.
    bool tellsWhileMuting = false;
    std::vector<std::string> requests;
    std::vector<QPointer<QObject>> observers;
};

}  // namespace orvo::test
