#pragma once

#include "ZVME/ZVMEObject.h"

// The client certificate provider of the endpoint.
class ZVMECertificateProvider : public virtual ZVMEObject {};
