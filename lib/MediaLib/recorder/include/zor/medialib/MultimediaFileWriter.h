#pragma once

// Stream control of a recording file, whatever the container: one audio and
// one video stream into one file. Opens the file at the first sample, each
// encoder (AAC, H.264) at the first sample of its stream, encodes every raw
// sample and hands the result to the container's operations below. Encoders
// are flushed into the file at a pause and at the stop, reopened at a
// resume. Everything but the setters runs on the writer thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zor/medialib/Media.h"
#include "zor/medialib/Recorder/AudioEncoder.h"
#include "zor/medialib/Recorder/Writer.h"
#include "zor/medialib/VideoCodec.h"
#include "zor/medialib/VideoEncoder.h"
#include "zor/medialib/image_plane.h"

namespace zor::medialib {

class MultimediaFileWriter : public Recorder::Writer {
public:
    // Target and peak bit rate (kbit/s) of a recording's video.
    struct VideoBitrate {
        std::uint32_t target = 0;
        std::uint32_t peak = 0;
    };
    // 0 ticks per frame counts as 30 frames per second, more than 90000 as
    // no rate at all (0 kbit/s).
    static VideoBitrate recording_video_bitrate(std::uint32_t width, std::uint32_t height,
                                                std::uint32_t ticksPerFrame);

    // A derived class stops the thread in its own destructor (stop()), so no
    // operation runs while it is being destroyed.
    ~MultimediaFileWriter() override;

    // Owner's thread. False while a file is open.
    bool SetFilePath(const std::string& path);
    std::string file_path() const;

    // Owner's thread, any time; the writer reads them when a stream opens
    // and (video) for samples that do not carry their own picture size.
    void set_audio_format(const AudioMedia& format);
    AudioMedia audio_format() const;
    void set_video_format(const VideoMedia& format);
    VideoMedia video_format() const;

    // Read when the video encoder opens.
    bool hw_accelerated_encoding() const { return m_hardware.load(); }
    void set_hw_accelerated_encoding(bool enable) { m_hardware.store(enable); }

    bool file_opened() const { return m_fileOpened.load(std::memory_order_acquire); }

protected:
    // Without an encoder the writer makes its own AAC encoder.
    explicit MultimediaFileWriter(std::unique_ptr<Recorder::AudioEncoder> audioEncoder = nullptr);

    // --- the container's operations; the base versions refuse ---
    virtual bool open_file(const std::string& path);
    // The AAC encoder is open: its configuration can be read.
    virtual bool open_audio_stream(const AudioMedia& format);
    // Not empty; each access unit is one sample.
    virtual bool write_audio(const Recorder::AudioEncoder::CompressedFrame& frame);
    virtual void close_audio_stream();
    virtual bool open_video_stream(const VideoMedia& format);
    // One access unit with at least one NAL unit.
    virtual bool write_video(const compressed_video_t& frame);
    virtual void close_video_stream();
    virtual void close_file();

    // --- Recorder::Writer ---
    bool StartWriting() override;
    bool WriteAudio(const Recorder::MediaSamplePtr& sample) override;
    bool WriteVideo(const Recorder::MediaSamplePtr& sample) override;
    // Flushes both encoders into write_audio and write_video, then closes
    // them. A container override calls this first, then marks itself paused.
    void PauseWriting() override;
    // Reopens both encoders. A container override calls this first, then
    // starts its new timeline.
    void ResumeWriting() override;
    // Flushes both encoders into the file, then closes the streams and the
    // file.
    void StopWriting() override;

    // --- for the container ---
    // The next video picture is coded as a key frame.
    void request_key_frame() { m_forceKeyFrame.store(true); }
    // The writer's AAC encoder (for its configuration and delay).
    Recorder::AudioEncoder& audio_encoder() { return *m_audioEncoder; }
    // Open between the video stream's open and close.
    VideoEncoder* video_encoder() { return m_videoEncoder.get(); }
    bool audio_stream_opened() const;
    bool video_stream_opened() const;

private:
    using Sample = Recorder::MediaSamplePtr;

