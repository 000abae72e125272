/*
 * Passes video pictures on to out_pin and fills gaps when they stop coming. Each accepted picture
 * pushes a timer out by kStallTimeout; if it runs out, the timer's routine sends a substitute and
 * re-arms itself with m_repeat. The substitute is either black or the last picture with its colour
 * fading step by step. OnMediaChange has to supply the size and frame time before OnStart, which
 * allocates the picture and the timer, and OnStop takes them down again.
 */
#include "zor/medialib/VideoFreezer.h"

#include "zor/base/SettingsIO.h"
#include "zor/base/Timer.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/platform/AlignedMemory.h"
#include "zor/platform/SignalPrimitives.h"

#include <functional>
#include <sstream>

namespace zor::medialib {
namespace {

// Y, U and V of black in video range, where luma 16 is black and chroma 128 is neutral.
const std::uint8_t kBlack[3] = {16, 128, 128};

using CallbackTimer = zor::base::function_timer<std::function<void()>>;

}  // namespace

// The work planes come from AlignedMalloc32f, so they must go back through the matching free and
// not through delete.
void VideoFreezer::FloatDeleter::operator()(float* p) const {
    zor::platform::AlignedFree(p);
}

const char* VideoFreezer::ModeName(Mode mode) {
    switch (mode) {
        case PASS_THRU:
            return "pass-thru";
        case SEND_BLACK_FRAMES:
            return "send-black_frames";
        case SEND_FROZEN_VIDEO:
            return "send-frozen_video";
    }
    return "<unknown_mode>";
}

VideoFreezer::VideoFreezer() : m_log(zor::log::Category::GetInstance("medialib.video.freezer")) {}

VideoFreezer::~VideoFreezer() {
    m_timer.reset();  // before the picture its routine reads
}

// Changes only the requested mode. OnMediaChange looks at it at once, but frames and timer
// routines follow m_active, which OnStart copies from it, so a running stream keeps its mode until
// the next start.
void VideoFreezer::set_mode(Mode mode) {
    m_log.Trace("set_mode: %s", ModeName(mode));
    m_mode = mode;
}

// The setting can select only frozen video or pass-through, with pass-through as the default.
// Black frames have to be requested through set_mode.
void VideoFreezer::load_knowledge(const zor::base::SettingsIO& settings) {
    set_mode(settings.ReadBoolean(settingkeys::ENABLE_FREEZER, false) ? SEND_FROZEN_VIDEO
                                                                      : PASS_THRU);
}

Error VideoFreezer::OnMediaChange(IMediaPin*, const Media& media) {
    if (m_mode == PASS_THRU) {
        m_log.Trace("filter is disabled");
        return out_pin.OnMediaChange(media);
    }
    const auto* video = dynamic_cast<const VideoMedia*>(&media);
    if (video == nullptr) {
        m_log.Error("Video media expected");
        return Error::MediaNotSupported;
    }
    // Zero sizes or a zero frame time would leave nothing to allocate or no repeat interval, and
    // the code below handles planar 4:2:0 pictures only.
    if (video->ticks_per_frame == 0 || video->width == 0 || video->height == 0 ||
        video->color_kind != VideoMedia::COLOR_YUV || video->pixel_format != VideoMedia::YV12) {
        m_log.Error("wrong video media");
        return Error::MediaNotSupported;
    }
    const Error result = out_pin.OnMediaChange(media);
    if (result != Error::Success) {
        m_log.Error("Downstream filter returned %u from OnMediaChange()",
                    static_cast<unsigned>(result));
        return result;
    }
    // Stored only after downstream has agreed, so a refused format leaves the previous one in
    // place. In pass-through mode m_media is not updated at all.
    m_media = *video;
    if (m_log.IsEnabledFor(zor::log::Priority::Info)) {
        std::ostringstream text;
        m_media.Write(text);
        m_log.Info("media: %s", text.str().c_str());
    }
    return Error::Success;
}

// Everything is prepared in locals and moved into the members only after downstream has started.
// An early return therefore leaves the members as they were.
Error VideoFreezer::start_substituting(bool frozen) {
    m_log.Trace("starting in \"%s\" mode, %ux%u", ModeName(m_active), m_media.width,
                m_media.height);
    yuv420_image_t picture;
    if (!picture.allocate(m_media.width, m_media.height)) {
        m_log.Error("Failed to allocate image");
        return Error::ResourceFailure;
    }
    FloatPlane workU;
    FloatPlane workV;
    if (frozen) {
        // 4:2:0 chroma is halved in both directions: 640x480 needs 320 * 240 = 76800 floats for
        // each of the two planes. Black mode needs no work planes, since its picture is painted
        // once here and then sent unchanged.
        const std::uint32_t count = (m_media.width / 2) * (m_media.height / 2);
        workU.reset(zor::platform::AlignedMalloc32f(count));
        workV.reset(zor::platform::AlignedMalloc32f(count));
        if (!workU || !workV) {
            m_log.Error("Failed to allocate memory for intermediate plane");
            return Error::ResourceFailure;
        }
    } else if (!picture.fill(kBlack, 0, 0, m_media.width, m_media.height)) {
        m_log.Error("Failed to fill image");
        return Error::NotCarriedOut;
    }
    // The timer runs on the dispatcher of the calling thread. Without one m_timer stays empty:
    // frames still pass through, but no substitutes are sent.
    auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    std::unique_ptr<zor::base::Timer> timer;
    if (dispatcher != nullptr) {
        // The routine captures this, which is why the timer has to be destroyed before the object
        // and the picture it uses.
        std::function<void()> routine = frozen
                                            ? std::function<void()>([this] { send_frozen_frame(); })
                                            : std::function<void()>([this] { send_black_frame(); });
        timer = std::make_unique<CallbackTimer>(*dispatcher, std::move(routine));
    } else {
        m_log.Warn("started off a dispatcher: no substitute pictures");
    }
    const Error result = out_pin.OnStart();
    if (result != Error::Success) {
        m_log.Error("Downstream filter returned %u from OnStart()", static_cast<unsigned>(result));
        return result;
    }
    // Unsigned 32-bit, as the 90 kHz tick count is.
    m_repeat = std::chrono::milliseconds(m_media.ticks_per_frame * 10000u / 90000u);
    m_timer = std::move(timer);
    m_picture.swap(picture);
    m_workU = std::move(workU);
    m_workV = std::move(workV);
    return Error::Success;
}

Error VideoFreezer::OnStart(IMediaPin*) {
    // Fixes the mode for this run, so a later set_mode cannot make the timer routine use buffers
    // that were never allocated.
    m_active = m_mode;
    switch (m_active) {
        case SEND_FROZEN_VIDEO:
            return start_substituting(true);
        case SEND_BLACK_FRAMES:
            return start_substituting(false);
        case PASS_THRU:
            m_log.Trace("filter is disabled");
            return out_pin.OnStart();
    }
    m_log.Error("Unknown mode specified");
    return Error::NotCarriedOut;
}

void VideoFreezer::OnStop(IMediaPin*) {
    // The timer goes first because its routine reads the picture and the work planes freed below.
    m_timer.reset();
    out_pin.OnStop();
    m_workU.reset();
    m_workV.reset();
    m_picture.free();
}

Error VideoFreezer::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        m_log.Error("Frame is null");
        return Error::InvalidInput;
    }
    if (m_active == PASS_THRU) {
        m_timer.reset();
        return out_pin.OnFrame(block);
    }
    if (m_active != SEND_FROZEN_VIDEO && m_active != SEND_BLACK_FRAMES) {
        m_log.Error("Unknown mode specified");
        return Error::NotCarriedOut;
    }
    // The live frame goes downstream before it is examined. In frozen mode a frame of the wrong
    // kind or size thus returns an error even though downstream has already received it.
    const Error result = out_pin.OnFrame(block);
    if (m_active == SEND_FROZEN_VIDEO) {
        const auto* frame = dynamic_cast<const YUV420Block*>(block);
        if (frame == nullptr) {
            m_log.Error("Frame is not YUV420");
            return Error::MediaNotSupported;
        }
        // The copy gets only pointers and pitches, so the sizes must match before it reads the
        // planes.
        if (frame->width != m_media.width || frame->height != m_media.height) {
            m_log.Error("memblock size is different from video_media size");
            return Error::MediaNotSupported;
        }
        // Also restores full colour after a gap, because fading works directly on m_picture. It
        // comes before the timer is armed, so a substitute starts from the newest picture.
        if (!m_picture.copy_from(frame->y, frame->u, frame->v,
                                 static_cast<std::int32_t>(frame->y_pitch),
                                 static_cast<std::int32_t>(frame->u_pitch),
                                 static_cast<std::int32_t>(frame->v_pitch))) {
            m_log.Error("Failed to copy image");
            return Error::NotCarriedOut;
        }
    }
    if (accepted(result)) {
        // Each accepted frame moves the deadline on. A refused one does not touch the timer, so a
        // deadline set earlier still stands.
        if (m_timer) {
            m_timer->expires_from_now(std::chrono::nanoseconds(kStallTimeout));
        }
    } else {
        m_log.Error("Downstream filter returned %u from OnFrame()", static_cast<unsigned>(result));
    }
    return result;
}

