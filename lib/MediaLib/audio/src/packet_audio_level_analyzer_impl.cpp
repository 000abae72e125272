/*
 * Keeps a sliding-window average of audio levels for each source key, with separate histories for
 * levels from packets and from frames. The add calls find or create the key's record in a
 * lock-free list and update one history; get_source_level walks the same list and reads only
 * atomics. Records are added at the head and, once linked, stay allocated until the destructor,
 * which is why walks need no lock. The queue, sum and last timestamp of a history are not
 * synchronised, so each history needs a single writer at a time.
 */
#include "zor/medialib/packet_audio_level_analyzer_impl.h"

namespace zor::medialib {

std::shared_ptr<audio_level_analyzer> audio_level_analyzer::create() {
    return std::make_shared<packet_audio_level_analyzer_impl>();
}

// No other thread may still be using the list here, since the records are deleted without any
// coordination.
packet_audio_level_analyzer_impl::~packet_audio_level_analyzer_impl() {
    record* r = m_head.load(std::memory_order_acquire);
    while (r != nullptr) {
        record* next = r->next;
        delete r;
        r = next;
    }
}

bool packet_audio_level_analyzer_impl::fresh(const history& h, std::int64_t now) {
    const std::int64_t last = h.last_update.load(std::memory_order_acquire);
    // An age of exactly kWindowNs still counts as fresh, matching the strict comparison by which
    // add restarts a history.
    return last != kNever && now - last <= kWindowNs;
}

packet_audio_level_analyzer_impl::record* packet_audio_level_analyzer_impl::find(
    std::uint64_t key) const {
    for (record* r = m_head.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        if (r->key.load(std::memory_order_acquire) == key) {
            return r;
        }
    }
    return nullptr;
}

packet_audio_level_analyzer_impl::record* packet_audio_level_analyzer_impl::find_or_insert(
    std::uint64_t key, std::int64_t now) {
    if (record* r = find(key)) {
        return r;
    }
    // Take a place below the limit first, so racing inserts cannot pass it.
    std::uint64_t count = m_count.load(std::memory_order_acquire);
    // A failed exchange reloads count, so the limit is tested again before each new try.
    while (count < kMaxRecords &&
           !m_count.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
    }
    if (count >= kMaxRecords) {
        // Full: give the key to a record nobody has fed for a second. Only
        // the key changes; each history's writer finds its history stale and
        // restarts it, so no writer touches another's history.
        for (record* r = m_head.load(std::memory_order_acquire); r != nullptr; r = r->next) {
            std::uint64_t old = r->key.load(std::memory_order_acquire);
            if (old != key && !fresh(r->packets, now) && !fresh(r->frames, now) &&
                r->key.compare_exchange_strong(old, key, std::memory_order_acq_rel)) {
                return r;
            }
        }
        // Every record was in use or taken by another thread; the callers then drop the level.
        return nullptr;
    }
    auto* made = new record(key);
    record* head = m_head.load(std::memory_order_acquire);
    record* seen = nullptr;  // the part of the list already searched
    for (;;) {
        // A record for the key inserted meanwhile sits between the new head
        // and the head searched before.
        for (record* r = head; r != seen; r = r->next) {
            if (r->key.load(std::memory_order_acquire) == key) {
                delete made;
                // Gives back the place taken above, as this record was not linked.
                m_count.fetch_sub(1, std::memory_order_acq_rel);
                return r;
            }
        }
        // If the list searched was A, B and C is then put in front, the next round looks at C
        // alone and stops at A.
        seen = head;
        made->next = head;
        // On failure head receives the current head, and the acquire order makes the fields of the
        // records behind it visible for the search.
        if (m_head.compare_exchange_weak(head, made, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
            return made;
        }
    }
}

// Levels 20, 30 and 50 fed to a new history within the window give 0, 30 and 40: the 20 only opens
// it and is not averaged.
void packet_audio_level_analyzer_impl::add(history& h, std::uint8_t level, bool from_packets,
                                           std::uint32_t ts, std::int64_t now) {
    const std::int64_t last = h.last_update.load(std::memory_order_relaxed);
    if (last == kNever || now - last > kWindowNs) {
        // A new or stale history restarts; its first level only opens it.
        h.queue.clear();
        h.sum = 0;
        h.average.store(0, std::memory_order_release);
        h.last_rtp_timestamp = from_packets ? ts : 0;
        h.last_update.store(now, std::memory_order_release);
        return;
    }
    bool changed = false;
    while (!h.queue.empty() && now - h.queue.front().time > kWindowNs) {
        const std::uint32_t old = h.queue.front().level;
        // Clamped at zero so that the subtraction cannot wrap.
        h.sum = h.sum > old ? h.sum - old : 0;
        h.queue.pop_front();
        changed = true;
    }
    // Packets with a repeated or older timestamp are not counted, and do not refresh last_update
    // either. The signed difference handles wrap-around: last 0xFFFFFFF0 and new 0x10 give -32, so
    // the new one is later. Frames carry no timestamp and are taken in order of arrival.
    if (!from_packets || static_cast<std::int32_t>(h.last_rtp_timestamp - ts) < 0) {
        h.queue.push_back({level, now});
        h.sum += level;
        h.last_rtp_timestamp = from_packets ? ts : 0;
        h.last_update.store(now, std::memory_order_release);
        changed = true;
    }
    if (changed) {
        const auto n = static_cast<std::uint32_t>(h.queue.size());
        // The division truncates: levels 10 and 11 average to 10.
        h.average.store(static_cast<std::uint8_t>(n == 0 ? 0 : h.sum / n),
                        std::memory_order_release);
    }
}

void packet_audio_level_analyzer_impl::add_packet_level(std::uint64_t key, std::uint8_t level,
                                                        std::uint32_t rtp_timestamp,
                                                        std::int64_t now) {
    if (record* r = find_or_insert(key, now)) {
        add(r->packets, level, true, rtp_timestamp, now);
    }
}

void packet_audio_level_analyzer_impl::add_frame_level(std::uint64_t key, std::uint8_t level,
                                                       std::int64_t now) {
    if (record* r = find_or_insert(key, now)) {
        add(r->frames, level, false, 0, now);
    }
}

std::uint8_t packet_audio_level_analyzer_impl::get_source_level(std::uint64_t source,
                                                                bool prefer_packets,
                                                                std::int64_t now) {
    const record* r = find(source);
    if (r == nullptr) {
        return 0;
    }
    const history& first = prefer_packets ? r->packets : r->frames;
    const history& second = prefer_packets ? r->frames : r->packets;
    // The preferred history wins whenever it is fresh, even if its average is still 0 because it
    // has just restarted; the other is used only when the first is stale or was never fed.
    if (fresh(first, now)) {
        return first.average.load(std::memory_order_acquire);
    }
    if (fresh(second, now)) {
        return second.average.load(std::memory_order_acquire);
    }
    return 0;
}

}  // namespace zor::medialib
