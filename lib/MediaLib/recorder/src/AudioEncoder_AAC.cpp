/*
 * Turns 16-bit mono PCM blocks of any length into AAC access units through libavcodec. Input is
 * gathered in a buffer of one codec frame; each time it is full it is converted to float and sent
 * to the codec, and the packets that are ready are appended to the caller's frame. Times are the
 * first input's timestamp plus a count of fed samples. A flush sends the partial frame and then
 * the end of the stream, after which a close and a new open are needed before more input.
 */
#include "zor/medialib/AudioEncoder_AAC.h"

#include <algorithm>
#include <new>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/LibavLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace zor::medialib {

namespace {

zor::log::Category& Log() {
    static zor::log::Category& category =
        zor::log::Category::GetInstance("medialib.Recorder.AudioEncoder_AAC");
    return category;
}

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

AudioEncoder_AAC::AudioEncoder_AAC() : Recorder::AudioEncoder(Log()) {}

AudioEncoder_AAC::~AudioEncoder_AAC() {
    FlfTrace trace(m_log, "~AudioEncoder_AAC");
    // Must happen here: in the base destructor the virtual call would no longer reach this class's
    // encoderClose. Does nothing when the encoder is not open.
    close();
}

// The span points into the codec context's own memory, so it must be copied or used before the
// encoder is closed.
std::span<const std::uint8_t> AudioEncoder_AAC::decoder_specific_info() const {
    if (m_codec == nullptr || m_codec->extradata == nullptr || m_codec->extradata_size <= 0) {
        return {};
    }
    return {m_codec->extradata, static_cast<std::size_t>(m_codec->extradata_size)};
}

std::uint32_t AudioEncoder_AAC::delay_samples() const {
    return m_codec != nullptr && m_codec->initial_padding > 0
               ? static_cast<std::uint32_t>(m_codec->initial_padding)
               : 0;
}

bool AudioEncoder_AAC::encoderOpen(const open_arg& arg) {
    FlfTrace trace(m_log, "encoderOpen");
    if (arg.channels != 1) {
        m_log.Error("One channel expected");
        return false;
    }
    if (arg.bits_per_sample != 16) {
        m_log.Error("16 bits per sample expected");
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr || arg.sample_rate == 0) {
        m_log.Error("Failed to open encoder");
        return false;
    }
    m_codec = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_codec == nullptr || m_frame == nullptr || m_packet == nullptr) {
        m_log.Error("Failed to open encoder");
        // Each failure from here on calls release() itself, because the base class stays in its
        // closed state and will not call encoderClose.
        release();
        return false;
    }
    m_codec->sample_rate = static_cast<int>(arg.sample_rate);
    av_channel_layout_default(&m_codec->ch_layout, 1);
    // Planar float; with a single channel there is one plane, which encode_samples fills through
    // data[0].
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->bit_rate = static_cast<std::int64_t>(m_bitRate);
    m_codec->profile = FF_PROFILE_AAC_LOW;
    // One tick is one sample, so packet pts and durations can be read directly as sample counts.
    m_codec->time_base = AVRational{1, m_codec->sample_rate};
    // The AudioSpecificConfig goes into the file's track, not into packets.
    m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    InstallLibavLogging();
    int rc = avcodec_open2(m_codec, codec, nullptr);
    if (rc < 0 || m_codec->frame_size <= 0) {
        m_log.Error("Failed to open encoder");
        release();
        return false;
    }
    if (m_codec->extradata == nullptr || m_codec->extradata_size <= 0) {
        m_log.Error("Failed to get decoder-specific info, error %d", rc);
        release();
        return false;
    }
    m_frameSamples = static_cast<std::uint32_t>(m_codec->frame_size);
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = m_codec->sample_rate;
    m_frame->nb_samples = m_codec->frame_size;
    // av_frame_get_buffer sizes the buffer from the format, nb_samples and channel layout, so all
    // three have to be set before it.
    if (av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout) < 0 ||
        av_frame_get_buffer(m_frame, 0) < 0) {
        m_log.Error("Failed to allocate %u bytes for input buffer", m_frameSamples * 4);
        release();
        return false;
    }
    try {
        m_input.assign(m_frameSamples, 0);
    } catch (const std::bad_alloc&) {
        m_log.Error("Failed to allocate %u bytes for input buffer", m_frameSamples * 2);
        release();
        return false;
    }
    m_arg = arg;
    m_buffered = 0;
    // A reopened encoder starts a new timeline: the next input sets the anchor and the sample
    // count begins at zero again.
    m_anchored = false;
    m_fedSamples = 0;
    m_drained = false;
    m_log.Debug("AAC encoder initialized successfully");
    return true;
}

// Computed from the total count rather than by adding frame lengths, so rounding does not build
// up. At 48000 Hz, 1024 samples give m_anchor + 21333333 ns, and -1024 gives the same amount
// before the anchor.
std::int64_t AudioEncoder_AAC::stamp_of(std::int64_t samples) const {
    // Exact to the nanosecond below; samples may be negative (priming).
    return m_anchor + samples * kNanosPerSecond / static_cast<std::int64_t>(m_arg.sample_rate);
}

