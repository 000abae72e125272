/*
 * Adapts UcAvDecoder to the VideoDecoder interface, one access unit in and at most one picture
 * out. open must come before decode, as it creates the decoder; close drops it, and its error
 * count with it.
 */
#pragma once

// A VideoDecoder over libavcodec's H.264 decoder, giving i420 pictures: the
// real decoder behind the decoder filter in tests.

#include <memory>
#include <string>
#include <vector>

#include "UcAvDecoder.h"
#include "zor/medialib/VideoDecoder.h"

namespace zor::medialib::test {

class UcAvVideoDecoder : public VideoDecoder {
public:
    bool open(const open_arg_t&) override {
        m_decoder = std::make_unique<UcAvDecoder>();
        return true;
    }
    bool decode(const compressed_video_t& in, uncompressed_video_t& out) override {
        std::vector<std::vector<std::uint8_t>> units;
        for (const auto& u : in.nal_units) {
            units.emplace_back(u.begin(), u.end());
        }
        // The picture list only grows, so a changed size shows that this call produced output.
        const std::size_t before = m_decoder->pictures.size();
        m_decoder->DecodeUnits(units);
        // Also the result for input that yields no picture yet, such as parameter sets alone;
        // errors() helps to tell a failure apart.
        if (m_decoder->pictures.size() == before) {
            return false;
        }
        // If several pictures came out, the newest is taken. The copy keeps the planes in out
        // valid until the next decode that yields a picture, even after close.
        m_current = m_decoder->pictures.back();
        out.format = i420;
        out.width = static_cast<std::uint32_t>(m_current.width);
        out.height = static_cast<std::uint32_t>(m_current.height);
        // The timestamp is that of the current input, even if the decoder delayed the picture.
        out.timestamp = in.timestamp;
        out.y = m_current.y.data();
        out.u = m_current.u.data();
        out.v = m_current.v.data();
        out.y_stride = m_current.width;
        out.u_stride = out.v_stride = (m_current.width + 1) / 2;
        return true;
    }
    bool flush(uncompressed_video_t&) override { return false; }
    void close() override { m_decoder.reset(); }

    int errors() const { return m_decoder ? m_decoder->errors : 0; }

private:
    std::unique_ptr<UcAvDecoder> m_decoder;
    UcAvDecoder::Picture m_current;
};

}  // namespace zor::medialib::test
