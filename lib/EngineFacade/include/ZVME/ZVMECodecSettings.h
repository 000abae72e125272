#pragma once

#include "ZVME/ZVMEObject.h"

// The codecs the endpoint offers.
class ZVMECodecSettings : public virtual ZVMEObject {};
