// Image-and-title buttons: `ZVBevelButton` switches to a hover image and a
// hover title colour while the pointer is over it; the background-coloured
// one fills itself with one of four colours (off, on, each with the pointer
// over it). Both are on/off buttons when checkable; their action is
// `clicked`.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <optional>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

// Where a button's image goes relative to its title.
enum class ImagePosition {
    NoImage,
    ImageOnly,
    ImageLeft,
    ImageRight,
    ImageBelow,
    ImageAbove,
    ImageOverlaps
};

// The bevel cell's drawing choices.
struct ZVCONTROLS_EXPORT ZVBevelButtonCell {
    struct Layout {
        QRectF image;
        QRectF title;
        QString titleText;
    };
    // The image and title boxes in `cellFrame` (its inner rectangle is the
    // frame inset by 1), the title shortened to fit when the image is above.
    static Layout layout(const QRectF& cellFrame, ImagePosition position, const QSizeF& imageSize,
                         const QString& title, const QFont& font);
    // `text` when it fits `width`; else shortened from the end and ended with
    // "..."; "..." alone when no character fits beside it, empty when "..."
    // itself does not fit.
    static QString stringByTruncatingString(const QString& text, double width, const QFont& font);
};

class ZVCONTROLS_EXPORT ZVBevelButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ZVBevelButton(QWidget* parent = nullptr);

    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    QImage alternateImage() const { return alternateImage_; }
    void setAlternateImage(const QImage& image);
    QImage hoverImage() const { return hoverImage_; }
    void setHoverImage(const QImage& image);
    // An "on" button also highlights under the pointer.
    bool isHoverTitleHighlightEnabled() const { return hoverTitleHighlight_; }
    void setIsHoverTitleHighlightEnabled(bool enabled) { hoverTitleHighlight_ = enabled; }
    // Invalid: black.
    QColor titleColor() const { return titleColor_; }
    void setTitleColor(const QColor& color) { titleColor_ = color; }
    // Invalid: the title colour.
    QColor hoverTitleColor() const { return hoverTitleColor_; }
    void setHoverTitleColor(const QColor& color) { hoverTitleColor_ = color; }

    // Sets the text, then updateTitle; the tooltip becomes the title.
    void setTitle(const QString& title);
    // Recolours the title (normal colour) and the alternate title (hover
    // colour); nothing for an image-only button.
    void updateTitle();
    void updateTitleNormalColor(const QColor& normal, const QColor& hover);
    // The colours the titles were given (invalid until updateTitle).
    QColor attributedTitleColor() const { return attributedTitleColor_; }
    QColor attributedAlternateTitleColor() const { return attributedAlternateTitleColor_; }

    bool isHoverState() const { return hoverState_; }
    // The image chosen at the last draw.
    QImage buttonImage() const { return buttonImage_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ImagePosition imagePosition_ = ImagePosition::ImageLeft;
    QImage image_, alternateImage_, hoverImage_, buttonImage_;
    bool hoverTitleHighlight_ = false;
    QColor titleColor_, hoverTitleColor_;
    QColor attributedTitleColor_, attributedAlternateTitleColor_;
    bool hoverState_ = false;
};

class ZVCONTROLS_EXPORT ZVBevelBackgroundColoredButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ZVBevelBackgroundColoredButton(QWidget* parent = nullptr);

    QColor colorOff() const { return colorOff_; }
    void setColorOff(const QColor& c) {
        colorOff_ = c;
        update();
    }
    QColor colorOn() const { return colorOn_; }
    void setColorOn(const QColor& c) {
        colorOn_ = c;
        update();
    }
    QColor colorOffHover() const { return colorOffHover_; }
    void setColorOffHover(const QColor& c) {
        colorOffHover_ = c;
        update();
    }
    QColor colorOnHover() const { return colorOnHover_; }
    void setColorOnHover(const QColor& c) {
        colorOnHover_ = c;
        update();
    }
    // Kept for the interface; the button follows the pointer either way.
    bool mouseInsideBorder() const { return mouseInsideBorder_; }
    void setMouseInsideBorder(bool inside) { mouseInsideBorder_ = inside; }
    bool hoverState() const { return hoverState_; }
    void setHoverState(bool hover) {
        hoverState_ = hover;
        update();
    }
    // 1: an image on the left at its own size; other: a square image.
    int buttonStyle() const { return buttonStyle_; }
    void setButtonStyle(int style) {
        buttonStyle_ = style;
        update();
    }
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position) {
        imagePosition_ = position;
        update();
    }
    QImage image() const { return image_; }
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }

    // The fill for the state and hover flag (invalid: the white backdrop).
    QColor fillColor() const;
    struct Content {
        QRectF image;
        QRectF title;
    };
    // The image and title boxes in a W x H frame.
    static Content contentLayout(const QSizeF& frame, ImagePosition position, int buttonStyle,
                                 const QSizeF& imageSize, const QSizeF& titleSize);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor colorOff_, colorOn_, colorOffHover_, colorOnHover_;
    bool mouseInsideBorder_ = false;
    bool hoverState_ = false;
    int buttonStyle_ = 0;
    ImagePosition imagePosition_ = ImagePosition::NoImage;
    QImage image_;
};

}  // namespace zvcontrols
