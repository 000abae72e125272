/*
 * Turns what the user types or a launch request asks for into a placed call, and keeps the
 * registration bar, mute boxes and buttons of the join screen current. A join passes from
 * startCall through the device access answers to placeCall and ends in finishCall, which writes
 * the field messages and reports the outcome. A launch request joins the same path after the user
 * agrees to its question. View, coordinator and call center are each tested before use, since any
 * of them may be absent. Calls out to the coordinator, the call center or a caller's handler may
 * delete this object, so a QPointer is checked after many of them before members are touched
 * again.
 */
#include "SignIn/HVNLoginViewModel.h"

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/StringUtils.h"
#include "App/Bridge/ZVLaunchParameters.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVSipAddress.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"
#include "Settings/BackgroundImageFileManager.h"
#include "SignIn/SignInCallCenter.h"
#include "SignIn/ZVLoginData.h"

#include <QPointer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace orvo {

namespace {

// The PIN goes into the dialled URI: ASCII letters and digits only.
bool isAsciiAlphanumeric(const QString& text) {
    // Empty text skips the loop and passes, which is what makes the PIN optional. The ranges are
    // spelled out because QChar's own digit and letter tests also accept other scripts.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))) {
            return false;
        }
    }
    return true;
}

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        // Unicode gives the line separator U+2028 and the paragraph separator U+2029 categories of
        // their own, so a test for control characters alone would let these two line breaks
        // through. Tab and newline fall under the control category.
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            return true;
        }
    }
    return false;
}

// Holds the settings by reference. Pending access requests share ownership of this object, so it
// can outlive the view model that made it, and the settings must outlive both.
class SystemJoinMediaAccess final : public JoinMediaAccess {
public:
    explicit SystemJoinMediaAccess(AppSettings& settings) : settings_(settings) {}
    void requestAccessForCamera(std::function<void(bool)> completion) override {
        ZVMediaControls::requestAccessForCameraCompletion(completion);
    }
    void requestAccessForMicrophone(std::function<void(bool)> completion) override {
        ZVMediaControls::requestAccessForMicrophoneCompletion(completion);
    }
    // No segmentation library here: no background effect is applied.
    std::optional<QString> selectedBackgroundImagePath() override {
        return BackgroundImageFileManager(settings_).getSelectedBackgroundImagePath();
    }
    void showAccessDeniedAlert() override { AlertMessagesController::cameraAccessDenied(); }

private:
    AppSettings& settings_;
};


}  // namespace

// Packs the messages into one error whose user info holds a map from field key to message; entry()
// reads it back. With an empty name and the PIN "12-4" the map has two entries and none for the
// address, so finishCall shows two messages and clears the address one. With no message at all
// there is no error.
std::optional<AppError> JoinValidation::error() const {
    QVariantMap messages;
    if (userName) {
        messages.insert(QString::fromLatin1(kUserNameParamValidationErrorMessageKey), *userName);
    }
    if (address) {
        messages.insert(QString::fromLatin1(kAddressParamValidationErrorMessageKey), *address);
    }
    if (securityPin) {
        messages.insert(QString::fromLatin1(kSecurityPinParamValidationErrorMessageKey),
                        *securityPin);
    }
    if (messages.isEmpty()) {
        return std::nullopt;
    }
    //% "Validation Error"
    const QString description = qtTrId("Validation Error");
    //% "Invalid parameters"
    const QString reason = qtTrId("Invalid parameters");
    return AppError{QString::fromLatin1(kZVAppErrorDomain),
                    3,
                    {{QStringLiteral("NSLocalizedDescription"), description},
                     {QStringLiteral("NSLocalizedFailureReason"), reason},
                     {QString::fromLatin1(kParamValidationErrorsKey), messages}}};
}

std::shared_ptr<JoinMediaAccess> systemJoinMediaAccess(AppSettings& settings) {
    return std::make_shared<SystemJoinMediaAccess>(settings);
}

// Lengths count UTF-16 code units.
std::optional<QString> userNameValidationMessage(const QString& userName) {
    if (userName.isEmpty()) {
        //% "Please enter your name"
        return qtTrId("DialView_Validation_UserName_Empty_Message");
    }
    // A name of 100 units passes and one of 101 fails. A character outside the basic plane, such
    // as most emoji, takes two units, so 51 of them (102 units) are already too long.
    if (userName.size() > 100) {
        //% "The name is too long"
        return qtTrId("DialView_Validation_UserName_Long_Message");
    }
    if (hasControlCharacter(userName)) {
        //% "The name may not hold control characters"
        return qtTrId("DialView_Validation_UserName_Format_Message");
    }
    return std::nullopt;
}