// One quarter of the way to neutral grey: ((x - 128) * 0.75 + 128), kept
// in 0..255 and cut toward zero, through the float work plane.
bool VideoFreezer::fade(image_plane_t& plane, float* work) {
    if (work == nullptr || !plane.pixels) {
        m_log.Error("Failed to convert image plane to intermediate plane, error %d",
                    static_cast<int>(zor::platform::kSignalNullPointer));
        return false;
    }
    const std::uint32_t w = plane.width;
    for (std::uint32_t r = 0; r < plane.height; ++r) {
        const std::uint8_t* in = plane.data() + std::ptrdiff_t(r) * plane.stride;
        // The work plane is packed with w floats to a row, while the pixel rows are stride bytes
        // apart, so the two offsets differ.
        float* f = work + std::ptrdiff_t(r) * w;
        for (std::uint32_t c = 0; c < w; ++c) {
            // A value of 200 becomes 182 and then 168 on the next pass. Because of the cut, values
            // above 128 end at 128, while those that start below 125 stop at 125.
            float v = static_cast<float>(in[c]);
            v -= 128.0f;
            v *= 0.75f;
            v += 128.0f;
            f[c] = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        }
    }
    for (std::uint32_t r = 0; r < plane.height; ++r) {
        std::uint8_t* out = plane.data() + std::ptrdiff_t(r) * plane.stride;
        const float* f = work + std::ptrdiff_t(r) * w;
        for (std::uint32_t c = 0; c < w; ++c) {
            out[c] = static_cast<std::uint8_t>(f[c]);
        }
    }
    return true;
}

