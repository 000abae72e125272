#pragma once

#include "ZVME/ZVMEObject.h"

// The Microsoft UC provisioning the endpoint holds.
class ZVMEMicrosoftUCExtensions : public virtual ZVMEObject {};
