#pragma once

// The recording writer thread: takes samples from the audio and the video
// queue in batches and hands them, in time order, to the file writer's
// operations, and carries the start of writing, pause, resume and the stop.
// Producers never wait for it: pushes are lock-free and pause and resume
// work (flushing and reopening encoders) runs outside the thread's mutex.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "zor/medialib/Recorder/MediaSample.h"
#include "zor/medialib/Recorder/Queue.h"
#include "zor/medialib/WorkerThread.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace Recorder {

class Writer : public zor::medialib::WorkerThread {
public:
    static constexpr std::size_t kAudioQueueLimit = 1000;
    static constexpr std::size_t kVideoQueueLimit = 600;
    static constexpr std::uint64_t kVideoQueueByteLimit = 128ull << 20;
    static constexpr std::size_t kAudioBatch = 50;
    static constexpr std::size_t kVideoBatch = 30;

    // Called once, on the writer thread, when writing ends on its own: the
    // file could not be started or a write failed. The argument is the errno.
    using FailureCallback = std::function<void(int error_number)>;

    Writer();
    // The most derived class stops the thread in its own destructor.
    ~Writer() override;

    // Starts the thread (true also when it runs); samples queued while no
    // thread ran are dropped first.
    bool start();

    // Producer sides; one producing thread each.
    QueueBack& audio_queue() { return m_audioQueue; }
    QueueBack& video_queue() { return m_videoQueue; }
    const Queue& audio_queue_state() const { return m_audioQueue; }
    const Queue& video_queue_state() const { return m_videoQueue; }

    // Taken up at once by the running thread: a pause after everything
    // queued before it is written, a resume by dropping what arrived while
    // paused. Before the thread runs they hold for its first samples.
    void RequestPause();
    void RequestResume();
    // True from the end of the pause work until a resume is taken up.
    bool writing_paused() const { return m_pausedState.load(std::memory_order_acquire); }

    // Held by the owner around start() and stop().
    std::mutex& start_stop_mutex() { return m_startStopMutex; }

    void set_failure_callback(FailureCallback callback);
    // True once writing ended on its own, until the next start().
    bool writing_failed() const { return m_failed.load(std::memory_order_acquire); }

protected:
    // The file writer's operations, all on the writer thread. StartWriting
    // runs before the first sample is handed on; StopWriting once at the
    // end, after every queued sample was handed on.
    virtual bool StartWriting() { return true; }
    virtual bool WriteAudio(const MediaSamplePtr& /*sample*/) { return true; }
    virtual bool WriteVideo(const MediaSamplePtr& /*sample*/) { return true; }
    virtual void PauseWriting() {}
    virtual void ResumeWriting() {}
    virtual void StopWriting() {}

    // Ends writing (later samples are dropped) and reports `error_number`
    // once through the failure callback; for the writer thread's operations
    // when a write to the file fails (ENOSPC among others).
    void fail_writing(int error_number);

    void worker_thread() override;

private:
    using SampleList = std::deque<MediaSamplePtr>;

    bool StartWriting_Stopped();
    bool StartWriting_Started() { return true; }
    void WriteAudio_Active(const MediaSamplePtr& sample);
    void WriteAudio_Inactive(const MediaSamplePtr& sample);
    void WriteVideo_Active(const MediaSamplePtr& sample);
    void WriteVideo_Inactive(const MediaSamplePtr& sample);
    void StopWriting_Stopped() {}
    void StopWriting_Started();

    void set_write_handlers_active(bool active);
    // Moves up to `count` samples from the queue to the list; sets
    // `available` when some are left.
    static void take(Queue& queue, SampleList& list, std::size_t count,
                     std::atomic<bool>& available);
    // Hands both lists on in time order, then empties them.
    void drain(SampleList& audio, SampleList& video);
    // Starts writing when needed; false when that failed.
    bool start_if_needed();
    void report_failure();

    zor::log::Category& m_log;
    std::atomic<bool> m_audioAvailable{false};
    std::atomic<bool> m_videoAvailable{false};
    QueueStatusImpl m_audioStatus;
    QueueStatusImpl m_videoStatus;
    Queue m_audioQueue;
    Queue m_videoQueue;
    bool m_pauseRequested = false;   // guarded by worker_mutex
    bool m_resumeRequested = false;  // guarded by worker_mutex
    std::mutex m_startStopMutex;

    std::mutex m_failureMutex;
    FailureCallback m_failureCallback;  // guarded by m_failureMutex
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_failureErrno{0};
    bool m_failureReported = false;  // writer thread
    bool m_paused = false;           // writer thread
    std::atomic<bool> m_pausedState{false};

    // Writer thread only.
    bool (Writer::*m_start)() = &Writer::StartWriting_Stopped;
    void (Writer::*m_writeAudio)(const MediaSamplePtr&) = &Writer::WriteAudio_Inactive;
    void (Writer::*m_writeVideo)(const MediaSamplePtr&) = &Writer::WriteVideo_Inactive;
    void (Writer::*m_stop)() = &Writer::StopWriting_Stopped;
};

}  // namespace Recorder
