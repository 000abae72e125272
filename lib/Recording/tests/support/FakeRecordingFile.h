#pragma once

#include <atomic>
#include <string>

#include "zor/medialib/MultimediaFileWriter.h"

namespace recording::test {

// A container that only counts: the raw file is made exclusively, each
// access unit appends one byte ('a' audio, 'v' video). Failures can be
// injected at a write or at the close (the trailer).
class FakeRecordingFile : public zor::medialib::MultimediaFileWriter {
public:
    FakeRecordingFile() = default;
    ~FakeRecordingFile() override;

    // errno given when the next write fails (0: none fails).
    std::atomic<int> fail_writes_with{0};
    // errno given when the file is closed (0: the close succeeds).
    std::atomic<int> fail_close_with{0};
    std::atomic<int> audio_units{0};
    std::atomic<int> video_units{0};

protected:
    bool open_file(const std::string& path) override;
    bool open_audio_stream(const zor::medialib::AudioMedia& format) override;
    bool write_audio(const Recorder::AudioEncoder::CompressedFrame& frame) override;
    void close_audio_stream() override {}
    bool open_video_stream(const zor::medialib::VideoMedia& format) override;
    bool write_video(const zor::medialib::compressed_video_t& frame) override;
    void close_video_stream() override {}
    void close_file() override;

private:
    bool append(char c);

    int m_fd = -1;
};

}  // namespace recording::test
