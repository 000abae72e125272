// The recordings folder and the local recording sessions of the current call.
// GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "Core/Base/AppError.h"

class ZVMERecordingManager;
class ZVMERecordingSession;

namespace orvo {

class ZVRecordingSession;

class ZVRecordingSessionDelegate {
public:
    virtual ~ZVRecordingSessionDelegate() = default;
    virtual void recordingSessionDidChangeState(ZVRecordingSession* session, int state,
                                                int reasonCode) = 0;
};

// One local recording. Hears its facade session while it lives.
class ZVRecordingSession final : public QObject {
    Q_OBJECT

public:
    explicit ZVRecordingSession(std::shared_ptr<ZVMERecordingSession> session,
                                QObject* parent = nullptr);
    ~ZVRecordingSession() override;

    const std::shared_ptr<ZVMERecordingSession>& recordingSession() const { return session_; }
    void setDelegate(std::weak_ptr<ZVRecordingSessionDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    bool isActive() const;
    bool start();
    void pause();
    void stop();
    int state() const;

    // The engine's state change.
    void onStateChanged(std::int32_t state, std::int32_t reasonCode);

private:
    class Events;
    std::shared_ptr<ZVMERecordingSession> session_;
    std::shared_ptr<Events> events_;
    std::weak_ptr<ZVRecordingSessionDelegate> delegate_;
};

class ZVRecordingManager final {
public:
    explicit ZVRecordingManager(std::shared_ptr<ZVMERecordingManager> manager);

    const std::shared_ptr<ZVMERecordingManager>& recordingManager() const { return manager_; }
    // The folder in any case ("" when none); `error` gets a refusal.
    QString storageRoot(std::optional<AppError>* error = nullptr) const;
    void setStorageRoot(const QString& folder, std::optional<AppError>* error = nullptr);
    // A session of the current call; null with `error` when refused.
    std::unique_ptr<ZVRecordingSession> createSession(std::optional<AppError>* error = nullptr);

private:
    std::shared_ptr<ZVMERecordingManager> manager_;
};

}  // namespace orvo
