#pragma once

#include "ZVME/ZVMEObject.h"

// The endpoint's networking settings: interfaces, SIP, proxies, media transport.
class ZVMENetworking : public virtual ZVMEObject {};
