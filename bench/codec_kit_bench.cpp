// H.264 through the codec kit path (GenericVideoEncoder/Decoder over the kit
// coders, the kit stand-in libCodecs.so loaded by Codecs) against openh264
// called directly with the same settings: 1280x720 I420 at 30 fps, 2000
// kbit/s average and peak 2666 (the kit encoder's rule for a camera at 2000
// without maximum: 0.75 x 2666), threads min(cores / 2, 4) on both sides,
// the same 60 pictures (moving gradients and bars) in a loop.
//
// Printed after the runs: the ratios of encode and of decode (target <= 1.05).

#include <benchmark/benchmark.h>
#include <wels/codec_api.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/GenericVideoDecoder.h"
#include "zor/medialib/GenericVideoEncoder.h"
#include "zor/medialib/VideoDecoderImpl_Beamr4.h"
#include "zor/medialib/VideoEncoderImpl_Beamr4.h"

namespace {

using namespace zor::medialib;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 60;
constexpr int kPeakKbps = 2666;
// Integer arithmetic: 2666 * 3 / 4 = 1999, the average given to openh264 and shown in the printed
// note.
constexpr int kAverageKbps = kPeakKbps * 3 / 4;

struct Picture {
    std::vector<std::uint8_t> y, u, v;
};

// Built on the first call and shared afterwards by both encode benchmarks and Stream(). The
// benchmarks call it before their timed loops, so filling about 83 MB of pictures is not measured.
const std::vector<Picture>& Pictures() {
    static const std::vector<Picture> pictures = [] {
        std::vector<Picture> out(kFrames);
        for (int f = 0; f < kFrames; ++f) {
            Picture& p = out[f];
            p.y.resize(kWidth * kHeight);
            p.u.resize(kWidth * kHeight / 4);
            p.v.resize(kWidth * kHeight / 4);
            for (int r = 0; r < kHeight; ++r) {
                for (int c = 0; c < kWidth; ++c) {
                    // A diagonal gradient in 16..235 that shifts with each picture, which gives
                    // the encoders motion to search for.
                    int value = (c + 2 * r + f * 5) % 220 + 16;
                    // Bars 40 columns wide repeat every 400 columns and move 9 columns to the left
                    // per picture: columns 400 to 439 in picture 0 become 391 to 430 in picture 1.
                    // Their luma runs from 235 down to 186 over each 50 rows.
                    if ((c + f * 9) % 400 < 40) {
                        value = 235 - (r % 50);
                    }
                    p.y[r * kWidth + c] = static_cast<std::uint8_t>(value);
                }
            }
            for (int r = 0; r < kHeight / 2; ++r) {
                for (int c = 0; c < kWidth / 2; ++c) {
                    // U stays within 90..159 and V within 101..170. The index is evaluated from
                    // the left, so r * kWidth / 2 is exactly r * 640.
                    p.u[r * kWidth / 2 + c] = static_cast<std::uint8_t>(90 + (c + f) % 70);
                    p.v[r * kWidth / 2 + c] = static_cast<std::uint8_t>(170 - (r + f) % 70);
                }
            }
        }
        return out;
    }();
    return pictures;
}

// The thread count of the kit encoder: half the kit's proposal (one per
// hardware thread), at most 4.
int Threads() {
    // hardware_concurrency() may return 0 when the count is unknown, hence the lower bound of 1.
    // The second bound matters for one core, where n / 2 is 0: 1 core gives 1 thread, 6 give 3,
    // and 8 or more give 4.
    const int n =
        static_cast<int>(std::max(1u, std::min(std::thread::hardware_concurrency(), 16u)));
    return std::max(1, std::min(n / 2, 4));
}

// The frame rate is a fraction, 90000 / 3000 = 30 fps. The bitrate passed is the peak, whereas
// OpenOpenh264() sets average and peak separately.
VideoEncoder::open_arg_t KitArg() {
    VideoEncoder::open_arg_t a;
    a.resolution = {kWidth, kHeight};
    a.max_level = zor::sip::SdpH264Parameters::LEVEL_4;
    a.frame_rate = {90000, 3000};
    a.bitrate = kPeakKbps;
    a.multithreading = true;
    return a;
}

// Creates and configures an encoder into the caller's pointer. The caller owns it and must call
// Uninitialize() and then WelsDestroySVCEncoder(). BM_Openh264Encode and Stream() both use it, so
// a changed setting alters the decoders' input as well as the encode comparison.
void OpenOpenh264(ISVCEncoder*& encoder) {
    WelsCreateSVCEncoder(&encoder);
    int trace = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
    SEncParamExt p;
    // Fills the whole structure, so it must come before the assignments below, which it would
    // otherwise overwrite.
    encoder->GetDefaultParams(&p);
    // As the stand-in configures it for KitArg().
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = kWidth;
    p.iPicHeight = kHeight;
    // openh264 takes bits per second, while the constants are in kbit/s: 1999000 on average and
    // 2666000 at peak.
    p.iTargetBitrate = kAverageKbps * 1000;
    p.iMaxBitrate = kPeakKbps * 1000;
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = 30;
    p.iTemporalLayerNum = 1;
    p.iSpatialLayerNum = 1;
    p.bSimulcastAVC = false;
    p.bPrefixNalAddingCtrl = true;
    p.bEnableSSEI = false;
    p.iEntropyCodingModeFlag = 0;
    // Without frame skipping the rate control does not drop pictures, so Stream() gets one access
    // unit for each of its 60 pictures.
    p.bEnableFrameSkip = false;
    // Zero means no periodic intra pictures. With scene change detection also off, the IDR picture
    // comes at the start of the stream, which is why the decode benchmarks restart their decoder
    // at each wrap.
    p.uiIntraPeriod = 0;
    p.iNumRefFrame = 1;
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.iMultipleThreadIdc = static_cast<unsigned short>(Threads());
    p.iLoopFilterDisableIdc = 0;
    p.iComplexityMode = MEDIUM_COMPLEXITY;
    p.bEnableDenoise = false;
    p.bEnableBackgroundDetection = false;
    p.bEnableSceneChangeDetect = false;
    p.bEnableFrameCroppingFlag = true;
    // The single spatial layer carries its own size, rate and bitrates, so these repeat the values
    // for the whole stream and have to change together with them.
    SSpatialLayerConfig& l = p.sSpatialLayers[0];
    l.iVideoWidth = kWidth;
    l.iVideoHeight = kHeight;
    l.fFrameRate = 30;
    l.iSpatialBitrate = p.iTargetBitrate;
    l.iMaxSpatialBitrate = p.iMaxBitrate;
    l.uiProfileIdc = PRO_BASELINE;
    l.uiLevelIdc = LEVEL_3_1;
    l.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    l.sSliceArgument.uiSliceNum = 1;
    encoder->InitializeExt(&p);
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
}

void BM_KitEncode(benchmark::State& state) {
    GenericVideoEncoder<VideoEncoderImpl_Beamr4> encoder;
    if (!encoder.open(KitArg())) {
        state.SkipWithError("kit encoder did not open");
        return;
    }
    const auto& pictures = Pictures();
    std::size_t bytes = 0;
    int i = 0;
    compressed_video_t out;
    for (auto _ : state) {
        const Picture& p = pictures[i % kFrames];
        uncompressed_video_t in;
        in.format = i420;
        in.width = kWidth;
        in.height = kHeight;
        // The step is a thirtieth of a second in nanoseconds. The LL suffix makes the product 64
        // bits wide, which it needs: at i = 239 it is 7966666587.
        in.timestamp = i * 33'333'333LL;
        // The cast is there because the picture's pointers are not const. The buffers are shared
        // by later iterations and runs, so writing through them would change the input of both
        // sides.
        in.y = const_cast<std::uint8_t*>(p.y.data());
        in.u = const_cast<std::uint8_t*>(p.u.data());
        in.v = const_cast<std::uint8_t*>(p.v.data());
        in.y_stride = kWidth;
        in.u_stride = in.v_stride = kWidth / 2;
        // Emptied before each call, so the sum below cannot count an earlier picture's units
        // again.
        out.nal_units.clear();
        encoder.encode({}, in, out);
        for (const auto& n : out.nal_units) {
            bytes += n.size();
        }
        ++i;
    }
    benchmark::DoNotOptimize(bytes);
    // Bits per picture times 30 fps: 2000000 bytes over 240 pictures give 2000000 * 8 * 30 / 1000
    // / 240 = 2000 kbit/s. The max() avoids a division by zero if no picture was coded.
    state.counters["kbit/s"] = static_cast<double>(bytes) * 8 * 30 / 1000 / std::max(1, i);
}

void BM_Openh264Encode(benchmark::State& state) {
    ISVCEncoder* encoder = nullptr;
    OpenOpenh264(encoder);
    const auto& pictures = Pictures();
    std::size_t bytes = 0;
    int i = 0;
    for (auto _ : state) {
        const Picture& p = pictures[i % kFrames];
        SSourcePicture pic{};
        pic.iColorFormat = videoFormatI420;
        pic.iPicWidth = kWidth;
        pic.iPicHeight = kHeight;
        pic.uiTimeStamp = i * 33;
        pic.pData[0] = const_cast<std::uint8_t*>(p.y.data());
        pic.pData[1] = const_cast<std::uint8_t*>(p.u.data());
        pic.pData[2] = const_cast<std::uint8_t*>(p.v.data());
        pic.iStride[0] = kWidth;
        pic.iStride[1] = pic.iStride[2] = kWidth / 2;
        SFrameBSInfo info{};
        encoder->EncodeFrame(&pic, &info);
        bytes += static_cast<std::size_t>(info.iFrameSizeInBytes);
        ++i;
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["kbit/s"] = static_cast<double>(bytes) * 8 * 30 / 1000 / std::max(1, i);
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
}

// The stream both decoders read: the pictures through openh264 once, as
// access units of NAL units without start codes.
const std::vector<std::vector<std::string>>& Stream() {
    // Encoded once, on the first call, which both decode benchmarks make before their timed loops.
    // Entry i is the access unit of picture i.
    static const std::vector<std::vector<std::string>> stream = [] {
        ISVCEncoder* encoder = nullptr;
        OpenOpenh264(encoder);
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < kFrames; ++i) {
            const Picture& p = Pictures()[i];
            SSourcePicture pic{};
            pic.iColorFormat = videoFormatI420;
            pic.iPicWidth = kWidth;
            pic.iPicHeight = kHeight;
            pic.pData[0] = const_cast<std::uint8_t*>(p.y.data());
            pic.pData[1] = const_cast<std::uint8_t*>(p.u.data());
            pic.pData[2] = const_cast<std::uint8_t*>(p.v.data());
            pic.iStride[0] = kWidth;
            pic.iStride[1] = pic.iStride[2] = kWidth / 2;
            SFrameBSInfo info{};
            encoder->EncodeFrame(&pic, &info);
            std::vector<std::string> au;
            for (int l = 0; l < info.iLayerNum; ++l) {
                const SLayerBSInfo& layer = info.sLayerInfo[l];
                const unsigned char* b = layer.pBsBuf;
                for (int n = 0; n < layer.iNalCount; ++n) {
                    const int length = layer.pNalLengthInByte[n];
                    // The NAL units of a layer lie back to back, and each length includes a 4-byte
                    // start code, which is cut off here. Lengths 20 and 12 give strings of 16 and
                    // 8 bytes, the second unit starting at byte 20. The strings are copies, so
                    // they outlive the encoder and its buffer.
                    au.emplace_back(reinterpret_cast<const char*>(b) + 4, length - 4);
                    b += length;
                }
            }
            out.push_back(std::move(au));
        }
        encoder->Uninitialize();
        WelsDestroySVCEncoder(encoder);
        return out;
    }();
    return stream;
}

void BM_KitDecode(benchmark::State& state) {
    const auto& stream = Stream();
    GenericVideoDecoder<VideoDecoderImpl_Beamr4> decoder;
    decoder.open({});
    int i = 0;
    std::uint64_t pictures = 0;
    for (auto _ : state) {
        // Also true at i = 0, so the first pass pays for a restart like the later ones. In 240
        // iterations there are four, at 0, 60, 120 and 180, all inside the timed loop on both
        // sides.
        if (i % kFrames == 0) {
            // Each loop starts again at the IDR picture.
            decoder.close();
            decoder.open({});
        }
        compressed_video_t au;
        au.timestamp = i;
        au.nal_units = stream[i % kFrames];
        uncompressed_video_t out;
        pictures += decoder.decode(au, out) ? 1 : 0;
        ++i;
    }
    benchmark::DoNotOptimize(pictures);
}

void BM_Openh264Decode(benchmark::State& state) {
    const auto& stream = Stream();
    ISVCDecoder* decoder = nullptr;
    int i = 0;
    std::uint64_t pictures = 0;
    std::vector<std::uint8_t> unit;
    for (auto _ : state) {
        if (i % kFrames == 0) {
            // Null on the first pass, when there is no decoder to release yet. The teardown after
            // the loop relies on at least one iteration having created one.
            if (decoder != nullptr) {
                decoder->Uninitialize();
                WelsDestroyDecoder(decoder);
            }
            WelsCreateDecoder(&decoder);
            int trace = WELS_LOG_QUIET;
            decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace);
            SDecodingParam p{};
            p.sVideoProperty.size = sizeof(p.sVideoProperty);
            p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
            p.eEcActiveIdc = ERROR_CON_SLICE_COPY;
            decoder->Initialize(&p);
        }
        // The same copy into one Annex B unit the kit makes.
        unit.clear();
        // This copy of the access unit looks redundant but matches the one BM_KitDecode makes when
        // it fills au.nal_units; without it this side would do less work.
        std::vector<std::string> au = stream[i % kFrames];
        for (const std::string& n : au) {
            static constexpr std::uint8_t kStart[] = {0, 0, 0, 1};
            // Puts back the start code that Stream() removed, since the decoder finds the units in
            // the byte stream by it.
            unit.insert(unit.end(), kStart, kStart + 4);
            unit.insert(unit.end(), n.begin(), n.end());
        }
        unsigned char* planes[3] = {};
        SBufferInfo info{};
        decoder->DecodeFrameNoDelay(unit.data(), static_cast<int>(unit.size()), planes, &info);
        // A status of 1 means that this call delivered a picture; planes then point into memory
        // the decoder owns.
        pictures += info.iBufferStatus == 1 ? 1 : 0;
        ++i;
    }
    benchmark::DoNotOptimize(pictures);
    decoder->Uninitialize();
    WelsDestroyDecoder(decoder);
}

