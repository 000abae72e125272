/*
 * Produces test pictures on a timer and sends them down the chain. Start announces the media,
 * allocates one picture and arms the timer; each timer event lets the current pattern draw into
 * that picture, sends it and arms the timer again. The pattern holds the media description, so its
 * resolution must match the picture. Start has to run on a dispatcher's thread, since the timer is
 * bound to that dispatcher.
 */
#include "zor/medialib/VideoPatternGenerator.h"

#include "zor/base/Clock.h"
#include "zor/base/Timer.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib {
namespace {

const std::uint8_t kBlack[3] = {16, 128, 128};

using PatternTimer = zor::base::MemberFunctionTimer<VideoPatternGenerator,
                                                    &VideoPatternGenerator::OnSendPatternEvent>;

// Sets one whole row of a plane, padding included.
void plot_line(image_plane_t& plane, unsigned row, std::uint8_t value) {
    if (row < plane.height) {
        std::memset(plane.data() + std::ptrdiff_t(row) * plane.stride, value,
                    static_cast<std::size_t>(plane.stride));
    }
}

// Columns [from, from + count) of `rows` rows from `row`, clipped to the plane.
void plot_box(image_plane_t& plane, unsigned row, unsigned rows, unsigned from, unsigned count,
              std::uint8_t value) {
    if (from >= plane.width) {
        return;
    }
    // from is below width here, so the subtraction cannot wrap. A box of 24 columns from 120 on a
    // plane 130 wide is cut to 10.
    const unsigned n = std::min(count, plane.width - from);
    for (unsigned r = row; r < row + rows && r < plane.height; ++r) {
        std::memset(plane.data() + std::ptrdiff_t(r) * plane.stride + from, value, n);
    }
}

}  // namespace

VideoPattern::VideoPattern() : m_media(VideoMedia::LIVE) {
    m_media.color_kind = VideoMedia::COLOR_YUV;
    m_media.pixel_format = VideoMedia::YV12;
}

void VideoPattern::set_resolution(const zor::mediadescription::VideoResolution& resolution) {
    m_media.width = resolution.width;
    m_media.height = resolution.height;
    // One full plane and two of a quarter the area: 640x480 gives 460800 bytes, with pitches 640,
    // 320 and 320.
    m_media.size = resolution.width * resolution.height * 3 / 2;
    m_media.y_pitch = resolution.width;
    m_media.u_pitch = resolution.width / 2;
    m_media.v_pitch = resolution.width / 2;
}

void BlackFramePattern::generate(yuv420_image_t& image) {
    image.fill(kBlack, 0, 0, image.width(), image.height());
}

void LineAndBox::set_resolution(const zor::mediadescription::VideoResolution& resolution) {
    VideoPattern::set_resolution(resolution);
    // Back to the top, so that a row kept from a taller picture cannot lie outside the new one.
    m_row = 0;
}

void LineAndBox::generate(yuv420_image_t& image) {
    const unsigned H = m_media.height;
    // With H below 2, ch would be 0 and the remainders by ch undefined.
    if (H < 2 || image.empty()) {
        return;
    }
    const unsigned d = m_lumaPhase;
    const unsigned b = m_cbPhase;
    const unsigned c = m_crPhase;
    const std::uint8_t background[3] = {
        static_cast<std::uint8_t>(48 + (d < 30 ? d : 60 - d)),
        static_cast<std::uint8_t>(16 + (b < 200 ? b : 400 - b)),
        static_cast<std::uint8_t>(16 + (c < 200 ? c : 400 - c)),
    };
    image.fill(background, 0, 0, image.width(), image.height());
    m_lumaPhase = (d + 1) % 60;
    m_cbPhase = (b + 1) % 400;
    m_crPhase = (c + 3) % 400;

    const unsigned m = m_row;
    plot_line(image.y, m, 127);
    plot_line(image.y, (m + 1) % H, 240);
    plot_line(image.y, (m + 2) % H, 127);
    const unsigned n = m / 2;
    const unsigned ch = H / 2;
    plot_line(image.u, n, 240);
    plot_line(image.u, (n + 1) % ch, 127);
    plot_line(image.u, (n + 2) % ch, 60);
    plot_line(image.v, n, 60);
    plot_line(image.v, (n + 1) % ch, 127);
    plot_line(image.v, (n + 2) % ch, 240);
    // Near the bottom the box is left out, not wrapped as the lines are: with H = 480 it is last
    // drawn at m = 455, while at m = 479 the luma lines fall on rows 479, 0 and 1.
    if (m + 24 < H) {
        // Clipped to the picture: narrower ones lose (part of) the box.
        plot_box(image.y, m, 24, 120, 24, 127);
        plot_box(image.u, n, 12, 60, 12, 240);
        plot_box(image.v, n, 12, 60, 12, 60);
    }
    m_row = (m + 1) % H;
}

