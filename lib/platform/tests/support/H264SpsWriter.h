#pragma once

// SPS NAL units built field by field, with the largest Exp-Golomb codes a
// 32-bit reader accepts, for the SPS parsers' bad-input tables.
#include <cstdint>
#include <vector>

namespace zor::test {

// Writes SPS fields bit by bit, then the NAL unit with emulation prevention.
class SpsBits {
public:
    SpsBits& u(int n, std::uint64_t v) {
        for (int k = n - 1; k >= 0; --k) {
            m_bits.push_back(((v >> k) & 1u) != 0);
        }
        return *this;
    }
    // Exp-Golomb code of `code` (up to 2^32 - 2).
    SpsBits& ue(std::uint64_t code) {
        const std::uint64_t v = code + 1;
        int n = 0;
        while ((v >> (n + 1)) != 0) {
            ++n;
        }
        u(n, 0);
        return u(n + 1, v);
    }
    std::vector<std::uint8_t> nal() const {
        std::vector<std::uint8_t> rbsp;
        std::vector<bool> bits = m_bits;
        bits.push_back(true);  // rbsp_stop_one_bit
        while (bits.size() % 8 != 0) {
            bits.push_back(false);
        }
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            std::uint8_t b = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                b = static_cast<std::uint8_t>((b << 1) | (bits[i + k] ? 1 : 0));
            }
            rbsp.push_back(b);
        }
        std::vector<std::uint8_t> out{0x67};
        int zeros = 0;
        for (std::uint8_t b : rbsp) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<bool> m_bits;
};

constexpr std::uint64_t kMaxCode = 0xFFFFFFFEull;  // the largest 32-bit Exp-Golomb code

struct SpsFields {
    std::uint32_t profile = 66;
    std::uint64_t scaling_delta = 0;  // high profile only; 0: no scaling matrix
    std::uint64_t width_mbs_minus1 = 19;
    std::uint64_t height_units_minus1 = 14;
    bool crop = false;
    std::uint64_t crop_left = 0;
};

inline std::vector<std::uint8_t> MakeSps(const SpsFields& f) {
    SpsBits b;
    b.u(8, f.profile).u(8, 0).u(8, 30).ue(0);
    if (f.profile == 100) {
        b.ue(1).ue(0).ue(0).u(1, 0);
        b.u(1, f.scaling_delta != 0 ? 1 : 0);
        if (f.scaling_delta != 0) {
            b.u(1, 1).ue(f.scaling_delta);  // list 0: a first delta, then 15 zeros
            for (int j = 1; j < 16; ++j) {
                b.ue(0);
            }
            b.u(7, 0);  // lists 1..7 absent
        }
    }
    b.ue(0).ue(2).ue(1).u(1, 0);  // log2_max_frame_num-4, POC type 2, one reference
    b.ue(f.width_mbs_minus1).ue(f.height_units_minus1);
    b.u(1, 1).u(1, 1);  // frame_mbs_only, direct_8x8_inference
    b.u(1, f.crop ? 1 : 0);
    if (f.crop) {
        b.ue(f.crop_left).ue(0).ue(0).ue(0);
    }
    b.u(1, 0);  // no VUI
    return b.nal();
}

struct SpsCase {
    const char* name;
    SpsFields fields;
    bool parses;
    std::uint32_t width, height;
};

// The largest se() deltas (+2^31-1 and -2^31+1) in a scaling list, the
// largest width and crop codes, and a plain 320x240 for reference.
inline const SpsCase kSpsCases[] = {
    {"plain", {}, true, 320, 240},
    {"scaling_delta_max_positive", {100, kMaxCode - 1}, true, 320, 240},
    {"scaling_delta_max_negative", {100, kMaxCode}, true, 320, 240},
    {"width_code_int_max", {66, 0, 0x7FFFFFFF}, false, 0, 0},
    {"width_code_max", {66, 0, kMaxCode}, false, 0, 0},
    {"height_code_max", {66, 0, 19, kMaxCode}, false, 0, 0},
    {"crop_code_max", {66, 0, 19, 14, true, kMaxCode}, false, 0, 0},
    {"crop_code_int_max", {66, 0, 19, 14, true, 0x7FFFFFFF}, false, 0, 0},
};

}  // namespace zor::test