std::optional<QString> addressValidationMessage(const QString& address) {
    if (address.isEmpty()) {
        //% "Please enter a meeting address"
        return qtTrId("DialView_Validation_Room_Empty_Message");
    }
    // 75 units pass, 76 fail. The form of the address is not judged here; a complaint about it can
    // still arrive later through didReceiveError.
    if (address.size() > 75) {
        //% "The meeting address is too long"
        return qtTrId("DialView_Validation_Room_Long_Message");
    }
    return std::nullopt;
}

std::optional<QString> securityPinValidationMessage(const QString& securityPin) {
    if (!isAsciiAlphanumeric(securityPin)) {
        //% "Invalid PIN format"
        return qtTrId("DialView_Validation_PIN_Format_Message");
    }
    return std::nullopt;
}

JoinValidation validateCall(const QString& userName, const QString& address,
                            const QString& securityPin) {
    // All three checks run even when the first fails, so the user sees every message at once. The
    // values are matched by position and share one type, so swapping two would compile and put
    // messages under the wrong fields.
    return JoinValidation{userNameValidationMessage(userName), addressValidationMessage(address),
                          securityPinValidationMessage(securityPin)};
}

// Builds the address to dial from the parts of a launch request. Room "42", host "conf" and port
// "5061" give "42@conf:5061". Without a host the room is returned alone and the port is dropped.
// Without a room the host stands only if it is a dotted IPv4 address; otherwise the result is
// empty, which the caller takes as no address.
QString launchRequestAddress(const std::optional<QString>& room,
                             const std::optional<QString>& givenHost,
                             const std::optional<QString>& port) {
    const bool blankHost = !givenHost || IsBlankString(*givenHost);
    const bool blankRoom = !room || IsBlankString(*room);
    if (blankHost) {
        return room.value_or(QString());
    }
    const QString host =
        port && !port->isEmpty() ? *givenHost + QLatin1Char(':') + *port : *givenHost;
    if (blankRoom) {
        static const QRegularExpression ipv4(
            QStringLiteral("(^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$)|"
                           "(^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}(\\:[0-9]+)$)"));
        return ipv4.match(host).hasMatch() ? host : QString();
    }
    // The two-argument arg() fills both places in one pass, so a room that itself contains "%2" is
    // left as it is. Chained arg() calls would expand it.
    return QStringLiteral("%1@%2").arg(*room, host);
}

// Reduces the call center's state to the four the registration bar knows. 2 and 3 pass through
// whatever the reason, so (3, 7) gives 3. Any other state depends on the reason alone: (1, 0) and
// (0, 23) give 0, shown as not registered or registering, and (0, 7) gives 1, shown as a failure.
int loginRegistrationState(int sipRegistrationState, int reasonCode) {
    switch (sipRegistrationState) {
        case 2:
        case 3:
            return sipRegistrationState;
        default:
            return reasonCode == 0 || reasonCode == 23 ? 0 : 1;
    }
}

