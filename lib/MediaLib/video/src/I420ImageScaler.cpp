/*
 * Scales I420 frames to a configured output size and tells downstream which size and pitches to
 * expect. The configured size becomes current at a media change or at the next frame;
 * update_resolution then chooses a method and prepares resamplers and an output image, or turns
 * scaling off. OnStop releases all of that and OnStart builds it again. Frames that need no
 * scaling, or do not have the accepted input size, go on as they are.
 */
#include "zor/medialib/I420ImageScaler.h"

#include "zor/base/SettingsIO.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/mem_block.h"

#include <typeinfo>

namespace zor::medialib {

// Area averaging.
template <>
class I420ImageScaler::resampler_impl<plane_supersampler_t> : public I420ImageScaler::resampler {
public:
    bool init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t destinationWidth,
              std::uint32_t destinationHeight,
              std::shared_ptr<resampler_buffer_t> buffer) override {
        return m_sampler.init(sourceWidth, sourceHeight, destinationWidth, destinationHeight,
                              std::move(buffer));
    }
    bool resample(const std::uint8_t* source, std::int32_t sourceStride, std::uint8_t* destination,
                  std::int32_t destinationStride) override {
        return m_sampler.supersample(source, sourceStride, destination, destinationStride);
    }

private:
    plane_supersampler_t m_sampler;
};

// General resize with the interpolation given at creation.
template <>
class I420ImageScaler::resampler_impl<plane_resampler_t> : public I420ImageScaler::resampler {
public:
    explicit resampler_impl(std::int32_t interpolation) : m_interpolation(interpolation) {}
    bool init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t destinationWidth,
              std::uint32_t destinationHeight,
              std::shared_ptr<resampler_buffer_t> buffer) override {
        return m_sampler.init(sourceWidth, sourceHeight, destinationWidth, destinationHeight,
                              m_interpolation, std::move(buffer));
    }
    bool resample(const std::uint8_t* source, std::int32_t sourceStride, std::uint8_t* destination,
                  std::int32_t destinationStride) override {
        return m_sampler.resample(source, sourceStride, destination, destinationStride);
    }

private:
    // Kept from construction because the sampler takes the interpolation only at init, while the
    // common init interface has no parameter for it.
    std::int32_t m_interpolation;
    plane_resampler_t m_sampler;
};

namespace {

// 230400 pixels; choose() treats outputs up to and including this area as small.
constexpr std::uint64_t kReferenceArea = 640 * 360;

// Method::None yields null, which prepare() handles like a failed init.
std::unique_ptr<I420ImageScaler::resampler> MakeResampler(I420ImageScaler::Method method) {
    using Method = I420ImageScaler::Method;
    using General = I420ImageScaler::resampler_impl<plane_resampler_t>;
    switch (method) {
        case Method::SuperSampling:
            return std::make_unique<I420ImageScaler::resampler_impl<plane_supersampler_t>>();
        case Method::Bilinear:
            return std::make_unique<General>(kInterpolationLinear);
        case Method::CubicSmoothEdge:
            return std::make_unique<General>(kInterpolationCubicSmoothEdge);
        case Method::Lanczos:
            return std::make_unique<General>(kInterpolationLanczos);
        case Method::None:
            break;
    }
    return nullptr;
}

}  // namespace

I420ImageScaler::I420ImageScaler()
    : m_log(zor::log::Category::GetInstance("medialib.i420imagescaler")) {}

I420ImageScaler::~I420ImageScaler() = default;

void I420ImageScaler::set_output_resolution(zor::mediadescription::VideoResolution resolution) {
    // Only stored here. OnFrame notices the difference from m_current and rebuilds before it
    // handles the next frame.
    m_configured = resolution;
}

void I420ImageScaler::load_knowledge(const zor::base::SettingsIO& settings) {
    m_superSampling = settings.ReadBoolean("SuperSampling", false);
}

// A zero width or height in the output means that no scaling is wanted, as does an output equal to
// the input.
bool I420ImageScaler::bypasses() const {
    return m_current.width == 0 || m_current.height == 0 ||
           (m_current.width == m_input.width && m_current.height == m_input.height);
}

