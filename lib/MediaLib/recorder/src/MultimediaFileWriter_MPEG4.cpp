/*
 * Supplies the container operations of MultimediaFileWriter by passing encoded frames to m_muxer.
 * The base class decides when the file and streams open and close; this class forwards the data,
 * reports muxer failures through fail_writing and logs the track durations. The audio encoder must
 * be open before its track is added, because the track takes its description and delay from it.
 */
#include "zor/medialib/MultimediaFileWriter_MPEG4.h"

#include "zor/log/Category.h"

namespace zor::medialib {

namespace {

// A local static is set up on first use, so the constructor can pass it to both m_log and m_muxer
// without depending on the order of static initialisation.
zor::log::Category& Log() {
    static zor::log::Category& category =
        zor::log::Category::GetInstance("medialib.Recorder.MultimediaFileWriter_MPEG4");
    return category;
}

}  // namespace

MultimediaFileWriter_MPEG4::MultimediaFileWriter_MPEG4(
    std::unique_ptr<Recorder::AudioEncoder> audioEncoder)
    : MultimediaFileWriter(std::move(audioEncoder)), m_log(Log()), m_muxer(Log()) {}

// Stops while this class is still whole: closing the file needs m_muxer and the overrides here,
// and both are gone when the base destructor runs.
MultimediaFileWriter_MPEG4::~MultimediaFileWriter_MPEG4() {
    stop();
}

// Passes ok through and reports an error only if the muxer has failed. A false without that state
// refuses a single frame and does not count as a failed recording.
bool MultimediaFileWriter_MPEG4::check(bool ok) {
    if (m_muxer.failed()) {
        fail_writing(m_muxer.error());
    }
    return ok;
}

bool MultimediaFileWriter_MPEG4::open_file(const std::string& path) {
    m_log.Trace("open_file");
    // Clears what the previous file left, so that close_file logs correctly for this one.
    m_audioTrack = false;
    m_videoStream = false;
    m_audioReported = false;
    m_videoReported = false;
    if (!m_muxer.Open(path)) {
        fail_writing(m_muxer.error());
        return false;
    }
    return true;
}

bool MultimediaFileWriter_MPEG4::open_audio_stream(const AudioMedia& format) {
    m_log.Trace("open_audio_stream");
    if (!m_muxer.AddAudioTrack(format.clock_rate, audio_encoder().decoder_specific_info())) {
        return false;
    }
    m_audioTrack = true;
    m_muxer.SetAudioDelay(audio_encoder().delay_samples());
    return true;
}

bool MultimediaFileWriter_MPEG4::write_audio(const Recorder::AudioEncoder::CompressedFrame& frame) {
    bool ok = true;
    for (const auto& unit : frame.units) {
        const bool started = m_muxer.timeline_started();
        // The write stands before "&& ok" so that a unit is still written after an earlier one was
        // refused. With the operands swapped, the first false would skip the rest.
        ok = m_muxer.WriteAudio(unit) && ok;
        // Comparing the state before and after the write finds the one unit that started the
        // timeline.
        if (!started && m_muxer.timeline_started()) {
            // A new timeline: its first picture should be a key frame.
            request_key_frame();
        }
        if (m_muxer.failed()) {
            break;
        }
    }
    return check(ok);
}

void MultimediaFileWriter_MPEG4::close_audio_stream() {
    m_log.Trace("close_audio_stream");
    // Tells close_file that the audio result has been logged already.
    m_audioReported = true;
    if (!m_audioTrack) {
        m_log.Info("audio track not created actually");
        return;
    }
    m_log.Info("audio track duration = %f sec", m_muxer.audio_duration());
    m_audioTrack = false;
}

bool MultimediaFileWriter_MPEG4::open_video_stream(const VideoMedia& format) {
    m_log.Trace("open_video_stream");
    m_muxer.SetVideoFormat(static_cast<std::uint16_t>(format.width),
                           static_cast<std::uint16_t>(format.height), format.ticks_per_frame);
    // Only the format is set here. A track may still be missing at the end, so close_video_stream
    // asks the muxer instead of relying on this flag.
    m_videoStream = true;
    return true;
}

bool MultimediaFileWriter_MPEG4::write_video(const compressed_video_t& frame) {
    return check(m_muxer.WriteVideo(frame));
}

void MultimediaFileWriter_MPEG4::close_video_stream() {
    m_log.Trace("close_video_stream");
    m_videoReported = true;
    if (!m_muxer.has_video_track()) {
        m_log.Info("video track not created actually");
    } else {
        m_log.Info("video track duration = %f sec", m_muxer.video_duration());
    }
    m_videoStream = false;
}

void MultimediaFileWriter_MPEG4::close_file() {
    m_log.Trace("close_file");
    // Streams that never opened are not closed either.
    if (!m_audioReported) {
        m_log.Info("audio track not created actually");
    }
    if (!m_videoReported) {
        m_log.Info("video track not created actually");
    }
    // Closes before the durations are read, and keeps the result so that the file duration is
    // logged even when closing failed.
    const bool ok = m_muxer.Close();
    m_log.Info("file duration = %f sec",
               std::max(m_muxer.audio_duration(), m_muxer.video_duration()));
    if (!ok) {
        fail_writing(m_muxer.error());
    }
}

void MultimediaFileWriter_MPEG4::PauseWriting() {
    // What the encoders still hold goes in before the pause takes effect.
    MultimediaFileWriter::PauseWriting();
    m_muxer.Pause();
}

void MultimediaFileWriter_MPEG4::ResumeWriting() {
    MultimediaFileWriter::ResumeWriting();
    m_muxer.Resume();
    // The base class has reopened the encoder by now, so its delay is read anew for the audio that
    // follows.
    m_muxer.SetAudioDelay(audio_encoder().delay_samples());
}

}  // namespace zor::medialib
