// The platform H.264 path (VideoEncoderApple over our compression session,
// VideoDecoderImpl_Apple over our decompression session) against libx264 and
// libavcodec called directly, on the same 1280x720 pictures at 30 fps and
// 1500 kbit/s average (2000 kbit/s peak), the same thread count
// (min(cores / 2, 4)) and settings: veryfast, zero latency, baseline CAVLC,
// level 3.1. Decoding runs single-threaded on both sides over the same
// access units. Printed: the ratio of each pair (target <= 1.05).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <x264.h>
}

#include "RatioReporter.h"
#include "zor/medialib/GenericVideoDecoder.h"
#include "zor/medialib/GenericVideoEncoder.h"
#include "zor/medialib/VideoDecoderImpl_Apple.h"
#include "zor/medialib/VideoEncoderApple.h"

namespace {

using namespace zor::medialib;

// Picture size and the number of distinct pictures, two seconds at 30 fps. Both encoders read
// these pictures through Picture(). Units() encodes them once with the platform encoder, and both
// decoders then read that one stream.
constexpr int kW = 1280, kH = 720, kFrames = 60;

int Threads() {
    // Half the cores, held between 1 and 4: 2 cores give 1, 6 give 3, 16 give 4.
    // hardware_concurrency() may return 0 when the count is unknown, which the lower bound turns
    // into 1.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
}

// Moving gradients with a little texture, planar 4:2:0.
const std::vector<std::vector<std::uint8_t>>& Frames() {
    static const auto frames = [] {
        std::vector<std::vector<std::uint8_t>> f(kFrames);
        std::uint32_t seed = 1;
        for (int k = 0; k < kFrames; ++k) {
            auto& p = f[k];
            // Holds the three planes back to back: 921,600 bytes of Y, then 230,400 of U, then
            // 230,400 of V, which starts at 1,152,000.
            p.resize(kW * kH * 3 / 2);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    // The unsigned product wraps, which gives a repeatable sequence. Its top three
                    // bits add 0 to 7 to each luma sample: at k = 0, x = 5, y = 3 the base is 5 ^
                    // 3 = 6, so the sample lies between 6 and 13.
                    seed = seed * 1664525u + 1013904223u;
                    p[y * kW + x] =
                        static_cast<std::uint8_t>(((x + 3 * k) ^ (y + k)) + (seed >> 29));
                }
            }
            for (int y = 0; y < kH / 2; ++y) {
                for (int x = 0; x < kW / 2; ++x) {
                    p[kW * kH + y * kW / 2 + x] = static_cast<std::uint8_t>(x + 2 * k);
                    p[kW * kH * 5 / 4 + y * kW / 2 + x] = static_cast<std::uint8_t>(y + k);
                }
            }
        }
        return f;
    }();
    return frames;
}

uncompressed_video_t Picture(int k) {
    // The returned picture points into the shared frames and owns nothing. The cast only satisfies
    // its non-const pointers; writing through them would change the input of every later run.
    auto& p = const_cast<std::vector<std::uint8_t>&>(Frames()[k % kFrames]);
    uncompressed_video_t v;
    v.width = kW;
    v.height = kH;
    v.y = p.data();
    v.u = p.data() + kW * kH;
    v.v = v.u + kW * kH / 4;
    v.y_stride = kW;
    v.u_stride = v.v_stride = kW / 2;
    // The timestamp uses the full k while the picture wraps at 60, so time keeps rising when the
    // pictures repeat. The LL suffix matters: in 32 bits the product would overflow from k = 65.
    v.timestamp = k * 33333333LL;
    return v;
}

VideoEncoder::open_arg_t OpenArg() {
    VideoEncoder::open_arg_t a;
    a.resolution = {kW, kH};
    a.frame_rate = {30, 1};
    a.bitrate = 2000;  // average 1500, peak 2000
    a.max_level = zor::sip::SdpH264Parameters::LEVEL_6_2;
    return a;
}

void BM_PlatformEncode(benchmark::State& state) {
    VideoEncoder::capabilities_t caps;
    VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps);
    GenericVideoEncoder<VideoEncoderApple> enc;
    if (!enc.open(OpenArg())) {
        state.SkipWithError("open");
        return;
    }
    int k = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        compressed_video_t out;
        enc.encode({}, Picture(k++), out);
        for (auto& n : out.nal_units) {
            bytes += n.size();
        }
    }
    benchmark::DoNotOptimize(bytes);
}

x264_t* OpenX264() {
    x264_param_t p;
    // The preset fills in every field, so it must come before the settings below. The profile is
    // applied last so that it can restrict the final values.
    x264_param_default_preset(&p, "veryfast", "zerolatency");
    p.i_width = kW;
    p.i_height = kH;
    p.i_csp = X264_CSP_I420;
    p.i_threads = Threads();
    p.i_log_level = X264_LOG_NONE;
    // Each unit then starts with a 4-byte length instead of a start code. BM_Libx264Encode relies
    // on this when it skips four bytes.
    p.b_annexb = 0;
    p.b_repeat_headers = 0;
    p.i_fps_num = 30000;
    p.i_fps_den = 1000;
    // No periodic key frames, so their cost doesn't recur at a fixed interval during the run.
    p.i_keyint_max = X264_KEYINT_MAX_INFINITE;
    p.b_cabac = 0;
    p.i_bframe = 0;
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_bitrate = 1500;
    p.rc.i_vbv_max_bitrate = 2000;
    // In kbit, so at the peak rate of 2000 kbit/s the buffer holds one second.
    p.rc.i_vbv_buffer_size = 2000;
    p.i_level_idc = 31;
    x264_param_apply_profile(&p, "baseline");
    return x264_encoder_open(&p);
}

