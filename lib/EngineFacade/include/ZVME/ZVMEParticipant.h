#pragma once

#include "ZVME/ZVMEObject.h"

// One participant of a conference.
class ZVMEParticipant : public virtual ZVMEObject {};
