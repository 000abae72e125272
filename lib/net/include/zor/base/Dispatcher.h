#pragma once

#include "zor/net/IOChannelDispatcher.h"

namespace zor::base {

// The name under which the base library, the timers and the media code refer
// to the engine's event loop.
using Dispatcher = zor::net::IOChannelDispatcher;

}  // namespace zor::base
