/*
 * Moves captured audio from the device's callback to the output pin through a ring buffer.
 * on_media_sample() writes what the device delivers and raises m_dataReady; the worker wakes, cuts
 * the ring into blocks of m_blockFrames and sends them downstream. The device id and the format
 * may arrive in either order, and the device is set up once both are known. The ring is guarded by
 * m_ringMutex and the flag by worker_mutex. The block buffer has no lock, so it may be replaced
 * only while the worker is stopped.
 */
#include "zor/medialib/AudioCapturerFilter.h"

#include <new>
#include <sstream>

#include "zor/base/Thread.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"
#include "zor/medialib/AudioSessionEventListener.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/GenericAudioDevice.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

std::size_t BytesPerSample(const AudioMedia& media) {
    return media.format == AudioMedia::FLOAT32 ? 4 : 2;
}

AudioMedia WithTicks(AudioMedia media, unsigned ticks) {
    media.SetTicksPerFrame(ticks);
    return media;
}

}  // namespace

AudioCapturerFilter::AudioCapturerFilter(std::shared_ptr<AudioDeviceFactory> factory)
    : m_category(zor::log::Category::GetInstance("medialib.AudioCapturerFilter")),
      m_out(this),
      m_device(new (std::nothrow)
                   GenericAudioDevice(std::move(factory), AudioDeviceDirection::Input)),
      m_ring("medialib.AudioCapturerFilter.CircularBuffer") {
    AddPin(OUT_PIN_NAME, &m_out);
    // After a failed allocation m_device stays null; set_device(), set_format() and start() then
    // return false, and the meter reads 0.
    if (m_device == nullptr) {
        m_category.Error("failed to instantiate capturer");
    }
}

AudioCapturerFilter::~AudioCapturerFilter() {
    // The device thread and the worker go before what they use.
    stop();
    m_device.reset();
}

bool AudioCapturerFilter::init_capturer(const std::string& id, const AudioMedia& format) {
    // A running capture is stopped with its worker: the worker reads the
    // block buffer and the device format that are replaced here, and sends
    // the new format when it starts again.
    const bool wasStarted = m_device->is_started();
    if (wasStarted) {
        m_device->stop();
        WorkerThread::stop();
    }
    m_device->free();

    AudioDevice::init_arg_t arg;
    arg.device_id = id;
    // The device is asked for half a second per frame, not the caller's block length: 48000 Hz
    // gives 24000 ticks.
    arg.media = WithTicks(format, format.clock_rate / 2);
    arg.handler = this;
    if (!m_device->init(arg)) {
        m_category.Error("failed to init capturer");
        return false;
    }
    // The ring follows the format the device reports after init, because that is the layout its
    // callback delivers. Its length in frames is the device's rate times kRingSeconds.
    const AudioMedia ringFormat = WithTicks(
        m_device->audio_media(), m_device->audio_media().clock_rate * kRingSeconds);
    {
        std::lock_guard guard(m_ringMutex);
        m_ring.release();
        if (!m_ring.init(ringFormat)) {
            m_category.Error("failed to init circular audio buffer");
            return false;
        }
    }
    // The block length comes from the requested format, but channels and sample width come from
    // the device. For example, 960 ticks of 16-bit stereo need 960 * 2 * 2 = 3840 bytes.
    const std::size_t bytes = static_cast<std::size_t>(format.ticks_per_frame) *
                              ringFormat.channels * BytesPerSample(ringFormat);
    m_block.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (m_block == nullptr) {
        m_category.Error("failed to allocate block buffer");
        return false;
    }
    m_blockFrames = format.ticks_per_frame;
    if (wasStarted && !start_capture()) {
        m_category.Error("failed to restart capturer");
        return false;
    }
    return true;
}

