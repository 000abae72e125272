#include "Call/CallSessionRecordingAdapter.h"

#include <algorithm>

#include "Call/CallSessionController.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

class CallSessionRecordingAdapter::Relay final : public CallSessionObserver {
public:
    explicit Relay(CallSessionRecordingAdapter* owner) : owner_(owner) {}
    void callSessionControllerDidChangeRecordingState(
        CallSessionController&, const std::optional<AppError>& error) override {
        owner_->tellRecordingStateChanged(error ? &*error : nullptr);
    }

private:
    CallSessionRecordingAdapter* owner_;
};

CallSessionRecordingAdapter::CallSessionRecordingAdapter(
    std::shared_ptr<CallSessionController> controller)
    : controller_(std::move(controller)), relay_(std::make_shared<Relay>(this)) {
    if (controller_) {
        controller_->addObserver(relay_);
    }
}

CallSessionRecordingAdapter::~CallSessionRecordingAdapter() {
    if (controller_) {
        controller_->removeObserver(relay_.get());
    }
}

void CallSessionRecordingAdapter::addObserver(QObject* observer) {
    ORVO_DCHECK_GUI_THREAD();
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.emplace_back(observer);
    }
}

void CallSessionRecordingAdapter::removeObserver(QObject* observer) {
    ORVO_DCHECK_GUI_THREAD();
    std::erase_if(observers_,
                  [observer](const QPointer<QObject>& o) { return !o || o == observer; });
}

void CallSessionRecordingAdapter::tellRecordingStateChanged(const AppError* error) {
    // A copy: an observer may come or go while it is told.
    const auto observers = observers_;
    for (const auto& observer : observers) {
        if (auto* o = dynamic_cast<CallRecordingSessionObserver*>(observer.data())) {
            o->callSessionControllerDidChangeRecordingState(error);
        }
    }
}

bool CallSessionRecordingAdapter::isRecordingStarted() const {
    return controller_ && controller_->isRecordingStarted();
}

bool CallSessionRecordingAdapter::isRecordingEnabled() const {
    return controller_ && controller_->isRecordingEnabled();
}

bool CallSessionRecordingAdapter::isRecordingPaused() const {
    return controller_ && controller_->isRecordingPaused();
}

bool CallSessionRecordingAdapter::isRecordingActive() const {
    return controller_ && controller_->isRecordingActive();
}

void CallSessionRecordingAdapter::pauseRecording() {
    if (controller_) {
        controller_->pauseRecording();
    }
}

void CallSessionRecordingAdapter::resumeRecording() {
    if (controller_) {
        controller_->resumeRecording();
    }
}

void CallSessionRecordingAdapter::stopRecording() {
    if (controller_) {
        controller_->stopRecording();
    }
}

}  // namespace orvo
