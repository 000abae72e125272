#include "Settings/BackgroundImageFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;
constexpr int kError = 3;
constexpr const char* kUploadSubfolder = "Zelvane/Orvo/BackgroundImages";
// Bounds the search for a free name: "x (2).png" … "x (999).png".
constexpr int kMaxNameSuffix = 999;

bool isReadablePicture(const QString& path) {
    QImageReader reader(path);
    return reader.canRead();
}

// "name (n).ext" in `folder` for a file named `fileName`.
QString numberedName(const QString& fileName, int n) {
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    QString name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    if (!suffix.isEmpty()) {
        name += QLatin1Char('.') + suffix;
    }
    return name;
}

void showUploadAlert(const QString& message) {
    //% "The picture was not added"
    AlertMessagesController::showAlertWithTitle(qtTrId("BackgroundPanel_UploadImage_Error_Title"),
                                                message, nullptr);
}

}  // namespace

// --- BackgroundImageFile ---

std::shared_ptr<BackgroundImageFile> BackgroundImageFile::initWithURL(const QUrl& url) {
    if (!url.isLocalFile() || !isReadablePicture(url.toLocalFile())) {
        return nullptr;
    }
    return std::shared_ptr<BackgroundImageFile>(new BackgroundImageFile(url));
}

void BackgroundImageFile::loadImageWithBoundingSize(const QSize& boundingSize, bool refreshNeeded,
                                                    BackgroundThumbnailQueue& queue,
                                                    BackgroundThumbCompletion completion) {
    ORVO_DCHECK_GUI_THREAD();
    if (!refreshNeeded) {
        return;
    }
    // The worker reads copies only; the file and the completion go back to
    // the GUI thread untouched.
    std::weak_ptr<BackgroundImageFile> weakFile = weak_from_this();
    const QString path = this->path();
    GuiExecutor* gui = &queue.executor();
    queue.enqueue([weakFile = std::move(weakFile), path, boundingSize, gui,
                   completion = std::move(completion)]() mutable {
        QImage thumb;
        std::optional<AppError> failure;
        BackgroundImageFileManager::loadThumbForItemAtPath(
            path, boundingSize, [&](const QImage& image, const std::optional<AppError>& error) {
                thumb = image;
                failure = error;
            });
        gui->Post([weakFile = std::move(weakFile), thumb = std::move(thumb),
                   failure = std::move(failure), completion = std::move(completion)] {
            if (weakFile.lock() && completion) {
                completion(thumb, failure);
            }
        });
    });
}

// --- BackgroundThumbnailQueue ---

struct BackgroundThumbnailQueue::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
    bool running = false;  // a work item is being run
    bool stopping = false;
    std::thread thread;
};

BackgroundThumbnailQueue::BackgroundThumbnailQueue(GuiExecutor& executor)
    : executor_(executor), state_(std::make_shared<State>()) {
    State* state = state_.get();
    state->thread = std::thread([state] {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->changed.wait(lock, [state] { return state->stopping || !state->work.empty(); });
            if (state->stopping) {
                return;
            }
            std::function<void()> next = std::move(state->work.front());
            state->work.pop_front();
            state->running = true;
            lock.unlock();
            next();
            next = nullptr;
            lock.lock();
            state->running = false;
            state->changed.notify_all();
        }
    });
}

BackgroundThumbnailQueue::~BackgroundThumbnailQueue() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->work);
    }
    state_->changed.notify_all();
    state_->thread.join();
}

void BackgroundThumbnailQueue::enqueue(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->work.push_back(std::move(work));
    }
    state_->changed.notify_all();
}

void BackgroundThumbnailQueue::waitUntilIdle() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] {
        return state_->stopping || (state_->work.empty() && !state_->running);
    });
}

// --- BackgroundImageFileManager ---

QString BackgroundImageFileManager::builtInImagesFolder() {
    if (QCoreApplication::instance()) {
        const QDir beside(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../share/orvo/Backgrounds"));
        if (beside.exists()) {
            return beside.canonicalPath();
        }
    }
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("orvo/Backgrounds"),
                                  QStandardPaths::LocateDirectory);
}

BackgroundImageFileManager::Folders BackgroundImageFileManager::defaultFolders() {
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QLatin1Char('/') + QLatin1String(kUploadSubfolder),
            builtInImagesFolder()};
}

BackgroundImageFileManager::BackgroundImageFileManager(AppSettings& settings, QObject* parent)
    : BackgroundImageFileManager(settings, defaultFolders(), parent) {}

