#include "Settings/HVNMainSettingsViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/LocalizationManager.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVRecordingManager.h"
#include "App/Bridge/ZVSIPService.h"
#include "App/Bridge/ZVTranscriptionManager.h"
#include "Core/Base/DetachedProcess.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"
#include "Settings/BackgroundImageCoordinator.h"
#include "Settings/BackgroundImageFileManager.h"

namespace orvo {

namespace {

constexpr int kError = 2;
constexpr int kInfo = 6;

class EngineMainSettingsServices final : public MainSettingsEngineServices {
public:
    bool hasSipService() const override { return sip() != nullptr; }
    std::optional<int> sipTransportProtocol() const override {
        ZVSIPService* service = sip();
        return service ? std::optional<int>(service->sipTransportProtocol()) : std::nullopt;
    }
    void setSipTransportProtocol(int protocol) override {
        if (ZVSIPService* service = sip()) {
            service->setSipTransportProtocol(protocol);
        }
    }
    bool isBestEffort() const override {
        ZVSIPService* service = sip();
        return service && service->isBestEffort();
    }
    void setBestEffort(bool on) override {
        ZVSIPService* service = sip();
        if (!service) {
            return;
        }
        try {
            service->setBestEffort(on);
        } catch (const std::exception& e) {
            ORVO_APP_LOG(kError, QStringLiteral("Best effort refused: %1").arg(e.what()));
        }
    }
    void setMonochromaticFrozenFramesOn(bool on) override {
        ZVEngine* e = ZVEngine::sharedEngine();
        if (ZVMediaControls* controls = e ? e->mediaControls() : nullptr) {
            controls->setMonochromaticFrozenFramesOn(on);
        }
    }
    QString recordingStorageRoot() const override {
        ZVRecordingManager* manager = recording();
        return manager ? manager->storageRoot() : QString();
    }
    void setRecordingStorageRoot(const QString& folder, std::optional<AppError>* error) override {
        if (ZVRecordingManager* manager = recording()) {
            manager->setStorageRoot(folder, error);
        }
    }
    bool isTranscriptionAutosaveEnabled() const override {
        ZVTranscriptionManager* manager = transcription();
        return manager && manager->isAutosaveEnabled();
    }
    void setTranscriptionAutosaveEnabled(bool on) override {
        if (ZVTranscriptionManager* manager = transcription()) {
            manager->setAutosaveEnabled(on);
        }
    }
    QString transcriptionStorageRoot() override {
        ZVTranscriptionManager* manager = transcription();
        return manager ? manager->storageRoot() : QString();
    }
    void setTranscriptionStorageRoot(const QString& folder) override {
        if (ZVTranscriptionManager* manager = transcription()) {
            manager->setStorageRoot(folder);
        }
    }

private:
    static ZVSIPService* sip() {
        ZVEngine* e = ZVEngine::sharedEngine();
        return e ? e->sipService() : nullptr;
    }
    static ZVRecordingManager* recording() {
        ZVEngine* e = ZVEngine::sharedEngine();
        return e ? e->recordingManager() : nullptr;
    }
    static ZVTranscriptionManager* transcription() {
        ZVEngine* e = ZVEngine::sharedEngine();
        return e ? e->transcriptionManager() : nullptr;
    }
};

class DefaultMainSettingsPlatform final : public MainSettingsPlatform {
public:
    bool askRestartToApplyChanges() override {
        bool restart = false;
        //% "Warning"
        const QString caption = qtTrId("Warning_Caption_Text");
        //% "The new language applies after a restart of the application."
        const QString message = qtTrId("Label_LanguageWarning_Text");
        //% "Restart"
        const QString restartTitle = qtTrId("BtnRestart_Text");
        //% "Later"
        const QString laterTitle = qtTrId("BtnLater_Text");
        AlertMessagesController::showAlertWithTitle(caption, message, std::nullopt, restartTitle,
                                                    [&restart] { restart = true; }, laterTitle, {},
                                                    QString(), {});
        return restart;
    }
    bool startRelaunch() override {
        const std::optional<QString> program = relaunchProgramPath();
        if (!program) {
            ORVO_APP_LOG(kError, QStringLiteral("The relaunch program is missing"));
            return false;
        }
        const QStringList arguments{QCoreApplication::applicationFilePath(),
                                    QString::number(QCoreApplication::applicationPid())};
        if (!startDetachedProgram(*program, arguments)) {
            ORVO_APP_LOG(kError, QStringLiteral("The relaunch program did not start"));
            return false;
        }
        return true;
    }
    void terminate() override {
        // After the alert's own event loop has unwound.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
    void showRelaunchFailed() override {
        //% "The application could not be restarted. The new language applies from the next start."
        const QString message = qtTrId("MainSettingsRelaunch_Failed_Text");
        //% "Warning"
        AlertMessagesController::showAlertWithTitle(qtTrId("Warning_Caption_Text"), message, {});
    }
    void showError(const AppError& error) override {
        AlertMessagesController::showErrorAlert(error, {});
    }
};

}  // namespace

std::shared_ptr<MainSettingsEngineServices> makeEngineMainSettingsServices() {
    return std::make_shared<EngineMainSettingsServices>();
}

std::shared_ptr<MainSettingsPlatform> makeDefaultMainSettingsPlatform() {
    return std::make_shared<DefaultMainSettingsPlatform>();
}

std::optional<QString> relaunchProgramPath() {
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {dir.filePath(QStringLiteral("relaunch")),
                                     dir.filePath(QStringLiteral("../libexec/orvo/relaunch"))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            return info.absoluteFilePath();
        }
    }
    return std::nullopt;
}

std::optional<QString> validUpdaterFeedURL(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    // Only the feed server's own address: no credentials, no other scheme.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

HVNMainSettingsViewModel::HVNMainSettingsViewModel(MainSettingsEnvironment environment,
                                                   QObject* parent)
    : QObject(parent),
      settings_(environment.settings),
      localization_(environment.localizationManager),
      engine_(environment.engine ? std::move(environment.engine)
                                 : makeEngineMainSettingsServices()),
      effects_(environment.effects ? std::move(environment.effects)
                                   : makeEngineBackgroundEffects()),
      platform_(environment.platform ? std::move(environment.platform)
                                     : makeDefaultMainSettingsPlatform()),
      selectedBackgroundImagePath_(std::move(environment.selectedBackgroundImagePath)) {
    Q_ASSERT(settings_ && localization_);
    if (!selectedBackgroundImagePath_) {
        AppSettings* settings = settings_;
        selectedBackgroundImagePath_ = [settings] {
            return BackgroundImageFileManager(*settings).getSelectedBackgroundImagePath();
        };
    }
}

HVNMainSettingsViewModel::~HVNMainSettingsViewModel() {
    NotificationCenter::defaultCenter().removeObserver(settingsChanged_);
}

void HVNMainSettingsViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    if (!settings_->isSTTEnabled() && view_) {
        view_->hideSTTControls();
    }
    if (!observing_) {
        settingsChanged_ = NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(kAppSettingsChangedNotification), this,
            [this](const Notification&) { updateCallSettings(); });
    }
    if (!view_) {
        return;
    }
    if (const std::optional<int> protocol = engine_->sipTransportProtocol()) {
        const int index = indexForTransportProtocol(*protocol);
        if (index >= 0) {
            view_->setTransportProtocolAtIndex(index);
        }
    }
    const QString recording = engine_->recordingStorageRoot();
    if (!recording.isEmpty()) {
        view_->setRecordSettingsPath(recording);
    }
    if (engine_->hasSipService()) {
        view_->setBestEffortOn(engine_->isBestEffort());
    }
    updateCallSettings();

