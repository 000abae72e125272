#pragma once

#include "zor/base/ActivePushQueue.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class mem_block;

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::medialib {

class AudioFileReader;
class MLPushInterface;

// Plays an audio file as a live source: 16-bit mono PCM at 44100 Hz, up to
// 882 frames (20 ms) every 20000 us of the engine clock, looping at the end of
// the file. The read timer runs on the dispatcher "AudioPlayback"; blocks
// reach the sink from the push queue's thread "AudioPlaybackOut". A block's
// time stamp is the end of its audio in nanoseconds of played time, counted
// on across the loops.
class AudioFilePlayEngine : private zor::base::ActivePushQueueConsumer<mem_block*> {
public:
    static constexpr std::chrono::microseconds kReadPeriod{20000};
    static constexpr unsigned kClientRate = 44100;
    static constexpr unsigned kFramesPerRead = kClientRate / 100 * 2;
    static constexpr unsigned kBytesPerRead = kFramesPerRead * 2;

    // The sink is not owned; it must outlive the engine.
    AudioFilePlayEngine(const std::string& path, MLPushInterface* sink);
    // Stop().
    ~AudioFilePlayEngine() override;
    AudioFilePlayEngine(const AudioFilePlayEngine&) = delete;
    AudioFilePlayEngine& operator=(const AudioFilePlayEngine&) = delete;

    // Opens the file, delivers the media change and the start (both must be
    // accepted) and arms the read timer. False when the file cannot be read,
    // a delivery is refused, or the engine played already.
    bool Play();
    // Runs on the dispatcher (the caller waits): ends the reads, hands the
    // queued blocks to the sink, then delivers the stop. Always true.
    bool Stop();

    // Play position and the file's length, in frames of 44100 Hz.
    std::int64_t GetPositionForTest() const;
    std::int64_t GetLengthForTest() const;

private:
    class ReadTimer;

    void OnFetchAudioSample();
    bool OpenFile();
    void SeekToStart();
    void StopBody();
    void OnConsume(mem_block*& block) override;

    std::string m_path;
    MLPushInterface* m_sink;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    // The reads' own, on the dispatcher once the timer is armed.
    std::unique_ptr<AudioFileReader> m_reader;
    std::unique_ptr<ReadTimer> m_timer;
    std::chrono::nanoseconds m_nextFire{0};
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_played = 0;  // frames delivered over all loops
    zor::base::ActivePushQueue<mem_block*> m_queue;

    std::mutex m_control;  // Play and Stop, one at a time
    bool m_started = false;
    bool m_stopped = false;
    mutable std::mutex m_positionMutex;
    std::int64_t m_position = 0;
    std::int64_t m_length = 0;
};

}  // namespace zor::medialib