namespace {

// Posted by the engine controller once the engine is up.
constexpr const char* kEngineCreatedNotification = "ZVEngineCreatedNotification";

// Gives nothing when there is no error, when the error carries no validation map (toMap() of a
// missing value is an empty map) or when the map lacks this key. finishCall passes that on to the
// view as "no message".
std::optional<QString> entry(const std::optional<AppError>& error, const char* key) {
    if (!error) {
        return std::nullopt;
    }
    const QVariant value = error->userInfo.value(QString::fromLatin1(kParamValidationErrorsKey))
                               .toMap()
                               .value(QString::fromLatin1(key));
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace

HVNLoginViewModel::HVNLoginViewModel(AppSettings& settings, ZVLoginData& loginData, AppClock& clock,
                                     QObject* parent)
    : QObject(parent), settings_(settings), loginData_(loginData), clock_(clock) {}

// Notification observers go with this object as their context.
HVNLoginViewModel::~HVNLoginViewModel() = default;

int HVNLoginViewModel::numberOfAddressInfos() const {
    return loginData_.count();
}

std::optional<JoinAddressInfo> HVNLoginViewModel::addressInfoAtIndex(qint64 index) const {
    const auto recent = loginData_.addressAtIndex(index);
    if (!recent) {
        return std::nullopt;
    }
    return JoinAddressInfo{*recent, loginData_.pinCodeAtIndex(index)};
}

// The three live checks only show or clear a message; they do not store the text. startCall
// validates again from userName, address and securityPin.
void HVNLoginViewModel::validateUserNameUserInput(const QString& text) {
    if (view_) {
        view_->setUserNameErrorMessage(userNameValidationMessage(text));
    }
}

void HVNLoginViewModel::validateCallAddressUserInput(const QString& text) {
    if (view_) {
        view_->setAddressErrorMessage(addressValidationMessage(text));
    }
}

void HVNLoginViewModel::validatePINFromUserInput(const QString& text) {
    if (view_) {
        view_->setSecurityPinErrorMessage(securityPinValidationMessage(text));
    }
}

void HVNLoginViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    // Kept in the model as well as the view, so a join without any edit still has the saved name.
    userName = loginData_.userName().value_or(QString());
    if (view_) {
        view_->setUserNameText(userName);
        view_->setBestExperienceMessage(QString());
        // The list has to be filled before its first entry can be selected.
        view_->reloadAddressComboBox();
        if (loginData_.count() > 0) {
            view_->selectAddressAtIndex(0);
            // The keychain answers after the list: the PIN follows then.
            loginData_.whenPinsLoaded(this, [this] {
                if (view_) {
                    view_->refreshSelectedAddressPin();
                }
            });
        }
    }
    // A second load refreshes the view but must not register the observers again, or each
    // notification would be handled twice.
    if (!observing_) {
        observing_ = true;
        auto& center = NotificationCenter::defaultCenter();
        center.observe(QString::fromLatin1(ZVEngineDeviceListChangedNotification), this,
                       [this](const Notification&) {
                           if (view_) {
                               view_->enablePreviewButton(true);
                           }
                       });
        center.observe(QString::fromLatin1(kEngineCreatedNotification), this,
                       [this](const Notification&) {
                           if (view_) {
                               view_->enablePreviewButton(true);
                           }
                           refreshRegistrationBar();
                           refreshJoinButtons();
                       });
        center.observe(QString::fromLatin1(kAppSettingsChangedNotification), this,
                       [this](const Notification& n) {
                           const QString key = AppSettings::changedKey(n);
                           // Other settings changes are ignored. The mute toggles below reach
                           // their boxes through this observer rather than by setting them
                           // directly.
                           if (key == QLatin1String(kIsJoinAudioMutedDisabledKey) ||
                               key == QLatin1String(kIsJoinVideoMutedDisabledKey)) {
                               refreshJoinMutedStates();
                           }
                       });
    }
    if (view_) {
        view_->enablePreviewButton(true);
    }
    // No reason code is at hand here, so 0 is passed: a state other than 2 or 3 starts as 0 and
    // not as a failure. A failure can come only from sipRegistrationStateDidChange.
    regState_ = loginRegistrationState(callCenter_ ? callCenter_->sipRegistrationState() : 0, 0);
    refreshRegistrationBar();
    refreshJoinButtons();
    refreshJoinMutedStates();
}

// Runs `next` on the thread this object lives on, and only while the object still exists. An
// answer that already arrives on that thread runs `next` at once, possibly before this method
// returns, so callers must set their own state before calling.
void HVNLoginViewModel::whenAnswered(
    const std::function<void(std::function<void(bool)>)>& request,
    std::function<void(bool)> next) {
    const QPointer<HVNLoginViewModel> alive(this);
    // Thread and executor are read now because the answer may come on another thread, where the
    // members must not be touched. An executor set after the request does not reach it.
    QThread* const gui = thread();
    GuiExecutor* const executor = executor_;
    request([alive, gui, executor, next = std::move(next)](bool granted) {
        if (QThread::currentThread() == gui) {
            if (alive) {
                next(granted);
            }
            return;
        }
        // The system's answer: continue on the GUI thread, never wait there.
        if (!executor) {
            return;
        }
        // The object can be deleted between the post and its run, so it is tested inside the
        // posted work, on the GUI thread.
        executor->Post([alive, next, granted] {
            if (alive) {
                next(granted);
            }
        });
    });
}

// Needs access_ to be set first; without it, or without blur support, nothing happens. Blur wins
// when blur and image are both enabled, and an enabled image without a selected path applies
// nothing.
void HVNLoginViewModel::applyBackgroundEffects() {
    if (!access_ || !access_->isPersonifyBlurSupported()) {
        return;
    }
    if (settings_.isBlurBackgroundEnabled()) {
        access_->enablePersonifyBlur();
    } else if (settings_.isBackgroundImageEnabled()) {
        if (const auto path = access_->selectedBackgroundImagePath()) {
            access_->enablePersonifyBackground(*path);
        }
    }
}

// Asks for the camera first and the microphone after its answer, so the system shows one question
// at a time. The preview button is disabled at the start and enabled again after the second answer
// and the handler.
void HVNLoginViewModel::didPressShowPreviewButtonHandler(std::function<void(bool)> handler) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    if (view_) {
        view_->enablePreviewButton(false);
    }
    if (!access_) {
        access_ = systemJoinMediaAccess(settings_);
    }
    // The callbacks hold their own reference, so the access object lives until both answers are
    // in, even if the model is deleted meanwhile.
    const auto access = access_;
    whenAnswered(
        [access](std::function<void(bool)> answer) {
            access->requestAccessForCamera(std::move(answer));
        },
        [this, access, handler = std::move(handler)](bool camera) {
            whenAnswered(
                [access](std::function<void(bool)> answer) {
                    access->requestAccessForMicrophone(std::move(answer));
                },
                [this, handler, camera](bool microphone) {
                    applyBackgroundEffects();
                    // Either device is enough for a preview: camera refused and microphone granted
                    // still opens it. The alert appears only when both were refused.
                    const bool granted = camera || microphone;
                    const QPointer<HVNLoginViewModel> alive(this);
                    if (granted) {
                        if (coordinator_) {
                            coordinator_->didSelectShowPreview();
                        }
                    } else if (access_) {
                        access_->showAccessDeniedAlert();
                    }
                    if (!alive) {
                        return;
                    }
                    if (handler) {
                        handler(granted);
                    }
                    // Tested again because the handler may have deleted this object too.
                    if (alive && view_) {
                        view_->enablePreviewButton(true);
                    }
                });
        });
}

