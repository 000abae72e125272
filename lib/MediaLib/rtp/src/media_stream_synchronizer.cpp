/*
 * Keeps the audio and video that share a key in step by giving both one playout delay. The first
 * packets create the group and show whether both media use one RTP timestamp base. After that,
 * round trip, jitter and loss give each medium a target, and the targets move the shared delay up
 * or down. Without a common base, measured delays of the two media are also compared, and the one
 * that plays too early is told to wait. Groups sit in a linked list that grows until the
 * synchronizer is destroyed, so they can be read without a lock.
 */
#include "zor/medialib/media_stream_synchronizer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "zor/base/NtpTime.h"
#include "zor/log/Category.h"
#include "zor/medialib/Packet.h"
#include "zor/net/EngineClock.h"

namespace zor::medialib {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using time_point = media_stream_synchronizer::time_point;

constexpr nanoseconds kMinimumDelay = milliseconds(60);
constexpr nanoseconds kMaximumDelay = milliseconds(500);
// Serves twice: as the step of the loss compensation and as the largest change of a target that is
// ignored. Changing it alters both.
constexpr nanoseconds kCompensationStep = milliseconds(10);
constexpr nanoseconds kCompensationPeriod = std::chrono::seconds(5);
constexpr nanoseconds kDecreaseStep = milliseconds(40);
constexpr nanoseconds kLogPeriod = std::chrono::seconds(5);

int Ms(nanoseconds d) {
    return static_cast<int>(d.count() / 1000000);
}

// For values that cannot be negative; -1 ms would come out as 4294967295.
unsigned UMs(nanoseconds d) {
    return static_cast<unsigned>(d.count() / 1000000);
}

bool IsAudio(MediaStreamType type) {
    return type == MEDIA_STREAM_AUDIO;
}

// A signed NtpTime difference in microseconds.
std::int64_t Microseconds(const zor::base::NtpTime& t) {
    // The fraction counts upward from the whole seconds, so a difference of -0.25 s is held as -1
    // s plus 0.75 s: -1000000 + 750000 = -250000.
    return static_cast<std::int64_t>(static_cast<std::int32_t>(t.seconds)) * 1000000 +
           static_cast<std::int64_t>(t.Microseconds());
}

// Indexes side::last_log, so that each kind of line has its own 5 s limit.
enum LogKind { kNewDelayLog = 0, kDelaysLog = 1, kAdjustLog = 2 };

// One medium's half of a group. Written only by that medium's input; the
// other medium reads the atomics.
struct side {
    explicit side(std::atomic<std::int64_t>& roundTrip) : rtt(roundTrip) {}

    // Refers to the value in impl, which is kept per medium and not per group: one round-trip
    // report reaches every group.
    std::atomic<std::int64_t>& rtt;
    // Last accepted target of this medium in nanoseconds; 0 until the first one is stored.
    std::atomic<std::int64_t> current_frame_delay{0};
    nanoseconds loss_compensation{0};
    time_point last_compensation_change{};
    // Milliseconds since the group's creation; 0 means no sample.
    std::atomic<std::uint32_t> sample_arrival{0};
    std::atomic<std::uint32_t> sample_playout{0};
    // Evidence that this medium plays too early: up by one for a sample at least 60 ms short, down
    // by one for a comparable sample that is not. At 5 an adjustment is returned.
    std::int16_t adjust_counter = 0;
    time_point last_log[3]{};

    void clear_sample() {
        // Comparison stops until this medium has delivered a new sample.
        sample_arrival.store(0);
        sample_playout.store(0);
    }
};

}  // namespace

// One synchronisation group, keyed by the inputs.
struct sync_entry {
    sync_entry(std::uint64_t k, std::atomic<std::int64_t>& audioRtt,
               std::atomic<std::int64_t>& videoRtt, time_point created)
        : key(k), audio(audioRtt), video(videoRtt), creation(created) {}

    // Every type other than audio is treated as video.
    side& side_of(MediaStreamType type) { return IsAudio(type) ? audio : video; }
    side& other_of(MediaStreamType type) { return IsAudio(type) ? video : audio; }

