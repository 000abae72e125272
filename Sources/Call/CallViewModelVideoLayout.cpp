// The call window's video layout: the preview, the remote video, incoming
// presentations, the mini window, the share panel and conference layouts.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cmath>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVMediaControls.h"
#include "Call/CallViewModel.h"
#include "Call/HVNDisplayedView.h"
#include "Call/MiniCallWindowController.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {
namespace {

constexpr int kLayoutInfo = 6;
constexpr int kLayoutError = 3;
constexpr int kCallStatusActive = 1;

// The position in this array is the offset from LayoutStateAuto, and the lookups in both
// directions rely on it. Reordering or inserting a name shifts the states, so the array and the
// LayoutState values have to change together.
constexpr std::array<const char*, 6> kLayoutNames = {
    "AUTO", "SINGLE", "TWO_BY_TWO", "ONE_PLUS_FIVE", "ONE_WITH_THREE_BELOW", "GRID"};

// Call this from inside a catch block with std::current_exception(), as the handlers below do. It
// writes the reason to the app log and then dumps the exception together with the object that
// caught it.
void logAndDump(const std::exception_ptr& failure, const QObject* sender) {
    const ZVException exception = asZVException(failure);
    ORVO_APP_LOG(kLayoutError, QStringLiteral("ERROR:%1").arg(exception.reason()));
    dump(exception, sender);
}

// qobject_cast yields null for a null widget as well as for a widget of another class, so both end
// up as an empty pointer here. The setters pass that on to the engine, while the preview calls
// skip it.
std::shared_ptr<zor::medialib::VideoView> engineViewOf(QWidget* view) {
    const auto* surface = qobject_cast<HVNDisplayedView*>(view);
    return surface ? surface->videoView() : nullptr;
}

// The controller's session and the media controls; the engine sees the
// surfaces' own video views.
class ControllerVideoSession final : public CallViewModel::VideoSession {
public:
    ControllerVideoSession(std::shared_ptr<CallSessionController> c, ZVMediaControls* m)
        : c_(std::move(c)), media_(m) {}

    bool isSendingVideo() const override { return c_ && c_->isSendingVideo(); }
    // Returns the remembered widget only while the engine session still renders into that widget's
    // surface. The explicit null test on the engine's view matters: without it, a widget that has
    // no engine surface would compare equal to a session that has no view.
    QWidget* callView() const override {
        const ZVCallSessionPtr s = session();
        if (!s || !callView_ || !s->callView()) {
            return nullptr;
        }
        return engineViewOf(callView_) == s->callView() ? callView_.data() : nullptr;
    }
    // The widget is remembered even when there is no session yet, because callView() later
    // compares it with what the session holds.
    void setCallView(QWidget* view) override {
        callView_ = view;
        if (const ZVCallSessionPtr s = session()) {
            s->setCallView(engineViewOf(view));
        }
    }
    void setPresentationView(QWidget* view) override {
        if (const ZVCallSessionPtr s = session()) {
            s->setPresentationView(engineViewOf(view));
        }
    }
    void addPreview(QWidget* view) override {
        if (const auto engineView = engineViewOf(view); media_ && engineView) {
            media_->addPreview(engineView);
        }
    }
    void removePreview(QWidget* view) override {
        if (const auto engineView = engineViewOf(view); media_ && engineView) {
            media_->removePreview(engineView);
        }
    }
    // Zero stands for "no media controls"; pipViewSize() then falls through to its 160x120
    // default.
    int aspectRatio() const override { return media_ ? media_->aspectRatio() : 0; }
    QStringList supportedVideoLayouts() const override {
        QStringList names;
        if (const ZVCallSessionPtr s = session()) {
            for (const std::string& name : s->supportedVideoLayouts()) {
                names.push_back(QString::fromStdString(name));
            }
        }
        return names;
    }
    QString videoLayout() const override {
        const ZVCallSessionPtr s = session();
        return s ? s->videoLayout() : QString();
    }
    void modifyVideoLayout(const QString& layout) override {
        if (const ZVCallSessionPtr s = session()) {
            s->modifyVideoLayout(layout);
        }
    }
    void click(qint64 x, qint64 y, qint64 width, qint64 height) override {
        if (const ZVCallSessionPtr s = session()) {
            s->click(x, y, width, height);
        }
    }
    QRect mainScreenFrame() const override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect();
    }
    // Goes through callView(), so the result is an empty rectangle when the remembered widget is
    // no longer the engine's current view. Otherwise it is the window's client area in global
    // coordinates, without the title bar or frame.
    QRect callViewWindowFrameOnScreen() const override {
        const QWidget* view = callView();
        const QWidget* window = view ? view->window() : nullptr;
        if (!window) {
            return QRect();
        }
        return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    }

private:
    // The session is fetched from the controller on every call and not cached, so a session that
    // starts, ends or is replaced is picked up without rebuilding this object.
    ZVCallSessionPtr session() const { return c_ ? c_->session() : nullptr; }

