#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's firewall traversal (ICE, TURN servers, transport types).
class ZVMEIceFirewallTraversal : public virtual ZVMEObject {};