    const std::uint64_t key;
    side audio;
    side video;
    // The delay both media play with. Both inputs change it, so it is updated by compare-and-swap.
    std::atomic<std::int64_t> synchronized{nanoseconds(kMinimumDelay).count()};

    std::mutex mutex;  // guards the reference fields
    bool reference_is_audio = false;
    // Atomic because the delay and adjust methods read it without taking the mutex.
    std::atomic<bool> same_base{false};  // written under the mutex
    std::uint32_t reference_rtp_timestamp = 0;
    // ZERO_TIME means that no reference has been taken yet.
    zor::base::NtpTime reference_rtp_time = zor::base::NtpTime::ZERO_TIME;
    time_point reference_local{};

    // Origin of the millisecond samples; for a group made on demand it is the arrival time of the
    // packet that created it.
    const time_point creation;
    // Both media's inputs write it.
    std::atomic<std::int64_t> last_sync_log{0};
    sync_entry* next = nullptr;
};

struct media_stream_synchronizer::impl {
    explicit impl(const std::string& name)
        : category(zor::log::Category::GetInstance(
              name.empty() ? std::string("medialib.lip.sync")
                           : zor::log::Category::concat("medialib.lip.sync", name))) {
        // The key-0 group exists from the start and stays last in the list. It is what lets lookup
        // return a reference for an unknown key and read cached without a null check.
        sync_entry* zero = new sync_entry(0, audio_rtt, video_rtt, zor::net::SteadyNow());
        head.store(zero);
        count.store(1);
        cached.store(zero);
    }

    // Groups in the list are freed nowhere else, so a reference to one stays valid as long as the
    // synchronizer.
    ~impl() {
        sync_entry* e = head.load();
        while (e) {
            sync_entry* next = e->next;
            delete e;
            e = next;
        }
    }

    // Searches from `from` up to but not including `until`; a null `until` means the whole list.
    sync_entry* find_in(sync_entry* from, sync_entry* until, std::uint64_t key) {
        for (sync_entry* e = from; e != until; e = e->next) {
            if (e->key == key) {
                return e;
            }
        }
        return nullptr;
    }

    // The group of `key`; the key-0 group when there is none.
    sync_entry& lookup(std::uint64_t key) {
        // One remembered group serves all threads. Its key is compared before use, so an entry
        // replaced by another thread costs a list walk and never gives the wrong group.
        sync_entry* c = cached.load();
        if (c->key == key) {
            return *c;
        }
        sync_entry* e = find_in(head.load(), nullptr, key);
        if (!e) {
            e = find_in(head.load(), nullptr, 0);
        }
        // The fallback is remembered too, but its key 0 does not match the wanted one, so the next
        // call walks the list again and finds a group created in between.
        cached.store(e);
        return *e;
    }

    // Lock-free push; another thread adding the same key first wins.
    sync_entry& find_or_create(std::uint64_t key, time_point created) {
        sync_entry* seen = head.load();
        if (sync_entry* e = find_in(seen, nullptr, key)) {
            return *e;
        }
        auto* fresh = new sync_entry(key, audio_rtt, video_rtt, created);
        fresh->next = seen;
        // A failed exchange puts the current head into fresh->next. Only the groups pushed since
        // `seen` need a search, as the rest was searched before. If the exchange failed without a
        // new head, that range is empty and the loop just retries.
        while (!head.compare_exchange_weak(fresh->next, fresh)) {
            if (sync_entry* e = find_in(fresh->next, seen, key)) {
                delete fresh;
                return *e;
            }
            seen = fresh->next;
        }
        count.fetch_add(1);
        return *fresh;
    }

    // Whether a debug line of this kind may be written now (at most one per
    // 5 s unless the category is at trace).
    bool may_log(time_point& last) {
        if (category.IsEnabledFor(zor::log::Priority::Trace)) {
            return true;
        }
        if (!category.IsEnabledFor(zor::log::Priority::Debug)) {
            return false;
        }
        const time_point now = zor::net::SteadyNow();
        // A default time_point means never logged, so the first line passes at once.
        if (last != time_point{} && now - last < kLogPeriod) {
            return false;
        }
        last = now;
        return true;
    }

