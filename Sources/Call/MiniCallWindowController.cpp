/*
 * Builds the small always-on-top call panel and passes its clicks to the view model. The panel is
 * made on the first call of window(), which lays out the controls and then tells the view model,
 * so the model has to be set before that. Every user action goes through forward(), which lets the
 * action destroy the controller while one of the panel's own events is still being handled. The
 * panel also feeds its input events to activity trackers, through a source made when first needed.
 */
#include "Call/MiniCallWindowController.h"

#include <QBoxLayout>
#include <QEvent>
#include <QIcon>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

constexpr QSize kButtonImageSize{20, 20};

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    // WindowText is the role a QLabel draws its text with; the rest of the palette is kept.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The image at twice its size for sharp drawing on dense screens.
QImage buttonImage(const QString& name) {
    constexpr qreal kScale = 2;
    // Asks for 20 by 20 at ratio 2, so up to 40 by 40 pixels. The ratio set on the image keeps its
    // drawn size at 20 rather than 40.
    QImage image = hvnImageNamed(name).pixmap(kButtonImageSize, kScale).toImage();
    image.setDevicePixelRatio(kScale);
    return image;
}

// A round image-only button; with an alternate image that image shows while on.
HVNFlatButton* panelButton(QWidget* parent, const QString& name, const QString& image,
                           const QString& alternate, const QColor& fill) {
    auto* button = new HVNFlatButton(parent);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFixedSize(MiniCallWindowController::kButtonSize,
                         MiniCallWindowController::kButtonSize);
    button->setImagePosition(zvcontrols::ImagePosition::ImageOnly);
    button->setCornerRadius(MiniCallWindowController::kButtonSize / 2.0);
    button->setBorderWidth(0);
    button->setButtonColor(fill);
    // On and off share one fill, so a toggle's state shows only in its image. Hovering brightens
    // the fill by 20 percent.
    button->setActiveButtonColor(fill);
    button->setHoverButtonColor(fill.lighter(120));
    button->setIconColor(Qt::white);
    button->setActiveIconColor(Qt::white);
    // An image-only button draws its image at the origin less this offset.
    const QSizeF inset = (QSizeF(button->size()) - QSizeF(kButtonImageSize)) / 2;
    // The offset is negative because it is subtracted. For a 36-wide button, for example, the
    // inset is (36 - 20) / 2 = 8, and an offset of -8 draws the image at 8, centred.
    button->setImageOffset(QSizeF(-inset.width(), -inset.height()));
    button->setImage(buttonImage(image));
    if (!alternate.isEmpty()) {
        button->setAlternateImage(buttonImage(alternate));
    }
    return button;
}

}  // namespace

MiniCallWindow::MiniCallWindow(QWidget* parent)
    : ZVClickablePanel(QRect(QPoint(0, 0), MiniCallWindowController::kSize),
                       Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, parent) {
    // The window passes every input event to its trackers before handling it.
    tap_ = std::make_unique<WindowEventTap>(this, [this](QWindow* window, QEvent* event) {
        // Until something asks for the source there are no trackers, and events pass by without
        // further work.
        if (source_) {
            source_->validateEvent(window, event);
        }
    });
}

MiniCallWindow::~MiniCallWindow() = default;

ActivityTrackerSource& MiniCallWindow::activityTrackerSource() {
    if (!source_) {
        source_ = std::make_unique<ActivityTrackerSource>();
    }
    return *source_;
}

void MiniCallWindow::addActivityTracker(ActivityTrackerHandler* tracker) {
    activityTrackerSource().addActivityTracker(tracker);
}

// Unlike adding, removing doesn't create a source: without one, no tracker can be registered.
void MiniCallWindow::removeActivityTracker(ActivityTrackerHandler* tracker) {
    if (source_) {
        source_->removeActivityTracker(tracker);
    }
}

MiniCallWindowController::MiniCallWindowController() = default;

MiniCallWindowController::~MiniCallWindowController() {
    // The panel's own destruction still sends it events (its deactivation),
    // which must not reach this half-destroyed filter.
    if (window_) {
        window_->removeEventFilter(this);
    }
    // Ended from one of the panel's own events: the panel goes once it is done.
    if (handling_ > 0 && window_) {
        // deleteLater() waits for the event loop, so hide() takes the panel off the screen at
        // once. release() gives up ownership, otherwise the member's destructor would delete the
        // panel in the middle of its own event.
        window_->hide();
        window_.release()->deleteLater();
    }
}

void MiniCallWindowController::forward(void (MiniCallViewModelType::*action)()) {
    // A local share keeps the model alive through the call, even if the action replaces it or
    // destroys the controller.
    const std::shared_ptr<MiniCallViewModelType> model = viewModel_;
    if (!model) {
        return;
    }
    const QPointer<MiniCallWindowController> self(this);
    // Tells the destructor that a panel event is still on the stack. It is a count because an
    // action that runs its own event loop can let a second action in.
    ++handling_;
    (model.get()->*action)();
    // The action may have destroyed this controller, and then handling_ must not be touched.
    if (self) {
        --handling_;
    }
}

