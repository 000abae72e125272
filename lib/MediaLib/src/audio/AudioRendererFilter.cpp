#include "zor/medialib/AudioRendererFilter.h"

#include <algorithm>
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
    if (frames == 0 || !m_ring.write(block->data, frames, block->time, true)) {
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
