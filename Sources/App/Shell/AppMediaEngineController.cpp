/*
 * Brings the shared media engine up and down for the application and turns a failed start into an
 * error fit for display. A start creates the engine only when there is none and then wires it in a
 * fixed order: CA file, call-screen hook, segmentation, video acceleration. After that, and also
 * when the engine was already up, it sets the frozen-frame mode and posts the created
 * notification. Settings, clock, hooks and frameworks path are read during that call, so they must
 * be installed before it.
 */
#include "App/Shell/AppMediaEngineController.h"

#include <QCoreApplication>
#include <QDir>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVMediaControls.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

constexpr qint64 kProfileLockedCode = 80001;

}  // namespace

AppError engineStartErrorForDisplay(const AppError& error) {
    // Domain and code must both match, because codes are distinct only within their domain; an
    // 80001 from another domain is returned unchanged.
    if (error.domain != QLatin1String("ZVMEErrorDomain") || error.code != kProfileLockedCode) {
        return error;
    }
    //% "The application is already running for this user."
    const QString reason = qtTrId("App_Already_Installed_Error");
    return AppError{QString::fromLatin1(kZVAppErrorDomain),
                    7,
                    {{QString::fromLatin1(kLocalizedDescriptionKey), applicationName()},
                     {QString::fromLatin1(kLocalizedFailureReasonKey), reason}}};
}

QString privateFrameworksPath() {
    const QDir folder(QCoreApplication::applicationDirPath() +
                      QStringLiteral("/../lib/Orvo/frameworks"));
    // An existing but empty folder counts as absent. Hidden entries do not make it count as
    // filled, since QDir::Hidden is not asked for.
    if (!folder.exists() || folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) {
        return QString();
    }
    // Resolves the ".." and any symbolic links: a program in /opt/x/bin gets
    // /opt/x/lib/Orvo/frameworks.
    return folder.canonicalPath();
}

AppMediaEngineController::AppMediaEngineController(LocalizationManager* localizationManager,
                                                   QObject* parent)
    : QObject(parent), localizationManager_(localizationManager) {}

AppMediaEngineController::~AppMediaEngineController() = default;

AppSettings& AppMediaEngineController::appSettings() const {
    return appSettings_ ? *appSettings_ : AppSettings::sharedInstance();
}

bool AppMediaEngineController::initializeMediaEngine(std::optional<AppError>* error) {
    ORVO_DCHECK_GUI_THREAD();
    AppSettings& settings = appSettings();
    // With an engine already up, a call skips the creation and the one-time wiring, but still sets
    // the frozen-frame mode and posts the notification again.
    if (!ZVEngine::sharedEngine()) {
        // Read before the flag is set below. A failed start leaves the flag as it was, so the next
        // attempt counts as first-time setup too.
        const bool firstTimeSetup = !settings.hasAppLaunchedBefore();
        std::optional<AppError> failure;
        if (!ZVEngine::createEngineInstanceWithApplicationProfile(
                QString::fromLatin1(kAppMediaEngineProfile), firstTimeSetup, &failure, clock_)) {
            // A failure that comes without an error still has to give the caller and the log
            // something, so code 2 of the engine's domain takes its place.
            const AppError shown =
                failure.value_or(AppError{QString::fromLatin1(kZVEngineErrorDomain), 2, {}});
            ORVO_APP_LOG_ERROR(6, shown,
                               QStringLiteral("ERROR: Can't create Media Engine - ") +
                                   localizedDescription(shown));
            if (error) {
                *error = shown;
            }
            return false;
        }
        settings.setHasAppLaunchedBefore(true);
        ZVEngine& engine = *ZVEngine::sharedEngine();
        ZVEngine::setExtraCAFile(settings.extraCAFile());
        if (hooks_.setupCallCenterWithEngine) {
            hooks_.setupCallCenterWithEngine(engine);
        }
        applySegmentation(engine);
        applyVideoAcceleration(engine);
    }
    if (ZVMediaControls* controls = ZVEngine::sharedEngine()->mediaControls()) {
        controls->setMonochromaticFrozenFramesOn(settings.isMonochromaticFrozenFramesEnabled());
    }
    // Drops an error left from an earlier attempt, so the caller's optional is empty after a
    // success.
    if (error) {
        error->reset();
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZVEngineCreatedNotification));
    return true;
}

void AppMediaEngineController::applySegmentation(ZVEngine& engine) {
    ZVMediaControls* controls = engine.mediaControls();
    const QString path = frameworksPath_ ? *frameworksPath_ : privateFrameworksPath();
    if (path.isEmpty() || !controls) {
        ORVO_APP_LOG(6, QStringLiteral("Segmentation library is not supported"));
        return;
    }
    AppSettings& settings = appSettings();
    // The path and the blur permission are handed over before support is asked for below.
    controls->setPersonifyFrameworksPath(path);
    controls->setPersonifyBlurAllowed(settings.isBlurBackgroundAllowed());
    if (!controls->isPersonifyBlurSupported()) {
        ORVO_APP_LOG(6, QStringLiteral("personify (psyseg) library is NOT supported"));
        return;
    }
    ORVO_APP_LOG(6, QStringLiteral("personify (psyseg) library is supported"));
    // Blur wins when both settings are on: the image is used only with blur off. With neither, the
    // effect is switched off explicitly.
    if (settings.isBlurBackgroundEnabled()) {
        controls->enablePersonifyBlur(1);
    } else if (settings.isBackgroundImageEnabled()) {
        controls->enablePersonifyBackground(
            hooks_.selectedBackgroundImagePath ? hooks_.selectedBackgroundImagePath() : QString());
    } else {
        controls->disablePersonify();
    }
}

void AppMediaEngineController::applyVideoAcceleration(ZVEngine& engine) {
    ZVMediaControls* controls = engine.mediaControls();
    if (!controls) {
        return;
    }
    AppSettings& settings = appSettings();
    const QString synchronized = QString::fromLatin1(kVideoAccelerationUIStateSynchronizedKey);
    // Once the key is set, the stored choice drives the controls. Until then the state flows the
    // other way, from the controls into the settings. Missing controls return before this point,
    // so the key stays unset and a later engine creation still does the first-start step.
    if (settings.boolForKey(synchronized)) {
        controls->setVideoAccelerationEnabled(settings.isVideoAccelerationEnabled());
        return;
    }
    // The first start after installation turns it off and records that.
    controls->setVideoAccelerationEnabled(false);
    // Read back from the controls instead of storing a plain false, so the setting holds the state
    // they report.
    settings.setVideoAccelerationEnabled(controls->isVideoAccelerationEnabled());
    settings.setBool(true, synchronized);
    settings.setBool(true, QString::fromLatin1(kVideoAccelerationStateSyncronizationDisabledKey));
}

void AppMediaEngineController::terminateMediaEngine() {
    ORVO_DCHECK_GUI_THREAD();
    // The engine is looked up afresh because this class keeps no pointer to it; with none up, the
    // call does nothing.
    if (ZVEngine* engine = ZVEngine::sharedEngine()) {
        engine->terminate();
    }
}

}  // namespace orvo