bool AudioCapturerFilter::start_capture() {
    {
        // The flag and the overrun counters are cleared before either thread runs, so nothing from
        // an earlier capture carries over.
        std::lock_guard guard(worker_mutex);
        m_dataReady = false;
    }
    {
        std::lock_guard guard(m_ringMutex);
        m_overruns = 0;
        m_droppedFrames = 0;
    }
    if (!WorkerThread::start()) {
        m_category.Error("failed to start worker thread");
        return false;
    }
    // The device starts last, when the worker is already there to drain the ring. If it fails, the
    // worker is stopped again, so a failed start leaves no thread behind.
    if (!m_device->start()) {
        m_category.Error("failed to start capturer");
        WorkerThread::stop();
        return false;
    }
    return true;
}

bool AudioCapturerFilter::set_device(const std::string& id) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_device == nullptr) {
        return false;
    }
    if (m_deviceId && *m_deviceId == id) {
        return true;
    }
    // Without a format only the id is remembered, and set_format() sets up the device later.
    if (m_format && !init_capturer(id, *m_format)) {
        m_category.Error("failed to init capturer when device set");
        return false;
    }
    // Stored only after a successful setup: a failed id is not remembered, so the same call can be
    // tried again instead of returning early as unchanged.
    m_deviceId = id;
    return true;
}

bool AudioCapturerFilter::set_format(const AudioMedia& format) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        std::ostringstream text;
        format.Write(text);
        m_category.Trace("set_format: %s", text.str().c_str());
    }
    if (m_device == nullptr) {
        return false;
    }
    if (m_format && m_format->equals(format)) {
        return true;
    }
    // A zero channel count, rate or block length describes no audio, so it is refused before it is
    // stored or reaches the device.
    if (format.channels == 0 || format.clock_rate == 0 || format.ticks_per_frame == 0) {
        return false;
    }
    if (m_deviceId && !init_capturer(*m_deviceId, format)) {
        m_category.Error("failed to init capturer when format set");
        return false;
    }
    m_format = format;
    return true;
}

bool AudioCapturerFilter::start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_device == nullptr) {
        return false;
    }
    if (m_device->is_started()) {
        return true;
    }
    if (!m_device->is_initialized()) {
        return false;  // no id or format yet: nothing to announce downstream
    }
    return start_capture();
}

void AudioCapturerFilter::stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_device == nullptr) {
        return;
    }
    // The producer stops before the consumer, and the ring is emptied last so that leftover audio
    // is not sent after the next start.
    if (m_device->is_started()) {
        m_device->stop();
    }
    WorkerThread::stop();
    std::lock_guard guard(m_ringMutex);
    m_ring.reset();
}

float AudioCapturerFilter::get_meter_peak_value() const {
    return m_device != nullptr ? m_device->get_meter_peak_value() : 0.0f;
}

void AudioCapturerFilter::on_media_sample(media_sample_t& sample) {
    {
        std::lock_guard guard(m_ringMutex);
        // The ring works out times by counting frames from its first timestamp. A break in the
        // capture would make that count wrong, so the ring is emptied and takes its time from this
        // sample.
        if ((sample.flags & kDiscontinuity) != 0) {
            m_ring.reset();
        }
        // When the sample does not fit, everything unsent is dropped in favour of the new audio,
        // which keeps the delay from growing. With a capacity of 96000 and 95000 unread, a sample
        // of 1500 drops the 95000 and is then written. A sample above 96000 is counted as dropped
        // too, and the write below fails.
        if (sample.frames > m_ring.available_to_write()) {
            const std::uint64_t unsent = m_ring.available_to_read();
            const bool fits = sample.frames <= m_ring.capacity();
            m_ring.reset();
            m_droppedFrames += unsent + (fits ? 0 : sample.frames);
            if (fits) {
                ++m_overruns;
                m_category.Error(
                    "capture ring overrun: %llu frames not sent yet dropped (%llu ms), "
                    "%llu overruns and %llu frames dropped since start",
                    static_cast<unsigned long long>(unsent),
                    static_cast<unsigned long long>(unsent * 1000 / m_ring.format().clock_rate),
                    static_cast<unsigned long long>(m_overruns),
                    static_cast<unsigned long long>(m_droppedFrames));
            }
        }
        // A callback larger than the whole ring is lost with what was in it:
        // the next one starts the ring's clock again.
        if (!m_ring.write(sample.data, sample.frames, sample.timestamp, false)) {
            m_category.Error("circular buffer overflow");
        }
    }
    // The ring lock is already released here, and the worker also releases it before taking
    // worker_mutex. Keep the two from nesting in opposite orders, which could deadlock.
    std::lock_guard guard(worker_mutex);
    m_dataReady = true;
    worker_cv.notify_all();
}

