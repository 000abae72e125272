#include "endpoint/DesktopPresentationManager.h"

#include <utility>

#include "MediaEngineLib/ISWEPHandler.h"
#include "endpoint/IEndpointCall.h"
#include "endpoint/IMediaControls.h"
#include "endpoint/VideoWindowHolder.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/ScreenCaptureFilter.h"
#include "zor/medialib/X11ScreenCaptureFilter.h"

namespace endpoint {

DesktopPresentationManager::DesktopPresentationManager(IEndpointCall* call,
                                                       IMediaControls* media_controls)
    : PresentationManager(call),
      m_mediaControls(media_controls),
      m_isValidWindow([](unsigned long w) { return zor::screencapturelib::IsValidWindow(w); }) {}

DesktopPresentationManager::~DesktopPresentationManager() = default;

void DesktopPresentationManager::SetWindowValidator(std::function<bool(unsigned long)> validator) {
    m_isValidWindow = std::move(validator);
}

bool DesktopPresentationManager::StartMonitorPresentation(long display) {
    FlfTrace trace(m_log, "StartMonitorPresentation", "%d", int(display));
    if (!TestStartPresentationConditions(true)) {
        m_log.Notice("Cannot start presentation");
        return false;
    }
    if (!m_mediaControls || !m_mediaControls->SetPresentationMonitorCapture(display, m_call)) {
        m_log.Warn("Failed to set monitor capture.");
        return false;
    }
    m_type = monitor;
    m_monitor = display;
    m_windowHandle = -1;
    return StartPresentation();
}

bool DesktopPresentationManager::ContinueMonitorPresentation(long display) {
    FlfTrace trace(m_log, "ContinueMonitorPresentation", "%d", int(display));
    // Only a running presentation is continued, also with the monitor it
    // shares.
    if (!TestStartPresentationConditions(false)) {
        m_log.Notice("Cannot continue monitor presentation");
        return false;
    }
    if (m_type == monitor && display == m_monitor) {
        m_log.Debug("Monitor (%d) already set. Skipped.", int(display));
        return true;
    }
    if (m_mediaControls) {
        m_mediaControls->SetPresentationMonitorCapture(display, m_call);
    }
    m_type = monitor;
    m_monitor = display;
    m_windowHandle = -1;
    return true;
}

bool DesktopPresentationManager::StartWindowPresentation(long window_handle) {
    FlfTrace trace(m_log, "StartWindowPresentation", "%ld", window_handle);
    if (!TestStartPresentationConditions(true)) {
        m_log.Notice("Cannot start presentation");
        return false;
    }
    // A window the media controls refuse would only be reported lost by the
    // capture later: fail the start instead.
    if (!m_mediaControls || !m_mediaControls->SetPresentationWindowCapture(window_handle, m_call)) {
        m_log.Warn("Failed to set window capture.");
        return false;
    }
    m_type = window;
    m_monitor = -1;
    m_windowHandle = window_handle;
    return StartPresentation();
}

bool DesktopPresentationManager::ContinueWindowPresentation(long window_handle) {
    FlfTrace trace(m_log, "ContinueWindowPresentation", "%ld", window_handle);
    if (!TestStartPresentationConditions(false)) {
        m_log.Notice("Cannot continue window presentation");
        return false;
    }
    if (m_type == window && window_handle == m_windowHandle) {
        return true;
    }
    if (m_mediaControls) {
        m_mediaControls->SetPresentationWindowCapture(window_handle, m_call);
    }
    m_type = window;
    m_monitor = -1;
    m_windowHandle = window_handle;
    return true;
}

bool DesktopPresentationManager::StartAreaPresentation(long window, long left, long top, long width,
                                                       long height) {
    FlfTrace trace(m_log, "StartAreaPresentation",
                   "leftTop_X = %d, leftTop_Y = %d, width = %d, height =%d", int(left), int(top),
                   int(width), int(height));
    if (!TestStartPresentationConditions(true)) {
        m_log.Notice("Cannot start presentation");
        return false;
    }
    const zor::medialib::AreaCaptureData data{left, top, width, height, window};
    if (!m_mediaControls || !m_mediaControls->SetPresentationAreaCapture(data, m_call)) {
        m_log.Warn("Failed to set area capture.");
        return false;
    }
    m_type = area;
    m_area = data;
    return StartPresentation();
}

bool DesktopPresentationManager::ContinueAreaPresentation(long window, long left, long top,
                                                          long width, long height) {
    FlfTrace trace(m_log, "ContinueAreaPresentation",
                   "leftTop_X = %d, leftTop_Y = %d, width = %d, height =%d", int(left), int(top),
                   int(width), int(height));
    if (!TestStartPresentationConditions(false)) {
        m_log.Notice("Cannot continue area presentation");
        return false;
    }
    const zor::medialib::AreaCaptureData data{left, top, width, height, window};
    if (m_mediaControls) {
        m_mediaControls->SetPresentationAreaCapture(data, m_call);
    }
    m_type = area;
    m_area = data;
    return true;
}

bool DesktopPresentationManager::SetVideoWindowHandle(
    std::shared_ptr<zor::medialib::VideoView> view) {
    FlfTrace trace(m_log, "SetVideoWindowHandle", "%p", static_cast<const void*>(view.get()));
    if (VideoWindowHolder* holder = m_call ? m_call->GetVideoWindowHolder() : nullptr) {
        holder->set_video_target(VideoTarget(std::move(view)),
                                 VideoWindowHolder::presentation_video);
    }
    return true;
}

std::shared_ptr<zor::medialib::VideoView> DesktopPresentationManager::GetVideoWindowHandle() const {
    FlfTrace trace(m_log, "GetVideoWindowHandle");
    if (VideoWindowHolder* holder = m_call ? m_call->GetVideoWindowHolder() : nullptr) {
        return holder->get_video_target(VideoWindowHolder::presentation_video).handle;
    }
    return nullptr;
}

bool DesktopPresentationManager::SetVideoTarget(const VideoTarget& target) {
    FlfTrace trace(m_log, "SetVideoTarget", "%p", static_cast<const void*>(target.handle.get()));
    if (VideoWindowHolder* holder = m_call ? m_call->GetVideoWindowHolder() : nullptr) {
        holder->set_video_target(target, VideoWindowHolder::presentation_video);
    }
    return true;
}

bool DesktopPresentationManager::CanBeShared(unsigned long /*window*/) const {
    FlfTrace trace(m_log, "CanBeShared");
    return false;
}

bool DesktopPresentationManager::AddMaskedWindow(unsigned long window) {
    FlfTrace trace(m_log, "AddMaskedWindow");
    m_log.Debug("%s hPip=%u", "AddMaskedWindow", unsigned(window));
    return zor::screencapturelib::ScreenCaptureFilter::AddMaskedWindowHandle(window);
}

bool DesktopPresentationManager::RemoveMaskedWindow(unsigned long window) {
    FlfTrace trace(m_log, "RemoveMaskedWindow");
    return zor::screencapturelib::ScreenCaptureFilter::RemoveMaskedWindowHandle(window);
}

bool DesktopPresentationManager::IsWindowMasked(unsigned long window) const {
    FlfTrace trace(m_log, "IsWindowMasked");
    return zor::screencapturelib::ScreenCaptureFilter::IsWindowMasked(window);
}

void DesktopPresentationManager::onPrepareActiveState() {
    FlfTrace trace(m_log, "onPrepareActiveState");
    // A shared window closed during the hold: the outgoing presentation is
    // over, and the call and facade are told so.
    if (m_type == window &&
        !(m_isValidWindow && m_isValidWindow(static_cast<unsigned long>(m_windowHandle)))) {
        SetOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
    }
}

void DesktopPresentationManager::onStartActiveState() {
    FlfTrace trace(m_log, "onStartActiveState");
    if (!m_mediaControls) {
        return;
    }
    switch (m_type) {
        case monitor:
            m_mediaControls->SetPresentationMonitorCapture(m_monitor, m_call);
            break;
        case area:
            m_mediaControls->SetPresentationAreaCapture(m_area, m_call);
            break;
        case window:
            m_mediaControls->SetPresentationWindowCapture(m_windowHandle, m_call);
            break;
        case none:
            break;
    }
}

bool DesktopPresentationManager::IsEnoughResourcesForDualVideo() const {
    FlfTrace trace(m_log, "IsEnoughResourcesForDualVideo");
    auto* handler = m_call ? dynamic_cast<ISWEPHandler*>(m_call->GetHardwareHandler()) : nullptr;
    return handler && handler->IsEnoughResourcesForDualVideo();
}

void DesktopPresentationManager::SetOutgoingPresentationState(KDPresentationState state,
                                                              KDPresentationReasonCode reason) {
    FlfTrace trace(m_log, "SetOutgoingPresentationState");
    if (state == KDPS_INACTIVE && m_type != none) {
        m_log.Debug("%s: resetting presentation type to UNKNOWN", "SetOutgoingPresentationState");
        m_type = none;
    }
    PresentationManager::SetOutgoingPresentationState(state, reason);
}

}  // namespace endpoint
