/*
 * Mixes 20 ms frames from the inbound channels into one stream per outbound channel, leaving a
 * loud participant's own voice out of its mix. OnFrame stores incoming frames in the participant's
 * buffer; on the clock thread, playout takes at most one frame from each buffer, builds the sums
 * and hands each output its mix; emit turns that into 16-bit samples, on an encoder thread when
 * there is a pool. m_participantsMutex guards the inbound maps, and each participant has its own
 * mutex. The first output starts the clock and the last one to leave stops it.
 */
#include "zor/medialib/AudioMixer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/SampleArrays.h"
#include "zor/medialib/audio_buffer.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/shared_media_clock_balancer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/IOChannelDispatcherPool.h"
#include "zor/platform/AlignedMemory.h"

namespace zor::medialib {

namespace {

constexpr std::chrono::nanoseconds kTick{20000000};
constexpr std::uint32_t kFrameBytes = AudioMixer::kFrameSamples * 2;
// 50 quiet frames of 20 ms: one second without speech.
constexpr std::uint32_t kSttQuietFrames = 49;

std::string Numbered(const char* format, std::uint32_t n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

const AudioMedia& MixMedia() {
    // Initialized once, even when several encoder threads get here at the same time.
    static const AudioMedia media(1, AudioMixer::kSampleRate, AudioMixer::kFrameSamples,
                                  AudioMedia::PCM_S16LE);
    return media;
}

float* NewWorkBuffer() {
    return reinterpret_cast<float*>(
        zor::platform::AlignedMalloc(AudioMixer::kFrameSamples * sizeof(float)));
}

}  // namespace

// State of one input channel. The mutex guards the buffer, the pins and the output flags. The maps
// and playout's snapshot hold it by shared_ptr, so a disconnect cannot free it while another
// thread still works on it.
struct AudioMixer::inbound_participant {
    inbound_participant(AudioMixer& mixer, std::uint32_t ch, bool localInput, bool localOutput,
                        bool toConf)
        : channel(ch),
          buffer(ch, kSampleRate, kFrameSamples, 50, 2),
          _in_pin(&mixer),
          listener_pin(&mixer),
          local_input(localInput),
          local_output(localOutput),
          output_to_conf(toConf) {}

    std::uint32_t channel;
    audio_buffer buffer;
    PutBufferPin _in_pin;
    PutBufferOutputPin listener_pin;
    // Set at construction only: a local input goes straight into the local sums and takes no part
    // in the choice of the loudest.
    bool local_input;
    bool local_output;
    bool output_to_conf;
    std::mutex mutex;
    // The frame of this tick, copied out of the buffer on the clock thread
    // so that mixing runs without the participant's lock.
    alignas(64) std::array<float, kFrameSamples> mix_frame{};
};

// State of one output channel. Without a dispatcher its pin is used on the clock thread, otherwise
// on the dispatcher's thread.
struct AudioMixer::outbound_participant {
    outbound_participant(AudioMixer& mixer, std::uint32_t ch, bool isLocal)
        : channel(ch), output_pin(&mixer), local(isLocal) {}
    ~outbound_participant() { zor::platform::AlignedFree(work.load()); }

