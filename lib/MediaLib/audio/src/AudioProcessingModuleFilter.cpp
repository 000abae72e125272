#include "zor/medialib/AudioProcessingModuleFilter.h"

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/MediaUtils.h"
#include "zor/medialib/mem_block.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace zor::medialib {

namespace {

using Priority = zor::log::Priority;

constexpr std::int64_t kNanosPerMs = 1'000'000;
// Samples an AudioFrame holds; bounds every 10 ms chunk handed to the library.
constexpr std::size_t kMaxChunkSamples = webrtc::AudioFrame::kMaxDataSizeSamples;

std::string FormatText(const Media& media) {
    std::ostringstream os;
    media.Write(os);
    return os.str();
}

std::string TimeText(std::int64_t ns) {
    return print_timestamp(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

bool IsUsablePcm16(const AudioMedia& format) {
    return format.channels != 0 && format.clock_rate != 0 && format.ticks_per_frame != 0 &&
           format.format == AudioMedia::PCM_S16LE;
}

// The format a ring is made with: at least one 10 ms chunk of frames.
AudioMedia RingFormat(const AudioMedia& format) {
    AudioMedia ring = format;
    unsigned chunk = format.clock_rate / 100;
    if (ring.ticks_per_frame < chunk) {
        ring.ticks_per_frame = chunk;
    }
    return ring;
}

void FillFrame(webrtc::AudioFrame& frame, const std::int16_t* data, unsigned rate,
               unsigned channels, std::size_t frames) {
    frame.sample_rate_hz_ = static_cast<int>(rate);
    frame.num_channels_ = static_cast<int>(channels);
    frame.samples_per_channel_ = frames;
    frame.interleaved_ = true;
    std::memcpy(frame.data_, data, frames * channels * sizeof(std::int16_t));
}

}  // namespace

// The library's processor with the frames handed to it, all under the
// processor mutex.
struct AudioProcessingModuleFilter::Processor {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    // The settings the processor is configured for.
    AudioSettings applied;
    bool createdWithMicGain = true;
    webrtc::AudioFrame capture;
    webrtc::AudioFrame reverse;
};

AudioProcessingModuleFilter::AudioProcessingModuleFilter()
    : m_category(zor::log::Category::GetInstance("medialib.AudioProcessingModuleFilter")),
      m_inPin(this),
      m_outPin(this),
      m_outputRing(m_category.GetFullName() + ".OutputCircularBuffer"),
      m_feedbackPin(this),
      m_feedbackRing(m_category.GetFullName() + ".FeedbackCircularBuffer"),
      m_scratch(kMaxChunkSamples) {
    AddPin(IN_PIN_NAME, &m_inPin);
    AddPin(OUT_PIN_NAME, &m_outPin);
    AddPin(FEEDBACK_PIN_NAME, &m_feedbackPin);

    auto processor = std::make_unique<Processor>();
    webrtc::Config config;
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(true, kStartupMinVolume));
    config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(true));
    processor->apm.reset(webrtc::AudioProcessing::Create(config));
    if (!processor->apm) {
        m_category.Error("failed to instantiate audio processing module");
        return;
    }
    m_processor = std::move(processor);
}

AudioProcessingModuleFilter::~AudioProcessingModuleFilter() {
    RemovePin(&m_feedbackPin);
    RemovePin(&m_outPin);
    RemovePin(&m_inPin);
}

void AudioProcessingModuleFilter::set_settings(const AudioSettings& settings) {
    m_category.Info(
        "set AEC %u, MicGainCtrl %u, AutoGainCtrl %u, NoiseSuppression %u, "
        "EchoSuppression %u)",
        unsigned{settings.AEC}, unsigned{settings.MicGainCtrl}, unsigned{settings.AutoGainCtrl},
        unsigned{settings.NoiseSuppression}, unsigned{settings.EchoSuppression});
    {
        std::lock_guard lock(m_settingsMutex);
        m_settings = settings;
    }
    m_settingsChanged.store(true, std::memory_order_release);
}

