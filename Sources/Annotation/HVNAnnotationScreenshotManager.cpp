/*
 * Captures the shared window or the overlay's area of the screen, draws the annotations over it
 * and keeps the result as PNG bytes, which can then be saved to a file or attached to a mail. X11
 * access, image coding and file writing run on a worker; results return through the executor,
 * where the stored bytes, the delegate and the log are used. A shot makes this round trip twice,
 * because the annotation layer is fetched and painted between capturing and encoding. Saving and
 * sending do nothing while there are no stored bytes.
 */
#include "Annotation/HVNAnnotationScreenshotManager.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

#include <zor/medialib/X11Connection.h>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "Core/Base/DetachedProcess.h"
#include "Core/Base/GuiExecutor.h"
#include "ScreenSharing/X11Worker.h"

namespace orvo {

namespace {

using zor::screencapturelib::x11::Connection;

constexpr int kError = 2;

AppError describedError(const QString& description) {
    AppError error;
    error.domain = QString::fromLatin1(kZVAppErrorDomain);
    error.userInfo.insert(QString::fromLatin1(kLocalizedDescriptionKey), description);
    return error;
}

// A failure at the error level with its description and message.
#define LOG_FAILURE(description, message)                   \
    do {                                                    \
        const AppError failure = describedError(description); \
        ORVO_APP_LOG_ERROR(kError, failure, message);       \
    } while (false)

// What a worker captured: opaque B,G,R,X rows and where they lie on the root.
struct Captured {
    // Set as the last step of capture(), so each early return there reads as a failure.
    bool ok = false;
    // A monitor's root pixels already show the overlay's drawing while the
    // overlay is on the screen.
    bool layerShown = false;
    Connection::ShotPixels pixels;
    QRect area;
};

// Runs on the worker with its connection; a null one leaves out.ok false. A positive sharedWindow
// copies that window's contents, anything else copies the root area given by frame.
void capture(Connection* x, qint64 sharedWindow, qint64 overlay, const QRect& frame,
             Captured& out) {
    if (!x) {
        return;
    }
    if (sharedWindow > 0) {
        auto info = x->Window(static_cast<unsigned long>(sharedWindow));
        if (!info || !x->CopyWindowContents(static_cast<unsigned long>(sharedWindow), out.pixels)) {
            return;
        }
        // The size comes from the copied pixels and not from the queried bounds, so the area fits
        // the picture even if the window was resized between the two calls.
        out.area = QRect(int(info->bounds.x), int(info->bounds.y), int(out.pixels.width),
                         int(out.pixels.height));
    } else {
        if (!x->CopyRootArea({frame.x(), frame.y(), frame.width(), frame.height()}, out.pixels)) {
            return;
        }
        out.area = frame;
        // Painting the layer again over root pixels that already contain it would blend
        // translucent strokes twice. If the geometry query fails, the flag stays false and the
        // layer is painted.
        if (overlay > 0) {
            auto geometry = x->Geometry(static_cast<unsigned long>(overlay));
            out.layerShown = geometry && geometry->viewable;
        }
    }
    // The fourth byte is padding: opaque.
    for (std::size_t i = 3; i < out.pixels.bgrx.size(); i += 4) {
        out.pixels.bgrx[i] = 0xFF;
    }
    out.ok = true;
}

// An empty result means failure; whatever was written before the error is dropped.
QByteArray encode(const QImage& image, const char* format, QString* error = nullptr) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        if (error) {
            *error = writer.errorString();
        }
        return {};
    }
    return bytes;
}

// The picture in `data`, or why it is none.
QImage decode(const QByteArray& data, QString* error) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // No format is given, so the reader judges the data by its content.
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
    }
    return image;
}

// Looks at what follows the last dot, in any case: "a.b.JPG" counts as JPEG, a name without a
// suffix does not.
bool isJpegName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

// The folders of sent attachments: the mail program reads them after the
// send, so they go only when the program ends.
// GUI thread.
std::vector<std::shared_ptr<QTemporaryDir>>& sendFolders() {
    // Destroying this list at exit drops its references, and QTemporaryDir deletes its folder with
    // the last one.
    static std::vector<std::shared_ptr<QTemporaryDir>> folders;
    return folders;
}

const QString& notAnImage() {
    static const QString text = QStringLiteral("Screenshot data is not an image");
    return text;
}

}  // namespace

