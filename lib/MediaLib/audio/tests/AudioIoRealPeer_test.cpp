// The capture and playout filters over a test AudioDevice that runs on
// PulseAudio streams, against a private daemon's null sink and its monitor.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <optional>

#include <gtest/gtest.h>

#include "AudioIoTestSupport.h"
#include "PulseAudioServer.h"
#include "zor/base/Clock.h"
#include "zor/medialib/AudioCapturerFilter.h"
#include "zor/medialib/AudioRendererFilter.h"
#include "zor/platform/PulseStream.h"

namespace zor::medialib {
namespace {

using platform::PulseConnection;
using platform::PulseStream;
using platform::PulseStreamConfig;
using platform::test::PulseAudioServer;
using test::AudioIoSink;

// Monotonic time in nanoseconds, the unit of the stamps the device sets and of the bounds the
// tests compare them with.
std::int64_t NowNs() {
    return zor::base::MonotonicNow().count();
}

// An AudioDevice over one PulseStream, opened by start and closed by stop.
// Capture stamps each chunk with the time its first frame was taken;
// playout asks the handler for what the server wants and flags a
// discontinuity after a request it could not fill.
class PulseBackedDevice : public AudioDevice {
public:
    PulseBackedDevice(AudioDeviceDirection direction, std::string id)
        : m_direction(direction), m_id(std::move(id)) {}
    // Inside a destructor the virtual call resolves to this class's free(), which closes the
    // stream before it lets go of the connection.
    ~PulseBackedDevice() override { free(); }

