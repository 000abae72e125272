/*
 * Carries out the changes of the fake conference and tells the registered handlers about them
 * before returning. A request from a screen is first written to the request log, then applied and
 * told; a change made by the test through join, leave, setMuted or setLockedByHost goes through
 * the same telling but isn't logged. State is updated before the handlers run, so a handler that
 * asks back sees the new state. Each telling walks a copy of the handler list, so handlers may
 * register or unregister while they are called. The conference must be owned by a shared_ptr,
 * because it passes shared_from_this to its handlers.
 */
#include "FakeEngineMeeting.h"

#include <algorithm>

namespace orvo::test {

namespace {

// Removes one registration, found by pointer equality. A handler registered twice stays registered
// once, and an unknown handler changes nothing.
template <typename Handlers, typename Handler>
void removeFirst(Handlers& handlers, const Handler& handler) {
    const auto it = std::find(handlers.begin(), handlers.end(), handler);
    if (it != handlers.end()) {
        handlers.erase(it);
    }
}

}  // namespace

// Logged first, so the request is already in the list when handlers react. The flag isn't set here
// but by the conference, which finds the participant by ID and tells the change.
ZVMEErrorPtr FakeEngineParticipant::mute() {
    conference_->requests.push_back("mute " + id_);
    conference_->setMuted(id_, true);
    return {};
}

ZVMEErrorPtr FakeEngineParticipant::unmute() {
    conference_->requests.push_back("unmute " + id_);
    conference_->setMuted(id_, false);
    return {};
}

// IDs are compared exactly and the first match wins. An unknown ID gives null and leaves the error
// argument untouched.
std::shared_ptr<ZVMEParticipant> FakeEngineParticipantList::objectForKey(const std::string& key,
                                                                         ZVMEErrorPtr*) const {
    for (const auto& person : people) {
        if (person->ID() == key) {
            return person;
        }
    }
    return nullptr;
}

void FakeEngineParticipantList::removeEventHandler(
    const std::shared_ptr<ZVMEParticipantsEvents>& handler) {
    removeFirst(handlers, handler);
}

void FakeEngineConference::removeEventHandler(
    const std::shared_ptr<ZVMEConferenceEvents>& handler) {
    removeFirst(handlers, handler);
}

// Sets only the room's flag: the participants' own audioMute_ values stay as they were, and no
// event is sent for each of them.
ZVMEErrorPtr FakeEngineConference::muteAll() {
    requests.push_back("mute all");
    mutedAll = true;
    // The copy holds its own shared_ptrs, so a handler that unregisters here stays alive until the
    // loop ends. One removed during the loop still gets this event; one added during it doesn't.
    for (const auto& handler : std::vector(handlers)) {
        handler->OnMuteAllChanged(shared_from_this(), true, 0);
    }
    return {};
}

ZVMEErrorPtr FakeEngineConference::unmuteAll() {
    requests.push_back("unmute all");
    mutedAll = false;
    for (const auto& handler : std::vector(handlers)) {
        handler->OnMuteAllChanged(shared_from_this(), false, 0);
    }
    return {};
}

// Logs the request and leaves the change to setLockedByHost, so handlers get the same event
// whether a screen or the host locked the room.
ZVMEErrorPtr FakeEngineConference::modifyLock(bool lock) {
    requests.push_back(lock ? "lock" : "unlock");
    setLockedByHost(lock);
    return {};
}

void FakeEngineConference::setLockedByHost(bool lock) {
    locked = lock;
    for (const auto& handler : std::vector(handlers)) {
        handler->OnConferenceLockChanged(shared_from_this(), lock, 0);
    }
}

// The participant is listed before the event goes out, so a handler can already find it. IDs
// aren't checked for duplicates, and the handlers of the participant list aren't told.
std::shared_ptr<FakeEngineParticipant> FakeEngineConference::join(const std::string& id,
                                                                  const std::string& name,
                                                                  bool self) {
    auto person = std::make_shared<FakeEngineParticipant>(this, id, name, self);
    list->people.push_back(person);
    for (const auto& handler : std::vector(handlers)) {
        handler->OnParticipantStateChanged(shared_from_this(), person, 2, 0);
    }
    return person;
}

void FakeEngineConference::leave(const std::string& id) {
    const auto it = std::find_if(list->people.begin(), list->people.end(),
                                 [&id](const auto& p) { return p->ID() == id; });
    if (it == list->people.end()) {
        return;
    }
    // Holds the participant past the erase below, which ends the iterator and drops the list's
    // reference, because the events still need the object.
    const std::shared_ptr<FakeEngineParticipant> person = *it;
    // Set before the events, so a handler reading state() gets the same 3 that the event carries.
    person->state_ = 3;
    list->people.erase(it);
    for (const auto& handler : std::vector(handlers)) {
        handler->OnParticipantStateChanged(shared_from_this(), person, 3, 0);
        handler->OnParticipantLeaveConference(shared_from_this(), person);
    }
}

// Tells handlers even if the flag already had this value. The mode sent is 2 for muted and 3 for
// unmuted, and an unknown ID does nothing.
void FakeEngineConference::setMuted(const std::string& id, bool muted) {
    for (const auto& person : list->people) {
        if (person->ID() == id) {
            person->audioMute_ = muted;
            for (const auto& handler : std::vector(handlers)) {
                handler->OnParticipantAudioModeChanged(shared_from_this(), person, muted ? 2 : 3,
                                                       0);
            }
        }
    }
}

void FakeEngineText::removeEventHandler(
    const std::shared_ptr<ZVMETextManagerEvents>& handler) const {
    removeFirst(handlers, handler);
}

// Passes the message straight to the handlers and stores nothing, so sent holds outgoing texts
// only.
void FakeEngineText::arrive(const std::string& author, std::int64_t id, const std::string& text) {
    for (const auto& handler : std::vector(handlers)) {
        handler->OnIncomingMsg(author, id, text);
    }
}

}  // namespace orvo::test
