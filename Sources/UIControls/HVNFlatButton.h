// The application's flat button: a fill, an optional border and corner
// radius, an icon drawn as a tinted silhouette of its image (and of an
// alternate image when on), a title, and three colour sets (normal, active
// while on or pressed, hover) between which it animates on the clock given.
#pragma once

#include <ZVControls/ZVBevelButton.h>
#include <ZVControls/ZVPaintCache.h>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QSizeF>

#include "Core/Base/AppClock.h"

class QPainter;
class QPainterPath;

namespace orvo {

class HVNFlatButton : public QPushButton {
    Q_OBJECT

public:
    using ImagePosition = zvcontrols::ImagePosition;
    // The colours shown (each may be animating).
    struct Shown {
        QColor fill, border, title, icon, alternateIcon, glow;
        bool operator==(const Shown&) const = default;
    };
    struct Placement {
        QPointF icon;
        QPointF title;
    };

    explicit HVNFlatButton(QWidget* parent = nullptr);
    ~HVNFlatButton() override;

    // Colour changes animate on this clock; without one they are immediate.
    // A running change ends at once.
    void setClock(AppClock* clock) {
        removeAnimations();
        clock_ = clock;
    }

    bool momentary() const { return momentary_; }
    void setMomentary(bool momentary);
    // With the image on the left, image and title laid out as one group.
    bool hvnImageHugsTitle() const { return imageHugsTitle_; }
    void setHvnImageHugsTitle(bool hugs);
    double onAnimationDuration() const { return onDuration_; }
    void setOnAnimationDuration(double seconds) { onDuration_ = seconds; }
    double offAnimationDuration() const { return offDuration_; }
    void setOffAnimationDuration(double seconds) { offDuration_ = seconds; }
    double glowRadius() const { return glowRadius_; }
    void setGlowRadius(double radius);
    double glowOpacity() const { return glowOpacity_; }
    void setGlowOpacity(double opacity);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);

    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    QColor activeBorderColor() const { return activeBorderColor_; }
    void setActiveBorderColor(const QColor& color);
    QColor hoverBorderColor() const { return hoverBorderColor_; }
    void setHoverBorderColor(const QColor& color) { hoverBorderColor_ = color; }
    QColor buttonColor() const { return buttonColor_; }
    void setButtonColor(const QColor& color);
    QColor activeButtonColor() const { return activeButtonColor_; }
    void setActiveButtonColor(const QColor& color);
    QColor hoverButtonColor() const { return hoverButtonColor_; }
    void setHoverButtonColor(const QColor& color) { hoverButtonColor_ = color; }
    QColor iconColor() const { return iconColor_; }
    void setIconColor(const QColor& color);
    QColor activeIconColor() const { return activeIconColor_; }
    void setActiveIconColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    QColor activeTextColor() const { return activeTextColor_; }
    void setActiveTextColor(const QColor& color);
    QColor hoverTextColor() const { return hoverTextColor_; }
    void setHoverTextColor(const QColor& color) { hoverTextColor_ = color; }
    QSizeF imageOffset() const { return imageOffset_; }
    void setImageOffset(const QSizeF& offset) { imageOffset_ = offset; }
    QSizeF titleOffset() const { return titleOffset_; }
    void setTitleOffset(const QSizeF& offset) { titleOffset_ = offset; }
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position);
    Qt::Alignment textAlignment() const { return alignment_; }
    void setTextAlignment(Qt::Alignment alignment);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    QImage alternateImage() const { return alternateImage_; }
    void setAlternateImage(const QImage& image);

    // 1 on (the active colours); any other value shows the normal ones.
    int state() const { return state_; }
    void setState(int state);
    void setOn(bool on);
    // Flashes the active colours and returns to the normal ones.
    void blink();
    void animateColor(bool on);
    QString keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(const QString& characters) { keyEquivalent_ = characters; }
    // Typed `characters` equal to the key equivalent (modifiers not
    // compared): blinks, clicks and answers handled.
    bool performKeyEquivalent(const QString& characters);
    void setHoverColors(bool hovered);
    void removeAnimations();
    bool isMouseDown() const { return mouseDown_; }
    bool isMouseEntered() const { return mouseEntered_; }
    Shown shown() const { return shown_; }
    Shown target() const { return target_; }

    // Icon and title origins in bounds `bounds` (y down).
    static Placement positionTitleAndImage(const QSizeF& bounds, const QSizeF& image,
                                           const QSizeF& title, ImagePosition position,
                                           Qt::Alignment alignment, bool hug,
                                           const QSizeF& imageOffset, const QSizeF& titleOffset);
    Placement placement() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A click without the pointer (keys, the accessible press).
    void nextCheckState() override;

private:
    // Everything the content's drawing reads.
    struct Look {
        Shown shown;
        QString title;
        QFont font;
        qint64 image;
        qreal imageScale;
        qint64 alternateImage;
        ImagePosition position;
        int alignment;
        bool hugs;
        QSizeF imageOffset, titleOffset;
        double cornerRadius;
        double borderWidth;
        bool operator==(const Look&) const = default;
    };

    Look look() const;
    void paintContent(QPainter& painter, const QPainterPath& outer);
    void pointerEntered();
    void pointerExited();
    void flip();
    void step();

    AppClock* clock_ = nullptr;
    AppClock::TimerId timer_ = 0;
    std::chrono::milliseconds start_{0};
    std::chrono::milliseconds duration_{0};
    Shown from_;
    Shown target_;
    Shown shown_;

    bool momentary_ = true;
    bool imageHugsTitle_ = false;
    double onDuration_ = 0;
    double offDuration_ = 0.1;
    double glowRadius_ = 0;
    double glowOpacity_ = 0;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    QColor borderColor_, activeBorderColor_, hoverBorderColor_;
    QColor buttonColor_, activeButtonColor_, hoverButtonColor_;
    QColor iconColor_, activeIconColor_;
    QColor textColor_, activeTextColor_, hoverTextColor_;
    QSizeF imageOffset_{0, 0};
    QSizeF titleOffset_{0, 0};
    ImagePosition imagePosition_ = ImagePosition::NoImage;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    QImage image_, alternateImage_;
    int state_ = 0;
    QString keyEquivalent_;
    bool mouseDown_ = false;
    bool mouseEntered_ = false;
    zvcontrols::ZVPaintCache<Look> cache_;
};

}  // namespace orvo
