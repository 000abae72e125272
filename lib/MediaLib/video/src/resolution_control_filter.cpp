#include "zor/medialib/resolution_control_filter.h"

#include "zor/log/Category.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

using zor::mediadescription::EMPTY_RESOLUTION;
using zor::mediadescription::VideoResolution;

namespace {

// "<filter>.<pin>" of the upstream end of `pin`, for the ignore lines.
struct Upstream {
    std::string filter = "?";
    std::string pin = "?";
};

Upstream UpstreamOf(IMediaPin* pin) {
    Upstream u;
    IPin* peer = pin != nullptr ? pin->peer() : nullptr;
    if (peer != nullptr && peer->filter() != nullptr) {
        u.filter = peer->get_filter_name();
        u.pin = peer->get_pin_name();
    }
    return u;
}

}  // namespace

resolution_control_filter::resolution_control_filter()
    : m_log(zor::log::Category::GetInstance("medialib.resolution_control_filter")) {}

Error resolution_control_filter::OnMediaChange(IMediaPin* pin, const Media&) {
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        const Upstream u = UpstreamOf(pin);
        m_log.Trace("ignore incoming OnMediaChange() from %s.%s", u.filter.c_str(), u.pin.c_str());
    }
    return Error::Success;
}

Error resolution_control_filter::OnStart(IMediaPin* pin) {
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        const Upstream u = UpstreamOf(pin);
        m_log.Trace("ignore incoming OnStart() from %s.%s", u.filter.c_str(), u.pin.c_str());
    }
    return Error::Success;
}

void resolution_control_filter::OnStop(IMediaPin* pin) {
    if (m_started) {
        out_pin.OnStop();
        m_started = false;
    } else if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        const Upstream u = UpstreamOf(pin);
        m_log.Trace("ignore incoming OnStop() from %s.%s because chain was not started",
                    u.filter.c_str(), u.pin.c_str());
    }
    m_media.width = m_media.height = m_media.size = 0;
    m_media.pixel_format = 0;
    m_media.y_pitch = m_media.u_pitch = m_media.v_pitch = 0;
    m_current.store(0);
}

Error resolution_control_filter::OnFrame(IPutBufferPin*, mem_block* block) {
    auto* picture = dynamic_cast<YUV420Block*>(block);
    if (picture == nullptr) {
        return block == nullptr ? Error::InvalidInput : out_pin.OnFrame(block);
    }
    const VideoResolution size{picture->width, picture->height};
    const VideoResolution old = get_current_resolution();
    if (size == old) {
        return out_pin.OnFrame(block);
    }
    if (old == EMPTY_RESOLUTION) {
        m_log.Debug("incoming video resolution %ux%u", size.width, size.height);
    } else {
        const bool same = static_cast<std::uint64_t>(old.width) * size.height ==
                          static_cast<std::uint64_t>(size.width) * old.height;
        m_log.Debug(
            "incoming video resolution changed from %ux%u to %ux%u, aspect ratio changed - %s",
            old.width, old.height, size.width, size.height, same ? "no" : "yes");
    }
    m_current.store(std::uint64_t{size.width} << 32 | size.height);
    m_media.width = size.width;
    m_media.height = size.height;
    m_media.size = size.width * size.height * 3 / 2;
    m_media.color_kind = VideoMedia::COLOR_YUV;
    m_media.pixel_format = VideoMedia::YV12;
    m_media.y_pitch = size.width;
    m_media.u_pitch = m_media.v_pitch = size.width / 2;
    {
        media_chain_restart restart(m_started);
        if (m_started) {
            out_pin.OnStop();
            m_started = false;
        }
        const Error e = out_pin.OnMediaChange(m_media);
        if (e != Error::Success) {
            m_log.Error("downstream video processing failed to handle resolution %ux%u, error: %d",
                        size.width, size.height, static_cast<int>(e));
            return e;
        }
        const Error s = out_pin.OnStart();
        if (s != Error::Success) {
            m_log.Error("downstream video processing failed to start: %d", static_cast<int>(s));
            return s;
        }
        m_started = true;
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
