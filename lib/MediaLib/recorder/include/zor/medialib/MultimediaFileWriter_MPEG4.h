#pragma once

#include "zor/medialib/Mp4FileMuxer.h"
#include "zor/medialib/MultimediaFileWriter.h"

namespace zor::medialib {

// The MP4 container of a recording: one AAC track (first) and one H.264
// track over libavformat's mp4 muxer (Mp4FileMuxer holds the file, the
// timing and the access-unit rules). A pause cuts the paused interval out:
// the samples after the resume continue at the end of the longer track.
// A write failure ends writing and is reported with its errno through the
// writer's failure callback; the file then keeps its raw name.
class MultimediaFileWriter_MPEG4 : public MultimediaFileWriter {
public:
    explicit MultimediaFileWriter_MPEG4(
        std::unique_ptr<Recorder::AudioEncoder> audioEncoder = nullptr);
    ~MultimediaFileWriter_MPEG4() override;

protected:
    bool open_file(const std::string& path) override;
    bool open_audio_stream(const AudioMedia& format) override;
    bool write_audio(const Recorder::AudioEncoder::CompressedFrame& frame) override;
    void close_audio_stream() override;
    bool open_video_stream(const VideoMedia& format) override;
    bool write_video(const compressed_video_t& frame) override;
    void close_video_stream() override;
    void close_file() override;
    void PauseWriting() override;
    void ResumeWriting() override;

private:
    // Ends writing when the muxer failed; returns `ok`.
    bool check(bool ok);

    zor::log::Category& m_log;
    Mp4FileMuxer m_muxer;
    bool m_audioTrack = false;
    bool m_videoStream = false;
    bool m_audioReported = false;  // its closing line was logged
    bool m_videoReported = false;
};

}  // namespace zor::medialib
