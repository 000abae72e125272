#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's conference services.
class ZVMEConferenceServices : public virtual ZVMEObject {};
