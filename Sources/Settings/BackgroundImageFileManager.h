// The virtual-background pictures: built-in ones (share/orvo/Backgrounds
// beside the program, else in the XDG data folders) and uploaded ones
// ($XDG_DATA_HOME/Zelvane/Orvo/BackgroundImages), the user's choice and the
// thumbnails of the picker. Not shared: each user makes one. Only files that
// QImageReader reads are listed. GUI thread, but for the thumbnail work.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/AppError.h"

class QWidget;

namespace orvo {

class AppSettings;
class GuiExecutor;

// Section 0: the built-in pictures; section 1: the uploaded ones.
struct BackgroundImageIndexPath {
    qsizetype section = 0;
    qsizetype item = 0;
    bool operator==(const BackgroundImageIndexPath&) const = default;
};

inline constexpr const char* kPredefinedImageFilesKey = "predefinedImageFiles";
inline constexpr const char* kManualLoadedImageFilesKey = "manualLoadedImageFiles";

using BackgroundThumbCompletion =
    std::function<void(const QImage& image, const std::optional<AppError>& error)>;

// The thumbnail worker: one thread of its own, whose results reach the GUI
// thread through the executor. Made and destroyed on the GUI thread, which
// joins the thread (work not yet begun is dropped); the executor outlives it.
class BackgroundThumbnailQueue {
public:
    explicit BackgroundThumbnailQueue(GuiExecutor& executor);
    ~BackgroundThumbnailQueue();
    BackgroundThumbnailQueue(const BackgroundThumbnailQueue&) = delete;
    BackgroundThumbnailQueue& operator=(const BackgroundThumbnailQueue&) = delete;

    GuiExecutor& executor() const { return executor_; }
    // Any thread: runs `work` on the worker, after the work queued before.
    void enqueue(std::function<void()> work);
    // Blocks until every queued work has run (and posted its result).
    void waitUntilIdle();

private:
    struct State;
    GuiExecutor& executor_;
    std::shared_ptr<State> state_;
};

class BackgroundImageFile final : public std::enable_shared_from_this<BackgroundImageFile> {
public:
    // Null when the file is not a picture QImageReader reads.
    static std::shared_ptr<BackgroundImageFile> initWithURL(const QUrl& url);

    const QUrl& url() const { return url_; }
    QString path() const { return url_.toLocalFile(); }

    // With `refreshNeeded`, reduces the picture on the queue's worker and
    // calls `completion` on the GUI thread (not at all when this file or the
    // queue is gone by then); without it, does nothing.
    void loadImageWithBoundingSize(const QSize& boundingSize, bool refreshNeeded,
                                   BackgroundThumbnailQueue& queue,
                                   BackgroundThumbCompletion completion);

private:
    explicit BackgroundImageFile(QUrl url) : url_(std::move(url)) {}
    QUrl url_;
};

using BackgroundImageFiles = QList<std::shared_ptr<BackgroundImageFile>>;

class BackgroundImageFileManager final : public QObject, public IBackgroundImageFileManager {
    Q_OBJECT

public:
    struct Folders {
        QString uploads;
        QString builtIns;
    };
    // The upload folder and the built-in folder of this installation.
    static Folders defaultFolders();
    // <program folder>/../share/orvo/Backgrounds when it exists, else
    // "orvo/Backgrounds" of the XDG data folders; empty when none exists.
    static QString builtInImagesFolder();

    // Creates the upload folder when missing and scans both folders once.
    explicit BackgroundImageFileManager(AppSettings& settings, QObject* parent = nullptr);
    BackgroundImageFileManager(AppSettings& settings, Folders folders, QObject* parent = nullptr);

    const QString& locationOfManualLoadedImages() const { return uploadFolder_; }
    const BackgroundImageFiles& predefinedImageFiles() const { return predefined_; }
    const BackgroundImageFiles& manualLoadedImageFiles() const { return uploaded_; }
    const QString& lastUploadedImage() const { return lastUploadedImage_; }
    qsizetype numberOfPredefinedImages() const { return predefined_.size(); }
    qsizetype numberOfManualLoadedImages() const { return uploaded_.size(); }

    // Null outside sections 0 and 1 and past the end of the list.
    std::shared_ptr<BackgroundImageFile> imageFileAtIndexPath(BackgroundImageIndexPath path) const;
    // Section 1 only: removes the file and, when that worked, its entry.
    bool deleteImageAtPath(BackgroundImageIndexPath path);
    // Copies the file into the upload folder under its own name, or
    // "name (2).ext", "name (3).ext" … when that is taken; never overwrites.
    bool copyImageAtPath(const QString& path);
    // A modal file dialog for one picture, then takeInImage() of the choice.
    void uploadImage(QWidget* parent = nullptr);
    // Refuses a file QImageReader does not read, copies it in and appends it
    // to the uploads; each failure shows an alert.
    bool takeInImage(const QString& path);

    void addImageFile(const std::shared_ptr<BackgroundImageFile>& file, const QString& key);
    void insertImageFile(const std::shared_ptr<BackgroundImageFile>& file, qsizetype index,
                         const QString& key);

    // The chosen picture ("BackgroundImageFileURL"), else the first built-in
    // one; nullopt when neither exists.
    std::optional<QString> getSelectedBackgroundImagePath() const override;
    void setSelectedBackgroundImageURL(const QUrl& url);

    // Any thread: the picture reduced to the box, given to `completion` on
    // the calling thread (a null image when it cannot be read).
    static void loadThumbForItemAtPath(const QString& path, const QSize& boundingSize,
                                       const BackgroundThumbCompletion& completion);
    // The picture itself when it fits the box in at least one direction,
    // else scaled down to fit it, each side rounded up.
    static QImage imageResize(const QImage& image, const QSize& boundingSize);

Q_SIGNALS:
    // After an insertion into the list named by `key`.
    void imageFileInserted(const QString& key, qsizetype index);
    // After an entry left the uploads.
    void imageFileRemoved(const QString& key, qsizetype index);

private:
    void createLocationOfManualLoadedImages();
    void scanBackgroundImagesFolder();
    void scanManualLoadedBackgroundImagesFolder();
    void scanPreloadedBackgroundImagesFolder();
    BackgroundImageFiles* list(const QString& key);

    AppSettings& settings_;
    QString uploadFolder_;
    QString builtInFolder_;
    BackgroundImageFiles predefined_;
    BackgroundImageFiles uploaded_;
    QString lastUploadedImage_;
};

}  // namespace orvo
