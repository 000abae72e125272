/*
 * Decides once per second which connected source is the active speaker and reports the loudest
 * channels to subscribers. Connecting the first source starts a periodic timer on the current
 * dispatcher, and removing the last one stops it. Each tick reads the level of every source,
 * updates short per-source histories, may publish a new speaker and then fires the signal.
 * Sources, threshold and signal belong to one sequence; the published speaker is a single atomic
 * word that other threads can read.
 */
#include "zor/medialib/active_speaker_analyzer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "zor/base/Clock.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/mixer_source.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib::sfu {

namespace {

constexpr std::chrono::seconds kTickPeriod{1};
// The same period as kTickPeriod, in the unit passed to subscribers; change both together.
constexpr unsigned kTickPeriodMs = 1000;
constexpr std::size_t kLoudestCount = 5;
constexpr std::uint32_t kDefaultThreshold = 70;

std::string CategoryName(std::uint32_t id) {
    return "sfu.active_speaker_analyzer." + std::to_string(id);
}

}  // namespace

struct active_speaker_analyzer::impl {
    // Keeps a source with its results from the last three ticks: 1 where it was the loudest above
    // the threshold, otherwise 0.
    struct source_entry {
        std::shared_ptr<mixer_source> source;
        std::uint8_t history[3] = {0, 0, 0};
        std::uint8_t history_pos = 0;
        std::uint32_t history_sum = 0;

        // Replaces the oldest of three flags and keeps the sum in step without rescanning. With
        // flags 1, 0, 1 and the position at the first, pushing 0 gives 0, 0, 1 and the sum goes
        // from 2 to 1.
        void push(std::uint8_t flag) {
            history_sum -= history[history_pos];
            history[history_pos] = flag;
            history_sum += flag;
            history_pos = static_cast<std::uint8_t>((history_pos + 1) % 3);
        }
    };

    using tick_timer = zor::base::function_timer<std::function<void()>, zor::base::periodic_timer>;

    explicit impl(std::uint32_t analyzer_id)
        : id(analyzer_id), log(zor::log::Category::GetInstance(CategoryName(analyzer_id))) {}

    void on_timer();

    const std::uint32_t id;
    activity_sig::signal_type activity;
    std::uint32_t threshold = kDefaultThreshold;
    std::map<std::uint32_t, source_entry> sources;
    // Read by the mixer's playout thread.
    std::atomic<std::uint64_t> speaker_value{0};
    std::uint8_t change_counter = 0;
    std::unique_ptr<tick_timer> timer;
    zor::log::Category& log;
    // Bound by the first entry to its dispatcher (the tick's).
    zor::base::SequenceGuard m_sequence;
};

void active_speaker_analyzer::impl::on_timer() {
    if (sources.empty())
        return;
    const auto now = zor::base::MonotonicNow();
    source_entry* best = nullptr;
    std::uint8_t best_level = 0;
    loudest_map loudest;

    // Each entry must get exactly one push per tick, or the histories stop covering the same three
    // ticks. A displaced leader gets its 0 at once, while the final leader gets its 1 after the
    // loop.
    for (auto& [channel, entry] : sources) {
        const std::uint8_t level = entry.source->get_level(1, now);
        // The strict comparison means that on equal levels the lower channel number stays ahead,
        // because the map is walked in key order.
        if (level > best_level && level > static_cast<std::uint8_t>(threshold)) {
            if (best)
                best->push(0);
            best = &entry;
            best_level = level;
        } else {
            entry.push(0);
            if (level == 0)
                continue;
        }
        if (loudest.size() < kLoudestCount) {
            loudest.emplace(level, channel);
        } else if (level >= loudest.begin()->first) {
            loudest.emplace(level, channel);
            loudest.erase(loudest.begin());
        }
    }

    if (best) {
        best->push(1);
        // A source must lead in at least two of the last three ticks, so one short noise does not
        // switch the speaker.
        if (best->history_sum >= 2) {
            const std::uint64_t c = best->source->get_channel_id() & 0xFFFFFFu;
            const std::uint64_t b = best->source->get_csrc();
            const std::uint64_t current = speaker_value.load(std::memory_order_relaxed);
            if (b != (current >> 32) || c != ((current >> 8) & 0xFFFFFFu)) {
                change_counter = change_counter == 255 ? 1 : change_counter + 1;
                // The word holds the csrc from bit 32 up, the channel's low 24 bits in bits 8 to
                // 31 and the change counter in the low 8. Csrc 5, channel 3 and counter 1 give
                // 0x500000301. The counter goes from 255 back to 1, so a published word has a
                // nonzero low byte. Relaxed order is enough because all the data sits in this one
                // word.
                speaker_value.store((b << 32) | (c << 8) | change_counter,
                                    std::memory_order_relaxed);
            }
        }
    }

    // When all sources are silent, subscribers still get one entry: the lowest channel at level 0.
    if (loudest.empty())
        loudest.emplace(0, sources.begin()->first);
    activity(id, loudest, kTickPeriodMs);
}

