// What the sign-in screens need of the call controller, which lives above
// them; the call screens' controller implements it.
#pragma once

#include "Core/Base/AppError.h"

#include <QString>

#include <optional>

namespace orvo {

struct JoinCallRequest {
    QString userName;
    QString address;
    QString securityPin;
    int callMode = 0;
    bool audioOnly = false;
    bool audioInputMute = false;
    bool videoMute = false;
    bool operator==(const JoinCallRequest&) const = default;
};

class SignInCallCenter {
public:
    virtual ~SignInCallCenter() = default;
    // 2: the network is down.
    virtual int networkStatus() const = 0;
    virtual std::optional<QString> sipServiceDisplayName() const = 0;
    // Whether a call session is open.
    virtual bool hasCallSession() const { return false; }
    // 0 registration disabled, 1 not registered, 2 registering, 3 registered.
    virtual int sipRegistrationState() const { return 0; }
    // The SIP URI without "sip:".
    virtual QString sipServiceAccountName() const { return {}; }
    // Places the call; false with `error` set when it was not.
    virtual bool startCall(const JoinCallRequest& request, AppError* error) = 0;
};

}  // namespace orvo