bool AudioProcessingModuleFilter::set_output_format(const AudioMedia& format) {
    if (m_category.IsEnabledFor(Priority::Trace)) {
        m_category.Trace("set_output_format %s", FormatText(format).c_str());
    }
    if (!IsUsablePcm16(format)) {
        return false;
    }
    m_outputFormat = format;
    return true;
}

void AudioProcessingModuleFilter::set_mic_gain_device(std::weak_ptr<InputVolumeControl> device) {
    std::lock_guard lock(m_deviceMutex);
    m_micGainDevice = std::move(device);
}

std::shared_ptr<InputVolumeControl> AudioProcessingModuleFilter::LockMicGainDevice() {
    std::lock_guard lock(m_deviceMutex);
    return m_micGainDevice.lock();
}

void AudioProcessingModuleFilter::ApplySettingsLocked(const AudioSettings& settings) {
    Processor& p = *m_processor;
    // The startup volume of the analog gain control is a creation option.
    if (settings.MicGainCtrl != p.createdWithMicGain) {
        webrtc::Config config;
        config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(
            settings.MicGainCtrl, settings.MicGainCtrl ? kStartupMinVolume : 0));
        config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(settings.NoiseSuppression));
        std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
        if (!apm) {
            m_category.Error("failed to instantiate audio processing module");
        } else {
            p.apm = std::move(apm);
            p.createdWithMicGain = settings.MicGainCtrl;
        }
    }
    webrtc::AudioProcessing& apm = *p.apm;

    webrtc::Config extra;
    extra.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(settings.NoiseSuppression));
    apm.SetExtraOptions(extra);

    apm.echo_cancellation()->Enable(settings.AEC);
    // The echo canceller expects its input high-pass filtered.
    apm.high_pass_filter()->Enable(settings.AEC);
    if (settings.AEC) {
        m_category.Debug("AEC on");
    } else {
        m_category.Debug("AEC off");
    }

    webrtc::GainControl* gain = apm.gain_control();
    bool analog = settings.MicGainCtrl && p.createdWithMicGain;
    if (analog) {
        gain->set_mode(webrtc::GainControl::kAdaptiveAnalog);
        gain->set_analog_level_limits(0, 100);
    } else if (settings.AutoGainCtrl) {
        gain->set_mode(webrtc::GainControl::kAdaptiveDigital);
    }
    if (analog || settings.AutoGainCtrl) {
        gain->set_target_level_dbfs(3);
        gain->set_compression_gain_db(9);
        gain->enable_limiter(true);
    }
    gain->Enable(analog || settings.AutoGainCtrl);
    if (analog) {
        m_category.Debug("MGC1 on");
    } else {
        m_category.Debug("MGC1 off");
    }
    if (settings.AutoGainCtrl) {
        m_category.Debug("AGC on");
    } else {
        m_category.Debug("AGC off");
    }

    apm.noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
    apm.noise_suppression()->Enable(settings.NoiseSuppression);
    if (settings.NoiseSuppression) {
        m_category.Debug("NS on");
    } else {
        m_category.Debug("NS off");
    }

    apm.voice_detection()->Enable(false);
    apm.level_estimator()->Enable(false);

    p.applied = settings;
    p.applied.MicGainCtrl = analog;
}

