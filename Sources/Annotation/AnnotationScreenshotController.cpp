/*
 * Runs one screenshot from button press to result: it prepares the window through the hooks, sets
 * up a fresh manager, then waits on the clock before shooting. The shot's callback undoes the
 * preparation and starts the save or send. A save reports back through the delegate method, which
 * stores the folder that the folder button later opens.
 */
#include "Annotation/AnnotationScreenshotController.h"

#include <QWidget>

#include "Core/Base/AppClock.h"
#include "Core/Base/DetachedProcess.h"

namespace orvo {

// The clock and executor are held by reference and must outlive this object. The overlay is held
// in a QPointer, which turns null if the widget is destroyed first.
AnnotationScreenshotController::AnnotationScreenshotController(AppClock& clock,
                                                               GuiExecutor& executor,
                                                               QWidget* overlay, Hooks hooks,
                                                               QObject* parent)
    : QObject(parent), clock_(clock), executor_(executor), overlay_(overlay),
      hooks_(std::move(hooks)) {}

AnnotationScreenshotController::~AnnotationScreenshotController() = default;

void AnnotationScreenshotController::takeScreenshot(bool save) {
    if (hooks_.resetSelectedAnnotation) {
        hooks_.resetSelectedAnnotation();
    }
    if (hooks_.setBordered) {
        hooks_.setBordered(false);
    }
    QList<qint64> windowIds;
    // Decided once and captured by the callbacks, so a later setTarget cannot leave the panel
    // hidden by a mismatched restore.
    const bool display = targetWindowID_ < 1;
    if (!display) {
        // The list stays empty for a display; the overlay's number is then passed separately
        // below.
        windowIds = {overlayWindowNumber_, targetWindowID_};
    } else if (hooks_.setToolPanelShown) {
        hooks_.setToolPanelShown(false);
    }
    if (screenshotManager_) {
        // It may be the one whose result is being handled: it goes once
        // that work has returned.
        screenshotManager_->setDelegate(nullptr);
        screenshotManager_->deleteLater();
    }
    screenshotManager_ = new HVNAnnotationScreenshotManager(executor_, overlay_, windowIds, this);
    screenshotManager_->setDelegate(this);
    screenshotManager_->setLayerProvider(hooks_.layer);
    if (display) {
        screenshotManager_->setOverlayWindowNumber(overlayWindowNumber_);
    }
    // The shot and its handler act on the manager current when they run.
    QPointer<AnnotationScreenshotController> self(this);
    // Besides the context object, self is checked again inside, as the controller may go between
    // the timer and the end of the shot.
    clock_.singleShot(kShotDelay, this, [self, save, display] {
        if (!self || !self->screenshotManager_) {
            return;
        }
        self->screenshotManager_->shot([self, save, display] {
            if (!self) {
                return;
            }
            if (display && self->hooks_.setToolPanelShown) {
                self->hooks_.setToolPanelShown(true);
            }
            if (HVNAnnotationScreenshotManager* manager = self->screenshotManager_) {
                save ? manager->saveAs() : manager->send();
            }
            if (self->hooks_.setBordered) {
                self->hooks_.setBordered(true);
            }
        });
    });
}

void AnnotationScreenshotController::annotationScreenshotManagerDidSaveScreenshot(
    HVNAnnotationScreenshotManager*, bool saved, const QString& folder) {
    // An unsuccessful save keeps the folder of the previous one.
    if (!saved) {
        return;
    }
    screenshotUrl_ = folder;
    if (hooks_.didSaveScreenshot) {
        hooks_.didSaveScreenshot(folder);
    }
}

void AnnotationScreenshotController::didClickFolderButton() {
    // Nothing is started before a first successful save.
    if (!screenshotUrl_.isEmpty()) {
        startDetachedProgram(QStringLiteral("xdg-open"), {screenshotUrl_});
    }
}

}  // namespace orvo
