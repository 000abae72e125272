#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/active_speaker_analyzer.h"

namespace zor::base {
class SettingsIO;
}

namespace zor::log {
class Category;
}

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::medialib {

class audio_buffer;
class conference_dtmf_events_listener;
class DispatcherClock;
class shared_media_clock_balancer;

// Mixes N-party audio (48 kHz mono, 20 ms frames) into one output per
// listener: the N loudest others at full gain, every other non-quiet party
// 10 dB down, never the listener itself. Inbound parties deliver on their own
// threads into a buffer each; the mixer's media clock mixes every 20 ms.
// Must be owned by a shared pointer: queued clock work and the clock's
// subscription keep it alive while outputs are connected.
class AudioMixer : public filter_with_out_pin<filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                                              PutBufferOutputPin>,
                   public media_clock_listener,
                   public std::enable_shared_from_this<AudioMixer> {
public:
    static constexpr std::uint32_t kSampleRate = 48000;
    static constexpr std::uint32_t kFrameSamples = 960;
    // -10 dB.
    static constexpr float kBlend = 0.31622776f;

    struct inbound_participant;
    struct outbound_participant;
    class encoding_thread_pool;

    // Two-party recorder form: N = 3, no comfort noise, mixes on the clock
    // thread.
    AudioMixer();
    // Conference form: settings, encoder threads, comfort noise, active
    // speaker (analyzer may be null).
    AudioMixer(std::uint32_t id, const zor::base::SettingsIO& settings,
               const std::shared_ptr<sfu::active_speaker_analyzer>& analyzer,
               conference_dtmf_events_listener* listener);
    ~AudioMixer() override;

    const char* GetFilterName() const override { return "AudioMixer"; }

    static std::uint32_t get_sample_rate() { return kSampleRate; }

    void connect_inbound(std::uint32_t channel, PutBufferOutputPin* source, bool local_input,
                         bool local_output, bool output_to_conf);
    void update_inbound(std::uint32_t channel, bool local_output, bool output_to_conf);
    void disconnect_inbound(std::uint32_t channel);

    // Queued to the clock thread; returns at once.
    void connect_outbound(std::uint32_t channel, PutBufferPin* sink, bool local);
    // Returns after the work has run on the clock thread.
    void disconnect_outbound(std::uint32_t channel);
    // The clock-thread halves of the two calls above.
    void connect_outbound_connect_outbound_sync(std::uint32_t channel, PutBufferPin* sink,
                                                bool local);
    void disconnect_outbound_disconnect_outbound_sync(std::uint32_t channel);

    bool connect_viewer_for_inbound(std::uint32_t channel, PutBufferPin* listener);
    bool disconnect_viewer_from_inbound(std::uint32_t channel);

    // The caller holds the participants mutex.
    std::shared_ptr<inbound_participant> get_participant_by_pin(const IMediaPin* pin);

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    void on_media_clock_event(media_clock_time_point t) override;

    // The clock's dispatcher (tests wait on it after moving the clock).
    zor::net::IOChannelDispatcher* GetDispatcherForTest();

private:
    struct loud_entry {
        inbound_participant* participant;
        std::uint8_t level;
    };
    struct noise_generator {
        std::uint32_t x, y, z, w;
        std::uint32_t next();
        // About normal, mean 0, deviation 1, in [-6, 6).
        float gaussian();
    };

    void playout(media_clock_time_point t);
    // Takes one frame from a participant whose mutex the caller holds.
    void take_frame(inbound_participant& p, float* local_sum, float* conf_sum, bool& local_used,
                    bool& conf_used, bool& sounding);
    static void emit(outbound_participant& out, float* work, media_clock_time_point t,
                     std::uint64_t active_speaker);
    void start_output(const std::shared_ptr<outbound_participant>& out);
    void subscribe_clock();
    void unsubscribe_clock();

    std::unordered_map<std::uint32_t, std::shared_ptr<inbound_participant>> m_inbound;
    std::unordered_map<std::uint32_t, std::shared_ptr<outbound_participant>> m_outbound;
    // Written on the clock thread, read by producers.
    std::atomic<bool> m_running{false};
    std::vector<loud_entry> m_loud;
    std::vector<std::shared_ptr<inbound_participant>> m_snapshot;
    std::vector<inbound_participant*> m_pending;
    std::vector<inbound_participant*> m_skipped;
    std::unordered_map<const IMediaPin*, std::shared_ptr<inbound_participant>> m_pinIndex;
    conference_dtmf_events_listener* m_dtmfListener = nullptr;
    std::shared_ptr<DispatcherClock> m_clock;
    std::mutex m_participantsMutex;
    std::unique_ptr<shared_media_clock_balancer> m_balancer;
    std::unique_ptr<encoding_thread_pool> m_pool;
    std::uint32_t m_mixCount = 3;
    std::unique_ptr<noise_generator> m_noise;
    float m_noiseVolume = 0.0f;
    std::shared_ptr<sfu::active_speaker_analyzer> m_analyzer;
    zor::log::Category& m_category;
    std::mutex m_pinsMutex;
    // The clock thread: outbound map, loud list, snapshot.
    zor::base::SequenceGuard m_sequence;
    // Work queued on encoder threads.
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib
