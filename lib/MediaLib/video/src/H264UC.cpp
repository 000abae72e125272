/*
 * Builds two SEI user data messages, a stream layout and a bitstream info, each marked by its own
 * UUID, and recognises the stream layout in received payloads. A payload counts as the start of a
 * new stream when it is a PACSI unit, or a STAP-A beginning with one, whose layout describes as
 * many layers as its mask announces. The builders and the parser share the same byte offsets, so a
 * change to one side has to be made on the other.
 */
#include "zor/medialib/H264UC.h"

#include <algorithm>
#include <array>

#include "zor/medialib/RFC6190.h"

namespace zor::medialib {

namespace {

constexpr std::array<std::uint8_t, 16> kStreamLayoutUuid = {
    0x13, 0x9F, 0xB1, 0xA9, 0x44, 0x6A, 0x4D, 0xEC, 0x8C, 0xBF, 0x65, 0xB1, 0xE1, 0x2D, 0x2C, 0xFD};
constexpr std::array<std::uint8_t, 16> kBitstreamInfoUuid = {
    0x05, 0xFB, 0xC6, 0xB9, 0x5A, 0x80, 0x40, 0xE5, 0xA2, 0x2A, 0xAB, 0x40, 0x20, 0x26, 0x7E, 0x26};

constexpr std::uint8_t kSei = 6;
constexpr std::uint8_t kUserDataUnregistered = 5;
constexpr std::size_t kUuidOffset = 3;
constexpr std::size_t kMaskOffset = kUuidOffset + 16;
constexpr std::size_t kDescriptionsOffset = 29;
constexpr std::size_t kDescriptionSize = 16;

// Keeps the low 16 bits only, which is why the 32-bit bitrate is written as two halves, high half
// first.
void PutBe16(byte_string& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// The length test comes first so that the reads after it stay inside the unit. The size byte u[2]
// must fit in what follows the three header bytes, and the last test leaves room for the 8-byte
// mask.
bool IsStreamLayoutCandidate(const byte_string& u) {
    return u.size() >= kMaskOffset && (u[0] & 0x1F) == kSei && u[1] == kUserDataUnregistered &&
           u[2] <= u.size() - 3 &&
           std::equal(kStreamLayoutUuid.begin(), kStreamLayoutUuid.end(),
                      u.begin() + kUuidOffset) &&
           u.size() >= kMaskOffset + 8;
}

}  // namespace

void H264UC::create_ms_stream_single_layout(byte_string& out, unsigned width, unsigned height,
                                            unsigned bitrate) {
    out.clear();
    out.reserve(kStreamLayoutSize);
    // The size byte 0x2A is 42: 16 for the UUID, 8 for the mask, 2 for flag and description size,
    // 16 for one description. With the three header bytes the message has 45.
    out.insert(out.end(), {kSei, kUserDataUnregistered, 0x2A});
    out.insert(out.end(), kStreamLayoutUuid.begin(), kStreamLayoutUuid.end());
    // Mask with bit 0 set, matching the single description below, whose byte 13 is zero and so
    // names layer 0.
    out.insert(out.end(), {0x01, 0, 0, 0, 0, 0, 0, 0});
    out.insert(out.end(), {0x01, 0x10});
    PutBe16(out, width);
    PutBe16(out, height);
    PutBe16(out, width);
    PutBe16(out, height);
    PutBe16(out, bitrate >> 16);
    PutBe16(out, bitrate & 0xFFFF);
    out.insert(out.end(), {0x10, 0x00, 0x00, 0x00});
}

void H264UC::create_ms_bitstream_info(byte_string& out) {
    out.clear();
    out.reserve(kBitstreamInfoSize);
    out.insert(out.end(), {kSei, kUserDataUnregistered, 0x15});
    out.insert(out.end(), kBitstreamInfoUuid.begin(), kBitstreamInfoUuid.end());
    out.insert(out.end(), {0x00, 0x00, 0x02, 0x1F, 0x71});
}

void H264UC::update_ms_bitstream_info(byte_string& sei, std::uint8_t counter,
                                      std::uint8_t nal_count) {
    if (sei.size() < 5) {
        return;
    }
    // These are the first two of the five bytes after the UUID, which create_ms_bitstream_info
    // leaves at zero.
    sei[sei.size() - 5] = counter;
    sei[sei.size() - 4] = nal_count;
}

bool H264UC::is_pacsi_contains_full_ms_stream_layout(const byte_string& pacsi) {
    std::uint16_t donc = 0;
    byte_string_list units;
    if (!RFC6190::split_pacsi(pacsi, donc, units)) {
        return false;
    }
    for (const auto& u : units) {
        if (!IsStreamLayoutCandidate(u)) {
            continue;
        }
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            // The mask is stored low byte first, so byte 0 covers layers 0 to 7.
            mask |= std::uint64_t{u[kMaskOffset + i]} << (8 * i);
        }
        if (mask == 0) {
            return false;
        }
        // A mask without descriptions settles nothing, so the search goes on with the next unit.
        if (u.size() == kMaskOffset + 8) {
            continue;
        }
        if (u.size() == kMaskOffset + 9 || (u[kMaskOffset + 8] & 0x01) == 0) {
            return false;
        }
        const std::size_t g = u[kMaskOffset + 9];
        if (g == 0) {
            return false;
        }
        // Cannot wrap: sizes 27 and 28 were handled above, so at least 29 bytes are present.
        std::size_t r = u.size() - kDescriptionsOffset;
        unsigned j = 0;
        while (r >= g) {
            const std::size_t at = kDescriptionsOffset + kDescriptionSize * j;
            if (at + kDescriptionSize > u.size()) {
                break;
            }
            // The upper six bits give 0 to 63, which keeps the shift within the 64-bit mask.
            const unsigned bit = u[at + 13] >> 2;
            if ((mask & (std::uint64_t{1} << bit)) == 0) {
                return false;
            }
            r -= kDescriptionSize;
            ++j;
        }
        // The descriptions must use up the unit exactly and match the mask in number. A 45-byte
        // unit leaves r at 16, one pass brings it to 0 with j at 1, and a mask of 0x01 then
        // passes.
        return r == 0 && j == numberof_bits_set(mask);
    }
    return false;
}

bool H264UC::is_new_stream(const byte_string& payload) {
    if (payload.empty()) {
        return false;
    }
    switch (payload[0] & 0x1F) {
        case RFC6184::kStapA: {
            byte_string_list units;
            return RFC6184::split_stap_a(payload, units) &&
                   (units[0][0] & 0x1F) == RFC6190::kPacsi &&
                   is_pacsi_contains_full_ms_stream_layout(units[0]);
        }
        case RFC6190::kPacsi:
            return is_pacsi_contains_full_ms_stream_layout(payload);
        default:
            return false;
    }
}

}  // namespace zor::medialib