    languageTitles_.clear();
    for (const LanguageInfo& language : localization_->languages()) {
        languageTitles_ << language.title;
    }
    view_->loadLocalizations(languageTitles_, localization_->currentLanguageIndex().value_or(-1));
    translationLanguageTitles_.clear();
    for (const LanguageInfo& language : localization_->translationLanguages()) {
        translationLanguageTitles_ << language.title;
    }
    view_->loadTranslationLanguages(translationLanguageTitles_,
                                    localization_->currentTranslationLanguageIndex().value_or(-1));
    view_->setTranscriptionAutosavePath(engine_->transcriptionStorageRoot());
    view_->setBlurBackgroundAvailable(effects_->isPersonifyBlurSupported());
    view_->setMonochromaticFrozenFramesOn(settings_->isMonochromaticFrozenFramesEnabled());
    view_->setUpdaterFeedURL(settings_->updaterAlternateFeedURL().value_or(QString()));

    if (!observing_) {
        connect(settings_, &AppSettings::blurBackgroundEnabledChanged, this, [this](bool) {
            if (view_) {
                view_->setBlurBackgroundOn(settings_->isBlurBackgroundEnabled());
            }
        });
        connect(settings_, &AppSettings::backgroundImageEnabledChanged, this, [this](bool) {
            if (view_) {
                view_->setBackgroundImageOn(settings_->isBackgroundImageEnabled());
            }
        });
    }
    observing_ = true;
    // The initial values, as the observation delivers them.
    view_->setBlurBackgroundOn(settings_->isBlurBackgroundEnabled());
    view_->setBackgroundImageOn(settings_->isBackgroundImageEnabled());
}

