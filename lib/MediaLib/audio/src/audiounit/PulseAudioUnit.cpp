// The audio unit on PulseAudio: a record and a playback stream on the
// process's connection; with voice processing, webrtc-audio-processing
// cancels the playout's echo from the capture and controls its gain.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "zor/base/Clock.h"
#include "zor/base/Thread.h"
#include "zor/log/Category.h"
#include "zor/medialib/AudioDeviceDirectory.h"
#include "zor/medialib/AudioUnitPlatform.h"
#include "zor/medialib/VoiceProcessor.h"
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"
#include "zor/platform/PulseConnection.h"
#include "zor/platform/PulseDeviceList.h"
#include "zor/platform/PulseStream.h"

namespace zor::medialib {

namespace {

using platform::PulseConnection;
using platform::PulseDeviceInfo;
using platform::PulseStream;
using platform::PulseStreamConfig;

constexpr std::uint32_t kNone = AudioDeviceDirectory::kNoAudioDevice;
// These limits are both reported as the device's range and enforced on the I/O buffer and slice
// sizes.
constexpr double kMinDeviceBuffer = 64;
constexpr double kMaxDeviceBuffer = 8192;
constexpr std::uint32_t kDefaultBuffer = 1024;

// The I/O buffer is counted in frames at the device's rate; a stream at
// another rate gets the same duration in its own frames.
std::uint32_t StreamFrames(std::uint32_t deviceFrames, std::uint32_t streamRate,
                           std::uint32_t deviceRate) {
    // With an unknown rate there is nothing to scale by, so the device's count is used as it is.
    if (streamRate == 0 || deviceRate == 0 || streamRate == deviceRate) {
        return deviceFrames;
    }
    // Adding half the divisor rounds to the nearest frame: 1024 frames at 48000 are 940.8 at
    // 44100, which gives 941.
    const std::uint64_t frames =
        (std::uint64_t{deviceFrames} * streamRate + deviceRate / 2) / deviceRate;
    // A very low stream rate can round to 0 frames. At least 1 is needed, as Accumulate writes
    // into a buffer of this size before it checks the fill.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, frames));
}

zor::log::Category& Log() {
    static zor::log::Category& log = zor::log::Category::GetInstance("medialib.PulseAudioUnit");
    return log;
}

// The live connection: a new one once the last has failed or PULSE_SERVER
// names another daemon. Its users (the units, the device monitors) keep it;
// the holder too while kept (an engine runs), so that setting up a call
// does not connect to the daemon for every query, and it and its main loop
// thread go when the last user does.
class ConnectionHolder {
public:
    // Connecting happens under the mutex, so concurrent callers wait and then share the one
    // result. Null means the connection failed.
    std::shared_ptr<PulseConnection> Get() {
        std::lock_guard lock(m_mutex);
        return GetLocked();
    }

    // Calls are counted and have to balance: after two with true and one with false the connection
    // is still kept. Keeping does not connect by itself; the next Get or Warm does.
    void Keep(bool keep) {
        // Declared before the lock and therefore destroyed after it, so closing the connection
        // does not hold up other callers.
        std::shared_ptr<PulseConnection> released;
        std::lock_guard lock(m_mutex);
        m_keep += keep ? 1 : -1;
        if (m_keep == 0) {
            released = std::move(m_kept);  // let go outside the lock
        }
    }

    // Connects now while kept: the device queries that follow share it.
    void Warm() {
        std::lock_guard lock(m_mutex);
        // Without a keeper the new connection would be dropped again at once, so none is made.
        if (m_keep > 0) {
            GetLocked();
        }
    }

private:
    // The caller holds m_mutex. Replacing the connection leaves units that already hold the old
    // one on it.
    std::shared_ptr<PulseConnection> GetLocked() {
        const char* server = ::getenv("PULSE_SERVER");
        std::shared_ptr<PulseConnection> connection = m_connection.lock();
        if (!connection || connection->State() != platform::PulseConnectionState::Ready ||
            connection->RequestedServer() != (server != nullptr ? server : "")) {
            std::string error;
            connection = PulseConnection::Acquire(error);
            if (!connection) {
                Log().Error("%s: %s", "connection", error.c_str());
            }
            // After a failed attempt this stores null, so the next call tries again.
            m_connection = connection;
        }
        // Moves the strong reference along with the connection, so a kept holder does not hold on
        // to one that was replaced or failed.
        m_kept = m_keep > 0 ? connection : nullptr;
        return connection;
    }

