#pragma once

#include "ZVME/ZVMEObject.h"

// What is known of one call: its parties, times, signalling and media.
class ZVMECallInfo : public virtual ZVMEObject {};
