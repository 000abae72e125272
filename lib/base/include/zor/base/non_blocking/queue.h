#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zor::base::non_blocking {

// Lock-free multi-producer queue with one consumer at a time, and a cache of
// recycled nodes so that a steady flow allocates nothing.
//
//   producers --push--> [stack, newest first] --take all, reverse--> [list, oldest first]
//                                                                      |
//   cache of free nodes <----------------------------- pop (consumer) -+
//
// Only the consumer calls front() and pop(). The element count can hand the
// consumer role over: push() returns the count before the element was added,
// and the caller that raised it from 0 is the consumer until its pop() brings
// it back to 0. An element is on the stack before it is counted, so the
// consumer finds every counted element. A user with a consumer of its own (a
// fixed thread, or one count over several queues) may ignore the counts.
//
// The cache is a Treiber stack popped by any producer. Its head carries a
// 16-bit tag next to the pointer against ABA, and nodes that would overflow the
// cache are freed only while no producer is looking into it (poppers == 0);
// otherwise they wait on a list of the consumer's until it is quiet.
// A leak checker takes the tagged head for no pointer, so the head's node is
// also kept untagged beside it, equal to the head whenever no thread is
// inside the cache.
template <class T, std::size_t CacheLimit = 1024>
class queue {
public:
    queue() = default;
    queue(const queue&) = delete;
    queue& operator=(const queue&) = delete;

    // Elements still queued are destroyed; no producer or consumer may be
    // active.
    ~queue() {
        free_chain(m_head);
        free_chain(m_stack.load(std::memory_order_acquire));
        free_chain(pointer_of(m_cacheHead.load(std::memory_order_acquire)));
        free_chain(m_retired);
    }

    // Any thread. Returns the element count before this element was added.
    std::uint32_t push(T&& value) {
        node* n = take_node();
        n->value = std::move(value);
        node* top = m_stack.load(std::memory_order_relaxed);
        do {
            n->next.store(top, std::memory_order_relaxed);
        } while (!m_stack.compare_exchange_weak(top, n, std::memory_order_release,
                                                std::memory_order_relaxed));
        return m_count.fetch_add(1, std::memory_order_acq_rel);
    }

    // Consumer only: the oldest element, or nullptr when none is queued.
    T* front() {
        if (m_head == nullptr) {
            refill();
        }
        return m_head != nullptr ? &m_head->value : nullptr;
    }

    // Consumer only, with front() non-null: removes the oldest element and
    // returns the count of the others. At 0 the consumer role ends.
    std::uint32_t pop() {
        node* n = m_head;
        assert(n != nullptr);
        m_head = n->next.load(std::memory_order_relaxed);
        n->value = T();
        recycle(n);
        return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }

    // Elements pushed and not yet popped (a snapshot).
    std::uint32_t size() const { return m_count.load(std::memory_order_acquire); }
    // Free nodes in the cache (a snapshot).
    std::size_t cached_nodes() const { return m_cacheCount.load(std::memory_order_acquire); }
    static constexpr std::size_t cache_limit() { return CacheLimit; }

private:
    struct node {
        T value{};
        // Atomic because a producer that lost a race on the cache head may
        // still read it while the winner reuses the node.
        std::atomic<node*> next{nullptr};
    };

    static_assert(sizeof(void*) == 8, "the cache head packs a tag above a 48-bit pointer");
    static constexpr unsigned kTagShift = 48;
    static constexpr std::uint64_t kPointerMask = (std::uint64_t{1} << kTagShift) - 1;

    static node* pointer_of(std::uint64_t word) {
        return reinterpret_cast<node*>(static_cast<std::uintptr_t>(word & kPointerMask));
    }
    static std::uint64_t pack(node* n, std::uint64_t previous) {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(n));
        assert((bits & ~kPointerMask) == 0);
        const std::uint64_t tag = (previous >> kTagShift) + 1;
        return bits | (tag << kTagShift);
    }

    // Every memory order here is sequentially consistent: recycle() relies on
    // a producer's poppers increment being ordered before its reads of the
    // head.
    node* take_node() {
        m_poppers.fetch_add(1);
        std::uint64_t head = m_cacheHead.load();
        while (node* n = pointer_of(head)) {
            node* next = n->next.load(std::memory_order_relaxed);
            if (m_cacheHead.compare_exchange_weak(head, pack(next, head))) {
                mirror_cache_head(pack(next, head));
                m_cacheCount.fetch_sub(1);
                m_poppers.fetch_sub(1);
                return n;
            }
        }
        m_poppers.fetch_sub(1);
        return new node;
    }

    void recycle(node* n) {
        if (m_cacheCount.load() < CacheLimit) {
            // Only the consumer pushes, so the count cannot pass the limit.
            std::uint64_t head = m_cacheHead.load();
            do {
                n->next.store(pointer_of(head), std::memory_order_relaxed);
            } while (!m_cacheHead.compare_exchange_weak(head, pack(n, head)));
            mirror_cache_head(pack(n, head));
            m_cacheCount.fetch_add(1);
            return;
        }
        n->next.store(m_retired, std::memory_order_relaxed);
        m_retired = n;
        // A producer that read the head before `n` left the cache may still
        // read n->next; one that starts now cannot reach `n`.
        if (m_poppers.load() == 0) {
            free_chain(m_retired);
            m_retired = nullptr;
        }
    }

    // Stores the head's node untagged until a later read finds the head
    // unchanged: the last store of all is then the head's, whatever the
    // order in which racing threads reach here.
    void mirror_cache_head(std::uint64_t head) {
        for (;;) {
            m_cacheTop.store(pointer_of(head));
            const std::uint64_t now = m_cacheHead.load();
            if (now == head) {
                return;
            }
            head = now;
        }
    }

    void refill() {
        node* n = m_stack.exchange(nullptr, std::memory_order_acquire);
        node* reversed = nullptr;
        while (n != nullptr) {
            node* next = n->next.load(std::memory_order_relaxed);
            n->next.store(reversed, std::memory_order_relaxed);
            reversed = n;
            n = next;
        }
        m_head = reversed;
    }

    static void free_chain(node* n) {
        while (n != nullptr) {
            node* next = n->next.load(std::memory_order_relaxed);
            delete n;
            n = next;
        }
    }

    std::atomic<node*> m_stack{nullptr};        // producers' stack, newest first
    node* m_head = nullptr;                     // consumer's list, oldest first
    std::atomic<std::uint32_t> m_count{0};      // pushed and not yet popped
    std::atomic<std::uint64_t> m_cacheHead{0};  // tagged pointer
    std::atomic<node*> m_cacheTop{nullptr};     // its node, for leak checkers
    std::atomic<std::size_t> m_cacheCount{0};
    std::atomic<std::uint32_t> m_poppers{0};  // producers inside take_node()
    node* m_retired = nullptr;                // consumer's: freed when no popper looks
};

}  // namespace zor::base::non_blocking
