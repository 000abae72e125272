#include "ScreenSharing/HVNAnnotationWindowController.h"

#include <QGuiApplication>
#include <QScreen>

#include <zor/medialib/X11Connection.h>

#include "App/Bridge/AppLog.h"
#include "ScreenSharing/HVNAnnotationSharedWindow.h"
#include "ui_HVNAnnotationWindowController.h"

namespace orvo {

std::unique_ptr<HVNAnnotationWindowController> HVNAnnotationWindowController::forDisplay(
    AppClock& clock, quint32 targetDisplayId) {
    return std::unique_ptr<HVNAnnotationWindowController>(
        new HVNAnnotationWindowController(clock, TargetTracking::Display, targetDisplayId, 0));
}

std::unique_ptr<HVNAnnotationWindowController> HVNAnnotationWindowController::forWindow(
    AppClock& clock, qint64 targetWinNumber) {
    return std::unique_ptr<HVNAnnotationWindowController>(
        new HVNAnnotationWindowController(clock, TargetTracking::Window, 0, targetWinNumber));
}

HVNAnnotationWindowController::HVNAnnotationWindowController(AppClock& clock,
                                                             TargetTracking tracking,
                                                             quint32 displayId, qint64 windowId)
    : clock_(clock),
      targetTracking_(tracking),
      targetDisplayNumber_(displayId),
      targetWindowID_(windowId) {}

HVNAnnotationWindowController::~HVNAnnotationWindowController() {
    stopTargetWindowStateTracking();
    stopTargetMonitorStateTracking();
    if (window_) {
        window_->orderOut();
    }
}

zor::screencapturelib::x11::Connection* HVNAnnotationWindowController::connection() {
    if (!connectionTried_) {
        connectionTried_ = true;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            connection_ = zor::screencapturelib::x11::Connection::Open();
        }
    }
    return connection_.get();
}

HVNAnnotationSharedWindow* HVNAnnotationWindowController::window() {
    if (!window_ && !windowClosed_) {
        window_ = std::make_unique<HVNAnnotationSharedWindow>();
        ui_ = std::make_unique<Ui::HVNAnnotationWindowController>();
        ui_->setupUi(window_.get());
        window_->awakeFromNib();
        windowDidLoad();
    }
    return window_.get();
}

void HVNAnnotationWindowController::windowDidLoad() {
    window_->setXConnection(connection());
    // The annotation's tool panel and canvas join here.
    window_->setBorderWidth(kBorderWidth);
}

void HVNAnnotationWindowController::showWindow() {
    if (HVNAnnotationSharedWindow* overlay = window()) {
        overlay->orderFront();
    }
}

qint64 HVNAnnotationWindowController::overlayWindowNumber() const {
    if (!window_ || !window_->testAttribute(Qt::WA_WState_Created)) {
        return 0;
    }
    return qint64(window_->winId());
}

void HVNAnnotationWindowController::startTargetTracking() {
    // The tool panel's level is set here once annotation has one.
    if (HVNAnnotationSharedWindow* overlay = window()) {
        if (targetTracking_ == TargetTracking::Window) {
            overlay->setupWindowSharing();
        } else {
            overlay->associateToDisplayWithId(targetDisplayNumber_);
        }
        // The canvas returns to tool 0 here.
    }
    if (targetTracking_ == TargetTracking::Window) {
        startTargetWindowStateTracking();
    } else {
        startTargetMonitorStateTracking();
    }
}

void HVNAnnotationWindowController::stopTargetTracking() {
    if (targetTracking_ == TargetTracking::Window) {
        stopTargetWindowStateTracking();
    } else {
        stopTargetMonitorStateTracking();
    }
    targetTracking_ = TargetTracking::Nothing;
    checkIsWindowOnDesktop();
}

void HVNAnnotationWindowController::removeAllWindows() {
    if (window_) {
        window_->orderOut();
        window_->close();
        window_.reset();
        windowClosed_ = true;
    }
    // The annotation's tool panel closes here too.
}

void HVNAnnotationWindowController::setIsAnnotationActive(bool active) {
    isAnnotationActive_ = active;
}

void HVNAnnotationWindowController::captureMouse() {
    ORVO_APP_LOG(6, QString());
    if (window_) {
        window_->setIgnoresMouseEvents(false);
    }
}

void HVNAnnotationWindowController::releaseMouse() {
    ORVO_APP_LOG(6, QString());
    if (window_) {
        window_->setIgnoresMouseEvents(true);
    }
}