    // Runs the other overload on a local copy and writes the copy back; a stored 0 reads as never
    // logged.
    bool may_log(std::atomic<std::int64_t>& last) {
        time_point seen{nanoseconds(last.load())};
        const bool allowed = may_log(seen);
        last.store(seen.time_since_epoch().count());
        return allowed;
    }

    bool trace() const { return category.IsEnabledFor(zor::log::Priority::Trace); }
    bool debug() const { return category.IsEnabledFor(zor::log::Priority::Debug); }

    std::atomic<std::int64_t> audio_rtt{0};
    std::atomic<std::int64_t> video_rtt{0};
    zor::log::Category& category;
    std::atomic<sync_entry*> cached{nullptr};
    std::atomic<sync_entry*> head{nullptr};
    std::atomic<unsigned> count{0};
};

media_stream_synchronizer::media_stream_synchronizer(const std::string& name)
    : m_impl(std::make_unique<impl>(name)) {}

media_stream_synchronizer::~media_stream_synchronizer() = default;

// Only the average is kept; the latest single value is ignored.
void media_stream_synchronizer::on_roundtrip_time(MediaStreamType type, nanoseconds,
                                                  nanoseconds average_rtt) {
    (IsAudio(type) ? m_impl->audio_rtt : m_impl->video_rtt).store(average_rtt.count());
}

// Returns the local time at which the packet's medium starts to play. That is the packet's own
// arrival, unless its stamp fits the reference left by the other medium; then it is a point on the
// reference's time line.
time_point media_stream_synchronizer::get_initial_playback_time(std::uint64_t key,
                                                                MediaStreamType type,
                                                                const Packet& packet,
                                                                std::uint32_t clockRate) {
    sync_entry& e = m_impl->find_or_create(key, packet.arrival_time);
    const bool audio = IsAudio(type);
    const char* medium = audio ? "audio" : "video";

    zor::base::NtpTime rtpTime = zor::base::NtpTime::ZERO_TIME;
    // Converting ticks to time makes stamps of different clock rates comparable: 48000 ticks at 48
    // kHz and 90000 ticks at 90 kHz are both 1 s. The stamp is read as signed, so 4294877296
    // counts as -90000 ticks, or -1 s at 90 kHz.
    rtpTime.AddTicks(static_cast<std::int32_t>(packet.timestamp), clockRate);
    const time_point arrival = packet.arrival_time;

    std::lock_guard lock(e.mutex);
    auto makeReference = [&] {
        e.reference_is_audio = audio;
        e.reference_rtp_timestamp = packet.timestamp;
        e.reference_rtp_time = rtpTime;
        e.reference_local = arrival;
        e.same_base.store(false);
    };

    // Taken by the first packet of a group and by a medium that starts again while its own
    // reference is still unmatched. Once the bases have matched, a restart of either medium goes
    // on to the comparison below.
    if (e.reference_rtp_time == zor::base::NtpTime::ZERO_TIME ||
        (!e.same_base.load() && e.reference_is_audio == audio)) {
        if (m_impl->debug()) {
            m_impl->category.Debug("reset playback timestamps. %s stamp: %u", medium,
                                   packet.timestamp);
        }
        makeReference();
        return arrival;
    }

    // Time between the two stamps by the sender's clock, to be held against the time between the
    // two arrivals.
    const nanoseconds remote(Microseconds(rtpTime - e.reference_rtp_time) * 1000);
    const nanoseconds local = arrival - e.reference_local;
    const nanoseconds tolerance = packet.has_frame_info() || packet.has_active_speaker()
                                      ? std::chrono::seconds(10)
                                      : std::chrono::seconds(2);
    // Stamps with one base advance about as much as the arrivals do. With the 2 s tolerance, 3 s
    // remote against 2.5 s local is accepted, while 700 s against 1 s means unrelated bases, and
    // this packet becomes the new reference.
    if (std::chrono::abs(std::chrono::abs(remote) - std::chrono::abs(local)) > tolerance) {
        if (m_impl->debug()) {
            m_impl->category.Debug(
                "looks like timestamps are not related: remote time diff: %d seconds, local "
                "time diff: %d seconds",
                static_cast<int>(remote.count() / 1000000000),
                static_cast<int>(local.count() / 1000000000));
        }
        makeReference();
        return arrival;
    }
    if (m_impl->debug()) {
        m_impl->category.Debug(
            "looks like the same timestamp base used for streams: remote time diff: %d ms, "
            "local time diff: %d ms, %s stamp: %u, %s stamp: %u",
            Ms(remote), Ms(local), e.reference_is_audio ? "audio" : "video",
            e.reference_rtp_timestamp, medium, packet.timestamp);
    }
    e.same_base.store(true);
    // Uses the sender's spacing instead of the arrival. With a reference that arrived at 100.000 s
    // and a remote difference of 300 ms, a packet arriving at 100.450 s gets 100.300 s, so its
    // extra 150 ms on the way does not shift it against the other medium.
    return e.reference_local + remote;
}

