#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's media controls for diagnostics.
class ZVMEDebugMediaControls : public virtual ZVMEObject {};
