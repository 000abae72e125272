// The recording writer: 60 s (VELMORA_BENCH_RECORDING_SECONDS) of 1280x720
// at 30 fps and 48 kHz mono pushed into the MP4 writer as fast as it takes
// them (a refused push waits 2 ms and tries again), against the same
// pictures and audio through the bare encoders (the codec kit's H.264 with
// the writer's settings, our libavcodec AAC). Process CPU time, so the
// producer's copies and the writer thread both count; the difference is
// the writer's cost outside the encoders: copy, queue and mux (target
// <= 10 % of the encode time).
//
// Also: the copy of a picture into a sample (packed and padded rows)
// against one memcpy of the same bytes (target >= 1 GB/s), and the memory a
// stalled writer lets its queues take (within the caps: 600 pictures and
// 128 MiB of video, 1000 audio samples).

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "zor/medialib/AudioEncoder_AAC.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MultimediaFileWriter_MPEG4.h"
#include "zor/medialib/Recorder/MediaSample.h"
#include "zor/medialib/VideoCodecFactory.h"
#include "zor/medialib/VideoEncoder.h"
#include "zor/medialib/mem_block.h"

namespace {

using zor::medialib::AudioMedia;
using zor::medialib::MultimediaFileWriter;
using zor::medialib::VideoMedia;

// Four timed benchmarks and one untimed memory check draw on the same synthetic pictures and audio
// block, which are built once and then kept for the life of the process. The writer and encoder
// benchmarks walk the same timestamp schedule, one through queues and the other by direct calls,
// so a change to the input or schedule of one has to be made in the other too. main runs the
// benchmarks, looks their times up by name, prints ratios and targets, and then fills the queues
// of a writer that was never started.
constexpr std::uint32_t kW = 1280;
constexpr std::uint32_t kH = 720;
// I420 size: a full luma plane plus two quarter-size chroma planes, 921600 + 2 * 230400 = 1382400
// bytes.
constexpr std::uint32_t kFrameBytes = kW * kH * 3 / 2;
// One millisecond in nanoseconds, the unit of the timestamps below.
constexpr std::int64_t kMs = 1'000'000;
constexpr int kDistinctPictures = 16;

// Unset, non-numeric, zero and negative values all give 60, since atoi returns 0 for text without
// a leading number. The benchmarks and main each call this, so their frame counts agree as long as
// the environment does not change.
int Seconds() {
    const char* text = std::getenv("VELMORA_BENCH_RECORDING_SECONDS");
    const int s = text != nullptr ? std::atoi(text) : 60;
    return s > 0 ? s : 60;
}

// Moving gradients with some texture: real work for the encoder.
const std::vector<std::vector<std::uint8_t>>& Pictures() {
    static const auto pictures = [] {
        std::vector<std::vector<std::uint8_t>> out;
        // The seed is fixed, so every process encodes the same pictures, and it runs on from one
        // picture to the next, so the noise differs between them.
        std::uint32_t seed = 7;
        for (int p = 0; p < kDistinctPictures; ++p) {
            std::vector<std::uint8_t> f(kFrameBytes);
            for (std::uint32_t y = 0; y < kH; ++y) {
                for (std::uint32_t x = 0; x < kW; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    // The pattern shifts by 4 columns and 2 rows per picture, which gives motion
                    // to predict. The top four bits of the seed add 0 to 15 of noise. The sum can
                    // pass 255 and the cast keeps its low byte, so the gradient wraps instead of
                    // clamping.
                    f[y * kW + x] =
                        static_cast<std::uint8_t>(((x + 4 * p) ^ (y + 2 * p)) / 2 + (seed >> 28));
                }
            }
            for (std::uint32_t i = kW * kH; i < kFrameBytes; ++i) {
                // Stays between 128 + 0 - 15 = 113 and 128 + 36 - 0 = 164, so chroma never wraps.
                f[i] = static_cast<std::uint8_t>(128 + (i % 37) - p);
            }
            out.push_back(std::move(f));
        }
        return out;
    }();
    return pictures;
}

// 960 samples of 16 bits are 1920 bytes, 20 ms at 48 kHz. The block is a sawtooth from -4000 up to
// at most 3999.
const std::vector<std::uint8_t>& AudioBlock() {
    static const auto block = [] {
        std::vector<std::uint8_t> b(960 * 2);
        for (int i = 0; i < 960; ++i) {
            const auto v = static_cast<std::int16_t>((i * 37) % 8000 - 4000);
            // Low byte first: the first sample, -4000, is 0xF060 and is stored as 0x60, 0xF0.
            b[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            b[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
        return b;
    }();
    return block;
}

// Fills the block with pointers into the shared pictures and copies nothing. The const_cast only
// satisfies the block's non-const pointers: a write through them would change that picture for
// every later use. Indexes wrap, so 16 gives picture 0 again.
void Picture(YUV420Block& b, int index, std::int64_t timestamp) {
    auto& f = const_cast<std::vector<std::uint8_t>&>(Pictures()[index % kDistinctPictures]);
    b.y = f.data();
    b.u = f.data() + kW * kH;
    // V follows U: 921600 * 5 / 4 = 1152000, which is 230400 bytes after U starts at 921600.
    b.v = f.data() + kW * kH * 5 / 4;
    b.width = kW;
    b.height = kH;
    b.y_pitch = kW;
    b.u_pitch = b.v_pitch = kW / 2;
    b.time = timestamp;
}

// The load is tried once per process and its result kept, so a failure is remembered and makes
// both recording benchmarks skip.
bool LoadKit() {
    static const bool loaded = zor::medialib::Codecs::load(VELMORA_CODECS_DIR);
    return loaded;
}

std::string Folder() {
    static const std::string folder = [] {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char name[] = "/tmp/recording-bench-XXXXXX";
        const char* made = ::mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

// A full queue holds far more than 2 ms of encoding, so the writer never
// starves; a shorter wait only adds the producer's wake-ups (timer, context
// switch) to the writer's side, which no real producer does: it pushes at
// the frame rate and never retries.
template <class Push>
void PushUntilTaken(Push push) {
    // There is no limit on the retries. The callers' lambdas capture the finished sample by
    // reference, so a retry offers the same sample and does not pay for the copy again.
    while (!push()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void BM_Recording_writer(benchmark::State& state) {
    if (!LoadKit()) {
        state.SkipWithError("codec kit not loaded");
        return;
    }
    const int frames = Seconds() * 30;
    int run = 0;
    for (auto _ : state) {
        const std::string path = Folder() + "/raw" + std::to_string(run++);
        {
            // The writer lives in an inner block so that it is destroyed, still inside the timed
            // iteration, before unlink runs on its path.
            zor::medialib::MultimediaFileWriter_MPEG4 writer;
            writer.SetFilePath(path);
            // 960 samples per block has to match the size of AudioBlock().
            writer.set_audio_format(AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE));
            VideoMedia v;
            v.width = kW;
            v.height = kH;
            v.clock_rate = 90000;
            // 90000 / 3000 = 30 pictures per second, the rate the timestamps below follow.
            v.ticks_per_frame = 3000;
            writer.set_video_format(v);
            writer.start();
            int blocks = 0;
            for (int f = 0; f < frames; ++f) {
                // Multiplying before dividing keeps the rounding from adding up: pictures 1, 2 and
                // 3 fall at 33333333, 66666666 and exactly 100000000 ns.
                const std::int64_t t = f * 100 * kMs / 3;
                // Audio due at or before the picture goes in first, which keeps the two queues
                // level in time. Picture 0 brings block 0, picture 1 block 1, picture 2 blocks 2
                // and 3, picture 3 blocks 4 and 5: five blocks for every three pictures.
                while (static_cast<std::int64_t>(blocks) * 20 * kMs <= t) {
                    auto sample = std::make_shared<Recorder::MediaSample>(
                        blocks * 20 * kMs, AudioBlock().data(),
                        static_cast<std::uint32_t>(AudioBlock().size()));
                    PushUntilTaken([&] { return writer.audio_queue().push(sample); });
                    ++blocks;
                }
                YUV420Block b;
                Picture(b, f, t);
                // This copy of the picture is part of the producer's cost, and the encoder
                // benchmark has no counterpart to it.
                auto sample = std::make_shared<Recorder::MediaSample>(b);
                PushUntilTaken([&] { return writer.video_queue().push(sample); });
            }
            // Stopping is inside the timed iteration, and the failure flag is read only
            // afterwards, so that it speaks for the finished recording.
            writer.stop();
            if (writer.writing_failed()) {
                state.SkipWithError("writing failed");
            }
        }
        ::unlink(path.c_str());
    }
    // Items are pictures only; the audio blocks are not counted.
    state.SetItemsProcessed(state.iterations() * frames);
}
// One iteration is a whole recording, so the count is fixed at 1 and the spread comes from the
// three repetitions.
BENCHMARK(BM_Recording_writer)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Encodes on the calling thread, without samples, queues or a file, so what the writer benchmark
// takes beyond this is the cost of those parts.
void BM_Recording_encoders(benchmark::State& state) {
    if (!LoadKit()) {
        state.SkipWithError("codec kit not loaded");
        return;
    }
    const int frames = Seconds() * 30;
    // The bitrates come from the writer's own function, so they follow if its rule changes. The
    // 3000 is the ticks per picture given to the writer above.
    const auto rate = MultimediaFileWriter::recording_video_bitrate(kW, kH, 3000);
    zor::medialib::VideoEncoder::open_arg_t arg;
    // Exactly what the writer opens its encoder with.
    arg.input_format = zor::medialib::i420;
    arg.output_format = zor::medialib::h264;
    arg.resolution = {kW, kH};
    arg.profile = 100;
    arg.max_level = zor::sip::SdpH264Parameters::LEVEL_6_2;
    arg.frame_rate = {90000, 3000};
    arg.max_nal_size = 0;
    arg.bitrate = rate.target;
    arg.max_bitrate = rate.peak;
    arg.quality_preset = zor::medialib::VideoEncoder::high;
    for (auto _ : state) {
        // Both encoders are created and opened in each iteration, as the writer is on the other
        // side, so set-up time counts in both.
        std::unique_ptr<zor::medialib::VideoEncoder> video;
        zor::medialib::VideoEncoder::capabilities_t caps{};
        zor::medialib::AudioEncoder_AAC audio;
        if (!zor::medialib::open_video_encoder(false, arg, video, caps) ||
            !audio.open({48000, 1, 16})) {
            state.SkipWithError("encoders did not open");
            return;
        }
        int blocks = 0;
        // Adding up the output sizes gives DoNotOptimize a result that depends on the encoded
        // data.
        std::size_t bytes = 0;
        for (int f = 0; f < frames; ++f) {
            const std::int64_t t = f * 100 * kMs / 3;
            while (static_cast<std::int64_t>(blocks) * 20 * kMs <= t) {
                Recorder::AudioEncoder::CompressedFrame frame;
                audio.encode({AudioBlock(), blocks * 20 * kMs, true}, frame);
                for (const auto& u : frame.units) {
                    bytes += u.data.size();
                }
                ++blocks;
            }
            YUV420Block b;
            Picture(b, f, t);
            // Points at the shared picture directly; no copy is made here.
            zor::medialib::uncompressed_video_t in;
            in.width = kW;
            in.height = kH;
            in.timestamp = t;
            in.y = b.y;
            in.u = b.u;
            in.v = b.v;
            in.y_stride = kW;
            in.u_stride = in.v_stride = kW / 2;
            zor::medialib::compressed_video_t out;
            video->encode({}, in, out);
            for (const auto& nal : out.nal_units) {
                bytes += nal.size();
            }
        }
        // Encoders may hold input back, so both are flushed until they report nothing more.
        // Without this, work on the last pictures could be missing from the time. The flushed
        // bytes are not added to the sum.
        Recorder::AudioEncoder::CompressedFrame tail;
        while (audio.flush(tail)) {
        }
        zor::medialib::compressed_video_t rest;
        while (video->flush(rest)) {
        }
        video->close();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_Recording_encoders)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A picture copied into a sample: packed rows (0) and rows padded to 1344.
void BM_SampleCopy_ours(benchmark::State& state) {
    const std::uint32_t pitch = static_cast<std::uint32_t>(state.range(0));
    // At a pitch of 1344 this is 1344 * 720 * 3 / 2 = 1451520 bytes: U starts at 967680, V at
    // 1209600, and V's 672 * 360 bytes end exactly at the end of the buffer. An odd pitch would
    // not divide this way.
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(pitch) * kH * 3 / 2, 90);
    YUV420Block b;
    Picture(b, 0, 0);
    // Only pointers and pitches change. Width stays 1280, so the copy has to step over 64 bytes
    // after each luma row and 32 after each chroma row.
    if (pitch != kW) {
        b.y = padded.data();
        b.u = padded.data() + static_cast<std::size_t>(pitch) * kH;
        b.v = b.u + static_cast<std::size_t>(pitch / 2) * (kH / 2);
        b.y_pitch = pitch;
        b.u_pitch = b.v_pitch = pitch / 2;
    }
    for (auto _ : state) {
        auto sample = std::make_shared<Recorder::MediaSample>(b);
        benchmark::DoNotOptimize(sample->data());
    }
    // Counts the picture's bytes without the padding, so the rate compares directly with the
    // memcpy benchmark.
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
// The arguments become the name suffixes /1280 and /1344, which main uses to find the results.
BENCHMARK(BM_SampleCopy_ours)->Arg(kW)->Arg(1344)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SampleCopy_memcpy(benchmark::State& state) {
    const auto& src = Pictures()[0];
    for (auto _ : state) {
        // Allocates and frees in every iteration, as making a sample does. Plain new[] leaves the
        // bytes uninitialised; std::make_unique would zero them first and add a second pass over
        // the memory.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[kFrameBytes]);
        std::memcpy(copy.get(), src.data(), kFrameBytes);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_SampleCopy_memcpy)->Repetitions(5)->ReportAggregatesOnly(true);

// The second field of statm is the resident set in pages: with 4096-byte pages, 1000 pages give
// 4000 KiB. A file that cannot be opened or parsed gives 0.
long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct StalledResult {
    // The difference between two readings, so it can be negative if the process gave memory back
    // in between.
    long grew_kib = 0;
    std::size_t pictures = 0;
    std::size_t blocks = 0;
};

// A writer whose thread never runs: pushes go on until the caps refuse.
StalledResult StalledWriter() {
    StalledResult r;
    // start() is never called. The writer stays alive until the function returns, so the queued
    // samples are still held when memory is read the second time.
    zor::medialib::MultimediaFileWriter_MPEG4 writer;
    const long before = ResidentKiB();
    // 128 MiB holds 97 whole pictures of 1382400 bytes, so the byte cap is reached well before 600
    // pictures, and 2000 pushes go far past both. The 3000 audio pushes likewise exceed their cap
    // of 1000.
    for (int f = 0; f < 2000; ++f) {
        YUV420Block b;
        Picture(b, f, f * 100 * kMs / 3);
        if (writer.video_queue().push(std::make_shared<Recorder::MediaSample>(b))) {
            ++r.pictures;
        }
    }
    for (int a = 0; a < 3000; ++a) {
        if (writer.audio_queue().push(std::make_shared<Recorder::MediaSample>(
                a * 20 * kMs, AudioBlock().data(),
                static_cast<std::uint32_t>(AudioBlock().size())))) {
            ++r.blocks;
        }
    }
    r.grew_kib = ResidentKiB() - before;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "bare", zor::bench::RatioReporter::Clock::cpu);
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    const int frames = Seconds() * 30;
    reporter.PrintNote("input: %d s of %ux%u at 30 fps (%d pictures) and 48 kHz mono\n", Seconds(),
                       kW, kH, frames);
    reporter.PrintRatio("recording per video frame, writer (copy, queue, encode, mux) vs encoders",
                        "BM_Recording_writer", "BM_Recording_encoders", 1.10,
                        {static_cast<double>(frames), "frame"});
    const auto writer = reporter.Nanoseconds("BM_Recording_writer");
    const auto encoders = reporter.Nanoseconds("BM_Recording_encoders");
    // Either time is absent if its benchmark gave no result, for example when a filter left it
    // out. With 12.6 s against 12.0 s over 1800 pictures, the share is 0.05 and the cost about
    // 333333 ns per picture.
    if (writer && encoders && *encoders > 0) {
        const double share = (*writer - *encoders) / *encoders;
        reporter.PrintNote(
            "writer cost outside the encoders: %.0f ns per video frame, %.1f %% of the encode "
            "time (target <= 10 %%) %s\n",
            (*writer - *encoders) / frames, share * 100, share <= 0.10 ? "met" : "MISSED");
    }
    reporter.PrintRatio("picture copy into a sample, packed rows", "BM_SampleCopy_ours/1280",
                        "BM_SampleCopy_memcpy", std::nullopt, {1, "picture", kFrameBytes});
    reporter.PrintRatio("picture copy into a sample, rows padded to 1344",
                        "BM_SampleCopy_ours/1344", "BM_SampleCopy_memcpy", std::nullopt,
                        {1, "picture", kFrameBytes});
    if (auto ns = reporter.Nanoseconds("BM_SampleCopy_ours/1344")) {
        // Bytes per nanosecond equal GB/s: 1382400 bytes in 691200 ns are 2.0. Only the padded
        // case is held to the target.
        const double gbps = kFrameBytes / *ns;
        reporter.PrintNote("sample copy: %.2f GB/s (target >= 1 GB/s) %s\n", gbps,
                           gbps >= 1.0 ? "met" : "MISSED");
    }
    const StalledResult stalled = StalledWriter();
    // 128 + 1000 * 1920 / 1048576 is about 129.83 MiB. With 97 pictures and 1000 blocks the queued
    // payload is about 129.71 MiB, just under it. Resident growth is allowed 8 MiB more than the
    // cap.
    const double capMiB = 128.0 + 1000.0 * 1920 / (1 << 20);
    const double queuedMiB =
        (static_cast<double>(stalled.pictures) * kFrameBytes + stalled.blocks * 1920.0) / (1 << 20);
    // Refused samples are made and freed again; only a sanitizer's
    // quarantine keeps them resident.
    reporter.PrintNote(
        "stalled writer: %zu pictures and %zu audio blocks queued (%.1f MiB), resident memory "
        "+%.1f MiB (caps: 600 pictures, 128 MiB of video, 1000 blocks: %.1f MiB) %s\n",
        stalled.pictures, stalled.blocks, queuedMiB, stalled.grew_kib / 1024.0, capMiB,
        queuedMiB <= capMiB && stalled.grew_kib / 1024.0 <= capMiB + 8 ? "met" : "MISSED");
    ::rmdir(Folder().c_str());
    // A missed target shows only in the printed text; the exit code is 1 only when the benchmark
    // run itself reports failure.
    return 0;
}