    std::shared_ptr<CallSessionController> c_;
    // A plain pointer that this class never deletes; the media controls must outlive this object
    // or be passed as null.
    ZVMediaControls* media_;
    // QPointer resets itself to null when the widget is destroyed, so callView() cannot hand out a
    // dangling widget.
    QPointer<QWidget> callView_;
};

}  // namespace

std::shared_ptr<CallViewModel::VideoSession> CallViewModel::makeVideoSession(
    std::shared_ptr<CallSessionController> controller, ZVMediaControls* mediaControls) {
    return std::make_shared<ControllerVideoSession>(std::move(controller), mediaControls);
}

// The range check keeps the array index within bounds. For example, LayoutStateAuto + 2 gives
// "TWO_BY_TWO", while LayoutStateAuto - 1 gives nullopt.
std::optional<QString> CallViewModel::layoutNameFromLayoutState(int state) {
    if (state < LayoutStateAuto || state > LayoutStateGrid) {
        return std::nullopt;
    }
    return QString::fromLatin1(kLayoutNames[static_cast<size_t>(state - LayoutStateAuto)]);
}

// Inverse of layoutNameFromLayoutState(), except that it cannot fail: a missing or unknown name
// falls back to LayoutStateAuto. The comparison is exact and case sensitive, so "GRID" maps to
// LayoutStateAuto + 5 but "grid" maps to Auto.
int CallViewModel::layoutStateFromLayoutName(const std::optional<QString>& name) {
    if (name) {
        for (size_t i = 0; i < kLayoutNames.size(); ++i) {
            if (*name == QLatin1String(kLayoutNames[i])) {
                return LayoutStateAuto + static_cast<int>(i);
            }
        }
    }
    return LayoutStateAuto;
}

void CallViewModel::setVideoSession(std::shared_ptr<VideoSession> video) {
    ORVO_DCHECK_GUI_THREAD();
    // Sampled before the assignment below. Replacing one video session with another must not
    // register the observers a second time; the existing ones read video_ when they fire and so
    // work with the replacement.
    const bool first = !video_;
    video_ = std::move(video);
    if (!first) {
        return;
    }
    auto& center = NotificationCenter::defaultCenter();
    tokens_.push_back(
        center.observe(QString::fromLatin1(kZVConferenceVideoLayoutsUpdatedNotification), this,
                       [this](const Notification&) {
                           if (const auto v = view()) {
                               v->setAllowedLayoutButtonTags(availableLayoutStates());
                           }
                       }));
    tokens_.push_back(
        center.observe(QString::fromLatin1(kZVConferenceParticipantVideoLayoutChangedNotification),
                       this, [this](const Notification&) {
                           if (!video_) {
                               return;
                           }
                           if (const auto v = view()) {
                               v->setLayoutState(layoutStateFromLayoutName(video_->videoLayout()));
                           }
                       }));
}

// Merges an automatic request with the user's own choice. UserOff blocks both automatic states, so
// video starting does not bring back a preview the user has closed. UserOn blocks only AutoOn,
// which would change nothing visible; AutoOff does replace it. For example, UserOn followed by
// AutoOff and AutoOn ends in AutoOn, while UserOff followed by the same two stays UserOff.
void CallViewModel::setPreviewState(PreviewState state) {
    const PreviewState current = previewState_;
    if (state == current) {
        return;
    }
    switch (state) {
        case PreviewStateAutoOff:
            if (current != PreviewStateUserOff) {
                previewState_ = state;
            }
            break;
        case PreviewStateAutoOn:
            if (current != PreviewStateUserOff && current != PreviewStateUserOn) {
                previewState_ = state;
            }
            break;
        case PreviewStateUserOff:
        case PreviewStateUserOn:
            previewState_ = state;
            break;
    }
}

void CallViewModel::didPressSelfViewButton() {
    ORVO_DCHECK_GUI_THREAD();
    // In a presentation-only session the toggle leaves the preview state alone, but the layout is
    // still refreshed below.
    if (!(session_ && session_->isPresentationOnly())) {
        setPreviewState(isPreviewOnState() ? PreviewStateUserOff : PreviewStateUserOn);
    }
    // With a presentation on screen, the call and presentation surfaces have to be assigned again
    // along with the preview, so the full layout path is taken. Otherwise refreshing the preview
    // is enough.
    if (incomingPresentationOn_) {
        updateIncomingPresentationScreenLayout();
    } else {
        updateViewVideoState(previewState_, incomingPresentationOn_);
    }
}

