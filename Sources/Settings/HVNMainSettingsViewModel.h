// The general settings page's model: the interface and translation
// languages, the SIP transport, the in-call preferences, best effort,
// monochrome frozen frames, the recording and transcript folders, the
// background effects and the update feed. Each change writes its setting and
// announces it at most once. No widget code. GUI thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "Core/Base/AppError.h"

namespace orvo {

class AppSettings;
class BackgroundEffectsService;
class LocalizationManager;

class HVNMainSettingsViewModelCoordinatorDelegate {
public:
    virtual ~HVNMainSettingsViewModelCoordinatorDelegate() = default;
    virtual void checkNetwork() {}
    virtual void showAbout() {}
    virtual void showEULA() {}
    // The chosen folder; none when cancelled.
    virtual std::optional<QString> chooseRecordDirectoryPath(const QString& currentPath) = 0;
    virtual bool hasActiveCall() const = 0;
};

class HVNMainSettingsViewModelViewDelegate {
public:
    virtual ~HVNMainSettingsViewModelViewDelegate() = default;
    virtual void hideSTTControls() = 0;
    virtual void setBestEffortOn(bool on) = 0;
    virtual void setMonochromaticFrozenFramesOn(bool on) = 0;
    virtual void setTransportProtocolAtIndex(int index) = 0;
    virtual void setTransportProtocolSelectionEnabled(bool enabled) = 0;
    virtual void setHighlightActiveSpeakerOn(bool on) = 0;
    virtual void setUnmutingByHostAllowedOn(bool on) = 0;
    virtual void setShowTimeCounterOn(bool on) = 0;
    virtual void setTagUsersOn(bool on) = 0;
    virtual void setRecordSettingsPath(const QString& path) = 0;
    virtual void loadLocalizations(const QStringList& titles, qsizetype currentIndex) = 0;
    virtual void loadTranslationLanguages(const QStringList& titles, qsizetype currentIndex) = 0;
    virtual void setTranscriptionAutosaveOn(bool on) = 0;
    virtual void setTranscriptionAutosavePath(const QString& path) = 0;
    virtual void setBlurBackgroundAvailable(bool available) = 0;
    virtual void setBlurBackgroundOn(bool on) = 0;
    virtual void setBackgroundImageOn(bool on) = 0;
    virtual void setUpdaterFeedURL(const QString& url) = 0;
    // None hides the message.
    virtual void showUpdaterFeedURLError(const std::optional<QString>& message) = 0;
};

class HVNMainSettingsViewModelType {
public:
    virtual ~HVNMainSettingsViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void viewDidAppear() = 0;
    virtual void didSelectLocalizationAtIndex(qsizetype index) = 0;
    virtual void didSelectTranslationLanguageAtIndex(qsizetype index) = 0;
    virtual void didSwitchUnmutingByHostAllowed(bool on) = 0;
    virtual void didSwitchTimeCounter(bool on) = 0;
    virtual void didSwitchTaggingUsers(bool on) = 0;
    virtual void didSwitchHighlightActiveSpeakers(bool on) = 0;
    virtual void didSwitchMonochromaticFrozenFramesOn(bool on) = 0;
    virtual void didSelectTransportProtocolAtIndex(int index) = 0;
    virtual void didSelectRecordingSettings() = 0;
    virtual void didSelectCheckNetworking() = 0;
    virtual void didSelectEULA() = 0;
    virtual void didSelectAbout() = 0;
    virtual void didSelectBestEffortOn(bool on) = 0;
    virtual void didSwitchTranscriptionAutosaveOn(bool on) = 0;
    virtual void didSelectChanageTranscriptionAutosavePath() = 0;
    virtual void didSwitchBackgroundBlurOn(bool on) = 0;
    virtual void didSwitchBackgroundImageOn(bool on) = 0;
    virtual void didChangeUpdaterFeedURL(const QString& text) = 0;
    virtual QStringList protocols() const = 0;
};

// The engine's settings the page shows and changes.
class MainSettingsEngineServices {
public:
    virtual ~MainSettingsEngineServices() = default;
    virtual bool hasSipService() const = 0;
    // 0 to 3; none without a SIP service.
    virtual std::optional<int> sipTransportProtocol() const = 0;
    virtual void setSipTransportProtocol(int protocol) = 0;
    virtual bool isBestEffort() const = 0;
    virtual void setBestEffort(bool on) = 0;
    virtual void setMonochromaticFrozenFramesOn(bool on) = 0;
    // "" when none; `error` gets a refusal.
    virtual QString recordingStorageRoot() const = 0;
    virtual void setRecordingStorageRoot(const QString& folder, std::optional<AppError>* error) = 0;
    virtual bool isTranscriptionAutosaveEnabled() const = 0;
    virtual void setTranscriptionAutosaveEnabled(bool on) = 0;
    virtual QString transcriptionStorageRoot() = 0;
    virtual void setTranscriptionStorageRoot(const QString& folder) = 0;
};

// Over the shared engine, looked up at each call (without one: nothing).
std::shared_ptr<MainSettingsEngineServices> makeEngineMainSettingsServices();

// What the page asks of the user and the system.
class MainSettingsPlatform {
public:
    virtual ~MainSettingsPlatform() = default;
    // The restart question: true for Restart, false for Later.
    virtual bool askRestartToApplyChanges() = 0;
    // Starts the relaunch program detached; false when it could not.
    virtual bool startRelaunch() = 0;
    virtual void terminate() = 0;
    // The relaunch program is missing or did not start.
    virtual void showRelaunchFailed() = 0;
    virtual void showError(const AppError& error) = 0;
};

// Alerts of AlertMessagesController, the relaunch program beside this one
// (relaunchProgramPath()) and the application's quit.
std::shared_ptr<MainSettingsPlatform> makeDefaultMainSettingsPlatform();

// "relaunch" beside the running program, else in ../libexec/orvo; none
// when neither is an executable file.
std::optional<QString> relaunchProgramPath();

// The update feed rule: an https URL with a host, as trimmed text; none
// for anything else.
std::optional<QString> validUpdaterFeedURL(const QString& text);

struct MainSettingsEnvironment {
    AppSettings* settings = nullptr;                     // required
    LocalizationManager* localizationManager = nullptr;  // required
    std::shared_ptr<MainSettingsEngineServices> engine;  // none: the engine's
    std::shared_ptr<BackgroundEffectsService> effects;   // none: the engine's
    std::shared_ptr<MainSettingsPlatform> platform;      // none: the default
    // The selected background picture; none: BackgroundImageFileManager's.
    std::function<std::optional<QString>()> selectedBackgroundImagePath;
};

class HVNMainSettingsViewModel final : public QObject, public HVNMainSettingsViewModelType {
    Q_OBJECT

public:
    explicit HVNMainSettingsViewModel(MainSettingsEnvironment environment,
                                      QObject* parent = nullptr);
    ~HVNMainSettingsViewModel() override;

