// Packet-repair cost per packet. The NACK feedback filter's work per
// received datagram of one stream with 0, 100 and 3,000 lost entries
// outstanding (in-order datagrams, a virtual clock moving 100 us per
// datagram, so the requests of the entries fall due and go out as they
// would at 10,000 packets per second), against the same filter disabled,
// which only forwards. And the sent-packet history's store per sent packet
// against the history disabled. The filter's handler is rebuilt every
// 20,000 datagrams so the entries stay outstanding.
#include "zor/base/Clock.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/history_storage.h"
#include "zor/medialib/nack_feedback_filter.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zor::medialib;
using namespace std::chrono_literals;

class VirtualClock final : public zor::base::Clock {
public:
    duration Now() const noexcept override { return duration(m_now.load()); }
    bool IsSimulated() const noexcept override { return true; }
    // Nothing waits on this clock, so no observer is told.
    void Advance(duration by) { m_now += by.count(); }

private:
    std::atomic<duration::rep> m_now{std::chrono::nanoseconds(1h).count()};
};

class NullDatagramSink : public Filter, public IReceivedDataPinOwner {
public:
    NullDatagramSink() : in(this) { AddPin(IN_PIN_NAME, &in); }
    const char* GetFilterName() const override { return "NullDatagramSink"; }
    Error OnData(IReceivedDataPin*, void*, std::size_t, const packet_ext_info&,
                 const zor::net::ConnectionDesc&) override {
        return Error::Success;
    }
    ReceivedDataPin in;
};

class NullPacketSink : public Filter, public packet_pin_owner {
public:
    NullPacketSink() : in(this) { AddPin(IN_PIN_NAME, &in); }
    const char* GetFilterName() const override { return "NullPacketSink"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>&, const zor::net::ConnectionDesc&,
                    const std::shared_ptr<const CompressedMedia>&) override {
        return Error::Success;
    }
    packet_filter_pin in;
};

void SetDatagram(std::uint8_t* d, std::uint16_t seq, std::uint32_t ts) {
    d[0] = 0x80;
    d[1] = 96;
    d[2] = static_cast<std::uint8_t>(seq >> 8);
    d[3] = static_cast<std::uint8_t>(seq);
    d[4] = static_cast<std::uint8_t>(ts >> 24);
    d[5] = static_cast<std::uint8_t>(ts >> 16);
    d[6] = static_cast<std::uint8_t>(ts >> 8);
    d[7] = static_cast<std::uint8_t>(ts);
    d[8] = 0x12;
    d[9] = 0x34;
    d[10] = 0x56;
    d[11] = 0x78;
}

// One stream through a filter on a dispatcher of the calling thread (its
// timer is armed as in the graph; the bench never runs the loop, so every
// request pass is the one after a datagram).
struct NackRig {
    VirtualClock clock;
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    std::unique_ptr<nack_feedback_filter> filter;
    NullDatagramSink sink;
    std::vector<std::uint8_t> datagram = std::vector<std::uint8_t>(1200, 0xA5);
    zor::net::ConnectionDesc connection;
    IReceivedDataPin* in = nullptr;
    std::uint16_t seq = 0;
    std::uint64_t requests = 0;

    NackRig() {
        zor::base::SetClockForTest(&clock);
        dispatcher = zor::net::IOChannelDispatcher::CreateSameThread();
    }
    ~NackRig() {
        filter.reset();
        dispatcher.reset();
        zor::base::SetClockForTest(nullptr);
    }

    Error Feed(std::uint16_t s) {
        SetDatagram(datagram.data(), s, s / 10u * 3000u);
        packet_ext_info info;
        info.receive_time = zor::net::SteadyNow();
        return in->OnData(datagram.data(), datagram.size(), info, connection);
    }