MiniCallWindow* MiniCallWindowController::window() {
    if (!window_) {
        // Stored before windowDidLoad(), which reads window_; a call of window() from within the
        // load then finds the panel instead of building a second one.
        window_ = std::make_unique<MiniCallWindow>();
        windowDidLoad();
    }
    return window_.get();
}

void MiniCallWindowController::showWindow() {
    ORVO_DCHECK_GUI_THREAD();
    window()->show();
    window()->raise();
}

// Only stores the model. One set after the panel was built gets actions but no didLoadView().
void MiniCallWindowController::setViewModel(std::shared_ptr<MiniCallViewModelType> viewModel) {
    viewModel_ = std::move(viewModel);
}

void MiniCallWindowController::windowDidLoad() {
    MiniCallWindow* panel = window_.get();
    const QRect all(QPoint(0, 0), kSize);
    // The area below the title, down to the bottom edge; the button row made later lies over its
    // lower part.
    const QRect video(0, kTitleHeight, kSize.width(), kSize.height() - kTitleHeight);
    panel->setFixedSize(kSize);
    //% "Call"
    panel->setAccessibleName(qtTrId("MiniCall_Window_Name"));

    // Everything but the controls lets presses through to the panel, which
    // drags and takes double clicks.
    backgroundView_ = new ColoredView(panel);
    backgroundView_->setGeometry(all);
    backgroundView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleBackgroundView_ = new QWidget(panel);
    titleBackgroundView_->setGeometry(0, 0, kSize.width(), kTitleHeight);
    titleBackgroundView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    videoView_ = new HVNDisplayedView(panel);
    videoView_->setGeometry(video);
    videoView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    audioOnlyView_ = new HVNAudioOnlyView(panel);
    audioOnlyView_->setGeometry(video);
    auto* onHold = new ColoredView(panel);
    onHold->setBackgroundColor(colorWithHex(QStringLiteral("#000000"), 0.6));
    onHold->setCornerRadius(4);
    onHold->setAttribute(Qt::WA_TransparentForMouseEvents);
    //% "On hold"
    auto* onHoldLabel = new QLabel(qtTrId("MiniCall_OnHold_Text"), onHold);
    onHoldLabel->setAlignment(Qt::AlignCenter);
    setTextColor(onHoldLabel, labelDarkTextColor());
    (new QVBoxLayout(onHold))->addWidget(onHoldLabel);
    // Centres the 120 by 32 badge on the video area by stepping back half its size, 60 and 16,
    // from the centre.
    onHold->setGeometry(QRect(0, 0, 120, 32).translated(video.center() - QPoint(60, 16)));
    onHoldView_ = onHold;

    titleLabel_ = new QLabel(panel);
    // The title holds the far end's address.
    titleLabel_->setTextFormat(Qt::PlainText);
    // Leaves 40 free at either side, so the text stays centred in the panel and clear of the
    // window button on the left.
    titleLabel_->setGeometry(40, 0, kSize.width() - 80, kTitleHeight);
    titleLabel_->setAlignment(Qt::AlignCenter);
    setTextColor(titleLabel_, labelDarkTextColor());
    titleButtonsStackView_ = new HVNStandardButtonsGroup(panel);

    buttonPanelView_ = new QWidget(panel);
    buttonPanelView_->setGeometry(0, kSize.height() - kButtonPanelHeight, kSize.width(),
                                  kButtonPanelHeight);
    const QColor red = colorWithHex(QStringLiteral("#E5484D"), 1.0);
    const QColor slate = colorWithHex(QStringLiteral("#3A4354"), 1.0);
    //% "Hang up"
    hangupButton_ = panelButton(buttonPanelView_, qtTrId("MiniCall_Hangup"),
                                QStringLiteral("mini_hangup_icon"), {}, red);
    //% "Microphone"
    audioInputButton_ = panelButton(buttonPanelView_, qtTrId("MiniCall_Microphone"),
                                    QStringLiteral("mini_microphone_off_icon"),
                                    QStringLiteral("mini_microphone_on_icon"), slate);
    //% "Speaker"
    audioOutputButton_ = panelButton(buttonPanelView_, qtTrId("MiniCall_Speaker"),
                                     QStringLiteral("mini_speaker_off_icon"),
                                     QStringLiteral("mini_speaker_on_icon"), slate);
    //% "Camera"
    videoButton_ = panelButton(buttonPanelView_, qtTrId("MiniCall_Camera"),
                               QStringLiteral("mini_camera_off_icon"),
                               QStringLiteral("mini_camera_on_icon"), slate);
    // Four buttons have three gaps between them. With 36-wide buttons and gaps of 12, for example,
    // the row is 144 + 36 = 180 wide, and half of what remains goes to its left.
    const int rowWidth = 4 * kButtonSize + 3 * kButtonSpacing;
    int x = (kSize.width() - rowWidth) / 2;
    for (auto* button : {hangupButton_.data(), audioInputButton_.data(), audioOutputButton_.data(),
                         videoButton_.data()}) {
        button->move(x, (kButtonPanelHeight - kButtonSize) / 2);
        x += kButtonSize + kButtonSpacing;
    }
    connect(hangupButton_, &QAbstractButton::clicked, this,
            &MiniCallWindowController::hangupAction);
    connect(audioInputButton_, &QAbstractButton::clicked, this,
            &MiniCallWindowController::audioInputAction);
    connect(audioOutputButton_, &QAbstractButton::clicked, this,
            &MiniCallWindowController::audioOutputAction);
    connect(videoButton_, &QAbstractButton::clicked, this, &MiniCallWindowController::videoAction);

    // 1. The panel's delegate; see-through where nothing is drawn.
    panel->setDelegate(this);
    // Brings the panel's activation changes to eventFilter(); the destructor takes the filter out
    // again.
    panel->installEventFilter(this);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    // 2. The audio-only placeholder passes clicks to what lies behind it.
    audioOnlyView_->hide();
    audioOnlyView_->setBackgroundColor(darkBackgroundColor());
    setTextColor(audioOnlyView_->titleLabel(), labelDarkTextColor());
    audioOnlyView_->setIsClickThrough(true);
    // 3. Dragged inside all screens' visible frames; kept above (flags).
    panel->setDragMode(2);
    // 4.
    backgroundView_->setBackgroundColor(colorWithHex(QStringLiteral("#1C222D"), 1.0));
    backgroundView_->setCornerRadius(8);
    backgroundView_->setClickHandler(
        [self = QPointer<MiniCallWindowController>(this)](int count, QPointF) {
            if (self && count > 1) {
                self->handleDoubleClick();
            }
        });
    // 5.
    titleLabel_->setText(QStringLiteral("Mini"));
    onHoldView_->hide();
    // 6. A single miniaturise button, which closes the panel.
    titleButtonsStackView_->setTarget(this);
    // The slot is given by name as text, so renaming closeWindowAction() means changing this
    // string too, and the compiler won't point it out.
    titleButtonsStackView_->setMiniaturizeAction("closeWindowAction");
    // Must come before the move, which uses the group's height to centre it in the title bar.
    titleButtonsStackView_->adjustSize();
    titleButtonsStackView_->move(8, (kTitleHeight - titleButtonsStackView_->height()) / 2);
    // 8.
    if (viewModel_) {
        // Comes last, so the model finds all controls made and connected.
        viewModel_->didLoadView();
    }
}

