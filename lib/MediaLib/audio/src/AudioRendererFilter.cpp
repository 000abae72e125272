#include "zor/medialib/AudioRendererFilter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "zor/log/Category.h"
#include "zor/medialib/AudioSessionEventListener.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/GenericAudioDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

AudioMedia HalfSecond(AudioMedia media) {
    media.SetTicksPerFrame(media.clock_rate / 2);
    return media;
}

bool IsSimulated(const std::string& id) {
    return id == ZvSimulatedDevice::ID_SIMULATED_AUDIO_OUTPUT;
}

// Frames over which a splice of the ring is faded: 5 ms.
std::size_t FadeFrames(const AudioMedia& format) {
    return std::max<std::size_t>(1, format.clock_rate / 200);
}

// Frame `at` of a fade of `length` frames: `from` fading out, `to` in.
std::int16_t Fade(std::int16_t from, std::int16_t to, std::size_t at, std::size_t length) {
    const double w = double(at + 1) / double(length + 1);
    return static_cast<std::int16_t>(std::lround(from * (1 - w) + to * w));
}

}  // namespace

AudioRendererFilter::AudioRendererFilter(std::shared_ptr<AudioDeviceFactory> factory)
    : m_category(zor::log::Category::GetInstance("medialib.AudioRendererFilter")),
      m_in(this),
      m_feedback(this),
      m_ring("medialib.AudioRendererFilter.CircularBuffer"),
      m_device(new (std::nothrow)
                   GenericAudioDevice(std::move(factory), AudioDeviceDirection::Output)) {
    AddPin(IN_PIN_NAME, &m_in);
    AddPin(kFeedbackPinName, &m_feedback);
    if (m_device == nullptr) {
        m_category.Error("failed to instantiate renderer");
    }
}

AudioRendererFilter::~AudioRendererFilter() {
    // The device thread goes before the ring and the pins it uses.
    m_device.reset();
}

bool AudioRendererFilter::init_renderer(const std::string& id, const AudioMedia& format) {
    if (IsSimulated(id)) {
        m_simulated = true;
        m_initialized = true;
        return true;
    }
    m_simulated = false;
    AudioDevice::init_arg_t arg;
    arg.device_id = id;
    arg.media = HalfSecond(format);
    arg.handler = this;
    if (!m_device->init(arg)) {
        m_category.Error("failed to init renderer");
        return false;
    }
    m_initialized = true;
    return true;
}

void AudioRendererFilter::set_device(const std::string& id) {
    if (m_device == nullptr || id == m_deviceId) {
        return;
    }
    if (!m_simulated && !m_device->is_started()) {
        m_deviceId = id;
        return;
    }
    m_device->free();
    m_initialized = false;
    m_simulated = false;
    AudioMedia format;
    {
        std::lock_guard guard(m_ringMutex);
        format = m_format;
    }
    if (!init_renderer(id, format)) {
        m_category.Error("failed to init renderer at device change");
        return;
    }
    if (!IsSimulated(id) && !m_device->start()) {
        m_category.Error("failed to start renderer at device change");
        return;
    }
    m_deviceId = id;
}

Error AudioRendererFilter::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != AudioMedia::kType) {
        return Error::MediaNotSupported;
    }
    const auto& audio = static_cast<const AudioMedia&>(media);
    if (audio.channels == 0 || audio.clock_rate == 0 || audio.ticks_per_frame == 0) {
        return Error::MediaNotSupported;
    }
    if (m_device == nullptr) {
        return Error::DeviceNotInitialized;
    }
    {
        std::lock_guard guard(m_ringMutex);
        if (m_initialized && audio.equals(m_format)) {
            return Error::Success;
        }
    }
    // A set-up device refuses a second init. Checked before the ring is
    // re-made, so the ring always holds frames of the running device's format.
    if (m_device->is_initialized()) {
        m_category.Error("failed to init renderer at media change");
        return Error::RendererInitFailed;
    }
    {
        std::lock_guard guard(m_ringMutex);
        if (!m_ring.init(HalfSecond(audio))) {
            m_category.Error("failed to init circular buffer");
            return Error::ResourceFailure;
        }
        m_fadeLength = 0;
        m_fadeAt = 0;
        m_fadeFrom.clear();
        m_dropped.clear();
        if (audio.format == AudioMedia::PCM_S16LE) {
            try {
                m_fadeFrom.assign(FadeFrames(audio) * audio.channels, 0);
                m_dropped.assign(FadeFrames(audio) * audio.channels, 0);
            } catch (const std::bad_alloc&) {
                m_category.Error("failed to init circular buffer");
                return Error::ResourceFailure;
            }
        }
    }
    if (!init_renderer(m_deviceId, audio)) {
        m_category.Error("failed to init renderer at media change");
        return Error::RendererInitFailed;
    }
    {
        std::lock_guard guard(m_ringMutex);
        m_format = audio;
    }
    // Without an echo canceller on the feedback pin, playing is still fine.
    return m_feedback.is_connected() ? m_feedback.OnMediaChange(HalfSecond(audio)) : Error::Success;
}

Error AudioRendererFilter::OnStart(IMediaPin*) {
    if (m_device == nullptr || !m_initialized) {
        return Error::DeviceNotInitialized;
    }
    if (m_simulated) {
        return Error::Success;
    }
    m_hasPreviousCallback = false;  // before start: then the device thread owns it
    if (!m_device->start()) {
        m_category.Error("failed to start renderer");
        return Error::RendererStartFailed;
    }
    return m_feedback.is_connected() ? m_feedback.OnStart() : Error::Success;
}

