/*
 * Connects audio units, which exchange float samples in callbacks, to a media handler that works
 * with 16-bit samples. The device calls go through a controller, which receives a static callback
 * with the device object as its context. On capture the callback pulls floats from the unit,
 * converts them and hands them to the handler, flagged when time was lost; on playout the handler
 * fills a 16-bit buffer that is converted back or replaced by silence. init comes before start,
 * since it stores the handler and rate and registers the callback; free or a derived destructor
 * takes the registration back.
 */
#include "zor/medialib/AudioUnitDevice.h"

#include <alloca.h>

#include <cmath>

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/LocalNotifications.h"
#include "zor/medialib/SoundException.h"

namespace zor::medialib {

namespace {

// The time stamp of the last captured buffer, shared by every capture
// device of the process.
std::atomic<std::uint64_t> g_lastCaptureTimestamp{0};

// Larger callbacks than this are refused: the samples live on the stack.
constexpr std::uint32_t kMaxCallbackFrames = 16384;

}  // namespace

// A null controller selects the shared AudioUnitController instance, so m_controller can be used
// without a check once that instance exists.
AudioUnitDevice::AudioUnitDevice(bool renderer, AudioUnitController* controller,
                                 const char* category)
    : m_log(zor::log::Category::GetInstance(category)),
      m_renderer(renderer),
      m_controller(controller != nullptr ? controller : AudioUnitController::instance()) {}

// Does not deregister the callback: the derived destructors do that, while the object the callback
// gets as its context is still whole.
AudioUnitDevice::~AudioUnitDevice() = default;

void AudioUnitDevice::FloatToS16(const float* in, std::int16_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        float v = in[i] * 32767.0f;
        // Saturate; NaN becomes 0.
        v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
        out[i] = v == v ? static_cast<std::int16_t>(v) : 0;
    }
}

// Divides by the same 32767 that FloatToS16 multiplies by, so full scale maps to 1.0; -32768 lands
// just below -1.0.
void AudioUnitDevice::S16ToFloat(const std::int16_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(in[i]) / 32767.0f;
    }
}

bool AudioUnitDevice::init(const init_arg_t& arg) {
    FlfTrace trace(m_log, "init");
    m_arg = arg;
    m_media = AudioMedia(arg.media.channels, arg.media.clock_rate, arg.media.ticks_per_frame,
                         AudioMedia::PCM_S16LE);
    // The handler and rate are set before device_init hands out the callback, so that its first
    // run already finds them.
    m_handler.store(arg.handler);
    m_rate.store(arg.media.clock_rate);
    try {
        m_controller->device_init(m_renderer, m_arg, get_callback_struct());
        // Set after device_init has returned without throwing, so a failed init leaves nothing for
        // the derived destructors to deregister.
        m_registered = true;
        return true;
    } catch (const SoundException& e) {
        m_log.Error("%s:", e.what());
        return false;
    }
}

const AudioMedia& AudioUnitDevice::audio_media() const {
    return m_media;
}

bool AudioUnitDevice::start() {
    FlfTrace trace(m_log, "start");
    try {
        m_controller->device_start(m_renderer);
        return true;
    } catch (const SoundException& e) {
        m_log.Error("%s:", e.what());
        return false;
    }
}

void AudioUnitDevice::stop() {
    FlfTrace trace(m_log, "stop");
    m_controller->device_stop(m_renderer);
    // Makes the next playout buffer tell its handler that the stream was interrupted;
    // output_callback clears the mark once a buffer has been filled completely.
    m_discontinuity.store(true);
}

void AudioUnitDevice::free() {
    FlfTrace trace(m_log, "free");
    m_controller->device_deinit(m_renderer);
    // Keeps the derived destructor from deregistering a second time.
    m_registered = false;
}

// Acts on playout only; on a capture device the call has no effect beyond its trace.
void AudioUnitDevice::set_mute(bool mute) {
    FlfTrace trace(m_log, "set_mute");
    if (m_renderer) {
        m_controller->set_output_mute(mute);
    }
}

AudioUnitInputDevice::AudioUnitInputDevice(bool renderer, AudioUnitController* controller)
    : AudioUnitDevice(renderer, controller, "medialib.AudioDeviceApple"),
      m_inputLog(zor::log::Category::GetInstance("medialib.AudioDeviceApple.Input")) {
    FlfTrace trace(m_inputLog, "AudioUnitInputDevice");
}

AudioUnitInputDevice::~AudioUnitInputDevice() {
    // The callback must not outlive the device.
    if (m_registered) {
        m_controller->device_deinit(m_renderer);
    }
}