    // Held weakly: the page and the settings coordinator outlive no call.
    void setViewDelegate(HVNMainSettingsViewModelViewDelegate* delegate) { view_ = delegate; }
    void setCoordinatorDelegate(HVNMainSettingsViewModelCoordinatorDelegate* delegate) {
        coordinator_ = delegate;
    }
    const QStringList& languageTitles() const { return languageTitles_; }
    const QStringList& translationLanguageTitles() const { return translationLanguageTitles_; }

    void didLoadView() override;
    void viewDidAppear() override;
    void didSelectLocalizationAtIndex(qsizetype index) override;
    void didSelectTranslationLanguageAtIndex(qsizetype index) override;
    void didSwitchUnmutingByHostAllowed(bool on) override;
    void didSwitchTimeCounter(bool on) override;
    void didSwitchTaggingUsers(bool on) override;
    void didSwitchHighlightActiveSpeakers(bool on) override;
    void didSwitchMonochromaticFrozenFramesOn(bool on) override;
    void didSelectTransportProtocolAtIndex(int index) override;
    void didSelectRecordingSettings() override;
    void didSelectCheckNetworking() override;
    void didSelectEULA() override;
    void didSelectAbout() override;
    void didSelectBestEffortOn(bool on) override;
    void didSwitchTranscriptionAutosaveOn(bool on) override;
    void didSelectChanageTranscriptionAutosavePath() override;
    void didSwitchBackgroundBlurOn(bool on) override;
    void didSwitchBackgroundImageOn(bool on) override;
    void didChangeUpdaterFeedURL(const QString& text) override;
    QStringList protocols() const override;

    // -1 for a value outside 0 to 3.
    static int indexForTransportProtocol(int protocol);

private:
    void updateCallSettings();
    void askRestartToApplyChanges();
    void relaunch();
    void disablePersonify();

    AppSettings* settings_;
    LocalizationManager* localization_;
    std::shared_ptr<MainSettingsEngineServices> engine_;
    std::shared_ptr<BackgroundEffectsService> effects_;
    std::shared_ptr<MainSettingsPlatform> platform_;
    std::function<std::optional<QString>()> selectedBackgroundImagePath_;
    HVNMainSettingsViewModelViewDelegate* view_ = nullptr;
    HVNMainSettingsViewModelCoordinatorDelegate* coordinator_ = nullptr;
    QStringList languageTitles_;
    QStringList translationLanguageTitles_;
    bool observing_ = false;
    QMetaObject::Connection settingsChanged_;
};

}  // namespace orvo
