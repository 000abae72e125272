/*
 * Converts RGB pictures to I420 and passes them on through out_pin. OnMediaChange must succeed
 * first: it picks the converter for the pixel format, sizes the shared picture m_picture and
 * announces the YUV format downstream. OnFrame then runs that converter on each block, fills the
 * edge when the block is smaller than the picture, and sends the result.
 */
#include "zor/medialib/RGB2I420Filter.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/ColorConversion.h"

namespace zor::medialib {

namespace {

using zor::platform::IppiSize;

// Stands in until a format has been accepted, so that m_converter can be called without a null
// check and reports failure.
int NoConverter(const std::uint8_t*, int, std::uint8_t*, int, std::uint8_t*, int, std::uint8_t*,
                int, int, int) {
    return -1;
}

int FromRGB565(const std::uint8_t* s, int ss, std::uint8_t* y, int ys, std::uint8_t* u, int us,
               std::uint8_t* v, int vs, int w, int h) {
    return zor::platform::RGB565ToI420_8u(s, ss, y, ys, u, us, v, vs, IppiSize{w, h});
}

int FromRGB24(const std::uint8_t* s, int ss, std::uint8_t* y, int ys, std::uint8_t* u, int us,
              std::uint8_t* v, int vs, int w, int h) {
    return zor::platform::RGB24ToI420_8u(s, ss, y, ys, u, us, v, vs, IppiSize{w, h});
}

int FromARGB(const std::uint8_t* s, int ss, std::uint8_t* y, int ys, std::uint8_t* u, int us,
             std::uint8_t* v, int vs, int w, int h) {
    return zor::platform::ARGBToI420_8u(s, ss, y, ys, u, us, v, vs, IppiSize{w, h});
}

}  // namespace

RGB2I420Filter::RGB2I420Filter()
    : m_converter(&NoConverter), m_log(zor::log::Category::GetInstance("medialib.rgb2i420")) {}

RGB2I420Filter::~RGB2I420Filter() = default;

// The new converter and formats are stored only after the type checks and the allocation have
// passed. A refused format therefore leaves m_converter, m_input and m_output as they were.
Error RGB2I420Filter::OnMediaChange(IMediaPin*, const Media& media) {
    const auto* video = dynamic_cast<const VideoMedia*>(&media);
    if (video == nullptr || video->color_kind != VideoMedia::COLOR_RGB) {
        return Error::MediaNotSupported;
    }
    converter_t converter = nullptr;
    switch (video->pixel_format) {
        case VideoMedia::RGB16:
            converter = &FromRGB565;
            break;
        case VideoMedia::RGB24:
            converter = &FromRGB24;
            break;
        case VideoMedia::RGB32:
            converter = &FromARGB;
            break;
        default:
            return Error::MediaNotSupported;
    }
    VideoMedia output(video->source_type);
    output.color_kind = VideoMedia::COLOR_YUV;
    output.pixel_format = VideoMedia::YV12;
    // I420 has one chroma sample for two pixels in each direction, so odd sizes are cut to even
    // ones. An input of 641x481 gives 640x480, a size of 640 * 480 * 12 / 8 = 460800 bytes and
    // chroma pitches of 641 / 2 = 320.
    output.width = video->width & ~1u;
    output.height = video->height & ~1u;
    output.size = output.width * output.height * 12 / 8;
    output.y_pitch = output.width;
    output.u_pitch = video->width / 2;
    output.v_pitch = video->width / 2;
    output.SetClockRate(90000);
    output.SetTicksPerFrame(video->ticks_per_frame);
    if (!m_picture.allocate(output.width, output.height)) {
        return Error::ResourceFailure;
    }
    m_converter = converter;
    m_bytesPerPixel = VideoMedia::bytesPerPixel(
        VideoMedia::bitsPerPixel(static_cast<VideoMedia::RGBFormat>(video->pixel_format)));
    m_input = *video;
    m_output = output;
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        std::ostringstream text;
        text << "Conversion ";
        video->Write(text);
        text << " => ";
        output.Write(text);
        m_log.Debug("%s", text.str().c_str());
    }
    return out_pin.OnMediaChange(output);
}

Error RGB2I420Filter::OnFrame(IPutBufferPin*, mem_block* block) {
    auto* rgb = dynamic_cast<RGBBlock*>(block);
    const std::uint32_t outW = m_output.width;
    const std::uint32_t outH = m_output.height;
    // Starts as a failure, so a null block, another block type, missing data, an empty picture or
    // a failed size check all end in ConversionFailed without a converter call.
    int status = -1;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (rgb != nullptr && rgb->data != nullptr && !m_picture.empty()) {
        w = rgb->width;
        h = rgb->height;
        // A block may differ in size from the announced format. Only the part common to both is
        // converted, which keeps reads inside the block and writes inside the picture.
        const std::uint32_t rw = std::min(outW, w);
        const std::uint32_t rh = std::min(outH, h);
        // The block's data must hold the rows read.
        const std::uint64_t need =
            rh == 0 ? 0
                    : std::uint64_t{rgb->stride} * (rh - 1) + std::uint64_t{rw} * m_bytesPerPixel;
        if (rw > 0 && rh > 0 && rgb->stride >= rw * m_bytesPerPixel && rgb->length >= need) {
            status = m_converter(rgb->data, static_cast<int>(rgb->stride), m_picture.y.data(),
                                 m_picture.y.stride, m_picture.u.data(), m_picture.u.stride,
                                 m_picture.v.data(), m_picture.v.stride, static_cast<int>(rw),
                                 static_cast<int>(rh));
        }
    }
    if (status != 0) {
        m_log.Debug("Error bitmap to I420 conversion");
        return Error::ConversionFailed;
    }
    std::uint8_t* luma = m_picture.y.data();
    const auto pitch = static_cast<std::size_t>(m_picture.y.stride);
    // Edge fill for a smaller block, inside the picture only.
    const std::uint32_t column = 2 * (w / 2);
    if (w < outW && column + 1 < outW) {
        for (std::uint32_t r = 0; r < std::min(h, outH); ++r) {
            luma[r * pitch + column + 1] = luma[r * pitch + column];
        }
    }
    // The same fill for rows: with a height of 5 in a picture of 8, row 4 is copied to row 5 over
    // the full picture width.
    const std::uint32_t row = 2 * (h / 2);
    if (h < outH && row + 1 < outH) {
        std::memcpy(luma + (row + 1) * pitch, luma + row * pitch, outW);
    }
    YUV420Block picture;
    m_picture.compose(picture);
    MemCopyUserFlags(&picture, block);
    return out_pin.OnFrame(&picture);
}

}  // namespace zor::medialib