// A fixed 240 iterations is four rounds of the 60 pictures, so both sides handle the same input.
// Wall-clock time is used because the CPU time of the benchmark thread would leave out work done
// on encoder threads.
BENCHMARK(BM_KitEncode)->Iterations(240)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Openh264Encode)
    ->Iterations(240)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_KitDecode)->Iterations(240)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Openh264Decode)
    ->Iterations(240)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The kit benchmarks need the library loaded, so this precedes the runs, and the unload waits
    // until the results are printed.
    if (!Codecs::load(VELMORA_CODECS_DIR)) {
        std::fprintf(stderr, "codec kit not loaded from %s\n", VELMORA_CODECS_DIR);
        return 1;
    }
    zor::bench::RatioReporter reporter("kit path", "openh264");
    reporter.PrintNote("1280x720 I420, 30 fps, %d/%d kbit/s, %d encoder threads\n", kAverageKbps,
                       kPeakKbps, Threads());
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("H.264 encode, 1280x720", "BM_KitEncode", "BM_Openh264Encode", 1.05,
                        zor::bench::Items{1, "picture", 0});
    reporter.PrintRatio("H.264 decode, 1280x720", "BM_KitDecode", "BM_Openh264Decode", 1.05,
                        zor::bench::Items{1, "picture", 0});
    Codecs::unload();
    return 0;
}
