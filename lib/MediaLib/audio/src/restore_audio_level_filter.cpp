/*
 * Carries audio level and speaker data past an encoder that works between two paths. Raw blocks on
 * the first path each leave a record in m_queue, and encoded blocks on the second path take one
 * back, matched by time. Blocks go on to the output of their own path whether or not a record is
 * found.
 */
#include "zor/medialib/restore_audio_level_filter.h"

#include "zor/medialib/border_control_source_filter.h"
#include "zor/medialib/mem_block.h"

#include <deque>
#include <mutex>

namespace zor::medialib {

namespace {

// Older raw records than this behind the newest are dropped: an encoder
// never lags that far, and the queue stays bounded without encoded blocks.
constexpr std::int64_t kKeepNs = 2'000'000'000;
// Bound for raw blocks whose times do not advance (2 s of 2.5 ms frames).
constexpr std::size_t kMaxRecords = 800;

}  // namespace

class restore_audio_level_filter::impl : public put_buffer_border_control_filter {
public:
    impl()
        : put_buffer_border_control_filter(IN_PIN_NAME, OUT_PIN_NAME, IN_ENCODED_PIN_NAME,
                                           OUT_ENCODED_PIN_NAME) {}

    const char* GetFilterName() const override { return "restore_audio_level_filter"; }

    void OnStop(IMediaPin* pin) override {
        output_for(pin).OnStop();
        // Only a stop on the raw path clears the records; a stop on the encoded path leaves them.
        if (!is_second(pin)) {
            std::lock_guard lock(m_mutex);
            m_queue.clear();
        }
    }

    Error OnFrame(IPutBufferPin* pin, mem_block* block) override {
        if (block == nullptr) {
            return output_for(pin).OnFrame(block);
        }
        if (is_second(pin)) {
            Restore(block);
            return m_second_out.OnFrame(block);
        }
        {
            // The record is stored and the lock released before the block goes on, so an encoder
            // that answers within that call finds the record and can lock m_mutex.
            std::lock_guard lock(m_mutex);
            m_queue.push_back(
                {block->time, block->audio_level, block->active_speaker, block->source_id});
            // front() is valid throughout, because the record just added meets neither condition
            // alone. With the newest at 5 s, records before 3 s go.
            while (m_queue.size() > kMaxRecords || m_queue.front().time < block->time - kKeepNs) {
                m_queue.pop_front();
            }
        }
        return m_first_out.OnFrame(block);
    }

private:
    struct level_record {
        std::int64_t time;
        std::uint8_t level;
        std::uint8_t active_speaker;
        std::uint64_t source_id;
    };

    // Drops records older than the block and uses up the first one left. With records at 10, 20
    // and 30 ms, a block at 20 ms drops the first, takes the second and leaves the third. With no
    // record left, the block stays as it is.
    void Restore(mem_block* block) {
        level_record r;
        {
            // The raw and encoded paths may run on different threads.
            std::lock_guard lock(m_mutex);
            while (!m_queue.empty() && m_queue.front().time < block->time) {
                m_queue.pop_front();
            }
            if (m_queue.empty()) {
                return;
            }
            r = m_queue.front();
            m_queue.pop_front();
        }
        for (mem_block* b = block; b != nullptr; b = b->next) {
            b->audio_level = r.level;
            b->flags |= MEMBLK_FLAG_AUDIO_LEVEL;
            // Without an active speaker in the record, the block keeps its own speaker and source
            // values.
            if (r.active_speaker != 0) {
                b->active_speaker = r.active_speaker;
                b->source_id = r.source_id;
            }
        }
    }

    std::mutex m_mutex;
    std::deque<level_record> m_queue;
};

restore_audio_level_filter::restore_audio_level_filter() : m_impl(std::make_unique<impl>()) {
    AddPin(IN_PIN_NAME, &m_impl->first_input());
    AddPin(OUT_PIN_NAME, &m_impl->first_output());
    AddPin(IN_ENCODED_PIN_NAME, &m_impl->second_input());
    AddPin(OUT_ENCODED_PIN_NAME, &m_impl->second_output());
}

restore_audio_level_filter::~restore_audio_level_filter() = default;

}  // namespace zor::medialib
