/*
 * Connects a shared CallSessionController to the meeting panels and to the captions coordinator.
 * The adapter forwards the panels' questions and actions to the controller, and passes the
 * controller's notifications to a list of QObject observers. The captions feed uses some of the
 * same notifications as a cue to compare the session's captions interface with the one the
 * coordinator holds. Both register a Relay with a raw pointer back to its owner, which the owner's
 * destructor clears before unregistering. Without a controller, questions answer false, null or
 * empty and actions do nothing.
 */
#include "Call/CallSessionMeetingAdapter.h"

#include <algorithm>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVParticipant.h"
#include "App/Bridge/ZVTextManager.h"
#include "Call/CallSessionController.h"
#include "Call/SpeechToTextPanel.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

// The controller's observer: hands each change on while the adapter lives.
class CallSessionMeetingAdapter::Relay final : public CallSessionObserver {
public:
    explicit Relay(CallSessionMeetingAdapter* adapter) : adapter_(adapter) {}
    // Cuts the way back to the adapter, so a notification that still reaches the relay ends at the
    // null checks below.
    void drop() { adapter_ = nullptr; }

    void callSessionControllerDidChangeParticipantState(CallSessionController&) override {
        tell([](ParticipantsSessionObserver& o) {
            o.callSessionControllerDidChangeParticipantState();
        });
    }
    void callSessionControllerDidChangeConferenceParticipant(CallSessionController&,
                                                             const ZVParticipantPtr&, int mode,
                                                             int reason) override {
        // The participant itself is not passed on; an observer gets the two codes and can read the
        // list through participants(). The casts keep non-negative codes as they are, so the 15
        // sent for an event without a mode stays 15, while -1 would arrive as the largest unsigned
        // value.
        tell([mode, reason](ParticipantsSessionObserver& o) {
            o.callSessionControllerDidChangeConferenceParticipant(static_cast<unsigned>(mode),
                                                                  static_cast<unsigned>(reason));
        });
    }
    void callSessionControllerDidChangeConferenceMuteAllState(CallSessionController&) override {
        tell([](ParticipantsSessionObserver& o) {
            o.callSessionControllerDidChangeConferenceMuteAllState();
        });
    }
    void callSessionControllerDidChangeConferenceLockState(CallSessionController&) override {
        tell([](ParticipantsSessionObserver& o) {
            o.callSessionControllerDidChangeConferenceLockState();
        });
    }
    void callSessionControllerDidChangeAudioMuteState(CallSessionController&, bool muted) override {
        tell([muted](ParticipantsSessionObserver& o) {
            o.callSessionControllerDidChangeAudioMuteState(muted);
        });
    }
    void callSessionControllerConferenceDidBecomeActive(CallSessionController&) override {
        // Goes to the MeetingInfoSessionObserver side of the list, so it can't use the helper
        // below, which is fixed to ParticipantsSessionObserver.
        if (adapter_ != nullptr) {
            adapter_->tell<MeetingInfoSessionObserver>([](MeetingInfoSessionObserver& o) {
                o.callSessionControllerConferenceDidBecomeActive();
            });
        }
    }

private:
    template <typename Call>
    void tell(Call call) {
        if (adapter_ != nullptr) {
            adapter_->tell<ParticipantsSessionObserver>(call);
        }
    }

    CallSessionMeetingAdapter* adapter_;
};

// The controller holds observers weakly, so relay_ is what keeps the relay alive between
// notifications. The relay merely stores `this` here, and the controller calls back on a later
// turn of the GUI loop, not from inside addObserver().
CallSessionMeetingAdapter::CallSessionMeetingAdapter(
    std::shared_ptr<CallSessionController> controller)
    : controller_(std::move(controller)), relay_(std::make_shared<Relay>(this)) {
    if (controller_) {
        controller_->addObserver(relay_);
    }
}

CallSessionMeetingAdapter::~CallSessionMeetingAdapter() {
    // Dropped first: removal ends the registration, but a delivery already under way may still
    // hold the relay, and it must not find the dying adapter.
    relay_->drop();
    if (controller_) {
        controller_->removeObserver(relay_.get());
    }
}

