#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's SIP registration.
class ZVMESIPRegistration : public virtual ZVMEObject {};