void HVNMainSettingsViewModel::viewDidAppear() {
    if (!view_) {
        return;
    }
    const QString recording = engine_->recordingStorageRoot();
    if (!recording.isEmpty()) {
        view_->setRecordSettingsPath(recording);
    }
    view_->setTranscriptionAutosavePath(engine_->transcriptionStorageRoot());
    view_->setTransportProtocolSelectionEnabled(!(coordinator_ && coordinator_->hasActiveCall()));
}

void HVNMainSettingsViewModel::updateCallSettings() {
    if (!view_) {
        return;
    }
    view_->setHighlightActiveSpeakerOn(!settings_->isHighlightActiveSpeakerDisabled());
    view_->setShowTimeCounterOn(!settings_->isShowTimeCounterDisabled());
    view_->setTagUsersOn(!settings_->isTagUsersDisabled());
    view_->setUnmutingByHostAllowedOn(settings_->isUnmutingByHostAllowed());
    view_->setTranscriptionAutosaveOn(engine_->isTranscriptionAutosaveEnabled());
}

void HVNMainSettingsViewModel::didSelectLocalizationAtIndex(qsizetype index) {
    if (index < 0 || index >= localization_->languages().size()) {
        return;
    }
    localization_->setCurrentLanguageIndex(index);
    settings_->notifyObserversWithKey(QString::fromLatin1(kAppleLanguagesKey));
    askRestartToApplyChanges();
}

void HVNMainSettingsViewModel::askRestartToApplyChanges() {
    if (platform_->askRestartToApplyChanges()) {
        relaunch();
    }
}

void HVNMainSettingsViewModel::relaunch() {
    ORVO_APP_LOG(kInfo, QStringLiteral("Relaunching for the new language"));
    if (!platform_->startRelaunch()) {
        // Nothing would start the application again: it keeps running.
        platform_->showRelaunchFailed();
        return;
    }
    platform_->terminate();
}

void HVNMainSettingsViewModel::didSelectTranslationLanguageAtIndex(qsizetype index) {
    if (index < 0 || index >= localization_->translationLanguages().size()) {
        return;
    }
    localization_->setCurrentTranslationLanguageIndex(index);
    settings_->notifyObserversWithKey(QString::fromLatin1(kAppSettingsTranslationLanguageKey));
}

void HVNMainSettingsViewModel::didSwitchUnmutingByHostAllowed(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(int(on)));
    settings_->setUnmutingByHostAllowed(on);
    settings_->notifyObserversWithKey(QString::fromLatin1(kIsUnmutingByHostAllowedKey));
}

void HVNMainSettingsViewModel::didSwitchTimeCounter(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(int(on)));
    settings_->setShowTimeCounterDisabled(!on);
    settings_->notifyObserversWithKey(QString::fromLatin1(kIsShowTimeCounterDisabledKey));
}

void HVNMainSettingsViewModel::didSwitchTaggingUsers(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(int(on)));
    settings_->setTagUsersDisabled(!on);
    settings_->notifyObserversWithKey(QString::fromLatin1(kIsTagUsersDisabledKey));
}

void HVNMainSettingsViewModel::didSwitchHighlightActiveSpeakers(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(int(on)));
    settings_->setHighlightActiveSpeakerDisabled(!on);
    settings_->notifyObserversWithKey(QString::fromLatin1(kIsHighlightActiveSpeakerDisabledKey));
}

void HVNMainSettingsViewModel::didSwitchMonochromaticFrozenFramesOn(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(int(on)));
    settings_->setMonochromaticFrozenFramesEnabled(on);
    engine_->setMonochromaticFrozenFramesOn(on);
    settings_->notifyObserversWithKey(QString::fromLatin1(kMonochromaticFrozenFramesEnabledKey));
}

void HVNMainSettingsViewModel::didSelectTransportProtocolAtIndex(int index) {
    engine_->setSipTransportProtocol(index >= 1 && index <= 3 ? index : 0);
}

void HVNMainSettingsViewModel::didSelectRecordingSettings() {
    if (!coordinator_) {
        return;
    }
    const QString current = engine_->recordingStorageRoot();
    const std::optional<QString> chosen = coordinator_->chooseRecordDirectoryPath(current);
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    std::optional<AppError> error;
    engine_->setRecordingStorageRoot(*chosen, &error);
    if (error) {
        // The engine keeps its folder: the page shows that one.
        platform_->showError(*error);
        if (view_ && !current.isEmpty()) {
            view_->setRecordSettingsPath(current);
        }
        return;
    }
    if (view_) {
        view_->setRecordSettingsPath(*chosen);
    }
}

