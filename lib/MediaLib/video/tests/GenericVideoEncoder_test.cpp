/*
 * Tests the state handling that GenericVideoEncoder and GenericVideoDecoder put around an
 * implementation class, and the helpers that derive macroblock limits from codec capabilities.
 * Recording implementations write the name of each call they receive into a vector owned by the
 * test, so a refused call is one that leaves no entry. A wrapper is closed, opened or flushing,
 * and one table of cases is run against both kinds. The limit helpers are checked with a second
 * table of capabilities, rates and expected results.
 */
#include "zor/medialib/GenericVideoEncoder.h"
#include "zor/medialib/GenericVideoDecoder.h"
#include "zor/medialib/VideoDecoder.h"
#include "zor/medialib/VideoEncoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

// Records every call that reaches it; answers with `result`.
struct CodecCallLog {
    // Points to a vector of the test that must outlive the wrapper: the destructor test reads it
    // after the wrapper is gone.
    std::vector<std::string>* calls;
    bool result = true;
};

// The wrapper builds this from its own constructor argument, the address of the call list. Tests
// reach it through implementation() to make the calls fail.
class RecordingEncoderImpl {
public:
    explicit RecordingEncoderImpl(std::vector<std::string>* calls) : log{calls} {}
    bool open(const VideoEncoder::open_arg_t&) { return note("open"); }
    bool reconfigure(const VideoEncoder::reconfigure_arg_t&) { return note("reconfigure"); }
    bool encode(const VideoEncoder::encode_options_t&, const uncompressed_video_t&,
                compressed_video_t&) {
        return note("encode");
    }
    bool flush(compressed_video_t&) { return note("flush"); }
    void close() { note("close"); }
    CodecCallLog log;

private:
    bool note(const char* name) {
        log.calls->push_back(name);
        return log.result;
    }
};

// Counterpart of the encoder version, without reconfigure and with decode as the name of the
// coding call.
class RecordingDecoderImpl {
public:
    explicit RecordingDecoderImpl(std::vector<std::string>* calls) : log{calls} {}
    bool open(const VideoDecoder::open_arg_t&) { return note("open"); }
    bool decode(const compressed_video_t&, uncompressed_video_t&) { return note("decode"); }
    bool flush(uncompressed_video_t&) { return note("flush"); }
    void close() { note("close"); }
    CodecCallLog log;

private:
    bool note(const char* name) {
        log.calls->push_back(name);
        return log.result;
    }
};

// The word code stands for encode or decode, depending on the wrapper it is applied to.
enum class Op { open, reconfigure, code, flush, close };

struct StateCase {
    const char* name;
    std::vector<Op> before;  // brings the wrapper into its state
    Op op;
    bool result;
    const char* reaches;  // the call the implementation sees, or "" for none
};

// Encoder and decoder share the state table (decoders have no reconfigure).
const StateCase kStateCases[] = {
    {"ClosedOpen", {}, Op::open, true, "open"},
    {"ClosedCode", {}, Op::code, false, ""},
    {"ClosedFlush", {}, Op::flush, false, ""},
    {"ClosedClose", {}, Op::close, false, ""},
    {"OpenedOpen", {Op::open}, Op::open, false, ""},
    {"OpenedCode", {Op::open}, Op::code, true, "encode"},
    {"OpenedFlush", {Op::open}, Op::flush, true, "flush"},
    {"OpenedClose", {Op::open}, Op::close, false, "close"},
    {"FlushingOpen", {Op::open, Op::flush}, Op::open, false, ""},
    {"FlushingCode", {Op::open, Op::flush}, Op::code, false, ""},
    {"FlushingFlush", {Op::open, Op::flush}, Op::flush, true, "flush"},
    {"FlushingClose", {Op::open, Op::flush}, Op::close, false, "close"},
    {"ReopenedCode", {Op::open, Op::flush, Op::close, Op::open}, Op::code, true, "encode"},
    {"ClosedAfterCloseCode", {Op::open, Op::close}, Op::code, false, ""},
};

class GenericVideoCoderStates : public testing::TestWithParam<StateCase> {};

// Runs one operation and returns its result. Close has no result, so false is returned for it,
// which is why the close rows of the table expect false even where the call gets through.
bool Apply(VideoEncoder& e, Op op) {
    compressed_video_t out;
    switch (op) {
        case Op::open:
            return e.open({});
        case Op::reconfigure:
            return e.reconfigure({});
        case Op::code:
            return e.encode({}, uncompressed_video_t{}, out);
        case Op::flush:
            return e.flush(out);
        case Op::close:
            e.close();
            return false;
    }
    return false;
}

bool Apply(VideoDecoder& d, Op op) {
    uncompressed_video_t out;
    switch (op) {
        case Op::open:
            return d.open({});
        case Op::code:
            return d.decode(compressed_video_t{}, out);
        case Op::flush:
            return d.flush(out);
        case Op::close:
            d.close();
            return false;
        // Decoders have no such call, so this ends in false without touching the wrapper.
        case Op::reconfigure:
            break;
    }
    return false;
}

