#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

namespace zor::medialib {

// What a media block's callback may ask of the filter that hands the block
// downstream: an intra-frame request with its bits, or a switch of the
// decoder chain to another payload type.
class MediaChainProcessor {
public:
    using request = std::tuple<std::optional<std::uint64_t>, std::optional<std::uint8_t>>;

    virtual ~MediaChainProcessor() = default;
    virtual void process(const request& what) = 0;
};

}  // namespace zor::medialib