HVNAnnotationScreenshotManager::HVNAnnotationScreenshotManager(GuiExecutor& executor,
                                                               QWidget* window,
                                                               QList<qint64> windowIds,
                                                               QObject* parent)
    : QObject(parent), executor_(executor), window_(window), windowIds_(std::move(windowIds)) {}

HVNAnnotationScreenshotManager::~HVNAnnotationScreenshotManager() {
    // Joined while this object still answers the executor's context check.
    worker_.reset();
    // The dialog's parent is window_, not this object, so it would otherwise stay open after the
    // manager is gone.
    if (saveDialog_) {
        delete saveDialog_.data();
    }
}

QFileDialog* HVNAnnotationScreenshotManager::saveDialog() const {
    return qobject_cast<QFileDialog*>(saveDialog_.data());
}

// Created on first use, so a manager that never takes a shot has no worker.
x11::X11Worker& HVNAnnotationScreenshotManager::worker() {
    if (!worker_) {
        worker_ = std::make_unique<x11::X11Worker>();
    }
    return *worker_;
}

// Window geometry and ids are read here, before posting, since widgets may be used on the GUI
// thread only. The worker gets copies. done is called after failure as well as success.
void HVNAnnotationScreenshotManager::shot(std::function<void()> done) {
    // Root coordinates (X11 and Qt are both top-left, y down).
    QRect frame;
    if (window_) {
        // A top-level window's geometry is already in screen coordinates. A child's is relative to
        // its parent, so its origin has to be mapped.
        frame = window_->isWindow() ? window_->geometry()
                                    : QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size());
    }
    // An empty list gives 0, which makes capture() take the root area.
    const qint64 shared = windowIds_.isEmpty() ? 0 : windowIds_.last();
    const qint64 overlay = overlayWindowNumber_;
    worker().post([this, frame, shared, overlay, done = std::move(done)](Connection* x) {
        // Shared, so that handing the result to the second closure copies a pointer and not the
        // pixels.
        auto captured = std::make_shared<Captured>();
        capture(x, shared, overlay, frame, *captured);
        executor_.post(this, [this, captured, frame, done] {
            if (!captured->ok) {
                // Drops the previous picture, so that a failed shot cannot lead to saving or
                // sending an old one.
                screenshotData_.clear();
                LOG_FAILURE(QStringLiteral("Screenshoter unknown error:"),
                                   QStringLiteral("screenshot data not created@"));
                if (done) {
                    done();
                }
                return;
            }
            const Connection::ShotPixels& px = captured->pixels;
            QImage image(int(px.width), int(px.height), QImage::Format_RGB32);
            // Source rows are packed without gaps: at width 100, row 2 starts at byte 800. Going
            // through scanLine() leaves the destination's row layout to QImage. On a little-endian
            // machine B,G,R,X is also the byte order of Format_RGB32.
            for (int y = 0; y < image.height(); ++y) {
                std::memcpy(image.scanLine(y), px.bgrx.data() + std::size_t(px.width) * 4 * y,
                            std::size_t(px.width) * 4);
            }
            const bool withLayer = layer_ && !captured->layerShown;
            compose(std::move(image), captured->area, frame, withLayer ? layer_() : QImage(), done);
        });
    });
}

void HVNAnnotationScreenshotManager::compose(QImage captured, QRect capturedArea,
                                             QRect overlayFrame, QImage layer,
                                             std::function<void()> done) {
    // The inner block ends the painter before the image is moved into the worker's closure below;
    // a painter must not outlive the image it paints on.
    if (!layer.isNull()) {
        QPainter painter(&captured);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The layer is placed relative to the captured area. With the overlay at (1920, 0) and the
        // window at (2020, 50), it is drawn at (-100, -50), and the parts outside the window are
        // clipped.
        painter.drawImage(overlayFrame.topLeft() - capturedArea.topLeft(), layer);
    }
    worker().post([this, captured = std::move(captured), done](Connection*) {
        const QByteArray png = encode(captured, "png");
        executor_.post(this, [this, png, done] {
            // Stored even when empty: a failed encoding then blocks saveAs() and send() just as a
            // failed capture does.
            screenshotData_ = png;
            if (png.isEmpty()) {
                LOG_FAILURE(QStringLiteral("Screenshoter unknown error:"),
                                   QStringLiteral("screenshot data not created@"));
            }
            if (done) {
                done();
            }
        });
    });
}