// Also called by startCall, so a preview is closed before the call needs the devices.
void HVNLoginViewModel::didPressHidePreviewButton() {
    ORVO_APP_LOG(6, QString());
    if (view_) {
        view_->enablePreviewButton(false);
    }
    if (coordinator_) {
        coordinator_->didSelectHidePreview();
    }
    // Queued, so the button comes back only on a later turn of the event loop, after the current
    // press has been handled. With this object as context, Qt drops the call if the object is
    // deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (view_) {
                view_->enablePreviewButton(true);
            }
        },
        Qt::QueuedConnection);
}

void HVNLoginViewModel::didPressSettingsButton() {
    ORVO_APP_LOG(6, QString());
    if (coordinator_) {
        coordinator_->didSelectSettings(0);
    }
}

void HVNLoginViewModel::didSelectRegistrationButton() {
    if (coordinator_) {
        coordinator_->didSelectSettings(4);
    }
}

void HVNLoginViewModel::didSelectManageButton() {
    didSelectRegistrationButton();
}

void HVNLoginViewModel::didCloseSettings() {
    ORVO_APP_LOG(6, QString());
    if (view_) {
        view_->makeFirstResponder();
    }
}

void HVNLoginViewModel::didSelectClipboardButton() {
    const QString account = callCenter_ ? callCenter_->sipServiceAccountName() : QString();
    if (auto* clipboard = QGuiApplication::clipboard()) {
        // The clipboard is emptied even when there is no account; in that case the "copied" sign
        // is not shown.
        clipboard->clear();
        clipboard->setText(account);
    }
    if (!view_ || account.isEmpty()) {
        return;
    }
    view_->showAccountCopied(true);
    // A second press restarts the full showing time. Without the cancel, the first press's timer
    // would hide the sign early.
    clock_.cancel(copiedTimer_);
    copiedTimer_ = clock_.singleShot(kAccountCopiedShownFor, this, [this] {
        copiedTimer_ = 0;
        if (view_) {
            view_->showAccountCopied(false);
        }
    });
}

