#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zor/medialib/Recorder/AudioEncoder.h"
#include "zor/medialib/VideoCodec.h"

struct AVFormatContext;
struct AVIOContext;

namespace zor::log {
class Category;
}

namespace zor::medialib {

namespace mp4 {

// NAL unit types the writer tells apart (low five bits of the header byte).
constexpr std::uint8_t kNalIdr = 5;
constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalPps = 8;

// An SPS shorter than this lacks profile, compatibility and level.
constexpr std::size_t kMinSpsSize = 4;

// What one access unit holds, as the writer sees it.
struct AccessUnitInfo {
    bool idr = false;
    bool short_sps = false;             // an SPS below kMinSpsSize was seen (and skipped)
    std::vector<std::string_view> sps;  // distinct, in arrival order
    std::vector<std::string_view> pps;
    std::size_t slices = 0;  // NAL units other than SPS/PPS (empty ones skipped)
    bool complete_key() const { return idr && !sps.empty() && !pps.empty(); }
};

// Sorts the NAL units of one access unit. Views point into `nal_units`.
AccessUnitInfo ScanAccessUnit(const std::vector<std::string>& nal_units);

// The AVCDecoderConfigurationRecord (ISO/IEC 14496-15) for 4-byte NAL
// lengths; empty when the sets cannot form one (no SPS or PPS, an SPS below
// kMinSpsSize, a set over 65535 bytes, too many sets).
std::vector<std::uint8_t> BuildAvcC(const std::vector<std::string_view>& sps,
                                    const std::vector<std::string_view>& pps);

// One sample: every NAL unit that is not a parameter set equal to one of
// `known_sets` (the track's configuration), each after its 4-byte big-endian
// length; empty NAL units and SPS below kMinSpsSize are left out.
struct Sample {
    std::vector<std::uint8_t> bytes;
    bool in_band_sets = false;  // a parameter set differing from the known ones was kept
    bool has_slices = false;    // anything besides parameter sets
};
Sample BuildSample(const std::vector<std::string>& nal_units,
                   const std::vector<std::string>& known_sets);

}  // namespace mp4

// One recording file over libavformat's mp4 muxer, on the file we create
// (O_CREAT|O_EXCL, 0600) as its AVIOContext. Movie and video time scale
// 10000, audio time scale = sample rate, the audio track first, an iods with
// audio profile 15.
//
// Timing: a timeline's base is the time of its first audio input sample
// (its first AAC unit, the priming one, comes the encoder's delay before
// it); every sample is at timeline offset + (its time − base), in samples
// for audio and in 1/10000 s for video, and lasts until the next sample of
// its track (the last one its own length). The first timeline's offset is 0:
// the priming unit lies before 0, and libavformat's edit list skips it. A
// new timeline (after Resume) starts at the end of the longer track plus the
// new encoder's delay, so the pause is cut out, the priming unit fills the
// delay and both tracks go on in sync.
//
// Pictures arriving before a timeline's first AAC unit wait for it, so the
// AAC encoder's output delay does not start the video late.
//
// The header needs every track, so it is written at the first access unit
// carrying SPS, PPS and an IDR slice; AAC before it is held, at most 10 s,
// after which the file is audio-only and video is refused.
//
// Any write failure (ENOSPC among them) ends writing: every later call
// answers false, error() tells the errno, and Close leaves the file as it
// is. Used on one thread (the recording writer thread).
class Mp4FileMuxer {
public:
    static constexpr std::uint32_t kTimeScale = 10000;
    static constexpr std::int64_t kMaxHeldAudioSeconds = 10;
    // Pictures kept while a timeline waits for its first AAC unit.
    static constexpr std::size_t kMaxHeldVideo = 30;

    explicit Mp4FileMuxer(zor::log::Category& log);
    ~Mp4FileMuxer();
    Mp4FileMuxer(const Mp4FileMuxer&) = delete;
    Mp4FileMuxer& operator=(const Mp4FileMuxer&) = delete;

    // Creates the file; on failure nothing is left on disk.
    bool Open(const std::string& path);
    bool is_open() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }

    // Before the header only; false for a second audio track.
    bool AddAudioTrack(std::uint32_t sample_rate, std::span<const std::uint8_t> config);
    bool has_audio_track() const { return m_audioRate != 0; }
    // Size and frame length (90 kHz ticks; 0 counts as 30 fps) of the video.
    void SetVideoFormat(std::uint16_t width, std::uint16_t height, std::uint32_t ticks_per_frame);

