/*
 * Runs real PulseAudio streams against a server that the test starts for itself, and checks the
 * sound, the connection's state and the error texts. In the round trip a ToneSource fills the
 * playback callback, the sink's monitor feeds a Recorder, and Measure turns the samples into a
 * frequency and a level. Data that callbacks and test body both use is guarded by a mutex, and
 * waits on it are bounded. Where a server is needed it is started before the connection is
 * acquired, and locals used by a stream's callbacks are declared before that stream.
 */
#include "zor/platform/PulseStream.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Descriptors.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"

namespace zor::platform {
namespace {

using std::chrono::milliseconds;
using test::PulseAudioServer;

// Collects what a record stream delivers, as float samples.
class Recorder {
public:
    // Runs in the record callback while the test may be inside WaitForSignal, hence the lock.
    // Channels stay interleaved, so 480 frames of two channels append 960 values. Dividing by
    // 32768 maps -32768 to -1.0 and 16384 to 0.5, the scale of float streams.
    void Add(const PulseStream::Chunk& chunk, PulseSampleFormat format, std::size_t channels) {
        std::lock_guard guard(m_mutex);
        const std::size_t n = chunk.frames * channels;
        for (std::size_t i = 0; i < n; ++i) {
            if (format == PulseSampleFormat::S16) {
                m_samples.push_back(static_cast<const std::int16_t*>(chunk.data)[i] / 32768.0f);
            } else {
                m_samples.push_back(static_cast<const float*>(chunk.data)[i]);
            }
        }
        m_cv.notify_all();
    }
    // Waits (bounded) until `count` samples have come after the first loud one.
    std::vector<float> WaitForSignal(std::size_t count) {
        // Recording starts before playback, so the length of the quiet lead is unknown; each
        // wake-up searches again from the first sample. While nothing reaches 0.05, start ends at
        // the size and the count is 0. A timeout returns an empty vector, so callers must check
        // the size.
        std::unique_lock lock(m_mutex);
        std::vector<float> out;
        m_cv.wait_for(lock, std::chrono::seconds(8), [&] {
            std::size_t start = 0;
            while (start < m_samples.size() && std::fabs(m_samples[start]) < 0.05f) {
                ++start;
            }
            if (m_samples.size() - start < count) {
                return false;
            }
            // Copied inside the predicate, where the lock is held, so a chunk arriving later
            // cannot reallocate the vector during the copy.
            out.assign(m_samples.begin() + static_cast<std::ptrdiff_t>(start),
                       m_samples.begin() + static_cast<std::ptrdiff_t>(start + count));
            return true;
        });
        return out;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<float> m_samples;
};

// A sine of the given frequency and peak, continuing across calls.
class ToneSource {
public:
    // The step is the phase advance per sample: 1000 Hz at a rate of 48000 gives about 0.131
    // radians, or 48 samples per cycle.
    ToneSource(double frequency, double peak, unsigned rate)
        : m_step(2 * std::numbers::pi * frequency / rate), m_peak(peak) {}
    // Writes one sample per frame, so the stream must be mono. The phase survives between calls,
    // so buffers of different sizes join without a jump that would upset the measurement.
    std::size_t Fill(void* buffer, std::size_t frames, PulseSampleFormat format) {
        for (std::size_t i = 0; i < frames; ++i) {
            const double v = m_peak * std::sin(m_phase);
            m_phase = std::fmod(m_phase + m_step, 2 * std::numbers::pi);
            if (format == PulseSampleFormat::S16) {
                // The factor 32767 lets a peak of 1.0 fit in 16 bits. The Recorder divides by
                // 32768, which changes the level by less than 0.001 dB.
                static_cast<std::int16_t*>(buffer)[i] = static_cast<std::int16_t>(v * 32767);
            } else {
                static_cast<float*>(buffer)[i] = static_cast<float>(v);
            }
        }
        return frames;
    }

private:
    double m_step;
    double m_peak;
    double m_phase = 0;
};

// Over whole cycles a sine of peak 0.5 gives about 0.354. The sum is divided by n, so n must not
// be zero.
double Rms(const float* x, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += double(x[i]) * x[i];
    }
    return std::sqrt(sum / n);
}

// Frequency from the rising zero crossings, interpolated between samples.
double Frequency(const float* x, std::size_t n, unsigned rate) {
    // Periods are timed from the first crossing to the last, because a window need not start or
    // end on one. For 1000 Hz at 48000 Hz, 99 periods span 4752 samples, and 99 * 48000 / 4752 =
    // 1000. Fewer than two crossings give 0.
    std::optional<double> first;
    double last = 0;
    int crossings = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Values of -0.1 and then 0.3 put the crossing a quarter of the way along: -0.1 / -0.4
            // = 0.25. The condition above keeps the divisor from being zero.
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (!first) {
                first = t;
            } else {
                ++crossings;
            }
            last = t;
        }
    }
    return first && crossings > 0 ? crossings * double(rate) / (last - *first) : 0;
}

