/*
 * Plays an audio file in a loop, reading one fixed-size piece of PCM on each timer tick and
 * passing it to a sink through an output queue. Play opens the reader, tells the sink the format,
 * then starts the queue and the timer; each tick pushes one block and sets the next deadline, and
 * OnConsume delivers and frees it. m_control puts Play and Stop in order, while m_positionMutex
 * guards only position and length. The timer, reader and buffer belong to the dispatcher once
 * playback runs. Stop is final: a later Play returns false.
 */
#include "zor/medialib/AudioFilePlayEngine.h"

#include "zor/base/Clock.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/AudioFileReader.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/EngineClock.h"
#include "zor/net/IOChannelDispatcher.h"

#include <cstring>

namespace zor::medialib {

namespace {

zor::log::Category& Log() {
    static zor::log::Category& category = zor::log::Category::GetInstance("AudioFilePlayEngine");
    return category;
}

}  // namespace

class AudioFilePlayEngine::ReadTimer
    : public zor::base::MemberFunctionTimer<AudioFilePlayEngine,
                                            &AudioFilePlayEngine::OnFetchAudioSample> {
public:
    using MemberFunctionTimer::MemberFunctionTimer;
};

AudioFilePlayEngine::AudioFilePlayEngine(const std::string& path, MLPushInterface* sink)
    : m_path(path),
      m_sink(sink),
      m_dispatcher(
          zor::net::IOChannelDispatcher::Create("AudioPlayback", zor::base::Thread::Normal)),
      m_queue(this, "AudioPlaybackOut", zor::base::Thread::Normal) {}

AudioFilePlayEngine::~AudioFilePlayEngine() {
    Stop();
}

bool AudioFilePlayEngine::OpenFile() {
    if (m_reader) {
        return false;
    }
    auto reader = std::make_unique<AudioFileReader>(1, 16, 2, double(kClientRate));
    try {
        reader->Open(m_path);
    } catch (const AudioFileReaderException& e) {
        Log().Debug("%s: %s", "OpenFile", e.what());
        std::lock_guard lock(m_positionMutex);
        m_position = 0;
        m_length = 0;
        return false;
    }
    const unsigned fileRate = reader->GetFileSampleRate();
    // A zero rate would be a divisor below. m_reader is still null on this return, so a later Play
    // can try again.
    if (fileRate == 0 || reader->GetLength() < 0) {
        return false;
    }
    {
        std::lock_guard lock(m_positionMutex);
        m_position = 0;
        // The length is kept in frames at kClientRate, the unit m_position counts in. A 10 s file
        // at 44100 Hz has 441000 frames, and 441000 / 44100 * kClientRate gives 10 * kClientRate.
        m_length = static_cast<std::int64_t>(double(reader->GetLength()) / fileRate * kClientRate);
    }
    m_reader = std::move(reader);
    return true;
}

bool AudioFilePlayEngine::Play() {
    std::lock_guard control(m_control);
    Log().Debug("%s, file path: %s", "Play", m_path.c_str());
    if (m_started) {
        return true;
    }
    if (m_stopped || !OpenFile()) {
        return false;
    }
    m_buffer.assign(kBytesPerRead, 0);
    const AudioMedia media(1, kClientRate, 0, AudioMedia::PCM_S16LE);
    // The format goes out before the start, and a refused format means no start is sent. Dropping
    // the reader on failure matters, as OpenFile returns false while one is held.
    if (m_sink->DeliverMediaChange(media) != Error::Success ||
        m_sink->DeliverStart() != Error::Success) {
        m_reader.reset();
        m_buffer.clear();
        return false;
    }
    m_started = true;
    m_queue.Start();
    m_dispatcher->SyncCall([this] {
        m_timer = std::make_unique<ReadTimer>(*m_dispatcher, this);
        m_nextFire = zor::base::MonotonicNow() + kReadPeriod;
        m_timer->expires_at(zor::net::EngineClock::time_point(m_nextFire));
    });
    return true;
}

void AudioFilePlayEngine::SeekToStart() {
    // AudioFileReader rewinds to the first frame: libsndfile's decoders have
    // no priming frames to skip.
    m_reader->SeekToStart();
    std::lock_guard lock(m_positionMutex);
    m_position = 0;
}

// Must not take m_control: Stop holds it while it waits for the dispatcher, so the two would block
// each other.
void AudioFilePlayEngine::OnFetchAudioSample() {
    if (!m_reader || !m_timer) {
        return;
    }
    bool atEnd;
    {
        // The lock ends before SeekToStart, which takes m_positionMutex itself.
        std::lock_guard lock(m_positionMutex);
        atEnd = m_position >= m_length;
    }
    if (atEnd) {
        SeekToStart();
    }
    unsigned frames;
    try {
        frames = m_reader->ReadSamples(m_buffer.data(), kFramesPerRead);
    } catch (const AudioFileReaderException& e) {
        Log().Error("%s: %s", "OnFetchAudioSample", e.what());
        // Leaves the timer without a new deadline, so fetching ends here until Stop cleans up.
        return;
    }
    if (frames > kFramesPerRead) {
        return;
    }
    if (frames > 0) {
        {
            std::lock_guard lock(m_positionMutex);
            m_position += frames;
        }
        // Unlike m_position, m_played is not reset on a rewind, so block times keep rising across
        // loops.
        m_played += frames;
        auto* block = new mem_block();
        block->length = frames * 2;
        block->data = MemAllocBlockData(block->length);
        std::memcpy(block->data, m_buffer.data(), block->length);
        // Time in nanoseconds at the end of this block. Whole seconds and the rest are scaled
        // apart to keep the products small: 2.5 * kClientRate frames give 2000000000 + 500000000.
        block->time = m_played / kClientRate * 1000000000 +
                      (m_played % kClientRate) * 1000000000 / kClientRate;
        m_queue.Push(block);
    } else {
        // The reader ran dry before m_length was reached; this tick delivers nothing and the next
        // reads from the start.
        SeekToStart();
    }
    // Counted from the last deadline, not from now, so a late tick does not shift the later ones.
    m_nextFire += kReadPeriod;
    m_timer->expires_at(zor::net::EngineClock::time_point(m_nextFire));
}

void AudioFilePlayEngine::StopBody() {
    // The timer goes first so that no fetch can push into a stopped queue.
    m_timer.reset();
    // The queue hands what it holds to the sink before it ends, so the stop
    // is the last thing the sink hears.
    m_queue.Stop();
    if (m_started) {
        m_sink->DeliverStop();
        m_started = false;
    }
    m_reader.reset();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

bool AudioFilePlayEngine::Stop() {
    std::lock_guard control(m_control);
    if (m_stopped) {
        return true;
    }
    Log().Debug("Stop");
    m_stopped = true;
    m_dispatcher->SyncCall([this] { StopBody(); });
    return true;
}

std::int64_t AudioFilePlayEngine::GetPositionForTest() const {
    std::lock_guard lock(m_positionMutex);
    return m_position;
}

std::int64_t AudioFilePlayEngine::GetLengthForTest() const {
    std::lock_guard lock(m_positionMutex);
    return m_length;
}

// The block is freed once DeliverFrame returns, so the sink may use it only during the call.
void AudioFilePlayEngine::OnConsume(mem_block*& block) {
    m_sink->DeliverFrame(block);
    MemFreeBlockAndData(block);
    block = nullptr;
}

}  // namespace zor::medialib
