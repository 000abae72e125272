// The join screen's model: validates the input, places the call through the
// call controller and turns launch requests into an immediate join.
// GUI thread only.
#pragma once

#include "Core/Base/AppError.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

namespace orvo {

class AppClock;
class AppSettings;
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

// What the model drives on its view.
class HVNLoginViewModelViewDelegate {
public:
    virtual ~HVNLoginViewModelViewDelegate() = default;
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

// The address a launch request dials: room@host, the room alone, or an
// IPv4 host (with an optional port) alone; "" when none.
QString launchRequestAddress(const std::optional<QString>& room,
                             const std::optional<QString>& host);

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

    QString userName;
    QString address;
    QString securityPin;
    bool audioOnly = false;
    int callMode = 0;

    void didLoadView();
    void didPressJoinMeetingButton();
    void didPressHidePreviewButton();
    void didPressSettingsButton();
    void didSelectRegistrationButton();
    void didCloseSettings() {}
    // A call controller's error: "ZVAppErrorDomain" 5 (the dialled number is
    // incorrect) shows "Invalid address" under the address field.
    void didReceiveError(const AppError& error);
    // A launch request: fills the fields and joins at once (one a second).
    void didReceiveLaunchingParameters(const ZVLaunchParameters& parameters);

private:
    bool startCall();

    AppSettings& settings_;
    ZVLoginData& loginData_;
    AppClock& clock_;
    HVNLoginViewModelViewDelegate* view_ = nullptr;
    HVNLoginViewModelCoordinatorDelegate* coordinator_ = nullptr;
    std::shared_ptr<SignInCallCenter> callCenter_;
    std::optional<std::chrono::milliseconds> lastReceiveLaunchParametersTime_;
};

}  // namespace orvo