void AudioUnitInputDevice::stop() {
    // The base stop runs first, so that a stamp written by a callback before it returns is still
    // wiped by the zero below.
    AudioUnitDevice::stop();
    // The first buffer after a stop is a discontinuity, however short the
    // pause.
    g_lastCaptureTimestamp.store(0);
}

AudioUnitCallback AudioUnitInputDevice::get_callback_struct() {
    return {&AudioUnitInputDevice::input_callback, this};
}

// The buffer carries no samples here: they are fetched from the unit with Render, which has to
// happen inside this call. Non-zero results are error codes.
std::int32_t AudioUnitInputDevice::input_callback(void* context, AudioUnitRenderArgs& args) {
    static zor::log::Category& log =
        zor::log::Category::GetInstance("medialib.AudioDeviceApple.Input");
    if (context == nullptr) {
        log.Error("%s: Failed getting opaque argument", "input_callback");
        return kAudioUnitErrInvalidParameter;
    }
    auto* self = static_cast<AudioUnitInputDevice*>(context);
    // The local shared pointer keeps the unit alive until the callback returns, even if the
    // controller lets go of it meanwhile.
    std::shared_ptr<AudioUnitInstance> unit = self->m_controller->au_voice_processing();
    if (!unit) {
        log.Error("%s: Failed getting audio unit", "input_callback");
        return kAudioUnitErrInstanceInvalidated;
    }
    // Has to precede the stack allocations below. At the limit of 16384 frames they take 64 KiB
    // for the floats and 32 KiB for the 16-bit samples.
    if (args.frames == 0 || args.frames > kMaxCallbackFrames) {
        return kAudioUnitErrInvalidParameter;
    }
    auto* floats = static_cast<float*>(alloca(args.frames * sizeof(float)));
    if (std::int32_t s = unit->Render(args.frames, floats); s != 0) {
        log.Error("%s: Failed to render: %d", "input_callback", s);
        return s;
    }
    auto* samples = static_cast<std::int16_t*>(alloca(args.frames * sizeof(std::int16_t)));
    FloatToS16(floats, samples, args.frames);
    // The samples are on this stack frame, so the handler has to use or copy them before it
    // returns.
    self->process_audio(args.hostTimeNs, args.frames, samples);
    return 0;
}

void AudioUnitInputDevice::process_audio(std::uint64_t timestamp, std::uint32_t frames,
                                         std::int16_t* samples) {
    // Swaps in the new stamp even when no handler is set, so the gap is measured between
    // successive captured buffers and not between delivered ones.
    const std::uint64_t previous = g_lastCaptureTimestamp.exchange(timestamp);
    // Both stamps are cut to milliseconds and subtracted as signed numbers; a stamp that runs
    // backwards gives a negative gap, which is not flagged.
    const auto gap = static_cast<std::int64_t>(timestamp / 1000000) -
                     static_cast<std::int64_t>(previous / 1000000);
    const float rate = static_cast<float>(m_rate.load());
    // The limit is twice the buffer's duration in milliseconds. With 480 frames at 48000 it is 20,
    // so a gap of 10 passes and one of 25 is a discontinuity. After stop() the previous stamp is
    // 0, and the gap is then the whole time stamp.
    const float limit = rate > 0 ? static_cast<float>(frames) / rate * 2000.0f : 0.0f;
    AudioDeviceEventHandler::media_sample_t sample;
    sample.data = samples;
    sample.frames = frames;
    sample.timestamp = static_cast<std::int64_t>(timestamp);
    sample.flags = AudioDeviceEventHandler::kFromDevice |
                   (static_cast<float>(gap) > limit ? AudioDeviceEventHandler::kDiscontinuity : 0);
    if (AudioDeviceEventHandler* handler = m_handler.load()) {
        handler->on_media_sample(sample);
    }
}

AudioUnitOutputDevice::AudioUnitOutputDevice(bool renderer, AudioUnitController* controller)
    : AudioUnitDevice(renderer, controller, "medialib.AudioDeviceApple"),
      m_outputLog(zor::log::Category::GetInstance("medialib.AudioDeviceApple.Output")) {
    FlfTrace trace(m_outputLog, "AudioUnitOutputDevice");
    // The lambda holds a bare pointer to this device, so the observer must be removed before the
    // device goes.
    m_observer = LocalNotifications::AddObserver(
        kLyncMuteNotification,
        [this](const std::string&, bool mute) { on_mute_notification(mute); });
}

