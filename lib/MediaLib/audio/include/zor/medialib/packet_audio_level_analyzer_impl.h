#pragma once

#include "zor/medialib/audio_level_analyzer.h"

#include <atomic>
#include <cstdint>
#include <deque>

namespace zor::medialib {

// The analyzer. Its source list takes concurrent insertion from the packet
// feed and the frame feed (compare-and-swap on the head); records are never
// unlinked. Each history has one writer: the packet history the packet
// feed's thread, the frame history the frame feed's thread; readers see
// only the atomic last update and average.
//
// At most kMaxRecords records exist. With the list full, a record whose two
// histories are both stale takes the new key in place; with none stale the
// new source is not recorded.
class packet_audio_level_analyzer_impl final : public audio_level_analyzer {
public:
    static constexpr std::uint64_t kMaxRecords = 256;
    static constexpr std::int64_t kWindowNs = 1'000'000'000;

    packet_audio_level_analyzer_impl() = default;
    ~packet_audio_level_analyzer_impl() override;
    packet_audio_level_analyzer_impl(const packet_audio_level_analyzer_impl&) = delete;
    packet_audio_level_analyzer_impl& operator=(const packet_audio_level_analyzer_impl&) = delete;

    std::uint8_t get_source_level(std::uint64_t source, bool prefer_packets,
                                  std::int64_t now) override;

    // From the packet feed's thread only.
    void add_packet_level(std::uint64_t key, std::uint8_t level, std::uint32_t rtp_timestamp,
                          std::int64_t now);
    // From the frame feed's thread only.
    void add_frame_level(std::uint64_t key, std::uint8_t level, std::int64_t now);

    std::uint64_t record_count() const { return m_count.load(std::memory_order_acquire); }

private:
    struct entry {
        std::uint8_t level;
        std::int64_t time;
    };
    struct history {
        std::uint32_t last_rtp_timestamp = 0;
        std::atomic<std::int64_t> last_update{kNever};
        std::deque<entry> queue;
        std::uint32_t sum = 0;
        std::atomic<std::uint8_t> average{0};
    };
    struct record {
        explicit record(std::uint64_t k) : key(k) {}
        std::atomic<std::uint64_t> key;
        history packets;
        history frames;
        record* next = nullptr;  // fixed before the record is published
    };

    static constexpr std::int64_t kNever = INT64_MIN;
    static bool fresh(const history& h, std::int64_t now);
    static void add(history& h, std::uint8_t level, bool from_packets, std::uint32_t ts,
                    std::int64_t now);

    record* find(std::uint64_t key) const;
    // The record of `key`, made or reused when absent; null when the list is
    // full and no record is stale.
    record* find_or_insert(std::uint64_t key, std::int64_t now);

    std::atomic<record*> m_head{nullptr};
    std::atomic<std::uint64_t> m_count{0};
};

}  // namespace zor::medialib
