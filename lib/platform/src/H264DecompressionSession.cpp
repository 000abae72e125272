/*
 * Decodes H.264 samples with libavcodec and hands pictures to a callback as a luma plane and an
 * interleaved chroma plane. Create checks the format against the platform's limits and opens the
 * decoder; DecodeFrame feeds it one sample and passes on whatever is ready, while DrainOne pulls
 * out held-back pictures one call at a time. Both go through State::Receive and State::Output, so
 * the callback runs before they return. They share the draining flag, which decides when the
 * decoder must be flushed. Invalidate frees the decoder for good, and later decode or drain calls
 * report an invalid session.
 */
#include "zor/platform/H264DecompressionSession.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace zor::platform {
namespace {

// Rows of the output planes start 64-byte aligned, as platform pixel
// buffers do.
constexpr std::int32_t kRowAlign = 64;

std::int32_t AlignRow(std::int32_t bytes) {
    // Rounds up to a multiple of 64: 854 gives (854 + 63) / 64 * 64 = 896, while 1280 stays 1280.
    return (bytes + kRowAlign - 1) / kRowAlign * kRowAlign;
}

// avcC record of the format's SPS and PPS, so samples go in with their
// length fields as they are.
std::vector<std::uint8_t> MakeAvcC(const H264FormatDescription& format) {
    const std::string* sps = nullptr;
    const std::string* pps = nullptr;
    // CreateFromH264ParameterSets takes exactly two sets, SPS first, so both lookups succeed. It
    // also refuses an SPS shorter than four bytes, which the reads of bytes 1 to 3 below rely on.
    format.GetParameterSetAtIndex(0, sps);
    format.GetParameterSetAtIndex(1, pps);
    std::vector<std::uint8_t> out;
    out.push_back(1);
    out.push_back(static_cast<std::uint8_t>((*sps)[1]));
    out.push_back(static_cast<std::uint8_t>((*sps)[2]));
    out.push_back(static_cast<std::uint8_t>((*sps)[3]));
    // The low two bits hold the length field size minus one, under six set bits: size 4 gives 0xFC
    // | 3 = 0xFF. The decoder splits samples by this size.
    out.push_back(static_cast<std::uint8_t>(0xFC | (format.nal_length_size() - 1)));
    out.push_back(0xE1);
    // Lengths are 16 bits, high byte first, so a 25-byte SPS writes 00 19.
    out.push_back(static_cast<std::uint8_t>(sps->size() >> 8));
    out.push_back(static_cast<std::uint8_t>(sps->size()));
    out.insert(out.end(), sps->begin(), sps->end());
    out.push_back(1);
    out.push_back(static_cast<std::uint8_t>(pps->size() >> 8));
    out.push_back(static_cast<std::uint8_t>(pps->size()));
    out.insert(out.end(), pps->begin(), pps->end());
    return out;
}

}  // namespace

struct H264DecompressionSession::State {
    std::shared_ptr<const H264FormatDescription> format;
    H264DecoderSpecification specification;
    bool hardware = false;
    OutputCallback callback;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<std::uint8_t> input;   // sample plus the decoder's padding
    std::vector<std::uint8_t> output;  // the two planes of the last picture
    bool draining = false;
    bool invalid = false;

    ~State() { Release(); }

    // The libavcodec free functions take null and reset the pointer they are given, so this works
    // after a partly failed Open and again in the destructor after Invalidate.
    void Release() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    std::int32_t Open() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (codec == nullptr) {
            return h264_status::kCouldNotFindEncoder;
        }
        context = avcodec_alloc_context3(codec);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (context == nullptr || packet == nullptr || frame == nullptr) {
            return h264_status::kAllocationFailed;
        }
        std::vector<std::uint8_t> avcc = MakeAvcC(*format);
        // The context owns extradata and avcodec_free_context frees it, so it must come from
        // libavutil's allocator. The zeroed padding is there because the bitstream reader may read
        // past the end of the data.
        context->extradata =
            static_cast<std::uint8_t*>(av_mallocz(avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata == nullptr) {
            return h264_status::kAllocationFailed;
        }
        std::memcpy(context->extradata, avcc.data(), avcc.size());
        context->extradata_size = static_cast<int>(avcc.size());
        context->thread_count = 1;  // synchronous: one sample in, its picture out
        context->pkt_timebase = AVRational{1, 1000000000};
        if (avcodec_open2(context, codec, nullptr) < 0) {
            return h264_status::kBadData;
        }
        return h264_status::kNoError;
    }

