/*
 * Writes H.264 video and AAC audio into an MP4 file through libavformat, with its own file
 * descriptor behind the I/O callbacks. Open comes first, then AddAudioTrack and SetVideoFormat,
 * then the write calls; Close adds the trailer. Streams cannot be added after the header, so audio
 * units are held until a key access unit supplies the parameter sets for the video track, or until
 * the wait runs out. Pictures in turn are held until the first audio unit fixes the timeline's
 * base. The first write failure is sticky: fail() records it and later writes are refused.
 */
#include "zor/medialib/Mp4FileMuxer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zor/log/Category.h"
#include "zor/medialib/LibavLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace zor::medialib {

namespace mp4 {

namespace {

// The type is the low five bits of the first byte: 0x67 gives 7, 0x65 gives 5. Callers must rule
// out an empty NAL first, since nal[0] is read unchecked.
std::uint8_t NalType(std::string_view nal) {
    return static_cast<std::uint8_t>(nal[0]) & 0x1F;
}

void AddDistinct(std::vector<std::string_view>& list, std::string_view nal) {
    if (std::find(list.begin(), list.end(), nal) == list.end()) {
        list.push_back(nal);
    }
}

void PutLength32(std::vector<std::uint8_t>& out, std::size_t n) {
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
}

void PutSet16(std::vector<std::uint8_t>& out, std::string_view set) {
    out.push_back(static_cast<std::uint8_t>(set.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(set.size()));
    out.insert(out.end(), set.begin(), set.end());
}

}  // namespace

// The sps and pps entries are views into nal_units, so the result is usable only while that vector
// lives unchanged. slices counts the non-empty NALs that are neither SPS nor PPS.
AccessUnitInfo ScanAccessUnit(const std::vector<std::string>& nal_units) {
    AccessUnitInfo info;
    for (const std::string& nal : nal_units) {
        if (nal.empty()) {
            continue;
        }
        switch (NalType(nal)) {
            case kNalSps:
                if (nal.size() < kMinSpsSize) {
                    info.short_sps = true;
                } else {
                    AddDistinct(info.sps, nal);
                }
                break;
            case kNalPps:
                AddDistinct(info.pps, nal);
                break;
            case kNalIdr:
                info.idr = true;
                ++info.slices;
                break;
            default:
                ++info.slices;
                break;
        }
    }
    return info;
}

// Returns an empty vector when the sets do not fit the record, which start_video takes as failure.
// The limits come from the field widths: five bits for the SPS count, eight for the PPS count,
// sixteen for each set's length.
std::vector<std::uint8_t> BuildAvcC(const std::vector<std::string_view>& sps,
                                    const std::vector<std::string_view>& pps) {
    constexpr std::size_t kMaxSet = 0xFFFF;
    if (sps.empty() || pps.empty() || sps.size() > 31 || pps.size() > 255 ||
        sps.front().size() < kMinSpsSize) {
        return {};
    }
    for (const auto* list : {&sps, &pps}) {
        for (std::string_view set : *list) {
            if (set.empty() || set.size() > kMaxSet) {
                return {};
            }
        }
    }
    const std::string_view first = sps.front();
    // The low two bits of 0xFF hold the length size minus one, so 3 means the four bytes
    // PutLength32 writes. The last byte has three reserved bits set above the SPS count: one SPS
    // gives 0xE1.
    std::vector<std::uint8_t> out{1,
                                  static_cast<std::uint8_t>(first[1]),  // profile_idc
                                  static_cast<std::uint8_t>(first[2]),  // constraint flags
                                  static_cast<std::uint8_t>(first[3]),  // level_idc
                                  0xFF,                                 // 4-byte NAL lengths
                                  static_cast<std::uint8_t>(0xE0 | sps.size())};
    for (std::string_view set : sps) {
        PutSet16(out, set);
    }
    out.push_back(static_cast<std::uint8_t>(pps.size()));
    for (std::string_view set : pps) {
        PutSet16(out, set);
    }
    return out;
}

// Puts a four-byte length before each NAL, as MP4 samples need. Sets identical to one in
// known_sets are dropped because the track's avcC record already carries them; a differing set
// stays in the sample and raises in_band_sets.
Sample BuildSample(const std::vector<std::string>& nal_units,
                   const std::vector<std::string>& known_sets) {
    Sample sample;
    std::size_t total = 0;
    for (const std::string& nal : nal_units) {
        total += 4 + nal.size();
    }
    sample.bytes.reserve(total);
    for (const std::string& nal : nal_units) {
        if (nal.empty() || nal.size() > 0xFFFFFFFFu) {
            continue;
        }
        const std::uint8_t type = NalType(nal);
        if (type == kNalSps || type == kNalPps) {
            if (type == kNalSps && nal.size() < kMinSpsSize) {
                continue;
            }
            if (std::find(known_sets.begin(), known_sets.end(), nal) != known_sets.end()) {
                continue;
            }
            sample.in_band_sets = true;
        } else {
            sample.has_slices = true;
        }
        PutLength32(sample.bytes, nal.size());
        sample.bytes.insert(sample.bytes.end(), nal.begin(), nal.end());
    }
    return sample;
}

}  // namespace mp4

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerTick = kNanosPerSecond / Mp4FileMuxer::kTimeScale;
constexpr int kAacFrameSamples = 1024;
constexpr int kIoBufferSize = 64 * 1024;

std::string AvError(int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return text;
}

}  // namespace

