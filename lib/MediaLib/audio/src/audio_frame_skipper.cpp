#include "zor/medialib/audio_frame_skipper.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/audio_buffer.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {

namespace {
constexpr const char* kFilterName = "audio_frame_skipper";
constexpr std::chrono::nanoseconds kSlowSend{20000000};
// The frame length of nearly every call: the clock a skipper holds before
// its media is known.
constexpr std::chrono::nanoseconds kUsualInterval{20000000};

// The clock thread of every skipper with one frame length that has no
// playout clock of that pace: each tick re-emits one frame of each started
// skipper, so ten calls wake one thread once per frame instead of ten.
class SharedSkipperClock {
public:
    explicit SharedSkipperClock(std::chrono::nanoseconds interval)
        : m_clock(
              std::make_shared<DispatcherClock>(zor::base::Thread::Highest, "AudioFrameSkipper")) {
        m_clock->set_interval(interval);
    }

    // The clock of that interval, made when no skipper holds one.
    static std::shared_ptr<SharedSkipperClock> For(std::chrono::nanoseconds interval) {
        // Never destroyed: skippers may outlive static destruction.
        static std::mutex& mutex = *new std::mutex;
        static auto& clocks =
            *new std::map<std::chrono::nanoseconds::rep, std::weak_ptr<SharedSkipperClock>>;
        std::lock_guard lock(mutex);
        for (auto it = clocks.begin(); it != clocks.end();) {
            it = it->second.expired() ? clocks.erase(it) : std::next(it);
        }
        auto& slot = clocks[interval.count()];
        auto clock = slot.lock();
        if (!clock) {
            clock = std::make_shared<SharedSkipperClock>(interval);
            slot = clock;
        }
        return clock;
    }

    zor::net::IOChannelDispatcher* dispatcher() { return m_clock->GetDispatcher(); }

    // On the clock's thread. The clock runs while it has members.
    void Join(media_clock_listener* member) {
        if (m_members.insert(member).second) {
            m_clock->Subscribe(member);
            if (m_members.size() == 1) {
                m_clock->Enable();
            }
        }
    }
    void Leave(media_clock_listener* member) {
        if (m_members.erase(member) != 0) {
            m_clock->Unsubscribe(member);
            if (m_members.empty()) {
                m_clock->Disable();
            }
        }
    }

private:
    std::shared_ptr<DispatcherClock> m_clock;
    std::set<media_clock_listener*> m_members;
};

// The clock a skipper re-emits on: the playout clock, or a shared one.
struct Ticker {
    std::shared_ptr<MediaClock> playout;
    std::shared_ptr<SharedSkipperClock> shared;

    explicit operator bool() const { return playout || shared; }
    bool operator==(const Ticker&) const = default;

    zor::net::IOChannelDispatcher* dispatcher() const {
        return playout ? playout->GetDispatcher() : shared->dispatcher();
    }
    void Join(media_clock_listener* member) const {
        if (playout) {
            playout->Subscribe(member);
        } else {
            shared->dispatcher()->SyncCall([this, member] { shared->Join(member); });
        }
    }
    void Leave(media_clock_listener* member) const {
        if (playout) {
            playout->Unsubscribe(member);
        } else {
            shared->dispatcher()->SyncCall([this, member] { shared->Leave(member); });
        }
    }
};

}  // namespace