    // Hands every picture the decoder has ready to the callback; the number
    // handed out in `count`.
    std::int32_t Receive(int& count) {
        count = 0;
        for (;;) {
            int r = avcodec_receive_frame(context, frame);
            // Both are normal ends: EAGAIN means the decoder wants another sample first, EOF that
            // a drain has run dry. One sample may therefore yield no picture, or several.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return h264_status::kNoError;
            }
            if (r < 0) {
                return h264_status::kBadData;
            }
            Output();
            av_frame_unref(frame);
            ++count;
            if (draining) {
                return h264_status::kNoError;  // one picture per drain call
            }
        }
    }

    void Output() {
        // The copy below reads three separate planes with chroma halved both ways. For other
        // layouts the callback gets an error status and no picture, yet Receive still counts it
        // and returns kNoError.
        if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
            callback(h264_status::kUnsupportedDataFormat, 0, nullptr);
            return;
        }
        H264DecodedPicture picture;
        std::int32_t w = frame->width;
        std::int32_t h = frame->height;
        // Rounding up keeps the last chroma column and row of odd sizes: a width of 5 has 3 chroma
        // samples, so 6 interleaved bytes.
        std::int32_t cw = (w + 1) / 2;
        std::int32_t ch = (h + 1) / 2;
        std::int32_t y_row = AlignRow(w);
        std::int32_t c_row = AlignRow(cw * 2);
        // For 854x480 both row sizes are 896, so 896 * 480 + 896 * 240 = 645120 bytes.
        std::size_t need =
            static_cast<std::size_t>(y_row) * h + static_cast<std::size_t>(c_row) * ch;
        // The buffer only grows and is reused for the next picture, so the plane pointers given to
        // the callback hold just until then. A callback that needs the pixels longer must copy
        // them.
        if (output.size() < need) {
            output.assign(need, 0);
        }
        std::uint8_t* y = output.data();
        std::uint8_t* uv = y + static_cast<std::size_t>(y_row) * h;
        // Copied row by row, since the decoder's linesize can differ from y_row.
        for (std::int32_t r = 0; r < h; ++r) {
            std::memcpy(y + static_cast<std::size_t>(r) * y_row,
                        frame->data[0] + static_cast<std::ptrdiff_t>(r) * frame->linesize[0],
                        static_cast<std::size_t>(w));
        }
        for (std::int32_t r = 0; r < ch; ++r) {
            const std::uint8_t* cb =
                frame->data[1] + static_cast<std::ptrdiff_t>(r) * frame->linesize[1];
            const std::uint8_t* cr =
                frame->data[2] + static_cast<std::ptrdiff_t>(r) * frame->linesize[2];
            std::uint8_t* row = uv + static_cast<std::size_t>(r) * c_row;
            for (std::int32_t c = 0; c < cw; ++c) {
                row[2 * c] = cb[c];
                row[2 * c + 1] = cr[c];
            }
        }
        picture.plane[0] = y;
        picture.plane[1] = uv;
        picture.width[0] = w;
        picture.height[0] = h;
        picture.width[1] = cw;
        picture.height[1] = ch;
        picture.bytes_per_row[0] = y_row;
        picture.bytes_per_row[1] = c_row;
        picture.pts_valid = frame->pts != AV_NOPTS_VALUE;
        picture.pts = picture.pts_valid ? frame->pts : 0;
        callback(h264_status::kNoError, 0, &picture);
    }
};

