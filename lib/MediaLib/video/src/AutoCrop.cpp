/*
 * Crops pictures to a centred 4:3 or 16:9 area on their way to the output pin, without copying
 * pixels. OnMediaChange records the incoming size and announces the cropped one, and OnFrame sends
 * on a block header whose plane pointers are moved into the incoming picture. A mode change is
 * only noted by set_mode; the next OnFrame works out the new crop and, when the size differs,
 * restarts the consumers before sending the picture.
 */
#include "zor/medialib/AutoCrop.h"

#include <algorithm>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

using zor::mediadescription::VideoResolution;

AutoCrop::AutoCrop() : m_log(zor::log::Category::GetInstance("medialib.autocrop")) {}

// The mode is stored before the flag, so a frame that finds the flag set also reads the new mode.
void AutoCrop::set_mode(Mode mode) {
    FlfTrace trace(m_log, "set_mode", "%d", static_cast<int>(mode));
    m_mode.store(mode);
    m_reconfigure.store(true);
}

// Needs m_media to hold the current input size. A mode other than the two crops makes m_crop the
// full input size.
void AutoCrop::update_configuration() {
    const VideoResolution in{m_media.width, m_media.height};
    const std::int32_t mode = m_mode.load();
    if (mode == CROP_4_3 || mode == CROP_16_9) {
        m_crop = mode == CROP_4_3 ? find_crop_dimensions(in, 4, 3, 3, 4)
                                  : find_crop_dimensions(in, 16, 9, 3, 4);
        m_log.Debug("%s%ux%u=>%ux%u", mode == CROP_4_3 ? "AutoCrop 4:3 " : "AutoCrop 16:9 ",
                    in.width, in.height, m_crop.width, m_crop.height);
    } else {
        m_crop = in;
        m_log.Debug("AutoCrop is OFF");
    }
}

VideoMedia AutoCrop::cropped_media() const {
    VideoMedia out = m_media;
    out.width = m_crop.width;
    out.height = m_crop.height;
    return out;
}

// Media that is not video passes through untouched and leaves the remembered size and crop as they
// were.
Error AutoCrop::OnMediaChange(IMediaPin*, const Media& media) {
    FlfTrace trace(m_log, "OnMediaChange");
    const auto* video = dynamic_cast<const VideoMedia*>(&media);
    if (video == nullptr) {
        return out_pin.OnMediaChange(media);
    }
    m_media = *video;
    update_configuration();
    return out_pin.OnMediaChange(cropped_media());
}

Error AutoCrop::OnStart(IMediaPin*) {
    FlfTrace trace(m_log, "OnStart");
    const Error e = out_pin.OnStart();
    // Remembers whether the consumers took the start, so that OnFrame knows whether they need a
    // stop before a new size is announced.
    m_started = IsDelivered(e);
    return e;
}

void AutoCrop::OnStop(IMediaPin*) {
    FlfTrace trace(m_log, "OnStop");
    m_started = false;
    out_pin.OnStop();
}

Error AutoCrop::OnFrame(IPutBufferPin*, mem_block* block) {
    FlfTrace trace(m_log, "OnFrame");
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    // The flag is cleared before the mode is read. A set_mode that arrives in between raises it
    // again, and the next frame repeats the work instead of missing the change.
    if (m_reconfigure.exchange(false)) {
        const VideoResolution before = m_crop;
        update_configuration();
        // Consumers set up for the old size hear of the new one before its
        // first picture.
        if (m_crop != before && m_media.width != 0 && m_media.height != 0) {
            // In scope while OnStop runs below: BlackFrameUponStop asks
            // media_chain_restart::is_restart() there and adds no black pictures for a mere change
            // of size.
            media_chain_restart restart(m_started);
            if (m_started) {
                out_pin.OnStop();
                m_started = false;
            }
            const Error e = out_pin.OnMediaChange(cropped_media());
            if (!IsDelivered(e)) {
                m_log.Error("downstream refused the cropped size %ux%u, error %d", m_crop.width,
                            m_crop.height, static_cast<int>(e));
                return e;
            }
            const Error s = out_pin.OnStart();
            if (!IsDelivered(s)) {
                m_log.Error("downstream failed to start: %d", static_cast<int>(s));
                return s;
            }
            m_started = true;
        }
    }
    // With cropping off the block goes on as it came, whatever its type; the check for a
    // YUV420Block applies only to the crop modes.
    if (m_mode.load() == OFF) {
        return out_pin.OnFrame(block);
    }
    auto* picture = dynamic_cast<YUV420Block*>(block);
    if (picture == nullptr) {
        return Error::InvalidDestination;
    }
    // A header on the stack over the incoming picture's own pixels. It ends with this call, and
    // the planes remain those of the incoming block.
    YUV420Block cropped;
    MemCopyUserFlags(&cropped, picture);
    cropped.data = picture->data;
    cropped.length = picture->length;
    cropped.type = picture->type;
    cropped.flags = picture->flags;
    cropped.callback = picture->callback;
    cropped.y = picture->y;
    cropped.u = picture->u;
    cropped.v = picture->v;
    cropped.y_pitch = picture->y_pitch;
    cropped.u_pitch = picture->u_pitch;
    cropped.v_pitch = picture->v_pitch;
    cropped.width = picture->width;
    cropped.height = picture->height;
    if (m_crop.width < picture->width || m_crop.height < picture->height) {
        // The minimum keeps the subtractions below from wrapping when the crop exceeds the picture
        // in one direction.
        cropped.width = std::min(picture->width, m_crop.width);
        cropped.height = std::min(picture->height, m_crop.height);
        // Centres the crop. A 1280x720 picture cropped to 960x720 gives x0 = 160 and y0 = 0, so
        // luma starts 160 bytes into the row and chroma (160 + 1) / 2 = 80. For an odd offset
        // chroma rounds up: x0 = 5 gives 3.
        const std::uint32_t x0 = (picture->width - cropped.width) / 2;
        const std::uint32_t y0 = (picture->height - cropped.height) / 2;
        cropped.y += static_cast<std::size_t>(y0) * picture->y_pitch + x0;
        cropped.u += static_cast<std::size_t>((y0 + 1) / 2) * picture->u_pitch + (x0 + 1) / 2;
        cropped.v += static_cast<std::size_t>((y0 + 1) / 2) * picture->v_pitch + (x0 + 1) / 2;
    }
    return out_pin.OnFrame(&cropped);
}

}  // namespace zor::medialib
