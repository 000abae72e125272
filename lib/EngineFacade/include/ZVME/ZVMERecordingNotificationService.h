#pragma once

#include "ZVME/ZVMEObject.h"

// The recording notifications of the endpoint's calls.
class ZVMERecordingNotificationService : public virtual ZVMEObject {};