// Medians over 100 ms windows, so one real-time glitch on a loaded machine
// spoils a window, not the result.
void Measure(const std::vector<float>& x, unsigned rate, double& frequency, double& rms) {
    // At 48000 Hz a window is 4800 samples, so 24000 samples make five windows and the third
    // smallest value wins. A tail shorter than a window is dropped, and input shorter than one
    // window yields 0 for both results.
    const std::size_t window = rate / 10;
    std::vector<double> f, r;
    for (std::size_t at = 0; at + window <= x.size(); at += window) {
        f.push_back(Frequency(x.data() + at, window, rate));
        r.push_back(Rms(x.data() + at, window));
    }
    std::sort(f.begin(), f.end());
    std::sort(r.begin(), r.end());
    frequency = f.empty() ? 0 : f[f.size() / 2];
    rms = r.empty() ? 0 : r[r.size() / 2];
}

// Record and play formats are separate so that a case can make the server convert between them.
// The peak is a fraction of full scale and must exceed the 0.05 at which the Recorder sees the
// signal begin.
struct FormatCase {
    PulseSampleFormat record;
    PulseSampleFormat play;
    double frequency;
    double peak;
};

class PulseStreamRealPeer : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PulseStreamRealPeer, RecordsFromTheSinkMonitorWhatWasPlayed) {
    const FormatCase c = GetParam();
    PulseAudioServer server;
    ASSERT_FALSE(server.Server().empty()) << server.Log();
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    ASSERT_TRUE(connection) << error;

    // The recording stream first, so the tone's start is not missed.
    Recorder recorder;
    PulseStream record(connection);
    PulseStreamConfig rc;
    rc.direction = PulseDirection::Record;
    rc.format = c.record;
    rc.rate = PulseAudioServer::kRate;
    rc.device = PulseAudioServer::kSinkMonitor;
    rc.buffer.fragmentSize = 480;  // 10 ms
    PulseStream::Callbacks rcb;
    // The callback holds a reference to the recorder, which is declared before the stream and so
    // is destroyed after it, even when an assertion leaves the test early.
    rcb.record = [&](const PulseStream::Chunk& chunk) { recorder.Add(chunk, c.record, 1); };
    ASSERT_TRUE(record.Open(rc, rcb, error)) << error;
    EXPECT_EQ(record.DeviceName(), PulseAudioServer::kSinkMonitor);
    // With one channel a frame is a single sample.
    EXPECT_EQ(record.FrameBytes(), PulseStream::BytesPerSample(c.record));

    ToneSource tone(c.frequency, c.peak, PulseAudioServer::kRate);
    PulseStream play(connection);
    PulseStreamConfig pc;
    pc.direction = PulseDirection::Playback;
    pc.format = c.play;
    pc.rate = PulseAudioServer::kRate;
    pc.device = PulseAudioServer::kSink;
    pc.buffer.targetLength = 2400;  // 50 ms
    pc.buffer.minRequest = 480;
    PulseStream::Callbacks pcb;
    pcb.playback = [&](void* buffer, std::size_t frames) {
        return tone.Fill(buffer, frames, c.play);
    };
    ASSERT_TRUE(play.Open(pc, pcb, error)) << error;
    EXPECT_EQ(play.DeviceName(), PulseAudioServer::kSink);
    // The server may adjust what was requested, so the granted value is checked loosely: up to
    // 4800, twice the 2400 asked for.
    const PulseBufferAttributes attr = play.BufferAttributes();
    EXPECT_GT(attr.targetLength, 0u);
    EXPECT_LE(attr.targetLength, 4800u);  // the server honours the order of magnitude

    // Half a second of tone, skipping the first 50 ms (the sink's start).
    std::vector<float> got = recorder.WaitForSignal(26400);
    ASSERT_EQ(got.size(), 26400u);
    got.erase(got.begin(), got.begin() + 2400);
    double frequency = 0, rms = 0;
    Measure(got, PulseAudioServer::kRate, frequency, rms);
    EXPECT_NEAR(frequency, c.frequency, 1.0);
    // A sine's RMS is its peak over the square root of two. The 0.5 dB allowed is about 6 percent
    // either way, and silence gives minus infinity, which fails.
    const double expectedRms = c.peak / std::sqrt(2.0);
    EXPECT_NEAR(20 * std::log10(rms / expectedRms), 0.0, 0.5);

