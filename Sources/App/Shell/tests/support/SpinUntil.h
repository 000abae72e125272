// Waits on the real clock for what a real peer, process or bus does.
#pragma once

#include <functional>

namespace orvo::test {

// Processes events until `done` or `ms` have passed; whether `done`. A test
// file may redeclare it with its wait as the default of `ms`.
bool spinUntil(const std::function<bool()>& done, int ms);

}  // namespace orvo::test
