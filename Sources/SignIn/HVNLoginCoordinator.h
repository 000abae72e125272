// The join screen: a thin view (name, meeting address and PIN with their
// messages, the video, audio and share-screen joins, the join-muted boxes,
// the device preview and the registration bar) over its model, and the
// coordinator that makes it and tells its delegate.
// GUI thread only.
#pragma once

#include "App/Bridge/ZVLaunchParameters.h"
#include "SignIn/HVNLoginViewModel.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace orvo {

class HVNLoginViewController final : public QWidget, public HVNLoginViewModelViewDelegate {
    Q_OBJECT

public:
    // `settings` (the service's domain and terms page) must outlive this.
    HVNLoginViewController(HVNLoginViewModel* model, AppSettings& settings,
                           QWidget* parent = nullptr);

    HVNLoginViewModel& viewModel() { return *model_; }
    QLineEdit* userNameField() const { return userNameField_; }
    // The editable list of recent addresses and its text field.
    QComboBox* addressComboBox() const { return addressCombo_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* securityPinField() const { return pinField_; }
    QLabel* userNameErrorLabel() const { return userNameError_; }
    QLabel* securityPinErrorLabel() const { return pinError_; }
    // The video call join.
    QPushButton* joinButton() const { return join_; }
    QPushButton* audioCallButton() const { return audioCall_; }
    QPushButton* shareScreenButton() const { return shareScreen_; }
    QCheckBox* joinWithAudioMutedCheckBox() const { return audioMuted_; }
    QCheckBox* joinWithVideoMutedCheckBox() const { return videoMuted_; }
    QPushButton* showHidePinButton() const { return showHidePin_; }
    QPushButton* previewButton() const { return preview_; }
    QLabel* registrationInfoLabel() const { return registrationInfo_; }
    QLabel* registrationSign() const { return registrationSign_; }
    QPushButton* manageButton() const { return manage_; }
    QPushButton* clipboardButton() const { return clipboard_; }
    bool isRegistrationAnimating() const { return registrationAnimating_; }
    bool isPreviewVisible() const { return previewVisible_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* registrationButton() const { return registration_; }
    QLabel* addressErrorLabel() const { return addressError_; }
    QLabel* logoImageView() const { return logo_; }
    QLabel* copyrightLabel() const { return copyright_; }
    QPushButton* termsAndConditionsButton() const { return terms_; }
    QLabel* versionLabel() const { return version_; }
    // "@" and the default service domain.
    const QString& addressPlaceholder() const { return addressPlaceholder_; }
    QString userNameText() const;
    std::optional<QString> securityPinText() const;

    void setUserNameText(const QString& text) override;
    void setAddressText(const QString& text) override;
    void setSecurityPinText(const std::optional<QString>& text) override;
    void setCallMode(int callMode, bool audioOnly) override;
    void setUserNameErrorMessage(const std::optional<QString>& message) override;
    void setAddressErrorMessage(const std::optional<QString>& message) override;
    void setSecurityPinErrorMessage(const std::optional<QString>& message) override;
    void reloadAddressComboBox() override;
    void selectAddressAtIndex(qint64 index) override;
    void refreshSelectedAddressPin() override;
    void setJoinMeetingButtonEnabled(bool enabled) override;
    void enablePreviewButton(bool enabled) override;
    void toogleVisiblityButtonState(bool visible) override;
    void makeFirstResponder() override;
    void setUserNameTextFieldEnabled(bool enabled) override;
    void startRegistrationAnimation() override;
    void stopRegistrationAnimation() override;
    void showErrorState(const QString& message) override;
    void showNotRegisteredState() override;
    void showRegisteringState(bool manual) override;
    void showRegisteredState(const QString& accountText) override;
    void showAccountCopied(bool copied) override;
    void setJoinWithAudioMutedState(bool on) override;
    void setJoinWithVideoMutedState(bool on) override;
    void askToJoinLaunchRequest(const QString& address, const QString& userName,
                                std::function<void(bool)> answer) override;
    // The open launch question, if any.
    QMessageBox* launchQuestion() const;

    // Closes an open preview (the application stops or sleeps).
    void resetUI();

private:
    void joinPressed();
    void previewPressed();
    void leaveField(QLineEdit* field);
    void showRegistration(const QString& text, bool error, bool registered,
                          const QString& state = QString());
    // A recent address picked from the list.
    void comboBoxSelectionDidChange(int index);
    // The PIN field shows the entry's PIN, or is emptied for its placeholder.
    void showPinOfEntry(qint64 index);
    void termsAndConditionDidClicked();

    HVNLoginViewModel* model_;
    QLineEdit* userNameField_;
    QLabel* userNameError_;
    QComboBox* addressCombo_;
    QLineEdit* address_;
    QLabel* addressError_;
    QLineEdit* pinField_;
    QLabel* pinError_;
    QPushButton* showHidePin_;
    QCheckBox* audioMuted_;
    QCheckBox* videoMuted_;
    QPushButton* join_;
    QPushButton* audioCall_;
    QPushButton* shareScreen_;
    QPushButton* preview_;
    QPushButton* settings_;
    QPushButton* registration_;
    QLabel* registrationInfo_;
    QLabel* registrationSign_;
    QPushButton* manage_;
    QPushButton* clipboard_;
    QLabel* logo_;
    QLabel* copyright_;
    QPushButton* terms_;
    QLabel* version_;
    QString addressPlaceholder_;
    // The registered account the copy button copies; empty when none.
    QString account_;
    QUrl termsPage_;
    QPointer<QWidget> launchQuestion_;
    bool registrationAnimating_ = false;
    bool previewVisible_ = false;
    int callMode_ = 0;
    bool audioOnly_ = false;
};

class HVNLoginCoordinatorDelegate {
public:
    virtual ~HVNLoginCoordinatorDelegate() = default;
    virtual void didSelectShowPreview() {}
    virtual void didSelectHidePreview() {}
    virtual void didSelectSettings(int /*pageType*/) {}
    virtual void didSelectJoinMeeting() {}
    virtual void showNetworkDownMessage() {}
    virtual void makeWindowFrontRegardless() {}
};

class HVNLoginCoordinator final : public QObject, private HVNLoginViewModelCoordinatorDelegate {
    Q_OBJECT

public:
    // `clock` times the spacing of launch requests; it must outlive this.
    HVNLoginCoordinator(AppClock& clock, ZVLoginData& loginData, QObject* parent = nullptr);
    ~HVNLoginCoordinator() override;

    // Held weakly.
    void setDelegate(std::weak_ptr<HVNLoginCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    void setCallCenterController(std::shared_ptr<SignInCallCenter> callCenter) {
        callCenter_ = std::move(callCenter);
    }
    void setAppSettings(AppSettings* settings) { settings_ = settings; }
    // Where access answers from other threads continue; must outlive this.
    // Without one the coordinator keeps its own.
    void setExecutor(GuiExecutor* executor) { executor_ = executor; }
    // The system's media controls unless set.
    void setMediaAccess(std::shared_ptr<JoinMediaAccess> access) { access_ = std::move(access); }

    // A new join view over a new model; needs the settings.
    HVNLoginViewController* createRootViewController();
    HVNLoginViewController* rootViewController() const { return root_; }

    void resetUI();
    void didCloseSettings();
    // An error from the call controller's observer set.
    void didReceiveError(const AppError& error);
    // The call controller's registration state change.
    void sipRegistrationStateDidChange(int state, int reasonCode, int responseCode);
    // A launch request from the call controller's observer set. Without a
    // view (the window gave its place to an incoming call's) the latest one
    // waits for the next view.
    void didReceiveLaunchingParameters(const ZVLaunchParameters& parameters);

private:
    void didSelectShowPreview() override;
    void didSelectHidePreview() override;
    void didSelectSettings(int pageType) override;
    void didSelectJoinMeeting() override;
    void showNetworkDownMessage() override;
    void makeWindowFrontRegardless() override;

    AppClock& clock_;
    ZVLoginData& loginData_;
    AppSettings* settings_ = nullptr;
    std::weak_ptr<HVNLoginCoordinatorDelegate> delegate_;
    std::shared_ptr<SignInCallCenter> callCenter_;
    std::shared_ptr<JoinMediaAccess> access_;
    GuiExecutor* executor_ = nullptr;
    // Deleted later: it may be running the work that releases this.
    std::unique_ptr<GuiExecutor, void (*)(GuiExecutor*)> ownExecutor_{nullptr, nullptr};
    QPointer<HVNLoginViewController> root_;
    std::optional<ZVLaunchParameters> pendingLaunch_;
};

}  // namespace orvo
