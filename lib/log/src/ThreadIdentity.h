#pragma once

#include "zor/log/SharedString.h"

namespace zor::log::detail {

// The name of the engine thread that runs the caller, or empty when the
// calling thread was not started as a zor::base::Thread.
SharedString CurrentThreadName();

}  // namespace zor::log::detail