BackgroundImageFileManager::BackgroundImageFileManager(AppSettings& settings, Folders folders,
                                                       QObject* parent)
    : QObject(parent),
      settings_(settings),
      uploadFolder_(std::move(folders.uploads)),
      builtInFolder_(std::move(folders.builtIns)) {
    createLocationOfManualLoadedImages();
    scanBackgroundImagesFolder();
}

void BackgroundImageFileManager::createLocationOfManualLoadedImages() {
    if (QFileInfo::exists(uploadFolder_)) {
        return;
    }
    if (!QDir().mkpath(uploadFolder_)) {
        ORVO_APP_LOG(kError, QStringLiteral("Failed to create directory \"%1\". Error: %2")
                                 .arg(QLatin1String(kUploadSubfolder),
                                      QStringLiteral("cannot make \"%1\"").arg(uploadFolder_)));
    }
}

void BackgroundImageFileManager::scanBackgroundImagesFolder() {
    ORVO_APP_LOG(kInfo, QString());
    scanManualLoadedBackgroundImagesFolder();
    scanPreloadedBackgroundImagesFolder();
}

void BackgroundImageFileManager::scanPreloadedBackgroundImagesFolder() {
    if (builtInFolder_.isEmpty()) {
        return;
    }
    for (const QFileInfo& entry : QDir(builtInFolder_).entryInfoList(QDir::Files, QDir::Name)) {
        if (auto file = BackgroundImageFile::initWithURL(
                QUrl::fromLocalFile(entry.absoluteFilePath()))) {
            addImageFile(file, QLatin1String(kPredefinedImageFilesKey));
        }
    }
}

void BackgroundImageFileManager::scanManualLoadedBackgroundImagesFolder() {
    const QFileInfo upload(uploadFolder_);
    if (!upload.isDir()) {
        ORVO_APP_LOG(kError, QStringLiteral("Manually loaded background images are absent."));
        return;
    }
    // Hidden files are left out; so is anything QImageReader does not read.
    for (const QFileInfo& entry :
         QDir(uploadFolder_).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (auto file = BackgroundImageFile::initWithURL(
                QUrl::fromLocalFile(entry.absoluteFilePath()))) {
            addImageFile(file, QLatin1String(kManualLoadedImageFilesKey));
        }
    }
}

BackgroundImageFiles* BackgroundImageFileManager::list(const QString& key) {
    if (key == QLatin1String(kPredefinedImageFilesKey)) {
        return &predefined_;
    }
    if (key == QLatin1String(kManualLoadedImageFilesKey)) {
        return &uploaded_;
    }
    return nullptr;
}

void BackgroundImageFileManager::addImageFile(const std::shared_ptr<BackgroundImageFile>& file,
                                              const QString& key) {
    if (BackgroundImageFiles* files = list(key)) {
        insertImageFile(file, files->size(), key);
    }
}

void BackgroundImageFileManager::insertImageFile(const std::shared_ptr<BackgroundImageFile>& file,
                                                 qsizetype index, const QString& key) {
    BackgroundImageFiles* files = list(key);
    if (!file || !files || index < 0 || index > files->size()) {
        return;
    }
    files->insert(index, file);
    Q_EMIT imageFileInserted(key, index);
}

std::shared_ptr<BackgroundImageFile> BackgroundImageFileManager::imageFileAtIndexPath(
    BackgroundImageIndexPath path) const {
    const BackgroundImageFiles* files =
        path.section == 0 ? &predefined_ : path.section == 1 ? &uploaded_ : nullptr;
    if (!files || path.item < 0 || path.item >= files->size()) {
        return nullptr;
    }
    return files->at(path.item);
}

bool BackgroundImageFileManager::deleteImageAtPath(BackgroundImageIndexPath path) {
    ORVO_DCHECK_GUI_THREAD();
    if (path.section != 1 || path.item < 0 || path.item >= uploaded_.size()) {
        return false;
    }
    const QString file = uploaded_.at(path.item)->path();
    // Only a file of the upload folder is removed.
    if (QFileInfo(file).absolutePath() != QFileInfo(uploadFolder_).absoluteFilePath() ||
        !QFile::remove(file)) {
        return false;
    }
    uploaded_.removeAt(path.item);
    Q_EMIT imageFileRemoved(QLatin1String(kManualLoadedImageFilesKey), path.item);
    return true;
}