void HVNAnnotationWindowController::startTargetWindowStateTracking() {
    checkIsWindowOnDesktop();
    if (targetWindowStateTimer_ == 0) {
        targetWindowStateTimer_ =
            clock_.repeating(kWindowCheckInterval, this, [this] { checkIsWindowOnDesktop(); });
    }
}

void HVNAnnotationWindowController::stopTargetWindowStateTracking() {
    if (targetWindowStateTimer_ != 0) {
        clock_.cancel(targetWindowStateTimer_);
        targetWindowStateTimer_ = 0;
    }
}

void HVNAnnotationWindowController::startTargetMonitorStateTracking() {
    stopTargetMonitorStateTracking();
    // Bound to this controller: gone with it, never called after.
    auto* app = qGuiApp;
    if (!app) {
        return;
    }
    auto watch = [this](QScreen* screen) {
        screenConnections_.push_back(connect(screen, &QScreen::geometryChanged, this,
                                             [this] { adjustToNewMonitorResolutionAndArrangement(); }));
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    screenConnections_.push_back(connect(app, &QGuiApplication::screenAdded, this,
                                         [this, watch](QScreen* screen) {
                                             watch(screen);
                                             adjustToNewMonitorResolutionAndArrangement();
                                         }));
    screenConnections_.push_back(connect(app, &QGuiApplication::screenRemoved, this,
                                         [this] { adjustToNewMonitorResolutionAndArrangement(); }));
    screenConnections_.push_back(connect(app, &QGuiApplication::primaryScreenChanged, this,
                                         [this] { adjustToNewMonitorResolutionAndArrangement(); }));
}

void HVNAnnotationWindowController::stopTargetMonitorStateTracking() {
    for (const QMetaObject::Connection& c : screenConnections_) {
        disconnect(c);
    }
    screenConnections_.clear();
}

void HVNAnnotationWindowController::adjustToNewMonitorResolutionAndArrangement() {
    if (window_) {
        window_->adjustOutlinerFrame();
    }
}

void HVNAnnotationWindowController::checkIsWindowOnDesktop() {
    if (!window_) {
        return;
    }
    if (targetWindowID_ <= 0 || targetTracking_ == TargetTracking::Nothing) {
        window_->orderOut();
        return;
    }
    std::optional<X11WindowEntry> entry = windowInfoIfOnscreen(targetWindowID_);
    const bool absent = !entry;
    if (absent != isTargetWindowMinimized_) {
        isTargetWindowMinimized_ = absent;
        if (absent) {
            window_->orderOut();
        } else {
            window_->orderFront();
            window_->orderAbove(targetWindowID_);
        }
        return;
    }
    if (entry) {
        moveWindowTo(entry);
    }
}

std::optional<X11WindowEntry> HVNAnnotationWindowController::windowInfoIfOnscreen(
    qint64 windowNumber) {
    auto* x = connection();
    if (!x || windowNumber <= 0 || !x->IsOnScreen(static_cast<unsigned long>(windowNumber))) {
        return std::nullopt;
    }
    X11WindowEntry entry;
    entry.number = windowNumber;
    if (auto geometry = x->Geometry(static_cast<unsigned long>(windowNumber))) {
        entry.bounds = QRect(int(geometry->bounds.x), int(geometry->bounds.y),
                             int(geometry->bounds.width), int(geometry->bounds.height));
    }
    return entry;
}

void HVNAnnotationWindowController::moveWindowTo(const std::optional<X11WindowEntry>& entry) {
    if (!entry) {
        closeAnnotationWindows();
        return;
    }
    window_->moveToTargetWindow(*entry);
    // The annotation panels are ordered above the overlay here.
}

void HVNAnnotationWindowController::closeAnnotationWindows() {
    ORVO_APP_LOG(6, QString());
    if (window_) {
        window_->orderOut();
        window_->close();
    }
}

AnnotationOverlayFactory makeAnnotationOverlayFactory(AppClock& clock) {
    AnnotationOverlayFactory factory;
    factory.forDisplay = [&clock](quint32 displayId) -> std::unique_ptr<IAnnotationOverlay> {
        return HVNAnnotationWindowController::forDisplay(clock, displayId);
    };
    factory.forWindow = [&clock](qint64 windowNumber) -> std::unique_ptr<IAnnotationOverlay> {
        return HVNAnnotationWindowController::forWindow(clock, windowNumber);
    };
    return factory;
}

}  // namespace orvo
