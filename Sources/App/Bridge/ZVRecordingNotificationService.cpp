/*
 * Turns the facade's recording callbacks into posts on the application's notification center. A
 * nested handler, registered with the facade service, picks the notification name for each kind of
 * change and hands sender, state and reason to the owning service, which wraps them in one info
 * object under a single key. The constructor registers the handler and shutdown(), which the
 * destructor also runs, removes it. Starting and stopping the facade service is separate from that
 * registration.
 */
#include "App/Bridge/ZVRecordingNotificationService.h"

#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include <ZVME/ZVMERecordingNotificationService.h>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

// --- ZVRecordingNotificationService ---

class ZVRecordingNotificationService::Events final : public ZVMERecordingNotificationServiceEvents {
public:
    explicit Events(ZVRecordingNotificationService* service) : service_(service) {}
    void OnLocalRecordingStateChanged(const std::shared_ptr<ZVMERecordingSession>& session,
                                      std::int32_t state, std::int32_t reasonCode) override {
        post(ZVLocalRecordingStateChanged, session, state, reasonCode);
    }
    void OnRemoteEndpointRecordingStateChanged(const std::shared_ptr<ZVMECall>& call,
                                               std::int32_t state,
                                               std::int32_t reasonCode) override {
        post(ZVRemoteRecordingStateChanged, call, state, reasonCode);
    }
    void OnConferenceRecordingStateChanged(const std::shared_ptr<ZVMEConference>& conference,
                                           std::int32_t state, std::int32_t reasonCode) override {
        post(ZVConferenceRecordingStateChanged, conference, state, reasonCode);
    }
    void OnParticipantRecordingStateChanged(const std::shared_ptr<ZVMEParticipant>& participant,
                                            std::int32_t state, std::int32_t reasonCode) override {
        post(ZVParticipantRecordingStateChanged, participant, state, reasonCode);
    }

private:
    void post(const char* name, std::shared_ptr<ZVMEObject> sender, int state, int reason) {
        if (service_) {
            service_->post(name, std::move(sender), state, reason);
        }
    }
    // Turns null when the service is destroyed, so a callback that comes while someone else still
    // holds this handler is dropped instead of reaching a dead object.
    QPointer<ZVRecordingNotificationService> service_;
};

ZVRecordingNotificationService::ZVRecordingNotificationService(
    std::shared_ptr<ZVMERecordingNotificationService> service, QObject* parent)
    : QObject(parent), service_(std::move(service)), events_(std::make_shared<Events>(this)) {
    if (service_) {
        service_->addEventHandler(events_);
    }
}

ZVRecordingNotificationService::~ZVRecordingNotificationService() {
    shutdown();
}

// A refusal by the facade is only logged; the caller gets no result and can ask isStarted() what
// came of it.
void ZVRecordingNotificationService::setStart(bool start) {
    ORVO_DCHECK_GUI_THREAD();
    if (service_) {
        logFacadeRefusal(start ? service_->start() : service_->stop());
    }
}

bool ZVRecordingNotificationService::isStarted() const {
    ORVO_DCHECK_GUI_THREAD();
    return service_ && service_->isStarted();
}

void ZVRecordingNotificationService::shutdown() {
    ORVO_DCHECK_GUI_THREAD();
    // A set events_ also means "still registered": the first call clears it, so the destructor's
    // call after an explicit shutdown() does nothing. Removal comes before the reset because it
    // needs the pointer.
    if (service_ && events_) {
        service_->removeEventHandler(events_);
        events_.reset();
    }
}

void ZVRecordingNotificationService::post(const char* name, std::shared_ptr<ZVMEObject> sender,
                                          int state, int reason) {
    // The center's own sender argument stays null; observers tell sources apart by name and by
    // senderProxy(). The info holds a shared pointer, so the facade object lives as long as a copy
    // of the info does.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(name), nullptr,
        {{QString::fromLatin1(kZVRecordingServiceKeyInfo),
          QVariant::fromValue(ZVRecordingNotificationInfo(std::move(sender), state, reason))}});
}

}  // namespace orvo