Error AudioProcessingModuleFilter::OnMediaChange(IMediaPin* pin, const Media& media) {
    m_category.Trace("OnMediaChange");
    if (pin != &m_inPin && pin != &m_feedbackPin) {
        return Error::NoSuchPin;
    }
    if (media.GetMediaType() != AudioMedia::kType) {
        return Error::MediaNotSupported;
    }
    const auto& audio = static_cast<const AudioMedia&>(media);
    if (!IsUsablePcm16(audio)) {
        return Error::MediaNotSupported;
    }

    if (pin == &m_inPin) {
        if (m_category.IsEnabledFor(Priority::Trace)) {
            m_category.Trace("in : %s", FormatText(audio).c_str());
        }
        if (audio.clock_rate != m_outputFormat.clock_rate) {
            m_category.Error("clock rate not equal to output clock rate");
            return Error::NotCarriedOut;
        }
        auto duration = static_cast<std::int64_t>(double(audio.ticks_per_frame) * 1e9 /
                                                  double(audio.clock_rate));
        if (duration != 10 * kNanosPerMs) {
            m_category.Error("input packet duration not equal to %zi msec", std::ptrdiff_t{10});
            return Error::MediaNotSupported;
        }
        // Processing is in place; the library keeps the channel count.
        if (audio.channels != m_outputFormat.channels ||
            std::size_t{audio.ticks_per_frame} * audio.channels > kMaxChunkSamples) {
            m_category.Error("output channels not equal to input channels");
            return Error::MediaNotSupported;
        }
        if (!m_outputRing.init(RingFormat(m_outputFormat))) {
            m_category.Error("failed to init output circular buffer");
            return Error::ResourceFailure;
        }
        try {
            m_outputBlock.assign(std::size_t{m_outputFormat.ticks_per_frame} *
                                     m_outputFormat.channels * sizeof(std::int16_t),
                                 0);
        } catch (const std::bad_alloc&) {
            m_category.Error("failed to allocate output block buffer");
            return Error::ResourceFailure;
        }
        m_inputFormat = audio;
        return m_outPin.OnMediaChange(m_outputFormat);
    }

    if (m_category.IsEnabledFor(Priority::Trace)) {
        m_category.Trace("feedback: %s", FormatText(audio).c_str());
    }
    if (std::size_t{audio.clock_rate / 100} * audio.channels > kMaxChunkSamples ||
        audio.clock_rate % 100 != 0) {
        m_category.Error("failed to allocate processing buffer");
        return Error::MediaNotSupported;
    }
    std::lock_guard lock(m_feedbackMutex);
    if (!m_feedbackRing.init(RingFormat(audio))) {
        m_category.Error("failed to init feedback circular buffer");
        return Error::ResourceFailure;
    }
    m_feedbackFormat = audio;
    return Error::Success;
}

Error AudioProcessingModuleFilter::OnStart(IMediaPin* pin) {
    if (pin == &m_inPin) {
        return m_outPin.OnStart();
    }
    if (pin != &m_feedbackPin) {
        return Error::NoSuchPin;
    }
    {
        std::lock_guard lock(m_processorMutex);
        if (m_processor) {
            int result = m_processor->apm->Initialize();
            if (result != 0) {
                m_category.Error("Initialize failed, error %d", result);
                return Error::NotCarriedOut;
            }
        }
    }
    m_feedbackStarted.store(true);
    return Error::Success;
}

void AudioProcessingModuleFilter::OnStop(IMediaPin* pin) {
    if (pin == &m_inPin) {
        m_outputRing.reset();
        m_outPin.OnStop();
    } else if (pin == &m_feedbackPin) {
        m_feedbackStarted.store(false);
        std::lock_guard lock(m_feedbackMutex);
        m_feedbackRing.reset();
    }
}

Error AudioProcessingModuleFilter::OnFrame(IPutBufferPin* pin, mem_block* block) {
    if (pin != &m_inPin && pin != &m_feedbackPin) {
        return Error::NoSuchPin;
    }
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

    bool applied = false;
    if (m_settingsChanged.exchange(false, std::memory_order_acq_rel)) {
        AudioSettings settings;
        {
            std::lock_guard lock(m_settingsMutex);
            settings = m_settings;
        }
        std::lock_guard lock(m_processorMutex);
        if (m_processor) {
            ApplySettingsLocked(settings);
            applied = true;
        }
    }
    if (pin == &m_feedbackPin) {
        return OnFeedbackFrame(block);
    }
    return OnCaptureFrame(block, applied);
}

