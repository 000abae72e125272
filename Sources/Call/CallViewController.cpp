/*
 * Builds the call window's widget tree and places it by hand, with no window-level layout. State
 * flows in through the setters, which pass it to the two bars, the video view, the placeholders
 * and the caption; presses flow out from the bars' delegate methods through send() to a weakly
 * held view model. Being in the tree is itself state: the hold badge and the placeholders count as
 * shown while they have a parent, and layoutChildren() skips those without one. Stacking depends
 * on call order, so code that raises or adds a child must put the bars, then the sheets and
 * panels, back on top.
 */
#include "Call/CallViewController.h"

#include <ZVControls/ZVBevelButton.h>
#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

#include "App/Bridge/AppLog.h"
#include "Call/HVNVideoView.h"
#include "Call/MediaControlsCoordinator.h"
#include "Call/PulsarAnimationView.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNXConcentricIndicator.h"
#include "UIControls/HVNXMicrophoneIndicator.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

// The same value as CallTopBarController::kHeight. The bars' geometry, the video area and the
// minimum height are computed from this one, so the two must change together.
constexpr int kBarHeight = 72;

// The window's background: a vertical gradient, start to end at 85 %.
class GradientView final : public ColoredView {
public:
    using ColoredView::ColoredView;

protected:
    // The end colour is reached at 85 % of the height and held from there. In a window 480 high
    // the blend runs from 0 to 408 and the last 72 pixels are flat.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, CallViewController::backgroundStartColor());
        gradient.setColorAt(0.85, CallViewController::backgroundEndColor());
        gradient.setColorAt(1.0, CallViewController::backgroundEndColor());
        painter.fillRect(rect(), gradient);
    }
};

// QLabel draws its text in the palette's WindowText role. The palette is copied, changed and set
// again, so the label's other colours stay as they were.
void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Plain: the far end's name and address, an active speaker's name.
QLabel* centredLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(name);
    return label;
}

// A null control is ignored, so callers can pass a bar's accessor result without testing it.
void enableControl(QWidget* control, bool enabled) {
    if (control) {
        control->setEnabled(enabled);
    }
}

// Sets the control's own hidden flag. A control shown inside a hidden stack or a window not yet
// open appears once its ancestors do. Null is ignored.
void setShown(QWidget* control, bool shown) {
    if (control) {
        control->setHidden(!shown);
    }
}

}  // namespace

