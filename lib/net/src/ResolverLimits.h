#pragma once

#include <chrono>

namespace zor::net::details {

// How long one blocking lookup through the system resolver can take at
// worst with the current resolver configuration (servers, tries, time-outs,
// search domains).
std::chrono::seconds ResolverWorstCase();

// Called before a blocking lookup: on a dispatcher thread, tells the
// dispatcher's deadlock detector to allow the resolver's worst case.
void ExpectBlockingLookup();

}  // namespace zor::net::details
