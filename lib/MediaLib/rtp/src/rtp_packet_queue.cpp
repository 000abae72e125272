#include "zor/medialib/rtp_packet_queue.h"

#include "zor/medialib/Packet.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace zor::medialib {

// A fixed ring of slots with one consumer; filled either by one thread with
// plain stores or by any number of threads that claim positions with a
// compare-and-swap (never both on the same ring).
class rtp_packet_queue::ring {
public:
    explicit ring(std::size_t capacity)
        : m_capacity(capacity), m_slots(std::make_unique<slot[]>(capacity)) {
        for (std::size_t i = 0; i < m_capacity; ++i) {
            m_slots[i].sequence.store(i, std::memory_order_relaxed);
        }
    }

    // Owner only: claims the next position, false when the ring is full.
    // The claim is visible in the tail before the slot is filled, so that
    // a producer of the other ring counts it.
    bool claim_owned(std::uint64_t& position) {
        position = m_tail.load(std::memory_order_relaxed);
        if (at(position).sequence.load(std::memory_order_acquire) != position) {
            return false;  // still holds the packet of the previous lap
        }
        m_tail.store(next(position), std::memory_order_relaxed);
        return true;
    }
    // Owner only: gives back the claim just made, before it is filled.
    void unclaim_owned(std::uint64_t position) {
        m_tail.store(position, std::memory_order_relaxed);
    }

    // Any thread: claims the next position, false when the ring is full.
    bool claim_shared(std::uint64_t& position) {
        position = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            const std::uint64_t sequence = at(position).sequence.load(std::memory_order_acquire);
            const auto ahead = static_cast<std::int64_t>(sequence - position);
            if (ahead == 0) {
                if (m_tail.compare_exchange_weak(position, next(position),
                                                 std::memory_order_relaxed,
                                                 std::memory_order_relaxed)) {
                    return true;
                }
            } else if (ahead < 0) {
                // The slot still holds (or is being given) the packet of the
                // previous lap: `capacity` positions are taken.
                return false;
            } else {
                // Another producer claimed this position meanwhile.
                position = m_tail.load(std::memory_order_relaxed);
            }
        }
    }

    // Gives back the claim at `position` if no later one was made.
    bool unclaim_shared(std::uint64_t position) {
        std::uint64_t expected = next(position);
        return m_tail.compare_exchange_strong(expected, position, std::memory_order_relaxed,
                                              std::memory_order_relaxed);
    }

    // Hands the claimed position to the consumer. A null packet leaves the
    // slot void: the consumer steps over it.
    void fill(std::uint64_t position, std::shared_ptr<Packet> packet) {
        slot& s = at(position);
        s.packet = std::move(packet);
        s.sequence.store(position + 1, std::memory_order_release);
    }

    // Positions from the consumer's up to and including `position`.
    std::size_t held_through(std::uint64_t position) const {
        const std::uint64_t head = linear(m_head.load(std::memory_order_acquire));
        return static_cast<std::size_t>(linear(position) + 1 - head);
    }

    std::shared_ptr<Packet> pop() {
        for (;;) {
            const std::uint64_t position = m_head.load(std::memory_order_relaxed);
            slot& s = at(position);
            if (s.sequence.load(std::memory_order_acquire) != position + 1) {
                return nullptr;
            }
            std::shared_ptr<Packet> packet = std::move(s.packet);
            s.sequence.store(position + kLap, std::memory_order_release);
            m_head.store(next(position), std::memory_order_relaxed);
            if (packet) {
                return packet;
            }
        }
    }

    std::size_t size() const {
        // The head first: the tail never falls behind it.
        const std::uint64_t head = linear(m_head.load(std::memory_order_acquire));
        const std::uint64_t tail = linear(m_tail.load(std::memory_order_acquire));
        return tail > head ? static_cast<std::size_t>(tail - head) : 0;
    }

private:
    // A position is the lap in the high half and the slot index in the low
    // half, so that moving on needs no division. The sequence word of the
    // slot of position p (lap L, index i) is
    //   p          free for the push that claims p,
    //   p + 1      holding the packet pushed at p,
    //   p + kLap   taken; free for the push at (L + 1, i).
    static constexpr std::uint64_t kLap = std::uint64_t{1} << 32;

    // Two slots share a cache line and none spans two.
    struct alignas(32) slot {
        std::atomic<std::uint64_t> sequence{0};
        std::shared_ptr<Packet> packet;
    };

    std::uint64_t next(std::uint64_t position) const {
        return (position & (kLap - 1)) + 1 == m_capacity ? (position | (kLap - 1)) + 1
                                                         : position + 1;
    }
    std::uint64_t linear(std::uint64_t position) const {
        return (position >> 32) * m_capacity + (position & (kLap - 1));
    }
    slot& at(std::uint64_t position) const { return m_slots[position & (kLap - 1)]; }

    const std::size_t m_capacity;
    const std::unique_ptr<slot[]> m_slots;
    // Next position to fill; written by producers only.
    alignas(64) std::atomic<std::uint64_t> m_tail{0};
    // Next position to take; written by the consumer only.
    alignas(64) std::atomic<std::uint64_t> m_head{0};
};

