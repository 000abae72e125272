/*
 * Announces an active conference to the live observers that implement MeetingInfoSessionObserver,
 * looping over a copy so that callbacks may change the list.
 */
#include "FakeMeetingInfoSession.h"

namespace orvo::test {

void FakeMeetingInfoSession::tellConferenceActive() {
    const auto observers = people.observers;
    for (const QPointer<QObject>& observer : observers) {
        if (auto* o = dynamic_cast<MeetingInfoSessionObserver*>(observer.data())) {
            o->callSessionControllerConferenceDidBecomeActive();
        }
    }
}

}  // namespace orvo::test