void CallViewModel::didUpdateViewVideoState(PreviewState state) {
    ORVO_DCHECK_GUI_THREAD();
    updateViewVideoState(state, incomingPresentationOn_);
}

// Ratio 1 gives a wide 213x120 picture, roughly 16:9. Other values, including the 0 reported
// without media controls, give 160x120, which is 4:3. The height is the same in both cases.
QSize CallViewModel::pipViewSize() const {
    return video_ && video_->aspectRatio() == 1 ? QSize(213, 120) : QSize(160, 120);
}

// Central step for the preview: it folds the requested state into previewState_, works out which
// surface shows the self view, and pushes the outcome to the call view, mini window and share
// panel. Passing previewState_ itself means "recompute without changing the choice", because
// setPreviewState() ignores an equal state. The session, video session, view and panels may each
// be null.
void CallViewModel::updateViewVideoState(PreviewState state, bool presentation) {
    CallViewModelSession* const s = session_.get();
    const bool conference = s && s->isConference();
    const bool receiving = s && s->isReceivingVideo();
    const bool sending = s && video_ && video_->isSendingVideo();
    const bool audioOnly = s && s->isAudioOnly();
    const bool presentationOnly = s && s->isPresentationOnly();
    const bool camera = services_ && services_->isCameraAuthorized();
    const auto v = view();

    // Must run before "wanted" is computed, since that reads the merged previewState_ and not the
    // raw argument.
    setPreviewState(state);
    bool wanted = false;
    if (s && !presentationOnly) {
        // An incoming presentation asks for the preview area even in AutoOff; only an explicit
        // UserOff keeps it closed.
        wanted = isPreviewOnState() || (presentation && previewState_ != PreviewStateUserOff);
    }
    incomingPresentationOn_ = presentation;
    // Decides whether the self view button is usable, which is separate from whether the preview
    // is showing. Side by side mode disables it outright; otherwise it takes either a camera that
    // is authorized and sending, or a presentation. An audio-only call then disables it in any
    // case.
    pipEnabled_ = dualVideoOn_ ? false : ((sending && camera) || presentation);
    pipEnabled_ = pipEnabled_ && !audioOnly;

    QWidget* preview = nullptr;
    bool previewOn = false;
    bool pip = false;
    // In a conference the self view is attached only when nothing is being presented. During a
    // presentation the preview pointer stays null, yet previewOn can still be true, because the
    // picture-in-picture area then has another use: setIncomingPresentationScreenLayout() puts the
    // call or the presentation there.
    if (wanted && conference) {
        preview = !presentation && sending && v ? v->pipVideoView() : nullptr;
        previewOn = !audioOnly && !dualVideoOn_;
        // One-to-one call with both remote video and a presentation: two remote pictures compete
        // for the window, so the small area is given to one of them and the self view is detached.
        pip = presentation;
    } else if (wanted && presentation && receiving) {
        previewOn = !dualVideoOn_;
        // What remains is a one-to-one call without that pair of remote pictures. If a
        // presentation is active here, no remote camera video is being received, so the
        // presentation can take the whole primary surface and side by side, switching and zooming
        // are reset.
        pip = true;
    } else if (wanted) {
        if (presentation) {
            if (v) {
                v->setDualVideoModeOn(false);
                v->setSwitchScreenOn(false);
                v->setZoomableState(ZoomableStateNone);
            }
            // While a mini window exists it takes the presentation in place of the main window's
            // primary surface.
            if (miniCallView_) {
                miniCallView_->setIsAudioOnlyIndicatorHidden(true);
                setPresentationView(miniCallView_->videoView());
            } else {
                setPresentationView(v ? v->primaryVideoView() : nullptr);
            }
        }
        // The self view needs video in at least one direction. With neither sending nor receiving,
        // preview stays null and previewOn becomes false.
        preview = (sending || receiving) && v ? v->pipVideoView() : nullptr;
        previewOn = preview != nullptr;
        pip = !sending && !receiving;
    } else if (!conference) {
        pip = presentation && receiving;
    } else {
        pip = presentation;
    }

    if (miniCallView_) {
        miniCallView_->setIsVideoOn(!(s && s->isVideoMuted()));
    }
    if (sharePanelView_) {
        sharePanelView_->setIsPIPEnabled(pipEnabled_);
        sharePanelView_->setIsPIPOn(previewOn);
    }
    // The automatic states are rewritten to match what was really shown, while the user's choices
    // are left as they are. For example, AutoOn requested on a one-to-one call with no video
    // either way gives previewOn false, so the state is stored as AutoOff.
    if (previewState_ == PreviewStateAutoOff || previewState_ == PreviewStateAutoOn) {
        previewState_ = previewOn ? PreviewStateAutoOn : PreviewStateAutoOff;
    }
    if (v) {
        v->setPreviewOn(previewOn, pip);
        v->setSelfViewButtonEnabled(pipEnabled_);
    }
    // Reached on every path, so a null preview here detaches a self view left over from the
    // previous layout.
    setPreviewView(preview);
}