bool AudioEncoder_AAC::encoderEncode(const Input& input, CompressedFrame& frame) {
    FlfTrace trace(m_log, "encoderEncode");
    // Nothing to encode counts as success and does not set the anchor.
    if (!input.valid || input.payload.empty()) {
        return true;
    }
    // Only the first input's timestamp enters the timeline; a gap or jump in later ones does not
    // move the stamps.
    if (!m_anchored) {
        m_anchored = true;
        m_anchor = input.timestamp;
        m_pendingTimestamp = input.timestamp;
    }
    // Whole 16-bit samples only: never more than the payload holds.
    const std::size_t count = input.payload.size() / 2;
    const std::uint8_t* bytes = input.payload.data();
    if (m_buffered > 0) {
        m_log.Trace("%u samples was in buffer; m_timestamp = %lld", m_buffered,
                    static_cast<long long>(m_pendingTimestamp));
    } else {
        m_log.Trace("no samples was in buffer, incoming ts = %lld",
                    static_cast<long long>(input.timestamp));
    }
    bool ok = true;
    std::size_t taken = 0;
    while (taken < count) {
        // Takes what still fits into the frame. With 1024-sample frames and an input of 1500, the
        // first pass encodes 1024 and the second leaves 476 buffered; the next input then needs
        // 548 to complete that frame.
        const std::size_t n = std::min<std::size_t>(count - taken, m_frameSamples - m_buffered);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = bytes + 2 * (taken + i);
            // Little-endian bytes joined one by one, so the payload needs no alignment. FF FF
            // becomes 65535 and, after the cast, -1.
            m_input[m_buffered + i] = static_cast<std::int16_t>(p[0] | (p[1] << 8));
        }
        m_buffered += static_cast<std::uint32_t>(n);
        taken += n;
        if (m_buffered < m_frameSamples) {
            break;
        }
        if (!encode_samples(m_input.data(), m_frameSamples, frame)) {
            // The full buffer stays; the rest of this input is dropped.
            ok = false;
            break;
        }
        m_buffered = 0;
        m_pendingTimestamp = stamp_of(m_fedSamples);
    }
    if (m_buffered > 0) {
        m_log.Trace("%u samples still in buffer; _timestamp = %lld", m_buffered,
                    static_cast<long long>(m_pendingTimestamp));
    }
    return ok;
}

bool AudioEncoder_AAC::encode_samples(const std::int16_t* pcm, std::uint32_t count,
                                      CompressedFrame& frame) {
    FlfTrace trace(m_log, "encode", "%p, %u", static_cast<const void*>(pcm), count);
    int rc = 0;
    // A null pcm marks the end of the stream: the codec then gives out all it still holds.
    if (pcm == nullptr) {
        rc = avcodec_send_frame(m_codec, nullptr);
    } else {
        // The codec may still hold a reference to the buffer of the previous frame; this gives the
        // frame a buffer of its own before it is overwritten.
        rc = av_frame_make_writable(m_frame);
        if (rc >= 0) {
            auto* out = reinterpret_cast<float*>(m_frame->data[0]);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Scales to the codec's float range: -32768 becomes -1.0 and 32767 just under 1.0.
                out[i] = static_cast<float>(pcm[i]) * (1.0f / 32768.0f);
            }
            m_frame->nb_samples = static_cast<int>(count);
            m_frame->pts = m_fedSamples;
            rc = avcodec_send_frame(m_codec, m_frame);
        }
    }
    if (rc < 0) {
        m_log.Error("avcodec_send_frame() failed, error %d", rc);
        return false;
    }
    // Counted only once the codec took the frame, so a retry after a failed send uses the same
    // pts.
    if (pcm != nullptr) {
        m_fedSamples += count;
    }
    return receive_packets(frame);
}

bool AudioEncoder_AAC::receive_packets(CompressedFrame& frame) {
    for (;;) {
        int rc = avcodec_receive_packet(m_codec, m_packet);
        // The codec wants more input first, which is the normal end outside a flush. One sent
        // frame may yield no packet at all.
        if (rc == AVERROR(EAGAIN)) {
            return true;
        }
        if (rc == AVERROR_EOF) {
            m_drained = true;
            return true;
        }
        if (rc < 0) {
            m_log.Error("avcodec_receive_packet() failed, error %d", rc);
            return false;
        }
        Recorder::AudioEncoder::AccessUnit unit;
        // The pts counts samples from the anchor and is negative for the priming samples, which
        // puts the first unit before the first input's time.
        unit.timestamp = stamp_of(m_packet->pts);
        // Copied, because the packet's memory is given back by the unref below.
        unit.data.assign(m_packet->data, m_packet->data + m_packet->size);
        // A duration that is missing or longer than a frame counts as a full frame; a short last
        // frame keeps its own, smaller value.
        unit.duration = m_packet->duration > 0 && m_packet->duration <= m_frameSamples
                            ? static_cast<std::uint32_t>(m_packet->duration)
                            : m_frameSamples;
        frame.units.push_back(std::move(unit));
        av_packet_unref(m_packet);
    }
}

bool AudioEncoder_AAC::encoderFlush(CompressedFrame& frame) {
    FlfTrace trace(m_log, "encoderFlush");
    // One successful flush drains the codec completely, so the next call ends the caller's flush
    // loop here.
    if (m_drained) {
        return false;
    }
    const std::size_t before = frame.units.size();
    // The partly filled frame goes in as the codec's short last frame.
    if (m_buffered > 0) {
        if (!encode_samples(m_input.data(), m_buffered, frame)) {
            return false;
        }
        m_buffered = 0;
        m_pendingTimestamp = stamp_of(m_fedSamples);
    }
    if (!encode_samples(nullptr, 0, frame)) {
        return false;
    }
    return frame.units.size() > before;
}

void AudioEncoder_AAC::encoderClose() {
    FlfTrace trace(m_log, "encoderClose");
    release();
}

void AudioEncoder_AAC::release() {
    // The libav free functions accept null and reset the pointer, so this works after an open that
    // stopped halfway and can be repeated.
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    m_input.clear();
    m_input.shrink_to_fit();
    m_frameSamples = 0;
    m_buffered = 0;
    m_anchored = false;
    m_drained = false;
}

}  // namespace zor::medialib
