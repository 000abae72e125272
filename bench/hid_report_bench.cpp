// Decoding one input report of a telephony headset (hook switch, flash,
// redial, drop, mute, voice mail, the keypad array and two buttons; 4 bytes
// with the report id) into changes, as the HID reader thread does per
// report. Beside it, the fixed-offset extraction a program would hard-code
// for this one device. Target: under 1 µs per report.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../lib/platform/tests/support/HidHeadsetDescriptor.h"
#include "zor/platform/HidReportDescriptor.h"

namespace {

using zor::platform::HidInputDecoder;
using zor::platform::HidInputValue;
using zor::platform::HidReportDescriptor;

// Reports that change several usages each time (hook, mute, keypad press
// and release), so every decode has changes to hand out.
const std::vector<std::vector<std::uint8_t>> kReports = {{0x01, 0x01, 0x00, 0x00},
                                                         {0x01, 0x11, 0x03, 0x00},
                                                         {0x01, 0x01, 0x0C, 0x02},
                                                         {0x01, 0x00, 0x00, 0x00}};

void BM_HidReportDecode(benchmark::State& state) {
    const auto descriptor = *HidReportDescriptor::Parse(zor::test::kHidHeadsetDescriptor);
    HidInputDecoder decoder(descriptor);
    HidInputValue out[32];
    std::size_t i = 0, changes = 0;
    for (auto _ : state) {
        changes += decoder.Decode(kReports[i++ & 3], out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["changes/report"] =
        benchmark::Counter(static_cast<double>(changes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HidReportDecode);

void BM_FixedOffsetBaseline(benchmark::State& state) {
    std::uint8_t last[3] = {};
    HidInputValue out[32];
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& r = kReports[i++ & 3];
        std::size_t n = 0;
        static constexpr std::uint16_t kUsages[] = {0x20, 0x21, 0x24, 0x26, 0x2F, 0x70};
        for (int b = 0; b < 6; ++b)
            if (((r[1] ^ last[0]) >> b) & 1)
                out[n++] = {0x0B, kUsages[b], (r[1] >> b) & 1, true, true};
        const int key = r[2] & 0x0F, lastKey = last[1] & 0x0F;
        if (key != lastKey) {
            if (lastKey >= 1 && lastKey <= 12)
                out[n++] = {0x0B, static_cast<std::uint16_t>(0xAF + lastKey), 0, true, true};
            if (key >= 1 && key <= 12)
                out[n++] = {0x0B, static_cast<std::uint16_t>(0xAF + key), 1, true, true};
        }
        for (int b = 0; b < 2; ++b)
            if (((r[3] ^ last[2]) >> b) & 1)
                out[n++] = {0x09, static_cast<std::uint16_t>(b ? 7 : 1), (r[3] >> b) & 1, true,
                            true};
        last[0] = r[1], last[1] = r[2], last[2] = r[3];
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FixedOffsetBaseline);

void BM_HidDescriptorParse(benchmark::State& state) {
    for (auto _ : state) {
        auto d = HidReportDescriptor::Parse(zor::test::kHidHeadsetDescriptor);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_HidDescriptorParse);

}  // namespace

BENCHMARK_MAIN();
