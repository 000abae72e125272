/*
 * Moves queued audio and video samples from producers to a subclass's write methods on one worker
 * thread. A push raises a flag that wakes the thread, which takes a batch from both queues, merges
 * it by timestamp and writes it. Member function pointers hold the state: whether writing has
 * started, and whether samples are written or dropped. They are switched on the worker thread, so
 * they need no lock, while pause and resume requests cross over under worker_mutex. The first
 * failure ends writing for the run and is reported once.
 */
#include "zor/medialib/Recorder/Writer.h"

#include <cerrno>
#include <utility>

#include "zor/log/Category.h"

namespace Recorder {

// Both status objects share the worker's mutex and condition variable but have a flag each, so one
// wait covers both queues.
Writer::Writer()
    : m_log(zor::log::Category::GetInstance("medialib.Recorder.Writer")),
      m_audioStatus(worker_mutex, worker_cv, m_audioAvailable),
      m_videoStatus(worker_mutex, worker_cv, m_videoAvailable),
      m_audioQueue("medialib.Recorder.AudioQueue", kAudioQueueLimit, 0, &m_audioStatus),
      m_videoQueue("medialib.Recorder.VideoQueue", kVideoQueueLimit, kVideoQueueByteLimit,
                   &m_videoStatus) {}

Writer::~Writer() {
    stop();
}

bool Writer::start() {
    // Leftovers of an earlier run are dropped here, not by the new thread,
    // which would race with the first pushes. No thread consumes meanwhile:
    // one that ended on its own has finished its body.
    if (!is_running()) {
        // Flags first: a push after the clear sets its flag again.
        m_audioAvailable.store(false);
        m_videoAvailable.store(false);
        m_audioQueue.clear();
        m_videoQueue.clear();
    }
    return WorkerThread::start();
}

// Only records the request; the worker acts on it later. Each request cancels the opposite one, so
// a pause followed by a resume before the worker wakes leaves the recording running.
void Writer::RequestPause() {
    std::lock_guard<std::mutex> lock(worker_mutex);
    m_pauseRequested = true;
    m_resumeRequested = false;
    worker_cv.notify_one();
}

void Writer::RequestResume() {
    std::lock_guard<std::mutex> lock(worker_mutex);
    m_resumeRequested = true;
    m_pauseRequested = false;
    worker_cv.notify_one();
}

void Writer::set_failure_callback(FailureCallback callback) {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_failureCallback = std::move(callback);
}

// Keeps the first error of a run: after ENOSPC, a later EIO changes nothing. Zero means no error
// yet, so an error number of 0 is stored as EIO. The number is set before the release store, so
// whoever sees m_failed also sees it.
void Writer::fail_writing(int error_number) {
    int expected = 0;
    m_failureErrno.compare_exchange_strong(expected, error_number != 0 ? error_number : EIO);
    m_failed.store(true, std::memory_order_release);
}

void Writer::report_failure() {
    if (m_failureReported || !m_failed.load(std::memory_order_acquire)) {
        return;
    }
    m_failureReported = true;
    // Writing is over for this run: later samples go nowhere.
    set_write_handlers_active(false);
    const int error_number = m_failureErrno.load();
    m_log.Error("writing ended: error %d", error_number);
    FailureCallback callback;
    {
        // The callback is copied under the lock and called outside it, so it may itself call
        // set_failure_callback without deadlock.
        std::lock_guard<std::mutex> lock(m_failureMutex);
        callback = m_failureCallback;
    }
    if (callback) {
        callback(error_number);
    }
}

// If StartWriting fails, both pointers stay on the stopped handlers, so the shutdown does not call
// StopWriting for something that did not start.
bool Writer::StartWriting_Stopped() {
    const bool started = StartWriting();
    if (started) {
        m_log.Trace("writing started");
        m_start = &Writer::StartWriting_Started;
        m_stop = &Writer::StopWriting_Started;
        set_write_handlers_active(!m_paused);
    }
    return started;
}

void Writer::WriteAudio_Active(const MediaSamplePtr& sample) {
    WriteAudio(sample);
    report_failure();
}

void Writer::WriteAudio_Inactive(const MediaSamplePtr& /*sample*/) {}

void Writer::WriteVideo_Active(const MediaSamplePtr& sample) {
    WriteVideo(sample);
    report_failure();
}

void Writer::WriteVideo_Inactive(const MediaSamplePtr& /*sample*/) {}

void Writer::StopWriting_Started() {
    StopWriting();
    m_log.Trace("writing stopped");
    m_start = &Writer::StartWriting_Stopped;
    m_stop = &Writer::StopWriting_Stopped;
}

// A failure outranks the request: once m_failed is set, a later resume cannot turn writing back on
// in this run.
void Writer::set_write_handlers_active(bool active) {
    if (active && !m_failed.load(std::memory_order_acquire)) {
        m_writeAudio = &Writer::WriteAudio_Active;
        m_writeVideo = &Writer::WriteVideo_Active;
    } else {
        m_writeAudio = &Writer::WriteAudio_Inactive;
        m_writeVideo = &Writer::WriteVideo_Inactive;
    }
}

bool Writer::start_if_needed() {
    if ((this->*m_start)()) {
        return true;
    }
    m_log.Error("failed to start writing");
    // An error already recorded by StartWriting is kept; EIO stands in when there is none. The
    // call is needed either way, because report_failure does nothing until m_failed is set.
    fail_writing(m_failureErrno.load() != 0 ? m_failureErrno.load() : EIO);
    report_failure();
    return false;
}

// Compares only the two fronts, so each list must already be in time order. Audio wins a tie:
// audio 10, 30 and video 10, 20 are written as a10, v10, v20, a30. The handler pointer is read
// anew for each sample, so a failure midway drops the rest.
void Writer::drain(SampleList& audio, SampleList& video) {
    // Oldest first across both lists, so the container sees both tracks
    // advance together.
    while (!audio.empty() || !video.empty()) {
        if (!audio.empty() &&
            (video.empty() || audio.front()->timestamp() <= video.front()->timestamp())) {
            (this->*m_writeAudio)(audio.front());
            audio.pop_front();
        } else {
            (this->*m_writeVideo)(video.front());
            video.pop_front();
        }
    }
}

// Moves at most count samples and raises the flag if some remain. With five queued and a count of
// 3, three move and the next round runs without waiting. No notify is needed, as the worker checks
// the flags before it waits.
void Writer::take(Queue& queue, SampleList& list, std::size_t count, std::atomic<bool>& available) {
    MediaSamplePtr sample;
    for (std::size_t i = 0; i < count && queue.pop(sample); ++i) {
        list.push_back(std::move(sample));
    }
    if (queue.size() != 0) {
        available.store(true);
    }
}

void Writer::worker_thread() {
    m_log.Trace("thread running");
    m_start = &Writer::StartWriting_Stopped;
    m_stop = &Writer::StopWriting_Stopped;
    m_paused = false;
    m_pausedState.store(false);
    m_failed.store(false);
    m_failureErrno.store(0);
    m_failureReported = false;
    set_write_handlers_active(true);

    SampleList audio;
    SampleList video;
    bool started = true;
    for (;;) {
        bool pause = false;
        bool resume = false;
        {
            std::unique_lock<std::mutex> lock(worker_mutex);
            for (;;) {
                if (stop_requested()) {
                    m_log.Trace("should stop thread");
                    break;
                }
                if (m_audioAvailable.load() || m_videoAvailable.load() || m_pauseRequested ||
                    m_resumeRequested) {
                    break;
                }
                worker_cv.wait(lock);
            }
            // A stop takes precedence over a pending pause or resume, which is then not carried
            // out.
            if (stop_requested()) {
                break;
            }
            pause = std::exchange(m_pauseRequested, false);
            resume = std::exchange(m_resumeRequested, false);
        }
        // Pause and resume work (flushing, reopening encoders) runs outside
        // the mutex, so producers and callers never wait for it.
        if (resume && m_paused) {
            m_paused = false;
            // What is queued now arrived while paused.
            m_audioQueue.clear();
            m_videoQueue.clear();
            // If writing has not started yet, the handlers stay inactive here;
            // StartWriting_Stopped turns them on with the first sample.
            set_write_handlers_active(m_start == &Writer::StartWriting_Started);
            ResumeWriting();
            // Published after ResumeWriting, so a reader that sees false knows the resume work is
            // done.
            m_pausedState.store(false, std::memory_order_release);
            report_failure();
        }
        const bool pausing = pause && !m_paused;
        if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
            m_log.Trace("%u audio samples, %u video samples",
                        static_cast<unsigned>(m_audioQueue.size()),
                        static_cast<unsigned>(m_videoQueue.size()));
        }
        // Everything queued before a pause goes into the file first; else
        // one batch. A push after the flags are cleared sets them again and
        // wakes us; a batch cut short by its budget sets them itself.
        m_audioAvailable.store(false);
        m_videoAvailable.store(false);
        take(m_audioQueue, audio, pausing ? m_audioQueue.size() : kAudioBatch, m_audioAvailable);
        take(m_videoQueue, video, pausing ? m_videoQueue.size() : kVideoBatch, m_videoAvailable);
        if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
            m_log.Trace("in temp storage, %u audio samples, %u video samples",
                        static_cast<unsigned>(audio.size()), static_cast<unsigned>(video.size()));
        }
        // This also runs while paused: samples are still taken and may start writing, but the
        // inactive handlers drop them.
        if (!audio.empty() || !video.empty()) {
            if (!start_if_needed()) {
                started = false;
                break;
            }
            drain(audio, video);
        }
        // Comes after the drain, since inactive handlers would discard the samples queued before
        // the pause. m_pausedState turns true only once PauseWriting has returned.
        if (pausing) {
            m_paused = true;
            set_write_handlers_active(false);
            PauseWriting();
            m_pausedState.store(true, std::memory_order_release);
            report_failure();
        }
    }

    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        m_log.Trace("before stop, %u audio samples, %u video samples",
                    static_cast<unsigned>(m_audioQueue.size()),
                    static_cast<unsigned>(m_videoQueue.size()));
    }
    // Everything queued before the stop goes into the file; what producers
    // push meanwhile is left for the clear below.
    if (started) {
        // No further round will read the flag, so what take reports as left over is ignored.
        std::atomic<bool> unused{false};
        take(m_audioQueue, audio, m_audioQueue.size(), unused);
        take(m_videoQueue, video, m_videoQueue.size(), unused);
        if ((!audio.empty() || !video.empty()) && start_if_needed()) {
            drain(audio, video);
        }
    }
    // Samples are still here if starting failed; they are released unwritten.
    audio.clear();
    video.clear();
    (this->*m_stop)();
    report_failure();
    m_audioQueue.clear();
    m_videoQueue.clear();
    m_audioAvailable.store(false);
    m_videoAvailable.store(false);
    m_log.Trace("thread is done");
}

}  // namespace Recorder
