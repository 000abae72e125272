/*
 * Decodes the best video stream of a local file with libavformat and libavcodec and finds the
 * picture for a requested time. FetchAt walks forward holding two pictures, the current one and
 * one decoded ahead, and ConvertTo writes the current one out as planar YUV through libswscale.
 * Requests that go back or far ahead pass through Rewind, which seeks or opens the file again. The
 * state has no lock, so calls must not overlap. A stream index of -1 means there is no video to
 * deliver.
 */
#include "zor/medialib/MovieReader.h"
#include "zor/medialib/LibavLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace zor::medialib {

namespace {

// The image generator's tolerance before and after a requested time.
constexpr double kTolerance = 0.01;
// A request this far beyond the current picture seeks instead of decoding on.
constexpr double kSeekAhead = 5.0;
// Packets one request may read before it gives up: a damaged file must not
// hold the playback thread for long.
constexpr int kMaxPacketsPerFetch = 4096;
// Largest picture side taken; beyond it the stream counts as no video.
constexpr int kMaxSide = 8192;

// The libav free functions take the address of a pointer and null it; in these deleters that is
// the local copy.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

}  // namespace

struct MovieReader::State {
    std::string path;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    std::unique_ptr<AVPacket, PacketFreer> packet{av_packet_alloc()};
    // Both frames exist from the start and are reused, so haveCurrent and haveNext, not the
    // pointers, tell whether a picture is held.
    std::unique_ptr<AVFrame, FrameFreer> current{av_frame_alloc()};
    std::unique_ptr<AVFrame, FrameFreer> next{av_frame_alloc()};
    std::unique_ptr<SwsContext, ScaleFreer> scaler;
    int stream = -1;
    unsigned width = 0;
    unsigned height = 0;
    AVRational timeBase{1, 1};
    std::int64_t startTime = 0;
    double frameDuration = 1.0 / 30;
    double duration = 0;
    bool durationKnown = false;
    bool haveCurrent = false;
    bool haveNext = false;
    double currentPts = 0;
    double nextPts = 0;
    // Time of the last decoded picture; -1 means none has been timed since opening or rewinding.
    double lastPts = -1;
    // draining means the file has no more packets while the decoder may still hold pictures; ended
    // means no more pictures come either.
    bool draining = false;
    bool ended = false;

    void Open();
    bool OpenDecoder();
    bool DecodeNext(int& packets);
    double PtsOf(const AVFrame& frame);
    void Rewind(double seconds);
};

// Throws only when the file or its stream information cannot be read. Missing or unusable video
// returns quietly with stream at -1. Rewind calls it again, hence the resets.
void MovieReader::State::Open() {
    format.reset();
    codec.reset();
    stream = -1;
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    // Also limits what libavformat may open when a file refers to other resources.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // "file:" keeps a colon in the path from naming a protocol.
    const std::string url = "file:" + path;
    InstallLibavLogging();
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // Entries that were not used stay in the dictionary, so it is freed on success and failure
    // alike. A failed open has already freed the context.
    av_dict_free(&options);
    if (opened < 0 || raw == nullptr) {
        throw std::runtime_error("cannot open movie file: " + path);
    }
    format.reset(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        throw std::runtime_error("cannot read the streams of movie file: " + path);
    }
    const int best = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best < 0) {
        return;
    }
    const AVStream* s = format->streams[best];
    const AVCodecParameters* p = s->codecpar;
    // A side below 2 would round to 0 further down, and the time base is later used as a divisor.
    if (p->width < 2 || p->height < 2 || p->width > kMaxSide || p->height > kMaxSide ||
        s->time_base.num <= 0 || s->time_base.den <= 0) {
        return;
    }
    // Set before the call because OpenDecoder looks the stream up by this index.
    stream = best;
    if (!OpenDecoder()) {
        stream = -1;
        return;
    }
    // Rounded down to even, as the chroma planes have half the sides: 853 becomes 852.
    width = static_cast<unsigned>(p->width) & ~1u;
    height = static_cast<unsigned>(p->height) & ~1u;
    timeBase = s->time_base;
    startTime = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    const AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0
                                ? s->avg_frame_rate
                                : s->r_frame_rate;
    // Outside 1 to 1000 frames per second the default of 1/30 s stays. The value is used for
    // pictures without a timestamp and for a duration learned at the end.
    if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1 && av_q2d(rate) <= 1000) {
        frameDuration = 1 / av_q2d(rate);
    }
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
        // Stream durations count time base ticks, so 900000 ticks of 1/90000 s give 10 s; the
        // container's value counts AV_TIME_BASE units instead.
        duration = double(s->duration) * av_q2d(timeBase);
        durationKnown = true;
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        duration = double(format->duration) / AV_TIME_BASE;
        durationKnown = true;
    }
    if (!std::isfinite(duration) || duration < 0) {
        duration = 0;
        durationKnown = false;
    }
}

