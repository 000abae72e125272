#pragma once

namespace zor::platform {

// An asymmetric memory barrier: a thread on a hot path orders its accesses
// with a compiler barrier only, and a rare other thread calls
// ProcessBarrier, which returns once every thread of the process has passed
// a full memory barrier. True when the system offers it (registered on the
// first call); without it callers keep to ordinary atomic operations.
bool ProcessBarrierAvailable();

// Only when ProcessBarrierAvailable() (registered, it cannot fail then).
void ProcessBarrier();

}  // namespace zor::platform