// Children made later stack above earlier ones, so the background comes first and the video
// container before the views laid over it. The caption and its labels start null because the body
// creates them; layoutChildren() uses them and must not run before that.
CallViewController::CallViewController(std::shared_ptr<CallViewModel> model, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      type_(model_),
      caption_(nullptr),
      name_(nullptr),
      status_(nullptr),
      background_(new GradientView(this)),
      videoContainer_(new ColoredView(this)),
      topBar_(new CallTopBarController(this)),
      bottomBar_(new CallBottomBarController(this)),
      videoView_(new HVNVideoView(this)),
      loading_(new CallLoadingController(this)),
      onHold_(new ColoredView(this)),
      audioOnly_(new HVNAudioOnlyView(this)),
      cameraOff_(new HVNCameraOffView(this)),
      presentationOnly_(new HVNPresentationOnlyView(this)),
      presentationOnlyTitle_(presentationOnly_->computerNotSharedTextField()),
      activeSpeaker_(new ColoredView(this)),
      activeSpeakerLabel_(nullptr),
      flashMessage_(new ColoredView(this)),
      flashMessageLabel_(nullptr),
      concentric_(new HVNXConcentricIndicator(this)),
      microphone_(new HVNXMicrophoneIndicator(this)) {
    // Widgets may only be created and touched on the GUI thread, and the setters below rely on
    // that too, since they take no lock.
    ORVO_DCHECK_GUI_THREAD();
    // The constructor argument owns the top bar's view, not the controller object. Parenting the
    // controllers here has them deleted along with the window.
    topBar_->setParent(this);
    bottomBar_->setParent(this);
    //% "Call"
    background_->setAccessibleName(qtTrId("CallUI_Call_Window"));
    videoContainer_->setBackgroundColor(Qt::black);
    //% "Video"
    videoContainer_->setAccessibleName(qtTrId("CallUI_Video_Area"));

    // Over the video, legible on any picture; a screen reader reads the
    // labels' texts within it.
    caption_ = new ColoredView(this);
    // Alpha 128 of 255 is about half opaque: the picture shows through while the white text stays
    // readable.
    caption_->setBackgroundColor(QColor(0, 0, 0, 128));
    caption_->setCornerRadius(8);
    //% "Remote party"
    caption_->setAccessibleName(qtTrId("CallUI_Remote_Party"));
    name_ = centredLabel(caption_, {});
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    status_ = centredLabel(caption_, {});
    setLabelColor(name_, Qt::white);
    setLabelColor(status_, Qt::white);
    auto* captionLines = new QVBoxLayout(caption_);
    captionLines->setContentsMargins(12, 4, 12, 4);
    captionLines->setSpacing(0);
    captionLines->addWidget(name_);
    captionLines->addWidget(status_);

    // The aliasing constructor makes a pointer to this window that shares the anchor's reference
    // count instead of owning the window. A weak_ptr taken from it stays valid while anchor_ lives
    // and expires when the destructor releases it.
    bottomBar_->setDelegate(std::shared_ptr<CallBottomBarControllerDelegate>(anchor_, this));
    bottomBar_->viewDidLoad();
    topBar_->viewDidLoad();
    // The device popover's toggle: its icon over its name.
    zvcontrols::ZVBevelButton* devices = bottomBar_->mediaControlsToggleButton();
    setBarButtonIcon(*devices, {{QStringLiteral("audio-card")}, QStringLiteral("btn_Devices_Normal")});
    //% "Devices"
    setBarButtonTitle(*devices, qtTrId("CallUI_Devices_Button"));
    topBar_->setDelegate(std::shared_ptr<CallTopBarControllerDelegate>(anchor_, this));

    videoView_->setDualVideo(false);
    videoView_->setDelegate(this);

    loading_->loadView();
    loading_->setDelegate(std::shared_ptr<CallLoadingControllerDelegate>(anchor_, this));

    // The on-hold badge: in the tree only while shown.
    auto* onHoldLabel = centredLabel(onHold_, {});
    //% "On Hold"
    onHoldLabel->setText(qtTrId("CallUI_On_Hold"));
    // The label was created without an accessible name because its text was not set yet; the badge
    // then takes the same name.
    onHoldLabel->setAccessibleName(onHoldLabel->text());
    onHold_->setAccessibleName(onHoldLabel->text());
    setLabelColor(onHoldLabel, Qt::white);
    auto* badge = static_cast<ColoredView*>(onHold_);
    badge->setBackgroundColor(QColor(0, 0, 0, 128));
    badge->setCornerRadius(8);
    onHold_->resize(160, 40);
    // The badge has no layout and keeps its 160 x 40 size, so the label is fitted once here and
    // layoutChildren() only moves the badge.
    onHoldLabel->setGeometry(onHold_->rect());
    // Without a parent the badge is outside the window's tree and Qt will not delete it with the
    // window; the destructor does that.
    onHold_->setParent(nullptr);

    //% "Active speaker"
    activeSpeaker_->setAccessibleName(qtTrId("CallUI_Active_Speaker"));
    activeSpeakerLabel_ = centredLabel(activeSpeaker_, activeSpeaker_->accessibleName());
    setLabelColor(activeSpeakerLabel_, Qt::white);
    activeSpeaker_->hide();

    //% "Message"
    flashMessage_->setAccessibleName(qtTrId("CallUI_Flash_Message"));
    flashMessage_->setBackgroundColor(QColor(0, 0, 0, 128));
    flashMessage_->setCornerRadius(8);
    flashMessageLabel_ = centredLabel(flashMessage_, flashMessage_->accessibleName());
    setLabelColor(flashMessageLabel_, Qt::white);
    flashMessage_->hide();

    //% "Microphone level"
    concentric_->setAccessibleName(qtTrId("CallUI_Microphone_Level"));
    microphone_->setAccessibleName(concentric_->accessibleName());

    // Placeholders are only added to the tree while shown.
    audioOnly_->setParent(nullptr);
    cameraOff_->setParent(nullptr);
    presentationOnly_->setParent(nullptr);

    // The bars sit outside any layout of the window, so the window watches their layout requests
    // itself; see eventFilter().
    for (QWidget* bar : {topBar_->view(), bottomBar_->view()}) {
        bar->installEventFilter(this);
    }
    resize(640, 480);
    // Qt holds back the resize event of a widget that is not visible yet, so the children are
    // placed directly. Otherwise they would have no useful geometry when the model is told below.
    layoutChildren();
    // Comes last, because the model may call back into the setters as soon as it is told, and they
    // use the children built above. The delegate is set before didLoadView() so that such calls
    // have somewhere to go. Without a model the window still works as a plain view.
    if (model_) {
        model_->setViewDelegate(viewDelegate());
        model_->didLoadView();
    }
}

CallViewController::~CallViewController() {
    // Goes first: the top bar holds its delegate weakly through this anchor, so a press arriving
    // during teardown finds no delegate instead of a half-destroyed window.
    anchor_.reset();
    // Focus moves while the children go: it no longer reaches this.
    delete focusTrap_;
    if (hintQueue_) {
        hintQueue_->hideAllHintAlerts();
        // Its presenter notes into members that go before it.
        hintQueue_.reset();
    }
    // Before the self view, which may have been moved out of it.
    delete videoView_;
    // Detached ones are still ours.
    for (QWidget* detached :
         {static_cast<QWidget*>(onHold_), static_cast<QWidget*>(audioOnly_),
          static_cast<QWidget*>(cameraOff_), static_cast<QWidget*>(presentationOnly_)}) {
        // Those still in the tree are left to their parent, which deletes its children; those
        // without one would leak.
        if (!detached->parent()) {
            delete detached;
        }
    }
}

// As wide as the more demanding bar, and as high as two bars plus the least video height: 2 x 72 =
// 144 pixels on top of kMinimumVideoHeight.
QSize CallViewController::minimumSizeHint() const {
    const int bars = std::max(topBar_->leastWidth(), bottomBar_->leastWidth());
    return {bars, 2 * kBarHeight + kMinimumVideoHeight};
}

// Prefers kPreferredWidth but never goes below what the bars need, so a longer set of buttons
// widens the hint. The height is the minimum one.
QSize CallViewController::sizeHint() const {
    const QSize least = minimumSizeHint();
    return {std::max(kPreferredWidth, least.width()), least.height()};
}

// A bar gets a LayoutRequest when its contents change size, for instance when a button appears.
// updateGeometry() then announces that the window's own hints, which are computed from the bars,
// may have changed. The event is passed on, not consumed, so the bar still lays itself out.
bool CallViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest &&
        (watched == topBar_->view() || watched == bottomBar_->view())) {
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

QAbstractButton* CallViewController::hangupButton() const {
    return bottomBar_->endCallButton();
}

QWidget* CallViewController::keypadPopoverAnchorView() const {
    return bottomBar_->keypadButton();
}

// Locking gives a strong reference for the length of the call, so the model cannot be destroyed in
// the middle of its own action. When the model is gone the action is dropped silently.
void CallViewController::send(const std::function<void(CallViewModelType&)>& action) const {
    if (const auto type = type_.lock()) {
        action(*type);
    }
}

// A window of 640 x 480 gives (0, 72, 640, 336). Below a height of 144 the bars leave no room, and
// the height is held at zero instead of going negative. The result is in window coordinates, so
// the widget must be a direct child of the window.
void CallViewController::placeBetweenBars(QWidget* widget) const {
    widget->setGeometry(0, kBarHeight, width(), std::max(0, height() - 2 * kBarHeight));
}

// Runs on each resize and whenever a child enters the tree. The video container is placed early
// because the video view, the placeholders, the self view and the caption take their geometry from
// it. It may be called repeatedly: it computes positions from the current size and keeps none of
// its own.
void CallViewController::layoutChildren() {
    background_->setGeometry(rect());
    placeBetweenBars(videoContainer_);
    videoView_->setGeometry(videoContainer_->geometry());
    topBar_->view()->setGeometry(0, 0, width(), kBarHeight);
    bottomBar_->view()->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
    for (QWidget* placeholder :
         {static_cast<QWidget*>(audioOnly_), static_cast<QWidget*>(cameraOff_)}) {
        // These two live inside the container, so they use its rect(), which starts at 0,0, and
        // not its geometry() in the window. A detached placeholder is skipped; it gets its size
        // when shown.
        if (placeholder->parent() == videoContainer_) {
            placeholder->setGeometry(videoContainer_->rect());
        }
    }
    if (presentationOnly_->parent() == this) {
        placeBetweenBars(presentationOnly_);
    }
    if (onHold_->parent() == this) {
        onHold_->move((width() - onHold_->width()) / 2, (height() - onHold_->height()) / 2);
    }
    // Applies once setupVideoViewWithPIPSize() has moved the self view into the window and given a
    // valid size. It goes in the bottom right corner of the video area. QRect's right() and
    // bottom() are the last pixels inside, hence the + 1: for an area of (0, 72, 640, 336) and a
    // size of 160 x 90, x is 639 + 1 - 160 = 480 and y is 407 + 1 - 90 = 318.
    if (HVNDisplayedView* pip = videoView_->pipView();
        pip && pip->parent() == this && pipSize_.isValid()) {
        const QRect area = videoContainer_->geometry();
        pip->setGeometry(area.right() + 1 - pipSize_.width(), area.bottom() + 1 - pipSize_.height(),
                         pipSize_.width(), pipSize_.height());
    }
    if (loading_->isShown() && loading_->view()) {
        placeBetweenBars(loading_->view());
    }
    layoutCaption();
    activeSpeaker_->setGeometry(16, kBarHeight + 16, 200, 28);
    activeSpeakerLabel_->setGeometry(activeSpeaker_->rect());
    // Centred, ending 40 pixels above the bottom bar: at 640 x 480 it covers (280, 288) to (360,
    // 368), and the bar starts at 408.
    concentric_->setGeometry(width() / 2 - 40, height() - kBarHeight - 120, 80, 80);
    microphone_->setGeometry(16, height() - kBarHeight - 48, 24, 32);
    // After layoutCaption(), which raises the caption above its siblings: the bars have to end up
    // over it. The panels are laid out after that.
    bottomBar_->view()->raise();
    topBar_->view()->raise();
    layoutPanels();
}

void CallViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void CallViewController::showEvent(QShowEvent* event) {
    bottomBar_->setPlayPauseWidth(CallBottomBarController::kPlayPauseWidth);
    QWidget::showEvent(event);
    bottomBar_->setPlayPauseWidth(0);
}

// Stops the media controls whenever the window goes out of sight, closing included. The
// coordinator is held weakly and may already be gone, in which case only the base class handles
// the event.
void CallViewController::hideEvent(QHideEvent* event) {
    if (const auto coordinator = mediaControls_.lock()) {
        coordinator->stop();
    }
    QWidget::hideEvent(event);
}

// Window

void CallViewController::setWindowTitle(const QString& title) {
    // A null string means no title and leaves the current one alone; an empty but non-null string
    // goes through and clears it.
    if (title.isNull()) {
        return;
    }
    // The title belongs to the top-level window, which is another widget when this one is
    // embedded. The qualified name picks QWidget's own setter and not this method.
    window()->QWidget::setWindowTitle(title);
}

// The caption is as wide as its text wants, so it has to be measured and centred again after a
// change.
void CallViewController::setRemotePartyName(const QString& name) {
    name_->setText(name);
    layoutCaption();
}

// The value is kept as well as shown, because a loading view opened later reads it in
// showLoadingProgress(). The caption is laid out last, once the new text can be measured.
void CallViewController::setCallProgress(CallProgress progress) {
    progress_ = progress;
    switch (progress) {
        case CallProgress::Connecting:
            //% "Connecting"
            status_->setText(qtTrId("CallUI_Connecting"));
            break;
        case CallProgress::Ringing:
            //% "Ringing"
            status_->setText(qtTrId("CallUI_Ringing"));
            break;
        case CallProgress::Connected:
            //% "Connected"
            status_->setText(qtTrId("CallUI_Connected"));
            break;
        case CallProgress::Finished:
            //% "Finished"
            status_->setText(qtTrId("CallUI_Finished"));
            break;
    }
    showLoadingProgress();
    layoutCaption();
}

// Copies the progress to the loading view while that is up. Connected and Finished have no text
// here, so the label keeps the last one until the view is hidden.
void CallViewController::showLoadingProgress() {
    QLabel* label = loading_->statusLabel();
    if (!label || !loading_->isShown()) {
        return;
    }
    if (progress_ == CallProgress::Ringing) {
        //% "Ringing..."
        label->setText(qtTrId("RingingState_Label_Text"));
    } else if (progress_ == CallProgress::Connecting) {
        label->setText(qtTrId("ConnectingState_Label_Text"));
    }
}

// Fits the caption to its texts, centred 8 pixels below the top bar. Must be called after a text
// changes and after the loading view is shown or hidden.
void CallViewController::layoutCaption() {
    // The loading view tells the progress while it shows.
    status_->setVisible(!loading_->isShown());
    const QRect area = videoContainer_->geometry();
    // Read after the status line's visibility is set, since a hidden line takes no room in the
    // layout.
    const QSize wanted = caption_->sizeHint();
    // Keeps 16 pixels free on each side. In an area 640 wide a caption wanting 700 gets 608 and
    // starts at x = 16; one wanting 200 keeps its width and starts at 220. Areas under 32 pixels
    // give a width of zero.
    const int width = std::min(wanted.width(), std::max(0, area.width() - 32));
    caption_->setGeometry(area.x() + (area.width() - width) / 2, area.y() + 8, width,
                          wanted.height());
    caption_->raise();
}

void CallViewController::setCallDurationText(const QString& text) {
    topBar_->durationLabel()->setText(text);
}

void CallViewController::setShowTimeCounterOn(bool on) {
    setShown(topBar_->durationLabel(), on);
}

void CallViewController::setFullscreenButtonOn(bool on) {
    topBar_->setFullscreenButtonOn(on);
}

void CallViewController::setRoomLockedState(bool locked) {
    setShown(topBar_->lockRoomButton(), locked);
}

// The badge's parent records whether it is shown, so repeating the same state does nothing.
void CallViewController::setOnHoldIndicatorVisible(bool visible) {
    if (visible && !onHold_->parent()) {
        // Parent first, because setParent() hides a widget and layoutChildren() centres the badge
        // only when it belongs to the window; at 640 x 480 it lands at (240, 220).
        onHold_->setParent(this);
        onHold_->show();
        layoutChildren();
        // layoutChildren() has just raised the bars, so the badge is raised after it, and
        // keepAboveBars() then restores what belongs higher still.
        onHold_->raise();
        keepAboveBars();
    } else if (!visible && onHold_->parent()) {
        onHold_->hide();
        onHold_->setParent(nullptr);
    }
}

void CallViewController::setNetworkIndicatorImage(NetworkIndicatorStatus status) {
    switch (status) {
        case NetworkIndicatorStatusGood:
            topBar_->setNetworkIndicatorIcon(QStringLiteral("network_good"));
            break;
        case NetworkIndicatorStatusPoor:
            topBar_->setNetworkIndicatorIcon(QStringLiteral("network_poor"));
            break;
        case NetworkIndicatorStatusBad:
            topBar_->setNetworkIndicatorIcon(QStringLiteral("network_bad"));
            break;
        // A status without an icon of its own leaves the last icon in place.
        default:
            break;
    }
}

void CallViewController::setAudioInputLevel(double level) {
    concentric_->setVolume(level);
    microphone_->setVolume(level);
}

void CallViewController::showActiveSpeakerView(bool show) {
    activeSpeaker_->setVisible(show);
}

void CallViewController::setActiveSpeakerName(const QString& name) {
    activeSpeakerLabel_->setText(name);
}

// A running recording, local or remote, shows the group with the pulsing indicator and no pause
// mark. With neither running, a paused one shows the group with the pause mark, and without a
// pause the whole group is hidden.
void CallViewController::showRecordingIndicatorLocal(bool local, bool remote, bool paused) {
    PulsarAnimationView* indicator = topBar_->recordingIndicator();
    QLabel* label = topBar_->recordingLabel();
    QWidget* group = topBar_->recordingView();
    QLabel* pause = topBar_->pauseIndicatorView();
    setShown(indicator, local || remote);
    // A local recording that is not paused leaves the label alone, so the duration written by
    // setRecordingDurationText() stays. A recording made only by the far end gets a fixed text
    // instead.
    if (label && !local && remote) {
        label->setText(qtTrId("RecordingStartToggleButton_ToolTip"));
    } else if (label && !remote && paused) {
        //% "Recording paused"
        label->setText(qtTrId("RecordingIndicator_Recording_Paused"));
    }
    if (local || remote) {
        if (indicator) {
            indicator->start();
            // The border sets a local recording apart from one made only by the far end.
            indicator->showBorder(local);
        }
        setShown(group, true);
        setShown(pause, false);
    } else {
        if (indicator) {
            indicator->stop();
        }
        setShown(group, paused);
        setShown(pause, paused);
    }
}

// Writes to the same label as showRecordingIndicatorLocal(), so whichever is called last decides
// the text.
void CallViewController::setRecordingDurationText(const QString& text) {
    topBar_->recordingLabel()->setText(text);
}

// Placeholders

void CallViewController::showLoadingView() {
    // Must come first: showLoadingProgress() returns early unless the view is shown, and
    // layoutChildren() places it only then.
    loading_->showIn(this);
    if (QLabel* label = loading_->statusLabel()) {
        //% "Connecting..."
        label->setText(qtTrId("ConnectingState_Label_Text"));
    }
    // The text set above is the default. When the call is already ringing, this replaces it.
    showLoadingProgress();
    // Also hides the caption's status line through layoutCaption(), so the progress is not shown
    // twice.
    layoutChildren();
}

void CallViewController::hideLoadingView() {
    loading_->hide();
    // Brings the caption's status line back, now that the loading view no longer tells the
    // progress.
    layoutCaption();
}

// Affects the top bar alone, and is independent of showLoadingView(): it centres the duration and
// hides the group of layout buttons.
void CallViewController::enableLoadingMode(bool enable) {
    topBar_->setDurationLabelCentered(enable);
    setShown(topBar_->allLayoutButtonStackView(), !enable);
}

void CallViewController::showPresentationOnlyViewWithSharingStatus(bool sharing) {
    // The view enters the tree on the first call; later calls while it is shown only switch the
    // texts and image names between sharing and not sharing.
    if (!presentationOnly_->parent()) {
        presentationOnly_->setParent(this);
        // stackUnder() needs both widgets to have the same parent, so it follows setParent(). It
        // puts the view directly beneath the bottom bar.
        presentationOnly_->stackUnder(bottomBar_->view());
        presentationOnly_->show();
        layoutChildren();
    }
    laptopImage_ = sharing ? QStringLiteral("shared_laptop") : QStringLiteral("laptop");
    phoneImage_ = sharing ? QStringLiteral("shared_mobile") : QStringLiteral("mobile");
    //% "You are sharing a presentation"
    const QString active = qtTrId("PresentationOnly_ActiveSharing_Text");
    presentationOnlyTitle_->setText(sharing ? active : qtTrId("PresentationOnly_NoSharing_Text"));
    presentationOnlyTitle_->show();
    setShown(bottomBar_->chatButton(), false);
    setShown(bottomBar_->backgroundButton(), false);
}

void CallViewController::hidePresentationOnlyView() {
    if (presentationOnly_->parent()) {
        presentationOnly_->hide();
        presentationOnly_->setParent(nullptr);
    }
}

// True while the placeholder is in the tree, even if the window itself is hidden, which is why
// this does not ask isVisible(). The next two work the same way.
bool CallViewController::isAudioOnlyViewVisible() const {
    return audioOnly_->parent() != nullptr;
}

bool CallViewController::isCameraOffViewVisible() const {
    return cameraOff_->parent() != nullptr;
}

bool CallViewController::isPresentationOnlyViewVisible() const {
    return presentationOnly_->parent() != nullptr;
}

void CallViewController::showAudioOnlyView() {
    if (isAudioOnlyViewVisible()) {
        return;
    }
    // Before the video view is hidden, because leaving the camera-off state shows it again. This
    // keeps at most one of the two placeholders in the tree.
    hideCameraOffView();
    videoView_->hide();
    setLabelColor(audioOnly_->titleLabel(), labelDarkTextColor());
    //% "Audio call"
    audioOnly_->titleLabel()->setText(qtTrId("AudioCall_Label_Text"));
    audioOnly_->setParent(videoContainer_);
    audioOnly_->setGeometry(videoContainer_->rect());
    // setParent() hid the widget, so it has to be shown explicitly.
    audioOnly_->show();
}

void CallViewController::hideAudioOnlyView() {
    if (!isAudioOnlyViewVisible()) {
        return;
    }
    videoView_->show();
    audioOnly_->hide();
    audioOnly_->setParent(nullptr);
}

void CallViewController::showCameraOffView() {
    if (isCameraOffViewVisible()) {
        return;
    }
    // Shows the video view again if the audio-only placeholder was up, so hiding the video has to
    // stay at the end of this method.
    hideAudioOnlyView();
    cameraOff_->titleLabel()->setText(qtTrId("CameraIsOff_Label_Text"));
    cameraOff_->setParent(videoContainer_);
    cameraOff_->setGeometry(videoContainer_->rect());
    cameraOff_->show();
    videoView_->hide();
}

void CallViewController::hideCameraOffView() {
    if (!isCameraOffViewVisible()) {
        return;
    }
    videoView_->show();
    cameraOff_->hide();
    cameraOff_->setParent(nullptr);
}

// Video area

void CallViewController::setupVideoViewWithPIPSize(const QSize& size) {
    videoView_->setDualVideo(false);
    videoView_->update();
    HVNDisplayedView* pip = videoView_->pipView();
    // Moved out of the video view into the window, so that its position is in window coordinates
    // and it can lie over the video. It stays hidden until setPreviewOn() turns it on.
    pip->setParent(this);
    pip->hide();
    // Stored before laying out, since layoutChildren() places the self view only with a valid
    // size, and kept for later resizes.
    pipSize_ = size;
    layoutChildren();
}

QWidget* CallViewController::primaryVideoView() const {
    return videoView_->videoViewPrimary();
}

QWidget* CallViewController::secondaryVideoView() const {
    return videoView_->videoViewSecondary();
}

QWidget* CallViewController::pipVideoView() const {
    return videoView_->pipView();
}

void CallViewController::setDualVideoModeOn(bool on) {
    videoView_->setDualVideo(on);
}

// Each picture scrolls when the state names it or names both; in other states neither does.
void CallViewController::setZoomableState(ZoomableState state) {
    videoView_->setEnablePrimaryScroll(state == ZoomableStatePrimary || state == ZoomableStateBoth);
    videoView_->setEnableSecondaryScroll(state == ZoomableStateSecondary ||
                                         state == ZoomableStateBoth);
}

void CallViewController::resetZoom() {
    videoView_->resetZoom();
}

// The self view's visibility follows the first argument alone; isPIP only reaches the bottom bar's
// button.
void CallViewController::setPreviewOn(bool on, bool isPIP) {
    bottomBar_->setSelfViewOn(on, isPIP);
    videoView_->pipView()->setHidden(!on);
}

void CallViewController::setLayoutState(int state) {
    topBar_->setLayoutState(state);
}

void CallViewController::setAllowedLayoutButtonTags(const QSet<int>& tags) {
    bool autoImages = false;
    // With three or more layouts allowed, the Auto button gets its own pair of images and the tool
    // tips are left as they are. With tags {1, 2}, for example, there are two: no images are set,
    // and buttons 1 and 2 get their tool tips from the view model.
    if (tags.size() >= 3) {
        topBar_->forAllVideoLayoutButtons([&](QAbstractButton& button) {
            if (button.property("tag").toInt() == CallTopBarController::Auto) {
                if (auto* bevel = qobject_cast<zvcontrols::ZVBevelButton*>(&button)) {
                    setBarButtonImages(*bevel, QStringLiteral("btn_LayoutAuto_Normal"),
                                       QStringLiteral("btn_LayoutAuto_Pressed"));
                }
                autoImages = true;
            }
        });
    }
    topBar_->forAllVideoLayoutButtons([&](QAbstractButton& button) {
        const int tag = button.property("tag").toInt();
        button.setHidden(!tags.contains(tag));
        // isHidden() reads the flag set just above, so this works before the window is open, when
        // isVisible() would be false for each button.
        if (!button.isHidden() && !autoImages) {
            if (const auto type = type_.lock()) {
                button.setToolTip(type->layoutButtonTooltipForLayout(tag));
            }
        }
    });
}

// Media buttons

void CallViewController::setVideoOn(bool on) {
    bottomBar_->setVideoOn(on);
}

// On means unchecked for the video, microphone and speaker buttons, the reverse of
// setBarButtonState(), where checked is on. The negation is therefore needed in the three queries
// of this kind.
bool CallViewController::isVideoButtonOn() const {
    return !bottomBar_->videoButton()->isChecked();
}

// Qt also reports a control as disabled while one of its ancestors is.
bool CallViewController::isVideoButtonEnabled() const {
    return bottomBar_->videoButton()->isEnabled();
}

// The two level indicators follow the microphone together with its button.
void CallViewController::setAudioInputOn(bool on) {
    bottomBar_->setAudioInputOn(on);
    concentric_->setEnable(on);
    microphone_->setEnable(on);
}

bool CallViewController::isAudioInputButtonOn() const {
    return !bottomBar_->audioInputButton()->isChecked();
}

bool CallViewController::isAudioInputButtonEnabled() const {
    return bottomBar_->audioInputButton()->isEnabled();
}

void CallViewController::setAudioOutputOn(bool on) {
    bottomBar_->setAudioOutputOn(on);
}

bool CallViewController::isAudioOutputButtonOn() const {
    return !bottomBar_->audioOutputButton()->isChecked();
}

bool CallViewController::isAudioOutputButtonEnabled() const {
    return bottomBar_->audioOutputButton()->isEnabled();
}

bool CallViewController::isShowMediaControlsButtonEnabled() const {
    return bottomBar_->mediaControlsToggleButton()->isEnabled();
}

// Presentation buttons

void CallViewController::setSharingOn(bool on) {
    // Dereferences the button, so unlike the null-tolerant helpers this needs the bar to have
    // built it.
    setBarButtonState(*bottomBar_->shareScreenButton(), on);
}

void CallViewController::setSideBySideOn(bool on) {
    topBar_->setSideBySideOn(on);
}

void CallViewController::setSideBySideButtonsEnabled(bool enabled) {
    enableControl(topBar_->sideBySideOnButton(), enabled);
    enableControl(topBar_->sideBySideOffButton(), enabled);
}

// Hides the stack around the buttons, so each button keeps its own enabled and on state for when
// the stack returns.
void CallViewController::setSideBySideButtonsVisible(bool visible) {
    setShown(topBar_->sideBySideButtonsStackView(), visible);
}

void CallViewController::setSwitchScreenOn(bool on) {
    setBarButtonState(*topBar_->switchScreenButton(), on);
}

void CallViewController::setSwitchScreenButtonEnabled(bool enabled) {
    enableControl(topBar_->switchScreenButton(), enabled);
}

void CallViewController::setSwitchScreenButtonVisible(bool visible) {
    setShown(topBar_->switchScreenButton(), visible);
}

// Recording buttons

void CallViewController::setRecordingOn(bool on) {
    bottomBar_->setRecordingOn(on);
}

void CallViewController::setRecordingButtonEnabled(bool enabled) {
    enableControl(bottomBar_->recordingButton(), enabled);
}

void CallViewController::setRecordingButtonVisible(bool visible) {
    setShown(bottomBar_->recordingButton(), visible);
}

void CallViewController::showPlayPauseButton(bool show) {
    bottomBar_->showPlayPauseButton(show);
}

void CallViewController::setPlayPauseOn(bool on) {
    bottomBar_->setPlayPauseOn(on);
}

// Enablement

void CallViewController::setVideoButtonEnabled(bool enabled) {
    ORVO_APP_LOG(6, QStringLiteral(" isEnabled = %1").arg(enabled ? "YES" : "NO"));
    enableControl(bottomBar_->videoButton(), enabled);
}

// Takes hidden where the other setters of this kind take visible, hence the negation.
void CallViewController::setVideoButtonHidden(bool hidden) {
    setShown(bottomBar_->videoButton(), !hidden);
}

void CallViewController::setAudioInputButtonEnabled(bool enabled) {
    enableControl(bottomBar_->audioInputButton(), enabled);
}

void CallViewController::setAudioOutputButtonEnabled(bool enabled) {
    enableControl(bottomBar_->audioOutputButton(), enabled);
}

void CallViewController::setShowMediaControlsButtonEnabled(bool enabled) {
    enableControl(bottomBar_->mediaControlsToggleButton(), enabled);
}

void CallViewController::setParticipantsButtonEnabled(bool enabled) {
    enableControl(bottomBar_->participantsButton(), enabled);
}

void CallViewController::setBackgroundButtonEnabled(bool enabled) {
    enableControl(bottomBar_->backgroundButton(), enabled);
}

void CallViewController::setChatButtonEnabled(bool enabled) {
    enableControl(bottomBar_->chatButton(), enabled);
}

void CallViewController::setShareScreenButtonEnabled(bool enabled) {
    enableControl(bottomBar_->shareScreenButton(), enabled);
}

void CallViewController::setKeypadButtonEnabled(bool enabled) {
    enableControl(bottomBar_->keypadButton(), enabled);
}

void CallViewController::setHangupButtonEnabled(bool enabled) {
    enableControl(bottomBar_->endCallButton(), enabled);
}

void CallViewController::setSettingsButtonEnabled(bool enabled) {
    enableControl(topBar_->settingsButton(), enabled);
}

void CallViewController::setSelfViewButtonEnabled(bool enabled) {
    enableControl(bottomBar_->selfViewButton(), enabled);
}

void CallViewController::setSelfViewButtonVisible(bool visible) {
    setShown(bottomBar_->selfViewButton(), visible);
}

// Hides the stack as a whole. The flags setAllowedLayoutButtonTags() put on the single buttons
// survive, so showing it again brings back the same selection.
void CallViewController::setLayoutButtonsVisible(bool visible) {
    setShown(topBar_->layoutButtonsStackView(), visible);
}

void CallViewController::setLayoutButtonsEnabled(bool enabled) {
    // Visits hidden buttons too, so one that is allowed later already has the right enabled state.
    topBar_->forAllVideoLayoutButtons(
        [enabled](QAbstractButton& button) { button.setEnabled(enabled); });
}

void CallViewController::setParticipantsButtonTitle(const QString& title) {
    setBarButtonTitle(*bottomBar_->participantsButton(), title);
}

// Actions

void CallViewController::didPressSettingsButton() {
    // Like the other press handlers, this changes nothing in the window itself: it passes the
    // press to the view model, and without a model the press has no effect.
    send([](CallViewModelType& m) { m.didPressSettingsButton(); });
}

void CallViewController::didPressLayoutButtonWithTag(int tag) {
    // The tag goes on unchanged, numbered as in CallTopBarController::LayoutTag: Auto is 1, Grid
    // is 6.
    send([tag](CallViewModelType& m) { m.didPressLayoutButton(tag); });
}

void CallViewController::didPressSideBySideOnButton() {
    // The two side-by-side buttons share one model message; the flag tells which was pressed.
    send([](CallViewModelType& m) { m.didPressSideBySideButton(true); });
}

void CallViewController::didPressSideBySideOffButton() {
    send([](CallViewModelType& m) { m.didPressSideBySideButton(false); });
}

void CallViewController::didPressSwitchScreenButton() {
    send([](CallViewModelType& m) { m.didPressSwitchScreenButton(); });
}

void CallViewController::didPressFullScreenButton() {
    send([](CallViewModelType& m) { m.didPressFullScreenButton(); });
}

void CallViewController::didPressVideoButton(zvcontrols::ZVBevelButton&) {
    send([](CallViewModelType& m) { m.didPressVideoButton(); });
}

void CallViewController::didPressAudioInputButton(zvcontrols::ZVBevelButton&) {
    send([](CallViewModelType& m) { m.didPressAudioInputButton(); });
}

void CallViewController::didPressAudioOutputButton() {
    send([](CallViewModelType& m) { m.didPressAudioOutputButton(); });
}

void CallViewController::didPressEndMeetingButton() {
    // The view model hangs up, then tells the coordinator: told before, the
    // coordinator would close the window and its model with the call still
    // up. The owner is told directly only when no view model is there.
    if (!type_.expired()) {
        send([](CallViewModelType& m) { m.didPressHangupButton(); });
    } else if (hangup_) {
        // Tested first because calling an empty std::function throws. With neither a model nor a
        // callback the press does nothing.
        hangup_();
    }
}

void CallViewController::didPressBackgroundButton() {
    send([](CallViewModelType& m) { m.didPressBackgroundButton(); });
}

void CallViewController::didPressChatButton() {
    send([](CallViewModelType& m) { m.didPressChatButton(); });
}

void CallViewController::didPressParticipantsButton() {
    send([](CallViewModelType& m) { m.didPressParticipantsButton(); });
}

void CallViewController::didPressShareScreenButton() {
    send([](CallViewModelType& m) { m.didPressShareScreenButton(); });
}

void CallViewController::didPressKeypadButton() {
    send([](CallViewModelType& m) { m.didPressKeypadButton(); });
}

void CallViewController::didPressSelfViewButton(zvcontrols::ZVBevelButton&) {
    send([](CallViewModelType& m) { m.didPressSelfViewButton(); });
}

void CallViewController::didPressRecordingButton() {
    send([](CallViewModelType& m) { m.didPressRecordingButton(); });
}

void CallViewController::didPressShowMediaControlsButton() {
    send([](CallViewModelType& m) { m.didPressShowMediaControls(); });
}

void CallViewController::didPressPlayPause() {
    send([](CallViewModelType& m) { m.didPressPlayPause(); });
}

void CallViewController::didPressStop() {
    send([](CallViewModelType& m) { m.didPressPlayPause(); });
}

void CallViewController::handleClickForView(HVNDisplayedView* view, int count, QPointF location) {
    ORVO_APP_LOG(6, QStringLiteral("count %1, point (%2, %3), view %4")
                        .arg(count)
                        .arg(location.x(), 0, 'f', 6)
                        .arg(location.y(), 0, 'f', 6)
                        .arg(view ? view->objectName() : QStringLiteral("(null)")));
    // Single clicks are logged and then ignored; a count of two or more goes to the model, so a
    // third quick click is sent as well.
    if (count < 2) {
        return;
    }
    // The model gets the point as flippedPoint() returns it for this view, not the raw location
    // that was logged.
    const QPointF point = flippedPoint(location, view);
    send([point, view](CallViewModelType& m) { m.didClickOnVideoAtPosition(point, view); });
}

// Restores the stacking order after a view gets a new layer. Each step lifts its widgets above the
// ones before, so the order here is the order on screen: bars, then sheets and popups, then the
// side panel. The layer itself is not used.
void CallViewController::didSetNewLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>&,
                                        HVNDisplayedView* view) {
    topBar_->view()->raise();
    bottomBar_->view()->raise();
    // The sheets and the popups over the window stay over the bars.
    keepAboveBars(false);
    keepSidePanelInFront(view);
}

}  // namespace orvo
