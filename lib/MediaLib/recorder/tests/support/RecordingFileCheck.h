#pragma once

// Checks of a recording file with the outside tools that read MP4: ffprobe
// (tracks, codecs, time scales, packets), ffmpeg (a strict full decode),
// GStreamer's qtdemux (both tracks to EOS) and faad (the AAC copied out as
// ADTS). Every test that writes an MP4 file runs it:
//
//     auto check = zor::medialib::test::CheckRecordingFile(path, expect);
//     EXPECT_TRUE(check.ok()) << check;
//
// The onset finders tell when flashes (mean luma) and tones (end of
// silence) begin, in presentation seconds as ffmpeg decodes the file.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace zor::medialib::test {

struct RecordingExpectations {
    bool audio = true;  // one AAC LC mono track
    std::uint32_t audio_rate = 48000;
    bool video = true;                       // one H.264 track
    std::uint32_t width = 0;                 // 0: not checked
    std::uint32_t height = 0;                // 0: not checked
    std::uint32_t movie_time_scale = 10000;  // 0: not checked
    // The whole file's duration in seconds; negative: not checked.
    double duration = -1;
    double duration_tolerance = 0.050;
    // Largest difference between the tracks' starts and between their ends.
    double stream_tolerance = 1.0 / 30;
    // The outside readers; each can be left out where a test has no use.
    bool ffmpeg_decode = true;
    bool gstreamer = true;
    bool faad = true;
};

struct RecordedPacket {
    std::int64_t pts = 0;  // in the stream's time base
    std::int64_t duration = 0;
    double pts_time = 0;  // seconds
    bool key = false;     // ffprobe's K flag
    bool idr = false;     // video: the sample holds an IDR slice (NAL type 5)
    std::size_t size = 0;
    std::int64_t pos = -1;
};

struct RecordedStream {
    bool present = false;
    std::string codec_name;
    std::string profile;
    std::string time_base;  // "1/10000"
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double start_time = 0;  // seconds
    double duration = 0;    // seconds
    std::vector<RecordedPacket> packets;
};

struct RecordingCheck {
    // Every check that failed, as a sentence; empty when all passed.
    std::vector<std::string> findings;
    bool ok() const { return findings.empty(); }

    RecordedStream audio;
    RecordedStream video;
    double duration = 0;                 // the file's, seconds
    bool movie_time_scale_seen = false;  // "time scale = N" in ffprobe's trace
    std::int64_t faad_samples = -1;      // decoded from the ADTS copy; -1: not run
};

std::ostream& operator<<(std::ostream& os, const RecordingCheck& check);

// Runs every check `expect` asks for on the file at `path`.
RecordingCheck CheckRecordingFile(const std::string& path,
                                  const RecordingExpectations& expect = {});

// Presentation times (s) of the frames whose mean luma (signalstats YAVG)
// rises to `threshold` or above from below it; threshold < 0 takes the middle
// between the darkest and the brightest frame.
std::vector<double> FindFlashOnsets(const std::string& path, double threshold = -1);

// Presentation times (s) at which sound begins after at least `min_silence`
// seconds below `noise_db` (silencedetect's silence_end).
std::vector<double> FindToneOnsets(const std::string& path, double noise_db = -40,
                                   double min_silence = 0.05);

}  // namespace zor::medialib::test
