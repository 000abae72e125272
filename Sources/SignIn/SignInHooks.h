// What the sign-in screens lend the SIP service: the stored user name and
// the server type names; the engine, the provisioning serial number. Shell
// installs them at start-up.
#pragma once

#include "App/Bridge/ZVSIPService.h"

namespace orvo {

class ZVFeedbackManager;
class ZVLoginData;

// The hooks over `loginData`, which must outlive their use.
SIPServiceHooks signInSIPServiceHooks(ZVLoginData& loginData);
// Installs them over the shared login data, and the stored name as the
// feedback manager's user name when one is given.
void installSignInHooks(ZVFeedbackManager* feedbackManager = nullptr);

}  // namespace orvo