Error AudioProcessingModuleFilter::OnFeedbackFrame(mem_block* block) {
    std::lock_guard lock(m_feedbackMutex);
    if (m_feedbackFormat.channels == 0) {
        return Error::NotConfigured;
    }
    std::size_t frames = block->length / (m_feedbackFormat.channels * sizeof(std::int16_t));
    if (m_category.IsEnabledFor(Priority::Trace)) {
        if (m_hasFeedbackTime) {
            m_category.Trace("%5u frames rendered at %s, % 6zi usec after previous",
                             unsigned(frames), TimeText(block->time).c_str(),
                             std::ptrdiff_t((block->time - m_feedbackTime) / 1000));
        } else {
            m_category.Trace("%u frames will be rendered at %s", unsigned(frames),
                             TimeText(block->time).c_str());
        }
    }
    m_hasFeedbackTime = true;
    m_feedbackTime = block->time;
    if ((block->flags & MEMBLK_FLAG_DISCONTINUITY) != 0) {
        m_category.Trace("discontinuity, reset feedback buffer");
        m_feedbackRing.reset();
    }
    if (!m_feedbackRing.write(block->data, frames, block->time, true)) {
        m_category.Error("feedback circular buffer overflow");
        return Error::NotPassedOn;
    }
    return Error::Success;
}