    bool init(const init_arg_t& arg) override {
        // The connection doubles as the initialized flag, so a second init is refused until free()
        // has dropped it.
        if (m_connection) {
            return false;
        }
        std::string error;
        m_connection = PulseConnection::Acquire(error);
        if (!m_connection) {
            // ADD_FAILURE marks the test as failed but does not leave the function, so the filter
            // still gets an ordinary false and runs its own error path.
            ADD_FAILURE() << error;
            return false;
        }
        m_arg = arg;
        m_media = arg.media;
        return true;
    }
    bool is_initialized() const override { return m_connection != nullptr; }
    const AudioMedia& audio_media() const override { return m_media; }
    bool start() override {
        if (!m_connection) {
            return false;
        }
        m_stream = std::make_unique<PulseStream>(m_connection);
        // The callbacks keep this raw pointer instead of reading m_stream, because reset() in
        // stop() nulls the member before the stream's destructor runs. They belong to the stream
        // they point at.
        PulseStream* stream = m_stream.get();
        PulseStreamConfig config;
        config.direction = m_direction == AudioDeviceDirection::Input
                               ? platform::PulseDirection::Record
                               : platform::PulseDirection::Playback;
        // Anything but FLOAT32 is opened as S16, so the media given to init has to be one of these
        // two.
        config.format = m_media.format == AudioMedia::FLOAT32 ? platform::PulseSampleFormat::Float32
                                                              : platform::PulseSampleFormat::S16;
        config.rate = m_media.clock_rate;
        config.channels = static_cast<std::uint8_t>(m_media.channels);
        config.device = m_id;
        // Sizes follow the rate. At 48000 they are 480, 1920 and 480, which counted in frames is
        // 10 ms, 40 ms and 10 ms.
        config.buffer.fragmentSize = m_media.clock_rate / 100;
        config.buffer.targetLength = m_media.clock_rate / 25;
        config.buffer.minRequest = m_media.clock_rate / 100;
        const unsigned rate = m_media.clock_rate;
        AudioDeviceEventHandler* handler = m_arg.handler;
        PulseStream::Callbacks callbacks;
        // The handler is copied out of m_arg as a plain pointer, so it must stay alive until
        // stop() has destroyed the stream.
        callbacks.record = [stream, rate, handler](const PulseStream::Chunk& chunk) {
            // With no latency estimate yet, zero is used, and the stamp then rests on the clock
            // and the chunk's length alone.
            const std::int64_t latency =
                stream->Latency().value_or(std::chrono::microseconds(0)).count();
            AudioDeviceEventHandler::media_sample_t sample;
            // The sample struct has one writable pointer for both directions, so the const of
            // recorded data is cast away here. A handler must not write through it when capturing.
            sample.data = const_cast<void*>(chunk.data);
            sample.frames = chunk.frames;
            // The callback runs once the chunk is complete, so both its length and the latency are
            // taken off. With 480 frames at 48000 and a latency of 5000 microseconds, the stamp
            // lies 10,000,000 + 5,000,000 ns before now.
            sample.timestamp =
                NowNs() - latency * 1000 - static_cast<std::int64_t>(chunk.frames * 1e9 / rate);
            sample.flags = AudioDeviceEventHandler::kFromDevice |
                           (chunk.discontinuity ? AudioDeviceEventHandler::kDiscontinuity : 0);
            handler->on_media_sample(sample);
        };
        callbacks.playback = [this, stream, handler](void* buffer, std::size_t frames) {
            const std::int64_t latency =
                stream->Latency().value_or(std::chrono::microseconds(0)).count();
            AudioDeviceEventHandler::media_sample_t sample;
            sample.data = buffer;
            sample.frames = frames;
            // For playout the latency is added: a frame written now is heard only after what is
            // already queued ahead of it.
            sample.timestamp = NowNs() + latency * 1000;
            sample.flags = AudioDeviceEventHandler::kFromDevice |
                           (m_short ? AudioDeviceEventHandler::kDiscontinuity : 0);
            handler->on_media_sample(sample);
            // The handler reports through sample.frames how many frames it filled. If 480 are
            // wanted and 300 come back, the stream is told 300 and the next request carries
            // kDiscontinuity; a full request clears the flag again.
            m_short = sample.frames < frames;
            return sample.frames;
        };
        std::string error;
        if (!m_stream->Open(config, callbacks, error)) {
            ADD_FAILURE() << error;
            // A stream that failed to open must not stay in m_stream, or is_started() would report
            // true.
            m_stream.reset();
            return false;
        }
        return true;
    }
    bool is_started() const override { return m_stream != nullptr; }
    float get_meter_peak_value() const override { return 0; }
    void stop() override { m_stream.reset(); }
    void free() override {
        // The stream is closed first because it was built on the connection. Both resets do
        // nothing on null, so free() may be called repeatedly or before init.
        stop();
        m_connection.reset();
    }

private:
    AudioDeviceDirection m_direction;
    std::string m_id;
    init_arg_t m_arg;
    AudioMedia m_media;
    std::shared_ptr<PulseConnection> m_connection;
    std::unique_ptr<PulseStream> m_stream;
    bool m_short = false;  // main loop thread only
};

// Hands the filters under test a new device per call. The id goes unchanged into the stream's
// config.device, so the tests can pass the daemon's sink or monitor name to set_device.
class PulseBackedFactory : public AudioDeviceFactory {
public:
    std::unique_ptr<AudioDevice> CreateAudioDevice(AudioDeviceDirection direction,
                                                   const std::string& id) override {
        return std::make_unique<PulseBackedDevice>(direction, id);
    }
};

// Sample i of a sine that starts at phase zero, fixed to 48 kHz. The phase depends only on i, so a
// tone built in pieces is continuous as long as the caller keeps counting.
double ToneAt(std::size_t i, double frequency, double peak) {
    return peak * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / 48000);
}

// Frequency from the rising zero crossings, and the RMS level, of one window.
void MeasureWindow(const double* x, std::size_t n, double& frequency, double& rms) {
    std::optional<double> first;
    double last = 0, sum = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += x[i] * x[i];
        // Strictly negative, then zero or above: a sample that is exactly zero counts once, and
        // the divisor below cannot be zero.
        if (i > 0 && x[i - 1] < 0 && x[i] >= 0) {
            // Linear interpolation places the crossing between the two samples. For -0.1 followed
            // by 0.3 it is -0.1 / -0.4 = 0.25 of a sample after i - 1.
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            // The first crossing only marks the start, so crossings counts whole periods. The void
            // casts give both arms of the conditional one type.
            first ? (void)++crossings : (void)(first = t);
            last = t;
        }
    }
    // Periods over the time they span: 99 periods across 4752 samples give 1000 Hz. Fewer than two
    // crossings, as in silence, give 0.
    frequency = first && crossings > 0 ? crossings * 48000.0 / (last - *first) : 0;
    rms = std::sqrt(sum / static_cast<double>(n));
}

// The medians over 100 ms windows: a real-time glitch on a loaded machine
// spoils one window, not the result.
void Measure(const std::vector<double>& x, double& frequency, double& rms) {
    constexpr std::size_t kWindow = 4800;
    std::vector<double> f, r;
    // An incomplete window at the end is left out.
    for (std::size_t at = 0; at + kWindow <= x.size(); at += kWindow) {
        double wf = 0, wr = 0;
        MeasureWindow(x.data() + at, kWindow, wf, wr);
        f.push_back(wf);
        r.push_back(wr);
    }
    // A fatal assertion returns from this function only. The caller goes on with the zeros it
    // passed in, and its own checks then fail as well.
    ASSERT_GE(f.size(), 3u);
    // The two lists are sorted independently, so the median frequency and the median level may
    // come from different windows.
    std::sort(f.begin(), f.end());
    std::sort(r.begin(), r.end());
    frequency = f[f.size() / 2];
    rms = r[r.size() / 2];
}