    std::mutex m_mutex;
    // Weak, so that remembering the connection does not keep its main loop thread running after
    // the last user.
    std::weak_ptr<PulseConnection> m_connection;
    std::shared_ptr<PulseConnection> m_kept;
    // Number of Keep(true) calls not yet matched by Keep(false).
    int m_keep = 0;
};

bool List(ConnectionHolder& holder, bool renderer, std::vector<PulseDeviceInfo>& devices) {
    auto connection = holder.Get();
    std::string error;
    if (!connection || !platform::ListPulseDevices(*connection, renderer, devices, error)) {
        Log().Error("%s: %s", "list devices", error.c_str());
        return false;
    }
    return true;
}

// Fetches a fresh device list on each call, so it notices devices that came or went. info is
// written only on success.
bool Find(ConnectionHolder& holder, bool renderer, std::uint32_t id, PulseDeviceInfo& info) {
    std::vector<PulseDeviceInfo> devices;
    if (id == kNone || !List(holder, renderer, devices)) {
        return false;
    }
    for (auto& device : devices) {
        if (device.index == id) {
            info = device;
            return true;
        }
    }
    return false;
}

// A unit with a playout and a capture side. The setters record settings, Initialize takes the
// connection, and Start opens a stream for each enabled side; sizes, formats and devices changed
// later apply when a stream is next opened. From then on the work happens in OnPlayback and
// OnRecord on the connection's main loop thread, until Stop closes the streams.
class PulseUnit : public AudioUnitInstance {
public:
    PulseUnit(std::shared_ptr<ConnectionHolder> holder, bool voiceProcessing)
        : m_holder(std::move(holder)), m_voiceProcessing(voiceProcessing) {}

    // The streams have to close here: their callbacks use buffers declared after the sides, which
    // would otherwise be destroyed before the streams.
    ~PulseUnit() override { Stop(); }

    // Capture exists only on a voice processing unit. The flag is read by Start and neither opens
    // nor closes a running stream.
    std::int32_t EnableIO(bool renderer, bool enabled) override {
        if (!renderer && !m_voiceProcessing) {
            return kAudioUnitErrInvalidParameter;
        }
        Side(renderer).enabled = enabled;
        return 0;
    }

    std::int32_t SetCurrentDevice(bool renderer, std::uint32_t id) override {
        PulseDeviceInfo info;
        if (!Find(*m_holder, renderer, id, info)) {
            // A failed choice also drops the previous device, so OpenSide refuses to start on a
            // device the caller no longer wants.
            Side(renderer).device = kNone;
            Side(renderer).deviceName.clear();
            return kAudioUnitErrInvalidParameter;
        }
        Side(renderer).device = id;
        Side(renderer).deviceName = info.name;
        Side(renderer).deviceRate = info.rate;
        return 0;
    }

    std::int32_t GetCurrentDevice(bool renderer, std::uint32_t& id) override {
        // A device that went away is no longer the unit's.
        PulseDeviceInfo info;
        const SideState& side = Side(renderer);
        // The name is compared as well as the index, so an index that now belongs to another
        // device counts as gone. The result is 0 either way; kNone in id tells that there is no
        // device.
        id = side.device != kNone && Find(*m_holder, renderer, side.device, info) &&
                     info.name == side.deviceName
                 ? side.device
                 : kNone;
        return 0;
    }

    std::int32_t SetClientFormat(bool renderer, double rate, std::uint32_t channels) override {
        // The lower bound keeps the truncated rate from becoming 0, which elsewhere means that no
        // format has been set.
        if (rate < 1 || rate > 384000 || channels == 0 || channels > 8) {
            return kAudioUnitErrInvalidParameter;
        }
        Side(renderer).rate = static_cast<std::uint32_t>(rate);
        Side(renderer).channels = channels;
        return 0;
    }

    std::int32_t GetClientFormat(bool renderer, double& rate, std::uint32_t& channels) override {
        rate = Side(renderer).rate;
        channels = Side(renderer).channels;
        return 0;
    }

