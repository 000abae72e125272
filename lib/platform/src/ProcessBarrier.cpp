/*
 * Wraps the Linux membarrier call, which runs a memory barrier on the process's other running
 * threads; ProcessBarrierAvailable must have returned true before ProcessBarrier is used, because
 * it makes the registration.
 */
#include "zor/platform/ProcessBarrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zor::platform {

namespace {

long Membarrier(int command) {
    return syscall(SYS_membarrier, command, 0u, 0);
}

}  // namespace

bool ProcessBarrierAvailable() {
    // Private expedited barriers (kernel 4.14) need one registration per process.
    static const bool available = [] {
        const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
        // A failed query returns -1, whose bits would pass the mask test.
        return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return available;
}

void ProcessBarrier() {
    Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}

}  // namespace zor::platform
