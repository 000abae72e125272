// The general settings page: languages, call settings, the recording
// folder, the background effects (only where the engine supports them), the
// transcript group and the update feed, over HVNMainSettingsViewModel. Every
// showing reloads the values. GUI thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "Settings/HVNMainSettingsViewModel.h"
#include "Settings/HVNSettingsTabController.h"
#include "UIControls/PathButton.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace orvo {

class ColoredView;
class HVNPopUpButtonView;
class HVNSegmentedControl;
class HVNSegmentedControlDelegate;
class HVNTextFieldView;

class HVNMainSettingsViewController final : public QWidget,
                                            public HVNMainSettingsViewModelViewDelegate,
                                            public HVNSettingsTabController {
    Q_OBJECT

public:
    explicit HVNMainSettingsViewController(std::shared_ptr<HVNMainSettingsViewModel> viewModel,
                                           QWidget* parent = nullptr);
    ~HVNMainSettingsViewController() override;

    HVNMainSettingsViewModel* viewModel() const { return viewModel_.get(); }

    HVNPopUpButtonView* languagePopUpButton() const { return languagePopUpButton_; }
    HVNPopUpButtonView* translationLanguagePopUpButton() const {
        return translationLanguagePopUpButton_;
    }
    HVNPopUpButtonView* transportProtocolPopUpButton() const {
        return transportProtocolPopUpButton_;
    }
    ColoredView* transportProtocolWarningView() const { return transportProtocolWarningView_; }
    HVNSegmentedControl* unmutingByHostAllowedSwitcher() const { return unmutingSwitcher_; }
    HVNSegmentedControl* timeCounterSwitcher() const { return timeCounterSwitcher_; }
    HVNSegmentedControl* taggingUsersSwitcher() const { return taggingUsersSwitcher_; }
    HVNSegmentedControl* highlightActiveSwitcher() const { return highlightActiveSwitcher_; }
    HVNSegmentedControl* bestEffortActivitySwitcher() const { return bestEffortSwitcher_; }
    HVNSegmentedControl* monochromaticFrozenFramesSwitcher() const { return monochromeSwitcher_; }
    HVNSegmentedControl* backgroundBlurSwitcher() const { return backgroundBlurSwitcher_; }
    HVNSegmentedControl* backgroundImageSwitcher() const { return backgroundImageSwitcher_; }
    HVNSegmentedControl* transcriptionAutosaveSwitcher() const { return autosaveSwitcher_; }
    QWidget* backgroundSettingsGroupView() const { return backgroundSettingsGroupView_; }
    QLabel* backgroundSettingsHintLabel() const { return backgroundSettingsHintLabel_; }
    QWidget* transcriptionBlock() const { return transcriptionBlock_; }
    PathButton* recordingSettingsPathButton() const { return recordingSettingsPathButton_; }
    PathButton* transcriptionAutosavePathButton() const { return transcriptionPathButton_; }
    HVNTextFieldView* localUpdatesSettingsURLTextField() const { return urlTextField_; }
    QLabel* localUpdatesSettingsURLErrorLabel() const { return urlErrorLabel_; }
    QPushButton* checkNetworkButton() const { return checkNetworkButton_; }
    QPushButton* eulaButton() const { return eulaButton_; }
    QPushButton* aboutButton() const { return aboutButton_; }
    // The nine switches in their order.
    const QList<HVNSegmentedControl*>& switches() const { return switches_; }

    // HVNSettingsTabController
    void didShowTab() override;

    // HVNMainSettingsViewModelViewDelegate
    void hideSTTControls() override;
    void setBestEffortOn(bool on) override;
    void setMonochromaticFrozenFramesOn(bool on) override;
    void setTransportProtocolAtIndex(int index) override;
    void setTransportProtocolSelectionEnabled(bool enabled) override;
    void setHighlightActiveSpeakerOn(bool on) override;
    void setUnmutingByHostAllowedOn(bool on) override;
    void setShowTimeCounterOn(bool on) override;
    void setTagUsersOn(bool on) override;
    void setRecordSettingsPath(const QString& path) override;
    void loadLocalizations(const QStringList& titles, qsizetype currentIndex) override;
    void loadTranslationLanguages(const QStringList& titles, qsizetype currentIndex) override;
    void setTranscriptionAutosaveOn(bool on) override;
    void setTranscriptionAutosavePath(const QString& path) override;
    void setBlurBackgroundAvailable(bool available) override;
    void setBlurBackgroundOn(bool on) override;
    void setBackgroundImageOn(bool on) override;
    void setUpdaterFeedURL(const QString& url) override;
    void showUpdaterFeedURLError(const std::optional<QString>& message) override;

    // A user's choice on a switch.
    void segmentControlDidChangeSelectedIndex(HVNSegmentedControl* control, long index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildView();
    void viewDidLoad();
    void updateUI();
    static void setSwitch(HVNSegmentedControl* control, bool on);

    std::shared_ptr<HVNMainSettingsViewModel> viewModel_;
    std::shared_ptr<HVNSegmentedControlDelegate> switchDelegate_;
    QList<HVNSegmentedControl*> switches_;

    QScrollArea* scrollView_ = nullptr;
    QLabel* languageLabel_ = nullptr;
    HVNPopUpButtonView* languagePopUpButton_ = nullptr;
    QLabel* translationLanguageLabel_ = nullptr;
    HVNPopUpButtonView* translationLanguagePopUpButton_ = nullptr;
    QLabel* callSettingsLabel_ = nullptr;
    QLabel* unmutingTitleLabel_ = nullptr;
    HVNSegmentedControl* unmutingSwitcher_ = nullptr;
    QLabel* timeCounterTitleLabel_ = nullptr;
    HVNSegmentedControl* timeCounterSwitcher_ = nullptr;
    QLabel* taggingUsersTitleLabel_ = nullptr;
    HVNSegmentedControl* taggingUsersSwitcher_ = nullptr;
    QLabel* highlightActiveTitleLabel_ = nullptr;
    HVNSegmentedControl* highlightActiveSwitcher_ = nullptr;
    QLabel* bestEffortTitleLabel_ = nullptr;
    HVNSegmentedControl* bestEffortSwitcher_ = nullptr;
    QLabel* transportProtocolTitleLabel_ = nullptr;
    HVNPopUpButtonView* transportProtocolPopUpButton_ = nullptr;
    ColoredView* transportProtocolWarningView_ = nullptr;
    QLabel* monochromeTitleLabel_ = nullptr;
    HVNSegmentedControl* monochromeSwitcher_ = nullptr;
    QLabel* recordingSettingsTitleLabel_ = nullptr;
    QLabel* recordingSettingsPathLabel_ = nullptr;
    PathButton* recordingSettingsPathButton_ = nullptr;
    QWidget* backgroundSettingsGroupView_ = nullptr;
    QLabel* backgroundSettingsTitleLabel_ = nullptr;
    QLabel* blurBackgroundTitleLabel_ = nullptr;
    QLabel* backgroundImageTitleLabel_ = nullptr;
    HVNSegmentedControl* backgroundBlurSwitcher_ = nullptr;
    HVNSegmentedControl* backgroundImageSwitcher_ = nullptr;
    QLabel* backgroundSettingsHintLabel_ = nullptr;
    QPointer<QWidget> transcriptionBlock_;
    QLabel* transcriptionSettingsTitleLabel_ = nullptr;
    QLabel* autosaveTitleLabel_ = nullptr;
    HVNSegmentedControl* autosaveSwitcher_ = nullptr;
    QLabel* transcriptionPathTitleLabel_ = nullptr;
    PathButton* transcriptionPathButton_ = nullptr;
    QLabel* formatTitleLabel_ = nullptr;
    QWidget* transcriptionAutosaveFormatGroup_ = nullptr;
    QPushButton* formatTXTButton_ = nullptr;
    QPushButton* formatPDFButton_ = nullptr;
    QLabel* updatesTitleLabel_ = nullptr;
    QLabel* updatesURLLabel_ = nullptr;
    HVNTextFieldView* urlTextField_ = nullptr;
    QLabel* urlErrorLabel_ = nullptr;
    QPushButton* checkNetworkButton_ = nullptr;
    QPushButton* eulaButton_ = nullptr;
    QPushButton* aboutButton_ = nullptr;
    bool loaded_ = false;
};

}  // namespace orvo
