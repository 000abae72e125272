#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's local recording sessions.
class ZVMERecordingManager : public virtual ZVMEObject {};
