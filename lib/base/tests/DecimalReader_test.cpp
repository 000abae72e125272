#include "zor/base/DecimalReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace zor::base {
namespace {

// Every field width at its edges: the largest value read, the next one
// refused rather than wrapped, and texts that are no digits.
struct DecimalCase {
    std::string_view text;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint16_t> u16;
    std::optional<std::int32_t> i32;
    std::optional<std::uint8_t> u8;
};

TEST(DecimalReader, FieldWidths) {
    const DecimalCase cases[] = {
        {"0", 0, 0, 0, 0, 0},
        {"7", 7, 7, 7, 7, 7},
        {"0007", 7, 7, 7, 7, 7},
        {"255", 255, 255, 255, 255, 255},
        {"256", 256, 256, 256, 256, {}},
        {"65535", 65535, 65535, 65535, 65535, {}},
        {"65536", 65536, 65536, {}, 65536, {}},
        {"70000", 70000, 70000, {}, 70000, {}},
        {"2147483647", 2147483647, 2147483647, {}, 2147483647, {}},
        {"2147483648", 2147483648u, 2147483648u, {}, {}, {}},
        {"4294967295", 4294967295u, 4294967295u, {}, {}, {}},
        // 2^32: the low 32 bits would be 0.
        {"4294967296", 4294967296u, {}, {}, {}, {}},
        {"18446744073709551615", 18446744073709551615u, {}, {}, {}, {}},
        {"18446744073709551616", {}, {}, {}, {}, {}},
        // Twenty digits whose low 32 bits are 1661992959.
        {"99999999999999999999", {}, {}, {}, {}, {}},
        {"000000000000000000000000000001", 1, 1, 1, 1, 1},
        {"", {}, {}, {}, {}, {}},
        {" 1", {}, {}, {}, {}, {}},
        {"1 ", {}, {}, {}, {}, {}},
        {"+1", {}, {}, {}, {}, {}},
        {"-1", {}, {}, {}, {}, {}},
        {"1a", {}, {}, {}, {}, {}},
        {"0x10", {}, {}, {}, {}, {}},
        {"/", {}, {}, {}, {}, {}},
        {":", {}, {}, {}, {}, {}},
        {"\xb1", {}, {}, {}, {}, {}},
        {std::string_view("1\0", 2), {}, {}, {}, {}, {}},
    };
    for (const DecimalCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadDecimal<std::uint64_t>(c.text), c.u64);
        EXPECT_EQ(ReadDecimal<std::uint32_t>(c.text), c.u32);
        EXPECT_EQ(ReadDecimal<std::uint16_t>(c.text), c.u16);
        EXPECT_EQ(ReadDecimal<std::int32_t>(c.text), c.i32);
        EXPECT_EQ(ReadDecimal<std::uint8_t>(c.text), c.u8);
    }
}

struct BoundCase {
    std::string_view text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
};

TEST(DecimalReader, ExplicitBounds) {
    const BoundCase cases[] = {
        // Payload types.
        {"127", 127, 127},
        {"128", 127, {}},
        {"4294967296", 127, {}},
        {"0", 0, 0},
        {"1", 0, {}},
        {"9", 8, {}},
        {"10", 9, {}},
        {"10", 10, 10},
        {"18446744073709551615", 18446744073709551614u, {}},
        {"18446744073709551614", 18446744073709551614u, 18446744073709551614u},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadDecimal<std::uint64_t>(c.text, c.max), c.value);
        if (c.max <= 0xFFFFFFFFu) {
            const auto narrow =
                ReadDecimal<std::uint32_t>(c.text, static_cast<std::uint32_t>(c.max));
            EXPECT_EQ(narrow.has_value(), c.value.has_value());
        }
    }
    EXPECT_EQ(ReadDecimal<std::int32_t>("0", -1), std::nullopt);
    static_assert(ReadDecimal<std::uint16_t>("65535") == 65535);
}

}  // namespace
}  // namespace zor::base
