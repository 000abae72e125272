#include "SignIn/SignInHooks.h"

#include "SignIn/Settings/ZVServerTypeNameTransformer.h"
#include "SignIn/ZVLoginData.h"

namespace orvo {

SIPServiceHooks signInSIPServiceHooks(ZVLoginData& loginData) {
    SIPServiceHooks hooks;
    hooks.loginUserName = [&loginData] { return loginData.userName(); };
    hooks.serverTypeName = &ZVServerTypeNameTransformer::serverTypeName;
    return hooks;
}

void installSignInHooks() {
    setSIPServiceHooks(signInSIPServiceHooks(ZVLoginData::sharedLoginData()));
}

}  // namespace orvo