    std::int32_t GetDeviceRate(bool renderer, double& rate) override {
        rate = Side(renderer).deviceRate;
        // Fails until SetCurrentDevice has recorded a device with a known rate.
        return rate > 0 ? 0 : kAudioUnitErrFailed;
    }

    std::int32_t SetCallback(bool renderer, AudioUnitCallback callback) override {
        // Callbacks run under the main loop lock: once it is ours, none runs.
        auto connection = m_connection ? m_connection : m_holder->Get();
        if (!connection) {
            // No connection here means no open stream either, so nothing can be reading the
            // callback.
            Side(renderer).callback = callback;
            return 0;
        }
        PulseConnection::Lock lock(*connection);
        Side(renderer).callback = callback;
        return 0;
    }

    std::int32_t SetIOBufferSize(std::uint32_t frames) override {
        if (frames < kMinDeviceBuffer || frames > kMaxDeviceBuffer) {
            return kAudioUnitErrInvalidParameter;
        }
        // Takes effect when a side is next opened; a stream that is already running keeps its
        // size.
        m_ioBuffer = frames;
        return 0;
    }

    std::int32_t GetIOBufferSize(std::uint32_t& frames) override {
        frames = m_ioBuffer;
        return 0;
    }

    std::int32_t SetMaxFramesPerSlice(std::uint32_t frames) override {
        if (frames < kMinDeviceBuffer || frames > kMaxDeviceBuffer) {
            return kAudioUnitErrInvalidParameter;
        }
        m_slice = frames;
        return 0;
    }

    std::int32_t SetBypassVoiceProcessing(bool bypass) override {
        if (!m_voiceProcessing) {
            return kAudioUnitErrInvalidParameter;
        }
        // Remembered even before the voice processor exists; Initialize applies the stored flags
        // once it has made one.
        m_bypass = bypass;
        ApplyProcessing();
        return 0;
    }

    std::int32_t SetAgcEnabled(bool enabled) override {
        if (!m_voiceProcessing) {
            return kAudioUnitErrInvalidParameter;
        }
        m_agc = enabled;
        ApplyProcessing();
        return 0;
    }

    std::int32_t Reset() override { return 0; }

    std::int32_t Initialize() override {
        // A repeated call keeps the connection that the open streams run on.
        if (m_connection) {
            return 0;
        }
        m_connection = m_holder->Get();
        if (!m_connection) {
            return kAudioUnitErrFailed;
        }
        if (m_voiceProcessing && !m_apm) {
            auto apm = std::make_unique<VoiceProcessor>();
            // A processor that is not valid does not fail the unit: m_apm stays null and the
            // capture passes through unprocessed.
            if (apm->Valid()) {
                m_apm = std::move(apm);
                ApplyProcessing();
            }
        }
        return 0;
    }

    std::int32_t Uninitialize() override {
        // Closing the streams first keeps the rule that without m_connection no stream is open, on
        // which SetCallback relies.
        Stop();
        m_connection.reset();
        return 0;
    }

    // Needs Initialize first. Sides that are already open or not enabled are skipped without an
    // error, so calling it again is harmless. If capture fails to open after playout did, playout
    // keeps running until the caller stops it.
    std::int32_t Start(bool render, bool capture) override {
        if (!m_connection) {
            return kAudioUnitErrFailed;
        }
        if (render && m_render.enabled && !m_render.stream) {
            if (std::int32_t s = OpenSide(true); s != 0) {
                return s;
            }
        }
        if (capture && m_capture.enabled && !m_capture.stream) {
            if (std::int32_t s = OpenSide(false); s != 0) {
                return s;
            }
        }
        return 0;
    }

    std::int32_t StopSide(bool renderer) override {
        if (!renderer) {
            // Cleared before the stream goes, so that playout stops feeding the echo reference as
            // soon as possible.
            m_captureRunning.store(false);
        }
        Side(renderer).stream.reset();
        return 0;
    }

    std::int32_t Stop() override {
        m_captureRunning.store(false);
        m_capture.stream.reset();
        m_render.stream.reset();
        return 0;
    }

