#include "zor/medialib/ResolutionPolicy.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "zor/medialib/H264Option.h"

namespace zor::medialib {

using zor::mediadescription::VideoResolution;

namespace {

std::uint64_t Area(const VideoResolution& s) {
    return std::uint64_t{s.width} * s.height;
}

std::uint32_t Macroblocks(const VideoResolution& s) {
    return ((s.width + 15) / 16) * ((s.height + 15) / 16);
}

bool IsInvalid(const AspectRatio& a) {
    return a.horizontal == 0 || a.vertical == 0;
}

AspectRatio Transposed(const AspectRatio& a) {
    return {a.vertical, a.horizontal};
}

CodecVideoResolutions Transposed(CodecVideoResolutions ladder) {
    for (auto& r : ladder) {
        std::swap(r.width, r.height);
    }
    return ladder;
}

const CodecVideoResolutions kAvc16x9 = {
    {3840, 2160, 30, 4200000, 0}, {2560, 1440, 30, 3200000, 0}, {2048, 1152, 30, 2550000, 0},
    {1920, 1080, 30, 2300000, 0}, {1280, 720, 30, 1340000, 0},  {1168, 656, 30, 1210000, 0},
    {1088, 612, 30, 1100000, 0},  {1024, 576, 30, 1000000, 0},  {960, 540, 30, 910000, 0},
    {848, 476, 30, 760000, 0},    {768, 432, 30, 650000, 0},    {704, 396, 30, 570000, 0},
    {640, 360, 30, 525000, 0},
};

const CodecVideoResolutions kAvc4x3 = {
    {2048, 1536, 30, 3000000, 0}, {1920, 1440, 30, 2800000, 0}, {1280, 960, 30, 1600000, 0},
    {1088, 816, 30, 1350000, 0},  {1024, 768, 30, 1250000, 0},  {960, 720, 30, 1150000, 0},
    {896, 672, 30, 1000000, 0},   {832, 624, 30, 900000, 0},    {768, 576, 30, 800000, 0},
    {704, 528, 30, 700000, 0},    {640, 480, 30, 600000, 0},    {576, 432, 30, 500000, 0},
    {512, 384, 30, 450000, 0},
};

const CodecVideoResolutions kAvc3x2 = {
    {3000, 2000, 30, 4000000, 0}, {2736, 1824, 30, 3700000, 0}, {2560, 1700, 30, 3500000, 0},
    {2160, 1440, 30, 3000000, 0}, {1920, 1280, 30, 2600000, 0}, {1440, 960, 30, 1900000, 0},
    {1280, 854, 30, 1600000, 0},  {1152, 768, 30, 1350000, 0},  {960, 640, 30, 1050000, 0},
    {720, 480, 30, 700000, 0},
};

const CodecVideoResolutions kUc16x9 = {
    {1920, 1080, 30, 2500000, 4000000}, {1280, 720, 30, 1350000, 2500000},
    {960, 540, 30, 1200000, 2000000},   {848, 480, 30, 900000, 1500000},
    {640, 360, 30, 500000, 800000},     {480, 270, 15, 300000, 450000},
    {424, 240, 15, 200000, 350000},     {320, 180, 15, 100000, 250000},
};

const CodecVideoResolutions kUc4x3 = {
    {1280, 960, 30, 2000000, 2500000}, {960, 720, 30, 1500000, 2000000},
    {640, 480, 30, 800000, 1500000},   {480, 360, 15, 350000, 500000},
    {320, 240, 15, 200000, 300000},
};

std::vector<CaptureResolution> Sizes(const CodecVideoResolutions& ladder) {
    std::vector<CaptureResolution> out;
    for (const auto& r : ladder) {
        out.emplace_back(r.size(), 30);
    }
    return out;
}

// The ladder a ratio selects from the 16:9, 4:3 and 3:2 tables (3:2 none:
// the custom ladder then).
CodecVideoResolutions ChooseLadder(const AspectRatio& aspect, const CodecVideoResolutions& wide,
                                   const CodecVideoResolutions& four_three,
                                   const CodecVideoResolutions* three_two) {
    if (IsInvalid(aspect) || aspect == AspectRatio::R16_9) {
        return wide;
    }
    if (aspect == AspectRatio::R9_16) {
        return Transposed(wide);
    }
    if (aspect == AspectRatio::R4_3) {
        return four_three;
    }
    if (aspect == AspectRatio::R3_4) {
        return Transposed(four_three);
    }
    if (three_two != nullptr && aspect == AspectRatio::R3_2) {
        return *three_two;
    }
    if (three_two != nullptr && aspect == AspectRatio::R2_3) {
        return Transposed(*three_two);
    }
    return ResolutionPolicy::custom_aspect_ratio_resolutions(aspect, wide.front());
}

}  // namespace

const std::vector<CaptureResolution> H264_16X9_RESOLUTIONS = Sizes(kAvc16x9);
const std::vector<CaptureResolution> H264_4X3_RESOLUTIONS = Sizes(kAvc4x3);
const std::vector<CaptureResolution> H264_3X2_RESOLUTIONS = Sizes(kAvc3x2);
const std::vector<CaptureResolution> H264_STACKED_2X3_RESOLUTIONS = {{640, 960, 30},
                                                                     {320, 480, 30}};

std::string codec_aspect_ratio(const std::string& base, const AspectRatio& aspect) {
    return base + "." + std::to_string(aspect.horizontal) + "x" + std::to_string(aspect.vertical);
}

// ResolutionPolicy

ResolutionPolicy::ResolutionPolicy(std::string name, double performance_factor,
                                   const AspectRatio& aspect)
    : m_name(std::move(name)), m_factor(performance_factor), m_aspect(aspect) {}

std::uint32_t ResolutionPolicy::macroblocks(const VideoResolution& size) const {
    return Macroblocks(size);
}

std::uint32_t ResolutionPolicy::mbps(const CaptureResolution& size) const {
    return macroblocks(size) * size.frame_rate;
}

std::uint32_t ResolutionPolicy::mbps(const CaptureResolution& size,
                                     std::uint32_t frame_rate) const {
    return macroblocks(size) * frame_rate;
}

const CodecVideoResolution& ResolutionPolicy::smallest() const {
    // Only a policy built on an empty custom ladder has no rung.
    static const CodecVideoResolution kNone{};
    return m_ladder.empty() ? kNone : m_ladder.back();
}

CaptureResolution ResolutionPolicy::max_codec_resolution() const {
    return m_ladder.empty() ? CaptureResolution{} : m_ladder.front().capture();
}

CaptureResolution ResolutionPolicy::min_codec_resolution() const {
    return smallest().capture();
}

CaptureResolution ResolutionPolicy::initial_resolution() const {
    if (m_ladder.empty()) {
        return {};
    }
    const std::size_t at = std::clamp<std::size_t>(m_initial, 1, m_ladder.size());
    return {m_ladder[at - 1].size(), 15};
}

void ResolutionPolicy::update_initial_resolution() {
    m_initial = m_ladder.size();
    for (std::size_t i = m_ladder.size(); i > 0; --i) {
        if (m_ladder[i - 1].width >= 720 && m_ladder[i - 1].height >= 720) {
            m_initial = i;
            return;
        }
    }
}

bool ResolutionPolicy::below_floor(const VideoResolution& size) const {
    const auto& floor = smallest();
    const std::uint64_t a = Area(size);
    const std::uint64_t f = Area(floor);
    return !(a > f || (a == f && size.width >= floor.width));
}

bool ResolutionPolicy::aspect_gate(const VideoResolution& size) const {
    return IsInvalid(m_aspect) || m_aspect == AspectRatio(GetAspectRatio(size));
}

void ResolutionPolicy::update_frame_rates(const AvailableCaptureResolutions& modes,
                                          std::uint32_t max_frame_rate) {
    CodecVideoResolutions kept;
    for (const auto& rung : m_ladder) {
        const std::uint64_t area = Area(rung);
        std::uint32_t camera = 0;
        for (const auto& mode : modes) {
            const std::uint64_t m = std::uint64_t{mode.width} * mode.height;
            if (!(m > area || (m == area && mode.width >= rung.width))) {
                break;
            }
            camera = std::max(camera, mode.max_frame_rate);
        }
        if (camera == 0) {
            continue;
        }
        CodecVideoResolution r = rung;
        r.frame_rate = std::min({rung.frame_rate, camera, max_frame_rate});
        kept.push_back(r);
    }
    if (kept.empty() && !m_ladder.empty()) {
        // The callers need some size to send: the smallest rung stays.
        CodecVideoResolution r = m_ladder.back();
        if (max_frame_rate != 0) {
            r.frame_rate = std::min(r.frame_rate, max_frame_rate);
        }
        kept.push_back(r);
    }
    m_ladder = std::move(kept);
    update_initial_resolution();
}

CaptureResolution ResolutionPolicy::camera_restriction(
    const AvailableCaptureResolutions& modes) const {
    for (const auto& rung : m_ladder) {
        for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
            if (it->width >= rung.width && it->height >= rung.height) {
                return {rung.size(), std::min(rung.frame_rate, it->max_frame_rate)};
            }
        }
    }
    return smallest().capture();
}