Mp4FileMuxer::Mp4FileMuxer(zor::log::Category& log) : m_log(log) {}

Mp4FileMuxer::~Mp4FileMuxer() {
    if (is_open()) {
        Close();
    }
}

// write() may take fewer bytes than asked, so the loop continues from done. The first errno is
// kept in m_ioErrno, where callers can find it even if libavformat returns success or a vaguer
// code.
int Mp4FileMuxer::write_callback(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<Mp4FileMuxer*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->m_fd, buf + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (self->m_ioErrno == 0) {
                self->m_ioErrno = errno;
            }
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return done;
}

// Lets the muxer go back and patch sizes it could not know earlier. AVSEEK_SIZE only asks for the
// file size and must not move the position; AVSEEK_FORCE is masked out because lseek does not know
// it.
std::int64_t Mp4FileMuxer::seek_callback(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Mp4FileMuxer*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st {};
        if (::fstat(self->m_fd, &st) != 0) {
            return AVERROR(errno);
        }
        return st.st_size;
    }
    const off_t at = ::lseek(self->m_fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

bool Mp4FileMuxer::Open(const std::string& path) {
    if (is_open() || path.empty()) {
        return false;
    }
    // O_EXCL makes an existing file an error, so the unlink calls after a failed setup and in
    // Close() are for a file created here.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_error = errno;
        m_log.Error("failed to create MPEG-4 file: %s", std::strerror(m_error));
        return false;
    }
    m_path = path;
    m_audioEnd = m_videoEnd = 0;
    m_durationRate = 0;
    InstallLibavLogging();
    bool ok = avformat_alloc_output_context2(&m_format, nullptr, "mp4", nullptr) >= 0 &&
              m_format != nullptr;
    if (ok) {
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        // The callbacks get this as opaque, so the object must stay at the same address while the
        // file is open.
        m_io = buffer != nullptr
                   ? avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr,
                                        &Mp4FileMuxer::write_callback, &Mp4FileMuxer::seek_callback)
                   : nullptr;
        // The buffer passes to the context only on success, so it is freed here otherwise; av_free
        // accepts null.
        if (m_io == nullptr) {
            av_free(buffer);
            ok = false;
        }
    }
    if (!ok) {
        m_log.Error("failed to instantiate MPEG-4 file");
        release();
        ::unlink(path.c_str());
        m_path.clear();
        m_error = ENOMEM;
        return false;
    }
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_failed = false;
    m_error = 0;
    m_ioErrno = 0;
    return true;
}