// The method of the input and output sizes; `fallbackPossible` tells whether
// a super-sampler that cannot be prepared may be replaced by the general
// resampler of the same row (the one chosen when the output is not smaller).
I420ImageScaler::Method I420ImageScaler::choose(bool& fallbackPossible) const {
    const std::uint32_t w = m_current.width;
    const std::uint32_t h = m_current.height;
    // Both sides must shrink: 1280x720 to 640x720 is not smaller and so never uses super-sampling.
    const bool smaller = w < m_input.width && h < m_input.height;
    const std::uint64_t area = std::uint64_t{w} * h;
    fallbackPossible = false;
    if (m_input.source_type == VideoMedia::SCREEN) {
        fallbackPossible = smaller;
        return smaller ? Method::SuperSampling : Method::Lanczos;
    }
    // From a 1280x720 camera, 640x360 is exactly 230400 pixels and gets super-sampling if enabled,
    // else cubic. 960x540 is 518400 pixels and gets cubic if super-sampling is enabled, else
    // bilinear.
    if (area <= kReferenceArea) {
        if (m_superSampling && smaller) {
            fallbackPossible = true;
            return Method::SuperSampling;
        }
        return Method::CubicSmoothEdge;
    }
    return m_superSampling ? Method::CubicSmoothEdge : Method::Bilinear;
}

// Builds everything in local variables and moves it into the members only once all steps
// succeeded. A failure leaves the previous state untouched, so the caller must then try another
// method or call disable().
bool I420ImageScaler::prepare(Method method, bool logFailure) {
    const std::uint32_t W = m_input.width;
    const std::uint32_t H = m_input.height;
    const std::uint32_t w = m_current.width;
    const std::uint32_t h = m_current.height;
    // Luma and chroma resamplers share ownership of this buffer. OnFrame runs them one after the
    // other, never at the same time.
    auto buffer = std::make_shared<resampler_buffer_t>();
    auto luma = MakeResampler(method);
    if (!luma || !luma->init(W, H, w, h, buffer)) {
        if (logFailure) {
            m_log.Error("Failed to init luma plane resampler");
        }
        return false;
    }
    auto chroma = MakeResampler(method);
    // One chroma resampler serves both U and V, as the two planes have the same size, half the
    // luma size in each direction.
    if (!chroma || !chroma->init(W >> 1, H >> 1, w >> 1, h >> 1, buffer)) {
        if (logFailure) {
            m_log.Error("Failed to init chroma plane resampler");
        }
        return false;
    }
    yuv420_image_t image;
    if (!image.allocate(w, h)) {
        m_log.Error("Allocation Failure");
        return false;
    }
    m_luma = std::move(luma);
    m_chroma = std::move(chroma);
    m_output.swap(image);
    m_method = method;
    m_enabled = true;
    m_log.Info("will scale from %ux%u to %ux%u", W, H, w, h);
    return true;
}

void I420ImageScaler::disable() {
    m_enabled = false;
    m_method = Method::None;
    m_output.free();
    m_luma.reset();
    m_chroma.reset();
}

// Brings the resamplers in line with m_input and m_current. It ends either with a prepared method
// or with scaling disabled, never with resamplers left from an earlier size.
void I420ImageScaler::update_resolution() {
    if (!m_haveInput || bypasses()) {
        m_log.Info("image scaling bypassed for %ux%u", m_input.width, m_input.height);
        disable();
        return;
    }
    bool fallbackPossible = false;
    const Method method = choose(fallbackPossible);
    // A failure is logged as an error only if no other method is left to try.
    if (prepare(method, !fallbackPossible)) {
        return;
    }
    if (fallbackPossible) {
        const Method general =
            m_input.source_type == VideoMedia::SCREEN ? Method::Lanczos : Method::CubicSmoothEdge;
        m_log.Info("super-sampling %ux%u to %ux%u cannot be prepared; interpolating instead",
                   m_input.width, m_input.height, m_current.width, m_current.height);
        if (prepare(general, true)) {
            return;
        }
    }
    disable();
}

// Describes the frames that OnFrame will send, so its condition has to match the one used there.
// Call it after update_resolution() or disable(), because it reads m_enabled and the strides of
// m_output.
VideoMedia I420ImageScaler::outgoing_media() const {
    VideoMedia out = m_input;
    const bool reduces = m_current.width < m_input.width || m_current.height < m_input.height;
    // Frames pass at their own size when the filter is off, and without
    // "always scale" when none of them is larger than the output.
    if (!m_enabled || (!always_scale && !reduces)) {
        return out;
    }
    out.width = m_current.width;
    out.height = m_current.height;
    out.y_pitch = static_cast<std::uint32_t>(m_output.y.stride);
    out.u_pitch = static_cast<std::uint32_t>(m_output.u.stride);
    out.v_pitch = static_cast<std::uint32_t>(m_output.v.stride);
    // Pitches include padding, so the size does too. For 640x360 with pitches 640, 320 and 320 it
    // is 360 * 640 + 640 * 180 = 345600.
    out.size = out.height * out.y_pitch + (out.u_pitch + out.v_pitch) * (out.height / 2);
    return out;
}

