// A row of star images whose rating the user sets by clicking or dragging
// across the stars, or from the keyboard (arrows by a star, or half a star
// in half mode; Home none; End all). Drawn from two images, a background
// colour and an optional background image. GUI thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvo {

class HVNRatingControl;

class HVNRatingControlDelegate {
public:
    virtual ~HVNRatingControlDelegate() = default;
    // A change of the rating ended.
    virtual void ratingControlSelectionDidChange(HVNRatingControl& /*control*/, float /*rating*/) {}
};

enum HVNRatingDisplayMode {
    HVNRatingDisplayModeFull = 0,
    HVNRatingDisplayModeHalf = 1,
    HVNRatingDisplayModeExact = 2,
};

class HVNRatingControl final : public QWidget {
    Q_OBJECT

public:
    explicit HVNRatingControl(QWidget* parent = nullptr);

    int maxRating() const { return maxRating_; }
    void setMaxRating(int value) { maxRating_ = value; }
    float rating() const { return rating_; }
    // Redraws.
    void setRating(float value);
    double horizontalMargin() const { return horizontalMargin_; }
    void setHorizontalMargin(double value) { horizontalMargin_ = value; }
    int displayMode() const { return displayMode_; }
    // Redraws.
    void setDisplayMode(int mode);
    float halfStarThreshold() const { return halfStarThreshold_; }
    void setHalfStarThreshold(float value) { halfStarThreshold_ = value; }
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color) { backgroundColor_ = color; }
    // A null image is none.
    const QImage& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(const QImage& image) { backgroundImage_ = image; }
    const QImage& starNormalImage() const { return starNormalImage_; }
    void setStarNormalImage(const QImage& image) { starNormalImage_ = image; }
    const QImage& starHighlightedImage() const { return starHighlightedImage_; }
    void setStarHighlightedImage(const QImage& image) { starHighlightedImage_ = image; }
    bool isEditable() const { return editable_; }
    // Only an editable control takes the keyboard focus.
    void setEditable(bool editable);

    // Held weakly; clears the callback.
    void setDelegate(std::weak_ptr<HVNRatingControlDelegate> delegate);
    std::shared_ptr<HVNRatingControlDelegate> delegate() const { return delegate_.lock(); }
    // Clears the delegate.
    void setCallbackBlock(std::function<void(float)> callback);
    bool hasCallbackBlock() const { return static_cast<bool>(callback_); }

    // The top-left of star `index` (from 0), by the size of the highlighted
    // or the normal image.
    QPointF pointOfStarAtPosition(int index, bool highlighted) const;
    // The rating a pointer at `point` picks: whole stars, or halves in half
    // mode.
    float starsForPoint(QPointF point) const;

    // The smallest change the keyboard makes.
    float keyboardStep() const;
    // When editable: `value` clamped to the stars, then told as an ended change.
    void setRatingFromUser(float value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setDefaultProperties();
    void drawImage(QPainter& painter, const QImage& image, QPointF position) const;
    void tellChangeEnded();

    int maxRating_ = 5;
    float rating_ = 0;
    double horizontalMargin_ = 10;
    int displayMode_ = HVNRatingDisplayModeFull;
    float halfStarThreshold_ = 0.6f;
    QColor backgroundColor_;
    QImage backgroundImage_;
    QImage starNormalImage_;
    QImage starHighlightedImage_;
    bool editable_ = false;
    std::weak_ptr<HVNRatingControlDelegate> delegate_;
    std::function<void(float)> callback_;
};

}  // namespace orvo
