/*
 * Checks that the send filter is transparent to its callers. Media enters at its input pin and
 * answers enter at the filter itself, yet both reach the connected wire, and the wire's result
 * comes back unchanged to the caller.
 */
#include "zor/medialib/transport/StunFilter.h"

#include "zor/net/ConnectionDesc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zor::medialib {
namespace {

class Wire : public Filter, public IDataPinOwner {
public:
    Wire() : in(this) {}
    const char* GetFilterName() const override { return "Wire"; }
    Error OnData(IDataPin*, void*, std::size_t length, const zor::net::ConnectionDesc&) override {
        lengths.push_back(length);
        // Not Success, so a filter that ignored the wire's result and returned its own Success
        // would fail the test.
        return Error::NotPassedOn;
    }
    DataPin in;
    std::vector<std::size_t> lengths;
};

class Sender : public Filter {
public:
    const char* GetFilterName() const override { return "Sender"; }
    DataOutputPin out{this};
};

TEST(StunFilterTx, MediaGoesPastItWithTheWiresResult) {
    STUNFilterTx tx("rtp");
    Wire wire;
    Sender media;
    ASSERT_EQ(tx.output().connect(&wire.in), Error::Success);
    ASSERT_EQ(media.out.connect(&tx.input()), Error::Success);
    EXPECT_EQ(tx.input().passes_to(), &tx.output());
    std::uint8_t rtp[12] = {0x80, 0x60};
    EXPECT_EQ(media.out.OnData(rtp, sizeof rtp, zor::net::ConnectionDesc{}), Error::NotPassedOn);
    // Answers and probes enter at the filter itself.
    EXPECT_EQ(tx.OnData(rtp, 4, zor::net::ConnectionDesc{}), Error::NotPassedOn);
    // 12 is the whole array sent through the pin, 4 the shorter call on the filter.
    EXPECT_EQ(wire.lengths, (std::vector<std::size_t>{12, 4}));
}

}  // namespace
}  // namespace zor::medialib
