// The capture thread's cost of handing a 1080p I420 frame to the dispatched
// source of the main video graph (copy into a pooled buffer, newest-frame
// slot, wake of the delivery thread), against one memcpy of the same 3.1 MB.
// After the warm-up frames neither side may allocate, the delivery thread
// included.

#include "CountingNew.h"
#include "RatioReporter.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/dispatched_yuv_source_filter.h"
#include "zor/medialib/mem_block.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

using zor::medialib::Error;

// Head of the chain. The benchmark drives its output pin directly, so the calling thread plays the
// capture thread.
class Source : public zor::medialib::Filter {
public:
    Source() : out(this) { AddPin(OUT_PIN_NAME, &out); }
    const char* GetFilterName() const override { return "Source"; }
    zor::medialib::PutBufferOutputPin out;
};

// End of the chain: accepts any media and only counts frames, so that the sink adds next to
// nothing to the cost.
class CountingSink : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                                              zor::medialib::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CountingSink"; }
    Error OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media&) override {
        return Error::Success;
    }
    Error OnStart(zor::medialib::IMediaPin*) override { return Error::Success; }
    void OnStop(zor::medialib::IMediaPin*) override {}
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block*) override {
        // Relaxed order is enough because the count publishes no other data; it is atomic since
        // the delivery thread writes it while the benchmark thread reads it.
        delivered.fetch_add(1, std::memory_order_relaxed);
        return Error::Success;
    }
    std::atomic<long> delivered{0};
};

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
// One full luma plane plus two quarter-size chroma planes: 1920 * 1080 * 3 / 2 = 3110400 bytes.
// The first factor is widened so that the product is computed in size_t.
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3 / 2;

void BM_DispatchedCopyOurs(benchmark::State& state) {
    Source source;
    zor::medialib::dispatched_yuv_source_filter filter("main_video", zor::base::Thread::Highest);
    CountingSink sink;
    // Both links are made before OnStart, so the whole chain is in place when the first frame
    // arrives.
    zor::medialib::connect_out_to_in(source, OUT_PIN_NAME, IN_PIN_NAME, filter);
    zor::medialib::connect_out_to_in(filter, OUT_PIN_NAME, IN_PIN_NAME, sink);
    source.out.OnStart();
    yuv420_block_buffer frame(kWidth, kHeight);
    // Uses the pitch rather than the width, since rows in the buffer may be padded.
    std::memset(frame.y, 0x50, std::size_t{frame.y_pitch} * kHeight);
    for (int i = 0; i < 8; ++i) {  // warm-up: the pool fills
        source.out.OnFrame(&frame);
    }
    // Waits until the delivery thread has passed on at least one frame, so its first-time work
    // falls before the allocation count. It does not wait for all eight, as a newer frame may
    // replace one still in the slot.
    while (sink.delivered.load() == 0) {
        zor::base::Thread::YieldCPU();
    }
    const long before = zor::bench::AllocationCount();
    for (auto _ : state) {
        // Gives each frame its own timestamp, although the same buffer is sent every time.
        ++frame.time;
        source.out.OnFrame(&frame);
    }
    // Read before OnStop, so that allocations made while stopping are not charged to the frames.
    const long allocated = zor::bench::AllocationCount() - before;
    source.out.OnStop();
    // A single allocation in the whole loop turns the run into an error instead of a slower time.
    if (allocated != 0) {
        state.SkipWithError("allocated after the warm-up frames");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void BM_DispatchedCopyMemcpy(benchmark::State& state) {
    // Both buffers are allocated and written before the loop, so first-touch page faults stay out
    // of the timing.
    std::vector<std::uint8_t> from(kFrameBytes, 0x50);
    std::vector<std::uint8_t> to(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFrameBytes);
        // Exposing the pointer and then clobbering memory forces the copy to be really made;
        // otherwise the compiler could drop it, as nothing reads the target.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

// Each repetition calls the function again, so it builds a new chain and goes through its own
// warm-up.
BENCHMARK(BM_DispatchedCopyOurs)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DispatchedCopyMemcpy)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "memcpy");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    // The ratio limit is 1.3; the frame size is passed along with it as the amount of data behind
    // one iteration.
    reporter.PrintRatio("1080p I420 dispatched copy", "BM_DispatchedCopyOurs",
                        "BM_DispatchedCopyMemcpy", 1.3, {1, "frame", double(kFrameBytes)});
    return 0;
}
