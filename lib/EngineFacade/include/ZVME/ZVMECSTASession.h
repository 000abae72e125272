#pragma once

#include "ZVME/ZVMEObject.h"

// One CSTA session.
class ZVMECSTASession : public virtual ZVMEObject {};