    // A fresh filter whose handler holds `lost` entries.
    void Build(bool enabled, std::size_t lost) {
        filter = std::make_unique<nack_feedback_filter>("bench");
        connect_out_to_in(filter.get(), OUT_PIN_NAME, IN_PIN_NAME, &sink);
        filter->set_dispatcher(dispatcher);
        filter->signal_connect(
            [this](std::uint32_t, const std::vector<std::uint16_t>&) { ++requests; }, true);
        filter->on_start_receiving();
        in = static_cast<IReceivedDataPin*>(filter->get_pin(IN_PIN_NAME));
        if (enabled) {
            filter->enable({96});
        }
        seq = 0;
        Feed(seq);
        // Gaps of at most 2,000 stay below the restart jump.
        while (lost > 0) {
            const std::size_t gap = std::min<std::size_t>(lost, 2000);
            seq = static_cast<std::uint16_t>(seq + gap + 1);
            Feed(seq);
            lost -= gap;
        }
    }
};

constexpr int kRebuildEvery = 20000;

void BM_NackFilter(benchmark::State& state, bool enabled) {
    NackRig rig;
    const auto lost = static_cast<std::size_t>(state.range(0));
    rig.Build(enabled, lost);
    int sinceBuild = 0;
    for (auto _ : state) {
        if (++sinceBuild == kRebuildEvery) {
            state.PauseTiming();
            rig.Build(enabled, lost);
            sinceBuild = 0;
            state.ResumeTiming();
        }
        rig.clock.Advance(100us);
        benchmark::DoNotOptimize(rig.Feed(++rig.seq));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["requests"] = static_cast<double>(rig.requests);
}

void BM_NackTracking(benchmark::State& state) {
    BM_NackFilter(state, true);
}
void BM_NackPassThrough(benchmark::State& state) {
    BM_NackFilter(state, false);
}
BENCHMARK(BM_NackTracking)->Arg(0)->Arg(100)->Arg(3000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NackPassThrough)->Arg(0)->Repetitions(5)->ReportAggregatesOnly(true);

// The send side: the RTP output's packets, 1,000 slots, one per sent packet.
void BM_History(benchmark::State& state, bool enabled) {
    VirtualClock clock;
    zor::base::SetClockForTest(&clock);
    {
        history_storage history(MEDIA_STREAM_VIDEO, "bench");
        NullPacketSink sink;
        connect_out_to_in(&history, OUT_PIN_NAME, IN_PIN_NAME, &sink);
        if (enabled) {
            history.enable({96});
        }
        // More packet objects than twice the ring, reused in turn as the
        // encoder's pool would.
        std::vector<std::shared_ptr<Packet>> packets(4096);
        for (auto& p : packets) {
            p = std::make_shared<Packet>(zor::net::SteadyNow());
            p->ssrc = 0x12345678;
            p->payload_type = 96;
            p->payload_length = 1100;
        }
        auto* in = static_cast<packet_pin*>(history.get_pin(IN_PIN_NAME));
        zor::net::ConnectionDesc connection;
        std::uint16_t seq = 0;
        for (auto _ : state) {
            clock.Advance(100us);
            const auto& p = packets[seq % packets.size()];
            p->sequence_number = seq++;
            benchmark::DoNotOptimize(in->on_packet(p, connection, nullptr));
        }
        state.SetItemsProcessed(state.iterations());
    }
    zor::base::SetClockForTest(nullptr);
}

void BM_HistoryStore(benchmark::State& state) {
    BM_History(state, true);
}
void BM_HistoryPassThrough(benchmark::State& state) {
    BM_History(state, false);
}
BENCHMARK(BM_HistoryStore)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HistoryPassThrough)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("tracking", "pass-through");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    const zor::bench::Items datagram{1, "datagram"};
    for (const char* lost : {"0", "100", "3000"}) {
        reporter.PrintRatio(std::string("NACK filter, ") + lost + " lost entries",
                            std::string("BM_NackTracking/") + lost, "BM_NackPassThrough/0",
                            std::nullopt, datagram);
    }
    reporter.PrintRatio("history store", "BM_HistoryStore", "BM_HistoryPassThrough", std::nullopt,
                        zor::bench::Items{1, "packet"});
    return 0;
}
