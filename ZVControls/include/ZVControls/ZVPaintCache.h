// A control's last drawing, kept as an image at the device's pixel ratio and
// drawn again while everything the drawing reads (the key) is unchanged.
#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSize>
#include <QTransform>

#include <cmath>
#include <optional>
#include <utility>

namespace zvcontrols {

template <typename Key>
class ZVPaintCache {
public:
    // Whether an image at the device's pixel ratio lands on whole pixels of
    // the painter's device (no scaling beyond the ratio, no rotation, a whole
    // pixel offset); only then may paint() be used.
    static bool pixelAligned(const QPainter& painter) {
        const qreal dpr = painter.device()->devicePixelRatioF();
        const QTransform t = painter.deviceTransform();
        return t.type() <= QTransform::TxScale && qFuzzyCompare(t.m11(), dpr) &&
               qFuzzyCompare(t.m22(), dpr) && t.dx() == std::round(t.dx()) &&
               t.dy() == std::round(t.dy());
    }

    // Draws the image at the painter's origin (with the painter's opacity
    // and clip), first drawing it anew through `draw(QPainter&)` on a
    // transparent image of `size` when the key, size or pixel ratio changed.
    template <typename Draw>
    void paint(QPainter& painter, const QSize& size, const Key& key, Draw&& draw) {
        const qreal dpr = painter.device()->devicePixelRatioF();
        const QSize pixels = size * dpr;
        if (!key_ || !(*key_ == key) || image_.size() != pixels ||
            image_.devicePixelRatio() != dpr) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter content(&image);
            std::forward<Draw>(draw)(content);
            content.end();
            image_ = std::move(image);
            key_ = key;
        }
        painter.drawImage(QPointF(0, 0), image_);
    }

    void clear() {
        key_.reset();
        image_ = QImage();
    }

private:
    std::optional<Key> key_;
    QImage image_;
};

}  // namespace zvcontrols