// Returns at once; the chosen path arrives later through fileSelected and goes to saveTo().
// Cancelling writes nothing.
void HVNAnnotationScreenshotManager::saveAs() {
    if (screenshotData_.isEmpty()) {
        return;
    }
    // Allows one dialog at a time: an earlier one is replaced, and deleting null is harmless.
    delete saveDialog_.data();
    auto* dialog = new QFileDialog(window_);
    //% "Save annotation"
    dialog->setWindowTitle(qtTrId("Annotations_Save_Title"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters({QStringLiteral("PNG (*.png)"), QStringLiteral("JPEG (*.jpg *.jpeg)")});
    // A name typed without a suffix becomes a .png name, which saveTo() writes as PNG.
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->selectFile(QStringLiteral("Screenshot.png"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (window_) {
        dialog->setWindowModality(Qt::WindowModal);
    }
    saveDialog_ = dialog;
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { saveTo(path); });
    dialog->open();
}

void HVNAnnotationScreenshotManager::saveTo(const QString& path) {
    if (screenshotData_.isEmpty() || path.isEmpty()) {
        return;
    }
    // The worker keeps this copy, so a new shot taken meanwhile does not change what is written.
    const QByteArray data = screenshotData_;
    const bool jpeg = isJpegName(path);
    worker().post([this, data, path, jpeg](Connection*) {
        // Error description and message of a failure; both empty when saved.
        QString description, message;
        QString reason;
        // The bytes are decoded for PNG too, as a check that they are a picture, although only
        // JPEG needs the decoded image. PNG data is written unchanged.
        const QImage image = decode(data, &reason);
        if (image.isNull()) {
            description = reason;
            message = notAnImage();
        } else {
            QString encodeError;
            const QByteArray bytes = jpeg ? encode(image, "jpeg", &encodeError) : data;
            // QSaveFile puts the data in place only on commit(), so a failed write leaves an
            // existing file at this path as it was.
            QSaveFile file(path);
            if (bytes.isEmpty()) {
                description = encodeError;
                message = QStringLiteral("Screenshot not saved");
            } else if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                       !file.commit()) {
                description = file.errorString();
                message = QStringLiteral("Screenshot not saved");
            }
        }
        executor_.post(this, [this, path, description, message] {
            // The message decides, not the description: it is set on each failure path, while the
            // description is whatever the library reported.
            const bool saved = message.isEmpty();
            if (!saved) {
                LOG_FAILURE(description, message);
            }
            // Told of failures too, and given the folder instead of the file's own path.
            if (delegate_) {
                delegate_->annotationScreenshotManagerDidSaveScreenshot(
                    this, saved, QFileInfo(path).absolutePath());
            }
        });
    });
}

void HVNAnnotationScreenshotManager::send() {
    if (screenshotData_.isEmpty()) {
        return;
    }
    const QByteArray data = screenshotData_;
    worker().post([this, data](Connection*) {
        QString reason;
        const bool image = !decode(data, &reason).isNull();
        // Shared between this job and the callback. If writing fails, the callback returns without
        // storing it, and the folder is deleted with the last reference.
        std::shared_ptr<QTemporaryDir> folder;
        QString file, writeError;
        if (image) {
            // A private folder (0700) of its own.
            folder = std::make_shared<QTemporaryDir>(QDir::tempPath() +
                                                     QStringLiteral("/orvo-annotation-XXXXXX"));
            if (folder->isValid()) {
                file = folder->filePath(QStringLiteral("Screenshot.png"));
                QSaveFile out(file);
                if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() ||
                    !out.commit()) {
                    writeError = out.errorString();
                }
            } else {
                writeError = folder->errorString();
            }
        }
        executor_.post(this, [this, image, reason, folder, file, writeError] {
            if (!image) {
                LOG_FAILURE(reason, notAnImage());
                return;
            }
            if (!writeError.isEmpty()) {
                LOG_FAILURE(writeError,
                                   QStringLiteral("Screenshot not sent"));
                return;
            }
            lastSendFolder_ = folder->path();
            // Kept before the mail program starts, since the folder must still exist when the
            // attachment is read.
            sendFolders().push_back(folder);
            // Only a failure to start is noticed here; what becomes of the mail afterwards is not
            // reported back.
            if (!startDetachedProgram(
                    QStringLiteral("xdg-email"),
                    {QStringLiteral("--subject"), QString::fromLatin1(kMailSubject),
                     QStringLiteral("--attach"), file})) {
                LOG_FAILURE(QStringLiteral("xdg-email did not start"),
                                   QStringLiteral("Screenshot not sent"));
            }
        });
    });
}

}  // namespace orvo