// Sends a media change only when the size or a pitch differs from the last one announced. While
// running, downstream is stopped and started around the change if the caller asks for it.
Error I420ImageScaler::announce(const VideoMedia& media, bool restartWhenRunning) {
    if (m_haveAnnounced && media.width == m_announced.width && media.height == m_announced.height &&
        media.y_pitch == m_announced.y_pitch && media.u_pitch == m_announced.u_pitch &&
        media.v_pitch == m_announced.v_pitch) {
        return Error::Success;
    }
    m_announced = media;
    m_haveAnnounced = true;
    if (!(m_started && restartWhenRunning)) {
        return out_pin.OnMediaChange(media);
    }
    // Lives until the function returns and so spans the stop, the media change and the start.
    media_chain_restart marker(true);
    out_pin.OnStop();
    const Error changed = out_pin.OnMediaChange(media);
    // Downstream is started again even if it refused the media; the refusal is still the error
    // returned.
    const Error started = out_pin.OnStart();
    return changed != Error::Success ? changed : started;
}

Error I420ImageScaler::OnMediaChange(IMediaPin*, const Media& media) {
    const auto& video = dynamic_cast<const VideoMedia&>(media);
    if (video.color_kind != VideoMedia::COLOR_YUV || video.pixel_format != VideoMedia::YV12) {
        return Error::MediaNotSupported;
    }
    m_input = video;
    m_haveInput = true;
    // Taking over the configured size here keeps the next OnFrame from seeing a difference and
    // preparing everything a second time.
    m_current = m_configured;
    if (bypasses()) {
        m_log.Info("image scaling bypassed for %ux%u", m_input.width, m_input.height);
        disable();
    } else {
        update_resolution();
    }
    // Recorded directly rather than through announce(), which would swallow a media change whose
    // geometry is unchanged.
    m_announced = outgoing_media();
    m_haveAnnounced = true;
    return out_pin.OnMediaChange(m_announced);
}

Error I420ImageScaler::OnStart(IMediaPin*) {
    // OnStop has released the resamplers, so a restart without a new media change must prepare
    // them here.
    update_resolution();
    // A preparation that failed here sends the input size instead of the
    // output size announced with the media change; downstream is not
    // running yet, so a media change before the start is enough.
    if (m_haveAnnounced) {
        announce(outgoing_media(), false);
    }
    m_started = true;
    return out_pin.OnStart();
}

void I420ImageScaler::OnStop(IMediaPin*) {
    disable();
    m_started = false;
    out_pin.OnStop();
}

Error I420ImageScaler::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    // A new output size takes effect before this frame is scaled, and downstream hears of it
    // before it gets the frame.
    if (m_configured != m_current) {
        m_current = m_configured;
        update_resolution();
        if (m_haveInput) {
            announce(outgoing_media(), true);
        }
    }
    auto* frame = dynamic_cast<YUV420Block*>(block);
    if (frame == nullptr) {
        return Error::MediaNotSupported;
    }
    // Without always_scale, only a frame that exceeds the output in at least one direction is
    // scaled.
    const bool larger = frame->width > m_current.width || frame->height > m_current.height;
    const bool scale = m_enabled && (always_scale || larger);
    // The resamplers read planes of the accepted size only; a frame of
    // another size goes on unscaled rather than being read past its end.
    if (!scale || frame->width != m_input.width || frame->height != m_input.height) {
        return out_pin.OnFrame(block);
    }
    if (!m_luma->resample(frame->y, static_cast<std::int32_t>(frame->y_pitch), m_output.y.data(),
                          m_output.y.stride) ||
        !m_chroma->resample(frame->u, static_cast<std::int32_t>(frame->u_pitch), m_output.u.data(),
                            m_output.u.stride) ||
        !m_chroma->resample(frame->v, static_cast<std::int32_t>(frame->v_pitch), m_output.v.data(),
                            m_output.v.stride)) {
        m_log.Error("Failed to resample");
        return Error::NotCarriedOut;
    }
    // This block exists only for the duration of the downstream call, and the next scaled frame
    // overwrites m_output. The incoming block itself is not changed.
    YUV420Block out;
    MemCopyUserFlags(&out, block);
    m_output.compose(out);
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
