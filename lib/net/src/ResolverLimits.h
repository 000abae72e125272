#pragma once

namespace zor::net::details {

// Called before a blocking lookup: in a handler of a dispatcher with a
// deadlock detector, announces the resolver's worst case to the detector.
void ExpectBlockingLookup();

}  // namespace zor::net::details