    // Asked while the stream is still playing, before it is corked and closed.
    const auto latency = play.Latency();
    ASSERT_TRUE(latency.has_value());
    EXPECT_GE(latency->count(), 0);
    EXPECT_LT(latency->count(), 1'000'000);

    std::string corkError;
    EXPECT_TRUE(play.Cork(true, corkError)) << corkError;
    play.Close();
    record.Close();
    EXPECT_FALSE(play.IsOpen());
}

// The last case records as float what was played as 16-bit. Frequencies and peaks differ between
// the cases, so a result left over from another case would not pass.
INSTANTIATE_TEST_SUITE_P(
    Formats, PulseStreamRealPeer,
    ::testing::Values(FormatCase{PulseSampleFormat::S16, PulseSampleFormat::S16, 1000, 0.5},
                      FormatCase{PulseSampleFormat::Float32, PulseSampleFormat::Float32, 440, 0.25},
                      FormatCase{PulseSampleFormat::Float32, PulseSampleFormat::S16, 3000, 0.7}));

// Nothing the connection and a playing stream hold reaches a program this
// process starts: the client library's own shared memory included.
TEST(PulseConnectionRealPeer, NothingTheConnectionAndAStreamHoldIsInheritable) {
    PulseAudioServer server;
    ASSERT_FALSE(server.Server().empty()) << server.Log();
    // Taken once the server is up but before Acquire, so descriptors opened by the test's server
    // are not counted against the connection.
    const std::set<int> before = zor::test::OpenDescriptors();
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    ASSERT_TRUE(connection) << error;
    ToneSource tone(1000, 0.5, PulseAudioServer::kRate);
    std::mutex mutex;
    std::condition_variable played;
    std::size_t frames = 0;
    PulseStream play(connection);
    PulseStreamConfig config;
    config.direction = PulseDirection::Playback;
    config.format = PulseSampleFormat::S16;
    config.rate = PulseAudioServer::kRate;
    config.device = PulseAudioServer::kSink;
    PulseStream::Callbacks callbacks;
    callbacks.playback = [&](void* buffer, std::size_t count) {
        const std::size_t filled = tone.Fill(buffer, count, PulseSampleFormat::S16);
        {
            std::lock_guard lock(mutex);
            frames += filled;
        }
        played.notify_all();
        return filled;
    };
    ASSERT_TRUE(play.Open(config, callbacks, error)) << error;
    {
        // Waits for the first filled buffer, so the descriptors are examined after data has
        // started to flow and not just after a successful Open.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(played.wait_for(lock, std::chrono::seconds(10), [&] { return frames > 0; }));
    }
    const std::vector<std::string> inheritable = zor::test::OpenedWithoutCloseOnExec(before);
    EXPECT_TRUE(inheritable.empty()) << ::testing::PrintToString(inheritable);
    play.Close();
}

TEST(PulseConnectionRealPeer, ReportsServerInfoAndALostServer) {
    // Held in an optional so that the server can be stopped in mid-test while the connection lives
    // on.
    std::optional<PulseAudioServer> server;
    server.emplace();
    ASSERT_FALSE(server->Server().empty()) << server->Log();
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    ASSERT_TRUE(connection) << error;
    EXPECT_EQ(connection->State(), PulseConnectionState::Ready);
    EXPECT_EQ(connection->RequestedServer(), server->Server());

    // The one connection of the process is handed out again.
    auto again = PulseConnection::Acquire(error);
    EXPECT_EQ(again, connection);
    again.reset();

    PulseConnection::ServerInfo info;
    ASSERT_TRUE(connection->GetServerInfo(info, error)) << error;
    EXPECT_EQ(info.defaultSink, PulseAudioServer::kSink);
    EXPECT_EQ(info.defaultSource, PulseAudioServer::kSource);
    EXPECT_FALSE(info.serverVersion.empty());

    // Written by the listener and the failure callback, read by the test body; the mutex covers
    // both texts and the list of states.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<PulseConnectionState> states;
    std::string connectionError;
    std::string streamError;
    const int id =
        connection->AddStateListener([&](PulseConnectionState state, const std::string& why) {
            std::lock_guard guard(mutex);
            states.push_back(state);
            connectionError = why;
            cv.notify_all();
        });

    PulseStream record(connection);
    PulseStreamConfig rc;
    // The direction keeps its default, which has to be recording, since no playback callback is
    // set.
    rc.device = PulseAudioServer::kSource;
    PulseStream::Callbacks callbacks;
    callbacks.record = [](const PulseStream::Chunk&) {};
    callbacks.failure = [&](const std::string& why) {
        std::lock_guard guard(mutex);
        streamError = why;
        cv.notify_all();
    };
    ASSERT_TRUE(record.Open(rc, callbacks, error)) << error;

    server.reset();  // the daemon goes away
    {
        std::unique_lock lock(mutex);
        // The connection's and the stream's reports may come in either order, so the wait ends
        // only when both are there.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5),
                                [&] { return !states.empty() && !streamError.empty(); }));
        // Exactly one entry: adding a listener does not replay the current Ready state, and the
        // loss is reported once.
        EXPECT_EQ(states, std::vector<PulseConnectionState>{PulseConnectionState::Failed});
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(connectionError.rfind("PulseAudio: ", 0), 0u) << connectionError;
        EXPECT_NE(connectionError.find("native"), std::string::npos) << connectionError;
        EXPECT_EQ(streamError.rfind("PulseAudio: ", 0), 0u) << streamError;
    }
    EXPECT_EQ(connection->State(), PulseConnectionState::Failed);
    EXPECT_EQ(connection->LastError(), connectionError);
    // The listener refers to locals that are destroyed before the connection, so it is removed
    // while they still exist.
    connection->RemoveStateListener(id);

    std::string reason;
    // A stream opened on a failed connection is refused with the connection's own error text.
    PulseStream late(connection);
    EXPECT_FALSE(late.Open(rc, callbacks, reason));
    EXPECT_EQ(reason, connectionError);
}