// The four values fill VideoInputs by position, so their order must follow the order of its
// members.
CallViewModel::VideoInputs CallViewModel::currentVideoInputs() const {
    CallViewModelSession* const s = session_.get();
    return {services_ && services_->isCameraAuthorized(), s && s->isAudioOnly(),
            video_ && video_->isSendingVideo(), s && s->isVideoMuted()};
}

// Recomputes the outgoing video state from scratch. Video counts as on only if the camera is
// authorized, the call is not audio-only, video is being sent and it is not muted. An incoming
// presentation also requests AutoOn, even with the camera off, because the picture-in-picture area
// is needed for it.
void CallViewModel::videoInputDidUpdate() {
    CallViewModelSession* const s = session_.get();
    if (!s) {
        return;
    }
    const VideoInputs inputs = currentVideoInputs();
    // Keeps the snapshot that this pass acted on.
    appliedVideoInputs_ = inputs;
    videoInputOn_ = inputs.camera && !inputs.audioOnly && inputs.sending ? !inputs.muted : false;
    const bool presentation = s->isIncomingPresentationActive();
    const PreviewState state =
        videoInputOn_ || presentation ? PreviewStateAutoOn : PreviewStateAutoOff;
    updateViewVideoState(state, presentation);
    if (const auto v = view()) {
        v->setVideoOn(videoInputOn_);
    }
    if (sharePanelView_) {
        // Read again: the update above may have ended the session.
        sharePanelView_->setIsVideoOn(videoInputOn_ ||
                                      (session_ && session_->isIncomingPresentationActive()));
    }
}

// Keeps at most one surface registered as the preview: the old one is removed before the new one
// is added, and a repeated call with the same widget does nothing. Without a video session only
// the pointer is recorded.
void CallViewModel::setPreviewView(QWidget* preview) {
    if (preview == currentPreviewView_) {
        return;
    }
    if (video_ && currentPreviewView_) {
        video_->removePreview(currentPreviewView_);
    }
    if (video_ && preview) {
        video_->addPreview(preview);
    }
    currentPreviewView_ = preview;
}

void CallViewModel::setCallView(QWidget* callView) {
    if (video_) {
        video_->setCallView(callView);
    }
}

void CallViewModel::setPresentationView(QWidget* presentationView) {
    if (video_) {
        video_->setPresentationView(presentationView);
    }
}

// Detaches the three surfaces from the engine by passing null through the regular setters, which
// also clears the remembered preview.
void CallViewModel::disconnectVideoViews() {
    setPreviewView(nullptr);
    setCallView(nullptr);
    setPresentationView(nullptr);
}

void CallViewModel::callSessionControllerDidStartIncomingPresentation(CallSessionController&) {
    didStartIncomingPresentation();
}
void CallViewModel::callSessionControllerDidStopIncomingPresentation(CallSessionController&) {
    didStopIncomingPresentation();
}
void CallViewModel::callSessionControllerDidStartOutgoingPresentation(CallSessionController&) {
    didStartOutgoingPresentation();
}
void CallViewModel::callSessionControllerDidStopOutgoingPresentation(CallSessionController&) {
    didStopOutgoingPresentation();
}

void CallViewModel::didStartIncomingPresentation() {
    ORVO_DCHECK_GUI_THREAD();
    CallViewModelSession* const s = session_.get();
    if (!s) {
        return;
    }
    const auto v = view();
    if (s->isAudioOnly() && v) {
        v->hideAudioOnlyView();
    }
    // A one-to-one call without remote video shows a camera-off notice where the presentation is
    // about to appear. Conferences keep their view as it is.
    if (!s->isConference() && !s->isReceivingVideo() && v) {
        v->hideCameraOffView();
    }
    if (s->isPresentationOnly()) {
        // The flag is raised early so that code run by the coordinator's check already sees the
        // presentation as active; the layout call below would set it only afterwards.
        incomingPresentationOn_ = true;
        if (const auto c = coordinator()) {
            c->checkMiniWindowVisibilityIgnoringOcclusion(false);
        }
    }
    setViewIncomingPresentationOn(true);
}

