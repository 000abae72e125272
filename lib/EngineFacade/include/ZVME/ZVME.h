#pragma once

// The engine facade: everything an application includes.
#include "ZVME/ZVMEEndpoint.h"
#include "ZVME/ZVMEEndpointEvents.h"
#include "ZVME/ZVMEDebugLogging.h"
#include "ZVME/ZVMEDevice.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEHardwareCaps.h"
#include "ZVME/ZVMEIceFirewallTraversal.h"
#include "ZVME/ZVMEMWIMailbox.h"
#include "ZVME/ZVMEMainQueue.h"
#include "ZVME/ZVMEMediaEngine.h"
#include "ZVME/ZVMEMessagesSummary.h"
#include "ZVME/ZVMEMicrosoftUCExtensions.h"
#include "ZVME/ZVMENetworking.h"
#include "ZVME/ZVMEObject.h"

#include "ZVME/ZVMECallInfo.h"
#include "ZVME/ZVMECallLog.h"
#include "ZVME/ZVMECertificate.h"
#include "ZVME/ZVMERecordingManager.h"
#include "ZVME/ZVMERecordingNotificationService.h"
#include "ZVME/ZVMERecordingSession.h"
