#pragma once

#include "ZVME/ZVMEObject.h"

// One call.
class ZVMECall : public virtual ZVMEObject {};