Error AudioRendererFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        m_category.Error("input mem_block is null");
        return Error::InvalidInput;
    }
    if (block->length == 0) {
        m_category.Error("input mem_block data is empty");
        return Error::NotPassedOn;
    }
    if (block->data == nullptr) {
        m_category.Error("input mem_block data is null");
        return Error::InvalidInput;
    }
    if (!m_initialized) {
        return Error::DeviceNotInitialized;
    }
    if (m_simulated) {
        return Error::Success;
    }
    std::lock_guard guard(m_ringMutex);
    const std::size_t frameBytes = m_ring.frame_bytes();
    const std::size_t frames = frameBytes != 0 ? block->length / frameBytes : 0;
    if (frames == 0 || !WriteFading(block->data, frames, block->time)) {
        m_category.Error("circular buffer overflow");
        return Error::NotPassedOn;
    }
    return Error::Success;
}

void AudioRendererFilter::OnStop(IMediaPin*) {
    if (m_device == nullptr || !m_initialized || m_simulated) {
        return;
    }
    m_feedback.OnStop();
    if (m_device->is_started()) {
        m_device->stop();
    }
}

void AudioRendererFilter::on_media_sample(media_sample_t& sample) {
    if (m_simulated) {
        return;
    }
    std::unique_lock lock(m_ringMutex);
    const std::uint64_t fill = m_ring.available_to_read();
    if ((sample.flags & kDiscontinuity) != 0 && fill < m_format.clock_rate / 4) {
        sample.frames = 0;  // silence until a quarter second is buffered again
        return;
    }
    const std::size_t frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(fill, sample.frames));
    sample.frames = frames;
    if (frames == 0) {
        return;
    }
    std::int64_t unused = 0;
    m_ring.read(sample.data, frames, unused);
    FadeRead(static_cast<std::int16_t*>(sample.data), frames);
    const std::size_t frameBytes = m_ring.frame_bytes();
    lock.unlock();

    const bool fromDevice = (sample.flags & kFromDevice) != 0;
    if (m_feedback.is_connected() && fromDevice) {
        mem_block block;
        block.data = static_cast<std::uint8_t*>(sample.data);
        block.length = static_cast<std::uint32_t>(frames * frameBytes);
        block.time = sample.timestamp;
        if (m_hasPreviousCallback && m_previousLackedDeviceFlag) {
            block.flags |= MEMBLK_FLAG_DISCONTINUITY;
        }
        m_feedback.OnFrame(&block);
    }
    m_previousLackedDeviceFlag = !fromDevice;
    m_hasPreviousCallback = true;
}

bool AudioRendererFilter::WriteFading(const void* data, std::size_t frames, std::int64_t time) {
    const std::size_t free = m_ring.available_to_write();
    const std::size_t fill = m_ring.available_to_read();
    if (m_fadeFrom.empty() || frames <= free || frames > m_ring.capacity()) {
        return m_ring.write(data, frames, time, true);
    }
    // The oldest frames go as the overwrite would drop them, and at least a
    // fade's worth, so that what would have been played next is known.
    const std::size_t channels = m_ring.format().channels;
    const std::size_t fade = m_fadeFrom.size() / channels;
    const std::size_t drop = std::min(fill, std::max(frames - free, fade));
    const std::size_t kept = std::min(drop, fade);
    std::int64_t unused = 0;
    m_ring.read(m_dropped.data(), kept, unused);
    // A fade still under way goes on in what would have been played.
    for (std::size_t i = 0; i < kept; ++i) {
        const std::size_t at = m_fadeAt + i;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::int16_t next = m_dropped[i * channels + c];
            m_fadeFrom[i * channels + c] =
                at < m_fadeLength ? Fade(m_fadeFrom[at * channels + c], next, at, m_fadeLength)
                                  : next;
        }
    }
    m_fadeLength = kept;
    m_fadeAt = 0;
    for (std::size_t done = kept; done < drop;) {
        const std::size_t n = std::min(fade, drop - done);
        m_ring.read(m_dropped.data(), n, unused);
        done += n;
    }
    return m_ring.write(data, frames, time, false);
}

void AudioRendererFilter::FadeRead(std::int16_t* samples, std::size_t frames) {
    if (m_fadeAt >= m_fadeLength) {
        return;
    }
    const std::size_t channels = m_ring.format().channels;
    const std::size_t n = std::min(frames, m_fadeLength - m_fadeAt);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = m_fadeAt + i;
        for (std::size_t c = 0; c < channels; ++c) {
            std::int16_t& to = samples[i * channels + c];
            to = Fade(m_fadeFrom[at * channels + c], to, at, m_fadeLength);
        }
    }
    m_fadeAt += n;
}

void AudioRendererFilter::on_failure(failure_t failure) {
    m_category.Error("%s(%d)", "on_failure", static_cast<int>(failure));
    if (error_listener != nullptr) {
        const Error code = failure == FAILURE_FORMAT_CHANGED ? Error::RendererDeviceFailure
                           : failure == FAILURE_DEVICE_LOST  ? Error::RendererInitFailed
                                                             : Error::NotCarriedOut;
        error_listener->OnMediaLibError(code);
    }
}

void AudioRendererFilter::on_volume_changed(float volume) {
    if (event_listener != nullptr) {
        event_listener->OnAudioOutputVolumeChanged(
            static_cast<int>(static_cast<double>(volume) * 100 + 0.5));
    }
}

void AudioRendererFilter::on_mute_changed(bool muted) {
    if (event_listener != nullptr) {
        event_listener->OnAudioOutputMuteChanged(muted);
    }
}

}  // namespace zor::medialib