// Returns the delay shared by the group, not this medium's own target. The target is stored so
// that the other medium's calls can take it into account.
nanoseconds media_stream_synchronizer::get_frame_delay(std::uint64_t key, MediaStreamType type,
                                                       nanoseconds averageJitter,
                                                       nanoseconds playbackDelay, bool loss) {
    impl& m = *m_impl;
    sync_entry& e = m.lookup(key);
    side& s = e.side_of(type);
    const bool audio = IsAudio(type);
    const char* name = ToString(type);

    // 1. Loss compensation moves in 10 ms steps at most every 5 s.
    const time_point now = zor::net::SteadyNow();
    // The time is renewed only when the value moves, so after a quiet spell the first loss adds
    // its 10 ms at once. Once raised, the value falls no lower than 10 ms: 30, 20, 10, then it
    // stays.
    if (now - s.last_compensation_change >= kCompensationPeriod) {
        if (loss && s.loss_compensation < kMaximumDelay) {
            s.loss_compensation += kCompensationStep;
            s.last_compensation_change = now;
        } else if (!loss && s.loss_compensation > kCompensationStep) {
            s.loss_compensation -= kCompensationStep;
            s.last_compensation_change = now;
        }
    }

    // 2. The target of this side.
    const nanoseconds rtt(s.rtt.load());
    const nanoseconds current(s.current_frame_delay.load());
    // With a 80 ms round trip, 50 ms jitter, 20 ms playback delay and 10 ms compensation: max(160,
    // 50, 60) + 20 + 10 = 190 ms.
    nanoseconds target = std::max(std::max(2 * rtt, averageJitter), kMinimumDelay) + playbackDelay +
                         s.loss_compensation;
    if (m.trace()) {
        m.category.Trace(
            "immediate %s frame delay: %d ms = std::max(std::max(2 * rtt: %u ms, average "
            "jitter: %u ms), %u ms) + playback delay: %d ms + packet loss compensation: %d ms, "
            "current frame delay: %d ms",
            name, Ms(target), UMs(2 * rtt), UMs(averageJitter), UMs(kMinimumDelay),
            Ms(playbackDelay), Ms(s.loss_compensation), Ms(current));
    }

    // 3. Audio beyond 500 ms settles for one round trip.
    if (audio && target > kMaximumDelay) {
        // With a 250 ms round trip, 40 ms jitter, 20 ms playback delay and 30 ms compensation, 550
        // ms becomes 250 + 20 = 270 ms, and the compensation brings it to 300 ms. The 500 ms cap
        // binds only the compensation: a 600 ms round trip still gives 620 ms.
        target = std::max(std::max(rtt, averageJitter), kMinimumDelay) + playbackDelay;
        if (s.loss_compensation > nanoseconds::zero() && target < kMaximumDelay) {
            target = std::min(target + s.loss_compensation, kMaximumDelay);
        }
    }

    // 4. Video never plays ahead of audio's delay.
    const nanoseconds audioDelay(e.audio.current_frame_delay.load());
    // Audio's value is 0 until audio has stored a target, so video without audio is normally not
    // held back.
    if (!audio && target < audioDelay) {
        target = audioDelay;
        if (m.trace()) {
            m.category.Trace("increase video delay up to audio delay: %d ms", Ms(target));
        }
    }

    // 5. Changes of 10 ms or less are ignored.
    const nanoseconds change = target - current;
    // An unchanged target skips this block but still reaches step 6, which lets the shared delay
    // go on falling towards it call by call.
    if (change != nanoseconds::zero()) {
        // The stored value stays as it was, so slow drift adds up: from 100 ms, a target of 108 is
        // ignored, but a later 112 differs by 12 and is taken.
        if (std::chrono::abs(change) <= kCompensationStep) {
            return nanoseconds(e.synchronized.load());
        }
        s.current_frame_delay.store(target.count());
        if (m.may_log(s.last_log[kNewDelayLog])) {
            if (audio) {
                m.category.Debug(
                    "new %s frame delay: %d ms, average jitter: %u ms, rtt: %u ms, playback "
                    "delay: %d ms, packet loss compensation: %d ms",
                    name, Ms(target), UMs(averageJitter), UMs(rtt), Ms(playbackDelay),
                    Ms(s.loss_compensation));
            } else {
                m.category.Debug(
                    "new %s frame delay: %d ms, average jitter: %u ms, rtt: %u ms, average "
                    "incomplete frames (playback) delay: %d ms, packet loss compensation: %d ms",
                    name, Ms(target), UMs(averageJitter), UMs(rtt), Ms(playbackDelay),
                    Ms(s.loss_compensation));
            }
        }
    }

    // 6. The synchronized delay rises at once and falls in 40 ms steps.
    std::int64_t seen = e.synchronized.load();
    nanoseconds updated;
    // When the other medium changes the shared delay first, the failed exchange reloads `seen` and
    // the whole decision is made again on the new value.
    for (;;) {
        const nanoseconds sync(seen);
        if (target > sync) {
            updated = target;
            // Video alone may not push the delay past 500 ms. A video target of 700 ms gives 500
            // with audio at 300 ms, and 550 with audio at 550 ms.
            if (!audio && target > kMaximumDelay) {
                const nanoseconds audioNow(e.audio.current_frame_delay.load());
                if (audioNow > kMaximumDelay) {
                    updated = audioNow;
                    if (m.trace()) {
                        m.category.Trace("limit video delay with audio delay: %d ms", Ms(updated));
                    }
                } else {
                    updated = kMaximumDelay;
                    if (m.trace()) {
                        m.category.Trace(
                            "limit video delay with max acceptable (500 ms), requested: %d ms",
                            Ms(target));
                    }
                }
            }
        } else if (target == sync || loss) {
            // While packets are being lost the delay may rise but is not lowered.
            return sync;
        } else if (audio && sync <= kMaximumDelay) {
            // Audio lowers the shared delay only from above 500 ms; below that, lowering is left
            // to video.
            if (m.trace()) {
                m.category.Trace("current delay is still acceptable: %d ms", Ms(sync));
            }
            return sync;
        } else if (sync - target < kDecreaseStep) {
            // A gap smaller than the step is left alone, so a step never ends below the target:
            // 200 ms stays for a target of 170 but drops to 160 for a target of 160.
            if (m.trace()) {
                m.category.Trace("requested delay %d ms is too less to adjust, use current: %d ms",
                                 Ms(target), Ms(sync));
            }
            return sync;
        } else {
            // One step per call: for a target of 200 ms, 300 goes to 260, then 220, and stays
            // there.
            updated = sync - kDecreaseStep;
            if (m.trace()) {
                m.category.Trace("delay will be decreased by step (40 ms)");
            }
        }
        // Reached when a capped video target equals the present delay; returning here avoids a log
        // line and keeps the samples.
        if (updated == sync) {
            return sync;
        }
        if (e.synchronized.compare_exchange_weak(seen, updated.count())) {
            break;
        }
    }

    // 7. A new delay invalidates the immediate samples of both media.
    if (m.may_log(e.last_sync_log)) {
        m.category.Debug("new synchronized frame delay: %d ms", Ms(updated));
    }
    // With a common base the samples are not used, so there is nothing to discard.
    if (!e.same_base.load()) {
        e.audio.clear_sample();
        e.video.clear_sample();
    }
    return updated;
}

