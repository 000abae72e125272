#pragma once

#include "ZVME/ZVMEObject.h"

// One conference service.
class ZVMEConferenceService : public virtual ZVMEObject {};
