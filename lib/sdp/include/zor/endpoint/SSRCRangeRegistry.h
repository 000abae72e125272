#pragma once

// The SSRC ranges the streams of this process announce (a=x-ssrc-range),
// kept pairwise disjoint so no two streams send with the same SSRC.
//
// No lock: streams are created, negotiated and destroyed on the engine's
// default dispatcher thread. A registry used from several threads needs one.

#include <cstddef>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "zor/endpoint/Stream.h"
#include "zor/medialib/MediaStreamType.h"

namespace endpoint {

class Stream::SSRCRangeRegistry {
public:
    using Range = std::pair<unsigned, unsigned>;

    // Audio streams get one SSRC, every other kind a block of this many.
    static constexpr unsigned kBlockSize = 100;
    // The highest SSRC handed out (a=x-ssrc-range's limit).
    static constexpr unsigned kMaxSsrc = 0xFFFFFF00u;

    SSRCRangeRegistry() = default;
    SSRCRangeRegistry(const SSRCRangeRegistry&) = delete;
    SSRCRangeRegistry& operator=(const SSRCRangeRegistry&) = delete;

    // Picks a range that overlaps no registered one, registers and returns
    // it. Draws from a generator made once per registry and seeded from the
    // strong random source; with the space crowded it keeps drawing.
    Range Register(zor::medialib::MediaStreamType kind);
    // Removes exactly that range; whether it was registered.
    bool Unregister(const Range& range);

    bool Contains(const Range& range) const { return m_ranges.count(range) != 0; }
    std::size_t Size() const { return m_ranges.size(); }

private:
    bool Overlaps(unsigned first, unsigned last) const;

    // Ordered by first, then last value.
    std::set<Range> m_ranges;
    std::unique_ptr<std::mt19937> m_generator;
};

}  // namespace endpoint
