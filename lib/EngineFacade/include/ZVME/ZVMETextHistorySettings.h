#pragma once

#include "ZVME/ZVMEObject.h"

// Where and how call text transcripts are saved.
class ZVMETextHistorySettings : public virtual ZVMEObject {};
