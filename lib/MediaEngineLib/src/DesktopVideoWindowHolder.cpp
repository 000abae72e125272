/*
 * Keeps the render targets for main and presentation video and passes them to the media handler of
 * the current call. A new target is stored, and reaches the handler at once if one is bound, or
 * else when the matching receive channel starts. Acquiring a handler binds its four channel
 * signals; releasing it or destroying the holder cuts them again. When a receive channel stops,
 * the handler's target and the stored one are both emptied.
 */
#include "endpoint/DesktopVideoWindowHolder.h"

#include <utility>

#include "MediaEngineLib/ISWEPHandler.h"
#include "endpoint/IEndpointCall.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace endpoint {

DesktopVideoWindowHolder::DesktopVideoWindowHolder()
    : m_log(zor::log::Category::GetInstance("desktop.endpoint.video_holder")) {}

DesktopVideoWindowHolder::~DesktopVideoWindowHolder() {
    // The connected lambdas capture this, so they must be cut before the object goes.
    disconnect_all();
}

void DesktopVideoWindowHolder::set_video_target(const VideoTarget& target, video_target_type type) {
    store_and_apply(target, type);
}

void DesktopVideoWindowHolder::set_video_target(VideoTarget&& target, video_target_type type) {
    store_and_apply(std::move(target), type);
}

// Both setters end here; T keeps whether the argument was a temporary, so it can be forwarded to
// the base class as an rvalue.
template <class T>
void DesktopVideoWindowHolder::store_and_apply(T&& target, video_target_type type) {
    FlfTrace trace(m_log, "set_video_target", "video target = %p",
                   static_cast<const void*>(target.handle.get()));
    // The target's operator== compares kind, extra and the objects referred to.
    if (target == slot(type)) {
        // Setting the same target twice does nothing. After a stop has emptied the slot, the same
        // view differs from it and gets through.
        return;
    }
    VideoWindowHolder::set_video_target(std::forward<T>(target), type);
    if (m_mediaHandler) {
        // Read back from the slot, since target may have been moved from by now.
        apply_video_target(slot(type), type);
    }
}

void DesktopVideoWindowHolder::on_media_handler_acquiring(IEndpointCall* call) {
    FlfTrace trace(m_log, "on_media_handler_acquiring");
    // One handler at a time: a second acquire without a release re-binds.
    disconnect_all();
    // The cast gives null for a null handler and for one of another type; the holder then stays
    // unbound and targets are only stored.
    m_mediaHandler = call ? dynamic_cast<ISWEPHandler*>(call->GetHardwareHandler()) : nullptr;
    if (!m_mediaHandler) {
        return;
    }
    m_videoStarted = m_mediaHandler->video_channel_started.connect(
        [this](bool rx) { on_video_channel_started(rx); });
    m_videoStopped = m_mediaHandler->video_channel_stopped.connect(
        [this](bool rx) { on_video_channel_stopped(rx); });
    m_presentationStarted = m_mediaHandler->presentation_channel_started.connect(
        [this](bool rx) { on_presentation_channel_started(rx); });
    m_presentationStopped = m_mediaHandler->presentation_channel_stopped.connect(
        [this](bool rx) { on_presentation_channel_stopped(rx); });
}

void DesktopVideoWindowHolder::on_media_handler_released(IEndpointCall* /*call*/) {
    FlfTrace trace(m_log, "on_media_handler_released");
    disconnect_all();
}

void DesktopVideoWindowHolder::disconnect_all() {
    m_videoStarted.disconnect();
    m_videoStopped.disconnect();
    m_presentationStarted.disconnect();
    m_presentationStopped.disconnect();
    m_mediaHandler = nullptr;
}

void DesktopVideoWindowHolder::on_video_channel_started(bool rx) {
    FlfTrace trace(m_log, "on_video_channel_started", "rx = %d", int(rx));
    control_channel_activity(rx, true, main_video);
}

void DesktopVideoWindowHolder::on_video_channel_stopped(bool rx) {
    FlfTrace trace(m_log, "on_video_channel_stopped", "rx = %d", int(rx));
    control_channel_activity(rx, false, main_video);
}

void DesktopVideoWindowHolder::on_presentation_channel_started(bool rx) {
    FlfTrace trace(m_log, "on_presentation_channel_started", "rx = %d", int(rx));
    control_channel_activity(rx, true, presentation_video);
}

void DesktopVideoWindowHolder::on_presentation_channel_stopped(bool rx) {
    FlfTrace trace(m_log, "on_presentation_channel_stopped", "rx = %d", int(rx));
    control_channel_activity(rx, false, presentation_video);
}

void DesktopVideoWindowHolder::control_channel_activity(bool rx, bool start,
                                                        video_target_type type) {
    FlfTrace trace(m_log, "control_channel_activity", "rx = %d, start = %d, type = %u", int(rx),
                   int(start), unsigned(type));
    // Channels that send (rx false) leave the target alone.
    if (!rx || !m_mediaHandler) {
        return;
    }
    VideoTarget& current = slot(type);
    // An empty slot has nothing to show or clear, so a second stop in a row ends here.
    if (!current.handle && !current.object1 && !current.object2) {
        return;
    }
    // A start applies a copy and writes the same value back; a stop applies an empty target and so
    // empties the slot.
    VideoTarget target = start ? current : VideoTarget();
    apply_video_target(target, type);
    // A stop forgets the view: it must be set again for the next start.
    current = std::move(target);
}

// Callers check m_mediaHandler first, as it is dereferenced here. A type other than
// presentation_video goes to the main video target.
void DesktopVideoWindowHolder::apply_video_target(const VideoTarget& target,
                                                  video_target_type type) {
    FlfTrace trace(m_log, "apply_video_target", "media handler = %p, type = %d, video target = %p",
                   static_cast<const void*>(m_mediaHandler), int(type),
                   static_cast<const void*>(target.handle.get()));
    if (type == presentation_video) {
        m_mediaHandler->set_presentation_video_target(target);
    } else {
        m_mediaHandler->set_video_target(target);
    }
}

}  // namespace endpoint
