/*
 * Wraps the engine's recording manager and recording sessions for the application. The manager
 * wrapper reads and sets the storage folder and creates sessions; a session wrapper forwards
 * control requests and passes the engine's state changes to a weakly held delegate. Refusals go
 * through logFacadeRefusal, whose result tells the calling method whether there was one.
 */
#include "App/Bridge/ZVRecordingManager.h"

#include <QPointer>

#include <ZVME/ZVMERecordingManager.h>
#include <ZVME/ZVMERecordingSession.h>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

// --- ZVRecordingSession ---

// The facade holds its handler strongly: this one points back weakly.
class ZVRecordingSession::Events final : public ZVMERecordingSessionEvents {
public:
    explicit Events(ZVRecordingSession* session) : session_(session) {}
    void OnStateChanged(std::int32_t state, std::int32_t reasonCode) override {
        // The QPointer becomes null when the session wrapper is destroyed, so an event arriving
        // through a handler the engine still holds is dropped.
        if (session_) {
            session_->onStateChanged(state, reasonCode);
        }
    }

private:
    QPointer<ZVRecordingSession> session_;
};

ZVRecordingSession::ZVRecordingSession(std::shared_ptr<ZVMERecordingSession> session,
                                       QObject* parent)
    : QObject(parent), session_(std::move(session)), events_(std::make_shared<Events>(this)) {
    if (session_) {
        session_->addEventHandler(events_);
    }
}

// Must pass the same handler object that the constructor registered, which is why events_ is kept
// as a member.
ZVRecordingSession::~ZVRecordingSession() {
    if (session_) {
        session_->removeEventHandler(events_);
    }
}

bool ZVRecordingSession::isActive() const {
    ORVO_DCHECK_GUI_THREAD();
    bool active = false;
    // The call on the left of && fills in active before it is read. A missing session or a refusal
    // gives false.
    return session_ && !logFacadeRefusal(session_->isActive(&active)) && active;
}

bool ZVRecordingSession::start() {
    ORVO_DCHECK_GUI_THREAD();
    return session_ && !logFacadeRefusal(session_->start());
}

void ZVRecordingSession::pause() {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        logFacadeRefusal(session_->pause());
    }
}

void ZVRecordingSession::stop() {
    ORVO_DCHECK_GUI_THREAD();
    if (session_) {
        logFacadeRefusal(session_->stop());
    }
}

int ZVRecordingSession::state() const {
    ORVO_DCHECK_GUI_THREAD();
    return session_ ? session_->state() : 0;
}

void ZVRecordingSession::onStateChanged(std::int32_t state, std::int32_t reasonCode) {
    // Locking keeps the delegate alive for the length of the call; if it has already gone, the
    // change is dropped.
    if (const auto delegate = delegate_.lock()) {
        delegate->recordingSessionDidChangeState(this, state, reasonCode);
    }
}

// --- ZVRecordingManager ---

ZVRecordingManager::ZVRecordingManager(std::shared_ptr<ZVMERecordingManager> manager)
    : manager_(std::move(manager)) {}

// Without a manager the result is an empty string and error is left untouched, so an unset error
// does not prove that a folder was read.
QString ZVRecordingManager::storageRoot(std::optional<AppError>* error) const {
    ORVO_DCHECK_GUI_THREAD();
    std::string folder;
    if (manager_) {
        logFacadeRefusal(manager_->getStorageRoot(&folder), error);
    }
    return QString::fromStdString(folder);
}

void ZVRecordingManager::setStorageRoot(const QString& folder, std::optional<AppError>* error) {
    ORVO_DCHECK_GUI_THREAD();
    if (manager_) {
        logFacadeRefusal(manager_->setStorageRoot(folder.toStdString()), error);
    }
}

std::unique_ptr<ZVRecordingSession> ZVRecordingManager::createSession(
    std::optional<AppError>* error) {
    ORVO_DCHECK_GUI_THREAD();
    if (!manager_) {
        return nullptr;
    }
    ZVMEErrorPtr refusal;
    std::shared_ptr<ZVMERecordingSession> session = manager_->createSession(0, &refusal);
    // Null can come back without an error, either here when the engine returns no session or above
    // when there is no manager. Callers must test the pointer itself.
    if (logFacadeRefusal(refusal, error) || !session) {
        return nullptr;
    }
    // The wrapper is made without a QObject parent, so the returned unique_ptr is its sole owner.
    return std::make_unique<ZVRecordingSession>(std::move(session));
}

}  // namespace orvo
