#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's conferences.
class ZVMEConferences : public virtual ZVMEObject {};
