#pragma once

#include "ZVME/ZVMEObject.h"

// A media or human interface device.
class ZVMEDevice : public virtual ZVMEObject {};
