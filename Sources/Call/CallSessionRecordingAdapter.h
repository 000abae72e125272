// The call session controller as the recording panel's session: its
// recording state and actions, and its recording-state reports passed to
// the panel's observers. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

#include "Call/CallRecordingWindowController.h"

namespace orvo {

class CallSessionController;

class CallSessionRecordingAdapter final : public CallRecordingSession {
public:
    // `controller` may be null: nothing is recording.
    explicit CallSessionRecordingAdapter(std::shared_ptr<CallSessionController> controller);
    ~CallSessionRecordingAdapter() override;
    CallSessionRecordingAdapter(const CallSessionRecordingAdapter&) = delete;
    CallSessionRecordingAdapter& operator=(const CallSessionRecordingAdapter&) = delete;

    // Each observer is a CallRecordingSessionObserver; held weakly.
    void addObserver(QObject* observer) override;
    void removeObserver(QObject* observer) override;
    bool isRecordingStarted() const override;
    bool isRecordingEnabled() const override;
    bool isRecordingPaused() const override;
    bool isRecordingActive() const override;
    void pauseRecording() override;
    void resumeRecording() override;
    void stopRecording() override;

    void tellRecordingStateChanged(const AppError* error);

private:
    class Relay;

    std::shared_ptr<CallSessionController> controller_;
    std::shared_ptr<Relay> relay_;
    std::vector<QPointer<QObject>> observers_;
};

}  // namespace orvo
