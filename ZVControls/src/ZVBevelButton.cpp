/*
 * Two buttons that paint themselves from an image, a title and an image position, and change their
 * look while hovered or checked. Their geometry comes from layout functions that work on sizes
 * alone; paintEvent() passes in the current sizes and draws into the rectangles it gets back.
 * Enter and leave events keep a hover flag and request a repaint, which combines the flag with the
 * checked state. ZVBevelButton resolves its title colours ahead of painting in updateTitle(),
 * while the coloured button picks its fill during the paint. ZVBevelButton::sizeHint() repeats the
 * margins and gap of layout(), so the two have to change together.
 */
#include "ZVControls/ZVBevelButton.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ZVControls/ZVButtonAccessibility.h"
#include "ZVControls/ZVFocusRing.h"

namespace zvcontrols {

namespace {

// Measured with the same single-line flag drawTitle() draws with, so a line break counts as a
// space in both and the box fits the drawn text.
QSizeF textSize(const QString& text, const QFont& font) {
    if (text.isEmpty()) {
        return {};
    }
    return QFontMetricsF(font).size(Qt::TextSingleLine, text);
}

// The layout has already placed the box, so the text starts at its top left corner. A box squeezed
// to no width or height draws nothing.
void drawTitle(QPainter& painter, const QRectF& box, const QString& text, const QColor& color,
               const QFont& font) {
    if (box.isEmpty() || text.isEmpty()) {
        return;
    }
    painter.setPen(color);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

}  // namespace

// Returns the text unchanged if it fits, nothing if even the dots are too wide, and otherwise a
// shortened text with dots.
QString ZVBevelButtonCell::stringByTruncatingString(const QString& text, double width,
                                                    const QFont& font) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const QString dots = QStringLiteral("...");
    const double dotsWidth = metrics.horizontalAdvance(dots);
    if (dotsWidth > width) {
        return {};
    }
    QString rest = text;
    while (!rest.isEmpty() && metrics.horizontalAdvance(rest) > width - dotsWidth) {
        rest.chop(1);
    }
    // One more character goes after the text fits. With 10-wide letters, 9-wide dots and a width
    // of 50, "ABCDEFG" is cut to "ABCD" (40 of the 41 left) and ends as "ABC...". If no letter
    // fits, the dots stand alone.
    if (!rest.isEmpty()) {
        rest.chop(1);
    }
    return rest + dots;
}

// Works inside the frame less 1 on each side and returns rectangles in the frame's coordinates,
// together with the title to draw, which may be shortened or cleared.
ZVBevelButtonCell::Layout ZVBevelButtonCell::layout(const QRectF& cellFrame, ImagePosition position,
                                                    const QSizeF& imageSize, const QString& title,
                                                    const QFont& font) {
    const QRectF inner = cellFrame.adjusted(1, 1, -1, -1);
    const double x0 = inner.x(), y0 = inner.y(), W = inner.width(), H = inner.height();
    const double iw = imageSize.width(), ih = imageSize.height();
    const QSizeF ts = textSize(title, font);
    const double tw = ts.width(), th = ts.height();
    Layout out;
    out.titleText = title;
    switch (position) {
        case ImagePosition::ImageOnly:
            // Centred on each axis where it fits, else started at the inner edge: a 16-wide image
            // in an inner width of 98 lies 41 in, at x = 42 for a frame starting at 0.
            out.image = QRectF(x0 + (iw <= W ? (W - iw) / 2 : 0), y0 + (ih <= H ? (H - ih) / 2 : 0),
                               iw, ih);
            out.titleText.clear();
            break;
        case ImagePosition::ImageLeft:
            // Rounding the offset keeps the image on whole units when the frame is: 15 high in 22
            // gives 3.5, so 4.
            out.image = QRectF(x0, y0 + std::round((H - ih) / 2), iw, ih);
            out.title = QRectF(x0 + iw, y0 + std::round((H - th) / 2), W - (x0 + iw), th);
            break;
        case ImagePosition::ImageRight:
            out.image = QRectF(x0 + W - iw, y0 + std::round((H - ih) / 2), iw, ih);
            out.title = QRectF(x0, y0 + std::round((H - th) / 2), W - iw, th);
            break;
        case ImagePosition::ImageAbove: {
            // The three cases place image and title around (0, 0), 6 apart, with the narrower
            // centred over the wider; the pair is moved into the frame afterwards. A title as wide
            // as the inner rectangle or wider gets that full width and may be shortened.
            if (tw <= iw) {
                out.image = QRectF(0, 0, iw, ih);
                out.title = QRectF((iw - tw) / 2, ih + 6, tw, th);
            } else if (tw < W) {
                out.image = QRectF((tw - iw) / 2, 0, iw, ih);
                out.title = QRectF(0, ih + 6, tw, th);
            } else {
                out.image = QRectF((W - iw) / 2, 0, iw, ih);
                out.titleText = stringByTruncatingString(title, W, font);
                out.title = QRectF(0, ih + 6, W, th);
            }
            // Centres the pair as one block. Inner size 98 by 78, image 32 by 32, title 20 by 14:
            // the title starts at (6, 38), the block is 32 by 52, dx is 33 and dy 13, so for a
            // frame at (0, 0) the image lands at (34, 14) and the title at (40, 52). A block too
            // large for an axis starts at the inner edge there.
            const QRectF both = out.image.united(out.title);
            const double dx = both.width() > W ? 0 : (W - both.width()) / 2;
            const double dy = both.height() > H ? 0 : (H - both.height()) / 2;
            // Centred in the inner rectangle.
            out.image.translate(x0 + dx, y0 + dy);
            out.title.translate(x0 + dx, y0 + dy);
            break;
        }
        // Other positions leave both rectangles empty, so neither image nor title is drawn.
        default:
            out.titleText.clear();
            break;
    }
    return out;
}

ZVBevelButton::ZVBevelButton(QWidget* parent) : QAbstractButton(parent) {
    installButtonAccessibility();
    setFocusPolicy(Qt::StrongFocus);
}

void ZVBevelButton::setImagePosition(ImagePosition position) {
    imagePosition_ = position;
    update();
}

void ZVBevelButton::setImage(const QImage& image) {
    image_ = image;
    update();
}

void ZVBevelButton::setAlternateImage(const QImage& image) {
    alternateImage_ = image;
    update();
}

void ZVBevelButton::setHoverImage(const QImage& image) {
    hoverImage_ = image;
    update();
}

// The text and tooltip are stored for every image position, even where the title is not drawn.
void ZVBevelButton::setTitle(const QString& title) {
    setText(title);
    updateTitle();
    setToolTip(title);
}

// Resolves the colours paintEvent() uses: black without a title colour, and the normal colour
// without a hover colour. With ImageOnly it leaves them alone, so colours given then take effect
// at the next call under another position.
void ZVBevelButton::updateTitle() {
    if (imagePosition_ == ImagePosition::ImageOnly) {
        return;
    }
    const QColor normal = titleColor_.isValid() ? titleColor_ : QColor(Qt::black);
    attributedTitleColor_ = normal;
    attributedAlternateTitleColor_ = hoverTitleColor_.isValid() ? hoverTitleColor_ : normal;
    update();
}

void ZVBevelButton::updateTitleNormalColor(const QColor& normal, const QColor& hover) {
    titleColor_ = normal;
    hoverTitleColor_ = hover;
    updateTitle();
}

// Measures the normal image only; the alternate and hover images do not affect the hint.
QSize ZVBevelButton::sizeHint() const {
    const QSizeF t = textSize(text(), font());
    const QSizeF i = image_.deviceIndependentSize();
    // Whole points, rounded up: a title a fraction wider than its box is cut.
    const auto whole = [](double w, double h) {
        return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
    };
    // The 6 is the gap in layout() and each 2 its inset on both sides: a 50.4 by 14 title under a
    // 32 by 32 image asks for 53 by 54.
    if (imagePosition_ == ImagePosition::ImageAbove) {
        return whole(std::max(t.width(), i.width()) + 2, i.height() + 6 + t.height() + 2);
    }
    // The title box starts a point into the inner rectangle (see layout).
    return whole(t.width() + i.width() + 3, std::max(t.height(), i.height()) + 2);
}

void ZVBevelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The checked image wins over the hover image, and each is passed over when null. The choice
    // is made before the layout because the chosen image's size decides the rectangles.
    if (isChecked() && !alternateImage_.isNull()) {
        buttonImage_ = alternateImage_;
    } else if (hoverState_ && !hoverImage_.isNull()) {
        buttonImage_ = hoverImage_;
    } else {
        buttonImage_ = image_;
    }
    const ZVBevelButtonCell::Layout cell = ZVBevelButtonCell::layout(
        QRectF(rect()), imagePosition_, buttonImage_.deviceIndependentSize(), text(), font());
    if (!cell.image.isEmpty() && !buttonImage_.isNull()) {
        painter.drawImage(cell.image, buttonImage_);
    }
    QColor color = hoverState_ ? attributedAlternateTitleColor_ : attributedTitleColor_;
    // Reached while updateTitle() has not yet resolved the colours.
    if (!color.isValid()) {
        color = palette().color(QPalette::ButtonText);
    }
    drawTitle(painter, cell.title, cell.titleText, color, font());
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    drawFocusRing(painter, *this, shape);
}

