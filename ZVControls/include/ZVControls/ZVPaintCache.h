// A control's last drawing, kept as an image at the painter's scale and
// drawn again while everything the drawing reads (the key) is unchanged.
#pragma once

#include <QImage>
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
    // Whether an image at the painter's scale lands on whole device pixels:
    // the same scale on both axes, no rotation, a whole-pixel offset. Only
    // then may paint() be used. (A widget rendered into an image of another
    // pixel ratio is painted with that scale while its device keeps its own
    // ratio, so the scale comes from the transform.)
    static bool pixelAligned(const QPainter& painter) {
        const QTransform t = painter.deviceTransform();
        return t.type() <= QTransform::TxScale && t.m11() > 0 && qFuzzyCompare(t.m11(), t.m22()) &&
               t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
    }

    // Draws the image at the painter's origin (with the painter's opacity
    // and clip), first drawing it anew through `draw(QPainter&)` on a
    // transparent image of `size` at the painter's scale when the key, size
    // or scale changed.
    template <typename Draw>
    void paint(QPainter& painter, const QSize& size, const Key& key, Draw&& draw) {
        const qreal scale = painter.deviceTransform().m11();
        const QSize pixels = (QSizeF(size) * scale).toSize();
        if (!key_ || !(*key_ == key) || image_.size() != pixels ||
            image_.devicePixelRatio() != scale) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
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
