// The fakes are header-only; this unit makes the support library.
#include "CallFakes.h"
