/*
 * Adapts the call controller and the engine to the interface the sign-in screens use. State
 * queries read the controller, while the display name and the call center come from callbacks run
 * again at each request, so an engine that appears later is found. startCall() builds the contact
 * with joinContact() and leaves the call to the controller.
 */
#include "App/Shell/SignInCallCenterPort.h"

#include <QPointer>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVContact.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVSIPService.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/StringHelpers.h"

namespace orvo {
namespace {

class Port final : public SignInCallCenter {
public:
    Port(CallCenterController* controller, std::function<ZVCallCenter*()> callCenter,
         std::function<QString()> displayName)
        : controller_(controller),
          callCenter_(std::move(callCenter)),
          displayName_(std::move(displayName)) {}

    int networkStatus() const override { return controller_ ? controller_->networkStatus() : 0; }

    bool hasCallSession() const override {
        const auto sessions = controller_ ? controller_->callSessionController() : nullptr;
        return sessions && sessions->callSession();
    }

    std::optional<QString> sipServiceDisplayName() const override {
        if (!displayName_)
            return std::nullopt;
        const QString name = displayName_();
        // An empty name counts as none, so a returned name has text in it.
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }

    int sipRegistrationState() const override {
        return controller_ ? controller_->sipRegistrationState() : 0;
    }

    QString sipServiceAccountName() const override {
        return controller_ ? controller_->sipServiceAccountName() : QString();
    }

    bool startCall(const JoinCallRequest& request, AppError* error) override {
        ORVO_DCHECK_GUI_THREAD();
        // Only its presence counts here: the call goes through the controller, but without a call
        // center it is not started.
        auto* center = callCenter_ ? callCenter_() : nullptr;
        auto contact = joinContact(request.userName, request.address, request.securityPin);
        // Whichever of the three is missing, the caller gets the same engine-domain error, and
        // only if it passed a place for it.
        if (!controller_ || !center || !contact) {
            if (error)
                *error = AppError{QString::fromLatin1(kZVEngineErrorDomain), 0, {}};
            return false;
        }
        // Through the controller, which sets the microphone and camera as
        // the join asks before the call goes out.
        return controller_->placeCall(*contact, request.callMode, request.audioOnly,
                                      request.audioInputMute, request.videoMute, error);
    }

private:
    // Weak, so the port may outlive the controller: queries of it then give 0, false or an empty
    // string, and startCall() fails.
    QPointer<CallCenterController> controller_;
    std::function<ZVCallCenter*()> callCenter_;
    std::function<QString()> displayName_;
};

}  // namespace

QString joinAddressWithPin(const QString& address, const QString& pin) {
    if (pin.isEmpty())
        return address;
    const auto at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return address;
    // For "room@host" and PIN "1234", `at` is 4: "room", then ":1234", then "@host" give
    // "room:1234@host".
    return address.left(at) + QLatin1Char(':') + pin + address.mid(at);
}

std::optional<ZVContact> joinContact(const QString& userName, const QString& address,
                                     const QString& pin) {
    // The PIN goes in as given; only the name and the address are trimmed.
    return ZVContact::contactWithName(trimSpacesAndTabs(userName),
                                      joinAddressWithPin(address.trimmed(), pin));
}

std::shared_ptr<SignInCallCenter> signInCallCenter(CallCenterController* controller,
                                                   SignInEngineSource engine) {
    if (!engine)
        engine = [] { return ZVEngine::sharedEngine(); };
    // Both lambdas keep their own copy of `engine`, since they run long after this function has
    // returned.
    std::function<ZVCallCenter*()> callCenter = [engine]() -> ZVCallCenter* {
        auto* e = engine();
        return e ? e->callCenter() : nullptr;
    };
    // A missing engine or SIP service gives an empty string, which the port turns into no name.
    std::function<QString()> displayName = [engine] {
        auto* e = engine();
        auto* sip = e ? e->sipService() : nullptr;
        return sip ? sip->displayName() : QString();
    };
    return std::make_shared<Port>(controller, std::move(callCenter), std::move(displayName));
}

std::shared_ptr<SignInCallCenter> signInCallCenter(CallCenterController* controller,
                                                   std::function<ZVCallCenter*()> callCenter,
                                                   std::function<QString()> displayName) {
    return std::make_shared<Port>(controller, std::move(callCenter), std::move(displayName));
}

}  // namespace orvo