TEST(PulseConnectionRealPeer, RefusesBadStreamsWithTheReason) {
    PulseAudioServer server;
    ASSERT_FALSE(server.Server().empty()) << server.Log();
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    ASSERT_TRUE(connection) << error;

    PulseStream::Callbacks callbacks;
    callbacks.record = [](const PulseStream::Chunk&) {};
    // The rows try an unknown device, a zero rate, a zero channel count and a missing callback.
    // The last is refused because the shared callbacks contain just a record function.
    struct Case {
        const char* device;
        std::uint32_t rate;
        std::uint8_t channels;
        PulseDirection direction;
        const char* reason;
    } cases[] = {
        {"nothere", 48000, 1, PulseDirection::Record,
         "PulseAudio: No such entity (record stream on 'nothere')"},
        {"", 0, 1, PulseDirection::Record, "PulseAudio: invalid sample format (0 Hz, 1 channels)"},
        {"", 48000, 0, PulseDirection::Record,
         "PulseAudio: invalid sample format (48000 Hz, 0 channels)"},
        // A playback stream without a playback callback.
        {"spk", 48000, 1, PulseDirection::Playback,
         "PulseAudio: no data callback for the stream's direction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A new stream for each row, all on one connection, so a refusal that damaged the
        // connection would show in later rows or in the final good stream.
        PulseStream stream(connection);
        PulseStreamConfig config;
        config.device = c.device;
        config.rate = c.rate;
        config.channels = c.channels;
        config.direction = c.direction;
        std::string reason;
        EXPECT_FALSE(stream.Open(config, callbacks, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(stream.IsOpen());
    }
    // The connection stays usable.
    PulseStream good(connection);
    PulseStreamConfig config;
    config.device = PulseAudioServer::kSource;
    EXPECT_TRUE(good.Open(config, callbacks, error)) << error;
}

// No daemon: the connection reports why, naming the server, and quickly.
TEST(PulseConnectionRealPeer, NoServerIsReportedClearly) {
    zor::test::TempDir dir;
    const std::string server = "unix:" + dir.Path("none");
    // Keeps the client library from starting a daemon of its own, which would turn the expected
    // failure into a success.
    const std::string clientConfig = dir.Write("client.conf", "autospawn = no\n");
    // The old values are copied because setenv may invalidate what getenv returned. An empty
    // optional means the variable was not set, which differs from set to an empty text.
    std::optional<std::string> savedServer, savedConfig;
    if (const char* v = ::getenv("PULSE_SERVER")) {
        savedServer = v;
    }
    if (const char* v = ::getenv("PULSE_CLIENTCONFIG")) {
        savedConfig = v;
    }
    ::setenv("PULSE_SERVER", server.c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", clientConfig.c_str(), 1);
    std::string error;
    auto connection = PulseConnection::Acquire(error, milliseconds(3000));
    EXPECT_FALSE(connection);
    EXPECT_EQ(error, "PulseAudio: Connection refused (server " + server + ")");
    // Other tests in this process depend on the environment. The checks above are EXPECTs, so this
    // restoring runs even when they fail.
    savedServer ? ::setenv("PULSE_SERVER", savedServer->c_str(), 1) : ::unsetenv("PULSE_SERVER");
    savedConfig ? ::setenv("PULSE_CLIENTCONFIG", savedConfig->c_str(), 1)
                : ::unsetenv("PULSE_CLIENTCONFIG");
}

}  // namespace
}  // namespace zor::platform