void HVNLoginViewModel::didToogleVisiblityOfSecurityPin() {
    isShowSecurityPin_ = !isShowSecurityPin_;
    if (view_) {
        view_->toogleVisiblityButtonState(isShowSecurityPin_);
    }
}

void HVNLoginViewModel::didToogleJoinWithAudioMutedButton() {
    // The setting holds the opposite of the box, so flipping it flips the box. The notification
    // that follows leads to refreshJoinMutedStates, which redraws it.
    settings_.setJoinAudioMutedDisabled(!settings_.isJoinAudioMutedDisabled());
    settings_.notifyObserversWithKey(QString::fromLatin1(kIsJoinAudioMutedDisabledKey));
}

void HVNLoginViewModel::didToogleJoinWithVideoMutedButton() {
    settings_.setJoinVideoMutedDisabled(!settings_.isJoinVideoMutedDisabled());
    settings_.notifyObserversWithKey(QString::fromLatin1(kIsJoinVideoMutedDisabledKey));
}

void HVNLoginViewModel::refreshJoinMutedStates() {
    if (view_) {
        // Turned round because the settings say "disabled": false shows a ticked box. placeCall
        // turns them round the same way, so box and call agree.
        view_->setJoinWithAudioMutedState(!settings_.isJoinAudioMutedDisabled());
        view_->setJoinWithVideoMutedState(!settings_.isJoinVideoMutedDisabled());
    }
}

void HVNLoginViewModel::refreshJoinButtons() {
    if (view_) {
        // Depends only on there being a call center, not on the fields; startCall checks those and
        // shows what is wrong.
        view_->setJoinMeetingButtonEnabled(callCenter_ != nullptr);
    }
}

void HVNLoginViewModel::sipRegistrationStateDidChange(int state, int reasonCode,
                                                      int /*responseCode*/) {
    ORVO_DCHECK_GUI_THREAD();
    // The mapped state is stored because the reason code comes only with this change, and later
    // refreshes of the bar need its result. The response code plays no part.
    regState_ = loginRegistrationState(state, reasonCode);
    refreshRegistrationBar();
}

void HVNLoginViewModel::refreshRegistrationBar() {
    if (!view_) {
        return;
    }
    const int sipState = callCenter_ ? callCenter_->sipRegistrationState() : 0;
    const QString account = callCenter_ ? callCenter_->sipServiceAccountName() : QString();
    // regState_ picks the branch below, but the account text follows the call center's state at
    // this moment and is empty unless that is 2 or 3.
    const QString accountText = (sipState == 2 || sipState == 3) ? account : QString();
    const int lastType = settings_.lastRegistrationType();
    switch (regState_) {
        case 0:
            // A last registration type of 1 or 2 shows state 0 as registering instead of not
            // registered. Type 2 passes true for manual; type 0, for example, shows not
            // registered.
            if (lastType == 1 || lastType == 2) {
                view_->showRegisteringState(lastType == 2);
            } else {
                view_->showNotRegisteredState();
            }
            break;
        case 1:
            view_->stopRegistrationAnimation();
            //% "Registration failed"
            view_->showErrorState(qtTrId("Registration_Error"));
            break;
        case 2:
            view_->showRegisteringState(lastType == 2);
            break;
        case 3:
            // Registration replaces the name in the field with the service's display name, or with
            // a default when there is none.
            view_->setUserNameText(
                callCenter_ ? callCenter_->sipServiceDisplayName().value_or(QStringLiteral("Orvo"))
                            : QStringLiteral("Orvo"));
            view_->showRegisteredState(accountText);
            break;
        default:
            break;
    }
}