// Works once per file, between Open and the header, because the header fixes the stream list. The
// track is declared as mono AAC-LC, with config as its extradata.
bool Mp4FileMuxer::AddAudioTrack(std::uint32_t sample_rate, std::span<const std::uint8_t> config) {
    if (!is_open() || m_failed || m_headerWritten || has_audio_track() || sample_rate == 0 ||
        config.empty() || config.size() > 64) {
        m_log.Error("failed to add audio track");
        return false;
    }
    AVStream* st = avformat_new_stream(m_format, nullptr);
    if (st == nullptr) {
        m_log.Error("failed to add audio track");
        return false;
    }
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->profile = FF_PROFILE_AAC_LOW;
    par->sample_rate = static_cast<int>(sample_rate);
    av_channel_layout_default(&par->ch_layout, 1);
    par->frame_size = kAacFrameSamples;
    par->bit_rate = 64000;
    // Comes from libavutil's allocator because libavformat frees extradata along with the stream;
    // the zeroed padding is there for readers that run past the end.
    par->extradata =
        static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) {
        m_log.Error("failed to set audio track configuration");
        return false;
    }
    std::memcpy(par->extradata, config.data(), config.size());
    par->extradata_size = static_cast<int>(config.size());
    st->time_base = AVRational{1, par->sample_rate};
    m_audioIndex = st->index;
    m_audioRate = sample_rate;
    m_durationRate = sample_rate;
    m_audioConfig.assign(config.begin(), config.end());
    return true;
}

// ticks_per_frame counts 90 kHz ticks; 0 falls back to 3000, or 30 pictures a second. At a
// kTimeScale of 10000 that gives 3000 * 10000 / 90000 = 333 ticks a picture, rounded down. The
// minimum of 1 keeps the duration from becoming 0.
void Mp4FileMuxer::SetVideoFormat(std::uint16_t width, std::uint16_t height,
                                  std::uint32_t ticks_per_frame) {
    m_width = width;
    m_height = height;
    const std::uint32_t ticks = ticks_per_frame == 0 ? 3000 : ticks_per_frame;
    m_videoTicks = ticks;
    m_videoFrameLength =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(ticks) * kTimeScale / 90000);
}

// Returns false so that callers can return its result directly. Only the first failure is stored
// and logged. An errno caught by the I/O callback wins over libavformat's code, and EIO stands in
// when no positive number results.
bool Mp4FileMuxer::fail(const char* what, int averror) {
    if (!m_failed) {
        m_failed = true;
        m_error = m_ioErrno != 0 ? m_ioErrno : (averror < 0 ? AVUNERROR(averror) : EIO);
        if (m_error <= 0) {
            m_error = EIO;
        }
        m_log.Error("%s: %s; writing ends", what, std::strerror(m_error));
    }
    return false;
}

bool Mp4FileMuxer::write_header() {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movie_timescale", "10000", 0);
    av_dict_set(&options, "video_track_timescale", "10000", 0);
    av_dict_set(&options, "skip_iods", "0", 0);
    av_dict_set(&options, "iods_audio_profile", "15", 0);
    const int rc = avformat_write_header(m_format, &options);
    // avformat_write_header leaves the options it did not recognise in the dictionary.
    if (av_dict_count(options) != 0) {
        m_log.Error("mp4 muxer ignored %d options", av_dict_count(options));
    }
    av_dict_free(&options);
    if (rc < 0 || m_ioErrno != 0) {
        m_log.Error("failed to write MPEG-4 header: %s", AvError(rc).c_str());
        return fail("failed to write MPEG-4 header", rc);
    }
    m_headerWritten = true;
    // Held audio goes out in arrival order, ahead of the picture that may have triggered the
    // header.
    while (!m_held.empty()) {
        HeldAudio held = std::move(m_held.front());
        m_held.pop_front();
        if (!write_packet(m_audioIndex, held.pts, held.duration, held.data, true)) {
            m_held.clear();
            return false;
        }
    }
    return true;
}

