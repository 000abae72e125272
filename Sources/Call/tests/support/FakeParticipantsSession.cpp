/*
 * Records each request as text and, where it changes state, applies it before observers hear of
 * it. Observers are called synchronously from inside the request, so a callback already sees the
 * new mute state.
 */
#include "FakeParticipantsSession.h"

#include <algorithm>

#include "Core/Base/ZVException.h"

namespace orvo::test {

// Drops every entry for this observer, which matters because addObserver does not check for
// duplicates.
void FakeParticipantsSession::removeObserver(QObject* observer) {
    std::erase_if(observers, [observer](const QPointer<QObject>& o) { return o == observer; });
}

void FakeParticipantsSession::muteParticipantWithID(const QString& id) {
    requests.push_back("mute " + id.toStdString());
    // The request is logged before the refusal, so a test still finds "mute 7" in requests, while
    // the participant stays unchanged and nobody is told.
    if (id == refusing) {
        throw ZVException(QStringLiteral("ZVEngineException"), QStringLiteral("refused"));
    }
    if (auto* person = find(id)) {
        person->isMuted = true;
    }
    // Runs even for an unknown id, so observers may be told although no participant changed.
    if (tellsWhileMuting) {
        tell([](ParticipantsSessionObserver& o) {
            o.callSessionControllerDidChangeConferenceParticipant(0, 0);
        });
    }
}

void FakeParticipantsSession::unmuteParticipantWithID(const QString& id) {
    requests.push_back("unmute " + id.toStdString());
    if (id == refusing) {
        throw ZVException(QStringLiteral("ZVEngineException"), QStringLiteral("refused"));
    }
    if (auto* person = find(id)) {
        person->isMuted = false;
    }
    if (tellsWhileMuting) {
        tell([](ParticipantsSessionObserver& o) {
            o.callSessionControllerDidChangeConferenceParticipant(0, 0);
        });
    }
}

bool FakeParticipantsSession::isParticipantWithIDMuted(const QString& id) const {
    const auto it =
        std::find_if(people.begin(), people.end(),
                     [&id](const ConferenceParticipantRecord& p) { return p.ID == id; });
    // An unknown id counts as not muted.
    return it != people.end() && it->isMuted;
}

void FakeParticipantsSession::setAudioInputMuted(bool muted) {
    requests.push_back(muted ? "microphone off" : "microphone on");
    microphoneMuted = muted;
    // The session tells its observers of the new mute at once.
    tell([muted](ParticipantsSessionObserver& o) {
        o.callSessionControllerDidChangeAudioMuteState(muted);
    });
}

void FakeParticipantsSession::tell(
    const std::function<void(ParticipantsSessionObserver&)>& change) {
    // A callback may add or remove observers, which would invalidate iteration over the member
    // list. An observer removed midway is still told this round; a deleted one reads as null
    // through its QPointer and is skipped.
    const auto copy = observers;
    for (const auto& observer : copy) {
        if (auto* o = dynamic_cast<ParticipantsSessionObserver*>(observer.data())) {
            change(*o);
        }
    }
}

// Gives the first match, or null. The pointer aims into the people vector, so don't keep it across
// changes to that list.
ConferenceParticipantRecord* FakeParticipantsSession::find(const QString& id) {
    for (auto& person : people) {
        if (person.ID == id) {
            return &person;
        }
    }
    return nullptr;
}

}  // namespace orvo::test