H264DecompressionSession::H264DecompressionSession(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
H264DecompressionSession::~H264DecompressionSession() = default;

std::int32_t H264DecompressionSession::Create(std::shared_ptr<const H264FormatDescription> format,
                                              const H264DecoderSpecification& specification,
                                              OutputCallback callback,
                                              std::unique_ptr<H264DecompressionSession>& out) {
    if (!format || !callback) {
        return h264_status::kParameter;
    }
    H264Platform p = CurrentH264Platform();
    if (format->width() > p.decoder_max_width || format->height() > p.decoder_max_height) {
        return h264_status::kUnsupportedDataFormat;
    }
    auto state = std::make_unique<State>();
    state->format = std::move(format);
    state->specification = specification;
    // Needs both the caller's wish and the platform's support. It adds a key in
    // CopySupportedProperties; Open picks the decoder without looking at it.
    state->hardware = specification.enable_hardware && p.decoder_hardware;
    state->callback = std::move(callback);
    // On failure the local state frees whatever Open had allocated, and out keeps its former
    // value.
    if (std::int32_t status = state->Open(); status != 0) {
        return status;
    }
    out.reset(new H264DecompressionSession(std::move(state)));
    return h264_status::kNoError;
}

std::int32_t H264DecompressionSession::CopySupportedProperties(
    std::vector<std::string>& keys) const {
    if (m_state->invalid) {
        return h264_status::kInvalidSession;
    }
    keys = {"RealTime", "ThreadCount"};
    if (m_state->hardware) {
        keys.emplace_back(h264_key::UsingHardwareAcceleratedVideoDecoder);
    }
    return h264_status::kNoError;
}

bool H264DecompressionSession::CanAcceptFormatDescription(
    const H264FormatDescription& format) const {
    // The length field size must match because the decoder learned it from the avcC record in
    // Open. The parameter sets themselves are not compared, unlike in
    // H264FormatDescription::Equal.
    return !m_state->invalid && format.width() == m_state->format->width() &&
           format.height() == m_state->format->height() &&
           format.nal_length_size() == m_state->format->nal_length_size();
}

std::int32_t H264DecompressionSession::DecodeFrame(const std::uint8_t* data, std::size_t size,
                                                   std::int64_t pts, bool pts_valid,
                                                   std::uint32_t* info_flags) {
    State& s = *m_state;
    if (info_flags != nullptr) {
        *info_flags = 0;
    }
    // Comes before the other checks, so every call counts towards the injected failure, even one
    // that is then refused.
    if (H264InjectedInvalidDecode()) {
        Invalidate();
    }
    if (s.invalid) {
        return h264_status::kInvalidSession;
    }
    // The limit of 2^28 bytes keeps the size, padding included, within the int that the packet
    // uses.
    if (data == nullptr || size == 0 || size > (1u << 28)) {
        return h264_status::kParameter;
    }
    // A decoder in drain mode takes no new packets until it is flushed. The flush drops pictures
    // that DrainOne has not yet handed out.
    if (s.draining) {
        avcodec_flush_buffers(s.context);
        s.draining = false;
    }
    s.input.assign(data, data + size);
    s.input.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_packet_unref(s.packet);
    s.packet->data = s.input.data();
    s.packet->size = static_cast<int>(size);
    s.packet->pts = pts_valid ? pts : AV_NOPTS_VALUE;
    int r = avcodec_send_packet(s.context, s.packet);
    // The packet only borrowed the input buffer, which the next assign may reallocate, so no
    // pointer to it is left behind.
    s.packet->data = nullptr;
    s.packet->size = 0;
    if (r < 0 && r != AVERROR(EAGAIN)) {
        return h264_status::kBadData;
    }
    int count = 0;
    return s.Receive(count);
}

std::int32_t H264DecompressionSession::DrainOne() {
    State& s = *m_state;
    if (s.invalid) {
        return h264_status::kInvalidSession;
    }
    if (!s.draining) {
        // Set before Receive, which reads it to stop after one picture. The null packet starts the
        // drain and is sent only on the first call of a run.
        s.draining = true;
        avcodec_send_packet(s.context, nullptr);
    }
    int count = 0;
    std::int32_t status = s.Receive(count);
    if (status != 0) {
        return status;
    }
    if (count == 0) {
        // Ready for new samples again.
        avcodec_flush_buffers(s.context);
        s.draining = false;
        return h264_status::kNoMorePictures;
    }
    return h264_status::kNoError;
}

void H264DecompressionSession::Invalidate() {
    // Release leaves the context, packet and frame null, so the invalid flag must be checked
    // before they are used. Calling this twice does no harm.
    m_state->Release();
    m_state->invalid = true;
}

}  // namespace zor::platform