active_speaker_analyzer::active_speaker_analyzer(std::uint32_t id)
    : m_impl(std::make_unique<impl>(id)) {}

active_speaker_analyzer::~active_speaker_analyzer() {
    // The tick uses the sources and the signal: stop it first.
    m_impl->timer.reset();
}

// on_timer compares the threshold as an eight-bit value, and values up to 128 pass through that
// unchanged.
void active_speaker_analyzer::load_knowledge(const zor::base::SettingsIO& settings) {
    ZOR_DCHECK_SEQUENCE(m_impl->m_sequence);
    m_impl->threshold = static_cast<std::uint32_t>(
        settings.ReadLong("LoudnessThreshold", 0, 128, kDefaultThreshold));
}

bool active_speaker_analyzer::connect_source(const std::shared_ptr<mixer_source>& source) {
    ZOR_DCHECK_SEQUENCE(m_impl->m_sequence);
    if (!source)
        return true;
    const std::uint32_t channel = source->get_channel_id();
    // emplace keeps an existing entry, so connecting a channel number again leaves its first
    // source and history in place.
    const bool inserted = m_impl->sources.emplace(channel, impl::source_entry{source}).second;
    m_impl->log.Debug("channel #%u was connected", channel);
    if (inserted && m_impl->sources.size() == 1) {
        auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
        if (!dispatcher) {
            m_impl->log.Error("no dispatcher on this thread; analysis tick not started");
            return true;
        }
        // The callback holds a plain pointer to impl, which is why the timer must be gone before
        // impl's other members are destroyed.
        impl* self = m_impl.get();
        m_impl->timer =
            std::make_unique<impl::tick_timer>(*dispatcher, std::chrono::nanoseconds(kTickPeriod),
                                               std::function<void()>([self] { self->on_timer(); }));
        m_impl->timer->expires_from_now(std::chrono::nanoseconds(kTickPeriod));
    }
    return true;
}

// An unknown channel is harmless to erase. The last published speaker stays readable after its
// source has left.
void active_speaker_analyzer::disconnect_source(std::uint32_t channel) {
    ZOR_DCHECK_SEQUENCE(m_impl->m_sequence);
    m_impl->sources.erase(channel);
    m_impl->log.Debug("channel #%u was removed", channel);
    if (m_impl->sources.empty())
        m_impl->timer.reset();
}

boost::signals2::connection active_speaker_analyzer::connect(const activity_sig::slot_type& slot) {
    ZOR_DCHECK_SEQUENCE(m_impl->m_sequence);
    return m_impl->activity.connect(slot);
}

std::uint64_t active_speaker_analyzer::get_active_speaker() const {
    return m_impl->speaker_value.load(std::memory_order_relaxed);
}

}  // namespace zor::medialib::sfu
