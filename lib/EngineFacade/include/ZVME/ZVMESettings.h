#pragma once

#include "ZVME/ZVMEObject.h"

// A named group of text settings of the endpoint.
class ZVMESettings : public virtual ZVMEObject {};
