#include "zor/medialib/LetterBox.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/AlignedMemory.h"

namespace zor::medialib {

using zor::mediadescription::VideoResolution;

namespace {

std::string SizeText(const VideoResolution& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height);
}

}  // namespace

LetterBox::LetterBox() : m_log(zor::log::Category::GetInstance("medialib.letterbox")) {}

LetterBox::~LetterBox() = default;

bool LetterBox::pads(std::uint32_t width, std::uint32_t height) const {
    return width <= m_output.width && height <= m_output.height &&
           (width < m_output.width || height < m_output.height);
}

void LetterBox::set_output_resolution(const VideoResolution& size) {
    FlfTrace trace(m_log, "set_output_resolution", "%ux%u", size.width, size.height);
    if (size == m_output) {
        return;
    }
    m_log.Info("output resolution changed from %s to %s", SizeText(m_output).c_str(),
               SizeText(size).c_str());
    m_output = size;
    configure();
}

bool LetterBox::configure() {
    auto canvas = std::make_unique<yuv420_image_t>();
    if (!canvas->allocate(m_output.width, m_output.height)) {
        m_log.Error("Failed to allocate image");
        return false;
    }
    const std::uint8_t bars[3] = {static_cast<std::uint8_t>(black_bars ? 16 : 32), 128, 128};
    if (!canvas->fill(bars, 0, 0, m_output.width, m_output.height)) {
        m_log.Error("Failed to fill image");
        return false;
    }
    m_canvas = std::move(canvas);
    return true;
}

Error LetterBox::OnMediaChange(IMediaPin*, const Media& media) {
    FlfTrace trace(m_log, "OnMediaChange");
    const auto* video = dynamic_cast<const VideoMedia*>(&media);
    if (video == nullptr || !pads(video->width, video->height)) {
        if (video != nullptr) {
            m_log.Debug("Bypassing letterboxing for resolution %ux%u", video->width, video->height);
        }
        return out_pin.OnMediaChange(media);
    }
    m_log.Debug("Will apply letterboxing so that %ux%u becomes %ux%u", video->width, video->height,
                m_output.width, m_output.height);
    VideoMedia out = *video;
    out.width = m_output.width;
    out.height = m_output.height;
    out.y_pitch = m_output.width;
    out.u_pitch = m_output.width / 2;
    out.v_pitch = m_output.width / 2;
    out.size = m_output.width * m_output.height * 3 / 2;
    return out_pin.OnMediaChange(out);
}

Error LetterBox::OnStart(IMediaPin*) {
    FlfTrace trace(m_log, "OnStart");
    if (!configure()) {
        return Error::ResourceFailure;
    }
    return out_pin.OnStart();
}

void LetterBox::OnStop(IMediaPin*) {
    FlfTrace trace(m_log, "OnStop");
    m_canvas.reset();
    out_pin.OnStop();
}

bool LetterBox::copy_into_canvas(const YUV420Block& picture) {
    if (!m_canvas || picture.y == nullptr || picture.u == nullptr || picture.v == nullptr) {
        return false;
    }
    const std::uint32_t W = m_canvas->width();
    const std::uint32_t H = m_canvas->height();
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    if (w > W || h > H) {
        return false;
    }
    const std::uint32_t x0 = w < W ? (W - w) / 2 : 0;
    const std::uint32_t y0 = h < H ? (H - h) / 2 : 0;
    const std::uint32_t cx = w < W ? (x0 + 1) / 2 : 0;
    const std::uint32_t cy = h < H ? (y0 + 1) / 2 : 0;
    // Never past the canvas's chroma planes, whatever the rounding above.
    const std::uint32_t cw = std::min(w / 2, W / 2 - std::min(cx, W / 2));
    const std::uint32_t ch = std::min(h / 2, H / 2 - std::min(cy, H / 2));
    auto rows = [](const std::uint8_t* src, std::uint32_t srcPitch, std::uint8_t* dst,
                   std::uint32_t dstPitch, std::uint32_t width, std::uint32_t height) {
        return width == 0 || height == 0 ||
               zor::platform::CopyRows(src, static_cast<int>(srcPitch), dst,
                                       static_cast<int>(dstPitch), static_cast<int>(width),
                                       static_cast<int>(height)) == 0;
    };
    auto& c = *m_canvas;
    auto at = [](const image_plane_t& p, std::uint32_t x, std::uint32_t y) {
        return p.data() + static_cast<std::size_t>(y) * p.stride + x;
    };
    return rows(picture.y, picture.y_pitch, at(c.y, x0, y0), c.y.stride, w, h) &&
           rows(picture.u, picture.u_pitch, at(c.u, cx, cy), c.u.stride, cw, ch) &&
           rows(picture.v, picture.v_pitch, at(c.v, cx, cy), c.v.stride, cw, ch);
}

Error LetterBox::OnFrame(IPutBufferPin*, mem_block* block) {
    FlfTrace trace(m_log, "OnFrame");
    auto* picture = dynamic_cast<YUV420Block*>(block);
    if (picture == nullptr || !pads(picture->width, picture->height)) {
        return out_pin.OnFrame(block);
    }
    if (!copy_into_canvas(*picture)) {
        m_log.Error("Failed to copy pixels");
        return Error::NotCarriedOut;
    }
    YUV420Block boxed;
    MemCopyUserFlags(&boxed, picture);
    boxed.flags = picture->flags;
    boxed.type = picture->type;
    boxed.y = m_canvas->y.data();
    boxed.u = m_canvas->u.data();
    boxed.v = m_canvas->v.data();
    boxed.y_pitch = static_cast<std::uint32_t>(m_canvas->y.stride);
    boxed.u_pitch = static_cast<std::uint32_t>(m_canvas->u.stride);
    boxed.v_pitch = static_cast<std::uint32_t>(m_canvas->v.stride);
    boxed.width = m_canvas->width();
    boxed.height = m_canvas->height();
    return out_pin.OnFrame(&boxed);
}

}  // namespace zor::medialib
