// One annotation screenshot: the shared window's own contents (XComposite,
// so nothing that covers it) or the shared monitor's root pixels, with the
// annotation layer composed over them; saved where the user chooses (PNG,
// or JPEG for a .jpg or .jpeg name) or attached to a new e-mail message.
// Capture and encoding run on a worker; the layer is composed, and every
// result handled, on the GUI thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace orvo {

namespace x11 {
class X11Worker;
}

class GuiExecutor;
class HVNAnnotationScreenshotManager;

class HVNAnnotationScreenshotManagerDelegate {
public:
    // `folder`: the folder the file was saved in.
    virtual void annotationScreenshotManagerDidSaveScreenshot(
        HVNAnnotationScreenshotManager* manager, bool saved, const QString& folder) = 0;

protected:
    ~HVNAnnotationScreenshotManagerDelegate() = default;
};

class HVNAnnotationScreenshotManager : public QObject {
    Q_OBJECT

public:
    // The annotation layer over the overlay's area (the overlay's size,
    // premultiplied ARGB); null for none.
    using LayerProvider = std::function<QImage()>;
    // The e-mail message's subject.
    static constexpr const char* kMailSubject = "Annotation with Orvo";

    // `window`: the overlay (its frame is the shot's area and the save
    // dialog's parent). `windowIds`: the overlay's window number and the
    // shared window's, for a shared window; empty for a shared display.
    HVNAnnotationScreenshotManager(GuiExecutor& executor, QWidget* window,
                                   QList<qint64> windowIds, QObject* parent = nullptr);
    // Waits for a capture or encoding under way; its result is dropped.
    ~HVNAnnotationScreenshotManager() override;

    HVNAnnotationScreenshotManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(HVNAnnotationScreenshotManagerDelegate* delegate) { delegate_ = delegate; }
    void setLayerProvider(LayerProvider provider) { layer_ = std::move(provider); }
    // The overlay's own window for a shared display: while the server shows
    // it, the monitor's pixels hold its drawing and the layer is not added
    // again (a translucent marker would darken).
    void setOverlayWindowNumber(qint64 number) { overlayWindowNumber_ = number; }
    const QList<qint64>& windowIds() const { return windowIds_; }
    QWidget* window() const { return window_; }
    // The last picture as PNG bytes; empty before the first and after a
    // failed capture.
    const QByteArray& screenshotData() const { return screenshotData_; }
    void setScreenshotData(const QByteArray& data) { screenshotData_ = data; }

    // Captures off the GUI thread, stores the picture, then calls `done` on
    // the GUI thread, also when the capture failed.
    void shot(std::function<void()> done);
    // The save dialog (window-modal on the overlay); nothing without a picture.
    void saveAs();
    // The dialog of the last saveAs while it is open.
    QFileDialog* saveDialog() const;
    // Writes the picture to `path` (atomically, in the type its name asks)
    // and tells the delegate; nothing without a picture or a path.
    void saveTo(const QString& path);
    // Attaches the picture, written into a private folder, to a new e-mail
    // message (xdg-email); nothing without a picture.
    void send();

    // The folder of the last send's attachment, kept until the program ends
    // (the mail program reads it later).
    QString lastSendFolder() const { return lastSendFolder_; }

private:
    x11::X11Worker& worker();
    void compose(QImage captured, QRect capturedArea, QRect overlayFrame, QImage layer,
                 std::function<void()> done);

    GuiExecutor& executor_;
    QPointer<QWidget> window_;
    QList<qint64> windowIds_;
    HVNAnnotationScreenshotManagerDelegate* delegate_ = nullptr;
    LayerProvider layer_;
    qint64 overlayWindowNumber_ = 0;
    QByteArray screenshotData_;
    QPointer<QWidget> saveDialog_;
    QString lastSendFolder_;
    std::unique_ptr<x11::X11Worker> worker_;
};

}  // namespace orvo
