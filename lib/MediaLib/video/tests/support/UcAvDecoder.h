/*
 * Feeds H.264 to libavcodec and collects the decoded pictures as tightly packed planes, together
 * with an error count. DecodeUnits joins NAL units into an Annex B stream for DecodeAnnexB, which
 * sends one packet and then drains the frames that are ready through Receive. Pictures accumulate
 * across calls, and Flush brings out those the decoder still holds back.
 */
#pragma once

// libavcodec's H.264 decoder as the test oracle of the H.264 payload paths.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace zor::medialib::test {

class UcAvDecoder {
public:
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> y, u, v;  // packed rows
    };

    UcAvDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_ctx = avcodec_alloc_context3(codec);
        // One thread avoids the extra output delay of frame threading, so a picture can appear in
        // the call that supplied it.
        m_ctx->thread_count = 1;
        // Tells the decoder that a packet may end in the middle of a frame.
        m_ctx->flags2 |= AV_CODEC_FLAG2_CHUNKS;
        avcodec_open2(m_ctx, codec, nullptr);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }
    // The object owns raw libav pointers, which a copy would free a second time.
    UcAvDecoder(const UcAvDecoder&) = delete;
    UcAvDecoder& operator=(const UcAvDecoder&) = delete;
    ~UcAvDecoder() {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_ctx);
    }

    // Decodes one access unit given as NAL units (start codes are added) and
    // keeps every picture that comes out.
    void DecodeUnits(const std::vector<std::vector<std::uint8_t>>& units) {
        std::vector<std::uint8_t> annexb;
        for (const auto& u : units) {
            annexb.insert(annexb.end(), {0, 0, 0, 1});
            annexb.insert(annexb.end(), u.begin(), u.end());
        }
        DecodeAnnexB(annexb.data(), annexb.size());
    }
    void DecodeAnnexB(const std::uint8_t* data, std::size_t size) {
        std::vector<std::uint8_t> padded(data, data + size);
        // libavcodec may read beyond the end of the data, so zeroed padding follows it; the packet
        // size below leaves the padding out.
        padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        // The packet only borrows this local buffer and has no reference-counted one, so
        // libavcodec copies what it needs to keep.
        m_packet->data = padded.data();
        m_packet->size = static_cast<int>(size);
        if (avcodec_send_packet(m_ctx, m_packet) < 0) {
            ++errors;
        }
        Receive();
    }
    // The null packet starts draining, after which the decoder accepts no further packets; call
    // this last.
    void Flush() {
        avcodec_send_packet(m_ctx, nullptr);
        Receive();
    }

    std::vector<Picture> pictures;
    int errors = 0;

private:
    void Receive() {
        // Needing more input, end of stream and a decoding error all end the loop alike; none of
        // them is counted here.
        while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
            Picture p;
            p.width = m_frame->width;
            p.height = m_frame->height;
            for (int plane = 0; plane < 3; ++plane) {
                // Chroma sizes round up: a width of 175 gives 88 chroma samples per row.
                const int w = plane == 0 ? p.width : (p.width + 1) / 2;
                const int h = plane == 0 ? p.height : (p.height + 1) / 2;
                auto& out = plane == 0 ? p.y : (plane == 1 ? p.u : p.v);
                for (int r = 0; r < h; ++r) {
                    // Rows are copied one at a time because linesize can exceed the visible width.
                    const std::uint8_t* row = m_frame->data[plane] + r * m_frame->linesize[plane];
                    out.insert(out.end(), row, row + w);
                }
            }
            // A picture decoded with errors is counted but still kept.
            if (m_frame->decode_error_flags != 0) {
                ++errors;
            }
            pictures.push_back(std::move(p));
            av_frame_unref(m_frame);
        }
    }

    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

}  // namespace zor::medialib::test
