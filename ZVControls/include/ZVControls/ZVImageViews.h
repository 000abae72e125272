// Image views: one with a background colour behind the image (scaled down to
// fit, centred), one that fills its area keeping the image's proportions and
// cropping what does not fit.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

class ZVCONTROLS_EXPORT ZVColoredImageView : public QWidget {
    Q_OBJECT

public:
    explicit ZVColoredImageView(QWidget* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    // Invalid: clear.
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);

    // Where the image is drawn in `bounds`: scaled down to fit, centred.
    static QRectF imageRect(const QSizeF& imageSize, const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QColor backgroundColor_;
};

class ZVCONTROLS_EXPORT ZVAspectFillImageView : public QWidget {
    Q_OBJECT

public:
    explicit ZVAspectFillImageView(QWidget* parent = nullptr);

    QImage originalImage() const { return original_; }
    // Stores the image and shows it resized to the view's size.
    void setImage(const QImage& image);
    QImage displayedImage() const { return displayed_; }
    // Takes the parent's bounds (empty without a parent) whatever is asked,
    // so the view covers its parent; it follows the parent's resizes.
    void setFrame(const QRect& requested = {});
    QSize sizeHint() const override { return {100, 100}; }

    // The part of an image of `imageSize` shown in `target`: the full
    // height centred horizontally, or the full width from the top.
    static QRectF sourceRect(const QSizeF& imageSize, const QSizeF& target);
    // `image`'s source part drawn into a new image of `size` (points, at
    // `dpr` device pixels each); no image: an empty (transparent) one.
    static QImage resizeImage(const QImage& image, const QSize& size, qreal dpr = 1);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QImage original_;
    QImage displayed_;
    QObject* watchedParent_ = nullptr;
};

}  // namespace zvcontrols
