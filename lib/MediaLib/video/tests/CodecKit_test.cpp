// The codec kit stand-in through the loaded entry points: named parameters,
// the layered encoder output, the SPS parser and the NAL extractor.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KitCodecTestSupport.h"
#include "zor/medialib/Codecs.h"

namespace zor::medialib {
namespace {

using kit_test::KitPicture;

// Each test runs against a freshly loaded kit, because the entry points are static members of
// Codecs and so shared by the whole process. A fatal failure in SetUp makes gtest skip the test
// body but still run TearDown, so unload must also cope with a load that failed.
class CodecKit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR)); }
    void TearDown() override { Codecs::unload(); }

    // Fills in size before the call, as the other users of this record here do. The check is
    // EXPECT rather than ASSERT because ASSERT returns without a value and does not compile in a
    // function that returns one.
    static v4e_settings_t defaults() {
        v4e_settings_t s{};
        s.size = sizeof(s);
        EXPECT_EQ(Codecs::v4e_default_settings(&s), 0);
        return s;
    }
};

TEST_F(CodecKit, NamedParametersReachTheirFields) {
    v4e_settings_t s = defaults();
    // Each case pairs a textual name with the address of the field it should reach inside s, so
    // the record must stay in place while the table is used. The names cover top-level fields,
    // nested ones and array elements with an index in brackets.
    struct Case {
        const char* name;
        std::int32_t value;
        const std::int32_t* field;
    } cases[] = {
        {"input.width", 320, &s.input.width},
        {"frame_height", 180, &s.frame_height},
        {"rc.kbps", 1000, &s.rc.kbps},
        {"rc.flags", 0x800, &s.rc.flags},
        {"svc.num_temporal_layers", 2, &s.svc.num_temporal_layers},
        {"svc.t_ids[3]", 1, &s.svc.t_ids[3]},
        {"svc.temporal_br_weight[0]", 40, &s.svc.temporal_br_weight[0]},
        {"svc.temporal_br_weight[3]", 20, &s.svc.temporal_br_weight[3]},
        {"mt.disable", 1, &s.mt.disable},
        {"gop.time_scale", 600000, &s.gop.time_scale},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Codecs::v4e_setparambyname(&s, c.name, c.value), 0) << c.name;
        EXPECT_EQ(*c.field, c.value) << c.name;
        // Starts at -1, a value no case uses, so a getter that reports success without writing its
        // output is caught.
        std::int32_t back = -1;
        ASSERT_EQ(Codecs::v4e_getparambyname(&s, c.name, &back), 0) << c.name;
        EXPECT_EQ(back, c.value) << c.name;
    }
    std::int32_t v = 0;
    // t_ids[3] is accepted in the table above and t_ids[4] is refused here, so an index past the
    // end must give a negative result instead of writing into a neighbouring field.
    EXPECT_LT(Codecs::v4e_setparambyname(&s, "svc.t_ids[4]", 1), 0);
    EXPECT_LT(Codecs::v4e_getparambyname(&s, "no.such", &v), 0);
    // The text form reads back into the same record.
    char text[4096];
    ASSERT_GT(Codecs::v4e_settings2buf(&s, text, sizeof(text)), 0);
    v4e_settings_t t = defaults();
    ASSERT_EQ(Codecs::v4e_buf2settings(text, static_cast<std::uint32_t>(std::strlen(text)), &t), 0);
    // t started from the defaults, so the records match only if the text carried each value
    // changed by the table. The comparison covers raw bytes, including fields no case names, and
    // therefore also needs both records to start from the same bytes.
    EXPECT_EQ(std::memcmp(&s, &t, sizeof(s)), 0);
    // Sixteen bytes cannot hold the text, and the call must report that rather than return a
    // shortened result.
    EXPECT_EQ(Codecs::v4e_settings2buf(&s, text, 16), V4_ERR_BUFFER);
}

