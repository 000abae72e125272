#pragma once

#include <cstddef>
#include <cstdint>

namespace zor::medialib {

// The "x-ulpfecuc" FEC header: RFC 5109's FEC header and level-0 header,
// then a 16-bit level extension. All fields big-endian.
//
//  0                   1                   2                   3
//  0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |E|L|P|X|  CC   |M| PT recovery |   distance back to the first  |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |                          TS recovery                          |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |        length recovery        |       protection length       |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |             mask              | [mask continuation, L = 1 ...]|
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |X| 0 (7 bits)  | count | index | [extension data, X = 1]       |
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// The continuation takes room only when it is non-zero; the sender always
// writes the 16-byte form.

struct FECLevelHeader {
    std::uint16_t protection_length = 0;
    std::uint16_t mask_bits = 0;
    std::uint32_t mask_continuation = 0;

    // Protection length, mask, and the continuation when longMask is set.
    void read(const std::uint8_t* bytes, bool longMask);
    // 8 with a non-zero continuation, else 4.
    std::size_t length() const { return mask_continuation != 0 ? 8 : 4; }
    // Writes length() bytes.
    std::size_t write(std::uint8_t* out) const;
    // The 48-bit mask: bits 47-32 the mask, 31-0 the continuation.
    std::uint64_t mask() const { return (std::uint64_t{mask_bits} << 32) | mask_continuation; }
    // The n most significant bits of the 16-bit mask; all of them for n >= 16.
    void mask(unsigned n);
};

struct FECLevelExtensionHeader {
    std::uint16_t word = 0;
    std::uint32_t data = 0;

    static constexpr std::uint16_t kDataPresent = 0x8000;

    // The word, and the data when bit 15 is set.
    void read(const std::uint8_t* bytes);
    std::size_t length() const { return (word & kDataPresent) ? 6 : 2; }
    // Writes the word only.
    std::size_t write(std::uint8_t* out) const;
    unsigned index() const { return word & 0xFu; }
    unsigned count() const { return (word >> 4) & 0xFu; }
};

struct FECHeader {
    static constexpr std::size_t kSentLength = 16;
    static constexpr std::uint16_t kLongMask = 0x4000;

    std::uint16_t first_word = 0;  // E L P X CC, M and PT recovery
    std::uint16_t distance = 0;
    std::uint32_t ts_recovery = 0;
    std::uint16_t length_recovery = 0;
    FECLevelHeader level;
    FECLevelExtensionHeader extension;

    FECHeader() = default;
    // Parses length() readable bytes; use parse() on input of unknown size.
    explicit FECHeader(const std::uint8_t* bytes);

    // False when the `size` bytes cannot hold the header they announce.
    static bool parse(const std::uint8_t* bytes, std::size_t size, FECHeader& out);

    // 16, plus 4 with a non-zero continuation, plus 4 with extension data.
    std::size_t length() const {
        return 10 + level.length() +
               ((extension.word & FECLevelExtensionHeader::kDataPresent) ? 6 : 2);
    }
    // Writes everything but the extension data; returns the bytes written.
    std::size_t write(std::uint8_t* out) const;

    bool long_mask() const { return (first_word & kLongMask) != 0; }
    // Of the header of FEC packet `sequenceNumber`: the number of its group's
    // first media packet, and of the group's first FEC packet.
    std::uint16_t base(std::uint16_t sequenceNumber) const {
        return static_cast<std::uint16_t>(sequenceNumber - distance);
    }
    std::uint16_t first_fec(std::uint16_t sequenceNumber) const {
        return static_cast<std::uint16_t>(sequenceNumber - extension.index());
    }
    // M and PT recovery: the repair symbol of the payload-type byte.
    std::uint8_t pt_recovery() const { return static_cast<std::uint8_t>(first_word & 0xFF); }
};

}  // namespace zor::medialib
