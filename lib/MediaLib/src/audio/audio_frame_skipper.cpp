#include "zor/medialib/audio_frame_skipper.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>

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

// The clock thread of every skipper with one frame length: each tick
// re-emits one frame of each started skipper, so ten calls wake one thread
// once per frame instead of ten.
class SharedSkipperClock {
public:
    explicit SharedSkipperClock(std::chrono::nanoseconds interval)
        : m_clock(
              std::make_shared<DispatcherClock>(zor::base::Thread::Highest, "AudioFrameSkipper")) {
        // The clock thread reads the interval when it arms.
        m_clock->GetDispatcher()->SyncCall([this, interval] { m_clock->set_interval(interval); });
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

}  // namespace

class audio_frame_skipper::impl
    : public filter_with_out_pin<filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                                 PutBufferOutputPin>,
      public media_clock_listener {
public:
    impl()
        : m_clock(SharedSkipperClock::For(kUsualInterval)),
          m_category(zor::log::Category::GetInstance("medialib.audio.frame.skipper")) {}

    ~impl() override {
        // A started skipper that was never stopped still gets ticks.
        auto clock = Clock();
        clock->dispatcher()->SyncCall([this, &clock] { clock->Leave(this); });
    }

    const char* GetFilterName() const override { return kFilterName; }

    PutBufferPin& input() { return in_pin; }
    zor::net::IOChannelDispatcher* dispatcher() { return Clock()->dispatcher(); }
    PutBufferOutputPin& output() { return out_pin; }

    Error OnMediaChange(IMediaPin*, const Media& media) override {
        const auto* audio = dynamic_cast<const AudioMedia*>(&media);
        // Rate and frame length of zero would give no clock interval.
        if (audio == nullptr || audio->format != AudioMedia::PCM_S16LE || audio->clock_rate == 0 ||
            audio->ticks_per_frame == 0) {
            return Error::MediaNotSupported;
        }
        m_media.reset(audio->Clone());
        const std::chrono::nanoseconds interval(std::uint64_t(audio->ticks_per_frame) *
                                                1000000000ull / audio->clock_rate);
        auto next = SharedSkipperClock::For(interval);
        std::shared_ptr<SharedSkipperClock> previous;
        bool running;
        {
            std::lock_guard lock(m_mutex);
            running = m_buffer != nullptr;
            if (next != m_clock) {
                previous = m_clock;
                m_clock = next;
            }
        }
        if (previous && running) {
            // Off the old clock before the new one ticks for it.
            previous->dispatcher()->SyncCall([this, &previous] { previous->Leave(this); });
            next->dispatcher()->SyncCall([this, &next] { next->Join(this); });
        }
        return out_pin.OnMediaChange(media);
    }

    Error OnStart(IMediaPin*) override {
        if (!m_media) {
            {
                std::lock_guard lock(m_mutex);
                m_buffer.reset();
            }
            return out_pin.OnStart();
        }
        auto buffer =
            std::make_shared<audio_buffer>(0, m_media->clock_rate, m_media->ticks_per_frame, 50, 2);
        std::shared_ptr<SharedSkipperClock> clock;
        {
            std::lock_guard lock(m_mutex);
            m_buffer = std::move(buffer);
            clock = m_clock;
        }
        return clock->dispatcher()->SyncCall([this, &clock] {
            // Joining twice is one membership: one frame per tick.
            clock->Join(this);
            return out_pin.OnStart();
        });
    }

    void OnStop(IMediaPin*) override {
        std::shared_ptr<audio_buffer> buffer;
        std::shared_ptr<SharedSkipperClock> clock;
        {
            std::lock_guard lock(m_mutex);
            buffer.swap(m_buffer);
            clock = m_clock;
        }
        if (!buffer) {
            out_pin.OnStop();
            return;
        }
        clock->dispatcher()->SyncCall([this, &clock] {
            clock->Leave(this);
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
    std::shared_ptr<SharedSkipperClock> Clock() {
        std::lock_guard lock(m_mutex);
        return m_clock;
    }

    std::mutex m_mutex;
    std::shared_ptr<audio_buffer> m_buffer;
    // The clock of the current frame length (replaced on a media change).
    std::shared_ptr<SharedSkipperClock> m_clock;
    std::unique_ptr<AudioMedia> m_media;
    zor::log::Category& m_category;
};

audio_frame_skipper::audio_frame_skipper() : m_impl(std::make_unique<impl>()) {
    AddPin(IN_PIN_NAME, &m_impl->input());
    AddPin(OUT_PIN_NAME, &m_impl->output());
}

audio_frame_skipper::~audio_frame_skipper() = default;

zor::net::IOChannelDispatcher* audio_frame_skipper::GetDispatcherForTest() {
    return m_impl->dispatcher();
}

const char* audio_frame_skipper::GetFilterName() const {
    return kFilterName;
}

}  // namespace zor::medialib