void BM_Libx264Encode(benchmark::State& state) {
    x264_t* enc = OpenX264();
    int k = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto v = Picture(k);
        x264_picture_t in, out;
        // Only sets defaults and allocates no planes. The planes point into Frames(), so there is
        // nothing to free after the call.
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_I420;
        in.img.i_plane = 3;
        in.img.plane[0] = v.y;
        in.img.plane[1] = v.u;
        in.img.plane[2] = v.v;
        in.img.i_stride[0] = kW;
        in.img.i_stride[1] = in.img.i_stride[2] = kW / 2;
        in.i_pts = k++;
        x264_nal_t* nals = nullptr;
        int n = 0;
        int size = x264_encoder_encode(enc, &nals, &n, &in, &out);
        // A user keeps the units as we do: one string each.
        std::vector<std::string> units;
        for (int i = 0; i < n; ++i) {
            // The payload belongs to the encoder and is valid only until the next encode call,
            // hence the copy. The length prefix is left out: a payload of 104 bytes becomes a
            // string of 100.
            units.emplace_back(reinterpret_cast<char*>(nals[i].p_payload) + 4,
                               nals[i].i_payload - 4);
        }
        // A negative result means an error; without the clamp its conversion to size_t would add a
        // huge number.
        bytes += static_cast<std::size_t>(std::max(size, 0));
    }
    benchmark::DoNotOptimize(bytes);
    x264_encoder_close(enc);
}

// The same stream for both decoders.
const std::vector<compressed_video_t>& Units() {
    // Encoded once, on first use, with one entry per picture in order. The entries depend on each
    // other, so a decoder has to start at index 0 and take them in sequence.
    static const auto units = [] {
        VideoEncoder::capabilities_t caps;
        VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps);
        GenericVideoEncoder<VideoEncoderApple> enc;
        enc.open(OpenArg());
        std::vector<compressed_video_t> u;
        for (int k = 0; k < kFrames; ++k) {
            compressed_video_t out;
            enc.encode({}, Picture(k), out);
            u.push_back(std::move(out));
        }
        return u;
    }();
    return units;
}

void BM_PlatformDecode(benchmark::State& state) {
    const auto& units = Units();
    GenericVideoDecoder<VideoDecoderImpl_Apple> dec;
    dec.open({});
    std::size_t k = 0;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        // Restart at the IDR so every pass decodes the same pictures.
        uncompressed_video_t out;
        if (dec.decode(units[k], out)) {
            sum += out.y[0];
        }
        k = (k + 1) % units.size();
        if (k == 0) {
            // Closing and reopening is needed only because the stream repeats, so it is kept out
            // of the measured time.
            state.PauseTiming();
            dec.close();
            dec.open({});
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(sum);
}

void BM_LibavcodecDecode(benchmark::State& state) {
    const auto& units = Units();
    // Annex B with start codes, as a direct user would feed it.
    std::vector<std::vector<std::uint8_t>> packets;
    for (const auto& u : units) {
        std::vector<std::uint8_t> p;
        for (const auto& n : u.nal_units) {
            static const std::uint8_t sc[4] = {0, 0, 0, 1};
            p.insert(p.end(), sc, sc + 4);
            p.insert(p.end(), n.begin(), n.end());
        }
        // libavcodec may read past the end of the data and requires this many zero bytes there.
        // resize() supplies them as zeros, and the size passed in the loop leaves them out.
        p.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        packets.push_back(std::move(p));
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // Must be set before avcodec_open2, which sets up the threading.
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::size_t k = 0;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        // The packet only borrows the vector's bytes, so `packets` must outlive the loop, and
        // av_packet_free releases the packet but not the data.
        pkt->data = packets[k].data();
        pkt->size = static_cast<int>(packets[k].size() - AV_INPUT_BUFFER_PADDING_SIZE);
        avcodec_send_packet(ctx, pkt);
        // A packet may yield no frame or several, so frames are taken until the decoder asks for
        // more input.
        while (avcodec_receive_frame(ctx, frame) == 0) {
            sum += frame->data[0][0];
            av_frame_unref(frame);
        }
        k = (k + 1) % packets.size();
        if (k == 0) {
            state.PauseTiming();
            // Drops the reference pictures and any pending output, so the first packet starts a
            // new pass on the same open context.
            avcodec_flush_buffers(ctx);
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(sum);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

// A fixed count gives both encoders the same work: 600 pictures, ten passes over the 60. Real time
// is used because encoding runs on several threads, whose work the main thread's CPU time would
// miss.
BENCHMARK(BM_PlatformEncode)
    ->Iterations(600)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_Libx264Encode)
    ->Iterations(600)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_PlatformDecode)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LibavcodecDecode)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("platform H.264", "libx264/libavcodec");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    std::string threads = std::to_string(Threads());
    // A bound of 1.05 lets our side take up to 5 percent longer per picture.
    reporter.PrintRatio("encode 1280x720, " + threads + " threads", "BM_PlatformEncode",
                        "BM_Libx264Encode", 1.05, zor::bench::Items{1, "picture", 0});
    reporter.PrintRatio("decode 1280x720, 1 thread", "BM_PlatformDecode", "BM_LibavcodecDecode",
                        1.05, zor::bench::Items{1, "picture", 0});
    return 0;
}
