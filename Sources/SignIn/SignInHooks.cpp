#include "SignIn/SignInHooks.h"

#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Settings/ZVServerTypeNameTransformer.h"
#include "SignIn/ZVLoginData.h"
#include "SignIn/ZVProvisioning.h"

namespace orvo {

SIPServiceHooks signInSIPServiceHooks(ZVLoginData& loginData) {
    SIPServiceHooks hooks;
    hooks.loginUserName = [&loginData] { return loginData.userName(); };
    hooks.serverTypeName = &ZVServerTypeNameTransformer::serverTypeName;
    return hooks;
}

void installSignInHooks(ZVFeedbackManager* feedbackManager) {
    ZVLoginData& loginData = ZVLoginData::sharedLoginData();
    setSIPServiceHooks(signInSIPServiceHooks(loginData));
    setProvisioningSerialNumberHook(&ZVProvisioning::provisioningSerialNumber);
    if (feedbackManager) {
        feedbackManager->setLoginUserNameCallback(
            [&loginData] { return loginData.userName().value_or(QString()); });
    }
}

}  // namespace orvo