void AudioCapturerFilter::worker_thread() {
    zor::log::Context context(std::string("AudioCapturerFilterThread"));
    // It encodes and sends what the device callback captured: in the
    // callback's real-time class, so that time-shared load does not hold the
    // packets back while the callback keeps filling the ring.
    zor::base::Thread::ScheduleCallingThread(zor::base::Thread::Highest);
    // Both are replaced only while the worker is stopped.
    const unsigned frames = m_blockFrames;
    const AudioMedia media = WithTicks(m_device->audio_media(), frames);
    const std::size_t frameBytes = static_cast<std::size_t>(media.channels) * BytesPerSample(media);
    if (Error e = m_out.OnMediaChange(media); e != Error::Success) {
        m_category.Error("failed to send OnMediaChange, error %d", static_cast<int>(e));
        return;
    }
    if (Error e = m_out.OnStart(); e != Error::Success) {
        m_category.Error("failed to send OnStart, error %d", static_cast<int>(e));
        return;
    }
    for (;;) {
        {
            std::unique_lock lock(worker_mutex);
            // The predicate covers a notification sent before the wait began as well as spurious
            // wakeups. A stop is noticed only here, between two drains of the ring.
            worker_cv.wait(lock, [&] { return stop_requested() || m_dataReady; });
            if (stop_requested()) {
                break;
            }
        }
        for (;;) {
            std::unique_lock ring(m_ringMutex);
            // Only whole blocks are sent. With 480-frame blocks and 1000 frames readable, two
            // blocks go out and 40 frames wait for the next callback.
            if (frames == 0 || m_ring.available_to_read() < frames) {
                ring.unlock();
                std::lock_guard guard(worker_mutex);
                m_dataReady = false;
                break;
            }
            std::int64_t time = 0;
            m_ring.read(m_block.get(), frames, time);
            // Unlocked before sending, so that slow encoding or network work downstream does not
            // hold up the device callback.
            ring.unlock();
            mem_block block;
            // One buffer serves each block in turn; its contents last only until the next read.
            block.data = m_block.get();
            block.length = static_cast<std::uint32_t>(frames * frameBytes);
            block.time = time;
            // A failed block is logged and skipped; the capture goes on with the next one.
            if (Error e = m_out.OnFrame(&block); e != Error::Success) {
                m_category.Error("failed to send OnFrame, error %d", static_cast<int>(e));
            }
        }
    }
    // Reached only after OnStart succeeded, since the early returns above leave without it.
    m_out.OnStop();
}

void AudioCapturerFilter::on_failure(failure_t failure) {
    m_category.Error("%s(%d)", "on_failure", static_cast<int>(failure));
    if (error_listener != nullptr) {
        // Failures other than a changed format or a lost device are reported as NotCarriedOut.
        const Error code = failure == FAILURE_FORMAT_CHANGED ? Error::CaptureDeviceFailure
                           : failure == FAILURE_DEVICE_LOST  ? Error::DeviceNotInitialized
                                                             : Error::NotCarriedOut;
        error_listener->OnMediaLibError(code);
    }
}

void AudioCapturerFilter::on_volume_changed(float volume) {
    if (event_listener != nullptr) {
        // Scales to percent and rounds to the nearest whole number: 0.256 becomes 25.6, plus 0.5
        // is 26.1, cut to 26.
        event_listener->OnAudioInputVolumeChanged(
            static_cast<int>(static_cast<double>(volume) * 100 + 0.5));
    }
}

void AudioCapturerFilter::on_mute_changed(bool) {}

}  // namespace zor::medialib
