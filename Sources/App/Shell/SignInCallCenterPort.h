// What the sign-in screens ask of the call center, over the call screens'
// controller and the engine's call center. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "App/Bridge/ZVContact.h"

#include "SignIn/SignInCallCenter.h"

namespace orvo {

class CallCenterController;
class ZVCallCenter;
class ZVEngine;

// The engine whose call center must be up for a call, asked at each call
// (none: nothing placed).
using SignInEngineSource = std::function<ZVEngine*()>;

// The port over `controller` (held weakly), which places the calls;
// `engine` defaults to the shared engine.
std::shared_ptr<SignInCallCenter> signInCallCenter(CallCenterController* controller,
                                                   SignInEngineSource engine = {});
// The same over a call center of its own, for callers without a whole engine
// bridge; `callCenter` must outlive the port's use.
std::shared_ptr<SignInCallCenter> signInCallCenter(CallCenterController* controller,
                                                   std::function<ZVCallCenter*()> callCenter,
                                                   std::function<QString()> displayName);

// The dialled address: "room:pin@host" when a PIN is given, the address
// unchanged otherwise.
QString joinAddressWithPin(const QString& address, const QString& pin);
// The contact a join dials: the caller's name (trimmed) as its name, the
// address with the PIN as its URI; none without an address.
std::optional<ZVContact> joinContact(const QString& userName, const QString& address,
                                     const QString& pin);

}  // namespace orvo
