#pragma once

#include "ZVME/ZVMEObject.h"

// The message counts of one message type.
class ZVMEMessagesSummary : public virtual ZVMEObject {};
