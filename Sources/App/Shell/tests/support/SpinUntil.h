// Waits on the real clock for what a real peer, process or bus does.
#pragma once

#include <functional>

namespace orvo::test {

// waitUntil (events run, sleeping between looks) under a name a test file
// may redeclare with its wait as the default of `ms`.
bool spinUntil(const std::function<bool()>& done, int ms);

}  // namespace orvo::test
