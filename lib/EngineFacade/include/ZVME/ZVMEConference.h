#pragma once

#include "ZVME/ZVMEObject.h"

// One conference.
class ZVMEConference : public virtual ZVMEObject {};