    std::int32_t SetOutputVolume(float volume) override {
        // Atomic, as OnPlayback reads it on the main loop thread; a change is heard from its next
        // request on.
        m_volume.store(volume);
        return 0;
    }

    std::int32_t Render(std::uint32_t frames, float* out) override {
        // Only inside the capture callback, on the main loop thread.
        if (m_pending == nullptr || frames > m_pendingFrames) {
            return kAudioUnitErrInvalidParameter;
        }
        std::copy(m_pending, m_pending + frames, out);
        return 0;
    }

private:
    // The settings and the open stream of one direction. A null stream means the side is closed,
    // which is what Start tests.
    struct SideState {
        bool enabled = false;
        std::uint32_t device = kNone;
        std::string deviceName;
        // Used to convert the I/O buffer size, which is counted at the device's rate, into the
        // stream's frames.
        std::uint32_t deviceRate = 0;
        std::uint32_t rate = 0;
        std::uint32_t channels = 1;
        // The stream's buffer in frames at its own rate, set when it opens.
        std::uint32_t frames = kDefaultBuffer;
        AudioUnitCallback callback;
        std::unique_ptr<PulseStream> stream;
    };

    SideState& Side(bool renderer) { return renderer ? m_render : m_capture; }

    void ApplyProcessing() {
        if (!m_apm) {
            return;
        }
        m_apm->Configure(!m_bypass, m_agc);
    }

    // Start has checked that the connection exists and this side is closed. The buffers can thus
    // be reset without the lock, before Open lets the callbacks run.
    std::int32_t OpenSide(bool renderer) {
        SideState& side = Side(renderer);
        if (side.deviceName.empty() || side.rate == 0) {
            return kAudioUnitErrInvalidParameter;
        }
        // Uses the larger of the I/O buffer and the slice. With both at 1024, a 48000 device and a
        // 16000 stream, n is 341.
        const std::uint32_t n =
            StreamFrames(std::max(m_ioBuffer, m_slice), side.rate, side.deviceRate);
        side.frames = n;
        PulseStreamConfig config;
        config.direction =
            renderer ? platform::PulseDirection::Playback : platform::PulseDirection::Record;
        config.format = platform::PulseSampleFormat::Float32;
        config.rate = side.rate;
        // Mono, whatever channel count the client format holds: OnPlayback and OnRecord take one
        // float as one frame.
        config.channels = 1;
        config.device = side.deviceName;
        config.name = renderer ? "Velmora playout" : "Velmora capture";
        if (renderer) {
            // Aims to keep two requests' worth buffered, so that one can play while the next is
            // being filled.
            config.buffer.targetLength = 2 * n;
            config.buffer.minRequest = n;
        } else {
            config.buffer.fragmentSize = n;
        }
        auto stream = std::make_unique<PulseStream>(m_connection);
        // The callbacks may run before side.stream is assigned below, so they use this pointer. It
        // stays valid when the unique_ptr is moved, since the stream itself does not move.
        PulseStream* raw = stream.get();
        PulseStream::Callbacks callbacks;
        if (renderer) {
            m_playBuffer.assign(n, 0.0f);
            m_reverse.clear();
            // Reserved ahead so that adding samples on the audio thread seldom has to allocate.
            m_reverse.reserve(2 * n + 1024);
            m_lastPlayoutNs = 0;
            callbacks.playback = [this, raw](void* buffer, std::size_t frames) {
                JoinAudioClass();
                return OnPlayback(*raw, static_cast<float*>(buffer), frames);
            };
        } else {
            m_captureBlock.clear();
            m_captureBlock.reserve(n + 1024);
            // Its size sets how many frames a capture callback delivers: n, however large the
            // chunks are that arrive.
            m_captureOut.assign(n, 0.0f);
            m_captureFill = 0;
            m_anchored = false;
            m_lastCaptureNs = 0;
            callbacks.record = [this, raw](const PulseStream::Chunk& chunk) {
                JoinAudioClass();
                OnRecord(*raw, chunk);
            };
        }
        callbacks.failure = [renderer](const std::string& error) {
            Log().Error("%s: stream failed: renderer: %d, %s", "pulse stream", int{renderer},
                        error.c_str());
        };
        std::string error;
        // On failure the local stream is destroyed and the side stays closed, so a later Start can
        // try again.
        if (!stream->Open(config, std::move(callbacks), error)) {
            Log().Error("%s: %s", "open stream", error.c_str());
            return kAudioUnitErrFailed;
        }
        side.stream = std::move(stream);
        // Set once capture is really open; before that the playout has no echo to be removed from
        // anything.
        if (!renderer) {
            m_captureRunning.store(true);
        }
        return 0;
    }

