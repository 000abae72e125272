#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's H.323 registration.
class ZVMEH323Registration : public virtual ZVMEObject {};