CaptureResolution ResolutionPolicy::performance_restriction(const CaptureResolution& current,
                                                            double capacity) const {
    const double budget = capacity * m_factor;
    if (aspect_gate(current) &&
        static_cast<double>(macroblocks(current)) * current.frame_rate <= budget &&
        !below_floor(current)) {
        return current;
    }
    for (const auto& rung : m_ladder) {
        if (Area(rung) <= Area(current) && rung.frame_rate <= current.frame_rate &&
            static_cast<double>(macroblocks(rung)) * 15 <= budget) {
            return rung.capture();
        }
    }
    return smallest().capture();
}

CaptureResolution ResolutionPolicy::capability_restriction(
    const CaptureResolution& current, const std::shared_ptr<CodecOption>&) const {
    return current;
}

CaptureResolution ResolutionPolicy::capability_restriction(const CaptureResolution& current,
                                                           std::uint32_t max_fs,
                                                           std::uint32_t max_mbps) const {
    const std::uint64_t mbs = macroblocks(current);
    if (aspect_gate(current) && mbs <= max_fs && mbs * current.frame_rate <= max_mbps &&
        !below_floor(current)) {
        return current;
    }
    for (const auto& rung : m_ladder) {
        const std::uint64_t r = macroblocks(rung);
        if (Area(rung) <= Area(current) && r <= max_fs) {
            const std::uint32_t f = std::min(current.frame_rate, rung.frame_rate);
            if (r * f <= max_mbps) {
                return {rung.size(), f};
            }
        }
    }
    return smallest().capture();
}

