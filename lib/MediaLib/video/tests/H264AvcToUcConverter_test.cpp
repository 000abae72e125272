// The AVC-to-UC converter: PACSI with the UC SEI messages ahead of each access
// unit, and the packing of parameter sets and slices.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CodecTestSinks.h"
#include "zor/medialib/H264AvcToUcConverter.h"
#include "zor/medialib/H264UC.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/RFC6190.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using zor::medialib::test::CodecBlockSink;
using zor::medialib::test::CodecChainSink;
using zor::medialib::test::CodecConnect;
using zor::medialib::test::CodecIn;

namespace {

// Feeds hand-built H.264 access units through the converter and checks the payloads that reach a
// sink. UcAccessUnit chains blocks over bytes it owns, and Converter supplies a converter that is
// already connected, enabled, configured and started, so a test only has to call OnFrame and read
// the recorded blocks, flags and times. The payloads are then taken apart with the RFC 6184 and
// RFC 6190 helpers and compared with the input bytes. The media rules test builds its own
// converter, because it has to begin in the disabled state.
byte_string Nal(std::uint8_t header, std::size_t size) {
    byte_string n(size, 0x5A);
    n[0] = header;
    return n;
}

// One access unit: a block per NAL unit.
class UcAccessUnit {
public:
    // The blocks point into m_units instead of holding copies, so the bytes are moved in before
    // their addresses are taken and must not be resized later. The list needs at least one unit,
    // since head() takes the front of m_blocks.
    explicit UcAccessUnit(std::vector<byte_string> units) : m_units(std::move(units)) {
        for (auto& u : m_units) {
            auto b = std::make_unique<mem_block>(7);
            b->data = u.data();
            b->length = static_cast<std::uint32_t>(u.size());
            b->payload_type = 122;
            b->time = 777;
            // The raw next pointers survive growth of m_blocks: a reallocation moves the
            // unique_ptrs, not the blocks they own.
            if (!m_blocks.empty()) {
                m_blocks.back()->next = b.get();
            }
            m_blocks.push_back(std::move(b));
        }
    }
    mem_block* head() { return m_blocks.front().get(); }

private:
    // Declared before m_blocks, so the blocks are destroyed first and never outlive the bytes they
    // point to.
    std::vector<byte_string> m_units;
    std::vector<std::unique_ptr<mem_block>> m_blocks;
};

struct Converter {
    Converter() {
        CodecConnect(converter, sink);
        // Comes ahead of OnMediaChange because the enabled state decides whether H.264 is passed
        // on as it is or announced as H264UC; MediaRules covers both.
        converter.Enable(true);
        converter.SetBitrate(1'000'000);
        zor::mediadescription::VideoResolution r;
        r.width = 1280;
        r.height = 720;
        converter.SetResolution(r);
        CompressedMedia media(true, PayloadClass::H264, 122, 90000, 0);
        EXPECT_EQ(CodecIn(converter).OnMediaChange(media), Error::Success);
        EXPECT_EQ(CodecIn(converter).OnStart(), Error::Success);
    }
    H264AvcToUcConverter converter;
    CodecChainSink sink;
};

// Keeps the low five bits of the NAL header: 0x67 gives 7 and 0x7E gives 30. at() throws on an
// empty payload.
int Type(const byte_string& b) {
    return b.at(0) & 0x1F;
}

}  // namespace

TEST(H264AvcToUcConverter, IdrAccessUnitGoesAsPacsiParameterSetsAndFragments) {
    Converter c;
    const byte_string sps = Nal(0x67, 12);
    const byte_string pps = Nal(0x68, 4);
    // Too large for one payload, so it comes out as the three FU-A fragments expected below, while
    // the small SPS and PPS share a STAP-A.
    const byte_string idr = Nal(0x65, 3000);
    UcAccessUnit au({sps, pps, idr});
    ASSERT_EQ(CodecIn(c.converter).OnFrame(au.head()), Error::Success);
    ASSERT_EQ(c.sink.blocks.size(), 5u);
    EXPECT_EQ(Type(c.sink.blocks[0]), 30);
    EXPECT_EQ(Type(c.sink.blocks[1]), 24);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(Type(c.sink.blocks[i]), 28);
    }
    // The marker belongs to the last fragment alone, since all five payloads make up one access
    // unit.
    EXPECT_EQ(c.sink.flags, (std::vector<std::uint32_t>{0, 0, 0, 0, MEMBLK_FLAG_MARKER}));
    EXPECT_EQ(c.sink.times, std::vector<std::int64_t>(5, 777));
    EXPECT_EQ(c.sink.payload_types, std::vector<std::uint8_t>(5, 122));

    const byte_string& pacsi = c.sink.blocks[0];
    EXPECT_EQ(pacsi[0], 0x60 | 30);            // NRI of the SPS
    EXPECT_EQ(pacsi[1] & 0x40, 0x40);          // idr_flag
    EXPECT_EQ(pacsi[2] & 0x80, 0x80);          // no_inter_layer_pred_flag
    EXPECT_EQ((pacsi[5] << 8) | pacsi[6], 0);  // DONC of the first unit
    std::uint16_t donc = 0;
    byte_string_list seis;
    ASSERT_TRUE(RFC6190::split_pacsi(pacsi, donc, seis));
    // A stream layout message comes first and the bitstream information second. The non-IDR unit
    // in the next test carries only the latter.
    ASSERT_EQ(seis.size(), 2u);
    EXPECT_EQ(seis[0].size(), H264UC::kStreamLayoutSize);
    EXPECT_TRUE(H264UC::is_new_stream(pacsi));
    EXPECT_EQ(seis[1].size(), H264UC::kBitstreamInfoSize);
    EXPECT_EQ(seis[1][seis[1].size() - 5], 1);  // access unit 1
    EXPECT_EQ(seis[1][seis[1].size() - 4], 3);  // slice, SPS, PPS

    byte_string_list sets;
    ASSERT_TRUE(RFC6184::split_stap_a(c.sink.blocks[1], sets));
    EXPECT_EQ(sets, (byte_string_list{sps, pps}));
    byte_string joined;
    bool complete = false;
    // Fragments must be joined in sending order: joined grows with each call, and the final
    // fragment sets complete.
    for (int i = 2; i < 5; ++i) {
        ASSERT_TRUE(RFC6184::combine_fu_a(c.sink.blocks[i], joined, complete));
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(joined, idr);

    // The next access unit's PACSI counts the three units before it.
    UcAccessUnit p({Nal(0x41, 800)});
    // Goes through the same converter, so the decoding order count runs on from the SPS, PPS and
    // IDR; the PACSI itself is not counted. The payload is a STAP-A, hence the PACSI is its first
    // inner unit.
    ASSERT_EQ(CodecIn(c.converter).OnFrame(p.head()), Error::Success);
    byte_string_list units;
    ASSERT_TRUE(RFC6184::split_stap_a(c.sink.blocks.back(), units));
    EXPECT_EQ((units[0][5] << 8) | units[0][6], 3);
}