// Starts a join from the model's current fields. `done`, if given, gets true only when the call
// was placed; it is not called if this object is deleted on the way. The order is network,
// preview, validation and then device access, so the user is not asked for devices on behalf of a
// join that cannot go ahead.
void HVNLoginViewModel::startCall(std::function<void(bool)> done) {
    ORVO_DCHECK_GUI_THREAD();
    if (joining_) {
        // The join before waits for its access answers.
        if (done) {
            done(false);
        }
        return;
    }
    if (callCenter_ && callCenter_->networkStatus() == 2) {
        const QPointer<HVNLoginViewModel> alive(this);
        if (coordinator_) {
            coordinator_->showNetworkDownMessage();
        }
        if (alive) {
            // Finishing without an error also clears messages left under the fields by an earlier
            // attempt.
            finishCall(std::nullopt, false, done);
        }
        return;
    }
    didPressHidePreviewButton();
    if (auto error = validateCall(userName, address, securityPin).error()) {
        finishCall(std::move(error), false, done);
        return;
    }
    if (callMode == 1) {
        // Share the screen only: no camera, no microphone.
        placeCall(false, done);
        return;
    }
    if (!access_) {
        access_ = systemJoinMediaAccess(settings_);
    }
    const auto access = access_;
    const auto microphone = [access](std::function<void(bool)> answer) {
        access->requestAccessForMicrophone(std::move(answer));
    };
    // Must be set before asking: an answer can arrive inside the call and run through to
    // finishCall, which clears the flag. Set afterwards, it would stay true and each later join
    // would be refused.
    joining_ = true;
    applyBackgroundEffects();
    if (audioOnly) {
        // The microphone's answer is ignored: the question has to be settled before the call
        // starts, but a refusal does not stop the join.
        whenAnswered(microphone, [this, done](bool) { placeCall(true, done); });
        return;
    }
    whenAnswered(
        [access](std::function<void(bool)> answer) {
            access->requestAccessForCamera(std::move(answer));
        },
        [this, microphone, done](bool camera) {
            // Without the camera the call goes out audio only.
            const bool workingAudioOnly = !camera;
            whenAnswered(microphone, [this, done, workingAudioOnly](bool) {
                placeCall(workingAudioOnly, done);
            });
        });
}

// Builds the request and hands it to the call center. With both mute boxes ticked, a video call
// goes out with audio and video muted (true, true), an audio-only call with (true, false), as it
// has no video to mute.
void HVNLoginViewModel::placeCall(bool workingAudioOnly, const std::function<void(bool)>& done) {
    const JoinCallRequest request{
        userName,
        address,
        securityPin,
        callMode,
        workingAudioOnly,
        !settings_.isJoinAudioMutedDisabled(),
        workingAudioOnly ? false : !settings_.isJoinVideoMutedDisabled()};
    std::optional<AppError> error;
    bool placed = false;
    if (callCenter_) {
        // Starting the call may delete this object or replace its call center. The local reference
        // keeps the call center alive until its method returns, and the test after it ends quietly
        // if the model is gone, without calling `done`.
        const QPointer<HVNLoginViewModel> alive(this);
        const auto callCenter = callCenter_;
        AppError callError;
        placed = callCenter->startCall(request, &callError);
        if (!alive) {
            return;
        }
        if (!placed) {
            error = std::move(callError);
        }
    }
    // Without a call center this is reached with no error and placed false: the messages are
    // cleared and `done` gets false.
    finishCall(std::move(error), placed, done);
}

// The common end of a join, failed or placed. Each field message is set from the error or cleared,
// so nothing stale remains. An error from the call center without a validation map clears all
// three.
void HVNLoginViewModel::finishCall(std::optional<AppError> error, bool placed,
                                   const std::function<void(bool)>& done) {
    // Cleared before the coordinator and `done` run, so that either of them may start another
    // join.
    joining_ = false;
    if (view_) {
        view_->setUserNameErrorMessage(entry(error, kUserNameParamValidationErrorMessageKey));
        view_->setAddressErrorMessage(entry(error, kAddressParamValidationErrorMessageKey));
        view_->setSecurityPinErrorMessage(entry(error, kSecurityPinParamValidationErrorMessageKey));
    }
    const QPointer<HVNLoginViewModel> alive(this);
    if (placed && coordinator_) {
        coordinator_->didSelectJoinMeeting();
    }
    // `done` may refer to this object, as the one from didPressJoinMeetingButton does, so it is
    // skipped once the object is gone.
    if (alive && done) {
        done(placed);
    }
}