void CallViewModel::didStopIncomingPresentation() {
    ORVO_DCHECK_GUI_THREAD();
    CallViewModelSession* const s = session_.get();
    if (!s) {
        return;
    }
    // Read once up front because it is needed again after the layout change, by which time the
    // session pointer should not be relied on.
    const bool presentationOnly = s->isPresentationOnly();
    if (s->isAudioOnly() && !presentationOnly) {
        if (const auto v = view()) {
            v->showAudioOnlyView();
        }
    }
    setViewIncomingPresentationOn(false);
    if (presentationOnly) {
        if (const auto c = coordinator()) {
            c->checkMiniWindowVisibilityIgnoringOcclusion(false);
        }
    }
}

// Switches the window between the presentation layout and the plain call layout, and puts the side
// by side and switch buttons back to off. They become clickable only while a presentation is
// running in a call that is not audio-only.
void CallViewModel::setViewIncomingPresentationOn(bool on) {
    const auto v = view();
    CallViewModelSession* const s = session_.get();
    if (s && s->isPresentationOnly() && v) {
        if (on) {
            v->hidePresentationOnlyView();
        } else {
            v->showPresentationOnlyViewWithSharingStatus(true);
        }
    }
    // Computed before the layout call so that the session pointer is not touched after it.
    const bool usable = on && s && !s->isAudioOnly();
    setIncomingPresentationScreenLayoutOn(on);
    if (v) {
        v->setSideBySideOn(false);
        v->setSideBySideButtonsEnabled(usable);
        v->setSwitchScreenOn(false);
        v->setSwitchScreenButtonEnabled(usable);
    }
    // When turning on, updateViewVideoState() has already set this flag; when turning off, this is
    // the line that clears it. Both layout modes are reset as well, so the next presentation
    // starts with the default arrangement.
    incomingPresentationOn_ = on;
    switchScreenOn_ = false;
    dualVideoOn_ = false;
}

// Turning on hands over to the full presentation layout. Turning off restores the plain call:
// remote video on the primary surface, no presentation surface, and the self view back in the
// small area if the preview is on and outgoing video is running.
void CallViewModel::setIncomingPresentationScreenLayoutOn(bool on) {
    const bool previewOn = isPreviewOnState();
    if (on) {
        setIncomingPresentationScreenLayout(dualVideoOn_, switchScreenOn_, previewOn);
        return;
    }
    const auto v = view();
    if (v) {
        v->setZoomableState(ZoomableStateNone);
    }
    if (previewOn && videoInputOn_) {
        setPreviewView(v ? v->pipVideoView() : nullptr);
    }
    setCallView(v ? v->primaryVideoView() : nullptr);
    setPresentationView(nullptr);
    if (v) {
        v->setDualVideoModeOn(false);
    }
}

// Differs from the path above in how it judges the preview: AutoOff counts as on here, and only
// UserOff counts as off. The value matters only in side by side mode, where it decides whether the
// self view is detached first.
void CallViewModel::updateIncomingPresentationScreenLayout() {
    setIncomingPresentationScreenLayout(dualVideoOn_, switchScreenOn_,
                                        previewState_ != PreviewStateUserOff);
}

// Assigns the two remote pictures to surfaces. Side by side puts the call on primary and the
// presentation on secondary, or the reverse when switched. Otherwise the presentation fills
// primary with the call in the small area, again reversed when switched. Zooming follows the
// presentation, except when it sits in the small area, where it is off.
void CallViewModel::setIncomingPresentationScreenLayout(bool dual, bool switched, bool previewOn) {
    if (dual && previewOn) {
        setPreviewView(nullptr);
    }
    // Has to come before the assignments below: it may turn dual mode and zooming off or move the
    // presentation itself, and the lines that follow then set the final arrangement. It also
    // updates the state flags even if there is no view to lay out.
    updateViewVideoState(previewState_, true);
    const auto v = view();
    if (!v) {
        return;
    }
    QWidget* callView = nullptr;
    QWidget* presentationView = nullptr;
    ZoomableState zoom = ZoomableStateNone;
    if (dual && switched) {
        callView = v->secondaryVideoView();
        presentationView = v->primaryVideoView();
        zoom = ZoomableStatePrimary;
    } else if (dual) {
        callView = v->primaryVideoView();
        presentationView = v->secondaryVideoView();
        zoom = ZoomableStateSecondary;
    } else if (switched) {
        callView = v->primaryVideoView();
        presentationView = v->pipVideoView();
    } else {
        callView = v->pipVideoView();
        presentationView = v->primaryVideoView();
        zoom = ZoomableStatePrimary;
    }
    v->setDualVideoModeOn(dual);
    v->setZoomableState(zoom);
    setCallView(callView);
    // The presentation goes to the mini window when there is one, whatever surface was chosen
    // above; the call picture still goes to the chosen surface.
    if (miniCallView_) {
        miniCallView_->setIsAudioOnlyIndicatorHidden(true);
        setPresentationView(miniCallView_->videoView());
    } else {
        setPresentationView(presentationView);
    }
}