// Once this header is written no video stream can be added, so m_videoRefused makes WriteVideo
// turn down pictures until release() clears it.
bool Mp4FileMuxer::give_up_video() {
    m_log.Error("no key frame within %lld s of audio: recording audio only",
                static_cast<long long>(kMaxHeldAudioSeconds));
    m_videoRefused = true;
    return write_header();
}

// Takes pts and duration in the track's own units: audio samples or kTimeScale ticks.
// avformat_write_header may have changed the stream's time_base, so both are rescaled to its
// current value.
bool Mp4FileMuxer::write_packet(int stream, std::int64_t pts, std::int64_t duration,
                                std::span<const std::uint8_t> data, bool key) {
    AVStream* st = m_format->streams[stream];
    const AVRational ours = stream == m_audioIndex ? AVRational{1, static_cast<int>(m_audioRate)}
                                                   : AVRational{1, static_cast<int>(kTimeScale)};
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
        return fail("failed to allocate a packet", AVERROR(ENOMEM));
    }
    // Not reference counted: av_write_frame passes it straight to the muxer.
    packet->data = const_cast<std::uint8_t*>(data.data());
    packet->size = static_cast<int>(data.size());
    packet->stream_index = stream;
    packet->pts = packet->dts = av_rescale_q(pts, ours, st->time_base);
    packet->duration = av_rescale_q(duration, ours, st->time_base);
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    const int rc = av_write_frame(m_format, packet);
    av_packet_free(&packet);
    // A zero rc is not enough: a failed flush may show only in the callback's errno or in
    // m_io->error.
    if (rc < 0 || m_ioErrno != 0 || m_io->error < 0) {
        return fail(stream == m_videoIndex ? "failed to write video sample"
                                           : "failed to write audio sample",
                    rc < 0 ? rc : m_io->error);
    }
    return true;
}

// Expects units in rising time order, and returns true for those discarded during a pause. The
// first unit after Open or Resume fixes the timeline's base, which releases the waiting pictures.
bool Mp4FileMuxer::WriteAudio(const Recorder::AudioEncoder::AccessUnit& unit) {
    if (!is_open() || m_failed || !has_audio_track()) {
        return false;
    }
    if (m_paused) {
        return true;
    }
    if (unit.data.empty() || unit.data.size() > 0x100000) {
        return false;
    }
    const bool starts = !m_timeline;
    if (starts) {
        // The base is the first input sample: the priming unit before it
        // goes below the offset (at the file's start libavformat's edit
        // list skips it; after a resume it fills the delay).
        m_timeline = true;
        // With a delay of 1024 samples at 48000 Hz, the base lies 1024 * 1000000000 / 48000 =
        // 21333333 ns after the first unit's timestamp.
        m_base = unit.timestamp + m_audioDelay * kNanosPerSecond / m_audioRate;
    }
    const std::int64_t pts = av_rescale(timeline_ns(unit.timestamp), m_audioRate, kNanosPerSecond);
    if (pts <= m_lastAudio) {
        m_log.Warn("audio sample at %lld not after %lld: dropped", static_cast<long long>(pts),
                   static_cast<long long>(m_lastAudio));
        return false;
    }
    const std::int64_t duration =
        unit.duration > 0 && unit.duration <= kAacFrameSamples ? unit.duration : kAacFrameSamples;
    m_lastAudio = pts;
    // A unit decodes to a whole frame: the next one never starts earlier.
    m_audioEnd = pts + kAacFrameSamples;
    bool ok = true;
    if (!m_headerWritten) {
        m_held.push_back({pts, duration, unit.data});
        // Both sides are in samples, so the wait is measured in media time, not by the clock.
        if (pts - m_held.front().pts >=
            kMaxHeldAudioSeconds * static_cast<std::int64_t>(m_audioRate)) {
            ok = give_up_video();
        }
    } else {
        ok = write_packet(m_audioIndex, pts, duration, unit.data, true);
    }
    // Comes after the audio unit is stored, so that if a held key picture starts the video track,
    // write_header finds this unit in m_held and writes it first.
    if (starts && ok) {
        ok = write_held_video();
    }
    return ok;
}