    // One spare mix buffer. Playout takes it by exchange and emit puts it back, so a tick usually
    // allocates nothing.
    std::atomic<float*> work{nullptr};
    std::uint32_t channel;
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
    bool started = false;
    PutBufferOutputPin output_pin;
    bool local;
};

class AudioMixer::encoding_thread_pool : public zor::net::IOChannelDispatcherPool {
public:
    encoding_thread_pool(std::uint32_t id, const zor::base::SettingsIO& settings)
        : IOChannelDispatcherPool("AudioMixerEncodingPool",
                                  settings.ReadInt("AudioMixerParticipantsPerThread", 1, 8, 4), 1),
          m_id(id) {}
    ~encoding_thread_pool() override = default;

protected:
    void createDispatcher() override {
        std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher =
            zor::net::IOChannelDispatcher::Create(Numbered("AudioMixerEncoder(%u)", m_id),
                                                  zor::base::Thread::Highest);
        AddSlot(std::move(dispatcher));
    }

private:
    std::uint32_t m_id;
};

// Xorshift with 128 bits of state: each call moves the words down by one and makes a new w. Four
// zeros would yield zero forever, so the seed must not be all zero.
std::uint32_t AudioMixer::noise_generator::next() {
    const std::uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

float AudioMixer::noise_generator::gaussian() {
    // Twelve uniforms of 28 bits: their sum is about normal with mean 6.
    std::uint32_t sum = 0;
    // The shift keeps the sum inside 32 bits: 12 * (2^28 - 1) is 3221225460, below 2^32. Dividing
    // by 2^28 gives 0 to 12, so the result lies between -6 and 6 with a standard deviation near 1.
    for (int i = 0; i < 12; ++i) {
        sum += next() >> 4;
    }
    return static_cast<float>(double(sum) * (1.0 / 268435456.0) - 6.0);
}

// Plain mixer without pool, noise or analyzer: outputs are connected and fed right on the clock
// thread.
AudioMixer::AudioMixer()
    : m_clock(std::make_shared<DispatcherClock>(zor::base::Thread::Highest, "AudioMixer")),
      m_category(zor::log::Category::GetInstance("medialib.audio.mixer")) {
    m_clock->set_interval(kTick);
    // m_outbound has no mutex; the sequence checks hold connect, disconnect and playout to this
    // one thread.
    m_sequence.Bind(m_clock->GetDispatcher());
}

AudioMixer::AudioMixer(std::uint32_t id, const zor::base::SettingsIO& settings,
                       const std::shared_ptr<sfu::active_speaker_analyzer>& analyzer,
                       conference_dtmf_events_listener* listener)
    : m_category(zor::log::Category::GetInstance("medialib.audio.mixer")) {
    const int perClock = settings.ReadInt("AudioMixerParticipantsPerMediaClock", 1, 32, 16);
    m_balancer = std::make_unique<shared_media_clock_balancer>(
        perClock, zor::base::Thread::AboveNormal, Numbered("AudioInbound(%u)", id), true);
    m_pool = std::make_unique<encoding_thread_pool>(id, settings);
    m_mixCount =
        static_cast<std::uint32_t>(settings.ReadInt("AudioNumParticipantsToMix", 1, 20, 3));
    // Fixed seeds, so each mixer produces the same noise sequence.
    m_noise = std::make_unique<noise_generator>(
        noise_generator{123456789u, 362436069u, 521288629u, 88675123u});
    // Serves as the standard deviation in sample units, before kBlend is applied; 0 turns the
    // noise off.
    m_noiseVolume =
        static_cast<float>(settings.ReadInt("AudioMixerComfortNoiseVolume", 0, 2147483647, 100));
    m_analyzer = analyzer;
    m_dtmfListener = listener;
    m_clock = std::make_shared<DispatcherClock>(zor::base::Thread::Highest,
                                                Numbered("AudioOutbound(%u)", id));
    m_clock->set_interval(kTick);
    m_sequence.Bind(m_clock->GetDispatcher());
}

AudioMixer::~AudioMixer() {
    // Queued mixes are dropped; one in progress on an encoder thread ends
    // before the pins it uses go.
    m_safety.SetNotAlive();
    zor::net::IOChannelDispatcher* current = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    for (auto& [channel, out] : m_outbound) {
        // The current thread needs no wait, as no mix can be in progress on it while this runs.
        if (out->dispatcher && out->dispatcher.get() != current) {
            out->dispatcher->SyncCall([] {});
        }
    }
}

zor::net::IOChannelDispatcher* AudioMixer::GetDispatcherForTest() {
    return m_clock->GetDispatcher();
}

void AudioMixer::subscribe_clock() {
    // The subscription shares the mixer's ownership.
    m_clock->Subscribe(std::shared_ptr<media_clock_listener>(
        shared_from_this(), static_cast<media_clock_listener*>(this)));
    m_clock->Enable();
}

void AudioMixer::unsubscribe_clock() {
    m_clock->Disable();
    m_clock->Unsubscribe(std::shared_ptr<media_clock_listener>(
        shared_from_this(), static_cast<media_clock_listener*>(this)));
}

// The caller holds m_participantsMutex; the returned pointer keeps the participant alive after
// that lock is gone.
std::shared_ptr<AudioMixer::inbound_participant> AudioMixer::get_participant_by_pin(
    const IMediaPin* pin) {
    auto it = m_pinIndex.find(pin);
    if (it == m_pinIndex.end()) {
        m_category.Error("pin %p not found!", static_cast<const void*>(pin));
        return nullptr;
    }
    return it->second;
}

void AudioMixer::connect_inbound(std::uint32_t channel, PutBufferOutputPin* source,
                                 bool local_input, bool local_output, bool output_to_conf) {
    zor::log::FlfTrace trace(m_category, "connect_inbound",
                             "channel %u, local_input %u, local_output %u, output_to_conf %u",
                             channel, unsigned(local_input), unsigned(local_output),
                             unsigned(output_to_conf));
    std::unique_lock lock(m_participantsMutex);
    auto& slot = m_inbound[channel];
    // A channel that is already known keeps its buffer and flags; just its source is connected
    // again.
    if (!slot) {
        slot = std::make_shared<inbound_participant>(*this, channel, local_input, local_output,
                                                     output_to_conf);
    }
    std::shared_ptr<inbound_participant> p = slot;
    {
        std::lock_guard pins(m_pinsMutex);
        AddPin(Numbered("in%u", channel), &p->_in_pin, true);
    }
    m_pinIndex[&p->_in_pin] = p;
    // The participant is locked before the list lock is let go, so no other thread can slip in
    // between, and connect then runs without the list lock. The other inbound methods follow the
    // same order.
    std::lock_guard participant(p->mutex);
    lock.unlock();
    p->_in_pin.set_owner(this);
    (void)p->_in_pin.connect(source);
}

void AudioMixer::update_inbound(std::uint32_t channel, bool local_output, bool output_to_conf) {
    std::unique_lock lock(m_participantsMutex);
    auto it = m_inbound.find(channel);
    if (it == m_inbound.end()) {
        return;
    }
    std::shared_ptr<inbound_participant> p = it->second;
    std::lock_guard participant(p->mutex);
    lock.unlock();
    p->local_output = local_output;
    p->output_to_conf = output_to_conf;
}

void AudioMixer::disconnect_inbound(std::uint32_t channel) {
    zor::log::FlfTrace trace(m_category, "disconnect_inbound", "channel %u", channel);
    std::unique_lock lock(m_participantsMutex);
    auto it = m_inbound.find(channel);
    // A channel never connected has nothing to take apart.
    if (it == m_inbound.end()) {
        return;
    }
    std::shared_ptr<inbound_participant> p = it->second;
    // Frames that arrive from here on find no participant and are refused; the participant's lock
    // below waits for one already being stored.
    m_pinIndex.erase(&p->_in_pin);
    m_inbound.erase(it);
    {
        std::lock_guard pins(m_pinsMutex);
        RemovePin(Numbered("in%u", channel));
    }
    std::lock_guard participant(p->mutex);
    lock.unlock();
    (void)p->_in_pin.connect(nullptr);
}

// Runs later on the clock thread, so sink must stay valid until disconnect_outbound returns.
// shared_from_this requires that a shared_ptr owns the mixer, and it keeps the mixer alive until
// the task has run.
void AudioMixer::connect_outbound(std::uint32_t channel, PutBufferPin* sink, bool local) {
    m_clock->post_to_media_clock_thread([self = shared_from_this(), channel, sink, local] {
        self->connect_outbound_connect_outbound_sync(channel, sink, local);
    });
}

void AudioMixer::connect_outbound_connect_outbound_sync(std::uint32_t channel, PutBufferPin* sink,
                                                        bool local) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto& slot = m_outbound[channel];
    const bool created = !slot;
    if (created) {
        slot = std::make_shared<outbound_participant>(*this, channel, local);
    }
    std::shared_ptr<outbound_participant> out = slot;
    {
        std::lock_guard pins(m_pinsMutex);
        AddPin(Numbered("out%u", channel), &out->output_pin, true);
    }
    if (m_pool && !out->dispatcher) {
        out->dispatcher = m_pool->GetDispatcher();
    }
    if (out->dispatcher) {
        // Queued on the encoder thread ahead of the start and the frames that playout posts there,
        // so the pin is connected before it is used.
        out->dispatcher->Post(m_safety.Guard([out, sink] { (void)out->output_pin.connect(sink); }));
    } else {
        (void)out->output_pin.connect(sink);
    }
    // Only a new channel counts: connecting the sole output again must not subscribe a second
    // time.
    if (created && m_outbound.size() == 1) {
        m_running.store(true, std::memory_order_release);
        subscribe_clock();
    }
}

void AudioMixer::disconnect_outbound(std::uint32_t channel) {
    // Waits for the clock thread, so the sink is no longer used once this returns.
    m_clock->GetDispatcher()->SyncCall(
        [this, channel] { disconnect_outbound_disconnect_outbound_sync(channel); });
}

void AudioMixer::disconnect_outbound_disconnect_outbound_sync(std::uint32_t channel) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto it = m_outbound.find(channel);
    if (it == m_outbound.end()) {
        return;
    }
    std::shared_ptr<outbound_participant> out = it->second;
    m_outbound.erase(it);
    // The subscription may hold the last reference to the mixer.
    std::shared_ptr<AudioMixer> keep = shared_from_this();
    if (m_outbound.empty()) {
        m_running.store(false, std::memory_order_release);
        unsubscribe_clock();
    }
    if (out->dispatcher) {
        // Waiting here lets mixes already posted finish first, and allows out to be captured by
        // reference.
        out->dispatcher->SyncCall([&out] {
            out->output_pin.OnStop();
            (void)out->output_pin.connect(nullptr);
        });
        m_pool->ReleaseDispatcher(out->dispatcher);
        out->dispatcher.reset();
    } else {
        out->output_pin.OnStop();
        (void)out->output_pin.connect(nullptr);
    }
    std::lock_guard pins(m_pinsMutex);
    RemovePin(Numbered("out%u", channel));
}

// Attaches a listener that gets the channel's incoming blocks from OnFrame as they arrive, before
// any mixing. A listener that is already connected is refused.
bool AudioMixer::connect_viewer_for_inbound(std::uint32_t channel, PutBufferPin* listener) {
    if (listener == nullptr || listener->is_connected()) {
        return false;
    }
    std::unique_lock lock(m_participantsMutex);
    auto it = m_inbound.find(channel);
    if (it == m_inbound.end()) {
        m_category.Warn("Attempt to connect listener for absent channel %u", channel);
        return false;
    }
    std::shared_ptr<inbound_participant> p = it->second;
    std::lock_guard participant(p->mutex);
    lock.unlock();
    (void)p->listener_pin.connect(listener);
    (void)p->listener_pin.OnMediaChange(MixMedia());
    (void)p->listener_pin.OnStart();
    return true;
}

bool AudioMixer::disconnect_viewer_from_inbound(std::uint32_t channel) {
    std::unique_lock lock(m_participantsMutex);
    auto it = m_inbound.find(channel);
    if (it == m_inbound.end()) {
        m_category.Warn("Attempt to disconnect listener from absent channel %u", channel);
        return false;
    }
    std::shared_ptr<inbound_participant> p = it->second;
    std::lock_guard participant(p->mutex);
    lock.unlock();
    p->listener_pin.OnStop();
    (void)p->listener_pin.connect(nullptr);
    return true;
}

Error AudioMixer::OnMediaChange(IMediaPin*, const Media& media) {
    // Anything but 48 kHz 16-bit audio is refused, video included.
    const auto* audio = dynamic_cast<const AudioMedia*>(&media);
    if (audio == nullptr || audio->clock_rate != kSampleRate ||
        audio->format != AudioMedia::PCM_S16LE) {
        return Error::MediaNotSupported;
    }
    return Error::Success;
}

Error AudioMixer::OnStart(IMediaPin* pin) {
    std::unique_lock lock(m_participantsMutex);
    std::shared_ptr<inbound_participant> p = get_participant_by_pin(pin);
    if (!p) {
        m_category.Error("Somehow we tried to start a mix for a participant that does not exist");
        return Error::InvalidInput;
    }
    std::lock_guard participant(p->mutex);
    lock.unlock();
    // Frames left from an earlier stream must not play at the head of the new one.
    p->buffer.reset();
    return Error::Success;
}

void AudioMixer::OnStop(IMediaPin* pin) {
    std::unique_lock lock(m_participantsMutex);
    std::shared_ptr<inbound_participant> p = get_participant_by_pin(pin);
    if (!p) {
        m_category.Error("Somehow we tried to stop a mix for a participant that does not exist");
        return;
    }
    std::lock_guard participant(p->mutex);
    lock.unlock();
    p->buffer.reset();
}

Error AudioMixer::OnFrame(IPutBufferPin* pin, mem_block* block) {
    std::unique_lock lock(m_participantsMutex);
    std::shared_ptr<inbound_participant> p = get_participant_by_pin(pin);
    if (!p) {
        return Error::NoOutputForPayload;
    }
    std::lock_guard participant(p->mutex);
    lock.unlock();
    // Clearing the lowest bit lets one odd byte at the end pass: kFrameBytes + 1 is taken,
    // kFrameBytes - 1 is dropped. The steps below count on exactly kFrameSamples samples.
    if (block == nullptr || block->data == nullptr || (block->length & ~1u) != kFrameBytes) {
        m_category.Warn("Dropping incoming mis-sized audio block from channel %u", p->channel);
        return Error::NotCarriedOut;
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(block->data);
    // Only the low seven bits count as the level: 0x85 yields 5.
    const std::uint8_t level = block->audio_level & 0x7F;
    Error result = Error::Success;
    // Without an output no tick empties the buffer, so the frame replaces what is there instead of
    // queueing up.
    if (m_running.load(std::memory_order_acquire)) {
        result = p->buffer.on_frame(samples, kFrameSamples, level) == 0 ? Error::Success
                                                                        : Error::NotPassedOn;
    } else {
        p->buffer.replace_with_frame(samples, level);
    }
    if (p->listener_pin.is_connected()) {
        const std::uint32_t quiet = p->buffer.quiet_frame_count();
        // A quiet count of 49 still goes to the listener, 50 does not. The log shows whole
        // seconds, so 75 frames appear as 1.
        if (quiet <= kSttQuietFrames) {
            (void)p->listener_pin.OnFrame(block);
        } else {
            m_category.Trace("do not send to STT because participant #%u is quiet for %u seconds",
                             p->channel, quiet * 20 / 1000);
        }
    }
    return result;
}

void AudioMixer::on_media_clock_event(media_clock_time_point t) {
    playout(t);
}

// Takes one participant's frame for this tick; the caller holds its mutex. Local input is added to
// the sums at once, while other input becomes a candidate in m_loud if it is loud enough.
void AudioMixer::take_frame(inbound_participant& p, float* local_sum, float* conf_sum,
                            bool& local_used, bool& conf_used, bool& sounding) {
    std::uint8_t level;
    if (p.buffer.on_load(true)) {
        level = p.buffer.current_level();
        if (p.local_input) {
            if (p.local_output) {
                arrayAdd_32f_I(p.buffer.output_frame(), local_sum, kFrameSamples);
                local_used = true;
            }
            if (p.output_to_conf) {
                arrayAdd_32f_I(p.buffer.output_frame(), conf_sum, kFrameSamples);
                conf_used = true;
            }
        } else if (level >= audio_buffer::kQuietLevel) {
            std::memcpy(p.mix_frame.data(), p.buffer.output_frame(), kFrameSamples * sizeof(float));
            m_loud.push_back({&p, level});
        }
    } else {
        // With no frame ready the previous level counts, so a short gap does not bring on comfort
        // noise.
        level = p.buffer.previous_level();
    }
    if (level != 0) {
        sounding = true;
    }
}

void AudioMixer::playout(media_clock_time_point t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_outbound.empty()) {
        return;
    }
    alignas(64) float all[kFrameSamples] = {};
    alignas(64) float top[kFrameSamples] = {};
    alignas(64) float topPlus[kFrameSamples];
    alignas(64) float localSum[kFrameSamples] = {};
    alignas(64) float confSum[kFrameSamples] = {};
    bool localUsed = false;
    bool confUsed = false;
    bool sounding = false;
    {
        std::lock_guard lock(m_participantsMutex);
        m_snapshot.clear();
        m_pending.clear();
        for (auto& [channel, p] : m_inbound) {
            // m_loud keeps raw pointers; the snapshot keeps them valid after the list lock is
            // released, even if a channel disconnects during the mix.
            m_snapshot.push_back(p);
            m_pending.push_back(p.get());
        }
        // A producer busy in its buffer is passed over and taken on a later
        // pass; the last one pending in a pass where every other was passed
        // over is waited for, so each pass takes at least one.
        while (!m_pending.empty()) {
            m_skipped.clear();
            for (std::size_t i = m_pending.size(); i-- > 0;) {
                inbound_participant& p = *m_pending[i];
                std::unique_lock participant(p.mutex, std::try_to_lock);
                if (!participant.owns_lock()) {
                    // Example with three pending: if the first two tried are busy, 2 + 1 equals 3
                    // at i = 0 and this one is waited for. Had one of them been taken, 1 + 1
                    // differs from 3 and a busy one is skipped.
                    if (i != 0 || m_skipped.size() + 1 != m_pending.size()) {
                        m_skipped.push_back(&p);
                        continue;
                    }
                    participant.lock();
                }
                take_frame(p, localSum, confSum, localUsed, confUsed, sounding);
            }
            m_pending.swap(m_skipped);
        }
    }
    const std::size_t loudCount = m_loud.size();
    const std::size_t n = std::min<std::size_t>(m_mixCount, loudCount);
    // The order matters only when some loud participants fall outside the top.
    if (m_mixCount < loudCount) {
        std::sort(m_loud.begin(), m_loud.end(),
                  [](const loud_entry& a, const loud_entry& b) { return a.level > b.level; });
    }
    for (std::size_t i = 0; i < loudCount; ++i) {
        arrayAdd_32f_I(m_loud[i].participant->mix_frame.data(), all, kFrameSamples);
        if (i < n) {
            arrayAdd_32f_I(m_loud[i].participant->mix_frame.data(), top, kFrameSamples);
        }
    }
    // The noise replaces the sum of all and reaches an output through the blend step, scaled by
    // kBlend.
    if (!sounding && m_noise && m_noiseVolume >= 1.0f) {
        for (float& sample : all) {
            sample = m_noise->gaussian() * m_noiseVolume;
        }
    }
    std::memcpy(topPlus, top, sizeof topPlus);
    // The next one after the top takes the place of a listener who is in the top, so that listener
    // also hears m_mixCount others.
    if (loudCount >= m_mixCount + 1) {
        arrayAdd_32f_I(m_loud[m_mixCount].participant->mix_frame.data(), topPlus, kFrameSamples);
    }
    const std::uint64_t activeSpeaker = m_analyzer ? m_analyzer->get_active_speaker() : 0;

    for (auto& [channel, out] : m_outbound) {
        if (!out->started) {
            out->started = true;
            start_output(out);
        }
        // Null when the encoder thread still has the buffer from an earlier tick; a new one is
        // then added, and emit frees the surplus.
        float* w = out->work.exchange(nullptr);
        if (w == nullptr) {
            w = NewWorkBuffer();
            if (w == nullptr) {
                // The channel misses this tick; the others are still served.
                continue;
            }
        }
        const float* own = nullptr;
        std::size_t j = 0;
        for (; j < loudCount; ++j) {
            if (m_loud[j].participant->channel == out->channel) {
                own = m_loud[j].participant->mix_frame.data();
                break;
            }
        }
        // Example with m_mixCount 2 and one sample each of A 100, B 50, C 20 and D 10: top is 150
        // and topPlus 170. A gets 170 - 100 = 70, which is B and C; C is outside the top and gets
        // 150, as does a listener who is not loud.
        if (own != nullptr && j < n) {
            arraySub_32f(topPlus, own, w, kFrameSamples);
        } else {
            std::memcpy(w, top, sizeof top);
        }
        for (std::uint32_t i = 0; i < kFrameSamples; ++i) {
            // What the mix still lacks, without the listener's own voice, is added by the share
            // kBlend. In the example all is 180, so the rest is 180 - 100 - 70 = 10 for A, 180 -
            // 20 - 150 = 10 for C and 30 for a listener who is not loud.
            const float rest = own != nullptr ? all[i] - own[i] - w[i] : all[i] - w[i];
            w[i] += kBlend * rest;
        }
        // Local input bypasses the choice of the loudest and is added unscaled; the flags save
        // adding zeros.
        if (out->local ? localUsed : confUsed) {
            arrayAdd_32f_I(out->local ? localSum : confSum, w, kFrameSamples);
        }
        if (out->dispatcher) {
            // The buffer now belongs to emit, so the next tick can run while this mix is still
            // waiting.
            out->dispatcher->Post(m_safety.Guard(
                [out = out, w, t, activeSpeaker] { emit(*out, w, t, activeSpeaker); }));
        } else {
            emit(*out, w, t, activeSpeaker);
        }
    }
    // Emptied for the next tick, as take_frame only appends, and before the snapshot that keeps
    // its pointers valid.
    m_loud.clear();
    m_snapshot.clear();
}

void AudioMixer::start_output(const std::shared_ptr<outbound_participant>& out) {
    auto start = [out] {
        (void)out->output_pin.OnMediaChange(MixMedia());
        (void)out->output_pin.OnStart();
    };
    if (out->dispatcher) {
        // Posted to the same thread as the frames and before the first of them, so the media is
        // announced before audio arrives.
        out->dispatcher->Post(m_safety.Guard(start));
    } else {
        start();
    }
}

void AudioMixer::emit(outbound_participant& out, float* work, media_clock_time_point t,
                      std::uint64_t active_speaker) {
    std::int16_t samples[kFrameSamples];
    ConvertFloatToTruncatedShort(work, samples, kFrameSamples);
    // The block points into this stack frame, so its data holds only until OnFrame returns.
    mem_block block;
    block.data = reinterpret_cast<std::uint8_t*>(samples);
    block.length = kFrameBytes;
    block.time = t.time_since_epoch().count();
    block.audio_level = audio_level_filter::get_audio_level(samples, kFrameSamples);
    block.flags = MEMBLK_FLAG_AUDIO_LEVEL;
    // The upper 32 bits give the source and the lowest byte the counter: 0x0000000500000102 gives
    // source 5 and counter 2. If either is zero, the speaker fields are left as they are.
    const std::uint64_t source = active_speaker >> 32;
    const std::uint8_t counter = static_cast<std::uint8_t>(active_speaker & 0xFF);
    if (source != 0 && counter != 0) {
        block.active_speaker = counter;
        block.source_id = source;
    }
    (void)out.output_pin.OnFrame(&block);
    // Keeps this buffer as the spare and frees the one that was there, so no more than one spare
    // is held per output.
    zor::platform::AlignedFree(out.work.exchange(work));
}

}  // namespace zor::medialib