Error VideoFreezer::send_picture() {
    // The block lives on the stack, so its address is valid only until OnFrame returns. Sending
    // straight to out_pin bypasses this class's own OnFrame, so a substitute is not copied back
    // into m_picture.
    YUV420Block block;
    m_picture.compose(block);
    return out_pin.OnFrame(&block);
}

void VideoFreezer::send_frozen_frame() {
    if (m_active == PASS_THRU) {
        return;
    }
    // Only chroma is faded, so brightness stays while colour drains away. The effect builds up:
    // after three substitutes about 42 percent of the colour is left. Even the first one has been
    // faded once.
    if (!fade(m_picture.u, m_workU.get()) || !fade(m_picture.v, m_workV.get())) {
        return;
    }
    // The repeat goes on only while downstream accepts. After a refusal the series ends, and the
    // next accepted live frame arms the timer again.
    if (accepted(send_picture()) && m_timer) {
        m_timer->expires_from_now(std::chrono::nanoseconds(m_repeat));
    }
}

void VideoFreezer::send_black_frame() {
    if (m_active == PASS_THRU) {
        return;
    }
    // Nothing is prepared here, because the picture was filled at start and black mode never
    // copies live frames into it. Re-arming follows the same rule as for frozen video.
    if (accepted(send_picture()) && m_timer) {
        m_timer->expires_from_now(std::chrono::nanoseconds(m_repeat));
    }
}

}  // namespace zor::medialib
