/*
 * Tests the H.264 SPS parser and the bit reader under it. SpsWriter and MakeSps build NAL units
 * from a row of field values, and the parameterized test checks that ParseH264Sps returns the
 * expected sizes or refuses. A fixed SPS then covers NAL types, cuts and null input, and a short
 * payload covers the reader on its own.
 */
#include "zor/platform/H264Sps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zor::platform {
namespace {

// Writes a Baseline SPS NAL unit bit by bit (no emulation prevention: the
// fields chosen never make 00 00 0x).
class SpsWriter {
public:
    // Writes the low n bits of v, highest first. With n zero it writes nothing, which ue relies on
    // for the value 0.
    void u(int n, std::uint32_t v) {
        for (int i = n - 1; i >= 0; --i) {
            bit((v >> i) & 1u);
        }
    }
    void ue(std::uint32_t v) {
        // Exp-Golomb: v + 1 in binary, preceded by one zero fewer than it has digits. For v = 19,
        // x is 20, or 10100, so len is 4 and the output is 0000 10100. The 64-bit sum keeps the
        // largest v from wrapping to 0.
        const std::uint64_t x = std::uint64_t{v} + 1;
        int len = 0;
        while ((x >> len) > 1) {
            ++len;
        }
        u(len, 0);
        for (int i = len; i >= 0; --i) {
            bit(static_cast<std::uint32_t>((x >> i) & 1u));
        }
    }
    std::vector<std::uint8_t> finish() {
        bit(1);  // rbsp_stop_one_bit
        while (m_bits % 8 != 0) {
            bit(0);
        }
        return m_bytes;
    }

private:
    void bit(std::uint32_t b) {
        // At a byte boundary a zero byte is added first, so the OR below has a clean byte to fill
        // from the top bit down.
        if (m_bits % 8 == 0) {
            m_bytes.push_back(0);
        }
        m_bytes.back() |= static_cast<std::uint8_t>(b << (7 - m_bits % 8));
        ++m_bits;
    }
    std::vector<std::uint8_t> m_bytes{0x67};
    // Counts the 0x67 header already in m_bytes; the two initial values have to agree or bits
    // would land in the wrong byte.
    std::size_t m_bits = 8;
};

// One row: the fields to write, then what the parser should answer. Width and height matter when
// parses is true.
struct SpsCase {
    std::uint32_t sps_id;
    std::uint32_t width_mbs;
    std::uint32_t height_map_units;
    std::uint32_t crop_right;   // chroma samples
    std::uint32_t crop_bottom;  // chroma rows
    bool parses;
    std::uint32_t width;
    std::uint32_t height;
};

std::vector<std::uint8_t> MakeSps(const SpsCase& c) {
    SpsWriter w;
    w.u(8, 66);  // profile_idc
    w.u(8, 0xC0);
    w.u(8, 30);  // level_idc
    w.ue(c.sps_id);
    w.ue(0);  // log2_max_frame_num_minus4
    // Type 2 adds no fields of its own, so max_num_ref_frames follows directly.
    w.ue(2);  // pic_order_cnt_type
    w.ue(1);  // max_num_ref_frames
    w.u(1, 0);
    w.ue(c.width_mbs - 1);
    w.ue(c.height_map_units - 1);
    w.u(1, 1);  // frame_mbs_only_flag
    w.u(1, 1);
    const bool crop = c.crop_right != 0 || c.crop_bottom != 0;
    w.u(1, crop ? 1 : 0);
    if (crop) {
        // The offsets go in the order left, right, top, bottom; left and top stay zero.
        w.ue(0);
        w.ue(c.crop_right);
        w.ue(0);
        w.ue(c.crop_bottom);
    }
    w.u(1, 0);  // vui_parameters_present_flag
    return w.finish();
}

class H264SpsSizes : public ::testing::TestWithParam<SpsCase> {};

TEST_P(H264SpsSizes, ParsesOrRefuses) {
    const SpsCase& c = GetParam();
    const std::vector<std::uint8_t> nal = MakeSps(c);
    H264Sps sps;
    ASSERT_EQ(ParseH264Sps(nal.data(), nal.size(), sps), c.parses);
    if (c.parses) {
        EXPECT_EQ(sps.seq_parameter_set_id, c.sps_id);
        EXPECT_EQ(sps.display_width, c.width);
        EXPECT_EQ(sps.display_height, c.height);
        // The coded width ignores cropping, unlike the display size above.
        EXPECT_EQ(sps.coded_width, c.width_mbs * 16);
        EXPECT_EQ(sps.profile_idc, 66);
        EXPECT_EQ(sps.level_idc, 30);
    }
}

// Crop units are two luma samples here: 45 * 16 = 720 rows less 4 * 2 gives 712, and 320 columns
// less 159 * 2 leaves 2, while 160 leaves none and is refused. The widest accepted picture is 4096
// * 16 = 65536.
INSTANTIATE_TEST_SUITE_P(Table, H264SpsSizes,
                         ::testing::Values(SpsCase{0, 20, 15, 0, 0, true, 320, 240},
                                           SpsCase{31, 20, 15, 0, 0, true, 320, 240},
                                           SpsCase{32, 20, 15, 0, 0, false, 0,
                                                   0},  // id out of range
                                           SpsCase{0, 80, 45, 0, 4, true, 1280, 712},
                                           SpsCase{0, 20, 15, 159, 0, true, 2, 240},
                                           SpsCase{0, 20, 15, 160, 0, false, 0, 0},  // nothing left
                                           SpsCase{0, 4096, 1, 0, 0, true, 65536, 16},
                                           SpsCase{0, 4097, 1, 0, 0, false, 0, 0}));

// 160x120 Baseline SPS with an emulation-prevention byte in its VUI.
const std::uint8_t kSps160x120[] = {0x67, 0x42, 0x80, 0x20, 0x89, 0x68, 0x28, 0x47, 0xE5,
                                    0x9B, 0x20, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00,
                                    0x1E, 0x1C, 0x00, 0x00, 0xFA, 0x00, 0x07, 0xD0, 0xDE,
                                    0xF7, 0xC0, 0xF0, 0x88, 0x46, 0xA0};

TEST(H264Sps, TakesSubsetSpsAndRefusesOtherTypesAndCuts) {
    H264Sps sps;
    std::vector<std::uint8_t> nal(std::begin(kSps160x120), std::end(kSps160x120));
    ASSERT_TRUE(ParseH264Sps(nal.data(), nal.size(), sps));
    EXPECT_EQ(sps.display_width, 160u);
    EXPECT_EQ(sps.display_height, 120u);
    // The low five bits of 0x6F are 15, the subset SPS type; those of 0x68 are 8.
    nal[0] = 0x6F;  // subset SPS
    EXPECT_TRUE(ParseH264Sps(nal.data(), nal.size(), sps));
    nal[0] = 0x68;  // PPS
    EXPECT_FALSE(ParseH264Sps(nal.data(), nal.size(), sps));
    // Restoring the SPS type makes the cuts below fail for their length, not for the type.
    nal[0] = 0x67;
    for (std::size_t cut = 0; cut < 8; ++cut) {
        EXPECT_FALSE(ParseH264Sps(nal.data(), cut, sps)) << cut;
    }
    EXPECT_FALSE(ParseH264Sps(nullptr, nal.size(), sps));
}

TEST(H264RbspReader, DropsEmulationPreventionAndFailsPastTheEnd) {
    const std::uint8_t payload[] = {0x00, 0x00, 0x03, 0x01, 0x80};
    H264RbspReader r(payload, sizeof(payload));
    // The 0x03 after two zero bytes is dropped, so the 24 bits come from 00 00 01.
    EXPECT_EQ(r.bits(24), 0x000001u);
    EXPECT_EQ(r.ue(), 0u);  // the 1 of 0x80
    EXPECT_FALSE(r.failed());
    // After the single bit of the ue code, seven bits are left; asking for eight fails and gives
    // 0.
    EXPECT_EQ(r.bits(8), 0u);
    EXPECT_TRUE(r.failed());
}

}  // namespace
}  // namespace zor::platform