AudioUnitOutputDevice::~AudioUnitOutputDevice() {
    FlfTrace trace(m_outputLog, "~AudioUnitOutputDevice");
    // Comes first: it returns once no post is running the handler, so no mute notification can
    // reach the device while the rest is torn down.
    LocalNotifications::RemoveObserver(m_observer);
    if (m_registered) {
        m_controller->device_deinit(m_renderer);
    }
}

bool AudioUnitOutputDevice::start() {
    const bool ok = AudioUnitDevice::start();
    // Zero restarts the interval of the timestamp log in output_callback, whether or not the start
    // succeeded.
    m_lastTimestampLog.store(0);
    return ok;
}

void AudioUnitOutputDevice::stop() {
    AudioUnitDevice::stop();
    m_lastTimestampLog.store(0);
}

AudioUnitCallback AudioUnitOutputDevice::get_callback_struct() {
    return {&AudioUnitOutputDevice::output_callback, this};
}

void AudioUnitOutputDevice::on_mute_notification(bool mute) {
    m_outputLog.Trace("%s: Mute notification: %u", "on_mute_notification", unsigned{mute});
    set_mute(mute);
}

// Asks the handler for exactly args.frames samples. Running short is not an error: the callback
// then returns 0 and delivers silence.
std::int32_t AudioUnitOutputDevice::output_callback(void* context, AudioUnitRenderArgs& args) {
    static zor::log::Category& log =
        zor::log::Category::GetInstance("medialib.AudioDeviceApple.Output");
    if (context == nullptr) {
        log.Error("%s: Failed getting opaque argument", "output_callback");
        return kAudioUnitErrInvalidParameter;
    }
    auto* self = static_cast<AudioUnitOutputDevice*>(context);
    if (args.buffer == nullptr || args.frames == 0 || args.frames > kMaxCallbackFrames) {
        return kAudioUnitErrInvalidParameter;
    }
    const std::uint64_t t = args.hostTimeNs;
    const std::int64_t now = zor::base::MonotonicNow().count();
    // With Trace enabled the stamp is logged on each callback, with Debug alone at most once in 5
    // seconds, as the clock counts nanoseconds.
    if (self->m_outputLog.IsEnabledFor(zor::log::Priority::Trace) ||
        (self->m_outputLog.IsEnabledFor(zor::log::Priority::Debug) &&
         now - self->m_lastTimestampLog.load() >= 5000000000LL)) {
        self->m_outputLog.Debug("current timestamp (int64): %lld", static_cast<long long>(t));
        self->m_lastTimestampLog.store(now);
    }
    auto* samples = static_cast<std::int16_t*>(alloca(args.frames * sizeof(std::int16_t)));
    AudioDeviceEventHandler::media_sample_t sample;
    sample.data = samples;
    sample.frames = args.frames;
    sample.timestamp = static_cast<std::int64_t>(t);
    sample.flags = AudioDeviceEventHandler::kFromDevice |
                   (self->m_discontinuity.load() ? AudioDeviceEventHandler::kDiscontinuity : 0);
    if (AudioDeviceEventHandler* handler = self->m_handler.load()) {
        handler->on_media_sample(sample);
    } else {
        // Without a handler the uninitialised samples must not be played; zero frames sends this
        // case down the silence branch.
        sample.frames = 0;
    }
    // The handler reports a shortfall through sample.frames. If 480 were asked for and 300 remain
    // here, the whole buffer becomes silence and the next request carries the discontinuity flag.
    if (sample.frames == args.frames) {
        S16ToFloat(samples, args.buffer, args.frames);
        self->m_discontinuity.store(false);
    } else {
        // A partly filled buffer is not played.
        self->m_discontinuity.store(true);
        std::fill(args.buffer, args.buffer + args.frames, 0.0f);
        args.actionFlags |= AudioUnitRenderArgs::kOutputIsSilence;
    }
    return 0;
}

// The string argument is ignored; the direction alone picks the class, and the bool passed on must
// match it, as the controller calls use it to choose the side.
std::unique_ptr<AudioDevice> AudioUnitDeviceFactory::CreateAudioDevice(
    AudioDeviceDirection direction, const std::string&) {
    if (direction == AudioDeviceDirection::Input) {
        return std::make_unique<AudioUnitInputDevice>(false, m_controller);
    }
    return std::make_unique<AudioUnitOutputDevice>(true, m_controller);
}

void AudioUnitDeviceFactory::Install() {
    AudioDeviceFactory::SetInstance(std::make_shared<AudioUnitDeviceFactory>());
}

}  // namespace zor::medialib