VideoPatternGenerator::VideoPatternGenerator()
    : m_log(zor::log::Category::GetInstance("medialib.videopattern")),
      m_out(this),
      m_pattern(std::make_unique<BlackFramePattern>()) {
    AddPin(OUT_PIN_NAME, &m_out);
}

VideoPatternGenerator::~VideoPatternGenerator() {
    m_timer.reset();
}

void VideoPatternGenerator::set_pattern(pattern_t pattern) {
    m_log.Trace("set_pattern: %d", static_cast<int>(pattern));
    std::unique_ptr<VideoPattern> next;
    if (pattern == BLACK) {
        next = std::make_unique<BlackFramePattern>();
    } else if (pattern == LINE_AND_BOX) {
        next = std::make_unique<LineAndBox>();
    } else {
        // An unknown value keeps the old pattern, so m_pattern does not become null.
        return;
    }
    next->set_resolution(m_resolution);
    m_pattern = std::move(next);
    // A running generator draws the next picture with the new pattern; the
    // picture keeps its size, which set_resolution alone changes.
}

void VideoPatternGenerator::set_resolution(
    const zor::mediadescription::VideoResolution& resolution) {
    m_log.Trace("%ux%u", resolution.width, resolution.height);
    // The picture is allocated and the media announced in Start, so a running generator has to go
    // through Stop and Start to change size.
    const bool wasRunning = running();
    if (wasRunning) {
        Stop();
    }
    m_resolution = resolution;
    m_pattern->set_resolution(resolution);
    if (wasRunning) {
        Start();
    }
}

Error VideoPatternGenerator::Start() {
    const VideoMedia& media = m_pattern->media();
    if (const Error result = m_out.OnMediaChange(media); result != Error::Success) {
        m_log.Error("Failed to send OnMediaChange, error %d", static_cast<int>(result));
        return result;
    }
    auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        m_log.Error("Start() off a dispatcher");
        return Error::NotCarriedOut;
    }
    m_timer = std::make_unique<PatternTimer>(*dispatcher, this);
    if (!m_picture.allocate(media.width, media.height)) {
        m_log.Error("Failed to allocate image");
        m_timer.reset();
        return Error::NotCarriedOut;
    }
    // 64-bit arithmetic keeps the product from overflowing: 3600 ticks give 40000000 ns.
    m_interval =
        std::chrono::nanoseconds(std::uint64_t{media.ticks_per_frame} * 1000000000ull / 90000ull);
    if (const Error result = m_out.OnStart(); result != Error::Success) {
        m_log.Error("Failed to send OnStart, error %d", static_cast<int>(result));
        m_timer.reset();
        return result;
    }
    // Armed last, so no frame can go out before OnStart has succeeded.
    m_timer->expires_from_now(m_interval);
    return Error::Success;
}

void VideoPatternGenerator::Stop() {
    m_picture.free();
    m_timer.reset();
    m_out.OnStop();
}

void VideoPatternGenerator::OnSendPatternEvent() {
    if (!m_timer || m_picture.empty()) {
        return;
    }
    m_pattern->generate(m_picture);
    YUV420Block block;
    m_picture.compose(block);
    block.time = zor::base::MonotonicNow().count();
    (void)m_out.OnFrame(&block);
    // Rearmed after the work, so the gap between frames is the interval plus the time spent on
    // drawing and sending.
    m_timer->expires_from_now(m_interval);
}

}  // namespace zor::medialib
