// UDP RTP playout cost per media-clock tick: a video input receiving 1,000
// packets per second (30 frames per second of about 33 packets each) and an
// audio input receiving 50 packets per second, both ticked every 15 ms of a
// virtual clock. Each iteration is one tick: the packets of that 15 ms are
// handed over as the socket thread would, then both inputs process, assemble
// and play out. The worst tick must stay well under the 15 ms period.
#include "zor/base/Clock.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/UdpRtpInput.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/ConnectionDesc.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace {

using namespace zor::medialib;
using namespace std::chrono_literals;

// Time moves only when the bench says so, so frames fall due per tick.
class VirtualClock final : public zor::base::Clock {
public:
    duration Now() const noexcept override { return duration(m_now.load()); }
    bool IsSimulated() const noexcept override { return true; }
    void Advance(duration by) {
        m_now += by.count();
        NotifyAdvanced();
    }

private:
    std::atomic<duration::rep> m_now{std::chrono::nanoseconds(1h).count()};
};

class NullDecoder : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "NullDecoder"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        for (; block != nullptr; block = block->next) {
            bytes += block->length;
        }
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }
    std::uint64_t bytes = 0;
};

struct Source {
    std::uint8_t payload_type;
    std::uint32_t ssrc;
    std::uint32_t clock_rate;
    std::chrono::nanoseconds frame_interval;
    unsigned packets_per_frame;
    std::uint32_t payload_bytes;
    std::uint16_t sequence = 1;
    std::uint32_t timestamp = 1000;
    std::chrono::nanoseconds next_frame{0};
};

void BM_UdpPlayoutTick(benchmark::State& state) {
    VirtualClock clock;
    zor::base::SetClockForTest(&clock);
    {
        packet_object_pool pool;
        UdpRtpInput video(MEDIA_STREAM_VIDEO, "bench.video");
        UdpRtpInput audio(MEDIA_STREAM_AUDIO, "bench.audio");
        video.add_media_properties(CompressedMedia(true, PayloadClass::H264, 96, 90000, 0));
        audio.add_media_properties(CompressedMedia(true, PayloadClass::OPUS, 111, 48000, 0));
        NullDecoder videoSink;
        NullDecoder audioSink;
        video.find_pin(OUT_PIN_NAME)->connect(&videoSink.input());
        audio.find_pin(OUT_PIN_NAME)->connect(&audioSink.input());
        video.enable();
        audio.enable();

        // 30 frames/s x 33 packets plus 1 = 1,000 packets/s of video.
        Source sources[] = {
            {96, 0x1111, 90000, std::chrono::nanoseconds(1s) / 30, 33, 1100},
            {111, 0x2222, 48000, 20ms, 1, 120},
        };
        UdpRtpInput* inputs[] = {&video, &audio};
        const zor::net::ConnectionDesc connection{};
        std::chrono::nanoseconds now{0};
        std::chrono::nanoseconds worst{0};
        std::uint64_t packets = 0;
        std::uint64_t ticks = 0;

        for (auto _ : state) {
            state.PauseTiming();
            now += 15ms;
            for (int s = 0; s < 2; ++s) {
                Source& src = sources[s];
                while (src.next_frame <= now) {
                    for (unsigned p = 0; p < src.packets_per_frame; ++p) {
                        std::shared_ptr<Packet> packet = pool.get_packet();
                        packet->payload_type = src.payload_type;
                        packet->ssrc = src.ssrc;
                        packet->sequence_number = src.sequence++;
                        packet->timestamp = src.timestamp;
                        packet->marker = p + 1 == src.packets_per_frame;
                        packet->payload = pool.get_buffer(src.payload_bytes);
                        packet->payload_length = src.payload_bytes;
                        packet->arrival_time = RTPInputBase::time_point(zor::base::MonotonicNow());
                        inputs[s]->on_packet(nullptr, packet, connection, nullptr);
                        ++packets;
                    }
                    src.timestamp += static_cast<std::uint32_t>(
                        src.clock_rate * std::chrono::duration<double>(src.frame_interval).count());
                    src.next_frame += src.frame_interval;
                }
            }
            clock.Advance(15ms);
            state.ResumeTiming();

            const auto begin = std::chrono::steady_clock::now();
            video.on_media_clock_event(RTPInputBase::time_point(zor::base::MonotonicNow()));
            audio.on_media_clock_event(RTPInputBase::time_point(zor::base::MonotonicNow()));
            const auto took = std::chrono::steady_clock::now() - begin;
            worst = std::max(worst, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
            ++ticks;
        }
        video.disable();
        audio.disable();
        state.counters["worst_tick_us"] = static_cast<double>(worst.count()) / 1000.0;
        state.counters["packets_per_tick"] =
            ticks != 0 ? static_cast<double>(packets) / static_cast<double>(ticks) : 0;
        state.counters["played_MB"] = static_cast<double>(videoSink.bytes + audioSink.bytes) / 1e6;
    }
    zor::base::SetClockForTest(nullptr);
}
BENCHMARK(BM_UdpPlayoutTick)->Iterations(4000)->Unit(benchmark::kMicrosecond);

// The worst tick seen by the run above, in microseconds.
class WorstTickReporter : public zor::bench::RatioReporter {
public:
    using RatioReporter::RatioReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("worst_tick_us");
            if (it != run.counters.end()) {
                worst_us = std::max(worst_us, static_cast<double>(it->second));
            }
        }
        RatioReporter::ReportRuns(runs);
    }
    double worst_us = -1;
};

}  // namespace

int main(int argc, char** argv) {
    WorstTickReporter reporter("velmora", "none");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    if (reporter.worst_us >= 0) {
        reporter.PrintNote(
            "UDP playout, 1000 video + 50 audio packets/s: worst tick %.1f us (target < 15000, "
            "well under the clock period) %s\n",
            reporter.worst_us, reporter.worst_us < 15000 ? "met" : "MISSED");
    }
    return 0;
}