TEST_P(GenericVideoCoderStates, Encoder) {
    const auto& c = GetParam();
    std::vector<std::string> calls;
    GenericVideoEncoder<RecordingEncoderImpl> encoder(&calls);
    for (Op op : c.before) {
        Apply(encoder, op);
    }
    // Drops the calls made while reaching the start state, so only the operation under test is
    // compared.
    calls.clear();
    EXPECT_EQ(Apply(encoder, c.op), c.result);
    EXPECT_EQ(calls, *c.reaches ? std::vector<std::string>{c.reaches} : std::vector<std::string>{});
}

TEST_P(GenericVideoCoderStates, Decoder) {
    const auto& c = GetParam();
    std::vector<std::string> calls;
    GenericVideoDecoder<RecordingDecoderImpl> decoder(&calls);
    for (Op op : c.before) {
        Apply(decoder, op);
    }
    calls.clear();
    EXPECT_EQ(Apply(decoder, c.op), c.result);
    // The shared table names the encoder's call, so encode is translated to what the decoder
    // implementation records.
    const std::string reaches = c.reaches == std::string("encode") ? "decode" : c.reaches;
    EXPECT_EQ(calls, reaches.empty() ? std::vector<std::string>{} : std::vector{reaches});
}

INSTANTIATE_TEST_SUITE_P(Table, GenericVideoCoderStates, testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reconfigure is refused both before the open and after the flush. The log holds just the one
// accepted call between them.
TEST(GenericVideoEncoder, ReconfigureOnlyWhileOpened) {
    std::vector<std::string> calls;
    GenericVideoEncoder<RecordingEncoderImpl> encoder(&calls);
    EXPECT_FALSE(encoder.reconfigure({}));
    ASSERT_TRUE(encoder.open({}));
    EXPECT_TRUE(encoder.reconfigure({}));
    compressed_video_t out;
    encoder.flush(out);
    EXPECT_FALSE(encoder.reconfigure({}));
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "reconfigure", "flush"}));
}

// The failed open does reach the implementation, but the wrapper stays closed: the encode that
// follows is not forwarded, and a second open is accepted.
TEST(GenericVideoEncoder, FailedOpenStaysClosedAndCanRetry) {
    std::vector<std::string> calls;
    GenericVideoEncoder<RecordingEncoderImpl> encoder(&calls);
    encoder.implementation().log.result = false;
    EXPECT_FALSE(encoder.open({}));
    compressed_video_t out;
    EXPECT_FALSE(encoder.encode({}, {}, out));
    encoder.implementation().log.result = true;
    EXPECT_TRUE(encoder.open({}));
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "open"}));
}

// A zero part of the rate would divide by zero in the implementations.
TEST(GenericVideoEncoder, ZeroFrameRateRefusedBeforeTheImplementation) {
    std::vector<std::string> calls;
    GenericVideoEncoder<RecordingEncoderImpl> encoder(&calls);
    for (video_frame_rate_t rate : {video_frame_rate_t{0, 3000}, video_frame_rate_t{90000, 0}}) {
        VideoEncoder::open_arg_t open;
        open.frame_rate = rate;
        EXPECT_FALSE(encoder.open(open));
    }
    // The default arguments are accepted, so both refusals above were due to the rate alone and
    // left the wrapper closed.
    ASSERT_TRUE(encoder.open({}));
    VideoEncoder::reconfigure_arg_t change;
    change.frame_rate = {90000, 0};
    change.changes = VideoEncoder::change_bitrate;  // rate ignored without its bit
    EXPECT_TRUE(encoder.reconfigure(change));
    // Now the bit marks the rate as part of the change, so its zero denominator counts and the
    // call is refused. Its absence from the log shows that the implementation never saw it.
    change.changes |= VideoEncoder::change_frame_rate;
    EXPECT_FALSE(encoder.reconfigure(change));
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "reconfigure"}));
}

// A flushing wrapper still counts as open and has to be closed by its destructor. One that was
// never opened, or was already closed, must not be closed again.
TEST(GenericVideoCoder, DestructorClosesOnlyWhatIsOpen) {
    const std::vector<std::vector<Op>> histories = {
        {}, {Op::open}, {Op::open, Op::flush}, {Op::open, Op::close}};
    const bool closes[] = {false, true, true, false};
    for (std::size_t i = 0; i < histories.size(); ++i) {
        std::vector<std::string> enc;
        std::vector<std::string> dec;
        {
            GenericVideoEncoder<RecordingEncoderImpl> encoder(&enc);
            GenericVideoDecoder<RecordingDecoderImpl> decoder(&dec);
            for (Op op : histories[i]) {
                Apply(encoder, op);
                Apply(decoder, op);
            }
            // Cleared as the last step of the scope, so what is recorded afterwards can only come
            // from the two destructors.
            enc.clear();
            dec.clear();
        }
        const auto want =
            closes[i] ? std::vector<std::string>{"close"} : std::vector<std::string>{};
        EXPECT_EQ(enc, want) << i;
        EXPECT_EQ(dec, want) << i;
    }
}

