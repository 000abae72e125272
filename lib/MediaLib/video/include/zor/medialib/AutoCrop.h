#pragma once

#include <atomic>
#include <cstdint>

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Cuts the centre of every picture to 4:3 or 16:9 by moving plane pointers;
// no pixel is copied. A new mode takes effect at the next picture, which
// restarts the chain below when the size leaving the filter changes.
class AutoCrop : public filter_with_out_pin<filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                                            PutBufferOutputPin> {
public:
    enum Mode : std::int32_t { OFF = 0, CROP_4_3 = 1, CROP_16_9 = 2 };

    AutoCrop();

    const char* GetFilterName() const override { return "AutoCrop"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Any thread.
    void set_mode(Mode mode);
    Mode get_mode() const { return static_cast<Mode>(m_mode.load()); }

    // The size frames leave with; media thread.
    zor::mediadescription::VideoResolution get_crop_size() const { return m_crop; }

private:
    void update_configuration();
    VideoMedia cropped_media() const;

    zor::log::Category& m_log;
    std::atomic<std::int32_t> m_mode{OFF};
    std::atomic<bool> m_reconfigure{false};
    VideoMedia m_media;
    zor::mediadescription::VideoResolution m_crop;
    bool m_started = false;
};

}  // namespace zor::medialib
