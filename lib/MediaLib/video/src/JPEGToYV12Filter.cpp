#include "zor/medialib/JPEGToYV12Filter.h"

#include <cstdint>

#include "zor/log/Category.h"
#include "zor/medialib/JPEGDecoder.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/AlignedMemory.h"

namespace zor::medialib {

namespace {

std::shared_ptr<std::uint8_t> AllocatePlane(std::size_t size) {
    return std::shared_ptr<std::uint8_t>(zor::platform::AlignedMalloc(size),
                                         [](std::uint8_t* p) { zor::platform::AlignedFree(p); });
}

}  // namespace

JPEGToYV12Filter::JPEGToYV12Filter()
    : m_log(zor::log::Category::GetInstance("medialib.jpegtoyv12")) {}

JPEGToYV12Filter::~JPEGToYV12Filter() = default;

Error JPEGToYV12Filter::OnStart(IMediaPin*) {
    m_decoder = std::make_shared<JPEGDecoder>();
    return Error::Success;
}

Error JPEGToYV12Filter::OnMediaChange(IMediaPin*, const Media& media) {
    m_inputMedia.reset(media.Clone());
    return Error::Success;
}

void JPEGToYV12Filter::OnStop(IMediaPin*) {
    DeallocateBuffers();
    m_decoder.reset();
    m_width = 0;
    m_height = 0;
    out_pin.OnStop();
}

void JPEGToYV12Filter::DeallocateBuffers() {
    m_y.reset();
    m_u.reset();
    m_v.reset();
}

Error JPEGToYV12Filter::OnNewResolution() {
    const auto w = static_cast<std::uint32_t>(m_decoder->width());
    const auto h = static_cast<std::uint32_t>(m_decoder->height());
    out_pin.OnStop();
    DeallocateBuffers();
    m_width = 0;
    m_height = 0;

    VideoMedia media(source_type);
    media.size = static_cast<std::uint32_t>(std::uint64_t{w} * h * 3 / 2);
    media.width = w;
    media.height = h;
    media.color_kind = VideoMedia::COLOR_YUV;
    media.pixel_format = VideoMedia::YV12;
    media.y_pitch = w;
    media.v_offset = w * h;
    media.v_pitch = w / 2;
    media.u_offset = w * h + ((w / 2) * h) / 2;
    media.u_pitch = w / 2;
    // Without an input descriptor the output keeps the video defaults.
    if (m_inputMedia) {
        media.SetClockRate(m_inputMedia->clock_rate);
        media.SetTicksPerFrame(m_inputMedia->ticks_per_frame);
    }
    Error result = out_pin.OnMediaChange(media);
    if (result != Error::Success) {
        m_log.Debug("A downstream filter failed to accept the media change");
        return result;
    }
    result = out_pin.OnStart();
    if (result != Error::Success) {
        m_log.Debug("A downstream filter failed to start");
        return result;
    }
    const std::size_t lumaSize = std::size_t{w} * h;
    m_y = AllocatePlane(lumaSize);
    m_u = AllocatePlane(lumaSize / 4);
    m_v = AllocatePlane(lumaSize / 4);
    if (!m_y || (lumaSize / 4 > 0 && (!m_u || !m_v))) {
        DeallocateBuffers();
        return Error::ResourceFailure;
    }
    m_width = w;
    m_height = h;
    return Error::Success;
}

Error JPEGToYV12Filter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (!m_decoder) {
        return Error::RequestCancelled;
    }
    if (block == nullptr || block->data == nullptr) {
        return Error::InvalidInput;
    }
    Error result = m_decoder->UploadImage(block->data, block->length);
    if (result != Error::Success) {
        m_log.Debug("Unable to parse JPEG image");
        return result;
    }
    // The output descriptor holds the frame size in 32 bits: a header whose
    // picture does not fit would describe a small frame for a large one.
    const std::uint64_t frameSize = std::uint64_t{static_cast<std::uint32_t>(m_decoder->width())} *
                                    static_cast<std::uint32_t>(m_decoder->height()) * 3 / 2;
    if (frameSize > UINT32_MAX) {
        m_log.Debug("JPEG picture too large");
        return Error::PictureSizeMismatch;
    }
    if (!m_y || static_cast<std::uint32_t>(m_decoder->width()) != m_width ||
        static_cast<std::uint32_t>(m_decoder->height()) != m_height) {
        result = OnNewResolution();
        if (result != Error::Success) {
            return result;
        }
    }
    YUV420Block picture;
    picture.width = m_width;
    picture.height = m_height;
    picture.y = m_y.get();
    picture.u = m_u.get();
    picture.v = m_v.get();
    picture.y_pitch = m_width;
    picture.u_pitch = m_width / 2;
    picture.v_pitch = m_width / 2;
    MemCopyUserFlags(&picture, block);
    result = m_decoder->DecodeToYV12(&picture);
    if (result != Error::Success) {
        m_log.Debug("Unable to decode JPEG image");
        return result;
    }
    return out_pin.OnFrame(&picture);
}

}  // namespace zor::medialib
