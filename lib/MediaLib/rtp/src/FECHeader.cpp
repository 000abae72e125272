/*
 * Converts FEC headers between wire bytes and fields: a 10-byte fixed part, a level header whose
 * mask may be long, then an extension word with optional data. The level header's length decides
 * where the extension starts, so reading and writing both go in that order.
 */
#include "zor/medialib/FECHeader.h"

#include "zor/medialib/ByteOrder.h"

namespace zor::medialib {

void FECLevelHeader::read(const std::uint8_t* bytes, bool longMask) {
    protection_length = read16(bytes);
    mask_bits = read16(bytes + 2);
    mask_continuation = longMask ? read32(bytes + 4) : 0;
}

std::size_t FECLevelHeader::write(std::uint8_t* out) const {
    write16(out, protection_length);
    write16(out + 2, mask_bits);
    if (mask_continuation != 0) {
        write32(out + 4, mask_continuation);
    }
    return length();
}

// Marks the first n packets from the top bit down: n = 3 gives ~0x1FFF, that is 0xE000, and n = 0
// gives 0. The continuation bits are left alone.
void FECLevelHeader::mask(unsigned n) {
    mask_bits = n >= 16 ? 0xFFFF : static_cast<std::uint16_t>(~(0xFFFFu >> n) & 0xFFFFu);
}

void FECLevelExtensionHeader::read(const std::uint8_t* bytes) {
    word = read16(bytes);
    data = (word & kDataPresent) ? read32(bytes + 2) : 0;
}

std::size_t FECLevelExtensionHeader::write(std::uint8_t* out) const {
    write16(out, word);
    return 2;
}

// Reads without a length check, so the caller must already know that the optional parts are
// present in full; parse checks as it goes.
FECHeader::FECHeader(const std::uint8_t* bytes) {
    first_word = read16(bytes);
    distance = read16(bytes + 2);
    ts_recovery = read32(bytes + 4);
    length_recovery = read16(bytes + 8);
    level.read(bytes + 10, long_mask());
    extension.read(bytes + 10 + level.length());
}

bool FECHeader::parse(const std::uint8_t* bytes, std::size_t size, FECHeader& out) {
    // Each optional part is read only after its room is known to be there.
    if (bytes == nullptr || size < kSentLength) {
        return false;
    }
    // A long mask makes the level header 8 bytes, ending at 10 + 8 = 18.
    if ((read16(bytes) & kLongMask) != 0 && size < 18) {
        return false;
    }
    FECHeader h;
    h.first_word = read16(bytes);
    h.distance = read16(bytes + 2);
    h.ts_recovery = read32(bytes + 4);
    h.length_recovery = read16(bytes + 8);
    h.level.read(bytes + 10, h.long_mask());
    const std::size_t at = 10 + h.level.length();
    if (size < at + 2) {
        return false;
    }
    if ((read16(bytes + at) & FECLevelExtensionHeader::kDataPresent) != 0 && size < at + 6) {
        return false;
    }
    h.extension.read(bytes + at);
    // Assigned only after every check, so a failed parse leaves the caller's header unchanged.
    out = h;
    return true;
}

std::size_t FECHeader::write(std::uint8_t* out) const {
    write16(out, first_word);
    write16(out + 2, distance);
    write32(out + 4, ts_recovery);
    write16(out + 8, length_recovery);
    std::size_t n = 10 + level.write(out + 10);
    return n + extension.write(out + n);
}

}  // namespace zor::medialib