bool MovieReader::State::OpenDecoder() {
    const AVCodecParameters* p = format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
    if (decoder == nullptr) {
        return false;
    }
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), p) < 0) {
        codec.reset();
        return false;
    }
    // One thread: the playback thread is the decoder's only user, and frames
    // come out in order without a thread pool's delay.
    codec->thread_count = 1;
    // Open checks only the size in the stream header; this limits the area of pictures met while
    // decoding too.
    codec->max_pixels = std::int64_t(kMaxSide) * kMaxSide;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        codec.reset();
        return false;
    }
    return true;
}

// Gives seconds from the stream start: timestamp 99000 with start 9000 and base 1/90000 is 1.0.
// Call it once per picture in decoding order, since a picture without a timestamp is placed one
// frame duration after lastPts.
double MovieReader::State::PtsOf(const AVFrame& frame) {
    double pts;
    if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
        pts = double(frame.best_effort_timestamp - startTime) * av_q2d(timeBase);
    } else {
        pts = lastPts < 0 ? 0 : lastPts + frameDuration;
    }
    if (!std::isfinite(pts)) {
        pts = lastPts < 0 ? 0 : lastPts + frameDuration;
    }
    lastPts = pts;
    return pts;
}

// Fills next, so the caller must have used up the old one. The packet count is the caller's, so
// the limit covers a whole request. False means the end or a spent limit; ended tells which.
bool MovieReader::State::DecodeNext(int& packets) {
    while (packets < kMaxPacketsPerFetch) {
        const int received = avcodec_receive_frame(codec.get(), next.get());
        if (received == 0) {
            if (next->width < 2 || next->height < 2) {
                av_frame_unref(next.get());
                continue;
            }
            nextPts = PtsOf(*next);
            return true;
        }
        // EAGAIN asks for more packets, which cannot come while draining; any other error also
        // ends the stream.
        if (received != AVERROR(EAGAIN) || draining) {
            // The end of the stream: from here on the last picture stands.
            ended = true;
            if (!durationKnown && lastPts >= 0) {
                duration = lastPts + frameDuration;
                durationKnown = true;
            }
            return false;
        }
        if (av_read_frame(format.get(), packet.get()) < 0) {
            draining = true;
            // A null packet makes the decoder give out the pictures it still holds back.
            avcodec_send_packet(codec.get(), nullptr);
            continue;
        }
        ++packets;
        if (packet->stream_index == stream) {
            // A packet the decoder refuses is skipped; the next may decode.
            avcodec_send_packet(codec.get(), packet.get());
        }
        av_packet_unref(packet.get());
    }
    return false;
}

