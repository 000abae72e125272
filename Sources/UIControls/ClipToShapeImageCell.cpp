/*
 * Draws an image through a replaceable cell: the view passes its whole rectangle to the cell,
 * whose virtual draw either paints directly or sets a clip and then calls the base draw. Changing
 * the image or shape through the view also schedules a repaint, which the cell cannot do itself.
 */
#include "UIControls/ClipToShapeImageCell.h"

#include <QPainter>

#include <cmath>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

void ImageCell::drawWithFrame(QPainter& painter, const QRectF& frame) const {
    // Also keeps the divisions below away from a zero-sized image.
    if (image_.isNull() || frame.isEmpty()) {
        return;
    }
    // Size in points, so an image with pixel ratio 2 counts at half its pixel size.
    const QSizeF natural = image_.deviceIndependentSize();
    // A 200x100 image in a 100x100 frame gets min(1, 0.5, 1) = 0.5, so it is drawn 100x50, 25
    // below the frame's top.
    const double scale =
        std::min({1.0, frame.width() / natural.width(), frame.height() / natural.height()});
    const QSizeF size = natural * scale;
    const QRectF target(frame.x() + (frame.width() - size.width()) / 2,
                        frame.y() + (frame.height() - size.height()) / 2, size.width(),
                        size.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
    painter.restore();
}

QPainterPath ClipToShapeImageCell::clipPath(const QRectF& frame) const {
    QPainterPath path;
    switch (clipShape_) {
        case Oval:
            path.addEllipse(frame);
            break;
        // In a 101x50 frame the side is 50 and the x offset is 25.5, rounded to 26.
        case CenteredSquare: {
            const double side = std::min(frame.width(), frame.height());
            // Each offset rounded to a whole point, not the origin.
            path.addRect(frame.x() + std::round((frame.width() - side) * 0.5),
                         frame.y() + std::round((frame.height() - side) * 0.5), side, side);
            break;
        }
        case RoundedRect:
            path.addRoundedRect(frame, cornersRadius_, cornersRadius_);
            break;
        default:
            break;
    }
    return path;
}

void ClipToShapeImageCell::drawWithFrame(QPainter& painter, const QRectF& frame) const {
    const QPainterPath clip = clipPath(frame);
    painter.save();
    // Setting an empty path as the clip would hide the whole image, so no clip is set then.
    if (!clip.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(clip, Qt::IntersectClip);
    }
    ImageCell::drawWithFrame(painter, frame);
    painter.restore();
}

ImageView::ImageView(QWidget* parent) : ImageView(std::make_unique<ImageCell>(), parent) {}

// A null cell is replaced by a plain one, so cell_ can be dereferenced unchecked everywhere else.
ImageView::ImageView(std::unique_ptr<ImageCell> cell, QWidget* parent)
    : QWidget(parent), cell_(cell ? std::move(cell) : std::make_unique<ImageCell>()) {}

void ImageView::setImage(const QImage& image) {
    cell_->setImage(image);
    update();
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    cell_->drawWithFrame(painter, QRectF(rect()));
}

void setClipShape(ImageView& view, quint64 shape) {
    ORVO_DCHECK_GUI_THREAD();
    if (auto* cell = dynamic_cast<ClipToShapeImageCell*>(&view.cell())) {
        cell->setClipShape(shape);
        view.update();
    }
}

quint64 clipShape(const ImageView& view) {
    const auto* cell = dynamic_cast<const ClipToShapeImageCell*>(&view.cell());
    return cell != nullptr ? cell->clipShape() : 0;
}

}  // namespace orvo