TEST(H264AvcToUcConverter, OneSliceGoesInOneStapAWithItsPacsi) {
    Converter c;
    const byte_string slice = Nal(0x41, 800);
    UcAccessUnit au({Nal(0x06, 20), slice});
    ASSERT_EQ(CodecIn(c.converter).OnFrame(au.head()), Error::Success);
    // One block must hold everything, so it also carries the marker.
    ASSERT_EQ(c.sink.blocks.size(), 1u);
    EXPECT_EQ(c.sink.flags[0], MEMBLK_FLAG_MARKER);
    byte_string_list units;
    ASSERT_TRUE(RFC6184::split_stap_a(c.sink.blocks[0], units));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(Type(units[0]), 30);
    EXPECT_EQ(units[1], slice);
    std::uint16_t donc = 0;
    byte_string_list seis;
    ASSERT_TRUE(RFC6190::split_pacsi(units[0], donc, seis));
    ASSERT_EQ(seis.size(), 1u);
    EXPECT_EQ(seis[0][seis[0].size() - 4], 1);  // the SEI is neither sent nor counted
}

TEST(H264AvcToUcConverter, ParameterSetsRideInTheSingleStapA) {
    Converter c;
    const byte_string sps = Nal(0x67, 12);
    const byte_string pps = Nal(0x68, 4);
    const byte_string slice = Nal(0x41, 300);
    UcAccessUnit au({sps, pps, slice});
    ASSERT_EQ(CodecIn(c.converter).OnFrame(au.head()), Error::Success);
    ASSERT_EQ(c.sink.blocks.size(), 1u);
    byte_string_list units;
    ASSERT_TRUE(RFC6184::split_stap_a(c.sink.blocks[0], units));
    // The PACSI leads, then the three input units in their original order; no separate parameter
    // set payload appears, unlike in the IDR test.
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(Type(units[0]), 30);
    EXPECT_EQ(units[1], sps);
    EXPECT_EQ(units[2], pps);
    EXPECT_EQ(units[3], slice);
}

TEST(H264AvcToUcConverter, TwoSlicesShareOneStapAAfterThePacsi) {
    Converter c;
    UcAccessUnit au({Nal(0x41, 600), Nal(0x41, 600)});
    ASSERT_EQ(CodecIn(c.converter).OnFrame(au.head()), Error::Success);
    // Here the PACSI is a payload of its own, and the marker waits for the STAP-A that ends the
    // access unit.
    ASSERT_EQ(c.sink.blocks.size(), 2u);
    EXPECT_EQ(Type(c.sink.blocks[0]), 30);
    EXPECT_EQ(c.sink.flags, (std::vector<std::uint32_t>{0, MEMBLK_FLAG_MARKER}));
    byte_string_list units;
    ASSERT_TRUE(RFC6184::split_stap_a(c.sink.blocks[1], units));
    EXPECT_EQ(units.size(), 2u);
}

TEST(H264AvcToUcConverter, MediaRules) {
    H264AvcToUcConverter converter;
    CodecBlockSink sink;
    CodecConnect(converter, sink);
    CompressedMedia wrong_rate(true, PayloadClass::H264, 122, 48000, 0);
    EXPECT_EQ(CodecIn(converter).OnMediaChange(wrong_rate), Error::Success);
    EXPECT_EQ(static_cast<CompressedMedia&>(*sink.media).payload_class, PayloadClass::H264);
    const byte_string slice = Nal(0x41, 50);
    UcAccessUnit au({slice});
    // While disabled the converter hands the slice on byte for byte, with no PACSI, and accepts
    // even the 48000 clock rate. Once enabled it refuses that same media.
    ASSERT_EQ(CodecIn(converter).OnFrame(au.head()), Error::Success);
    EXPECT_EQ(sink.blocks, std::vector<std::string>{std::string(slice.begin(), slice.end())});

    converter.Enable(true);
    EXPECT_EQ(CodecIn(converter).OnMediaChange(wrong_rate), Error::MediaNotSupported);
    EXPECT_EQ(CodecIn(converter).OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    CompressedMedia good(true, PayloadClass::H264, 122, 90000, 0);
    EXPECT_EQ(CodecIn(converter).OnMediaChange(good), Error::Success);
    EXPECT_EQ(static_cast<CompressedMedia&>(*sink.media).payload_class, PayloadClass::H264UC);
}
