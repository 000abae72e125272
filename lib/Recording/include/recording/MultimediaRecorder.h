#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "recording/AudioMixer.h"
#include "recording/IRecordable.h"
#include "recording/VideoMixer.h"
#include "zor/medialib/FilterChainDebug.h"
#include "zor/medialib/Pins.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {
class Media;
class MultimediaFileWriter;
class MultimediaFileWriterFilter;
}  // namespace zor::medialib

namespace recording {

namespace details {

// Milliseconds below which a recording may end before its raw file exists.
int get_warning_duration();
// Whole milliseconds (truncated) from `since` to now; both on the engine's
// clock (zor::base::MonotonicNow, which tests move), `since` taken as
// steady_clock::time_point(MonotonicNow()).
long long get_duration_since(const std::chrono::steady_clock::time_point& since);
// Now on the engine's clock, as a steady-clock time point.
std::chrono::steady_clock::time_point now();

}  // namespace details

// The media side of a local call recording: up to five raw streams (incoming
// and outgoing audio, incoming main video, presentation, outgoing video) are
// mixed into one 48 kHz audio track and one 1280x720 video track and written
// through the MP4 writer filter into a raw file in the session's directory,
// renamed to the session file when the recording stops.
//
// Control (start, stop, pause, resume, reset, connect, disconnect) runs on
// one thread; the pin callbacks on the feeding graphs' threads.
class MultimediaRecorder : public zor::medialib::IPutBufferPinOwner {
public:
    MultimediaRecorder();
    // Writes through the given file writer (null: no writer, every start
    // fails).
    explicit MultimediaRecorder(std::unique_ptr<zor::medialib::MultimediaFileWriter> writer);
    // Stops a running recording as stop() does; never throws.
    ~MultimediaRecorder() override;
    MultimediaRecorder(const MultimediaRecorder&) = delete;
    MultimediaRecorder& operator=(const MultimediaRecorder&) = delete;

    // Starts writing towards `path`; whether writing afterwards. While
    // writing, a new path is ignored.
    bool start(const std::string& path);
    void stop();
    void pause();
    void resume();
    // Back to idle without committing: a raw file keeps its raw name.
    void reset();

    bool is_writing() const { return m_writing.load(); }
    bool is_paused() const { return m_paused.load(); }

    // Told (on the writer's thread) when writing ends on its own, with the
    // errno of the failure; an empty listener removes it. The listener must
    // not stop or reset the recorder itself (that joins the writer's thread):
    // it hands the stop to the control thread.
    void set_failure_listener(IRecordable::FailureListener listener);

    zor::medialib::Error connect_incoming_audio(zor::medialib::PutBufferOutputPin* source);
    zor::medialib::Error connect_outgoing_audio(zor::medialib::PutBufferOutputPin* source);
    zor::medialib::Error connect_primary_video(zor::medialib::PutBufferOutputPin* source);
    zor::medialib::Error connect_secondary_video(zor::medialib::PutBufferOutputPin* source);
    zor::medialib::Error connect_outgoing_video(zor::medialib::PutBufferOutputPin* source);
    void disconnect_incoming_audio();
    void disconnect_outgoing_audio();
    void disconnect_primary_video();
    void disconnect_secondary_video();
    void disconnect_outgoing_video();

    // The input pins of the audio and the video chain filter, which the
    // mixers' outputs feed while writing.
    zor::medialib::PutBufferPin* get_internal_audio_input();
    zor::medialib::PutBufferPin* get_internal_video_input();

    zor::medialib::Error OnMediaChange(zor::medialib::IMediaPin* pin,
                                       const zor::medialib::Media& media) override;
    zor::medialib::Error OnStart(zor::medialib::IMediaPin* pin) override;
    void OnStop(zor::medialib::IMediaPin* pin) override;
    zor::medialib::Error OnFrame(zor::medialib::IPutBufferPin* pin, mem_block* block) override;

    // For tests.
    const std::string& GetRawPathForTest() const { return m_rawSessionPath; }
    AudioMixer& GetAudioMixerForTest() { return m_audioMixer; }
    VideoMixer& GetVideoMixerForTest() { return m_videoMixer; }
    zor::medialib::MultimediaFileWriterFilter& GetWriterForTest() { return *m_writer; }
    std::int32_t GetChainStateForTest(bool video) const {
        return video ? m_videoChain.state : m_audioChain.state;
    }

private:
    struct PinSink {
        explicit PinSink(zor::medialib::IPutBufferPin* s) : sink(s) {}
        zor::medialib::IPutBufferPin* sink;
        // The last media announced on the recorder pin.
        std::unique_ptr<zor::medialib::Media> media;
        // Serialises the calls into the sink and the media copy.
        std::mutex mutex;
    };

    void setup_pins();
    void setup_internal_chains();
    bool initialize_sinks();
    void shutdown_all_sinks();
    void commit_session_files();
    void disconnect_outputs();
    PinSink* get_pin_sink(const zor::medialib::IMediaPin* pin);
    void disconnect_input(zor::medialib::PutBufferPin& pin);
    void on_writer_failure(int error_number);

    zor::log::Category& m_category;
    std::atomic<bool> m_writing{false};
    std::atomic<bool> m_paused{false};
    // Set by a failure of the writer during the current recording.
    std::atomic<bool> m_writeFailed{false};
    std::string m_sessionPath;
    std::string m_rawSessionPath;
    std::map<const zor::medialib::IMediaPin*, PinSink> m_sinks;
    zor::medialib::PutBufferPin m_incomingAudio;
    zor::medialib::PutBufferPin m_outgoingAudio;
    zor::medialib::PutBufferPin m_primaryVideo;
    zor::medialib::PutBufferPin m_secondaryVideo;
    zor::medialib::PutBufferPin m_outgoingVideo;
    VideoMixer m_videoMixer;
    AudioMixer m_audioMixer;
    zor::medialib::FilterChainDebug m_videoChain;
    zor::medialib::FilterChainDebug m_audioChain;
    std::unique_ptr<zor::medialib::MultimediaFileWriterFilter> m_writer;
    std::chrono::steady_clock::time_point m_startTime{};
    std::mutex m_listenerMutex;
    IRecordable::FailureListener m_listener;
};

}  // namespace recording