namespace {
// The slot index lives in the low half of a position.
std::size_t Limit(std::size_t capacity) {
    return std::clamp<std::size_t>(capacity, 1, 0xFFFFFFFEu);
}

// Whether this process can make every one of its running threads pass a
// full barrier (registered once per process).
bool ProcessBarrierAvailable() {
    static const bool available = [] {
        const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        return commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    return available;
}

void ProcessBarrier() {
    // Cannot fail once registered.
    syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}
}  // namespace

rtp_packet_queue::rtp_packet_queue(std::size_t capacity)
    : m_capacity(Limit(capacity)),
      m_owned(std::make_unique<ring>(m_capacity)),
      m_ownerAlwaysFences(!ProcessBarrierAvailable()) {}

rtp_packet_queue::~rtp_packet_queue() {
    delete m_shared.load(std::memory_order_acquire);
}

// The bound holds for both rings together. Each producer first claims its
// position (making it visible in its ring's tail), then passes a full
// fence, then reads how much the other ring holds, and gives the claim back
// when the two together exceed the bound. Of any two claims made in the two
// rings, the one whose fence comes later sees the other, so the last claim
// still held of each ring cannot both have missed each other, and the one
// that saw the other counted everything held at once. Claims given back,
// void slots and stale consumer positions only make a producer count more
// than is held: a packet may be refused below the bound (when two claims
// meet at the bound, or while a void slot waits for the consumer), never
// queued above it.
//
// With one receiving thread no fence is needed. The owner reads whether the
// second ring exists after its claim; the thread that makes the second ring
// publishes it and then makes every thread of the process pass a barrier
// before anything is claimed there. An owner that missed the second ring
// thus made a claim every producer of that ring sees, and every later
// owner's push sees the second ring and fences. Without that process-wide
// barrier the owner always fences.
bool rtp_packet_queue::push(std::shared_ptr<Packet> packet) {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner = m_owner.load(std::memory_order_relaxed);
    if (owner == std::thread::id{} &&
        m_owner.compare_exchange_strong(owner, self, std::memory_order_relaxed)) {
        owner = self;
    }
    const bool queued = owner == self ? push_owned(packet) : push_shared(packet);
    if (!queued) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
    }
    return queued;
}

bool rtp_packet_queue::push(std::shared_ptr<Packet> packet, std::size_t limit) {
    if (size() >= limit) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return push(std::move(packet));
}

bool rtp_packet_queue::push_owned(std::shared_ptr<Packet>& packet) {
    std::uint64_t position = 0;
    if (!m_owned->claim_owned(position)) {
        return false;
    }
    if (m_ownerAlwaysFences) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    const ring* shared = m_shared.load(std::memory_order_acquire);
    if (shared != nullptr) {
        if (!m_ownerAlwaysFences) {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
        if (m_owned->held_through(position) + shared->size() > m_capacity) {
            m_owned->unclaim_owned(position);
            return false;
        }
    }
    m_owned->fill(position, std::move(packet));
    return true;
}

bool rtp_packet_queue::push_shared(std::shared_ptr<Packet>& packet) {
    std::call_once(m_sharedMade, [this] {
        m_shared.store(new ring(m_capacity), std::memory_order_release);
        if (!m_ownerAlwaysFences) {
            ProcessBarrier();
        }
    });
    ring* shared = m_shared.load(std::memory_order_acquire);
    // Plainly full: no claim to give back.
    if (shared->size() + m_owned->size() >= m_capacity) {
        return false;
    }
    std::uint64_t position = 0;
    if (!shared->claim_shared(position)) {
        return false;
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (shared->held_through(position) + m_owned->size() > m_capacity) {
        // Another thread may have claimed after it: the slot is then left
        // void and counts until the consumer steps over it.
        if (!shared->unclaim_shared(position)) {
            shared->fill(position, nullptr);
        }
        return false;
    }
    shared->fill(position, std::move(packet));
    return true;
}

std::shared_ptr<Packet> rtp_packet_queue::pop() {
    ring* shared = m_shared.load(std::memory_order_acquire);
    if (shared == nullptr) {
        return m_owned->pop();
    }
    // Take from the two rings in turn so that neither waits on the other.
    ring* first = m_sharedFirst ? shared : m_owned.get();
    ring* second = m_sharedFirst ? m_owned.get() : shared;
    m_sharedFirst = !m_sharedFirst;
    if (std::shared_ptr<Packet> packet = first->pop()) {
        return packet;
    }
    return second->pop();
}

void rtp_packet_queue::clear() {
    // What is queued now; packets pushed meanwhile may stay.
    for (std::size_t left = size(); left != 0 && pop(); --left) {
    }
}

std::size_t rtp_packet_queue::size() const {
    const ring* shared = m_shared.load(std::memory_order_acquire);
    return m_owned->size() + (shared != nullptr ? shared->size() : 0);
}

}  // namespace zor::medialib