// Adds the H.264 stream from the key unit's parameter sets, then writes the header. The caller
// must have checked complete_key() and the picture size.
bool Mp4FileMuxer::start_video(const mp4::AccessUnitInfo& info) {
    m_log.Trace("key frame received");
    const std::vector<std::uint8_t> avcc = mp4::BuildAvcC(info.sps, info.pps);
    AVStream* st = avcc.empty() ? nullptr : avformat_new_stream(m_format, nullptr);
    if (st == nullptr) {
        m_log.Error("failed to create video track");
        return false;
    }
    m_log.Trace("create video track");
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = m_width;
    par->height = m_height;
    par->extradata =
        static_cast<std::uint8_t*>(av_mallocz(avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) {
        m_log.Error("failed to create video track");
        return false;
    }
    std::memcpy(par->extradata, avcc.data(), avcc.size());
    par->extradata_size = static_cast<int>(avcc.size());
    st->time_base = AVRational{1, static_cast<int>(kTimeScale)};
    m_videoIndex = st->index;
    // Copies, not views: info points into the current access unit, while BuildSample compares
    // later units against these sets.
    m_parameterSets.clear();
    for (const auto* list : {&info.sps, &info.pps}) {
        for (std::string_view set : *list) {
            m_parameterSets.emplace_back(set);
        }
    }
    return write_header();
}

bool Mp4FileMuxer::WriteVideo(const compressed_video_t& access_unit) {
    if (!is_open() || m_failed) {
        return false;
    }
    if (m_paused) {
        return true;
    }
    if (access_unit.nal_units.empty()) {
        return false;
    }
    if (m_videoRefused) {
        return false;
    }
    if (!m_timeline) {
        // The AAC encoder gives its first unit two frames after its first
        // input: pictures of that time wait for the timeline's base.
        if (m_heldVideo.size() >= kMaxHeldVideo) {
            m_log.Trace("no audio frame yet received, skip video frame");
            m_heldVideo.pop_front();
        }
        m_heldVideo.push_back(access_unit);
        return true;
    }
    return write_video(access_unit);
}

// Runs once the base is known, and drops pictures from before it. A single picture refused by
// write_video does not stop the loop or change the result; only a sticky failure does.
bool Mp4FileMuxer::write_held_video() {
    while (!m_heldVideo.empty() && !m_failed && !m_videoRefused) {
        const compressed_video_t au = std::move(m_heldVideo.front());
        m_heldVideo.pop_front();
        if (au.timestamp < m_base) {
            m_log.Trace("no audio frame yet received, skip video frame");
            continue;
        }
        write_video(au);
    }
    m_heldVideo.clear();
    return !m_failed;
}

// Units that arrive before a complete key unit are skipped with a true result. The first complete
// one creates the track, which writes the header, and then carries on below to be written as a
// sample itself.
bool Mp4FileMuxer::write_video(const compressed_video_t& access_unit) {
    const mp4::AccessUnitInfo info = mp4::ScanAccessUnit(access_unit.nal_units);
    if (info.short_sps) {
        m_log.Error("SPS shorter than %zu bytes: access unit refused", mp4::kMinSpsSize);
        return false;
    }
    if (!has_video_track()) {
        if (!info.complete_key()) {
            return true;  // waiting for SPS, PPS and IDR together
        }
        if (m_width == 0 || m_height == 0 || !start_video(info)) {
            if (m_width == 0 || m_height == 0) {
                m_log.Error("failed to create video track");
            }
            return false;
        }
    }
    mp4::Sample sample = mp4::BuildSample(access_unit.nal_units, m_parameterSets);
    if (sample.in_band_sets && !m_inBandLogged) {
        m_inBandLogged = true;
        m_log.Warn("parameter sets differ from the track's: carried in the samples");
    }
    if (!sample.has_slices) {
        // Nothing to show: a differing set waits for the next sample.
        m_pendingInBand.insert(m_pendingInBand.end(), sample.bytes.begin(), sample.bytes.end());
        return true;
    }
    if (!m_pendingInBand.empty()) {
        // Both parts already carry their length prefixes, so they can simply be joined. The sets
        // go in front because a decoder needs them before the slices that use them.
        sample.bytes.insert(sample.bytes.begin(), m_pendingInBand.begin(), m_pendingInBand.end());
        m_pendingInBand.clear();
    }
    const std::int64_t at = video_position_ns(timeline_ns(access_unit.timestamp));
    // Half a tick is added to round to the nearest: with ticks of 100000 ns, 33366666 ns becomes
    // 334, not 333.
    const std::int64_t pts = (at + kNanosPerTick / 2) / kNanosPerTick;
    if (pts <= m_lastVideo || access_unit.timestamp < m_base) {
        m_log.Warn("video sample at %lld not after %lld: dropped", static_cast<long long>(pts),
                   static_cast<long long>(m_lastVideo));
        return false;
    }
    if (!write_packet(m_videoIndex, pts, m_videoFrameLength, sample.bytes, info.idr)) {
        return false;
    }
    // Updated only after a successful write, so a dropped picture does not move the reference.
    // m_lastVideoNs keeps the unrounded position for the alignment after a pause.
    m_lastVideo = pts;
    m_lastVideoNs = at;
    m_videoEnd = pts + m_videoFrameLength;
    return true;
}

// The shift is worked out at the first picture after a resume and then added unchanged to the
// later ones.
std::int64_t Mp4FileMuxer::video_position_ns(std::int64_t at) {
    if (m_alignVideo) {
        // The cut of a pause is no whole number of frame periods: left so,
        // the pictures after it sit off the grid of those before, and
        // readers that guess the rate from the positions (ffmpeg's) take a
        // finer one or the average, on which pictures 1/30 s apart can
        // meet. The resumed pictures move onto the grid as one, at most half
        // a period, so the positions stay regular where the media is.
        m_alignVideo = false;
        m_videoShift = 0;
        if (m_lastVideoNs != std::numeric_limits<std::int64_t>::min() && at > m_lastVideoNs) {
            // Kept multiplied by 90000 so that periods such as 1/30 s stay exact in integers.
            const std::int64_t period = std::int64_t{m_videoTicks} * kNanosPerSecond;  // / 90000
            const std::int64_t periods = std::max<std::int64_t>(
                1, av_rescale_rnd(at - m_lastVideoNs, 90000, period, AV_ROUND_NEAR_INF));
            // Example at 3000 ticks: the last picture is at 1000000000 ns, this one at 1110000000.
            // The gap of 3.3 periods rounds to 3, so grid is 1100000000 and the shift is
            // -10000000.
            const std::int64_t grid =
                m_lastVideoNs + av_rescale_rnd(periods, period, 90000, AV_ROUND_NEAR_INF);
            // Not met when the gap is under half a period, because periods is at least 1: at 3000
            // ticks a gap of 10 ms would need a move of 23.3 ms, so the picture stays where it is.
            if (std::abs(grid - at) * 2 * 90000 <= period) {
                m_videoShift = grid - at;
            }
        }
    }
    return at + m_videoShift;
}

void Mp4FileMuxer::Pause() {
    m_paused = true;
}

// Clearing m_timeline makes the next audio unit choose a new base, which cuts the pause out of the
// file. Both tracks go on from the later of their two ends: audio ending at 2.00 s and video at
// 2.01 s give an m_resumeEnd of 2010000000.
void Mp4FileMuxer::Resume() {
    if (!m_paused) {
        return;
    }
    m_paused = false;
    m_timeline = false;
    const std::int64_t audioEnd =
        m_audioRate == 0 ? 0
                         : m_audioEnd * kNanosPerSecond / static_cast<std::int64_t>(m_audioRate);
    m_resumeEnd = std::max(audioEnd, m_videoEnd * kNanosPerTick);
    m_resumed = true;
    m_alignVideo = true;
    SetAudioDelay(m_audioDelay);
}

// After a resume this also moves the offset, but only until the next audio unit starts the
// timeline, so call it before that unit. With 1024 samples at 48000 Hz, an m_resumeEnd of
// 2010000000 gives an m_offset of 2031333333.
void Mp4FileMuxer::SetAudioDelay(std::uint32_t samples) {
    m_audioDelay = samples;
    if (m_resumed && !m_timeline && m_audioRate != 0) {
        m_offset = m_resumeEnd + static_cast<std::int64_t>(samples) * kNanosPerSecond / m_audioRate;
    }
}

double Mp4FileMuxer::audio_duration() const {
    return m_durationRate == 0 ? 0.0 : static_cast<double>(m_audioEnd) / m_durationRate;
}

double Mp4FileMuxer::video_duration() const {
    return static_cast<double>(m_videoEnd) / kTimeScale;
}

// Returns false if writing failed since Open, and a repeated call gives the same answer.
bool Mp4FileMuxer::Close() {
    if (!is_open()) {
        return !m_failed;
    }
    bool ok = !m_failed;
    bool remove = false;
    if (ok && !m_headerWritten) {
        if (m_held.empty()) {
            remove = true;  // no track at all: no file
        } else {
            m_log.Info("no video key frame: the file is audio-only");
            ok = write_header();
        }
    }
    if (ok && !remove) {
        const int rc = av_write_trailer(m_format);
        // Empties avio's buffer now, so that a late write error shows in the check that follows.
        avio_flush(m_io);
        if (rc < 0 || m_ioErrno != 0 || m_io->error < 0) {
            ok = fail("failed to write the MPEG-4 trailer", rc < 0 ? rc : m_io->error);
        }
    }
    const int fd = m_fd;
    // Taken away from release() so that the close happens here, where its result can be checked:
    // close() may report a delayed write error.
    m_fd = -1;
    release();
    if (::close(fd) != 0 && ok && !remove) {
        m_ioErrno = errno;
        ok = fail("failed to close the MPEG-4 file", AVERROR(errno));
    }
    if (remove) {
        ::unlink(m_path.c_str());
    }
    return ok;
}

// Leaves m_failed, m_error, m_audioEnd, m_videoEnd and m_durationRate alone, so the outcome and
// the durations can still be read after Close(). m_path stays too, since Close() needs it
// afterwards for the unlink.
void Mp4FileMuxer::release() {
    if (m_io != nullptr) {
        // libavformat may have replaced the buffer given at creation, so the context's current
        // pointer is freed. avio_context_free does not free the buffer itself.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_format != nullptr) {
        m_format->pb = nullptr;
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_held.clear();
    m_heldVideo.clear();
    m_headerWritten = false;
    m_audioRate = 0;
    m_audioIndex = -1;
    m_videoIndex = -1;
    m_parameterSets.clear();
    m_pendingInBand.clear();
    m_timeline = false;
    m_paused = false;
    m_videoRefused = false;
    m_inBandLogged = false;
    m_base = m_offset = 0;
    m_lastAudio = m_lastVideo = m_lastVideoNs = std::numeric_limits<std::int64_t>::min();
    m_videoShift = 0;
    m_alignVideo = false;
    m_resumed = false;
    m_resumeEnd = 0;
}

}  // namespace zor::medialib