CaptureResolution ResolutionPolicy::bitrate_restriction(const CaptureResolution& current,
                                                        std::uint32_t bits_per_second,
                                                        std::uint32_t frame_rate) const {
    if (aspect_gate(current) &&
        bitrate(current.width, current.height, current.frame_rate) <= bits_per_second &&
        !below_floor(current)) {
        return current;
    }
    const AspectRatio shape = GetAspectRatio(current).display();
    const bool same_shape =
        !IsInvalid(m_aspect) && (m_aspect == shape || m_aspect == Transposed(shape));
    if (same_shape) {
        for (const auto& rung : m_ladder) {
            if (Area(rung) > Area(current)) {
                continue;
            }
            const std::uint32_t f =
                frame_rate != 0 ? frame_rate : std::min(current.frame_rate, rung.frame_rate);
            const std::uint64_t estimate = rung.bitrate != 0 && rung.frame_rate != 0
                                               ? std::uint64_t{rung.bitrate} * f / rung.frame_rate
                                               : bitrate(rung.width, rung.height, f);
            if (estimate <= bits_per_second) {
                return {rung.size(), f};
            }
        }
    }
    return smallest().capture();
}

CaptureResolution ResolutionPolicy::request_restriction(const CaptureResolution& current,
                                                        const VideoResolution& box,
                                                        std::uint32_t max_pixels,
                                                        std::uint32_t max_frame_rate) const {
    const auto fits = [&box](const VideoResolution& s) {
        return s.width <= box.width && s.height <= box.height;
    };
    if (aspect_gate(current) && fits(current) && Area(current) <= max_pixels &&
        !below_floor(current)) {
        return {current.size(), std::min(current.frame_rate, max_frame_rate)};
    }
    if (!IsInvalid(m_aspect)) {
        const std::uint64_t a = m_aspect.horizontal;
        const std::uint64_t b = m_aspect.vertical;
        const std::uint64_t w = box.width & ~1u;
        const std::uint64_t h = box.height & ~1u;
        VideoResolution fitted;
        if (w != 0 && h != 0) {
            if (w * b == h * a) {
                fitted = box;
            } else if (h * a < w * b) {
                fitted = {static_cast<std::uint32_t>((h * a / b) & ~1ull),
                          static_cast<std::uint32_t>(h)};
            } else {
                fitted = {static_cast<std::uint32_t>(w),
                          static_cast<std::uint32_t>((w * b / a) & ~1ull)};
            }
        }
        if (Area(fitted) <= max_pixels && Area(fitted) <= Area(current) && !below_floor(fitted)) {
            return {fitted, std::min(current.frame_rate, max_frame_rate)};
        }
    }
    for (const auto& rung : m_ladder) {
        if (Area(rung) <= Area(current) && Area(rung) <= max_pixels && fits(rung)) {
            return {rung.size(), std::min({rung.frame_rate, current.frame_rate, max_frame_rate})};
        }
    }
    return smallest().capture();
}

