// RTP receive-path cost: parsing a datagram with two CSRCs and two one-byte
// header-extension elements into a pooled packet, reading its fields, and
// releasing it back to the pool, against the same parse with plain heap
// allocation. The parse is called as the receive path's parser filter calls
// it: identifiers resolved once per negotiated map, and the receive time
// handed in with the datagram (BM_ClockRead shows what reading it costs).
// Every heap allocation (the malloc family, which operator new and the
// aligned allocators use) is counted per packet after warm-up; the pooled
// path must make none.
#include "zor/base/Clock.h"
#include "zor/medialib/Packet.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

std::atomic<std::uint64_t> g_allocations{0};

void Count() {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The C library's allocator under its own names; every allocation of the
// process passes through the wrappers below.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
    Count();
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
    Count();
    return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
    Count();
    return __libc_realloc(p, n);
}
void free(void* p) {
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) {
    Count();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    Count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    Count();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
void* valloc(std::size_t n) {
    Count();
    return __libc_valloc(n);
}
void* pvalloc(std::size_t n) {
    Count();
    return __libc_pvalloc(n);
}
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

double g_pooledAllocationsPerPacket = -1;

template <bool Pooled>
void BM_ParseRoundTrip(benchmark::State& state) {
    const auto datagram = Datagram();
    const auto length = static_cast<std::uint32_t>(datagram.size());
    const zor::medialib::rtp_extension_ids ids(kMap);
    const Packet::time_point received(zor::base::MonotonicNow());
    packet_object_pool pool;
    packet_object_pool* usedPool = Pooled ? &pool : nullptr;
    for (int i = 0; i < 1000; ++i) {  // warm-up: fill the idle stores
        benchmark::DoNotOptimize(Packet::parse(datagram.data(), length, ids, usedPool, received));
    }
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        auto packet = Packet::parse(datagram.data(), length, ids, usedPool, received);
        if (!packet || !packet->has_audio_level() || !packet->has_transmission_offset()) {
            state.SkipWithError("the datagram was not read");
            break;
        }
        // What the reception reads of every packet: header fields, both
        // elements, the CSRCs and the payload.
        std::uint64_t sum = packet->sequence_number + packet->timestamp + packet->ssrc +
                            packet->payload_type + packet->marker + packet->get_audio_level() +
                            static_cast<std::uint32_t>(packet->transmission_offset());
        for (std::uint32_t csrc : packet->csrcs) {
            sum += csrc;
        }
        sum += packet->payload.get()[0] + packet->payload.get()[packet->payload_length - 1];
        benchmark::DoNotOptimize(sum);
    }
    const std::uint64_t allocations = g_allocations.load(std::memory_order_relaxed) - before;
    const double perPacket = state.iterations() != 0 ? static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations())
                                                     : 0;
    state.counters["allocs_per_packet"] = perPacket;
    state.SetItemsProcessed(state.iterations());
    if (Pooled) {
        g_pooledAllocationsPerPacket = perPacket;
        if (allocations != 0) {
            state.SkipWithError("the pooled path allocated");
        }
    }
}

void BM_ParsePooled(benchmark::State& state) {
    BM_ParseRoundTrip<true>(state);
}
void BM_ParseHeap(benchmark::State& state) {
    BM_ParseRoundTrip<false>(state);
}
// The median of five runs stands for each: one run on a shared machine can
// be slowed by neighbours.
BENCHMARK(BM_ParsePooled)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseHeap)->Repetitions(5)->ReportAggregatesOnly(true);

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
        reporter.PrintNote(
            "RTP parse + pool round trip: %.1f ns per packet (target < 100) %s, %.3f "
            "allocations per packet (target 0) %s\n",
            *ns, *ns < 100 ? "met" : "MISSED", g_pooledAllocationsPerPacket,
            g_pooledAllocationsPerPacket == 0 ? "met" : "MISSED");
    } else if (g_pooledAllocationsPerPacket > 0) {
        reporter.PrintNote(
            "RTP parse + pool round trip: %.3f allocations per packet (target 0) "
            "MISSED\n",
            g_pooledAllocationsPerPacket);
    }
    return 0;
}
