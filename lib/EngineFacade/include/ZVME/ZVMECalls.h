#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's calls.
class ZVMECalls : public virtual ZVMEObject {};