void CallViewModel::didPressSideBySideButton(bool on) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kLayoutInfo, QStringLiteral("isON: %1").arg(on ? 1 : 0));
    // Stored before the layout refresh, which reads this field and not the argument.
    dualVideoOn_ = on;
    if (const auto v = view()) {
        v->setSideBySideOn(on);
    }
    updateIncomingPresentationScreenLayout();
}

void CallViewModel::didPressSwitchScreenButton() {
    ORVO_DCHECK_GUI_THREAD();
    switchScreenOn_ = !switchScreenOn_;
    if (const auto v = view()) {
        v->setSwitchScreenOn(switchScreenOn_);
    }
    updateIncomingPresentationScreenLayout();
    ORVO_APP_LOG(kLayoutInfo, QStringLiteral("isON: %1").arg(switchScreenOn_ ? 1 : 0));
}

// Shared by the start and the continuation of sharing, so both bring the main window, mini window
// and share panel into line in the same order.
void CallViewModel::tellCoordinatorOutgoingPresentation() {
    if (const auto c = coordinator()) {
        c->hideMainWindowOnOutgouingPresentation(shouldShowMainCallWindow());
        c->checkMiniWindowVisibilityIgnoringOcclusion(true);
        c->checkSharePanelWindowState();
    }
}

void CallViewModel::didStartOutgoingPresentation() {
    ORVO_DCHECK_GUI_THREAD();
    if (session_ && session_->isPresentationOnly()) {
        if (const auto v = view()) {
            v->showPresentationOnlyViewWithSharingStatus(true);
        }
    }
    tellCoordinatorOutgoingPresentation();
}

void CallViewModel::didStopOutgoingPresentation() {
    ORVO_DCHECK_GUI_THREAD();
    // The "not sharing" status is shown only if nothing is being presented to us either; an
    // ongoing incoming presentation keeps its picture.
    if (session_ && session_->isPresentationOnly() && !session_->isIncomingPresentationActive()) {
        if (const auto v = view()) {
            v->showPresentationOnlyViewWithSharingStatus(false);
        }
    }
    if (const auto c = coordinator()) {
        c->checkMiniWindowVisibilityIgnoringOcclusion(false);
        c->checkSharePanelWindowState();
    }
}

void CallViewModel::screenSharingControllerDidContinueSharing(IScreenSharingController*) {
    ORVO_DCHECK_GUI_THREAD();
    tellCoordinatorOutgoingPresentation();
}

void CallViewModel::screenSharingControllerDidStartSharing(IScreenSharingController* sharing) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto v = view()) {
        v->setSharingOn(sharing && sharing->isSharing());
    }
    // A snapshot taken when sharing starts, which the two window checks below compare with the
    // primary screen. Moving the window afterwards does not update it. If the call view is not
    // attached, the rectangle is empty and its corner is (0, 0).
    callViewCordinatesOnScreen_ = video_ ? video_->callViewWindowFrameOnScreen() : QRect();
}

void CallViewModel::screenSharingControllerDidStopSharing(IScreenSharingController* sharing) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto v = view()) {
        v->setSharingOn(sharing && sharing->isSharing());
    }
}

// Tests only the top-left corner of the saved frame, not its whole area. With a primary screen of
// 1920x1080 at (0, 0), a corner at x = 1919 counts as inside and x = 1920 as outside. Without an
// active call the answer is false.
bool CallViewModel::shouldShowMainCallWindow() const {
    if (currentCallStatus_ != kCallStatusActive || !session_) {
        return false;
    }
    const QRect m = video_ ? video_->mainScreenFrame() : QRect();
    const QPoint o = callViewCordinatesOnScreen_.topLeft();
    // Half-open: the right and bottom edges lie outside.
    if (m.x() <= o.x() && o.x() < m.x() + m.width() && m.y() <= o.y() &&
        o.y() < m.y() + m.height()) {
        ORVO_APP_LOG(kLayoutInfo, QStringLiteral("Orvo is within the current screen. Main "
                                                 "window will be hidden."));
        return true;
    }
    return false;
}