// One list serves both observer interfaces: the cast from QObject picks the entries that implement
// the one asked for, and an object implementing both is found for either. Entries of another type,
// and those whose object is gone, cast to null and are skipped.
template <typename Observer, typename Call>
void CallSessionMeetingAdapter::tell(Call call) {
    // An observer may add or remove observers, or go, while it is told.
    const auto copy = observers_;
    // Changes made during the round take effect in the next one. With A and B listed, if A removes
    // B, B is still told this time; if A deletes B, the copied QPointer turns null and B is passed
    // over.
    for (const QPointer<QObject>& observer : copy) {
        if (auto* o = dynamic_cast<Observer*>(observer.data())) {
            call(*o);
        }
    }
}

void CallSessionMeetingAdapter::addObserver(QObject* observer) {
    ORVO_DCHECK_GUI_THREAD();
    // Entries of destroyed objects are swept out here and in removeObserver(), so the list doesn't
    // grow with dead pointers. Null and already listed observers are ignored, which keeps
    // notifications to one per object.
    std::erase_if(observers_, [](const QPointer<QObject>& o) { return o.isNull(); });
    if (observer != nullptr &&
        std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.emplace_back(observer);
    }
}

void CallSessionMeetingAdapter::removeObserver(QObject* observer) {
    ORVO_DCHECK_GUI_THREAD();
    std::erase_if(observers_,
                  [observer](const QPointer<QObject>& o) { return o.isNull() || o == observer; });
}

// Builds a fresh snapshot in the session's order, leaving out null entries. Records don't follow
// later changes, so a caller has to ask again after a participant or mute notification.
std::vector<ConferenceParticipantRecord> CallSessionMeetingAdapter::participants() const {
    std::vector<ConferenceParticipantRecord> records;
    const ZVCallSessionPtr session = controller_ ? controller_->session() : nullptr;
    if (!session) {
        return records;
    }
    for (const ZVParticipantPtr& participant : session->participants()) {
        if (!participant) {
            continue;
        }
        ConferenceParticipantRecord record;
        record.displayName = participant->displayName();
        record.ID = participant->ID();
        record.isSelf = participant->isSelf();
        record.isMuted = participant->isMuted();
        record.isMaintenance = participant->isMaintenance();
        records.push_back(std::move(record));
    }
    return records;
}

// False can also mean that there is no controller; canMuteAll() and canUnmuteAll() are then false
// as well.
bool CallSessionMeetingAdapter::isMuteAll() const {
    return controller_ && controller_->isMuteAll();
}
bool CallSessionMeetingAdapter::canMuteAll() const {
    return controller_ && controller_->canMuteAll();
}
bool CallSessionMeetingAdapter::canUnmuteAll() const {
    return controller_ && controller_->canUnmuteAll();
}
void CallSessionMeetingAdapter::setMuteAll(bool muteAll) {
    if (controller_) {
        controller_->setMuteAll(muteAll);
    }
}
bool CallSessionMeetingAdapter::canMuteOtherParticipant() const {
    return controller_ && controller_->canMuteOtherParticipant();
}
bool CallSessionMeetingAdapter::canUnmuteOtherParticipant() const {
    return controller_ && controller_->canUnmuteOtherParticipant();
}
void CallSessionMeetingAdapter::muteParticipantWithID(const QString& id) {
    if (controller_) {
        controller_->muteParticipantWithID(id);
    }
}
void CallSessionMeetingAdapter::unmuteParticipantWithID(const QString& id) {
    if (controller_) {
        controller_->unmuteParticipantWithID(id);
    }
}
bool CallSessionMeetingAdapter::isParticipantWithIDMuted(const QString& id) const {
    return controller_ && controller_->isParticipantWithIDMuted(id);
}
// Without a controller the microphone reads as unmuted.
bool CallSessionMeetingAdapter::isAudioInputMuted() const {
    return controller_ && controller_->isAudioInputMuted();
}
void CallSessionMeetingAdapter::setAudioInputMuted(bool muted) {
    if (controller_) {
        controller_->setAudioInputMuted(muted);
    }
}
bool CallSessionMeetingAdapter::canLockRoom() const {
    return controller_ && controller_->canLockRoom();
}
bool CallSessionMeetingAdapter::isRoomLocked() const {
    return controller_ && controller_->isRoomLocked();
}
void CallSessionMeetingAdapter::setLockRoom(bool locked) {
    if (controller_) {
        controller_->setLockRoom(locked);
    }
}
bool CallSessionMeetingAdapter::isSelfParticipantConnected() const {
    return controller_ && controller_->isSelfParticipantConnected();
}
// Empty without a controller, and also when the controller has no base address or room to build
// the link from.
QString CallSessionMeetingAdapter::conferenceInviteLink() const {
    return controller_ ? controller_->conferenceInviteLink() : QString();
}

