// RTP over TCP (RFC 4571): framing and reassembly throughput.
//
// BM_Frame frames packets into a stream buffer; BM_Deframe* reassemble a
// stream of 256 framed packets handed over in TCP-segment-sized chunks (1448
// bytes, a cut inside most frames): ours against the buffer-and-erase loop
// most hand-written framers use. BM_PacketizerFilter runs the whole send-side
// hand-off: the packetizer filter, its low-priority queue and the push on the
// dispatcher thread to a pin that counts.
//
// The ratios (ours / hand-written median time) are printed after the runs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/transport/Rfc4571Framing.h"
#include "zor/medialib/transport/TcpSocketFilters.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace zor::medialib;

// Synthetic RTP packets of one size feed three kinds of measurement: framing, reassembly and the
// filter hand-off. Both reassembly runs cut the same prefixed stream at the same points, so the
// code that joins the pieces is what differs. The library classes report through virtual
// onDataCompleted hooks, overridden here to collect bytes or count packets, while the filter run
// crosses threads and waits on an atomic counter. Packet counts run on over all iterations and are
// compared with iterations times kPackets, and main looks results up by benchmark name.
constexpr int kPackets = 256;
constexpr std::size_t kSegment = 1448;

std::vector<std::uint8_t> Packet(std::size_t size) {
    std::vector<std::uint8_t> p(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Seven is odd, so the pattern passes through all 256 byte values before it repeats: 1, 8,
        // 15 and so on.
        p[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    // 0x80 opens a plain RTP header: version 2, no padding, extension or CSRC entries. The write
    // needs a size of at least 1.
    p[0] = 0x80;
    return p;
}

std::string Stream(std::size_t size) {
    const std::vector<std::uint8_t> p = Packet(size);
    std::string s;
    for (int i = 0; i < kPackets; ++i) {
        // The prefix holds the payload length, high byte first, without its own two bytes: 1200 is
        // 0x04B0 and goes out as 04 B0. Sizes up to 65535 fit.
        s.push_back(static_cast<char>(size >> 8));
        s.push_back(static_cast<char>(size));
        s.append(reinterpret_cast<const char*>(p.data()), size);
    }
    return s;
}

// Appends output at `used`, so the number of pieces a frame arrives in does not matter. The copy
// relies on its caller: `out` must already have room for a whole iteration, and `used` must go
// back to 0 before the next one.
class StreamFramer : public RFC4751_Packetization {
public:
    StreamFramer() : RFC4751_Packetization(4294967295u) {}
    std::vector<std::uint8_t> out;
    std::size_t used = 0;

protected:
    int onDataCompleted(const std::uint8_t* bytes, std::size_t length, const void*) override {
        std::memcpy(out.data() + used, bytes, length);
        used += length;
        return 0;
    }
};

class Counter : public RFC4751_Depacketization {
public:
    std::size_t packets = 0;
    std::size_t bytes = 0;

protected:
    int onDataCompleted(std::uint8_t* payload, std::size_t length, const void*) override {
        benchmark::DoNotOptimize(payload[length > 0 ? length - 1 : 0]);
        ++packets;
        bytes += length;
        return 0;
    }
};

// The usual hand-written reader: append, then cut whole frames off the front.
struct NaiveDeframer {
    // Bytes of an unfinished frame stay here between calls. With 162-byte frames the first
    // 1448-byte chunk yields 8 frames and leaves 152 bytes; the next makes that 1600, which yields
    // 9 and leaves 142.
    std::string buffer;
    std::size_t packets = 0;
    std::size_t bytes = 0;

    void feed(const char* data, std::size_t length) {
        buffer.append(data, length);
        std::size_t at = 0;
        while (buffer.size() - at >= 2) {
            // Where char is signed, the low byte of 1200 (0xB0) would read as -80 without the
            // casts and spoil the length.
            const std::size_t n = static_cast<std::size_t>(static_cast<std::uint8_t>(buffer[at]))
                                      << 8 |
                                  static_cast<std::uint8_t>(buffer[at + 1]);
            // The loop condition guarantees two prefix bytes, so the unsigned subtraction cannot
            // wrap. On an incomplete frame `at` stays on the prefix, which is read again with the
            // next chunk.
            if (buffer.size() - at - 2 < n) {
                break;
            }
            benchmark::DoNotOptimize(buffer[at + 1 + n]);
            ++packets;
            bytes += n;
            at += 2 + n;
        }
        // Erasing after the loop moves the remainder to the front once per chunk, not once per
        // frame.
        buffer.erase(0, at);
    }
};

void BM_Frame(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> packet = Packet(size);
    StreamFramer framer;
    // Sized before the loop to keep the allocation out of the timing; 160-byte packets need 162 *
    // 256 = 41472 bytes.
    framer.out.resize((size + 2) * kPackets);
    for (auto _ : state) {
        framer.used = 0;
        for (int i = 0; i < kPackets; ++i) {
            framer.packetization(packet.data(), packet.size(), nullptr);
        }
        benchmark::DoNotOptimize(framer.out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPackets *
                            static_cast<std::int64_t>(size));
}

void BM_DeframeVelmora(benchmark::State& state) {
    const std::string stream = Stream(static_cast<std::size_t>(state.range(0)));
    // One object serves all iterations: the stream ends on a frame boundary, so no partial frame
    // carries over into the next pass.
    Counter counter;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += kSegment) {
            counter.depacketization(stream.data() + at, std::min(kSegment, stream.size() - at),
                                    nullptr);
        }
    }
    if (counter.packets != static_cast<std::size_t>(state.iterations()) * kPackets) {
        state.SkipWithError("lost packets");
    }
    // This rate includes the length prefixes, whereas BM_Frame counts payload alone.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
}

void BM_DeframeHandwritten(benchmark::State& state) {
    const std::string stream = Stream(static_cast<std::size_t>(state.range(0)));
    NaiveDeframer deframer;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += kSegment) {
            deframer.feed(stream.data() + at, std::min(kSegment, stream.size() - at));
        }
    }
    if (deframer.packets != static_cast<std::size_t>(state.iterations()) * kPackets) {
        state.SkipWithError("lost packets");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
}

