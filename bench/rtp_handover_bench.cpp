// Hand-over of received RTP packets from a receiving thread to a media
// clock thread: the lock-free bounded queue of the RTP inputs against a
// mutex-protected std::deque with the same bound, one producer and one
// consumer in both cases, the same packets and the same taking pattern.

#include "RatioReporter.h"

#include "zor/medialib/Packet.h"
#include "zor/medialib/rtp_packet_queue.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using zor::medialib::Packet;
using zor::medialib::rtp_packet_queue;

constexpr std::size_t kBatch = 1000;  // packets per iteration
constexpr std::size_t kBound = rtp_packet_queue::kDefaultCapacity;

// Packets handed on by reference as the receiving thread would, more of
// them than the queue holds, so that each is in flight once at a time like
// freshly received ones.
const std::vector<std::shared_ptr<Packet>>& Packets() {
    static const std::vector<std::shared_ptr<Packet>> packets = [] {
        std::vector<std::shared_ptr<Packet>> v;
        for (int i = 0; i < 16384; ++i) {
            auto p = std::make_shared<Packet>();
            p->sequence_number = static_cast<std::uint16_t>(i);
            v.push_back(std::move(p));
        }
        return v;
    }();
    return packets;
}

// The same bound and one-at-a-time taking as the lock-free queue.
class locked_deque {
public:
    bool push(std::shared_ptr<Packet> packet) {
        std::lock_guard lock(m_mutex);
        if (m_packets.size() >= kBound) {
            ++m_dropped;
            return false;
        }
        m_packets.push_back(std::move(packet));
        return true;
    }
    std::shared_ptr<Packet> pop() {
        std::lock_guard lock(m_mutex);
        if (m_packets.empty()) {
            return nullptr;
        }
        std::shared_ptr<Packet> p = std::move(m_packets.front());
        m_packets.pop_front();
        return p;
    }

private:
    std::mutex m_mutex;
    std::deque<std::shared_ptr<Packet>> m_packets;
    std::uint64_t m_dropped = 0;
};

// The producer thread pushes every packet of the run (waiting while the
// queue is full); the timed loop takes one batch per iteration.
template <class Queue>
void RunHandOver(benchmark::State& state) {
    Queue queue;
    const auto& packets = Packets();
    const std::size_t total = static_cast<std::size_t>(state.max_iterations) * kBatch;
    std::thread producer([&] {
        for (std::size_t i = 0; i < total; ++i) {
            while (!queue.push(packets[i % packets.size()])) {
                std::this_thread::yield();
            }
        }
    });
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        for (std::size_t taken = 0; taken < kBatch;) {
            if (std::shared_ptr<Packet> p = queue.pop()) {
                checksum += p->sequence_number;
                ++taken;
            } else {
                // Nothing there: give way as a clock thread between ticks
                // would, instead of polling the producer's cache lines.
                std::this_thread::yield();
            }
        }
    }
    producer.join();
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
}

void BM_HandOverLockFree(benchmark::State& state) {
    RunHandOver<rtp_packet_queue>(state);
}
// Both threads give way when they must wait, so the times depend on the
// scheduler: the median of several runs stands for each side.
BENCHMARK(BM_HandOverLockFree)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_HandOverLockedDeque(benchmark::State& state) {
    RunHandOver<locked_deque>(state);
}
BENCHMARK(BM_HandOverLockedDeque)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("lock-free queue", "mutex+deque");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    // At least three times faster: ratio at most 1/3.
    reporter.PrintRatio("RTP hand-over, 1 producer 1 consumer", "BM_HandOverLockFree",
                        "BM_HandOverLockedDeque", 1.0 / 3.0,
                        zor::bench::Items{static_cast<double>(kBatch), "packet"});
    return 0;
}
