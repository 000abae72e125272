// RTP receive-path cost: parsing a datagram with two CSRCs and two one-byte
// header-extension elements into a pooled packet and releasing it back to the
// pool, against the same parse with plain heap allocation. Heap allocations
// (operator new and aligned buffers) are counted per packet after warm-up;
// the pooled path must make none.
#include "zor/base/Clock.h"
#include "zor/medialib/Packet.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<std::uint64_t> g_allocations{0};

void* Counted(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n != 0 ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
    return Counted(n);
}
void* operator new[](std::size_t n) {
    return Counted(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n != 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n != 0 ? n : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

// The media buffers come from posix_memalign (the platform's aligned
// allocator); count those too.
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* p = aligned_alloc(alignment, rounded != 0 ? rounded : alignment);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

namespace {

using zor::medialib::Packet;
using zor::medialib::packet_object_pool;
using zor::medialib::rtp_extension_mapping;

// Version 2, marker, payload type 96, two CSRCs, a one-byte extension block
// with transmission offset (id 2) and audio level (id 1), 160 payload bytes.
std::vector<std::uint8_t> Datagram() {
    std::vector<std::uint8_t> d = {0x92, 0xE0, 0x12, 0x34, 0x00, 0x01, 0x5F, 0x90, 0xDE, 0xAD, 0xBE,
                                   0xEF, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x22, 0xBE, 0xDE,
                                   0x00, 0x02, 0x22, 0x00, 0x01, 0x00, 0x10, 0x85, 0x00, 0x00};
    for (int i = 0; i < 160; ++i) {
        d.push_back(static_cast<std::uint8_t>(i));
    }
    return d;
}

const rtp_extension_mapping kMap = {{1, 2}, {2, 1}};

template <bool Pooled>
void BM_ParseRoundTrip(benchmark::State& state) {
    const auto datagram = Datagram();
    const auto length = static_cast<std::uint32_t>(datagram.size());
    packet_object_pool pool;
    packet_object_pool* usedPool = Pooled ? &pool : nullptr;
    for (int i = 0; i < 1000; ++i) {  // warm-up: fill the idle stores
        benchmark::DoNotOptimize(Packet::parse(datagram.data(), length, kMap, usedPool));
    }
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        auto packet = Packet::parse(datagram.data(), length, kMap, usedPool);
        benchmark::DoNotOptimize(packet->get_audio_level() + packet->transmission_offset() +
                                 packet->csrcs.back() + packet->payload.get()[159]);
    }
    const std::uint64_t allocations = g_allocations.load(std::memory_order_relaxed) - before;
    state.counters["allocs_per_packet"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    if (Pooled && allocations != 0) {
        state.SkipWithError("the pooled path allocated");
    }
}

void BM_ParsePooled(benchmark::State& state) {
    BM_ParseRoundTrip<true>(state);
}
void BM_ParseHeap(benchmark::State& state) {
    BM_ParseRoundTrip<false>(state);
}
BENCHMARK(BM_ParsePooled);
BENCHMARK(BM_ParseHeap);

// What stamping a packet with the current time costs (the process clock).
void BM_ClockRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(zor::base::MonotonicNow());
    }
}
BENCHMARK(BM_ClockRead);

// Serialising the same packet (the send path's per-packet work).
void BM_Fill(benchmark::State& state) {
    const auto datagram = Datagram();
    auto packet =
        Packet::parse(datagram.data(), static_cast<std::uint32_t>(datagram.size()), kMap, nullptr);
    std::vector<std::uint8_t> out(packet->Length());
    for (auto _ : state) {
        packet->Fill(out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Fill);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("pooled", "heap");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("RTP parse + release", "BM_ParsePooled", "BM_ParseHeap", 1.0);
    if (auto ns = reporter.Nanoseconds("BM_ParsePooled")) {
        reporter.PrintNote("RTP parse + pool round trip: %.1f ns per packet (target < 100) %s\n",
                           *ns, *ns < 100 ? "met" : "MISSED");
    }
    return 0;
}