class CountingPin : public filter_with_in_pin<DataPin, IDataPinOwner> {
public:
    const char* GetFilterName() const override { return "CountingPin"; }
    Error OnData(IDataPin*, void*, std::size_t, const zor::net::ConnectionDesc&) override {
        // The release pairs with the acquire load in the waiting loop of BM_PacketizerFilter.
        count.fetch_add(1, std::memory_order_release);
        return Error::Success;
    }
    DataPin& input() { return in_pin; }
    std::atomic<std::uint64_t> count{0};
};

void BM_PacketizerFilter(benchmark::State& state) {
    // Declared first and so destroyed last, after the packetizer and the sink.
    auto dispatcher = zor::net::IOChannelDispatcher::Create("framing", zor::base::Thread::Normal);
    std::vector<std::uint8_t> packet = Packet(static_cast<std::size_t>(state.range(0)));
    CountingPin sink;
    RTPTCPPacketizer packetizer;
    packetizer.output().connect(&sink.input());
    packetizer.SetupDispatcher(dispatcher.get());
    zor::net::ConnectionDesc desc;
    desc.transport = zor::net::ITT_TCP_ACTIVE;
    std::uint64_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPackets; ++i) {
            packetizer.input().OnData(packet.data(), packet.size(), desc);
        }
        expected += kPackets;
        // Waiting for the whole batch puts delivery inside the timing and leaves no backlog for
        // the next iteration. The loop ends only when all 256 packets have reached the sink.
        while (sink.count.load(std::memory_order_acquire) < expected) {
            std::this_thread::yield();
        }
    }
    packetizer.SetupDispatcher(nullptr);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPackets);
}

BENCHMARK(BM_Frame)->Arg(160)->Arg(1200);
BENCHMARK(BM_DeframeVelmora)->Arg(160)->Arg(1200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DeframeHandwritten)->Arg(160)->Arg(1200)->Repetitions(5)->ReportAggregatesOnly(true);
// Wall time, because the dispatcher thread's work does not show in this thread's CPU time.
BENCHMARK(BM_PacketizerFilter)->Arg(1200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "hand-written");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    for (const char* size : {"160", "1200"}) {
        const double bytes = (std::stod(size) + 2) * kPackets;
        reporter.PrintRatio(std::string("RFC 4571 reassembly, ") + size + "-byte packets",
                            std::string("BM_DeframeVelmora/") + size,
                            std::string("BM_DeframeHandwritten/") + size, std::nullopt,
                            {static_cast<double>(kPackets), "packet", bytes / kPackets});
    }
    // One iteration carries 256 packets, hence the division; without a result the note is left
    // out.
    if (auto ns = reporter.Nanoseconds("BM_PacketizerFilter/1200")) {
        reporter.PrintNote("packetizer filter to the dispatcher: %.0f ns per 1200-byte packet\n",
                           *ns / kPackets);
    }
    return 0;
}
