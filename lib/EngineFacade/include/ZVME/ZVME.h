#pragma once

// The engine facade: everything an application includes.
#include "ZVME/ZVMEEndpoint.h"
#include "ZVME/ZVMEEndpointEvents.h"
#include "ZVME/ZVMEDebugLogging.h"
#include "ZVME/ZVMEDevice.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEHardwareCaps.h"
#include "ZVME/ZVMEMainQueue.h"
#include "ZVME/ZVMEMediaEngine.h"
#include "ZVME/ZVMEObject.h"
#include "ZVME/ZVMEWindowHandles.h"
