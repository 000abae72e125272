#pragma once

#include "zor/medialib/AudioFileReaderInterface.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/StartStopControlInterface.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class AudioFileReadingThread;

// Plays an audio file into a graph in real time, looping until stopped: 20 ms
// blocks of 16 kHz mono 16-bit on the "aud" pin, read on a thread of its own
// and paced by deadlines on the engine clock. The path may be known only
// later (a shared future).
class AudioFileSourceFilter : public Filter, public StartStopControlInterface {
public:
    static constexpr const char* OUT_PIN = "aud";
    using ReaderFactory = std::function<std::unique_ptr<AudioFileReaderInterface>()>;
    // How the reading thread ended: 0 after Stop, -1 after a failure (the
    // file could not be opened or read, or the pending path failed).
    using EndListener = std::function<void(int result)>;

    AudioFileSourceFilter();
    explicit AudioFileSourceFilter(const std::string& path);
    explicit AudioFileSourceFilter(const std::shared_future<std::string>& path);
    ~AudioFileSourceFilter() override;

    const char* GetFilterName() const override { return "AudioFileSourceFilter"; }

    void SetFile(const std::string& path);
    void SetFile(const std::shared_future<std::string>& path);
    // The reader the thread makes; AudioFileReader by default. Before Start.
    void SetReaderFactory(ReaderFactory factory);
    // Called on the reading thread as it ends. Before Start.
    void SetEndListener(EndListener listener);

    // 4 without a file (or when the thread cannot be started); 0 otherwise,
    // also while a reading thread exists already.
    Error Start() override;
    void Stop() override;

    // True while playback runs; false once the thread ended (after a failure
    // too) or before Start.
    bool IsPlaying() const { return m_playing.load(); }

private:
    friend class AudioFileReadingThread;

    zor::log::Category& m_category;
    std::string m_path;
    std::shared_future<std::string> m_pendingPath;
    PutBufferOutputPin m_outPin;
    bool m_usePendingPath = false;
    ReaderFactory m_readerFactory;
    EndListener m_endListener;
    std::unique_ptr<AudioFileReadingThread> m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_playing{false};
};

}  // namespace zor::medialib
