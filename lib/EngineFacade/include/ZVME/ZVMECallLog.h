#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's call history.
class ZVMECallLog : public virtual ZVMEObject {};
