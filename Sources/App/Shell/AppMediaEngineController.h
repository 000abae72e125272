// The owner of engine start and stop: starts the engine bridge on the
// application profile, connects the call screens to it, applies the
// background-effect, video-acceleration and frozen-frame settings to the
// media controls and announces the engine. GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "Core/Base/AppError.h"

namespace orvo {

class AppClock;
class AppSettings;
class LocalizationManager;
class ZVEngine;

inline constexpr const char* ZVEngineCreatedNotification = "ZVEngineCreatedNotification";
inline constexpr const char* kAppMediaEngineProfile = "Zelvane/Orvo";
inline constexpr const char* kVideoAccelerationUIStateSynchronizedKey =
    "VideoAccelerationUIStateSynchronized";
inline constexpr const char* kVideoAccelerationStateSyncronizationDisabledKey =
    "VideoAccelerationStateSyncronizationDisabled";
inline constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";

// The error start-up shows for an engine that did not start: a profile held
// by another process (facade code 80001) becomes "ZVAppErrorDomain" 7 with
// the application's name and "App_Already_Installed_Error"; any other error
// stays as it came.
AppError engineStartErrorForDisplay(const AppError& error);

// The segmentation library's folder: lib/Orvo/frameworks beside the
// program's folder when it holds anything, else "" (not supported).
QString privateFrameworksPath();

class AppMediaEngineController final : public QObject {
    Q_OBJECT

public:
    // What the call and sign-in screens lend the controller; their modules
    // install them.
    struct Hooks {
        // The call-center controller takes the started engine.
        std::function<void(ZVEngine&)> setupCallCenterWithEngine;
        // The chosen background image of the background-image files.
        std::function<QString()> selectedBackgroundImagePath;
    };

    explicit AppMediaEngineController(LocalizationManager* localizationManager,
                                      QObject* parent = nullptr);
    ~AppMediaEngineController() override;

    // Weak; set by start-up after a successful start.
    QObject* delegate() const { return delegate_; }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }
    LocalizationManager* localizationManager() const { return localizationManager_; }
    void setLocalizationManager(LocalizationManager* manager) { localizationManager_ = manager; }
    // None set: the shared settings.
    AppSettings& appSettings() const;
    void setAppSettings(AppSettings* settings) { appSettings_ = settings; }
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // The engine's timers (none: its own QtAppClock); outlives the engine.
    void setClock(AppClock* clock) { clock_ = clock; }
    // The segmentation folder (default privateFrameworksPath()).
    void setFrameworksPath(const QString& path) { frameworksPath_ = path; }

    // Starts the engine unless it is up, then applies the settings and posts
    // ZVEngineCreatedNotification; false with `error` set (nothing else
    // done) when the engine did not start.
    bool initializeMediaEngine(std::optional<AppError>* error);
    void terminateMediaEngine();

private:
    void applySegmentation(ZVEngine& engine);
    void applyVideoAcceleration(ZVEngine& engine);

    QPointer<QObject> delegate_;
    LocalizationManager* localizationManager_ = nullptr;
    AppSettings* appSettings_ = nullptr;
    AppClock* clock_ = nullptr;
    Hooks hooks_;
    std::optional<QString> frameworksPath_;
};

}  // namespace orvo