CodecVideoResolution ResolutionPolicy::max_incoming_resolution(double capacity,
                                                               std::uint32_t bitrate_kbps,
                                                               VideoResolution maximum,
                                                               std::uint32_t max_frame_rate) const {
    const auto& floor = smallest();
    const std::uint64_t limit = Area(maximum);
    if (limit < Area(floor) || (limit == Area(floor) && floor.width > maximum.width)) {
        return floor;
    }
    const double budget = std::trunc(capacity * m_factor);
    const std::uint64_t available64 = std::uint64_t{bitrate_kbps} * 1000;
    const auto available = static_cast<std::uint32_t>(std::min<std::uint64_t>(available64, ~0u));
    for (const auto& rung : m_ladder) {
        const std::uint32_t f = std::min(rung.frame_rate, max_frame_rate);
        std::uint64_t br = rung.bitrate;
        if (rung.frame_rate > max_frame_rate || rung.bitrate == 0) {
            br = bitrate(rung.width, rung.height, f);
        }
        std::uint64_t max_br = rung.max_bitrate;
        if (f != rung.frame_rate || rung.max_bitrate == 0) {
            max_br = static_cast<std::uint64_t>(static_cast<double>(br) * 1.1);
        }
        if (max_br <= available64 && static_cast<double>(macroblocks(rung)) * f <= budget &&
            Area(rung) >= limit) {
            return {maximum, f, available, available};
        }
    }
    return {floor.size(), std::min(floor.frame_rate, max_frame_rate), available, available};
}

CaptureResolution ResolutionPolicy::screen_resolution_by_macroblocks(
    std::uint32_t budget, double factor, const CaptureResolution& current) {
    const std::uint32_t mbs = Macroblocks(current);
    const double allowed = budget * factor;
    if (budget == 0 || mbs <= allowed) {
        return current;
    }
    const double scale = std::sqrt(allowed / mbs);
    const auto w = static_cast<std::uint32_t>(current.width * scale) & ~15u;
    const auto h = static_cast<std::uint32_t>(current.height * scale) & ~15u;
    return {w, h, current.frame_rate};
}

CodecVideoResolutions ResolutionPolicy::custom_aspect_ratio_resolutions(
    const AspectRatio& aspect, const CodecVideoResolution& top) {
    const AspectRatio shape = IsInvalid(aspect) ? AspectRatio::R16_9 : aspect;
    const std::uint64_t big = std::max(shape.horizontal, shape.vertical);
    const std::uint64_t small = std::min(shape.horizontal, shape.vertical);
    CodecVideoResolutions ladder;
    if (top.width < 65) {
        return ladder;
    }
    const std::uint64_t top_area = Area(top);
    const float base = static_cast<float>(top.frame_rate) * (static_cast<float>(top_area) / 256.0f);
    for (std::int64_t w = top.width; w >= 65; w -= 64) {
        const auto h = static_cast<std::uint32_t>((small * w / big) & ~7ull);
        const std::uint32_t fps = w <= 500 ? 15 : top.frame_rate;
        const std::uint64_t area = static_cast<std::uint64_t>(w) * h;
        if (area > top_area || fps > top.frame_rate) {
            continue;
        }
        const float rate = static_cast<float>(fps) * (static_cast<float>(area) / 256.0f);
        const float share = base > 0 ? rate / base : 0.0f;
        ladder.emplace_back(
            static_cast<std::uint32_t>(w), h, fps,
            static_cast<std::uint32_t>(static_cast<float>(top.bitrate) * share),
            static_cast<std::uint32_t>(static_cast<float>(top.max_bitrate) * share));
    }
    if (shape.horizontal < shape.vertical) {
        ladder = Transposed(std::move(ladder));
    }
    return ladder;
}

// H264ResolutionPolicy

H264ResolutionPolicy::H264ResolutionPolicy(const std::string& base, const AspectRatio& aspect,
                                           double factor)
    : ResolutionPolicy(codec_aspect_ratio(base, aspect), factor, aspect) {}

std::uint32_t H264ResolutionPolicy::formula_bitrate(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t frame_rate) {
    float e = 0.0f;
    if (frame_rate != 0) {
        const float fps = static_cast<float>(frame_rate);
        const float lf = std::log(30.0f / fps) * fps;
        e = static_cast<float>(0.5 * static_cast<double>(lf) + fps);
    }
    const float x = static_cast<float>(std::uint64_t{width} * height) * e;
    if (x <= 0.0f) {
        return 0;
    }
    const double xd = x;
    const double result = (0.3 - 0.0152 * std::log(xd)) * xd + 0.5;
    // The formula falls below zero for pictures far beyond any ladder.
    if (result <= 0.0) {
        return 0;
    }
    return result >= 4294967295.0 ? ~0u : static_cast<std::uint32_t>(result);
}

