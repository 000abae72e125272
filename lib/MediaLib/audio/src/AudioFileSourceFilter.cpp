/*
 * Plays an audio file into an output pin in real time, starting over at its end until stopped.
 * SetFile stores a path or a future path; Start passes it to a worker thread, which opens the
 * reader, announces the media and sends one block per deadline. The filter and the thread share
 * m_running, which keeps the loop going, and m_playing, which the thread clears when it ends. Stop
 * clears m_running, wakes the thread and joins it; a new Start needs that Stop first, even after
 * the thread has ended by itself.
 */
#include "zor/medialib/AudioFileSourceFilter.h"

#include "zor/base/Clock.h"
#include "zor/base/Thread.h"
#include "zor/log/Category.h"
#include "zor/medialib/AudioFileReader.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zor::medialib {

namespace {
constexpr std::chrono::milliseconds kBlockDuration{20};
}  // namespace

// Reads the file pass after pass and sends it block by block, one block per
// 20 ms deadline of the engine clock. Follows a simulated clock through the
// clock's observer.
class AudioFileReadingThread : public zor::base::Thread, private zor::base::Clock::Observer {
public:
    AudioFileReadingThread(AudioFileSourceFilter& source, std::string path,
                           std::shared_future<std::string> pendingPath)
        : Thread("AudioFileOutput", Thread::Normal),
          m_path(std::move(path)),
          m_pendingPath(std::move(pendingPath)),
          m_source(source),
          m_category(zor::log::Category::GetInstance("AudioFileReadingThread")) {}
    // The thread uses m_mutex and m_wake, so it has to end before they are destroyed. Join does
    // not clear the running flag; Stop does that beforehand.
    ~AudioFileReadingThread() override { Join(); }

    // Ends a wait for the next deadline (the running flag is already clear).
    void Wake() {
        // Taking the mutex closes the gap in WaitUntil between its check of the flag and its wait;
        // a notify sent in that gap would be lost.
        std::lock_guard lock(m_mutex);
        m_wake.notify_all();
    }

protected:
    int Run() override {
        zor::base::Clock::AddObserver(this);
        int result = Play();
        zor::base::Clock::RemoveObserver(this);
        // The listener runs on this thread with m_playing already false, and Stop's Join waits for
        // it to return.
        m_source.m_playing.store(false);
        if (m_source.m_endListener) {
            m_source.m_endListener(result);
        }
        return result;
    }

private:
    void OnClockAdvanced() override { Wake(); }

    // False when stopped before the deadline.
    bool WaitUntil(zor::base::Clock::duration deadline) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_source.m_running.load()) {
                return false;
            }
            auto now = zor::base::MonotonicNow();
            if (now >= deadline) {
                return true;
            }
            if (zor::base::GetClock().IsSimulated()) {
                // Real time says nothing about a simulated clock, so this wait has no time limit
                // and ends through OnClockAdvanced or Stop.
                m_wake.wait(lock);
            } else {
                m_wake.wait_for(lock, deadline - now);
            }
        }
    }

    int Play() {
        std::string path;
        try {
            // Blocks here, not in Start, until the future has its path; an exception kept in the
            // future ends in the catch below.
            path = m_path.empty() ? m_pendingPath.get() : m_path;
            m_category.Debug("Start Streaming: %s", path.c_str());
            std::unique_ptr<AudioFileReaderInterface> reader =
                m_source.m_readerFactory ? m_source.m_readerFactory()
                                         : std::make_unique<AudioFileReader>();
            reader->Open(path);
            const auto rate = static_cast<unsigned>(reader->GetSampleRate());
            const unsigned channels = reader->GetChannels();
            // Samples per channel in 20 ms: 48000 Hz gives 960, 11025 Hz gives 220 with the half
            // sample dropped, and a rate below 50 gives 0, which is refused.
            const unsigned ticks = rate * 20 / 1000;
            if (ticks == 0 || channels == 0) {
                throw std::runtime_error("unusable client format");
            }
            const AudioMedia format(channels, rate, ticks, AudioMedia::PCM_S16LE);
            m_source.m_outPin.OnMediaChange(format);
            m_source.m_outPin.OnStart();

            std::vector<std::uint8_t> buffer(std::size_t(ticks) * channels * 2);
            std::int64_t timestamp = 0;
            unsigned blocksThisPass = 0;
            // Deadlines grow from this start in fixed steps, so delays do not add up; after a late
            // block the next ones go out without a wait until the schedule is met again.
            auto deadline = zor::base::MonotonicNow();
            while (m_source.m_running.load()) {
                unsigned got = reader->ReadSamples(buffer.data(), ticks);
                if (got < ticks) {
                    // The partial block at the end is skipped; the next pass
                    // continues the time stamps.
                    if (blocksThisPass == 0) {
                        // A file shorter than one block would otherwise rewind forever without
                        // sending or waiting.
                        throw std::runtime_error("no whole block in " + path);
                    }
                    reader->SeekToStart();
                    blocksThisPass = 0;
                    continue;
                }
                // Raised before the send, so the first block carries 20000000 ns and the time
                // marks the block's end.
                timestamp += std::chrono::nanoseconds(kBlockDuration).count();
                mem_block block;
                // The same buffer is refilled for the next block, so the data holds only during
                // OnFrame.
                block.data = buffer.data();
                block.length = static_cast<std::uint32_t>(buffer.size());
                block.time = timestamp;
                m_source.m_outPin.OnFrame(&block);
                ++blocksThisPass;
                deadline += kBlockDuration;
                if (!WaitUntil(deadline)) {
                    break;
                }
            }
            m_source.m_outPin.OnStop();
            m_category.Debug("Stop Streaming: %s", path.c_str());
            return 0;
        } catch (const std::exception& e) {
            m_category.Error("exception: %s", e.what());
            return -1;
        }
    }

    std::string m_path;
    std::shared_future<std::string> m_pendingPath;
    AudioFileSourceFilter& m_source;
    zor::log::Category& m_category;
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

