// What the call view model's controls read from the program: the session
// controller (its meeting's participants and layouts, its call's loss
// figures) and the engine's media controls. The device list is read on
// the GUI thread only (the media controls allow no other); the worker that
// asks for it gets the copy taken when the list last changed. GUI thread,
// but for `enumerateAllAvailableDeviceNames` and `requestAccessForCamera`.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

#include "Call/CallViewModel.h"

namespace orvo {

class CallSessionController;
class ZVMediaControls;

class CallControlsSource final : public QObject, public CallViewModel::ControlsSource {
public:
    // Lists the devices' names; called on the GUI thread only.
    using DeviceLister = std::function<QStringList()>;

    // Either may be null. The lister reads `mediaControls` when not given.
    CallControlsSource(std::shared_ptr<CallSessionController> session,
                       ZVMediaControls* mediaControls, DeviceLister lister = {});

    bool isConferenceActive() const override;
    bool canStartOutgoingPresentation() const override;
    bool isSendingVideo() const override;
    void escalateToVideoCall(bool escalate) override;
    void setAudioOutputMuted(bool muted) override;
    // The meeting's participants; 0 outside meetings.
    int participantCount() const override;
    // The layouts the meeting offers among the six known, with the automatic
    // one when any is; none outside meetings.
    QSet<int> availableLayoutStates() const override;
    // The call's last loss fractions; none without a call or its record.
    std::optional<PacketLostFractionData> packetLostFractionData() const override;
    bool enableAudioInputLevel() const override;
    int audioInputLevel() const override;
    bool isMicrophoneAuthorized() const override;
    QStringList enumerateAllAvailableDeviceNames() override;
    void requestAccessForCamera(std::function<void(bool granted)> completion) override;
    void microphoneAccessDenied() override;
    void cameraAccessDenied() override;

private:
    void refreshDeviceNames();

    std::shared_ptr<CallSessionController> session_;
    ZVMediaControls* mediaControls_;
    DeviceLister lister_;
    std::mutex mutex_;
    QStringList deviceNames_;
};

}  // namespace orvo
