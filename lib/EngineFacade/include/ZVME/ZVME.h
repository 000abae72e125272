#pragma once

// The engine facade: everything an application includes.
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEMainQueue.h"