    // The streams' callbacks run on libpulse's loop thread, which took its
    // creator's class. Capture and playout run in the audio clocks' class,
    // as a sound card's callback thread would, so that the engine threads of
    // a loaded machine do not hold them back; once per loop thread.
    static void JoinAudioClass() {
        thread_local bool joined = false;
        if (!joined) {
            joined = true;
            zor::base::Thread::ScheduleCallingThread(zor::base::Thread::Highest);
        }
    }

    static std::int64_t LatencyNs(const PulseStream& stream) {
        // A latency that is not known yet counts as 0. The stream gives microseconds, the callers
        // work in nanoseconds.
        return stream.Latency().value_or(std::chrono::microseconds(0)).count() * 1000;
    }

    static bool Tracing() { return Log().IsEnabledFor(zor::log::Priority::Trace); }

    static double Rms(const float* s, std::size_t n) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += double(s[i]) * s[i];
        }
        return n != 0 ? std::sqrt(sum / double(n)) : 0;
    }

    // The time since the last call of a callback, in microseconds (-1 on its
    // first), as its trace line gives it.
    static std::int64_t GapUs(std::int64_t& last) {
        const std::int64_t now = zor::base::MonotonicNow().count();
        // Zero stands for no call yet and is restored when the stream opens. The callers come here
        // only while tracing, so after a spell without it the gap spans that spell too.
        const std::int64_t gap = last != 0 ? (now - last) / 1000 : -1;
        last = now;
        return gap;
    }

    // Main loop thread.
    std::size_t OnPlayback(PulseStream& stream, float* out, std::size_t frames) {
        // Fills the whole request in slices of at most the stream's buffer size, calling the
        // client once for each. With slices of 1024, a request of 2500 frames becomes 1024, 1024
        // and 452.
        if (Tracing()) {
            Log().Trace("playout request: gap %lld us, frames %zu, latency %lld us",
                        static_cast<long long>(GapUs(m_lastPlayoutNs)), frames,
                        static_cast<long long>(LatencyNs(stream) / 1000));
        }
        const AudioUnitCallback callback = m_render.callback;
        const std::uint32_t slice = std::max<std::uint32_t>(1, m_render.frames);
        // The moment the first sample will be heard: now plus what is already queued ahead of it.
        const std::int64_t start = zor::base::MonotonicNow().count() + LatencyNs(stream);
        const float volume = m_volume.load();
        std::size_t done = 0;
        while (done < frames) {
            const auto count =
                static_cast<std::uint32_t>(std::min<std::size_t>(slice, frames - done));
            AudioUnitRenderArgs args;
            args.bus = 0;
            args.frames = count;
            args.buffer = out + done;
            // Later slices are heard later by the frames before them: at 48000 the second slice of
            // 1024 is stamped 21.3 ms after the first.
            args.hostTimeNs = static_cast<std::uint64_t>(
                start +
                static_cast<std::int64_t>(done * 1000000000ull / std::max(1u, m_render.rate)));
            // With no callback or a failed one the buffer may hold anything, so silence is written
            // over it.
            if (callback.proc == nullptr || callback.proc(callback.context, args) != 0) {
                std::fill(out + done, out + done + count, 0.0f);
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                out[done + i] *= volume;
            }
            done += count;
        }
        // Comes after the volume was applied, so that the echo canceller compares the capture with
        // what is really played.
        FeedReverse(stream, out, frames);
        return frames;
    }

