/*
 * Passes datagrams from many pushing threads to a single consumer and reuses their nodes.
 * Producers push onto an atomic stack, and the consumer takes the whole stack at once and reverses
 * it into a private list that front and pop_front work on. A small cache behind a try-lock flag
 * spares allocations.
 */
#include "zor/net/UdpSendQueue.h"

#include <utility>

namespace zor::net {

namespace {

void free_list(udp_datagram* node) noexcept {
    while (node != nullptr) {
        udp_datagram* next = node->next;
        delete node;
        node = next;
    }
}

}  // namespace

udp_send_queue::~udp_send_queue() {
    free_list(m_incoming.exchange(nullptr));
    free_list(m_head);
    free_list(m_cache);
}

udp_datagram* udp_send_queue::make_node() {
    udp_datagram* node = nullptr;
    // A busy cache is not waited for: the node is allocated instead.
    if (!m_cacheBusy.test_and_set(std::memory_order_acquire)) {
        node = m_cache;
        if (node != nullptr) {
            m_cache = node->next;
            --m_cacheCount;
        }
        m_cacheBusy.clear(std::memory_order_release);
    }
    if (node == nullptr) {
        return new udp_datagram;
    }
    node->next = nullptr;
    return node;
}

void udp_send_queue::push(udp_datagram* node) noexcept {
    udp_datagram* top = m_incoming.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads top, so the link has to be set again on each try.
        node->next = top;
    } while (!m_incoming.compare_exchange_weak(top, node, std::memory_order_release,
                                               std::memory_order_relaxed));
}

udp_datagram* udp_send_queue::front() noexcept {
    // New arrivals stay on the stack until the private list is used up, which keeps the order.
    // Pushing A, B, C leaves C, B, A, reversed here to A, B, C.
    if (m_head == nullptr) {
        // Newest first on the stack: reverse it into sending order.
        udp_datagram* stack = m_incoming.exchange(nullptr, std::memory_order_acquire);
        udp_datagram* reversed = nullptr;
        while (stack != nullptr) {
            udp_datagram* next = stack->next;
            stack->next = reversed;
            reversed = stack;
            stack = next;
        }
        m_head = reversed;
    }
    return m_head;
}

// The queue must not be empty: call front first and go on only if it returned a node.
void udp_send_queue::pop_front() noexcept {
    udp_datagram* node = m_head;
    m_head = node->next;
    recycle(node);
}

void udp_send_queue::recycle(udp_datagram* node) noexcept {
    // The bytes go now, not when the node is reused.
    node->data = ZBuffer();
    if (!m_cacheBusy.test_and_set(std::memory_order_acquire)) {
        if (m_cacheCount < kMaxCached) {
            node->next = m_cache;
            m_cache = node;
            ++m_cacheCount;
            node = nullptr;
        }
        m_cacheBusy.clear(std::memory_order_release);
    }
    // Null once the cache has taken the node, which makes this a no-op.
    delete node;
}

std::size_t udp_send_queue::cached() const noexcept {
    while (m_cacheBusy.test_and_set(std::memory_order_acquire)) {
    }
    const std::size_t count = m_cacheCount;
    m_cacheBusy.clear(std::memory_order_release);
    return count;
}

}  // namespace zor::net
