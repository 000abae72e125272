/*
 * Forwards to waitUntil and returns its answer unchanged.
 */
#include "SpinUntil.h"

#include "BridgeTestEngine.h"

namespace orvo::test {

bool spinUntil(const std::function<bool()>& done, int ms) {
    return waitUntil(done, ms);
}

}  // namespace orvo::test