// The samples from the first loud one on.
std::vector<double> FromOnset(const std::vector<double>& x) {
    // The threshold is far below both test peaks, 0.5 and 0.4, so only the first few samples of a
    // tone are lost. Input that stays quiet yields an empty vector, which the callers catch by
    // checking the size.
    std::size_t i = 0;
    while (i < x.size() && std::fabs(x[i]) < 0.05) {
        ++i;
    }
    return {x.begin() + static_cast<std::ptrdiff_t>(i), x.end()};
}

TEST(AudioCapturerFilterRealPeer, CapturesAToneFromTheSinkMonitor) {
    PulseAudioServer server;
    ASSERT_FALSE(server.Server().empty()) << server.Log();
    AudioIoSink sink;
    AudioCapturerFilter capture(std::make_shared<PulseBackedFactory>());
    ASSERT_EQ(capture.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    ASSERT_TRUE(capture.set_format(AudioMedia(1, 48000, 480, AudioMedia::PCM_S16LE)));
    ASSERT_TRUE(capture.set_device(PulseAudioServer::kSinkMonitor));
    const std::int64_t started = NowNs();
    // Capture runs before the tone is played, so the recording begins with silence and FromOnset
    // has to find the start.
    ASSERT_TRUE(capture.start());

    std::string error;
    auto connection = PulseConnection::Acquire(error);
    ASSERT_TRUE(connection) << error;
    PulseStream play(connection);
    PulseStreamConfig pc;
    pc.direction = platform::PulseDirection::Playback;
    pc.rate = 48000;
    pc.device = PulseAudioServer::kSink;
    // Counts across callbacks, so the sine carries on from one request to the next without a jump
    // in phase.
    std::size_t n = 0;
    PulseStream::Callbacks pcb;
    pcb.playback = [&](void* buffer, std::size_t frames) {
        // One 16-bit sample is written per frame. The config sets neither format nor channels, so
        // this loop depends on its defaults being S16 and mono.
        for (std::size_t i = 0; i < frames; ++i) {
            static_cast<std::int16_t*>(buffer)[i] =
                static_cast<std::int16_t>(ToneAt(n++, 1000, 0.5) * 32767);
        }
        return frames;
    };
    ASSERT_TRUE(play.Open(pc, pcb, error)) << error;

    // A second and a half of 10 ms blocks.
    ASSERT_TRUE(sink.WaitForBlocks(150));
    play.Close();
    // The sink's lists are read without its mutex from here on, so capture has to be stopped
    // first.
    capture.stop();
    ASSERT_EQ(sink.media.size(), 1u);
    EXPECT_EQ(sink.media[0].clock_rate, 48000u);
    EXPECT_EQ(sink.media[0].ticks_per_frame, 480u);
    std::vector<double> samples;
    for (const auto& b : sink.blocks) {
        // 480 mono frames of two bytes each.
        ASSERT_EQ(b.bytes.size(), 960u);
        const auto* s = reinterpret_cast<const std::int16_t*>(b.bytes.data());
        for (std::size_t i = 0; i < 480; ++i) {
            samples.push_back(s[i] / 32768.0);
        }
    }
    std::vector<double> tone = FromOnset(samples);
    ASSERT_GT(tone.size(), 24000u) << "the tone did not arrive";
    // Drops 50 ms after the onset, so the start of playback does not count. More than 21600
    // samples remain, at least four windows for Measure.
    tone.erase(tone.begin(), tone.begin() + 2400);
    double frequency = 0, rms = 0;
    Measure(tone, frequency, rms);
    EXPECT_NEAR(frequency, 1000, 1);
    // The level in dB against the RMS of a sine with peak 0.5, about 0.354. Half a dB either way
    // allows roughly 6 percent.
    EXPECT_NEAR(20 * std::log10(rms / (0.5 / std::sqrt(2.0))), 0, 0.5);

    // Stamps: within the time of the test, spanning about the blocks' length.
    // The device stamps follow the server's latency estimate, which moves
    // while the server re-times itself, so steps are not checked one by one
    // (the stamping rules are tested on a fake device).
    const auto& blocks = sink.blocks;
    // Stamps are set back by the latency and the chunk length, so the first one may lie before the
    // start; a second is allowed for that.
    EXPECT_GT(blocks.front().time, started - 1'000'000'000);
    EXPECT_LT(blocks.back().time, NowNs());
    const double span = static_cast<double>(blocks.back().time - blocks.front().time);
    // N blocks span N - 1 steps of 10 ms. For 150 blocks that is 1.49 s, and the tolerance accepts
    // about 0.75 to 2.24 s.
    EXPECT_NEAR(span / ((blocks.size() - 1) * 10'000'000.0), 1.0, 0.5);
}

TEST(AudioRendererFilterRealPeer, PlaysIntoTheNullSinkAndFeedsBackWhatItPlayed) {
    PulseAudioServer server;
    ASSERT_FALSE(server.Server().empty()) << server.Log();
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    ASSERT_TRUE(connection) << error;

    // The recording first, so the start of the tone is heard.
    std::mutex mutex;
    std::vector<double> heard;
    PulseStream record(connection);
    PulseStreamConfig rc;
    rc.device = PulseAudioServer::kSinkMonitor;
    rc.rate = 48000;
    rc.buffer.fragmentSize = 480;
    PulseStream::Callbacks rcb;
    // The callback and the test body share heard, hence the mutex on both sides.
    rcb.record = [&](const PulseStream::Chunk& chunk) {
        std::lock_guard guard(mutex);
        for (std::size_t i = 0; i < chunk.frames; ++i) {
            heard.push_back(static_cast<const std::int16_t*>(chunk.data)[i] / 32768.0);
        }
    };
    ASSERT_TRUE(record.Open(rc, rcb, error)) << error;

    AudioIoSink feedback;
    AudioRendererFilter render(std::make_shared<PulseBackedFactory>());
    // The feedback pin is connected before the media change and the start, since the test later
    // expects to have seen exactly one of each there.
    ASSERT_EQ(render.find_pin(AudioRendererFilter::kFeedbackPinName)->connect(&feedback.input()),
              Error::Success);
    auto* input = static_cast<IPutBufferPin*>(render.find_pin(IN_PIN_NAME));
    render.set_device(PulseAudioServer::kSink);
    ASSERT_EQ(input->OnMediaChange(AudioMedia(1, 48000, 480, AudioMedia::PCM_S16LE)),
              Error::Success);

    constexpr std::size_t kTotal = 48000;  // one second
    std::vector<std::int16_t> tone(kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) {
        tone[i] = static_cast<std::int16_t>(ToneAt(i, 440, 0.4) * 32767);
    }
    std::size_t pushed = 0;
    auto push = [&](std::size_t frames) {
        mem_block block;
        // The block points straight into tone, with no copy made here, so tone must not be resized
        // while the renderer runs.
        block.data = reinterpret_cast<std::uint8_t*>(tone.data() + pushed);
        block.length = static_cast<std::uint32_t>(frames * 2);
        block.time = NowNs();
        ASSERT_EQ(input->OnFrame(&block), Error::Success);
        pushed += frames;
    };
    push(14400);  // 300 ms ahead, more than the quarter second after an underrun
    ASSERT_EQ(input->OnStart(), Error::Success);
    // Keep the ring about 300 ms ahead of what the feedback says was played.
    auto played = [&] {
        std::size_t frames = 0;
        for (const auto& b : feedback.blocks) {
            frames += b.bytes.size() / 2;
        }
        return frames;
    };
    while (pushed < kTotal) {
        std::unique_lock lock(feedback.mutex);
        // With 14400 frames pushed, the first wait ends once 480 are played, and each further
        // block needs another 480. The remaining 33600 frames are exactly 70 blocks, so push never
        // reads past the end of tone.
        ASSERT_TRUE(feedback.cv.wait_for(lock, std::chrono::seconds(5),
                                         [&] { return played() + 14400 >= pushed + 480; }));
        // Released before pushing, so feedback can be delivered while the renderer takes the
        // block.
        lock.unlock();
        push(480);
    }
    {
        std::unique_lock lock(feedback.mutex);
        // Stopping before all frames are played could cut off the tail, and the exact comparison
        // below needs every sample.
        ASSERT_TRUE(feedback.cv.wait_for(lock, std::chrono::seconds(5),
                                         [&] { return played() >= kTotal; }));
    }
    input->OnStop();
    record.Close();

    // The feedback is exactly the pushed samples, in order.
    std::vector<std::int16_t> back;
    for (const auto& b : feedback.blocks) {
        const auto* s = reinterpret_cast<const std::int16_t*>(b.bytes.data());
        back.insert(back.end(), s, s + b.bytes.size() / 2);
    }
    ASSERT_EQ(back.size(), kTotal);
    EXPECT_TRUE(back == tone);
    EXPECT_EQ(feedback.media.size(), 1u);
    EXPECT_EQ(feedback.starts, 1);
    EXPECT_EQ(feedback.stops, 1);

    // And the sink played it.
    std::lock_guard guard(mutex);
    std::vector<double> got = FromOnset(heard);
    ASSERT_GT(got.size(), 30000u) << "the tone did not reach the monitor";
    // A fixed length keeps the end of the tone and the silence after it out of the windows. After
    // the 50 ms cut 27600 samples are left, five full windows.
    got.resize(30000);
    got.erase(got.begin(), got.begin() + 2400);
    double frequency = 0, rms = 0;
    Measure(got, frequency, rms);
    EXPECT_NEAR(frequency, 440, 1);
    EXPECT_NEAR(20 * std::log10(rms / (0.4 / std::sqrt(2.0))), 0, 0.5);
}

}  // namespace
}  // namespace zor::medialib