Error AudioProcessingModuleFilter::OnCaptureFrame(mem_block* block, bool appliedSettings) {
    if (m_inputFormat.channels == 0 || m_outputBlock.empty()) {
        return Error::NotConfigured;
    }
    const unsigned channels = m_inputFormat.channels;
    const std::size_t frames = block->length / (channels * sizeof(std::int16_t));
    const std::int64_t captureTime = block->time;
    if (m_category.IsEnabledFor(Priority::Trace)) {
        auto now = std::chrono::steady_clock::time_point(zor::base::MonotonicNow());
        if (m_hasCaptureTime) {
            m_category.Trace("%5u frames captured at %s, % 6zi usec ago", unsigned(frames),
                             TimeText(captureTime).c_str(),
                             std::ptrdiff_t((now.time_since_epoch().count() - captureTime) / 1000));
        } else {
            m_category.Trace("%5u frames captured at %s", unsigned(frames),
                             TimeText(captureTime).c_str());
        }
        m_captureTime = now;
    }
    m_hasCaptureTime = true;

    // Far-end reference: the first 10 ms chunk not older than this block.
    bool haveChunk = false;
    std::int64_t chunkTime = 0;
    unsigned feedbackRate = 0;
    unsigned feedbackChannels = 0;
    std::size_t chunk = 0;
    if (!m_feedbackStarted.load()) {
        m_category.Trace("feedback not started, do not process");
    } else {
        std::lock_guard lock(m_feedbackMutex);
        feedbackRate = m_feedbackFormat.clock_rate;
        feedbackChannels = m_feedbackFormat.channels;
        chunk = feedbackRate / 100;
        while (chunk != 0 && m_feedbackRing.available_to_read() >= chunk) {
            if (!m_feedbackRing.read(m_scratch.data(), chunk, chunkTime)) {
                break;
            }
            if (chunkTime >= captureTime) {
                haveChunk = true;
                break;
            }
        }
        if (!haveChunk) {
            m_category.Trace("not enough feedback, do not process");
        }
    }

    // The device is read and set outside the processor's lock: its volume
    // calls may reach back into this filter from the device's own thread.
    std::unique_lock processorLock(m_processorMutex);
    if (!m_processor) {
        return Error::NotConfigured;
    }
    const AudioSettings applied = m_processor->applied;
    processorLock.unlock();

    std::shared_ptr<InputVolumeControl> device;
    bool haveVolume = false;
    int volume = 0;
    if (applied.MicGainCtrl) {
        device = LockMicGainDevice();
        if (!device) {
            m_category.Error("no device specified for microphone gain control");
        } else if (appliedSettings) {
            m_category.Trace("setting initial volume %d to device", kStartupMinVolume);
            if (device->SetInputVolume(kStartupMinVolume)) {
                m_hasLevel = true;
                m_level = kStartupMinVolume;
            } else {
                m_category.Error("failed to set initial microphone gain");
            }
        } else if (device->GetInputVolume(volume)) {
            haveVolume = true;
            m_hasLevel = true;
            m_level = volume;
        } else {
            m_category.Error("failed to get microphone gain");
        }
    }

    processorLock.lock();
    if (!m_processor) {
        return Error::NotConfigured;
    }
    Processor& p = *m_processor;
    if (applied.AEC) {
        if (haveChunk) {
            FillFrame(p.reverse, m_scratch.data(), feedbackRate, feedbackChannels, chunk);
            int result = p.apm->ProcessReverseStream(&p.reverse);
            if (result != 0) {
                m_category.Error("ProcessReverseStream failed, error %d", result);
            } else {
                int delay = static_cast<int>((chunkTime - captureTime) / kNanosPerMs);
                m_category.Trace("set delay %i msec", delay);
                m_lastDelayMs = delay;
            }
        }
        // The library wants a delay with every capture chunk while the echo
        // canceller is on; without a new reference the last one stands.
        int result = p.apm->set_stream_delay_ms(m_lastDelayMs);
        if (result != 0) {
            m_category.Error("set_stream_delay_ms(%i) failed, error %d", m_lastDelayMs, result);
        }
    }
    if (haveVolume) {
        m_category.Trace("setting volume %d to APM", volume);
        p.apm->gain_control()->set_stream_analog_level(volume);
    }

    const std::size_t chunkFrames = m_inputFormat.clock_rate / 100;
    if (frames == chunkFrames) {
        FillFrame(p.capture, reinterpret_cast<const std::int16_t*>(block->data),
                  m_inputFormat.clock_rate, channels, frames);
        int result = p.apm->ProcessStream(&p.capture);
        if (result != 0) {
            m_category.Error("ProcessStream failed, error %d", result);
        }
        std::memcpy(block->data, p.capture.data_, frames * channels * sizeof(std::int16_t));
    } else {
        m_category.Error("ProcessStream failed, error %d",
                         int{webrtc::AudioProcessing::kBadDataLengthError});
    }
    // The device takes percent; the library's scale reaches 255.
    const int recommended =
        applied.MicGainCtrl ? std::clamp(p.apm->gain_control()->stream_analog_level(), 0, 100) : 0;
    processorLock.unlock();

    if (applied.MicGainCtrl && (!m_hasLevel || recommended != m_level)) {
        m_category.Trace("set volume level %d to device", recommended);
        if (!device) {
            m_category.Error("no device specified for microphone gain control");
        } else if (device->SetInputVolume(recommended)) {
            m_hasLevel = true;
            m_level = recommended;
        } else {
            m_category.Error("failed to set microphone gain");
        }
    }

    if (!m_outputRing.write(block->data, frames, captureTime, false)) {
        m_category.Error("near-end output circular buffer overflow");
        return Error::NotPassedOn;
    }
    const unsigned outFrames = m_outputFormat.ticks_per_frame;
    while (m_outputRing.available_to_read() >= outFrames) {
        std::int64_t time = 0;
        if (!m_outputRing.read(m_outputBlock.data(), outFrames, time)) {
            break;
        }
        if (m_category.IsEnabledFor(Priority::Trace)) {
            m_category.Trace("send %u frames captured at %s", outFrames, TimeText(time).c_str());
        }
        mem_block out;
        out.data = m_outputBlock.data();
        out.length = static_cast<std::uint32_t>(m_outputBlock.size());
        out.time = time;
        Error result = m_outPin.OnFrame(&out);
        if (result != Error::Success) {
            m_category.Error("failed to submit near_end packet, error %d", result);
        }
    }
    return Error::Success;
}

}  // namespace zor::medialib
