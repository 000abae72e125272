/*
 * Stores decoded audio and pictures as they arrive and lets a test wait for them or read copies.
 * OnMediaChange decides what a sink accepts, OnFrame stores under the lock and signals m_arrived,
 * and the WaitFor methods sleep on that condition. DominantFrequency then tells which tone a
 * recording holds.
 */
#include "RecordingSinks.h"

#include <algorithm>
#include <cstring>

#include "AudioToneFit.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/EngineClock.h"

namespace FilterGraphs::test {

using zor::medialib::Error;

Error RecordingAudioSink::OnMediaChange(zor::medialib::IMediaPin*,
                                        const zor::medialib::Media& media) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Must precede the cast below, which is unchecked. Refused media leaves the earlier rate and
    // format in place.
    if (media.GetMediaType() != zor::medialib::AudioMedia::kType) {
        return Error::MediaNotSupported;
    }
    const auto& audio = static_cast<const zor::medialib::AudioMedia&>(media);
    m_rate = audio.clock_rate;
    // Other audio formats are still accepted with Success; this flag makes OnFrame count their
    // frames without storing samples.
    m_pcm16Mono = audio.channels == 1 && audio.format == zor::medialib::AudioMedia::PCM_S16LE;
    return Error::Success;
}

Error RecordingAudioSink::OnStart(zor::medialib::IMediaPin*) {
    return Error::Success;
}

void RecordingAudioSink::OnStop(zor::medialib::IMediaPin*) {}

Error RecordingAudioSink::OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_frames;
    if (!m_pcm16Mono || block == nullptr || block->data == nullptr) {
        return Error::Success;
    }
    const std::size_t n = block->length / sizeof(std::int16_t);
    // The inner min keeps the unsigned subtraction from wrapping. With 959900 of 960000 samples
    // stored, a block of 160 adds its first 100 and the rest is discarded.
    const std::size_t room = kMaxSamples - std::min(kMaxSamples, m_samples.size());
    const std::size_t take = std::min(n, room);
    const std::size_t at = m_samples.size();
    m_samples.resize(at + take);
    std::memcpy(m_samples.data() + at, block->data, take * sizeof(std::int16_t));
    m_arrived.notify_all();
    return Error::Success;
}

std::vector<std::int16_t> RecordingAudioSink::Samples() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

unsigned RecordingAudioSink::Rate() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rate;
}

std::size_t RecordingAudioSink::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

bool RecordingAudioSink::WaitForSamples(std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Storage stops at kMaxSamples, so a larger count can only end in the timeout.
    return m_arrived.wait_for(lock, timeout, [&] { return m_samples.size() >= count; });
}

// Rate and format stay, so recording goes on without another OnMediaChange.
void RecordingAudioSink::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.clear();
    m_frames = 0;
}

Error RecordingVideoSink::OnMediaChange(zor::medialib::IMediaPin*,
                                        const zor::medialib::Media& media) {
    return media.GetMediaType() == zor::medialib::VideoMedia::kType ? Error::Success
                                                                    : Error::MediaNotSupported;
}

Error RecordingVideoSink::OnStart(zor::medialib::IMediaPin*) {
    return Error::Success;
}

void RecordingVideoSink::OnStop(zor::medialib::IMediaPin*) {}

Error RecordingVideoSink::OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) {
    // Gives null for a null block or another block type. Such a frame still counts and gets an
    // arrival time, but m_last keeps the previous picture.
    const auto* picture = dynamic_cast<const YUV420Block*>(block);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_frames;
    // Drops the older half at once instead of shifting the vector for each frame. The 4097th
    // arrival leaves 2049 entries, and from then on an index into them is no longer the frame
    // number.
    if (m_arrivals.size() == 4096) {
        m_arrivals.erase(m_arrivals.begin(), m_arrivals.begin() + 2048);
    }
    m_arrivals.push_back(zor::net::SteadyNow());
    m_arrived.notify_all();
    if (picture == nullptr || picture->y == nullptr || picture->u == nullptr ||
        picture->v == nullptr) {
        return Error::Success;
    }
    const std::uint32_t w = picture->width;
    const std::uint32_t h = picture->height;
    m_last.width = w;
    m_last.height = h;
    m_last.time = picture->time;
    m_last.y.resize(std::size_t{w} * h);
    // Chroma has half the width and height, rounded down: 640x480 gives 320x240, and 5x5 gives
    // 2x2.
    m_last.u.resize(std::size_t{w / 2} * (h / 2));
    m_last.v.resize(m_last.u.size());
    // Copies row by row because a source row takes y_pitch bytes while the stored plane has
    // exactly w per row.
    for (std::uint32_t r = 0; r < h; ++r) {
        std::memcpy(m_last.y.data() + std::size_t{r} * w,
                    picture->y + std::size_t{r} * picture->y_pitch, w);
    }
    for (std::uint32_t r = 0; r < h / 2; ++r) {
        std::memcpy(m_last.u.data() + std::size_t{r} * (w / 2),
                    picture->u + std::size_t{r} * picture->u_pitch, w / 2);
        std::memcpy(m_last.v.data() + std::size_t{r} * (w / 2),
                    picture->v + std::size_t{r} * picture->v_pitch, w / 2);
    }
    return Error::Success;
}

std::size_t RecordingVideoSink::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

bool RecordingVideoSink::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_frames >= count; });
}

std::vector<std::chrono::steady_clock::time_point> RecordingVideoSink::Arrivals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
}

RecordingVideoSink::Picture RecordingVideoSink::Last() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

double DominantFrequency(const std::vector<std::int16_t>& x, std::size_t from, unsigned rate,
                         double low, double high, double step) {
    double best = 0;
    double bestAmplitude = 0;
    // Needs at least three samples from `from` on; with fewer, or without a rate, the answer is
    // the same 0 as for silence.
    if (rate == 0 || x.size() <= from + 2) {
        return 0;
    }
    // `step` must be positive or the loop never ends. The defaults try 791 frequencies, each with
    // its own fit over the samples.
    for (double hz = low; hz <= high; hz += step) {
        const auto fit = zor::medialib::test::FitTone(x, from, rate, hz);
        // Strictly greater, so the lowest of equally strong frequencies wins.
        if (fit.amplitude > bestAmplitude) {
            bestAmplitude = fit.amplitude;
            best = hz;
        }
    }
    // A best amplitude of 1.0 or less counts as silence.
    return bestAmplitude > 1.0 ? best : 0;
}

}  // namespace FilterGraphs::test