bool MiniCallWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The buttons group draws the active window's look.
    if (watched == window_.get() && event->type() == QEvent::ActivationChange &&
        titleButtonsStackView_) {
        titleButtonsStackView_->update();
    }
    // The event is only looked at, never consumed, so the panel still handles its own activation
    // change.
    return QObject::eventFilter(watched, event);
}

QString MiniCallWindowController::title() {
    return window()->windowTitle();
}

void MiniCallWindowController::setTitle(const QString& title) {
    // A null string means no change and leaves the shown title alone; an empty but non-null string
    // clears it.
    if (!title.isNull()) {
        titleLabel()->setText(title);
    }
}

void MiniCallWindowController::setIsAudioOnlyIndicatorHidden(bool hidden) {
    audioOnlyView()->setHidden(hidden);
}

QPointF MiniCallWindowController::preferredRecordingPanelPosition() {
    HVNDisplayedView* video = videoView();
    if (!video) {
        // The bottom-left-origin (8, -8): 8 below the window's bottom edge.
        return QPointF(8, window()->height() + 8);
    }
    // Otherwise the spot lies 8 right of and 8 below the video's top-left corner, in window
    // coordinates: a video starting at (0, 30) would give (8, 38).
    return QPointF(video->mapTo(window(), QPoint(0, 0))) + QPointF(8, 8);
}

void MiniCallWindowController::doubleClickPanel(zvcontrols::ZVClickablePanel*) {
    handleDoubleClick();
}

void MiniCallWindowController::handleDoubleClick() {
    forward(&MiniCallViewModelType::didDoubleClick);
}

void MiniCallWindowController::hangupAction() {
    forward(&MiniCallViewModelType::didPressHangup);
}

void MiniCallWindowController::audioInputAction() {
    forward(&MiniCallViewModelType::didPressAudioInput);
}

void MiniCallWindowController::audioOutputAction() {
    forward(&MiniCallViewModelType::didPressAudioOutput);
}

void MiniCallWindowController::videoAction() {
    forward(&MiniCallViewModelType::didPressVideo);
}

void MiniCallWindowController::closeWindowAction() {
    window()->close();
    // A window can refuse to close in its close event; hide() takes it off the screen in that case
    // as well.
    window()->hide();
}

}  // namespace orvo
