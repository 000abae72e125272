#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace zor::medialib {

class Packet;

// Hands received packets from the receiving thread(s) to the media clock's
// thread without locks. Packets sit in fixed rings of slots allocated once,
// so nothing is allocated or freed per packet and memory stays flat under a
// flood. Each slot carries a sequence word that says whether it is free for
// a given push or holds the packet for a given take; the single consumer
// takes slots in order, and producers and the consumer share no counter:
// they meet only in the slots.
//
// The first thread that pushes owns the main ring and fills it with plain
// stores. Any other thread pushes into a second ring (made on its first
// push) whose positions are claimed with a compare-and-swap, so several
// receiving threads stay correct. The consumer takes from both in turn;
// each producer's packets come out in the order it pushed them.
//
// The queue is bounded: while both rings together hold `capacity` packets
// (counting one whose slot is still being filled) an arriving packet is
// refused and counted in the dropped counter. With several receiving threads
// pushing at the bound, a packet may also be refused a little below it
// (until the consumer's next take), never queued above it.
class rtp_packet_queue {
public:
    static constexpr std::size_t kDefaultCapacity = 4000;

    explicit rtp_packet_queue(std::size_t capacity = kDefaultCapacity);
    ~rtp_packet_queue();
    rtp_packet_queue(const rtp_packet_queue&) = delete;
    rtp_packet_queue& operator=(const rtp_packet_queue&) = delete;

    // Producer side, any thread. False when the queue is full: the packet is
    // not queued and the dropped counter goes up by one.
    bool push(std::shared_ptr<Packet> packet);
    // As push, and also refused (and counted) while `limit` or more packets
    // are queued.
    bool push(std::shared_ptr<Packet> packet, std::size_t limit);

    // Consumer side, one thread at a time. The oldest packet of a producer,
    // or null when nothing is queued.
    std::shared_ptr<Packet> pop();
    // Releases every packet queued when called. Consumer side.
    void clear();

    // Packets queued and not yet taken (a snapshot). While several threads
    // push at the bound it may also count a few slots given up by a push that
    // the consumer has not stepped over yet.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return m_capacity; }
    // Packets refused since the last take_dropped (a snapshot).
    std::uint32_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    // Returns the refused count and restarts it at 0.
    std::uint32_t take_dropped() { return m_dropped.exchange(0, std::memory_order_relaxed); }

private:
    class ring;

    bool push_owned(std::shared_ptr<Packet>& packet);
    bool push_shared(std::shared_ptr<Packet>& packet);

    const std::size_t m_capacity;
    const std::unique_ptr<ring> m_owned;
    // Set when the owner cannot rely on a process-wide barrier made once the
    // second ring exists, and must fence on every push.
    const bool m_ownerAlwaysFences;
    // The thread that owns m_owned; no thread until the first push.
    std::atomic<std::thread::id> m_owner{};
    std::atomic<ring*> m_shared{nullptr};
    std::once_flag m_sharedMade;
    // Consumer's: which ring to look at first on the next take.
    alignas(64) bool m_sharedFirst = false;
    alignas(64) std::atomic<std::uint32_t> m_dropped{0};
};

}  // namespace zor::medialib