    void FeedReverse(PulseStream& stream, const float* played, std::size_t frames) {
        // The reference serves the capture alone, so nothing is collected while it is stopped or
        // processing is bypassed.
        if (!m_apm || m_bypass || m_render.rate == 0 || !m_captureRunning.load()) {
            return;
        }
        // The processor is fed blocks of 10 ms, 480 samples at 48000. Of a request of 1024, two
        // blocks go out and 64 samples wait in m_reverse for the next request.
        const std::size_t block = m_render.rate / 100;
        // Kept for OnRecord, which runs on the same thread and adds the capture's own latency to
        // it.
        m_playLatencyMs = static_cast<int>(LatencyNs(stream) / 1000000);
        for (std::size_t i = 0; i < frames; ++i) {
            m_reverse.push_back(played[i]);
            if (m_reverse.size() == block) {
                m_apm->Reverse(m_reverse.data(), block, m_render.rate);
                m_reverse.clear();
            }
        }
    }

    // Main loop thread.
    void OnRecord(PulseStream& stream, const PulseStream::Chunk& chunk) {
        const std::uint32_t rate = m_capture.rate;
        if (rate == 0 || chunk.data == nullptr) {
            return;
        }
        const auto* in = static_cast<const float*>(chunk.data);
        const bool tracing = Tracing();
        if (tracing) {
            Log().Trace("capture chunk: gap %lld us, frames %zu, latency %lld us, discontinuity %d",
                        static_cast<long long>(GapUs(m_lastCaptureNs)), chunk.frames,
                        static_cast<long long>(LatencyNs(stream) / 1000), int{chunk.discontinuity});
        }
        // Example: a first chunk of 480 frames at 48000 with 20 ms of latency puts the anchor 30
        // ms before now, when its first sample was recorded.
        if (!m_anchored || chunk.discontinuity) {
            // Stamps run on the stream's own clock from here: now less the
            // source latency and this chunk.
            m_anchor = zor::base::MonotonicNow().count() - LatencyNs(stream) -
                       static_cast<std::int64_t>(chunk.frames * 1000000000ull / rate);
            m_delivered = 0;
            // Samples from before the break are discarded, so that no block or delivered buffer
            // joins audio from both sides of it.
            m_captureFill = 0;
            m_captureBlock.clear();
            m_anchored = true;
        }
        // When this is false the samples go straight to Accumulate and capture still works,
        // without echo cancelling or gain control.
        const bool process = m_apm && !m_bypass && VoiceProcessor::HandlesRate(rate);
        const std::size_t block = rate / 100;
        for (std::size_t i = 0; i < chunk.frames; ++i) {
            if (!process) {
                Accumulate(in[i]);
                continue;
            }
            m_captureBlock.push_back(in[i]);
            if (m_captureBlock.size() == block) {
                const double before = tracing ? Rms(m_captureBlock.data(), block) : 0;
                // Works in place on the block. The delay is the way from playout to capture: 40 ms
                // until a sample is heard and 20 ms until it is recorded make 60.
                m_apm->Capture(m_captureBlock.data(), block, rate,
                               m_playLatencyMs + static_cast<int>(LatencyNs(stream) / 1000000));
                if (tracing) {
                    Log().Trace("capture block: rms in %.4f, out %.4f", before,
                                Rms(m_captureBlock.data(), block));
                }
                // Blocks and delivered buffers differ in size: with 480 and 1024, the third block
                // completes the first buffer and leaves 416 samples in the next.
                for (float v : m_captureBlock) {
                    Accumulate(v);
                }
                m_captureBlock.clear();
            }
        }
    }

    // Collects samples until m_captureOut is full and then calls the client once. The index
    // restarts at 0 there, so it stays within the buffer.
    void Accumulate(float v) {
        m_captureOut[m_captureFill++] = v;
        if (m_captureFill < m_captureOut.size()) {
            return;
        }
        m_captureFill = 0;
        const AudioUnitCallback callback = m_capture.callback;
        if (callback.proc == nullptr) {
            // The samples are dropped but still counted, so the stamps remain right if a callback
            // is set later.
            m_delivered += m_captureOut.size();
            return;
        }
        AudioUnitRenderArgs args;
        args.bus = 1;
        args.frames = static_cast<std::uint32_t>(m_captureOut.size());
        // The stamp of the buffer's first sample, derived from the count of samples and not from
        // the time of arrival, so uneven chunks do not make it jitter. The third buffer of 480 at
        // 48000 is 20 ms after the anchor.
        args.hostTimeNs = static_cast<std::uint64_t>(
            m_anchor + static_cast<std::int64_t>(m_delivered * 1000000000ull / m_capture.rate));
        // Opens the window in which Render can copy the buffer; it closes as soon as the callback
        // returns.
        m_pending = m_captureOut.data();
        m_pendingFrames = args.frames;
        callback.proc(callback.context, args);
        m_pending = nullptr;
        // Advanced after the call, since the stamp above needs the number of samples before this
        // buffer.
        m_delivered += m_captureOut.size();
    }