    bool set_file_path__file_not_opened(const std::string& path);
    bool set_file_path__file_opened(const std::string& path);
    bool open_file__file_not_opened();
    bool open_file__file_opened();
    bool open_audio_stream__file_not_opened();
    bool open_audio_stream__stream_not_opened();
    bool open_audio_stream__stream_opened();
    bool write_audio__file_not_opened(const Sample& sample);
    bool write_audio__stream_not_opened(const Sample& sample);
    bool write_audio__stream_opened(const Sample& sample);
    void close_audio_stream__file_not_opened();
    void close_audio_stream__stream_not_opened();
    void close_audio_stream__stream_opened();
    bool open_video_stream__file_not_opened(const Sample& sample);
    bool open_video_stream__stream_not_opened(const Sample& sample);
    bool open_video_stream__stream_opened(const Sample& sample);
    bool write_video__file_not_opened(const Sample& sample);
    bool write_video__stream_not_opened(const Sample& sample);
    bool write_video__stream_opened(const Sample& sample);
    void close_video_stream__file_not_opened();
    void close_video_stream__stream_not_opened();
    void close_video_stream__stream_opened();
    void close_file__file_not_opened();
    void close_file__file_opened();

    void set_file_handlers(bool opened);
    void set_audio_handlers(bool opened);
    void set_video_handlers(bool opened);
    bool aac_open(std::uint32_t rate, std::uint16_t channels);
    void aac_close();
    void flush_audio_encoder();
    void flush_video_encoder();
    // Mono 16-bit copy of a stereo sample; null when it cannot be made.
    Recorder::MediaSamplePtr downmix(const Recorder::MediaSample& sample) const;
    // The sample as an I420 picture of the encoder's size; false when the
    // payload is smaller than its picture needs or scaling failed.
    bool describe_picture(const Recorder::MediaSample& sample, uncompressed_video_t& picture);

    zor::log::Category& m_log;

    mutable std::mutex m_settingsMutex;
    std::string m_path;        // guarded by m_settingsMutex
    AudioMedia m_audioFormat;  // guarded by m_settingsMutex
    VideoMedia m_videoFormat;  // guarded by m_settingsMutex
    std::atomic<bool> m_fileOpened{false};
    std::atomic<bool> m_hardware{false};
    std::atomic<bool> m_forceKeyFrame{false};

    // Writer thread only.
    std::unique_ptr<Recorder::AudioEncoder> m_audioEncoder;
    std::uint32_t m_audioOpenRate = 0;
    std::uint16_t m_audioOpenChannels = 0;
    bool m_downmix = false;
    bool m_encodersPaused = false;
    std::unique_ptr<VideoEncoder> m_videoEncoder;
    VideoEncoder::open_arg_t m_videoOpenArg;
    yuv420_image_t m_scaled;
    plane_resampler_t m_lumaScaler;
    plane_resampler_t m_chromaScaler;
    std::uint32_t m_scaleSourceWidth = 0;
    std::uint32_t m_scaleSourceHeight = 0;

    bool (MultimediaFileWriter::*m_openFile)() = &MultimediaFileWriter::open_file__file_not_opened;
    bool (MultimediaFileWriter::*m_openAudioStream)() =
        &MultimediaFileWriter::open_audio_stream__file_not_opened;
    bool (MultimediaFileWriter::*m_writeAudio)(const Sample&) =
        &MultimediaFileWriter::write_audio__file_not_opened;
    void (MultimediaFileWriter::*m_closeAudioStream)() =
        &MultimediaFileWriter::close_audio_stream__file_not_opened;
    bool (MultimediaFileWriter::*m_openVideoStream)(const Sample&) =
        &MultimediaFileWriter::open_video_stream__file_not_opened;
    bool (MultimediaFileWriter::*m_writeVideo)(const Sample&) =
        &MultimediaFileWriter::write_video__file_not_opened;
    void (MultimediaFileWriter::*m_closeVideoStream)() =
        &MultimediaFileWriter::close_video_stream__file_not_opened;
    void (MultimediaFileWriter::*m_closeFile)() =
        &MultimediaFileWriter::close_file__file_not_opened;
};

}  // namespace zor::medialib