void HVNLoginViewModel::didPressJoinMeetingButton() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    // Copied at the press because the callback may run much later, after the access answers, when
    // the fields can hold something else.
    const QString name = userName;
    const QString dialled = address;
    const QString pin = securityPin;
    startCall([this, name, dialled, pin](bool placed) {
        if (!placed) {
            return;
        }
        // Only a placed call to an address that parses is remembered, and in its normalised form,
        // so the recent list does not fill with failed attempts.
        if (const auto normalised = ZVSipAddress::parseSipAddress(dialled)) {
            loginData_.setUserName(name);
            loginData_.setAddressAndPinCode(normalised->address(), pin);
            loginData_.saveToDefaults();
        }
    });
}

// Reacts to code 5 of the app's own domain and ignores the rest. Validation errors carry code 3
// and reach the fields through finishCall instead.
void HVNLoginViewModel::didReceiveError(const AppError& error) {
    if (error.domain == QLatin1String(kZVAppErrorDomain) && error.code == 5 && view_) {
        //% "Invalid address"
        view_->setAddressErrorMessage(qtTrId("Invalid address"));
    }
}

void HVNLoginViewModel::didReceiveLaunchingParameters(const ZVLaunchParameters& parameters) {
    ORVO_DCHECK_GUI_THREAD();
    const auto now = clock_.now();
    // After a request acted on at 10.0 s, one at 10.6 s is ignored and one at 11.0 s is taken.
    // Ignored requests do not move the time, so a steady stream cannot block later ones for good.
    if (lastReceiveLaunchParametersTime_ &&
        now - *lastReceiveLaunchParametersTime_ < std::chrono::seconds(1)) {
        ORVO_APP_LOG(6, QStringLiteral("Ignore launch parameters ") + parameters.description());
        return;
    }
    QString name;
    // The request's own name comes first, even if empty, then the service's display name. If
    // neither exists the name stays empty and validation reports it after the user agrees to join.
    if (parameters.userName()) {
        name = *parameters.userName();
    } else if (callCenter_) {
        name = callCenter_->sipServiceDisplayName().value_or(QString());
    }
    const QString dialled =
        launchRequestAddress(parameters.room(), parameters.host(), parameters.port());
    // The spacing counts from when a request is acted on (asked), joined or not.
    lastReceiveLaunchParametersTime_ = clock_.now();
    if (IsBlankString(dialled)) {
        // Nothing to ask about: the join's own error for an empty address.
        ORVO_APP_LOG(4, QStringLiteral("Launch request names no meeting address"));
        if (view_) {
            // An empty string is checked instead of the dialled text, so an address of spaces also
            // gets the "please enter" message.
            view_->setAddressErrorMessage(addressValidationMessage(QString()));
        }
        if (coordinator_) {
            coordinator_->makeWindowFrontRegardless();
        }
        return;
    }
    // Each question gets its own number: only the latest one's answer joins.
    const quint64 asked = ++launchQuestion_;
    const QPointer<HVNLoginViewModel> alive(this);
    if (view_) {
        view_->askToJoinLaunchRequest(
            dialled, name,
            [this, alive, asked, parameters, name, dialled](bool join) {
                // Taken once: a Cancel is final too.
                if (!alive || asked != launchQuestion_) {
                    return;
                }
                ++launchQuestion_;
                if (join) {
                    joinLaunchRequest(parameters, name, dialled);
                }
            });
    }
    if (alive && coordinator_) {
        coordinator_->makeWindowFrontRegardless();
    }
}

// Runs only after the user has agreed, and overwrites whatever was in the form with the request's
// values before starting the join.
void HVNLoginViewModel::joinLaunchRequest(const ZVLaunchParameters& parameters,
                                          const QString& name, const QString& dialled) {
    ORVO_DCHECK_GUI_THREAD();
    if (view_) {
        view_->setAddressText(dialled);
        view_->setUserNameText(name);
        view_->setSecurityPinText(parameters.pin());
        view_->setCallMode(parameters.startCallMode(), parameters.audioOnly());
    }
    // Set after the view, so the join uses the request's values whatever the view's setters may
    // have triggered. A missing PIN is passed to the view as missing but kept here as an empty
    // string, which passes validation.
    userName = name;
    address = dialled;
    securityPin = parameters.pin().value_or(QString());
    callMode = parameters.startCallMode();
    audioOnly = parameters.audioOnly();
    ORVO_APP_LOG(6, QStringLiteral("Starting call"));
    // With an empty `done`, this join does not save its name, address and PIN to the login data as
    // a join by button does.
    startCall({});
}

}  // namespace orvo