    std::shared_ptr<ConnectionHolder> m_holder;
    const bool m_voiceProcessing;
    std::shared_ptr<PulseConnection> m_connection;
    SideState m_render, m_capture;
    std::uint32_t m_ioBuffer = kDefaultBuffer;
    std::uint32_t m_slice = kDefaultBuffer;
    bool m_bypass = false;
    bool m_agc = true;
    std::atomic<float> m_volume{1.0f};
    // Echo reference is fed only while capture runs.
    std::atomic<bool> m_captureRunning{false};
    // Null without voice processing, before Initialize, or if the processor was not valid.
    // Uninitialize keeps it for the next Initialize.
    std::unique_ptr<VoiceProcessor> m_apm;
    // Main loop thread only while streams run.
    std::vector<float> m_playBuffer, m_reverse, m_captureBlock, m_captureOut;
    std::size_t m_captureFill = 0;
    bool m_anchored = false;
    // When the first sample since the last anchoring was recorded, in nanoseconds of the monotonic
    // clock.
    std::int64_t m_anchor = 0;
    // Samples completed in full buffers since the anchor, whether or not a callback took them.
    std::uint64_t m_delivered = 0;
    int m_playLatencyMs = 0;
    // When the callbacks last ran, for their trace lines.
    std::int64_t m_lastCaptureNs = 0;
    std::int64_t m_lastPlayoutNs = 0;
    const float* m_pending = nullptr;
    std::uint32_t m_pendingFrames = 0;
};

// Hands one connection holder to all its units, so they and the device queries can share a
// connection. The units own the holder jointly and may outlive the platform.
class PulsePlatform : public AudioUnitPlatform {
public:
    PulsePlatform() : m_holder(std::make_shared<ConnectionHolder>()) {}

    std::shared_ptr<AudioUnitInstance> NewUnit(bool voiceProcessing) override {
        return std::make_shared<PulseUnit>(m_holder, voiceProcessing);
    }
    // The same range for any device and direction, matching what SetIOBufferSize accepts.
    std::int32_t GetDeviceBufferSizeRange(bool, std::uint32_t, double& minimum,
                                          double& maximum) override {
        minimum = kMinDeviceBuffer;
        maximum = kMaxDeviceBuffer;
        return 0;
    }
    std::int32_t GetDeviceBufferSize(bool, std::uint32_t, std::uint32_t& frames) override {
        frames = kDefaultBuffer;
        return 0;
    }
    // PulseAudio sizes device buffers itself; the streams ask for theirs.
    std::int32_t SetDeviceBufferSize(bool, std::uint32_t, std::uint32_t) override { return 0; }
    // Connects ahead only while KeepConnection holds the connection; otherwise it just returns the
    // directory.
    AudioDeviceDirectory& Directory() override {
        // Its queries share the platform's connection.
        m_holder->Warm();
        return m_directory;
    }
    void KeepConnection(bool keep) override { m_holder->Keep(keep); }

private:
    std::shared_ptr<ConnectionHolder> m_holder;
    // The device model's finder answers for the directory; any category
    // serves, the queries name their direction.
    ZvPulseAudioDeviceFinder m_directory{ZvDevice::AUDIO_CAPTURE, nullptr};
};

}  // namespace

std::shared_ptr<AudioUnitPlatform> AudioUnitPlatform::MakePulseAudio() {
    return std::make_shared<PulsePlatform>();
}

// Makes a finder of its own on each call, without a platform's holder, so no connection is kept on
// its behalf here.
std::shared_ptr<AudioDeviceDirectory> AudioDeviceDirectory::MakePulseAudio() {
    return std::make_shared<ZvPulseAudioDeviceFinder>(ZvDevice::AUDIO_CAPTURE, nullptr);
}

}  // namespace zor::medialib