    // True when written or held; true and nothing written while paused.
    bool WriteAudio(const Recorder::AudioEncoder::AccessUnit& unit);
    // False for an empty access unit or one refused; true when written, held
    // or deliberately left out. Pictures that come before the timeline's
    // first AAC unit wait for it (at most kMaxHeldVideo); those older than
    // its base are then dropped.
    bool WriteVideo(const compressed_video_t& access_unit);

    // Priming samples of the AAC encoder now open (its first unit comes that
    // much before its first input); set when it opens, also after a resume.
    void SetAudioDelay(std::uint32_t samples);

    // Samples arriving from Pause to Resume are dropped.
    void Pause();
    // The next AAC unit starts a new timeline at the end of the longer track.
    void Resume();
    bool timeline_started() const { return m_timeline; }
    bool paused() const { return m_paused; }

    // Completes the file. A file with no track at all is removed. False when
    // writing had failed or the trailer could not be written; the file then
    // stays where it is.
    bool Close();

    bool failed() const { return m_failed; }
    // The errno of the failure that ended writing; 0 while none.
    int error() const { return m_error; }
    bool header_written() const { return m_headerWritten; }
    bool has_video_track() const { return m_videoIndex >= 0; }

    // Track durations in seconds, for the closing log lines.
    double audio_duration() const;
    double video_duration() const;

private:
    struct HeldAudio {
        std::int64_t pts;
        std::int64_t duration;
        std::vector<std::uint8_t> data;
    };

    std::int64_t timeline_ns(std::int64_t t) const { return m_offset + (t - m_base); }
    bool start_video(const mp4::AccessUnitInfo& info);
    bool write_video(const compressed_video_t& access_unit);
    std::int64_t video_position_ns(std::int64_t at);
    bool write_held_video();
    bool write_header();
    bool give_up_video();
    bool write_packet(int stream, std::int64_t pts, std::int64_t duration,
                      std::span<const std::uint8_t> data, bool key);
    bool fail(const char* what, int averror);
    void release();
    static int write_callback(void* opaque, std::uint8_t* buf, int size);
    static std::int64_t seek_callback(void* opaque, std::int64_t offset, int whence);

    zor::log::Category& m_log;
    std::string m_path;
    int m_fd = -1;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    int m_ioErrno = 0;

    std::uint32_t m_audioRate = 0;
    std::uint32_t m_durationRate = 0;  // kept after Close for the durations
    std::vector<std::uint8_t> m_audioConfig;
    int m_audioIndex = -1;
    int m_videoIndex = -1;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::int64_t m_videoFrameLength = kTimeScale / 30;  // 1/10000 s
    std::uint32_t m_videoTicks = 3000;                  // nominal frame period, 1/90000 s
    std::vector<std::string> m_parameterSets;           // those in the avcC
    std::vector<std::uint8_t> m_pendingInBand;          // differing sets for the next sample
    bool m_inBandLogged = false;
    bool m_videoRefused = false;

    bool m_headerWritten = false;
    std::deque<HeldAudio> m_held;
    std::deque<compressed_video_t> m_heldVideo;

    bool m_timeline = false;
    bool m_paused = false;
    std::int64_t m_base = 0;    // ns: first AAC unit of the timeline
    std::int64_t m_offset = 0;  // ns: where the timeline starts in the file
    std::int64_t m_lastAudio = std::numeric_limits<std::int64_t>::min();    // samples
    std::int64_t m_lastVideo = std::numeric_limits<std::int64_t>::min();    // 1/10000 s
    std::int64_t m_lastVideoNs = std::numeric_limits<std::int64_t>::min();  // its position
    std::int64_t m_videoShift = 0;   // ns: a resumed timeline's pictures onto the track's grid
    bool m_alignVideo = false;       // the next picture starts a resumed timeline
    std::uint32_t m_audioDelay = 0;  // samples of the current AAC encoder
    bool m_resumed = false;
    std::int64_t m_resumeEnd = 0;  // ns: end of the longer track at the resume
    std::int64_t m_audioEnd = 0;   // samples: last audio sample's end
    std::int64_t m_videoEnd = 0;   // 1/10000 s

    bool m_failed = false;
    int m_error = 0;
};

}  // namespace zor::medialib
