// The per-frame APP4 work of a dual-stream camera: payload total over the
// chain and the end-of-image scan of a 720p-sized MJPEG frame (three APP4
// pieces, then entropy-coded data). Target: at least 200 MB/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zor/medialib/EmbeddedStreamPayload.h"

namespace esp = zor::medialib::embedded_stream_payload;

namespace {

// The generator has a fixed seed, so the bytes are the same on each run: start of image, three
// APP4 segments, a scan header, 200,000 random bytes plus stuffing, end of image.
std::vector<std::uint8_t> Frame() {
    std::mt19937 random(7);
    std::vector<std::uint8_t> f = {0xFF, 0xD8};
    for (std::uint32_t piece : {60000u, 60000u, 11000u}) {
        // The header stores the low 16 bits, high byte first, so this sum has to stay below
        // 65,536: a piece of 60,000 gives 60,028, written as EA 7C.
        const std::uint32_t l = 2 + 22 + 4 + piece;
        const std::uint8_t head[] = {0xFF,
                                     0xE4,
                                     static_cast<std::uint8_t>(l >> 8),
                                     static_cast<std::uint8_t>(l),
                                     2,
                                     0,
                                     22,
                                     0,
                                     'H',
                                     '2',
                                     '6',
                                     '4'};
        f.insert(f.end(), std::begin(head), std::end(head));
        f.resize(f.size() + 16, 0);
        // Low byte first, unlike the segment length: 60,000 goes out as 60 EA 00 00.
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<std::uint8_t>(piece >> (8 * i)));
        // Payload bytes are not escaped, so FF D9 can turn up inside a piece without ending the
        // image.
        for (std::uint32_t i = 0; i < piece; ++i)
            f.push_back(static_cast<std::uint8_t>(random()));
    }
    const std::uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x02};
    f.insert(f.end(), std::begin(sos), std::end(sos));
    for (int i = 0; i < 200000; ++i) {
        const auto b = static_cast<std::uint8_t>(random());
        f.push_back(b);
        // With 00 after every FF, the scan data cannot form FF D9 before the pair appended below.
        if (b == 0xFF)
            f.push_back(0x00);  // stuffing as an encoder writes it
    }
    f.push_back(0xFF);
    f.push_back(0xD9);
    return f;
}

void BM_App4Scan(benchmark::State& state) {
    const auto frame = Frame();
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        const auto total = esp::FindTotalSizeOfH264Payload(frame.data(), frame.size());
        const auto end = esp::FindEndOfImage(frame.data(), frame.size());
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(end);
    }
    // Both calls are handed the whole frame, so its size counts twice per iteration, however many
    // bytes a call reads.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(frame.size()) * 2);
}
BENCHMARK(BM_App4Scan)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
