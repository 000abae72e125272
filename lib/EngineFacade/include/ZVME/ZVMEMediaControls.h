#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's media devices, volumes, mutes, ringing and video options.
class ZVMEMediaControls : public virtual ZVMEObject {};
