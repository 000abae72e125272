#pragma once

#include "ZVME/ZVMEObject.h"

// A certificate a peer or server presented.
class ZVMECertificate : public virtual ZVMEObject {};