// Uses the same corner as the check above but a closed range, so on a 1920x1080 screen at (0, 0) x
// = 1920 is still inside and x = 1921 is not. The two checks can therefore disagree exactly on the
// right and bottom edges.
bool CallViewModel::shouldShowMiniCallWindow() const {
    if (currentCallStatus_ != kCallStatusActive || !session_) {
        return false;
    }
    const QRect m = video_ ? video_->mainScreenFrame() : QRect();
    const QPoint o = callViewCordinatesOnScreen_.topLeft();
    // Closed: the edges lie inside.
    if (o.x() < m.x() || o.x() > m.x() + m.width() || o.y() < m.y() || o.y() > m.y() + m.height()) {
        ORVO_APP_LOG(kLayoutInfo, QStringLiteral("Orvo is outside of the current screen. Mini "
                                                 "window will not be shown."));
        return false;
    }
    return true;
}

// Attaches a mini window and fills in its controls, or, given null, moves the video back to the
// main window. Passing the current one again does nothing. Exceptions are logged here and do not
// reach the caller.
void CallViewModel::setMinituarizedWithView(MiniCallViewProtocol* mini) {
    ORVO_DCHECK_GUI_THREAD();
    if (mini == miniCallView_) {
        return;
    }
    try {
        // Set before anything else because the layout methods called below choose their surfaces
        // by this pointer: non-null routes video to the mini window, null sends it back to the
        // main one.
        miniCallView_ = mini;
        CallViewModelSession* const s = session_.get();
        const auto v = view();
        if (mini) {
            // Statuses 5 and 6 show the on-hold indicator and leave the video surfaces alone.
            // Other statuses, apart from the active one, leave the indicator unchanged.
            if (currentCallStatus_ == 5 || currentCallStatus_ == 6) {
                mini->setIsOnHoldIndicatorHidden(false);
            } else if (currentCallStatus_ == kCallStatusActive) {
                mini->setIsOnHoldIndicatorHidden(true);
                setupMiniCallVideo();
            }
            const bool presentationOnly = s && s->isPresentationOnly();
            const bool audioOnlyShown =
                s && s->isAudioOnly() && !presentationOnly && !s->isIncomingPresentationActive();
            // Set after setupMiniCallVideo(), which also touches this indicator, so the value
            // worked out here from the session is the one that stays.
            mini->setIsAudioOnlyIndicatorHidden(!audioOnlyShown);
            // A presentation-only session has no call media to control, so the buttons get fixed
            // values and are disabled. Otherwise they mirror the state of the main window's
            // buttons.
            if (presentationOnly) {
                mini->setIsAudioInputOn(true);
                mini->setIsAudioInputEnabled(false);
                mini->setIsAudioOutputOn(true);
                mini->setIsAudioOutputEnabled(false);
                mini->setIsVideoOn(true);
                mini->setIsVideoEnabled(false);
                mini->setIsVideoVisible(false);
            } else {
                mini->setIsAudioInputOn(audioInputOn_);
                mini->setIsAudioOutputOn(v && v->isAudioOutputButtonOn());
                mini->setIsVideoEnabled(true);
                mini->setIsVideoVisible(true);
                mini->setIsVideoOn(v && v->isVideoButtonOn());
            }
            mini->setTitle(windowTitleBase_);
        } else if (currentCallStatus_ == kCallStatusActive && s &&
                   (s->isReceivingVideo() || s->isPresentationOnly() ||
                    s->isIncomingPresentationActive())) {
            // A one-to-one call that shows just a presentation needs only the preview update,
            // which also resets dual mode and returns the presentation to the primary surface. The
            // other cases go through the full layout.
            if (!s->isConference() && !s->isReceivingVideo() && incomingPresentationOn_) {
                updateViewVideoState(previewState_, incomingPresentationOn_);
            } else {
                setIncomingPresentationScreenLayoutOn(incomingPresentationOn_);
            }
        }
    } catch (...) {
        logAndDump(std::current_exception(), this);
    }
}

// Picks what the mini window shows, in order of priority: an active presentation, then the
// audio-only indicator, then the remote video. In the last case the self view is detached before
// the call picture moves over.
void CallViewModel::setupMiniCallVideo() {
    if (!miniCallView_) {
        return;
    }
    QWidget* const m = miniCallView_->videoView();
    CallViewModelSession* const s = session_.get();
    if (incomingPresentationOn_) {
        miniCallView_->setIsAudioOnlyIndicatorHidden(true);
        setPresentationView(m);
    } else if (s && s->isAudioOnly() && !s->isPresentationOnly()) {
        miniCallView_->setIsAudioOnlyIndicatorHidden(false);
    } else {
        miniCallView_->setIsAudioOnlyIndicatorHidden(true);
        setPreviewView(nullptr);
        setCallView(m);
    }
}

// Unlike setMinituarizedWithView(), this sets none of the mini window's controls and does not
// rebuild the main layout; it only redirects the call picture, or detaches it when given null.
void CallViewModel::setHiddenMinicallWindow(MiniCallViewProtocol* mini) {
    ORVO_DCHECK_GUI_THREAD();
    miniCallView_ = mini;
    setCallView(mini ? mini->videoView() : nullptr);
}

