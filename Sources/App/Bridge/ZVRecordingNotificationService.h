// The recording-state notifications of this endpoint, calls, conferences and
// participants. GUI thread.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

class ZVMEObject;
class ZVMERecordingNotificationService;

namespace orvo {

inline constexpr const char* ZVLocalRecordingStateChanged = "ZVLocalRecordingStateChanged";
inline constexpr const char* ZVRemoteRecordingStateChanged = "ZVRemoteRecordingStateChanged";
inline constexpr const char* ZVConferenceRecordingStateChanged =
    "ZVConferenceRecordingStateChanged";
inline constexpr const char* ZVParticipantRecordingStateChanged =
    "ZVParticipantRecordingStateChanged";
inline constexpr const char* kZVRecordingServiceKeyInfo = "ZVRecordingServiceKeyInfo";

// Who records what, as posted under kZVRecordingServiceKeyInfo.
class ZVRecordingNotificationInfo {
public:
    ZVRecordingNotificationInfo() = default;
    ZVRecordingNotificationInfo(std::shared_ptr<ZVMEObject> sender, int state, int reason)
        : sender_(std::move(sender)), state_(state), reason_(reason) {}

    // The session, call, conference or participant facade object.
    const std::shared_ptr<ZVMEObject>& senderProxy() const { return sender_; }
    int state() const { return state_; }
    int reason() const { return reason_; }

private:
    std::shared_ptr<ZVMEObject> sender_;
    int state_ = 0;
    int reason_ = 0;
};

// Posts the four recording-state notifications (nil sender) until shutdown.
class ZVRecordingNotificationService final : public QObject {
    Q_OBJECT

public:
    explicit ZVRecordingNotificationService(
        std::shared_ptr<ZVMERecordingNotificationService> service, QObject* parent = nullptr);
    ~ZVRecordingNotificationService() override;

    void setStart(bool start);
    bool isStarted() const;
    void shutdown();

    void post(const char* name, std::shared_ptr<ZVMEObject> sender, int state, int reason);

private:
    class Events;
    std::shared_ptr<ZVMERecordingNotificationService> service_;
    std::shared_ptr<Events> events_;
};

}  // namespace orvo

Q_DECLARE_METATYPE(orvo::ZVRecordingNotificationInfo)
