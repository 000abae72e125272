#pragma once

#include <atomic>
#include <cstddef>

#include "zor/net/ZBuffer.h"
#include "zor/net/inet_address.h"

namespace zor::net {

// One queued outgoing datagram.
struct udp_datagram {
    ZBuffer data;
    inet_address remote;  // destination
    inet_address local;   // source to use, or an any address
    udp_datagram* next = nullptr;
};

// Datagrams waiting to be sent: any number of producer threads, one consumer
// (the socket's dispatcher thread).
//
// Producers push onto a lock-free stack (compare-and-swap); the consumer
// takes the whole stack with one exchange and reverses it behind what it
// already holds, so datagrams leave in the order they were pushed. Spent
// nodes are kept for reuse, at most kMaxCached; the cache sits behind a
// try-lock flag, and whoever finds it taken does without it (allocates or
// frees) instead of waiting, so no thread ever blocks here.
class udp_send_queue {
public:
    static constexpr std::size_t kMaxCached = 1024;

    udp_send_queue() = default;
    ~udp_send_queue();
    udp_send_queue(const udp_send_queue&) = delete;
    udp_send_queue& operator=(const udp_send_queue&) = delete;

    // Any thread: a node from the cache or a new one, with empty data.
    udp_datagram* make_node();
    // Any thread: appends a node made by make_node.
    void push(udp_datagram* node) noexcept;

    // Consumer: the oldest datagram, or null.
    udp_datagram* front() noexcept;
    // Consumer: removes the oldest datagram (there must be one) and keeps
    // or frees its node.
    void pop_front() noexcept;

    // Nodes in the cache now (for tests).
    std::size_t cached() const noexcept;

private:
    void recycle(udp_datagram* node) noexcept;

    std::atomic<udp_datagram*> m_incoming{nullptr};
    // Consumer side, oldest first; refilled from m_incoming when empty.
    udp_datagram* m_head = nullptr;

    mutable std::atomic_flag m_cacheBusy = ATOMIC_FLAG_INIT;
    udp_datagram* m_cache = nullptr;
    std::size_t m_cacheCount = 0;
};

}  // namespace zor::net