std::uint32_t H264ResolutionPolicy::bitrate(std::uint32_t width, std::uint32_t height,
                                            std::uint32_t frame_rate) const {
    return formula_bitrate(width, height, frame_rate);
}

CaptureResolution H264ResolutionPolicy::max_resolution_by_aspect_ratio(
    const CaptureResolution& current) const {
    const AspectRatio shape = GetAspectRatio(current).display();
    const std::vector<CaptureResolution>* list = &H264_16X9_RESOLUTIONS;
    if (shape == AspectRatio::R2_3) {
        list = &H264_STACKED_2X3_RESOLUTIONS;
    } else if (shape == AspectRatio::R3_2) {
        list = &H264_3X2_RESOLUTIONS;
    } else if (shape == AspectRatio::R4_3) {
        list = &H264_4X3_RESOLUTIONS;
    }
    return {list->front().size(), 30};
}

// H264AVCResolutionPolicy

H264AVCResolutionPolicy::H264AVCResolutionPolicy(const AspectRatio& aspect)
    : H264ResolutionPolicy("h264", aspect, 1.0) {
    m_ladder = ChooseLadder(aspect, kAvc16x9, kAvc4x3, &kAvc3x2);
    update_initial_resolution();
}

CaptureResolution H264AVCResolutionPolicy::capability_restriction(
    const CaptureResolution& current, const std::shared_ptr<CodecOption>& option) const {
    if (!option) {
        return current;
    }
    const auto& h264 = dynamic_cast<const H264Option&>(*option);
    return ResolutionPolicy::capability_restriction(current, h264.parameters.max_fs(),
                                                    h264.parameters.max_mbps());
}

CaptureResolution H264AVCResolutionPolicy::screen_resolution_by_macroblocks(
    std::uint32_t budget, const CaptureResolution& current) {
    return ResolutionPolicy::screen_resolution_by_macroblocks(budget, 1.0, current);
}

// H264UCResolutionPolicy

H264UCResolutionPolicy::H264UCResolutionPolicy(const AspectRatio& aspect)
    : ResolutionPolicy(codec_aspect_ratio("h264.uc", aspect), 1.0 / 0.42, aspect) {
    m_ladder = ChooseLadder(aspect, kUc16x9, kUc4x3, nullptr);
    update_initial_resolution();
}

std::uint32_t H264UCResolutionPolicy::bitrate(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t frame_rate) const {
    for (const auto& rung : m_ladder) {
        if (rung.width <= width && rung.height <= height) {
            return rung.frame_rate != 0 ? static_cast<std::uint32_t>(std::uint64_t{frame_rate} *
                                                                     rung.bitrate / rung.frame_rate)
                                        : 0;
        }
    }
    return 0;
}

CodecVideoResolution H264UCResolutionPolicy::max_incoming_resolution(
    double capacity, std::uint32_t bitrate_kbps, VideoResolution maximum,
    std::uint32_t max_frame_rate) const {
    CodecVideoResolution r =
        ResolutionPolicy::max_incoming_resolution(capacity, bitrate_kbps, maximum, max_frame_rate);
    if (r.width < 1280) {
        r.height = (r.width / 4) * 3;
    }
    return r;
}

// Free functions

std::unique_ptr<ResolutionPolicy> codec_resolution_policy(PayloadClass cls,
                                                          std::shared_ptr<CodecOption>,
                                                          const AspectRatio& aspect) {
    switch (cls) {
        case PayloadClass::H264:
        case PayloadClass::H264_SVC:
            return std::make_unique<H264AVCResolutionPolicy>(aspect);
        case PayloadClass::H264UC:
            return std::make_unique<H264UCResolutionPolicy>(aspect);
        default:
            return nullptr;
    }
}

std::uint32_t codec_resolution_bitrate(PayloadClass cls, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t frame_rate) {
    switch (cls) {
        case PayloadClass::H264:
        case PayloadClass::H264_SVC:
        case PayloadClass::H264UC:
            return std::max<std::uint32_t>(
                H264ResolutionPolicy::formula_bitrate(width, height, frame_rate), 320000);
        default:
            return 100000000;
    }
}

std::uint32_t codec_resolution_bitrate(PayloadClass cls, const CaptureResolution& size) {
    return codec_resolution_bitrate(cls, size.width, size.height, size.frame_rate);
}

}  // namespace zor::medialib
