// An image view drawn by its cell, and the cell that clips its image to a
// shape of its frame first.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <memory>

class QPainter;

namespace orvo {

// Draws an image scaled down proportionally (never up), centred in the frame.
class ImageCell {
public:
    virtual ~ImageCell() = default;
    QImage image() const { return image_; }
    void setImage(const QImage& image) { image_ = image; }
    virtual void drawWithFrame(QPainter& painter, const QRectF& frame) const;

private:
    QImage image_;
};

class ClipToShapeImageCell : public ImageCell {
public:
    enum Shape : quint64 { None = 0, Oval = 1, CenteredSquare = 2, RoundedRect = 3 };

    quint64 clipShape() const { return clipShape_; }
    // Only stores the value: the view redisplays.
    void setClipShape(quint64 shape) { clipShape_ = shape; }
    double cornersRadius() const { return cornersRadius_; }
    void setCornersRadius(double radius) { cornersRadius_ = radius; }

    // The clip of a frame; empty for no clipping (0 or an unknown shape).
    QPainterPath clipPath(const QRectF& frame) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame) const override;

private:
    quint64 clipShape_ = None;
    double cornersRadius_ = 0;
};

// An image view whose cell draws it over its whole rectangle.
class ImageView : public QWidget {
public:
    explicit ImageView(QWidget* parent = nullptr);
    // A view with its own cell (a ClipToShapeImageCell, for instance).
    ImageView(std::unique_ptr<ImageCell> cell, QWidget* parent = nullptr);

    ImageCell& cell() const { return *cell_; }
    QImage image() const { return cell_->image(); }
    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<ImageCell> cell_;
};

// The clip shape of the view's cell when that is a ClipToShapeImageCell:
// setting stores it and redisplays; with another cell setting does nothing
// and the shape reads 0.
void setClipShape(ImageView& view, quint64 shape);
quint64 clipShape(const ImageView& view);

}  // namespace orvo