AudioFileSourceFilter::AudioFileSourceFilter()
    : m_category(zor::log::Category::GetInstance("medialib.audiofilesource")), m_outPin(this) {
    AddPin(OUT_PIN, &m_outPin);
}

AudioFileSourceFilter::AudioFileSourceFilter(const std::string& path) : AudioFileSourceFilter() {
    SetFile(path);
}

AudioFileSourceFilter::AudioFileSourceFilter(const std::shared_future<std::string>& path)
    : AudioFileSourceFilter() {
    SetFile(path);
}

AudioFileSourceFilter::~AudioFileSourceFilter() {
    // The thread sends through m_outPin, so it has to be gone before the pin is removed.
    Stop();
    RemovePin(&m_outPin);
}

void AudioFileSourceFilter::SetFile(const std::string& path) {
    m_path = path;
    m_usePendingPath = false;
}

void AudioFileSourceFilter::SetFile(const std::shared_future<std::string>& path) {
    m_pendingPath = path;
    m_usePendingPath = true;
}

void AudioFileSourceFilter::SetReaderFactory(ReaderFactory factory) {
    m_readerFactory = std::move(factory);
}

void AudioFileSourceFilter::SetEndListener(EndListener listener) {
    m_endListener = std::move(listener);
}

Error AudioFileSourceFilter::Start() {
    if (m_usePendingPath ? !m_pendingPath.valid() : m_path.empty()) {
        return Error::InvalidFormat;
    }
    if (m_thread) {
        return Error::Success;
    }
    try {
        // The thread gets its own copy, so a SetFile during playback counts from the next Start
        // after a Stop. An empty path tells it to use the future.
        m_thread = std::make_unique<AudioFileReadingThread>(
            *this, m_usePendingPath ? std::string() : m_path,
            m_usePendingPath ? m_pendingPath : std::shared_future<std::string>());
        // Set before the thread starts, because Play leaves its loop at once when it finds the
        // flag clear.
        m_running.store(true);
        m_playing.store(true);
        m_thread->Start();
    } catch (const std::exception& e) {
        m_category.Error("Start: %s", e.what());
        m_running.store(false);
        m_playing.store(false);
        m_thread.reset();
        return Error::InvalidFormat;
    }
    return Error::Success;
}

void AudioFileSourceFilter::Stop() {
    bool wasRunning = m_running.exchange(false);
    if (m_thread) {
        if (wasRunning) {
            m_thread->Wake();
        }
        m_thread->Join();
        m_thread.reset();
    }
}

}  // namespace zor::medialib