// For an unknown key this is the delay of the key-0 group, which starts at 60 ms.
nanoseconds media_stream_synchronizer::get_current_frame_delay(std::uint64_t key) {
    return nanoseconds(m_impl->lookup(key).synchronized.load());
}

// Returns how much longer this medium should wait to match the other, or zero. It never asks for
// earlier playout: the medium with the shorter delay is the one that gets a correction, in its own
// calls.
nanoseconds media_stream_synchronizer::get_immediate_adjust(std::uint64_t key, MediaStreamType type,
                                                            time_point arrival,
                                                            time_point playout) {
    impl& m = *m_impl;
    sync_entry& e = m.lookup(key);
    // With a common base the initial playback times already line the media up.
    if (e.same_base.load()) {
        return nanoseconds::zero();
    }
    constexpr milliseconds kLongest(2147483647);
    // Times before the creation would wrap when cast to unsigned, and longer spans, beyond about
    // 24.8 days, would not fit the int used in the log lines.
    if (arrival < e.creation || playout < e.creation || arrival - e.creation > kLongest ||
        playout - e.creation > kLongest) {
        return nanoseconds::zero();
    }
    const bool audio = IsAudio(type);
    side& s = e.side_of(type);
    side& other = e.other_of(type);

    const auto arrivalMs = static_cast<std::uint32_t>((arrival - e.creation) / milliseconds(1));
    const auto playoutMs = static_cast<std::uint32_t>((playout - e.creation) / milliseconds(1));
    // Stored before the other medium is looked at, and even if that one has no sample yet, so that
    // its next call finds this one.
    s.sample_arrival.store(arrivalMs);
    s.sample_playout.store(playoutMs);
    const std::int64_t own = static_cast<std::int64_t>(playoutMs) - arrivalMs;

    const std::uint32_t otherArrival = other.sample_arrival.load();
    const std::uint32_t otherPlayout = other.sample_playout.load();
    if (otherArrival != 0 && otherPlayout != 0) {
        const std::int64_t theirs = static_cast<std::int64_t>(otherPlayout) - otherArrival;
        const std::int64_t audioDelay = audio ? own : theirs;
        const std::int64_t videoDelay = audio ? theirs : own;
        if (m.may_log(s.last_log[kDelaysLog])) {
            m.category.Debug("audio frame delay: %d ms, video frame delay: %d ms, diff: %d ms",
                             static_cast<int>(audioDelay), static_cast<int>(videoDelay),
                             static_cast<int>(audioDelay - videoDelay));
        }
        if (std::llabs(static_cast<std::int64_t>(playoutMs) - otherArrival) <= 40) {
            // Positive when the other medium is held longer. With 120 ms here and 200 ms there the
            // result is 80; the sample that brings the counter to five returns 80 ms.
            const std::int64_t behind = theirs - own;
            if (behind >= 60) {
                if (++s.adjust_counter >= 5) {
                    // The next adjustment has to gather its evidence anew.
                    s.adjust_counter = 0;
                    if (m.may_log(s.last_log[kAdjustLog])) {
                        if (audio) {
                            m.category.Debug("adjust audio playout: %d ms",
                                             static_cast<int>(behind));
                        } else {
                            m.category.Debug("adjust video playout: %d ms",
                                             static_cast<int>(behind));
                        }
                    }
                    return milliseconds(behind);
                }
            } else if (s.adjust_counter > 0) {
                // One good sample takes back one bad one instead of clearing the count, so a
                // lasting offset with a few outliers still gets corrected.
                --s.adjust_counter;
            }
        }
    } else if (m.trace()) {
        if (audio) {
            m.category.Trace("audio frame delay: %d ms, video frame delay: -- ms",
                             static_cast<int>(own));
        } else {
            m.category.Trace("audio frame delay: -- ms, video frame delay: %d ms",
                             static_cast<int>(own));
        }
    }
    return nanoseconds::zero();
}

}  // namespace zor::medialib