void ZVBevelButton::enterEvent(QEnterEvent* event) {
    // A checked button takes the hover look only with hoverTitleHighlight_ set. The test is made
    // on entry, whereas leaving clears the flag unconditionally.
    if ((hoverTitleHighlight_ || !isChecked()) && isEnabled()) {
        hoverState_ = true;
    }
    update();
    QAbstractButton::enterEvent(event);
}

void ZVBevelButton::leaveEvent(QEvent* event) {
    hoverState_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ZVBevelButton::keyPressEvent(QKeyEvent* event) {
    if (clickOnReturn(*this, *event)) {
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

ZVBevelBackgroundColoredButton::ZVBevelBackgroundColoredButton(QWidget* parent)
    : QAbstractButton(parent) {
    installButtonAccessibility();
    setFocusPolicy(Qt::StrongFocus);
}

// A missing hover colour falls back to the plain colour of the same state. The result may still be
// invalid, which paintEvent() takes as no fill.
QColor ZVBevelBackgroundColoredButton::fillColor() const {
    if (isChecked()) {
        return hoverState_ && colorOnHover_.isValid() ? colorOnHover_ : colorOn_;
    }
    return hoverState_ && colorOffHover_.isValid() ? colorOffHover_ : colorOff_;
}

// The image's own size matters only for ImageLeft with style 1; the other layouts with an image
// stretch it to the frame or to a square of the height less 6.
ZVBevelBackgroundColoredButton::Content ZVBevelBackgroundColoredButton::contentLayout(
    const QSizeF& frame, ImagePosition position, int buttonStyle, const QSizeF& imageSize,
    const QSizeF& titleSize) {
    const double W = frame.width(), H = frame.height();
    const double iw = imageSize.width(), ih = imageSize.height();
    const double tw = titleSize.width(), th = titleSize.height();
    Content c;
    // Moves both 10 to the right, and the title also down by half the height their union leaves
    // free.
    const auto shift = [&] {
        const double uh = c.image.united(c.title).height();
        c.image.translate(10, 0);
        c.title.translate(10, (H - uh) / 2);
    };
    switch (position) {
        case ImagePosition::NoImage:
            c.title = QRectF(0, H / 2 - th, tw, th);
            break;
        case ImagePosition::ImageOnly:
            c.image = QRectF(0, 0, W, H);
            break;
        case ImagePosition::ImageLeft:
            if (buttonStyle == 1) {
                c.image = QRectF(3, (H - ih) / 2, iw, ih);
                c.title = QRectF(iw + 3, (H - th) / 2, tw, th);
            } else {
                // With a height of 24 and a 12-high title, the image is 18 square at (3, 3) and
                // the title starts at (28, 3). Their union is 18 high, so shift() moves the image
                // to (13, 3) and the title to (38, 6), centred in the height.
                c.image = QRectF(3, 3, H - 6, H - 6);
                c.title = QRectF(H + 4, (H - 6 - th) / 2, tw, th);
                shift();
            }
            break;
        case ImagePosition::ImageRight:
            c.title = QRectF(0, (H - th) / 2, tw, th);
            // Leaves 13 between title and image: after shift(), a 40-wide title spans 10 to 50 and
            // the image starts at 63.
            c.image = QRectF(tw + 13, 3, H - 6, H - 6);
            shift();
            break;
        default:
            break;
    }
    return c;
}

QSize ZVBevelBackgroundColoredButton::sizeHint() const {
    const QSizeF t = textSize(text(), font());
    return QSizeF(t.width() + 40, std::max(24.0, t.height() + 8)).toSize();
}

void ZVBevelBackgroundColoredButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    // White lies under the fill, so a translucent colour blends with white and an invalid one
    // leaves the button white.
    painter.fillRect(bounds, Qt::white);
    // Read before the flag is cleared below: this paint still shows the on-hover colour, and the
    // next one the plain on colour.
    const QColor fill = fillColor();
    if (isChecked() && hoverState_) {
        // Drawn "on" under the pointer: the hover flag ends here.
        hoverState_ = false;
    }
    if (fill.isValid()) {
        painter.fillRect(bounds, fill);
    }
    const Content content = contentLayout(bounds.size(), imagePosition_, buttonStyle_,
                                          image_.deviceIndependentSize(), textSize(text(), font()));
    drawTitle(painter, content.title, text(), palette().color(QPalette::ButtonText), font());
    if (!content.image.isEmpty() && !image_.isNull()) {
        painter.drawImage(content.image, image_);
    }
    QPainterPath shape;
    shape.addRect(bounds);
    drawFocusRing(painter, *this, shape);
}

void ZVBevelBackgroundColoredButton::enterEvent(QEnterEvent* event) {
    // A checked button does not start hovering, so the on-hover colour appears only when the
    // button becomes checked under the pointer.
    if (!isChecked() && isEnabled()) {
        hoverState_ = true;
    }
    update();
    QAbstractButton::enterEvent(event);
}

void ZVBevelBackgroundColoredButton::leaveEvent(QEvent* event) {
    hoverState_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ZVBevelBackgroundColoredButton::keyPressEvent(QKeyEvent* event) {
    if (clickOnReturn(*this, *event)) {
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

}  // namespace zvcontrols
