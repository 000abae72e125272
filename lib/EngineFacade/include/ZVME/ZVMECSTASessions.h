#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's CSTA sessions.
class ZVMECSTASessions : public virtual ZVMEObject {};
