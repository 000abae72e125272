#pragma once

// Brings every I420 frame of the encoder chain to the configured output size
// (x and y scaled independently). Resamplers and the output image are built
// once per input/output combination; frames either go through them into the
// reused output image or pass untouched. When the size that leaves the
// filter changes while it runs (a new output resolution, or a preparation
// that failed) it restarts its output: OnStop, OnMediaChange, OnStart inside
// a media_chain_restart marker. All calls on the chain's pipeline thread.

#include "zor/log/Category.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/knowledge_consumer.h"

#include <cstdint>
#include <memory>

namespace zor::medialib {

class I420ImageScaler : public put_buffer_filter, public knowledge_consumer {
public:
    enum class Method { None, SuperSampling, Bilinear, CubicSmoothEdge, Lanczos };

    // The abstract plane scaler behind the two methods' resamplers.
    class resampler {
    public:
        virtual ~resampler() = default;
        virtual bool init(std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                          std::uint32_t destinationWidth, std::uint32_t destinationHeight,
                          std::shared_ptr<resampler_buffer_t> buffer) = 0;
        virtual bool resample(const std::uint8_t* source, std::int32_t sourceStride,
                              std::uint8_t* destination, std::int32_t destinationStride) = 0;
    };
    template <class Primitive>
    class resampler_impl;

    I420ImageScaler();
    ~I420ImageScaler() override;

    const char* GetFilterName() const override { return "I420ImageScaler"; }

    // Takes effect at the next media change or frame.
    void set_output_resolution(zor::mediadescription::VideoResolution resolution);
    // "SuperSampling" (default false).
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Drops resamplers and the output image.
    void disable();
    // Prepares for the input media and the current output resolution, or
    // disables the filter.
    void update_resolution();

    bool enabled() const { return m_enabled; }
    Method method() const { return m_method; }
    bool super_sampling() const { return m_superSampling; }

    // When false only frames wider or taller than the output are scaled.
    bool always_scale = true;

private:
    bool bypasses() const;
    Method choose(bool& fallbackPossible) const;
    bool prepare(Method method, bool logFailure);
    // The description of the frames that leave the filter now.
    VideoMedia outgoing_media() const;
    // Tells downstream of a changed outgoing description: a plain media
    // change while stopped, a marked restart while running.
    Error announce(const VideoMedia& media, bool restartWhenRunning);

    zor::log::Category& m_log;
    VideoMedia m_input;
    bool m_haveInput = false;
    VideoMedia m_announced;
    bool m_haveAnnounced = false;
    bool m_started = false;
    zor::mediadescription::VideoResolution m_current{};
    zor::mediadescription::VideoResolution m_configured{};
    yuv420_image_t m_output;
    std::unique_ptr<resampler> m_luma;
    std::unique_ptr<resampler> m_chroma;
    Method m_method = Method::None;
    bool m_superSampling = false;
    bool m_enabled = false;
};

}  // namespace zor::medialib
