#pragma once

#include "ZVME/ZVMEObject.h"

// The message-waiting mailbox.
class ZVMEMWIMailbox : public virtual ZVMEObject {};
