/*
 * Copies byte blocks or YUV420 pictures into a payload that the sample owns, so the source buffers
 * need not outlive the constructor. Each copying constructor checks its input, allocates, copies,
 * and sets m_valid last. Bad input or a failed allocation throws nothing: it leaves a sample that
 * has its timestamp but never got m_valid set.
 */
#include "zor/medialib/Recorder/MediaSample.h"

#include <cstring>
#include <new>

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

namespace Recorder {

namespace {

zor::log::Category& sample_log() {
    static zor::log::Category& log = zor::log::Category::GetInstance("recorder.MediaSample");
    return log;
}

}  // namespace

MediaSample::MediaSample(std::int64_t timestamp, const std::uint8_t* data, std::uint32_t size)
    : m_timestamp(timestamp) {
    sample_log().Trace("ts = %lld", static_cast<long long>(timestamp));
    if (data == nullptr || size == 0 || !allocate(size)) {
        return;
    }
    std::memcpy(m_payload.get(), data, size);
    m_valid = true;
}

MediaSample::MediaSample(const mem_block& block)
    : MediaSample(block.time, block.data, block.length) {}

MediaSample::MediaSample(const YUV420Block& block) : m_timestamp(block.time) {
    sample_log().Trace("ts = %lld", static_cast<long long>(block.time));
    const std::uint32_t w = block.width;
    const std::uint32_t h = block.height;
    // Chroma sizes round down: a 5 x 5 picture has 2 x 2 chroma planes and a payload of 25 + 2 * 4
    // = 33 bytes.
    const std::uint32_t cw = w / 2;
    const std::uint32_t ch = h / 2;
    if (block.y == nullptr || block.u == nullptr || block.v == nullptr || w < 2 || h < 2 ||
        block.y_pitch < w || block.u_pitch < cw || block.v_pitch < cw) {
        return;
    }
    // Computed in 64 bits, since 32-bit products would wrap before the comparison with UINT32_MAX:
    // 65536 x 65536 would come out as 0.
    const std::uint64_t total =
        static_cast<std::uint64_t>(w) * h + 2 * static_cast<std::uint64_t>(cw) * ch;
    if (total > UINT32_MAX || !allocate(static_cast<std::uint32_t>(total))) {
        return;
    }
    // Rows are copied one by one: the planes may be padded or parts of a
    // larger picture, the payload is packed I420 of exactly w x h.
    std::uint8_t* out = m_payload.get();
    for (std::uint32_t row = 0; row < h; ++row, out += w) {
        std::memcpy(out, block.y + static_cast<std::size_t>(row) * block.y_pitch, w);
    }
    for (std::uint32_t row = 0; row < ch; ++row, out += cw) {
        std::memcpy(out, block.u + static_cast<std::size_t>(row) * block.u_pitch, cw);
    }
    for (std::uint32_t row = 0; row < ch; ++row, out += cw) {
        std::memcpy(out, block.v + static_cast<std::size_t>(row) * block.v_pitch, cw);
    }
    m_width = w;
    m_height = h;
    m_valid = true;
}

MediaSample::~MediaSample() = default;

// Reports exhausted memory by returning false instead of throwing, and sets m_size only once the
// buffer exists.
bool MediaSample::allocate(std::uint32_t size) {
    // Default-initialised: every byte is written by the copy that follows.
    m_payload.reset(new (std::nothrow) std::uint8_t[size]);
    if (!m_payload) {
        return false;
    }
    m_size = size;
    return true;
}

}  // namespace Recorder