// The capabilities are listed as minimum size, maximum size, max_fs, max_mbps and flags. An empty
// optional means that the helper returns false and leaves its output alone.
struct MacroblockCase {
    const char* name;
    VideoEncoder::capabilities_t caps;
    video_frame_rate_t rate;
    std::optional<std::uint32_t> max_mbps;
    std::optional<std::uint32_t> max_fs;
};

using zor::mediadescription::VideoResolution;
constexpr std::uint8_t kMbps = VideoEncoder::has_max_mbps;
constexpr std::uint8_t kFs = VideoEncoder::has_max_fs;
constexpr std::uint8_t kRes = VideoEncoder::has_max_resolution;

// The rate is numerator over denominator, so 90000/3000 is 30. 1280x720 is 80 x 45 = 3600
// macroblocks, times 30 is 108000. 1281x721 rounds up to 81 x 46 = 3726, hence 111780. The other
// way, 108000 / 30 gives 3600. A limit given directly wins over a derived one, and max_fs wins
// over the resolution: 8160 * 30 = 244800. Values without their flag are ignored. In the 32-bit
// row, 0xFFFFFFFF * 90000 is expected as its low 32 bits, 0xFFFEA070.
const MacroblockCase kMacroblockCases[] = {
    {"OnlyMbps30fps", {{}, {}, 0, 108000, kMbps}, {90000, 3000}, 108000, 3600},
    {"Only720p30fps", {{}, {1280, 720}, 0, 0, kRes}, {90000, 3000}, 108000, 3600},
    {"OddSizeRoundsUp", {{}, {1281, 721}, 0, 0, kRes}, {90000, 3000}, 111780, 3726},
    {"FsBeforeResolution", {{}, {1280, 720}, 8160, 0, kFs | kRes}, {90000, 3000}, 244800, 8160},
    {"MbpsFirst", {{}, {1280, 720}, 8160, 500000, kMbps | kFs | kRes}, {90000, 3000}, 500000, 8160},
    {"NoBits", {{}, {1280, 720}, 8160, 500000, 0}, {90000, 3000}, std::nullopt, std::nullopt},
    {"OnlyMinResolution",
     {{1280, 720}, {}, 0, 0, VideoEncoder::has_min_resolution},
     {90000, 3000},
     std::nullopt,
     std::nullopt},
    {"ProductOver32Bits", {{}, {}, 0xFFFFFFFFu, 0, kFs}, {90000, 1}, 0xFFFEA070u, 0xFFFFFFFFu},
    // A zero part of the rate fails only the steps that divide by it.
    {"ZeroDenominatorFs", {{}, {}, 3600, 0, kFs}, {90000, 0}, std::nullopt, 3600},
    {"ZeroDenominatorMbps", {{}, {}, 0, 108000, kMbps}, {90000, 0}, 108000, 0},
    {"ZeroNumeratorMbps", {{}, {}, 0, 108000, kMbps}, {0, 3000}, 108000, std::nullopt},
    {"ZeroNumeratorRes", {{}, {1280, 720}, 0, 0, kRes}, {0, 3000}, 0, 3600},
};

class VideoCodecMacroblocks : public testing::TestWithParam<MacroblockCase> {};

TEST_P(VideoCodecMacroblocks, Limits) {
    const auto& c = GetParam();
    // A marker that is none of the expected results, so a helper that writes its output although
    // it fails is noticed.
    constexpr std::uint32_t kUntouched = 0xDEADBEEF;
    std::uint32_t mbps = kUntouched;
    EXPECT_EQ(get_video_encoder_max_mbps(c.caps, c.rate, mbps), c.max_mbps.has_value());
    EXPECT_EQ(mbps, c.max_mbps.value_or(kUntouched));
    std::uint32_t fs = kUntouched;
    EXPECT_EQ(get_video_encoder_max_fs(c.caps, c.rate, fs), c.max_fs.has_value());
    EXPECT_EQ(fs, c.max_fs.value_or(kUntouched));

    // The decoder gets the same limits and flags and must arrive at the same macroblock rate. The
    // minimum size is not copied, as it takes no part in the result.
    VideoDecoder::capabilities_t d;
    d.max_resolution = c.caps.max_resolution;
    d.max_fs = c.caps.max_fs;
    d.max_mbps = c.caps.max_mbps;
    d.flags = c.caps.flags;
    std::uint32_t dmbps = kUntouched;
    EXPECT_EQ(get_video_decoder_max_mbps(d, c.rate, dmbps), c.max_mbps.has_value());
    EXPECT_EQ(dmbps, c.max_mbps.value_or(kUntouched));
}

INSTANTIATE_TEST_SUITE_P(Table, VideoCodecMacroblocks, testing::ValuesIn(kMacroblockCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib
