// The join screen's model: validates the input, asks for device access,
// places the call through the call controller, remembers each join made
// from the screen, shows the registration state and turns launch requests
// into a join. GUI thread only; access answers may come on any thread and
// continue on the GUI executor.
#pragma once

#include "Core/Base/AppError.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvo {

class AppClock;
class AppSettings;
class GuiExecutor;
class SignInCallCenter;
class ZVLaunchParameters;
class ZVLoginData;

inline constexpr const char* kParamValidationErrorsKey = "ParamValidationErrorsKey";
inline constexpr const char* kUserNameParamValidationErrorMessageKey =
    "UserNameParamValidationErrorMessageKey";
inline constexpr const char* kAddressParamValidationErrorMessageKey =
    "AddressParamValidationErrorMessageKey";
inline constexpr const char* kSecurityPinParamValidationErrorMessageKey =
    "SecurityPinParamValidationErrorMessageKey";

// A recent dial target as the address list shows it.
struct JoinAddressInfo {
    QString address;
    std::optional<QString> pinCode;
};

// What the model drives on its view; the optional calls have empty bodies.
class HVNLoginViewModelViewDelegate {
public:
    virtual ~HVNLoginViewModelViewDelegate() = default;
    virtual void enablePreviewButton(bool /*enabled*/) {}
    virtual void toogleVisiblityButtonState(bool /*visible*/) {}
    virtual void makeFirstResponder() {}
    virtual void setJoinMeetingButtonEnabled(bool /*enabled*/) {}
    virtual void setUserNameTextFieldEnabled(bool /*enabled*/) {}
    virtual void startRegistrationAnimation() {}
    virtual void stopRegistrationAnimation() {}
    virtual void setBestExperienceMessage(const QString& /*message*/) {}
    virtual void reloadAddressComboBox() {}
    virtual void selectAddressAtIndex(qint64 /*index*/) {}
    // The PINs came from the keychain: the chosen entry's PIN, unless the
    // address or the PIN was edited since.
    virtual void refreshSelectedAddressPin() {}
    virtual void showErrorState(const QString& /*message*/) {}
    virtual void showNotRegisteredState() {}
    virtual void showRegisteringState(bool /*manual*/) {}
    virtual void showRegisteredState(const QString& /*accountText*/) {}
    // The copy button says it copied the account, or is back to its title.
    virtual void showAccountCopied(bool /*copied*/) {}
    virtual void setJoinWithAudioMutedState(bool /*on*/) {}
    virtual void setJoinWithVideoMutedState(bool /*on*/) {}
    // Asks whether to join a launch request's meeting (`address` as `userName`);
    // `answer` hears true for Join. A later question replaces an open one,
    // whose answer then changes nothing. Without a view nothing is joined.
    virtual void askToJoinLaunchRequest(const QString& /*address*/, const QString& /*userName*/,
                                        std::function<void(bool)> /*answer*/) {}
    virtual void setUserNameText(const QString& text) = 0;
    virtual void setAddressText(const QString& text) = 0;
    virtual void setSecurityPinText(const std::optional<QString>& text) = 0;
    virtual void setCallMode(int callMode, bool audioOnly) = 0;
    // nullopt: the field is valid.
    virtual void setUserNameErrorMessage(const std::optional<QString>& message) = 0;
    virtual void setAddressErrorMessage(const std::optional<QString>& message) = 0;
    virtual void setSecurityPinErrorMessage(const std::optional<QString>& message) = 0;
};

// What the model tells its coordinator.
class HVNLoginViewModelCoordinatorDelegate {
public:
    virtual ~HVNLoginViewModelCoordinatorDelegate() = default;
    virtual void didSelectShowPreview() = 0;
    virtual void didSelectHidePreview() = 0;
    virtual void didSelectSettings(int pageType) = 0;
    virtual void didSelectJoinMeeting() = 0;
    virtual void showNetworkDownMessage() = 0;
    // The coordinator's own delegate brings the main window to the front.
    virtual void makeWindowFrontRegardless() = 0;
};

// Camera and microphone access and the background effects, over the
// engine's media controls. An answer comes at once on the caller's thread
// when access is granted already, otherwise later on any thread.
class JoinMediaAccess {
public:
    virtual ~JoinMediaAccess() = default;
    virtual void requestAccessForCamera(std::function<void(bool)> completion) = 0;
    virtual void requestAccessForMicrophone(std::function<void(bool)> completion) = 0;
    virtual bool isPersonifyBlurSupported() { return false; }
    virtual void enablePersonifyBlur() {}
    virtual void enablePersonifyBackground(const QString& /*path*/) {}
    virtual std::optional<QString> selectedBackgroundImagePath() { return std::nullopt; }
    // Neither camera nor microphone may be used.
    virtual void showAccessDeniedAlert() {}
};
// Over ZVMediaControls and the stored background picture.
std::shared_ptr<JoinMediaAccess> systemJoinMediaAccess(AppSettings& settings);

// The messages of the three fields (nullopt: valid), by their rules at join.
struct JoinValidation {
    std::optional<QString> userName;
    std::optional<QString> address;
    std::optional<QString> securityPin;
    // The "ZVAppErrorDomain" 3 error, or nullopt when all are valid.
    std::optional<AppError> error() const;
};
JoinValidation validateCall(const QString& userName, const QString& address,
                            const QString& securityPin);