bool BackgroundImageFileManager::copyImageAtPath(const QString& path) {
    ORVO_DCHECK_GUI_THREAD();
    const QString name = QFileInfo(path).fileName();
    const QDir folder(uploadFolder_);
    QString reason = QStringLiteral("no such file");
    if (QFileInfo(path).isFile() && !name.isEmpty()) {
        reason = QStringLiteral("no free name");
        for (int n = 1; n <= kMaxNameSuffix; ++n) {
            const QString target = folder.filePath(n == 1 ? name : numberedName(name, n));
            if (QFileInfo::exists(target)) {
                continue;
            }
            QFile source(path);
            // QFile::copy never overwrites: a file made meanwhile fails it.
            if (source.copy(target)) {
                lastUploadedImage_ = QFileInfo(target).absoluteFilePath();
                return true;
            }
            reason = source.errorString();
            if (QFileInfo::exists(target)) {
                continue;
            }
            break;
        }
    }
    ORVO_APP_LOG(kError, QStringLiteral("Failed to copy file \"%1\". Error: %2").arg(path, reason));
    return false;
}

void BackgroundImageFileManager::uploadImage(QWidget* parent) {
    ORVO_DCHECK_GUI_THREAD();
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    //% "Pictures (%1)"
    dialog.setNameFilter(qtTrId("BackgroundPanel_UploadImage_Filter").arg(patterns.join(' ')));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) {
        return;
    }
    const QUrl url = dialog.selectedUrls().front();
    ORVO_APP_LOG(kInfo, QStringLiteral("Url: %1").arg(url.toString()));
    takeInImage(url.toLocalFile());
}

bool BackgroundImageFileManager::takeInImage(const QString& path) {
    ORVO_DCHECK_GUI_THREAD();
    const QString name = QFileInfo(path).fileName();
    if (!isReadablePicture(path)) {
        ORVO_APP_LOG(kError, QStringLiteral("Not a picture: \"%1\"").arg(path));
        //% "\"%1\" is not a picture that can be read."
        showUploadAlert(qtTrId("BackgroundPanel_UploadImage_NotImage_Text").arg(name));
        return false;
    }
    std::shared_ptr<BackgroundImageFile> file;
    if (copyImageAtPath(path)) {
        file = BackgroundImageFile::initWithURL(QUrl::fromLocalFile(lastUploadedImage_));
        if (!file) {
            // Changed while copied: the copy is no picture.
            QFile::remove(lastUploadedImage_);
        }
    }
    if (!file) {
        //% "\"%1\" could not be copied."
        showUploadAlert(qtTrId("BackgroundPanel_UploadImage_CopyFailed_Text").arg(name));
        return false;
    }
    addImageFile(file, QLatin1String(kManualLoadedImageFilesKey));
    return true;
}

std::optional<QString> BackgroundImageFileManager::getSelectedBackgroundImagePath() const {
    const QUrl chosen = settings_.backgroundImageFileURL();
    if (chosen.isValid() && !chosen.isEmpty()) {
        return chosen.isLocalFile() ? chosen.toLocalFile() : chosen.path();
    }
    if (!predefined_.isEmpty()) {
        return predefined_.front()->path();
    }
    return std::nullopt;
}

void BackgroundImageFileManager::setSelectedBackgroundImageURL(const QUrl& url) {
    settings_.setBackgroundImageFileURL(url);
}

void BackgroundImageFileManager::loadThumbForItemAtPath(const QString& path,
                                                        const QSize& boundingSize,
                                                        const BackgroundThumbCompletion& completion) {
    if (!completion) {
        return;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    completion(imageResize(reader.read(), boundingSize), std::nullopt);
}

QImage BackgroundImageFileManager::imageResize(const QImage& image, const QSize& boundingSize) {
    const QSizeF natural = image.deviceIndependentSize();
    const double width = std::floor(natural.width());
    const double height = std::floor(natural.height());
    if (boundingSize.width() <= 0 || boundingSize.height() <= 0) {
        return image;
    }
    const double widthRatio = width / boundingSize.width();
    const double heightRatio = height / boundingSize.height();
    if (std::min(widthRatio, heightRatio) <= 1) {
        return image;
    }
    if (image.isNull()) {
        ORVO_APP_LOG(kInfo, QStringLiteral("Invalid Image"));
        return {};
    }
    const double ratio = std::max(widthRatio, heightRatio);
    const QSize size(static_cast<int>(std::ceil(width / ratio)),
                     static_cast<int>(std::ceil(height / ratio)));
    QImage reduced(size, QImage::Format_ARGB32_Premultiplied);
    reduced.fill(Qt::transparent);
    QPainter painter(&reduced);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(1.0);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
    painter.end();
    return reduced;
}

}  // namespace orvo