void HVNMainSettingsViewModel::didSelectCheckNetworking() {
    ORVO_APP_LOG(kInfo, QStringLiteral("Check network"));
    if (coordinator_) {
        coordinator_->checkNetwork();
    }
}

void HVNMainSettingsViewModel::didSelectEULA() {
    ORVO_APP_LOG(kInfo, QStringLiteral("Show EULA"));
    if (coordinator_) {
        coordinator_->showEULA();
    }
}

void HVNMainSettingsViewModel::didSelectAbout() {
    ORVO_APP_LOG(kInfo, QStringLiteral("Show About"));
    if (coordinator_) {
        coordinator_->showAbout();
    }
}

void HVNMainSettingsViewModel::didSelectBestEffortOn(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(int(on)));
    if (!engine_->hasSipService()) {
        return;
    }
    engine_->setBestEffort(on);
    settings_->notifyObserversWithKey(QString::fromLatin1(kAppSettingsUnknownKey));
}

void HVNMainSettingsViewModel::didSwitchTranscriptionAutosaveOn(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(int(on)));
    engine_->setTranscriptionAutosaveEnabled(on);
    if (view_) {
        view_->setTranscriptionAutosaveOn(on);
    }
}

void HVNMainSettingsViewModel::didSelectChanageTranscriptionAutosavePath() {
    if (!coordinator_) {
        return;
    }
    const std::optional<QString> chosen =
        coordinator_->chooseRecordDirectoryPath(engine_->transcriptionStorageRoot());
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    engine_->setTranscriptionStorageRoot(*chosen);
    if (view_) {
        view_->setTranscriptionAutosavePath(*chosen);
    }
}

void HVNMainSettingsViewModel::didSwitchBackgroundBlurOn(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(int(on)));
    settings_->setBlurBackgroundEnabled(on);
    if (on) {
        settings_->setBackgroundImageEnabled(false);
        effects_->enablePersonifyBlur(true);
    } else if (!settings_->isBackgroundImageEnabled()) {
        disablePersonify();
    }
    settings_->notifyObserversWithKey(QString::fromLatin1(kBlurBackgroundEnabledKey));
}

void HVNMainSettingsViewModel::didSwitchBackgroundImageOn(bool on) {
    ORVO_APP_LOG(kInfo, QStringLiteral("isOn: %1").arg(int(on)));
    settings_->setBackgroundImageEnabled(on);
    if (on) {
        settings_->setBlurBackgroundEnabled(false);
        if (const std::optional<QString> path = selectedBackgroundImagePath_()) {
            effects_->enablePersonifyBackground(*path);
        }
    } else if (!settings_->isBlurBackgroundEnabled()) {
        disablePersonify();
    }
    settings_->notifyObserversWithKey(QString::fromLatin1(kBackgroundImageEnabledKey));
}

void HVNMainSettingsViewModel::disablePersonify() {
    effects_->disablePersonify();
    settings_->setBlurBackgroundEnabled(false);
    settings_->setBackgroundImageEnabled(false);
}

void HVNMainSettingsViewModel::didChangeUpdaterFeedURL(const QString& text) {
    const QString key = QString::fromLatin1(kUpdaterAlternateFeedURLKey);
    if (text.isEmpty()) {
        const bool changed = settings_->updaterAlternateFeedURL().value_or(QString()) != text;
        settings_->setUpdaterAlternateFeedURL(QString());
        if (view_) {
            view_->showUpdaterFeedURLError(std::nullopt);
        }
        if (changed) {
            settings_->notifyObserversWithKey(key);
        }
        return;
    }
    const std::optional<QString> url = validUpdaterFeedURL(text);
    if (!url) {
        if (view_) {
            //% "Enter an https address of the update feed."
            view_->showUpdaterFeedURLError(qtTrId("MainSettingsUpdaterURL_Invalid_Format"));
        }
        return;
    }
    if (view_) {
        view_->showUpdaterFeedURLError(std::nullopt);
    }
    if (settings_->updaterAlternateFeedURL() == url) {
        return;
    }
    settings_->setUpdaterAlternateFeedURL(url);
    settings_->notifyObserversWithKey(key);
}

QStringList HVNMainSettingsViewModel::protocols() const {
    //% "TLS (TCP)"
    return {qtTrId("Registration_SipTransport_TLS_TCP_Text"),
            //% "TLS"
            qtTrId("Registration_SipTransport_TLS_Text"),
            //% "TCP"
            qtTrId("Registration_SipTransport_TCP_Text"),
            //% "UDP"
            qtTrId("Registration_SipTransport_UDP_Text")};
}

int HVNMainSettingsViewModel::indexForTransportProtocol(int protocol) {
    return protocol >= 0 && protocol <= 3 ? protocol : -1;
}

}  // namespace orvo