TEST_F(CodecKit, TwoTemporalLayersComeWithPrefixUnits) {
    v4e_settings_t s = defaults();
    // The rate is time_scale / (2 x num_units): 600000 / (2 x 10000) gives 30 pictures a second.
    for (auto [name, value] :
         std::vector<std::pair<const char*, std::int32_t>>{{"input.width", 320},
                                                           {"input.height", 180},
                                                           {"gop.num_units", 10000},
                                                           {"gop.time_scale", 30 * 20000},
                                                           {"rc.kbps", 1000},
                                                           {"svc.num_temporal_layers", 2},
                                                           {"mt.disable", 1}}) {
        ASSERT_EQ(Codecs::v4e_setparambyname(&s, name, value), 0) << name;
    }
    ASSERT_EQ(Codecs::v4e_check_settings(&s), 0);
    v4e_handle_t e = nullptr;
    ASSERT_EQ(Codecs::v4e_open(&e, &s), 0);
    v4e_settings_t current{};
    current.size = sizeof(current);
    ASSERT_EQ(Codecs::v4e_get_current_settings(e, &current), 0);
    // The test sets input.width and never frame_width, so this expects the checked and opened
    // settings to carry the input size into the frame size.
    std::int32_t width = 0;
    ASSERT_EQ(Codecs::v4e_getparambyname(&current, "frame_width", &width), 0);
    EXPECT_EQ(width, 320);
    std::vector<int> temporal_ids;
    std::vector<int> types_after_prefix;
    for (int i = 0; i < 6; ++i) {
        // The planes live until the end of the iteration, which covers both handing the frame over
        // and fetching its output, so the encoder may read them during either call.
        KitPicture picture(320, 180, i);
        v4_frame_t f{};
        // Success is a nonzero result here, unlike the neighbouring calls, where it is 0. The
        // strides passed next are 320 for luma and 160 for chroma, whose planes are half as wide
        // in 4:2:0.
        ASSERT_NE(Codecs::v4e_init_vp_frame(&f, &current.input, 0), 0);
        ASSERT_EQ(Codecs::v4_assign_vpl_from_yuv(&f, picture.y.data(), picture.u.data(),
                                                 picture.v.data(), 320, 160),
                  0);
        f.timestamp = i;
        ASSERT_EQ(Codecs::v4e_set_vp_frame(e, &f, 1), 0);
        v4_media_sample_t* chain = nullptr;
        ASSERT_EQ(Codecs::v4e_get_nal_ex(e, &chain, 1), 0);
        EXPECT_EQ(chain->timestamp, i);
        bool after_prefix = false;
        for (v4_media_sample_t* n = chain; n != nullptr; n = n->next) {
            // The unit type is the low five bits of the first byte, so a sample must begin at the
            // NAL header with no start code: 0x67 & 0x1f is 7.
            const int type = n->data[0] & 0x1f;
            // Runs before the test for type 14, so a prefix unit does not record itself as its own
            // follower. Clearing the flag at once limits the record to the unit directly after
            // each prefix.
            if (after_prefix) {
                types_after_prefix.push_back(type);
                after_prefix = false;
            }
            if (type == 14) {
                // A prefix unit has its one-byte header followed by a three-byte SVC extension, so
                // four bytes must exist before the fields are read. The temporal id is the top
                // three bits of the last one: 0x27 >> 5 gives 1.
                ASSERT_GE(n->size, 4u);
                EXPECT_NE(n->data[1] & 0x80, 0);  // svc_extension_flag
                temporal_ids.push_back(n->data[3] >> 5);
                after_prefix = true;
            }
        }
        // Releasing the head gives back the whole chain, so what the test needs from it has
        // already been copied into the two vectors.
        Codecs::v4_media_samples_release(chain);
        // One picture in gives one chain out; a second request must ask for more input instead of
        // repeating the chain.
        v4_media_sample_t* none = nullptr;
        EXPECT_EQ(Codecs::v4e_get_nal_ex(e, &none, 1), V4_NEED_MORE_DATA);
    }
    // Two temporal layers alternate between base and upper pictures. The first slice is type 5, an
    // IDR slice, and the later ones are type 1, which also shows that no parameter set comes
    // between a prefix and its slice.
    EXPECT_EQ(temporal_ids, (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(types_after_prefix, (std::vector<int>{5, 1, 1, 1, 1, 1}));
    ASSERT_EQ(Codecs::v4e_set_flush(e), 0);
    v4_media_sample_t* none = nullptr;
    // After the flush an empty encoder reports the end of the stream, where the same request
    // during the loop reported that it needed more data.
    EXPECT_EQ(Codecs::v4e_get_nal_ex(e, &none, 1), V4_END_OF_STREAM);
    EXPECT_EQ(Codecs::v4e_close(e), 0);
}

// The name becomes part of the gtest name, so it may hold just letters, digits and underscores.
// The info values are positional; the three between the level and the coded size are filled in but
// not compared.
struct SpsCase {
    const char* name;
    std::vector<std::uint8_t> sps;
    v4d_sps_info_t info;
};

// Adds the parameter through WithParamInterface because TestWithParam would bring in a second
// ::testing::Test base beside the one from CodecKit. Loading and unloading still happen around
// each parameter.
class CodecKitSps : public CodecKit, public ::testing::WithParamInterface<SpsCase> {};

TEST_P(CodecKitSps, ParsesSizes) {
    v4d_sps_info_t info{};
    const auto& sps = GetParam().sps;
    ASSERT_EQ(
        Codecs::v4d_decode_sps(nullptr, sps.data(), static_cast<std::uint32_t>(sps.size()), &info),
        0);
    const v4d_sps_info_t& want = GetParam().info;
    EXPECT_EQ(info.profile_idc, want.profile_idc);
    EXPECT_EQ(info.level_idc, want.level_idc);
    // The coded size counts whole 16x16 macroblocks and cropping cuts it down to the displayed
    // size. 1080 rows need 68 macroblocks, 1088 rows, so 8 are cropped; 720 is exactly 45
    // macroblocks and needs no cropping.
    EXPECT_EQ(info.coded_width, want.coded_width);
    EXPECT_EQ(info.coded_height, want.coded_height);
    EXPECT_EQ(info.cropping, want.cropping);
    EXPECT_EQ(info.display_width, want.display_width);
    EXPECT_EQ(info.display_height, want.display_height);
    // Every truncation fails cleanly.
    for (std::size_t n = 0; n + 1 < sps.size(); ++n) {
        v4d_sps_info_t cut{};
        // A cut unit may still parse if the bytes lost lie behind the fields that matter, so
        // success is allowed as long as it comes with a positive width. For a 25-byte unit the
        // lengths tried run from 0 to 23.
        if (Codecs::v4d_decode_sps(nullptr, sps.data(), static_cast<std::uint32_t>(n), &cut) == 0) {
            EXPECT_GT(cut.display_width, 0);
        }
    }
}

// SPS units of libx264 (ffmpeg -f lavfi testsrc -pix_fmt yuv420p -c:v libx264
// -profile:v P), fields as ffmpeg's trace_headers reads them.
INSTANTIATE_TEST_SUITE_P(
    Streams, CodecKitSps,
    ::testing::Values(
        SpsCase{"Baseline720p",
                {0x67, 0x42, 0xc0, 0x1f, 0xd9, 0x00, 0x50, 0x05, 0xbb, 0x01, 0x10, 0x00, 0x00,
                 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0xc0, 0xf1, 0x83, 0x24, 0x80},
                {66, 31, 0, 1, 1, 1280, 720, 0, 1280, 720}},
        SpsCase{"High1080p",
                {0x67, 0x64, 0x00, 0x28, 0xac, 0xd9, 0x40, 0x78, 0x02, 0x27, 0xe5, 0xc0, 0x44, 0x00,
                 0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xf0, 0x3c, 0x60, 0xc6, 0x58},
                {100, 40, 0, 1, 1, 1920, 1088, 1, 1920, 1080}},
        SpsCase{"Main320x180",
                {0x67, 0x4d, 0x40, 0x0d, 0xec, 0xa0, 0xa0, 0xcf, 0xcf, 0x80, 0x88, 0x00, 0x00,
                 0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01, 0xe0, 0x78, 0xa1, 0x4c, 0xb0},
                {77, 13, 0, 1, 1, 320, 192, 1, 320, 180}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodecKit, RatesChangeOnAnOpenEncoder) {
    v4e_settings_t s = defaults();
    s.input.width = 320;
    s.input.height = 180;
    s.mt.disable = 1;
    s.rc.kbps = 1000;
    s.gop.num_units = 10000;
    s.gop.time_scale = 30 * 20000;
    ASSERT_EQ(Codecs::v4e_check_settings(&s), 0);
    v4e_handle_t e = nullptr;
    ASSERT_EQ(Codecs::v4e_open(&e, &s), 0);
    v4e_settings_t now{};
    now.size = sizeof(now);
    ASSERT_EQ(Codecs::v4e_change_bitrate(e, 500), 0);
    ASSERT_EQ(Codecs::v4e_get_current_settings(e, &now), 0);
    EXPECT_EQ(now.rc.kbps, 500);
    // Changing the bitrate alone must leave the timing as it was opened.
    EXPECT_EQ(now.gop.time_scale, 30 * 20000);
    // 15 pictures a second: 180000 / (2 x 6000); a 0 keeps the bitrate.
    ASSERT_EQ(Codecs::v4e_change_bitrate_and_framerate(e, 0, 180000, 6000), 0);
    ASSERT_EQ(Codecs::v4e_get_current_settings(e, &now), 0);
    EXPECT_EQ(now.rc.kbps, 500);
    EXPECT_EQ(now.gop.time_scale, 180000);
    EXPECT_EQ(now.gop.num_units, 6000);
    EXPECT_EQ(Codecs::v4e_close(e), 0);
}

TEST_F(CodecKit, SpsOfTheEncoderGivesTheDisplayedSize) {
    v4e_settings_t s = defaults();
    s.input.width = 320;
    s.input.height = 180;
    s.mt.disable = 1;
    ASSERT_EQ(Codecs::v4e_check_settings(&s), 0);
    v4e_handle_t e = nullptr;
    ASSERT_EQ(Codecs::v4e_open(&e, &s), 0);
    KitPicture picture(320, 180, 0);
    v4_frame_t f{};
    Codecs::v4e_init_vp_frame(&f, &s.input, 0);
    Codecs::v4_assign_vpl_from_yuv(&f, picture.y.data(), picture.u.data(), picture.v.data(), 320,
                                   160);
    ASSERT_EQ(Codecs::v4e_set_vp_frame(e, &f, 1), 0);
    std::uint8_t sps[256];
    std::uint32_t size = 0;
    ASSERT_EQ(Codecs::v4_enc_get_sps(e, sps, sizeof(sps), &size), 0);
    // The refused call shares its size variable with the parse below, which therefore relies on
    // both the bytes and the size still describing the SPS after the refusal.
    EXPECT_EQ(Codecs::v4_enc_get_sps(e, sps, 2, &size), V4_ERR_BUFFER);
    v4d_sps_info_t info{};
    ASSERT_EQ(Codecs::v4d_decode_sps(nullptr, sps, size, &info), 0);
    EXPECT_EQ(info.coded_width, 320);
    // 180 rows round up to 12 macroblocks, 192 rows, and cropping takes 12 of them off again.
    EXPECT_EQ(info.coded_height, 192);
    EXPECT_EQ(info.cropping, 1);
    EXPECT_EQ(info.display_width, 320);
    EXPECT_EQ(info.display_height, 180);
    // The same through the NAL header queue.
    v4d_settings_t ds{};
    Codecs::v4d_default_settings(&ds, 1);
    v4d_handle_t d = nullptr;
    ASSERT_EQ(Codecs::v4d_open(&d, &ds), 0);
    // 77 is an arbitrary timestamp that must come back with the parsed header. The size reported
    // there is the displayed 320x180, not the coded 320x192, and one unit put in gives exactly one
    // header out.
    ASSERT_EQ(Codecs::v4d_set_nal_unit(d, sps, size, 77), 0);
    v4d_nal_info_t nal{};
    ASSERT_EQ(Codecs::v4d_get_decoded_nal_unit(d, &nal), 0);
    EXPECT_EQ(nal.nal_unit_type, 7);
    EXPECT_EQ(nal.width, 320);
    EXPECT_EQ(nal.height, 180);
    EXPECT_EQ(nal.timestamp, 77);
    EXPECT_EQ(Codecs::v4d_get_decoded_nal_unit(d, &nal), V4_NEED_MORE_DATA);
    Codecs::v4d_close(d);
    Codecs::v4e_close(e);
}

TEST_F(CodecKit, NalExtractorCutsAByteStreamFedInPieces) {
    // Mixes four-byte and three-byte start codes. The extra zero of a four-byte code must not end
    // up at the tail of the unit before it, and the 0, 0, 3 near the end is payload, not a start
    // code.
    const std::vector<std::uint8_t> stream = {0, 0, 0, 1, 0x67, 1,    2, 3, 0, 0, 1, 0x68, 4,
                                              5, 0, 0, 0, 1,    0x65, 6, 7, 0, 0, 3, 1};
    // The stream has 25 bytes and is fed in each piece size from 1 to 25, so start codes get split
    // at different places. With pieces of 9 the first one ends on the first zero of the second
    // start code.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        v4d_nal_extractor_t x = nullptr;
        ASSERT_EQ(Codecs::v4d_nal_extractor_create(&x), 0);
        std::vector<std::vector<std::uint8_t>> units;
        // Copies the bytes out before put_nalu hands the sample back to the extractor, since the
        // sample must not be read afterwards.
        auto drain = [&] {
            v4_media_sample_t* n = nullptr;
            while (Codecs::v4d_nal_extractor_get_nalu(x, &n) == 0) {
                units.emplace_back(n->data, n->data + n->size);
                Codecs::v4d_nal_extractor_put_nalu(x, n);
            }
        };
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // The last piece may be short: pieces of 10 give 10, 10 and 5 bytes.
            const std::size_t n = std::min(piece, stream.size() - at);
            ASSERT_EQ(Codecs::v4d_nal_extractor_feed_data(x, stream.data() + at,
                                                          static_cast<std::uint32_t>(n), 0),
                      0);
            drain();
        }
        // No start code follows the third unit, so its end is known only once the extractor is
        // told that the input is over. The second drain then collects it.
        Codecs::v4d_nal_extractor_flush(x);
        drain();
        ASSERT_EQ(units.size(), 3u) << piece;
        EXPECT_EQ(units[0], (std::vector<std::uint8_t>{0x67, 1, 2, 3})) << piece;
        EXPECT_EQ(units[1], (std::vector<std::uint8_t>{0x68, 4, 5})) << piece;
        EXPECT_EQ(units[2], (std::vector<std::uint8_t>{0x65, 6, 7, 0, 0, 3, 1})) << piece;
        Codecs::v4d_nal_extractor_close(x);
    }
}

TEST_F(CodecKit, SpatialSvcRoiDualPassAndSubstreamsAreRefused) {
    std::int32_t vbv = 0;
    v4d_substream_extractor_t sx = nullptr;
    EXPECT_LT(Codecs::v4d_substream_extractor_create(&sx, nullptr), 0);
    EXPECT_LT(Codecs::v4d_substream_extractor_get_vbv_buffer(nullptr, &vbv), 0);
    EXPECT_LT(Codecs::v4e_add_ROI(nullptr, nullptr), 0);
    EXPECT_LT(Codecs::v4e_get_dual_pass_log(nullptr, nullptr, 0), 0);
    EXPECT_LT(Codecs::v4e_change_svc_bitrates(nullptr, nullptr, 0), 0);
    EXPECT_LT(Codecs::v4_enc_get_svc_subsps(nullptr, 1, nullptr, 0, nullptr), 0);
    EXPECT_LT(Codecs::check_preproc_settings(nullptr), 0);
    // The settings are filled in as for the encoders opened above, apart from the second spatial
    // layer. Two temporal layers are accepted elsewhere, so the refusal concerns num_layers.
    v4e_settings_t s = defaults();
    s.input.width = 320;
    s.input.height = 180;
    s.svc.num_layers = 2;
    EXPECT_LT(Codecs::v4e_check_settings(&s), 0);
    EXPECT_STREQ(Codecs::v4_error_text(V4_ERR_NOT_SUPPORTED), "not supported");
}

}  // namespace
}  // namespace zor::medialib
