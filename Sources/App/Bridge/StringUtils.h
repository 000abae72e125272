// The string helpers live with the shared controls, below this module.
#pragma once

#include "UIControls/StringHelpers.h"
