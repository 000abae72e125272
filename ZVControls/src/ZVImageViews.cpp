/*
 * Provides two image widgets: one centres the whole image over an optional background colour, the
 * other fills its parent and crops what does not fit. The filling view keeps the original image
 * and a copy rendered for its current size and pixel ratio. An event filter on the parent makes it
 * follow the parent's size, and painting renders the copy again when it no longer matches.
 */
#include "ZVControls/ZVImageViews.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace zvcontrols {

ZVColoredImageView::ZVColoredImageView(QWidget* parent) : QWidget(parent) {}

void ZVColoredImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void ZVColoredImageView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

// Shrinks an image that is too large, keeping its proportions, but never enlarges a small one. In
// bounds of 100 x 100, an image of 200 x 100 becomes 100 x 50 at (0, 25), and one of 40 x 20 keeps
// its size at (30, 40).
QRectF ZVColoredImageView::imageRect(const QSizeF& imageSize, const QRectF& bounds) {
    if (imageSize.isEmpty()) {
        return {};
    }
    QSizeF size = imageSize;
    if (size.width() > bounds.width() || size.height() > bounds.height()) {
        size.scale(bounds.size(), Qt::KeepAspectRatio);
    }
    return {bounds.x() + (bounds.width() - size.width()) / 2,
            bounds.y() + (bounds.height() - size.height()) / 2, size.width(), size.height()};
}

void ZVColoredImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (backgroundColor_.isValid()) {
        painter.fillRect(event->rect(), backgroundColor_);
    }
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The device-independent size makes an image with pixel ratio 2 appear at half its pixel
        // dimensions.
        painter.drawImage(imageRect(image_.deviceIndependentSize(), QRectF(rect())), image_);
    }
}

ZVAspectFillImageView::ZVAspectFillImageView(QWidget* parent) : QWidget(parent) {
    // Null means no event: it attaches the filter to the parent passed at construction, without
    // calling the base handler.
    changeEvent(nullptr);
}

void ZVAspectFillImageView::setImage(const QImage& image) {
    original_ = image;
    refresh();
}

// The rectangle passed in is ignored; the view covers the parent's whole area, or gets an empty
// geometry without a parent.
void ZVAspectFillImageView::setFrame(const QRect&) {
    const QWidget* parent = parentWidget();
    setGeometry(parent ? parent->rect() : QRect());
    refresh();
}

void ZVAspectFillImageView::refresh() {
    const qreal dpr = devicePixelRatioF();
    displayed_ = resizeImage(original_, size(), dpr);
    update();
}

// Picks the part of the image that fills the target. For a target of 100 x 100, an image of 200 x
// 100 gives ratios 1 and 0.5, so the middle 100 columns from x = 50 are used; an image of 100 x
// 200 gives its top 100 rows. Both sizes must be non-empty because they are divisors, which
// resizeImage() checks first.
QRectF ZVAspectFillImageView::sourceRect(const QSizeF& imageSize, const QSizeF& target) {
    const float w = static_cast<float>(imageSize.width());
    const float h = static_cast<float>(imageSize.height());
    const float W = static_cast<float>(target.width());
    const float H = static_cast<float>(target.height());
    const float rH = H / h;
    const float rW = W / w;
    if (rH >= rW) {
        const float sw = std::floor(W / rH);
        return {std::floor((w - sw) / 2), 0, sw, h};
    }
    // The top part: image row 0 down.
    return {0, 0, w, std::floor(H / rW)};
}

QImage ZVAspectFillImageView::resizeImage(const QImage& image, const QSize& size, qreal dpr) {
    QImage result(size * dpr, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(dpr);
    // A new QImage has undefined pixels, and this result is returned as it is when there is
    // nothing to draw.
    result.fill(Qt::transparent);
    if (image.isNull() || size.isEmpty()) {
        return result;
    }
    const QSizeF imageSize = image.deviceIndependentSize();
    const QRectF source = sourceRect(imageSize, QSizeF(size));
    // In the image's device pixels.
    const qreal scale = image.devicePixelRatio();
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image,
                      QRectF(source.topLeft() * scale, source.size() * scale));
    return result;
}

void ZVAspectFillImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Made again for the painted device's pixel ratio and the current size.
    const qreal dpr = painter.device()->devicePixelRatioF();
    // Catches changes that came without refresh(), such as a move to a screen with another pixel
    // ratio.
    if (displayed_.devicePixelRatio() != dpr ||
        displayed_.deviceIndependentSize() != QSizeF(size())) {
        displayed_ = resizeImage(original_, size(), dpr);
    }
    painter.drawImage(QPointF(0, 0), displayed_);
}

void ZVAspectFillImageView::changeEvent(QEvent* event) {
    if (!event || event->type() == QEvent::ParentChange) {
        // The filter leaves the old parent first; otherwise that parent's resizes would still
        // arrive here.
        if (watchedParent_) {
            watchedParent_->removeEventFilter(this);
        }
        watchedParent_ = parentWidget();
        if (watchedParent_) {
            watchedParent_->installEventFilter(this);
        }
    }
    if (event) {
        QWidget::changeEvent(event);
    }
}

bool ZVAspectFillImageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedParent_ && event->type() == QEvent::Resize) {
        // The parent already has its new size when its resize event is delivered, so
        // parent->rect() is current.
        setFrame();
    }
    // False lets the parent go on to handle its own event.
    return false;
}

}  // namespace zvcontrols