void CallViewModel::setSharePanelView(SharePanelViewProtocol* panel) {
    ORVO_DCHECK_GUI_THREAD();
    if (panel == sharePanelView_) {
        return;
    }
    try {
        // Stored first, so from here on updateViewVideoState() also reports to the new panel. A
        // null panel just stops those updates.
        sharePanelView_ = panel;
        if (!panel) {
            return;
        }
        CallViewModelSession* const s = session_.get();
        const auto v = view();
        // Presentation-only sessions get fixed, disabled controls. Unlike in the mini window,
        // video is shown as off here.
        if (s && s->isPresentationOnly()) {
            panel->setIsAudioInputOn(true);
            panel->setIsAudioInputEnabled(false);
            panel->setIsAudioOutputOn(true);
            panel->setIsAudioOutputEnabled(false);
            panel->setIsVideoOn(false);
            panel->setIsVideoEnabled(false);
            panel->setIsPIPOn(false);
            panel->setIsPIPEnabled(false);
            panel->setIsRecordingEnabled(false);
        } else {
            panel->setIsAudioInputOn(audioInputOn_);
            panel->setIsAudioOutputOn(v && v->isAudioOutputButtonOn());
            panel->setIsVideoEnabled(true);
            panel->setIsVideoOn(v && v->isVideoButtonOn());
            panel->setIsPIPEnabled(pipEnabled_);
            panel->setIsPIPOn(isPreviewOnState());
            panel->setIsRecordingEnabled(s && s->isRecordingEnabled());
        }
        panel->setIsRecordingOn(s && s->isRecordingStarted());
    } catch (...) {
        logAndDump(std::current_exception(), this);
    }
}

// Translates the engine's layout names into button tags, skipping unknown ones. Auto is added
// whenever at least one name matches, even if the engine did not list it: "GRID" alone gives Auto
// and Grid. With no match the set stays empty, so Auto is never offered by itself.
QSet<int> CallViewModel::availableLayoutStates() const {
    QSet<int> states;
    if (!session_ || !video_) {
        return states;
    }
    for (const QString& name : video_->supportedVideoLayouts()) {
        for (size_t i = 0; i < kLayoutNames.size(); ++i) {
            if (name == QLatin1String(kLayoutNames[i])) {
                states.insert(LayoutStateAuto + static_cast<int>(i));
            }
        }
    }
    if (!states.isEmpty()) {
        states.insert(LayoutStateAuto);
    }
    return states;
}

// Saves the choice before applying it, so the preference is kept even without a session. A state
// outside the known range produces an empty name: the engine is not called, and the empty value is
// what goes to the settings.
void CallViewModel::didPressLayoutButton(int state) {
    ORVO_DCHECK_GUI_THREAD();
    const std::optional<QString> name = layoutNameFromLayoutState(state);
    if (appSettings_) {
        appSettings_->setPreferredVideoLayout(name);
    }
    if (video_ && session_ && name) {
        video_->modifyVideoLayout(*name);
    }
    if (const auto v = view()) {
        v->setLayoutState(state);
    }
    ORVO_APP_LOG(kLayoutInfo, QStringLiteral("layoutName: %1").arg(name.value_or(QString())));
}

// Only the gallery and speaker buttons have a tooltip; the other layouts return an empty string.
QString CallViewModel::layoutButtonTooltipForLayout(int state) const {
    if (state == LayoutStateGrid) {
        //% "Gallery View"
        return qtTrId("GalleryViewLayoutToggleButton_ToolTip");
    }
    if (state == LayoutStateAuto) {
        //% "Speaker View"
        return qtTrId("SpeakerViewLayoutToggleButton_ToolTip");
    }
    return QString();
}

// Forwards a click to the engine only if it landed on the widget the engine is currently rendering
// the call into; clicks on the preview or a stale surface are dropped.
void CallViewModel::didClickOnVideoAtPosition(QPointF point, QWidget* sourceView) {
    ORVO_DCHECK_GUI_THREAD();
    try {
        if (!video_ || !session_ || !sourceView || sourceView != video_->callView()) {
            return;
        }
        // Coordinates are cut toward zero, so (10.9, 20.2) becomes (10, 20). The widget's size
        // goes along with them because the position is relative to that widget.
        video_->click(
            static_cast<qint64>(std::trunc(point.x())), static_cast<qint64>(std::trunc(point.y())),
            static_cast<qint64>(sourceView->width()), static_cast<qint64>(sourceView->height()));
    } catch (...) {
        logAndDump(std::current_exception(), this);
    }
}

}  // namespace orvo
