// The share picker's item record: a display or window with its title, icon
// and the loader of its thumbnail. GUI thread only; captures run on the
// shared capture queue and their pictures come back through the executor.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

#include "ScreenSharing/ShareScreenViewModelType.h"
#include "ScreenSharing/SharedItemImageLoader.h"

namespace orvo {

class GuiExecutor;
class SharedItemCaptureQueue;

class SharedItemInfo final : public QObject,
                             public SharedItemInfoProtocol,
                             public std::enable_shared_from_this<SharedItemInfo> {
    Q_OBJECT
public:
    // Held by shared_ptr (a capture keeps its record until it is answered).
    static std::shared_ptr<SharedItemInfo> create(
        QString title, QImage icon, qint64 itemID,
        std::shared_ptr<const SharedItemImageLoader> imageLoader, GuiExecutor& executor,
        std::shared_ptr<SharedItemCaptureQueue> queue = nullptr);
    ~SharedItemInfo() override;

    QString title() const override { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    QImage icon() const override { return icon_; }
    void setIcon(const QImage& icon) { icon_ = icon; }
    qint64 itemID() const override { return itemID_; }
    void setItemID(qint64 id) { itemID_ = id; }
    const std::shared_ptr<const SharedItemImageLoader>& imageLoader() const { return imageLoader_; }
    void setImageLoader(std::shared_ptr<const SharedItemImageLoader> loader) {
        imageLoader_ = std::move(loader);
    }

    bool loadImageWithBoundingSize(QSize boundingSize, bool refreshNeeded,
                                   Completion completion) override;
    void cancelImageLoading() override { shouldCancelImageLoading_ = true; }
    bool shouldCancelImageLoading() const { return shouldCancelImageLoading_; }

    // The picture as a QImage sharing its bytes (none for null).
    static QImage imageFromPixels(std::shared_ptr<const SharedItemPixels> pixels);

private:
    SharedItemInfo(QString title, QImage icon, qint64 itemID,
                   std::shared_ptr<const SharedItemImageLoader> imageLoader, GuiExecutor& executor,
                   std::shared_ptr<SharedItemCaptureQueue> queue);

    QString title_;
    QImage icon_;
    qint64 itemID_ = 0;
    std::shared_ptr<const SharedItemImageLoader> imageLoader_;
    GuiExecutor& executor_;
    std::shared_ptr<SharedItemCaptureQueue> queue_;
    bool shouldCancelImageLoading_ = false;
};

}  // namespace orvo
