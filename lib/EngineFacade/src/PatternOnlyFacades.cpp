#include "EngineFacade/PatternOnlyFacades.h"

const facade::FacadeIdentity ZVMETextHistorySettingsImpl::kIdentity = {
    "ZVMETextHistorySettingsImpl", "endpoint::TextHistorySettings",
    "endpoint::TextHistorySettings"};
