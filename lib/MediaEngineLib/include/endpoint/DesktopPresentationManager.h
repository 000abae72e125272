#pragma once

// The desktop side of a call's outgoing content sharing: records the shared
// monitor, window or area, makes the matching capture pseudo-device the
// call's presentation capture device through the endpoint's media controls,
// re-applies it when the call's media becomes active again and forgets the
// kind when the outgoing presentation ends. Also places the incoming
// presentation view through the call's video window holder and forwards the
// process-wide masked-window list of screen capture.
//
// Engine thread only.

#include <functional>
#include <memory>

#include "endpoint/PresentationManager.h"
#include "zor/medialib/AreaCaptureData.h"

struct VideoTarget;

namespace zor::medialib {
class VideoView;
}

namespace endpoint {

class IMediaControls;

class DesktopPresentationManager : public PresentationManager {
public:
    enum PresentationType : int { none = 0, monitor = 1, window = 2, area = 3 };

    DesktopPresentationManager(IEndpointCall* call, IMediaControls* media_controls);
    ~DesktopPresentationManager() override;

    bool StartMonitorPresentation(long display);
    // A continue needs an ACTIVE outgoing presentation; one naming the source
    // being shared then succeeds without a change.
    bool ContinueMonitorPresentation(long display);
    bool StartWindowPresentation(long window_handle);
    bool ContinueWindowPresentation(long window_handle);
    bool StartAreaPresentation(long window, long left, long top, long width, long height);
    bool ContinueAreaPresentation(long window, long left, long top, long width, long height);

    // The incoming presentation view; a null view clears it. Always true.
    bool SetVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView> view);
    std::shared_ptr<zor::medialib::VideoView> GetVideoWindowHandle() const;
    bool SetVideoTarget(const VideoTarget& target);
    // False for every window.
    bool CanBeShared(unsigned long window) const;

    // The screen capture's process-wide list of X windows kept out of shared
    // content.
    bool AddMaskedWindow(unsigned long window);
    bool RemoveMaskedWindow(unsigned long window);
    bool IsWindowMasked(unsigned long window) const;

    void onPrepareActiveState() override;
    void onStartActiveState() override;
    bool IsEnoughResourcesForDualVideo() const override;
    // INACTIVE resets the kind to none (the last source's values stay).
    void SetOutgoingPresentationState(KDPresentationState state,
                                      KDPresentationReasonCode reason) override;

    PresentationType GetPresentationType() const { return m_type; }
    long GetMonitor() const { return m_monitor; }
    long GetWindowHandle() const { return m_windowHandle; }
    const zor::medialib::AreaCaptureData& GetArea() const { return m_area; }

    // Tells whether a shared window still exists; screen capture's
    // IsValidWindow unless replaced (tests).
    void SetWindowValidator(std::function<bool(unsigned long)> validator);

private:
    IMediaControls* const m_mediaControls;
    PresentationType m_type = none;
    long m_monitor = -1;
    long m_windowHandle = -1;
    zor::medialib::AreaCaptureData m_area;
    std::function<bool(unsigned long)> m_isValidWindow;
};

}  // namespace endpoint