class audio_frame_skipper::impl
    : public filter_with_out_pin<filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                                 PutBufferOutputPin>,
      public media_clock_listener {
public:
    impl() : m_category(zor::log::Category::GetInstance("medialib.audio.frame.skipper")) {}

    ~impl() override {
        // A started skipper that was never stopped still gets ticks.
        Part();
    }

    const char* GetFilterName() const override { return kFilterName; }

    PutBufferPin& input() { return in_pin; }
    zor::net::IOChannelDispatcher* dispatcher() { return Chosen().dispatcher(); }
    PutBufferOutputPin& output() { return out_pin; }

    void SetPlayoutClock(std::shared_ptr<MediaClock> clock) {
        {
            std::lock_guard lock(m_mutex);
            if (m_playout == clock) {
                return;
            }
            m_playout = std::move(clock);
        }
        Rechoose();
    }

    Error OnMediaChange(IMediaPin*, const Media& media) override {
        const auto* audio = dynamic_cast<const AudioMedia*>(&media);
        // Rate and frame length of zero would give no clock interval.
        if (audio == nullptr || audio->format != AudioMedia::PCM_S16LE || audio->clock_rate == 0 ||
            audio->ticks_per_frame == 0) {
            return Error::MediaNotSupported;
        }
        {
            std::lock_guard lock(m_mutex);
            m_media.reset(audio->Clone());
            m_frame = std::chrono::nanoseconds(std::uint64_t(audio->ticks_per_frame) *
                                               1000000000ull / audio->clock_rate);
        }
        Rechoose();
        return out_pin.OnMediaChange(media);
    }

    Error OnStart(IMediaPin*) override {
        std::shared_ptr<audio_buffer> buffer;
        {
            std::lock_guard lock(m_mutex);
            if (m_media) {
                buffer = std::make_shared<audio_buffer>(0, m_media->clock_rate,
                                                        m_media->ticks_per_frame, 50, 2);
            }
            m_buffer = buffer;
        }
        if (!buffer) {
            return out_pin.OnStart();
        }
        const Ticker ticker = Chosen();
        return ticker.dispatcher()->SyncCall([this, &ticker] {
            // Joining twice is one membership: one frame per tick.
            Rejoin(ticker);
            return out_pin.OnStart();
        });
    }

    void OnStop(IMediaPin*) override {
        std::shared_ptr<audio_buffer> buffer;
        Ticker joined;
        {
            std::lock_guard lock(m_mutex);
            buffer.swap(m_buffer);
            joined = m_joined;
        }
        if (!buffer || !joined) {
            out_pin.OnStop();
            return;
        }
        joined.dispatcher()->SyncCall([this] {
            Part();
            out_pin.OnStop();
        });
    }

    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        if (block == nullptr) {
            return Error::InvalidInput;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_buffer) {
                const int result =
                    m_buffer->on_frame(reinterpret_cast<const std::int16_t*>(block->data),
                                       block->length / 2, block->audio_level & 0x7F);
                return result == 0 ? Error::Success : Error::NotPassedOn;
            }
        }
        return out_pin.OnFrame(block);
    }

    void on_media_clock_event(media_clock_time_point t) override {
        std::shared_ptr<audio_buffer> buffer;
        {
            std::lock_guard lock(m_mutex);
            if (!m_buffer || !m_buffer->on_load(false)) {
                return;
            }
            buffer = m_buffer;
        }
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(const_cast<float*>(buffer->output_frame()));
        block.length = buffer->frame_length() * 2;
        block.time = t.time_since_epoch().count();
        block.audio_level = buffer->current_level();
        block.flags = MEMBLK_FLAG_AUDIO_LEVEL;
        if (!m_category.IsEnabledFor(zor::log::Priority::Notice)) {
            out_pin.OnFrame(&block);
            return;
        }
        const auto start = zor::base::MonotonicNow();
        out_pin.OnFrame(&block);
        const auto took = zor::base::MonotonicNow() - start;
        if (took > kSlowSend) {
            m_category.Notice(
                "%s took too long (%u ms)", "on_media_clock_event",
                static_cast<unsigned>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }
    }

private:
    // The clock for the current frame length and playout clock, chosen on
    // first need: a skipper whose playout clock keeps its pace never makes a
    // shared clock thread.
    Ticker Chosen() {
        std::shared_ptr<MediaClock> playout;
        std::chrono::nanoseconds frame;
        {
            std::lock_guard lock(m_mutex);
            if (m_ticker) {
                return m_ticker;
            }
            playout = m_playout;
            frame = m_frame;
        }
        // Asked outside the lock: the clock may answer on its own thread.
        Ticker chosen;
        if (playout && playout->get_interval() == frame) {
            chosen.playout = std::move(playout);
        } else {
            chosen.shared = SharedSkipperClock::For(frame);
        }
        std::lock_guard lock(m_mutex);
        if (!m_ticker) {
            m_ticker = std::move(chosen);
        }
        return m_ticker;
    }

    // After the frame length or the playout clock changed: a started skipper
    // leaves its clock before the new one ticks for it.
    void Rechoose() {
        bool running;
        {
            std::lock_guard lock(m_mutex);
            m_ticker = {};
            running = m_buffer != nullptr;
        }
        if (running) {
            Rejoin(Chosen());
        }
    }

    void Rejoin(const Ticker& next) {
        Ticker previous;
        {
            std::lock_guard lock(m_mutex);
            if (m_joined == next) {
                return;
            }
            previous = std::exchange(m_joined, next);
        }
        if (previous) {
            previous.Leave(this);
        }
        next.Join(this);
    }

    void Part() {
        Ticker previous;
        {
            std::lock_guard lock(m_mutex);
            previous = std::exchange(m_joined, Ticker{});
        }
        if (previous) {
            previous.Leave(this);
        }
    }

    std::mutex m_mutex;
    std::shared_ptr<audio_buffer> m_buffer;
    std::shared_ptr<MediaClock> m_playout;
    std::chrono::nanoseconds m_frame = kUsualInterval;
    // The clock chosen for m_frame and m_playout (empty until needed), and
    // the one this skipper is a member of while started.
    Ticker m_ticker;
    Ticker m_joined;
    std::unique_ptr<AudioMedia> m_media;
    zor::log::Category& m_category;
};

audio_frame_skipper::audio_frame_skipper() : m_impl(std::make_unique<impl>()) {
    AddPin(IN_PIN_NAME, &m_impl->input());
    AddPin(OUT_PIN_NAME, &m_impl->output());
}

audio_frame_skipper::~audio_frame_skipper() = default;

void audio_frame_skipper::SetPlayoutClock(std::shared_ptr<MediaClock> clock) {
    m_impl->SetPlayoutClock(std::move(clock));
}

zor::net::IOChannelDispatcher* audio_frame_skipper::GetDispatcherForTest() {
    return m_impl->dispatcher();
}

const char* audio_frame_skipper::GetFilterName() const {
    return kFilterName;
}

}  // namespace zor::medialib
