#pragma once

// A direct, recursive depth-first walk over the optimised automaton (virtual
// edge tests, loop gate per state and edge, no shortcuts). The matcher's
// first-byte filters, memo of visited pairs and explicit stack must give
// exactly its results, captures included.

#include <cstdint>
#include <vector>

#include "zor/base/RegExpAutomaton.h"

namespace zor::base::testing {

struct ReferenceResult {
    bool matched = false;
    // The walk gave up after `budget` edge tests; the other fields mean nothing.
    bool exhausted = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::vector<std::vector<RE_Span>> captures;
};

// Match (find = false) tries only subject-relative position `from`; find
// tries from, from+1, ... below the subject length.
ReferenceResult ReferenceRun(const RE_CompiledRegExp& compiled, const SubString& subject,
                             bool ignoreCase, bool find, std::uint64_t from,
                             std::uint64_t budget = 2'000'000);

}  // namespace zor::base::testing