// A session alone is not enough: this is false while the session has no call.
bool CallSessionMeetingAdapter::hasCall() const {
    return controller_ && controller_->session() && controller_->session()->call();
}

// Goes from controller to session to call, and a null at any step reads as chat being off.
bool CallSessionMeetingAdapter::isChatEnabled() const {
    const ZVCallSessionPtr session = controller_ ? controller_->session() : nullptr;
    const auto call = session ? session->call() : nullptr;
    return call && call->isChatEnabled();
}

bool CallSessionMeetingAdapter::isPresentationOnly() const {
    return controller_ && controller_->isPresentationOnly();
}

std::shared_ptr<ZVTextManagerInterface> CallSessionMeetingAdapter::chatInterface() const {
    const ZVCallSessionPtr session = controller_ ? controller_->session() : nullptr;
    return session ? session->chatInterface() : nullptr;
}

// ---- captions

class CallSessionCaptionsFeed::Relay final : public CallSessionObserver {
public:
    explicit Relay(CallSessionCaptionsFeed* feed) : feed_(feed) {}
    void drop() { feed_ = nullptr; }
    // The arguments are ignored here and in the two handlers below: update() reads the current
    // state from the session, so a late or repeated notification does no harm.
    void callSessionControllerDidChangeCallStatus(CallSessionController&, int, int, int,
                                                  const QVariantMap&) override {
        update();
    }
    void callSessionControllerDidCallIntoConference(CallSessionController&) override { update(); }
    void callSessionControllerConferenceDidBecomeActive(CallSessionController&) override {
        update();
    }

private:
    void update() {
        if (feed_ != nullptr) {
            feed_->update();
        }
    }
    CallSessionCaptionsFeed* feed_;
};

CallSessionCaptionsFeed::CallSessionCaptionsFeed(std::shared_ptr<CallSessionController> controller,
                                                 SpeechToTextCoordinator& coordinator)
    : controller_(std::move(controller)),
      coordinator_(coordinator),
      relay_(std::make_shared<Relay>(this)) {
    if (controller_) {
        controller_->addObserver(relay_);
    }
    // Picks up a captions interface the session already has, which no later notification need
    // announce.
    update();
}

CallSessionCaptionsFeed::~CallSessionCaptionsFeed() {
    relay_->drop();
    if (controller_) {
        controller_->removeObserver(relay_.get());
    }
}

// Moves the coordinator to the session's current captions interface, or to null when there is no
// session.
void CallSessionCaptionsFeed::update() {
    ORVO_DCHECK_GUI_THREAD();
    const ZVCallSessionPtr session = controller_ ? controller_->session() : nullptr;
    const auto captions = session ? session->speechToTextInterface() : nullptr;
    // Several notifications can arrive for one interface. Going from null to A passes on, a second
    // A stops here without reloading the view, and A back to null passes on again.
    if (captions == coordinator_.speechToTextInterface()) {
        return;
    }
    coordinator_.setSpeechToTextInterface(captions);
    const auto& model = coordinator_.viewModel();
    // An active model is handed the new interface directly, before its view reloads, so that the
    // reload runs against the new one. An inactive model is left alone here, and a model without a
    // view just gets the interface.
    if (model && model->isModelActive()) {
        model->setTextManager(captions);
        if (auto* view = model->viewDelegate()) {
            view->viewModelDidReloadItems();
        }
    }
}

}  // namespace orvo
