// The application's engine bridge: starts the engine on the application
// profile, hears the endpoint's events (passed on as notifications), owns the
// wrappers every screen talks to the engine through, and tears all of it down
// in reverse. One shared instance; GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Core/Base/AppError.h"

namespace orvo {

class AppClock;
class ZVCallCenter;
class ZVEngineNotifications;
class ZVMediaControls;
class ZVNetworking;
class ZVRecordingManager;
class ZVRecordingNotificationService;
class ZVSIPService;
class ZVTranscriptionManager;

inline constexpr const char* kZVEngineException = "ZVEngineException";

// The provisioning client's endpoint serial number, for the start-up log
// line; the sign-in screens install it (none: "").
void setProvisioningSerialNumberHook(std::function<QString()> hook);

class ZVEngine final : public QObject {
    Q_OBJECT

public:
    static ZVEngine* sharedEngine();

    // Throws "ZVEngineException" ("ZVEngine already initialized") while a
    // shared engine exists. Otherwise makes it: false with `engineError` set
    // (the facade's error, or "ZVEngineErrorDomain" code 2) when it failed,
    // and then nothing of it is left: no wrapper, no handler, the engine
    // terminated. The call center's timers go through `clock` (none: a
    // QtAppClock of the engine's), which must outlive the engine.
    static bool createEngineInstanceWithApplicationProfile(const QString& profile,
                                                           bool isFirstTimeSetup,
                                                           std::optional<AppError>* engineError,
                                                           AppClock* clock = nullptr);

    ~ZVEngine() override;

    // Wrappers, handler, then the engine, in reverse of their making; the
    // shared engine is gone (this object deleted) when it returns. A second
    // call does nothing.
    void terminate();

    // The engine's version; "" (logged) without an engine.
    static QString version();
    // Read once, then the same for the life of the process.
    static QString endpointUUID();
    static QString appUserAgentString();
    // The "Services/" extra CA file for the engine's HTTPS requests (none or
    // empty: the system's anchors only); nothing without an engine.
    static void setExtraCAFile(const std::optional<QString>& path);

    QString profile() const;
    void setProfile(const QString& profile);

    ZVCallCenter* callCenter() const;
    ZVMediaControls* mediaControls() const;
    ZVNetworking* networking() const;
    ZVSIPService* sipService() const;
    ZVTranscriptionManager* transcriptionManager() const;
    ZVRecordingManager* recordingManager() const;

private:
    explicit ZVEngine(AppClock* clock);
    // The making; false with `error` set, everything made undone.
    bool init(const QString& profile, bool isFirstTimeSetup, std::optional<AppError>* error);
    // Drops the wrappers and the handler (the engine stays).
    void tearDown();

    mutable std::recursive_mutex mutex_;
    QString profile_;
    bool ownsMediaEngine_ = false;
    std::unique_ptr<AppClock> ownClock_;
    AppClock* clock_;
    std::shared_ptr<ZVEngineNotifications> events_;
    std::unique_ptr<ZVNetworking> networking_;
    std::unique_ptr<ZVSIPService> sipService_;
    std::unique_ptr<ZVMediaControls> mediaControls_;
    std::unique_ptr<ZVCallCenter> callCenter_;
    std::unique_ptr<ZVRecordingManager> recordingManager_;
    std::unique_ptr<ZVRecordingNotificationService> recordingNotificationService_;
    std::unique_ptr<ZVTranscriptionManager> transcriptionManager_;
};

}  // namespace orvo