void MovieReader::State::Rewind(double seconds) {
    haveCurrent = false;
    haveNext = false;
    draining = false;
    ended = false;
    lastPts = -1;
    av_frame_unref(current.get());
    av_frame_unref(next.get());
    const double ticks = seconds / av_q2d(timeBase);
    // Times that are negative, not a number or too large for the cast go to the stream start. At
    // 1/90000, 2.5 s gives 225000 ticks.
    const std::int64_t target =
        startTime + (ticks > 0 && ticks < 9e15 ? static_cast<std::int64_t>(ticks) : 0);
    // The backward flag aims at a key frame at or before the target; FetchAt then decodes up to
    // the wanted time.
    if (av_seek_frame(format.get(), stream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        // Without the flush, old pictures would come out after the seek and a drained decoder
        // would take no more packets.
        avcodec_flush_buffers(codec.get());
        return;
    }
    // A file that cannot seek is opened again and read from its start.
    const double known = duration;
    const bool wasKnown = durationKnown;
    Open();
    if (stream < 0) {
        throw std::runtime_error("movie file changed: " + path);
    }
    if (wasKnown) {
        duration = known;
        durationKnown = true;
    }
}

MovieReader::MovieReader(const std::string& path) : m_state(std::make_unique<State>()) {
    // The allocations in the member initialisers can yield null, and later code uses them
    // unchecked.
    if (!m_state->packet || !m_state->current || !m_state->next) {
        throw std::runtime_error("cannot allocate movie decoding state");
    }
    m_state->path = path;
    m_state->Open();
}

// Defaulted here because unique_ptr needs the complete State to delete it.
MovieReader::~MovieReader() = default;

bool MovieReader::HasVideo() const {
    return m_state->stream >= 0;
}

unsigned MovieReader::GetWidth() const {
    return HasVideo() ? m_state->width : 0;
}

unsigned MovieReader::GetHeight() const {
    return HasVideo() ? m_state->height : 0;
}

double MovieReader::GetTrackDuration() const {
    return HasVideo() ? m_state->duration : 0;
}

// Makes current the latest picture not later than the request plus tolerance. With pictures at 0,
// 0.04 and 0.08, a request for 0.066666 takes 0.04 and keeps 0.08 as next. The first picture is
// taken even if it lies later.
bool MovieReader::FetchAt(double seconds) {
    State& s = *m_state;
    if (s.stream < 0 || !std::isfinite(seconds)) {
        return false;
    }
    try {
        const bool back = s.haveCurrent && seconds + kTolerance < s.currentPts;
        // Once the stream has ended, later requests keep the last picture instead of seeking.
        const bool farAhead = s.haveCurrent && !s.ended && seconds > s.currentPts + kSeekAhead;
        if (back || farAhead || (!s.haveCurrent && (s.ended || s.lastPts >= 0))) {
            s.Rewind(seconds);
        }
    } catch (const std::runtime_error&) {
        // From here on HasVideo is false and each fetch fails at once.
        s.stream = -1;
        return false;
    }
    int packets = 0;
    for (;;) {
        if (!s.haveNext) {
            // At the end or at the packet limit the picture already held still counts as the
            // answer.
            if (s.ended || !s.DecodeNext(packets)) {
                break;
            }
            s.haveNext = true;
        }
        if (s.haveCurrent && s.nextPts > seconds + kTolerance) {
            break;
        }
        // Swapping the pointers moves the picture without copying it; the old one is released
        // below.
        std::swap(s.current, s.next);
        s.currentPts = s.nextPts;
        s.haveCurrent = true;
        s.haveNext = false;
        av_frame_unref(s.next.get());
    }
    return s.haveCurrent;
}

// Size of the held picture, which can differ from GetWidth if the stream changes size.
unsigned MovieReader::GetFrameWidth() const {
    return m_state->haveCurrent ? static_cast<unsigned>(m_state->current->width) & ~1u : 0;
}

unsigned MovieReader::GetFrameHeight() const {
    return m_state->haveCurrent ? static_cast<unsigned>(m_state->current->height) & ~1u : 0;
}

bool MovieReader::ConvertTo(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int yPitch,
                            int chromaPitch) {
    State& s = *m_state;
    if (!s.haveCurrent) {
        return false;
    }
    const AVFrame& f = *s.current;
    const int w = f.width & ~1;
    const int h = f.height & ~1;
    // sws_getCachedContext reuses the old context or frees it and makes another, so ownership is
    // released to it first.
    s.scaler.reset(sws_getCachedContext(
        s.scaler.release(), f.width, f.height, static_cast<AVPixelFormat>(f.format), w, h,
        AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!s.scaler) {
        return false;
    }
    // The planes are Y, U, V here; the V-before-U layout of YV12 comes only from where the
    // caller's pointers lead.
    std::uint8_t* planes[4] = {y, u, v, nullptr};
    int pitches[4] = {yPitch, chromaPitch, chromaPitch, 0};
    return sws_scale(s.scaler.get(), f.data, f.linesize, 0, f.height, planes, pitches) == h;
}

}  // namespace zor::medialib
