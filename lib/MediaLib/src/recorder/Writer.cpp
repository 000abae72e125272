#include "zor/medialib/Recorder/Writer.h"

#include <cerrno>
#include <utility>

#include "zor/log/Category.h"

namespace Recorder {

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

void Writer::RequestPause() {
    std::lock_guard<std::mutex> lock(worker_mutex);
    m_pauseRequested = true;
    m_resumeRequested = false;
}

void Writer::RequestResume() {
    std::lock_guard<std::mutex> lock(worker_mutex);
    m_resumeRequested = true;
    m_pauseRequested = false;
}

void Writer::set_failure_callback(FailureCallback callback) {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_failureCallback = std::move(callback);
}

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
        std::lock_guard<std::mutex> lock(m_failureMutex);
        callback = m_failureCallback;
    }
    if (callback) {
        callback(error_number);
    }
}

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
    fail_writing(m_failureErrno.load() != 0 ? m_failureErrno.load() : EIO);
    report_failure();
    return false;
}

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

void Writer::worker_thread() {
    m_log.Trace("thread running");
    m_audioAvailable.store(false);
    m_videoAvailable.store(false);
    m_audioQueue.clear();
    m_videoQueue.clear();
    m_start = &Writer::StartWriting_Stopped;
    m_stop = &Writer::StopWriting_Stopped;
    m_paused = false;
    m_failed.store(false);
    m_failureErrno.store(0);
    m_failureReported = false;
    set_write_handlers_active(true);

    SampleList audio;
    SampleList video;
    MediaSamplePtr sample;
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
                if (m_audioAvailable.load() || m_videoAvailable.load()) {
                    break;
                }
                worker_cv.wait(lock);
            }
            if (stop_requested()) {
                break;
            }
            pause = std::exchange(m_pauseRequested, false);
            resume = std::exchange(m_resumeRequested, false);
        }
        if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
            m_log.Trace("%u audio samples, %u video samples",
                        static_cast<unsigned>(m_audioQueue.size()),
                        static_cast<unsigned>(m_videoQueue.size()));
        }
        // A push after the flag is cleared sets it again and wakes us; a
        // batch cut short by its budget sets it again itself.
        m_audioAvailable.store(false);
        m_videoAvailable.store(false);
        while (audio.size() < kAudioBatch && m_audioQueue.pop(sample)) {
            audio.push_back(std::move(sample));
        }
        while (video.size() < kVideoBatch && m_videoQueue.pop(sample)) {
            video.push_back(std::move(sample));
        }
        if (audio.size() == kAudioBatch && m_audioQueue.size() != 0) {
            m_audioAvailable.store(true);
        }
        if (video.size() == kVideoBatch && m_videoQueue.size() != 0) {
            m_videoAvailable.store(true);
        }

        // Pause and resume work (flushing, reopening encoders) runs outside
        // the mutex, so producers and callers never wait for it.
        if (pause && !m_paused) {
            m_paused = true;
            set_write_handlers_active(false);
            PauseWriting();
            report_failure();
        } else if (resume && m_paused) {
            m_paused = false;
            // What arrived while paused belongs to the paused interval.
            audio.clear();
            video.clear();
            m_audioQueue.clear();
            m_videoQueue.clear();
            set_write_handlers_active(m_start == &Writer::StartWriting_Started);
            ResumeWriting();
            report_failure();
        }
        if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
            m_log.Trace("in temp storage, %u audio samples, %u video samples",
                        static_cast<unsigned>(audio.size()), static_cast<unsigned>(video.size()));
        }
        if (!audio.empty() || !video.empty()) {
            if (!start_if_needed()) {
                started = false;
                break;
            }
            drain(audio, video);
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
        std::size_t audioLeft = m_audioQueue.size();
        std::size_t videoLeft = m_videoQueue.size();
        while (audioLeft > 0 && m_audioQueue.pop(sample)) {
            audio.push_back(std::move(sample));
            --audioLeft;
        }
        while (videoLeft > 0 && m_videoQueue.pop(sample)) {
            video.push_back(std::move(sample));
            --videoLeft;
        }
        if ((!audio.empty() || !video.empty()) && start_if_needed()) {
            drain(audio, video);
        }
    }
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
