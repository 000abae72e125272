// The annotation window's Save and Send: the canvas drops its selection and
// the outline goes off, a new screenshot manager replaces the last one, and
// 0.1 s later (on the application clock) the current manager takes the shot,
// then saves or sends it and the outline comes back. A shared display's
// shot is taken with the tool panel off the screen. Keeps the folder of the
// last saved screenshot. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "Annotation/HVNAnnotationScreenshotManager.h"

class QWidget;

namespace orvo {

class AppClock;
class GuiExecutor;

class AnnotationScreenshotController : public QObject,
                                       public HVNAnnotationScreenshotManagerDelegate {
    Q_OBJECT

public:
    // What the annotation window does around a shot.
    struct Hooks {
        std::function<void()> resetSelectedAnnotation;
        std::function<void(bool)> setBordered;
        // After a successful save: the overlay takes the mouse and the
        // canvas shows its banner.
        std::function<void(const QString& folder)> didSaveScreenshot;
        // The annotation layer over the overlay.
        HVNAnnotationScreenshotManager::LayerProvider layer;
        // A shared display's shot is the monitor's pixels: the tool panel
        // above the overlay leaves the screen until the shot is taken.
        std::function<void(bool)> setToolPanelShown;
    };
    static constexpr std::chrono::milliseconds kShotDelay{100};

    AnnotationScreenshotController(AppClock& clock, GuiExecutor& executor, QWidget* overlay,
                                   Hooks hooks, QObject* parent = nullptr);
    ~AnnotationScreenshotController() override;

    // The shared window's number (≥ 1), or 0 for a shared display; and the
    // overlay's own window number.
    void setTarget(qint64 targetWindowID, qint64 overlayWindowNumber) {
        targetWindowID_ = targetWindowID;
        overlayWindowNumber_ = overlayWindowNumber;
    }

    void annotationToolDidSelectSave() { takeScreenshot(true); }
    void annotationToolDidSelectSend() { takeScreenshot(false); }

    HVNAnnotationScreenshotManager* screenshotManager() const { return screenshotManager_; }
    // The folder of the last successful save; empty before one.
    QString screenshotUrl() const { return screenshotUrl_; }
    // Shows that folder in the desktop's file manager (xdg-open).
    void didClickFolderButton();

    void annotationScreenshotManagerDidSaveScreenshot(HVNAnnotationScreenshotManager* manager,
                                                      bool saved,
                                                      const QString& folder) override;

private:
    void takeScreenshot(bool save);

    AppClock& clock_;
    GuiExecutor& executor_;
    QPointer<QWidget> overlay_;
    Hooks hooks_;
    qint64 targetWindowID_ = 0;
    qint64 overlayWindowNumber_ = 0;
    // A child: replaced ones go later, the rest with this controller.
    QPointer<HVNAnnotationScreenshotManager> screenshotManager_;
    QString screenshotUrl_;
};

}  // namespace orvo