// One field's message at join, nullopt when valid.
std::optional<QString> userNameValidationMessage(const QString& userName);
std::optional<QString> addressValidationMessage(const QString& address);
std::optional<QString> securityPinValidationMessage(const QString& securityPin);

// The address a launch request dials: room@host, the room alone, or an
// IPv4 host (with an optional port) alone; "" when none. A port goes with
// the host as host:port.
QString launchRequestAddress(const std::optional<QString>& room, const std::optional<QString>& host,
                             const std::optional<QString>& port = std::nullopt);

// How long the copy button says it copied.
inline constexpr std::chrono::milliseconds kAccountCopiedShownFor{3000};

// The registration bar's state (0 not registered, 1 failed, 2 registering,
// 3 registered) from the SIP registration state and its reason code.
int loginRegistrationState(int sipRegistrationState, int reasonCode);

class HVNLoginViewModel final : public QObject {
    Q_OBJECT

public:
    HVNLoginViewModel(AppSettings& settings, ZVLoginData& loginData, AppClock& clock,
                      QObject* parent = nullptr);

    void setViewDelegate(HVNLoginViewModelViewDelegate* view) { view_ = view; }
    void setCoordinatorDelegate(HVNLoginViewModelCoordinatorDelegate* coordinator) {
        coordinator_ = coordinator;
    }
    void setCallCenterController(std::shared_ptr<SignInCallCenter> callCenter) {
        callCenter_ = std::move(callCenter);
    }
    // Needed before a join or the preview; `executor` outlives this.
    void setMediaAccess(std::shared_ptr<JoinMediaAccess> access) { access_ = std::move(access); }
    void setExecutor(GuiExecutor* executor) { executor_ = executor; }
    ~HVNLoginViewModel() override;

    QString userName;
    QString address;
    QString securityPin;
    bool audioOnly = false;
    int callMode = 0;
    int regState() const { return regState_; }
    bool isShowSecurityPin() const { return isShowSecurityPin_; }
    // While a join waits for access answers.
    bool isJoining() const { return joining_; }

    int numberOfAddressInfos() const;
    std::optional<JoinAddressInfo> addressInfoAtIndex(qint64 index) const;
    void validateUserNameUserInput(const QString& text);
    void validateCallAddressUserInput(const QString& text);
    void validatePINFromUserInput(const QString& text);

    void didLoadView();
    void didPressJoinMeetingButton();
    // `handler` hears whether camera or microphone access was granted.
    void didPressShowPreviewButtonHandler(std::function<void(bool)> handler);
    void didPressHidePreviewButton();
    void didPressSettingsButton();
    void didSelectRegistrationButton();
    void didSelectManageButton();
    void didSelectClipboardButton();
    void didCloseSettings();
    void didToogleVisiblityOfSecurityPin();
    void didToogleJoinWithAudioMutedButton();
    void didToogleJoinWithVideoMutedButton();
    // The call controller's registration state change.
    void sipRegistrationStateDidChange(int state, int reasonCode, int responseCode);
    // A call controller's error: "ZVAppErrorDomain" 5 (the dialled number is
    // incorrect) shows "Invalid address" under the address field.
    void didReceiveError(const AppError& error);
    // A launch request (one a second): asks first; Join fills the fields and
    // joins.
    void didReceiveLaunchingParameters(const ZVLaunchParameters& parameters);

private:
    // Joins with the fields; `done` hears whether the call was placed (at
    // once, or after the access answers), unless this is gone by then.
    void startCall(std::function<void(bool)> done);
    void finishCall(std::optional<AppError> error, bool placed,
                    const std::function<void(bool)>& done);
    void placeCall(bool workingAudioOnly, const std::function<void(bool)>& done);
    // Runs `next` on the GUI thread with the answer; at once when it came so.
    void whenAnswered(const std::function<void(std::function<void(bool)>)>& request,
                      std::function<void(bool)> next);
    void joinLaunchRequest(const ZVLaunchParameters& parameters, const QString& name,
                           const QString& dialled);
    void applyBackgroundEffects();
    void refreshRegistrationBar();
    void refreshJoinButtons();
    void refreshJoinMutedStates();

    AppSettings& settings_;
    ZVLoginData& loginData_;
    AppClock& clock_;
    HVNLoginViewModelViewDelegate* view_ = nullptr;
    HVNLoginViewModelCoordinatorDelegate* coordinator_ = nullptr;
    std::shared_ptr<SignInCallCenter> callCenter_;
    std::shared_ptr<JoinMediaAccess> access_;
    GuiExecutor* executor_ = nullptr;
    std::optional<std::chrono::milliseconds> lastReceiveLaunchParametersTime_;
    // The open launch question's number; an answer to an older one is stale.
    quint64 launchQuestion_ = 0;
    int regState_ = 0;
    bool isShowSecurityPin_ = false;
    bool joining_ = false;
    bool observing_ = false;
    // The copy button's confirmation ends with it.
    std::uint64_t copiedTimer_ = 0;
};

}  // namespace orvo
