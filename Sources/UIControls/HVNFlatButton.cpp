/*
 * Draws a flat push button whose colours fade between an idle and an active set. State 1 is on,
 * and other values count as off. A change of state or colour goes through animateColor(), which
 * sets target_; a timer then moves shown_ towards it, and painting reads shown_ alone for its
 * colours. While no timer runs, shown_ equals target_. Mouse events are handled here without
 * QPushButton, so presses, cancelled presses and clicks are tracked by mouseDown_ and
 * mouseEntered_, and a momentary button is on just while it is pressed.
 */
#include "UIControls/HVNFlatButton.h"

#include <ZVControls/ZVBorderRing.h>
#include <ZVControls/ZVButtonAccessibility.h>
#include <ZVControls/ZVColorUtilities.h>
#include <ZVControls/ZVFocusRing.h>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace orvo {

namespace {

// About 60 steps a second. Progress is taken from the clock, so a late step jumps ahead and does
// not lengthen the fade.
constexpr std::chrono::milliseconds kFrame{16};

// Blends each channel, alpha included, in a straight line: 0.2 to 0.6 at t = 0.25 gives 0.3. An
// invalid colour counts as transparent black, so the result is always a valid colour; step() has
// to allow for that.
QColor mix(const QColor& from, const QColor& to, double t) {
    const QColor a = from.isValid() ? from.toRgb() : QColor(0, 0, 0, 0);
    const QColor b = to.isValid() ? to.toRgb() : QColor(0, 0, 0, 0);
    const auto lerp = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

// A silhouette of `image` in `color`.
QImage tinted(const QImage& image, const QColor& color) {
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.fill(color.isValid() ? color : QColor(Qt::transparent));
    QPainter painter(&out);
    // Keeps the flat colour only where the image is opaque, scaled by its alpha; the image's own
    // colours are lost.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, image);
    return out;
}

// Halves round away from zero, 2.5 to 3 and -2.5 to -3; gaps are negative when the content is
// larger than the button.
double nearest(double x) {
    return std::round(x);
}

}  // namespace

HVNFlatButton::HVNFlatButton(QWidget* parent) : QPushButton(parent) {
    zvcontrols::installButtonAccessibility();
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    borderColor_ = zvcontrols::systemDarkGrayColor();
    activeBorderColor_ = Qt::white;
    buttonColor_ = Qt::white;
    activeButtonColor_ = Qt::white;
    iconColor_ = zvcontrols::systemGrayColor();
    activeIconColor_ = Qt::black;
    textColor_ = zvcontrols::systemGrayColor();
    activeTextColor_ = zvcontrols::systemGrayColor();
    shown_ = {buttonColor_, borderColor_, textColor_, iconColor_, QColor(), QColor()};
    // Both must start equal, or the first removeAnimations() would replace the colours above with
    // an empty set.
    target_ = shown_;
}

HVNFlatButton::~HVNFlatButton() {
    // The timer's callback captures this, so it must not outlive the button.
    removeAnimations();
}

void HVNFlatButton::setMomentary(bool momentary) {
    momentary_ = momentary;
    animateColor(state_ == 1);
}

void HVNFlatButton::setHvnImageHugsTitle(bool hugs) {
    imageHugsTitle_ = hugs;
    update();
}

void HVNFlatButton::setGlowRadius(double radius) {
    if (radius != glowRadius_) {
        glowRadius_ = radius;
        update();
    }
}

void HVNFlatButton::setGlowOpacity(double opacity) {
    if (opacity != glowOpacity_) {
        glowOpacity_ = opacity;
        update();
    }
}

void HVNFlatButton::setCornerRadius(double radius) {
    if (radius != cornerRadius_) {
        cornerRadius_ = radius;
        update();
    }
}

void HVNFlatButton::setBorderWidth(double width) {
    if (width != borderWidth_) {
        borderWidth_ = width;
        update();
    }
}

void HVNFlatButton::setBorderColor(const QColor& color) {
    if (color == borderColor_) {
        return;
    }
    borderColor_ = color;
    animateColor(state_ == 1);
}

// Each setter aims again at the colours of the present state. This first finishes a running fade,
// then starts a new one only if the colours differ from those shown.
#define ORVO_FLAT_COLOR_SETTER(Name, member)        \
    void HVNFlatButton::Name(const QColor& color) { \
        member = color;                             \
        animateColor(state_ == 1);                  \
    }
ORVO_FLAT_COLOR_SETTER(setActiveBorderColor, activeBorderColor_)
ORVO_FLAT_COLOR_SETTER(setButtonColor, buttonColor_)
ORVO_FLAT_COLOR_SETTER(setActiveButtonColor, activeButtonColor_)
ORVO_FLAT_COLOR_SETTER(setIconColor, iconColor_)
ORVO_FLAT_COLOR_SETTER(setActiveIconColor, activeIconColor_)
ORVO_FLAT_COLOR_SETTER(setTextColor, textColor_)
ORVO_FLAT_COLOR_SETTER(setActiveTextColor, activeTextColor_)
#undef ORVO_FLAT_COLOR_SETTER

void HVNFlatButton::setImagePosition(ImagePosition position) {
    imagePosition_ = position;
    update();
}

void HVNFlatButton::setTextAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void HVNFlatButton::setImage(const QImage& image) {
    image_ = image;
    update();
}

void HVNFlatButton::setAlternateImage(const QImage& image) {
    alternateImage_ = image;
    update();
}

void HVNFlatButton::setState(int state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    animateColor(state_ == 1);
}

void HVNFlatButton::setOn(bool on) {
    // Compares on with off, not the raw numbers: setOn(false) leaves a state of 2 alone, and
    // flip() turns it into 1.
    if ((state_ == 1) != on) {
        setState(on ? 1 : 0);
    }
}

void HVNFlatButton::flip() {
    setOn(state_ != 1);
}

void HVNFlatButton::blink() {
    animateColor(true);
    // This call first finishes the fade begun above, so the active colours are taken on at once
    // and then fade out over offDuration_.
    animateColor(false);
}

bool HVNFlatButton::performKeyEquivalent(const QString& characters) {
    // An empty key equivalent matches nothing, not even empty characters.
    if (keyEquivalent_.isEmpty() || characters != keyEquivalent_) {
        return false;
    }
    blink();
    // As a click: a disabled button sends no action.
    if (isEnabled()) {
        emit clicked(state_ == 1);
    }
    // The key counts as used even when the button is disabled and sent no click.
    return true;
}

void HVNFlatButton::animateColor(bool on) {
    // Jumps to the end of a running fade, so the new one starts from the old target and not from a
    // half-way colour.
    removeAnimations();
    const double seconds = on ? onDuration_ : offDuration_;
    Shown to = shown_;
    to.fill = on ? activeButtonColor_ : buttonColor_;
    to.border = on ? activeBorderColor_ : borderColor_;
    // With an alternate image the two images cross-fade, each turning transparent as the other
    // appears, and the title keeps its colour. Without one, the single image and the title change
    // colour.
    if (!alternateImage_.isNull()) {
        to.icon = on ? QColor(Qt::transparent) : iconColor_;
        to.alternateIcon = on ? activeIconColor_ : QColor(Qt::transparent);
    } else {
        to.title = on ? activeTextColor_ : textColor_;
        to.icon = on ? activeIconColor_ : iconColor_;
    }
    if (glowRadius_ > 0 || glowOpacity_ > 0) {
        to.glow = on ? activeIconColor_ : QColor(Qt::transparent);
    }
    target_ = to;
    // Nothing to fade, so no timer is started.
    if (to == shown_) {
        return;
    }
    duration_ = std::chrono::milliseconds(std::lround(seconds * 1000));
    // Without a clock, or with a duration that rounds to 0 ms, the new colours apply at once. 0.25
    // s gives 250 ms, while 0.0004 s gives 0.
    if (!clock_ || duration_.count() <= 0) {
        shown_ = to;
        update();
        return;
    }
    from_ = shown_;
    start_ = clock_->now();
    timer_ = clock_->repeating(kFrame, this, [this] { step(); });
}

void HVNFlatButton::step() {
    // The cast keeps the fraction, as whole counts would divide to 0 until the end: 100 of 250
    // gives 0.4.
    const double t =
        std::min(1.0, static_cast<double>((clock_->now() - start_).count()) / duration_.count());
    if (t >= 1.0) {
        // Sets shown_ to target_ exactly, so invalid colours come back as invalid and no rounding
        // remains.
        removeAnimations();
        return;
    }
    // An invalid alternate icon colour means that icon is not drawn. mix() would turn it into a
    // valid one, so the starting value is kept when the target is invalid.
    shown_ = {mix(from_.fill, target_.fill, t),
              mix(from_.border, target_.border, t),
              mix(from_.title, target_.title, t),
              mix(from_.icon, target_.icon, t),
              target_.alternateIcon.isValid() ? mix(from_.alternateIcon, target_.alternateIcon, t)
                                              : from_.alternateIcon,
              target_.glow.isValid() ? mix(from_.glow, target_.glow, t) : from_.glow};
    update();
}

// Finishes rather than freezes: the timer is cancelled and the colours jump to their targets.
// Harmless to repeat, as a timer_ of 0 means that none runs.
void HVNFlatButton::removeAnimations() {
    if (timer_ != 0 && clock_) {
        clock_->cancel(timer_);
    }
    timer_ = 0;
    if (shown_ != target_) {
        shown_ = target_;
        update();
    }
}

// Applies at once, without a fade. A colour that is invalid leaves the shown one in place, so a
// button with no hover colours set does not change when the pointer enters.
void HVNFlatButton::setHoverColors(bool hovered) {
    removeAnimations();
    const QColor fill = hovered ? hoverButtonColor_ : buttonColor_;
    const QColor title = hovered ? hoverTextColor_ : textColor_;
    const QColor border = hovered ? hoverBorderColor_ : borderColor_;
    if (title.isValid()) {
        shown_.title = title;
    }
    if (fill.isValid()) {
        shown_.fill = fill;
    }
    if (border.isValid()) {
        shown_.border = border;
    }
    // Makes the hover colours the resting ones; otherwise the next removeAnimations() would undo
    // them.
    target_ = shown_;
    update();
}

// Works from its arguments alone. The examples below use a button 100 wide and 60 high, an image
// of 16 x 16 and a title of 40 x 14.
HVNFlatButton::Placement HVNFlatButton::positionTitleAndImage(
    const QSizeF& bounds, const QSizeF& image, const QSizeF& title, ImagePosition position,
    Qt::Alignment alignment, bool hug, const QSizeF& imageOffset, const QSizeF& titleOffset) {
    const double tw = title.width(), th = title.height(), iw = image.width(), ih = image.height();
    const double bw = bounds.width(), bh = bounds.height();
    // The free width and height in three equal parts: (100 - 56) / 3 gives 15 and (60 - 30) / 3
    // gives 10.
    const double g = nearest((bw - (iw + tw)) / 3);
    const double v = nearest((bh - (ih + th)) / 3);
    // Centre wins when both flags are set; neither flag means left.
    const bool centred = (alignment & Qt::AlignHCenter) != 0;
    const bool right = !centred && (alignment & Qt::AlignRight) != 0;
    Placement p;
    switch (position) {
        case ImagePosition::ImageLeft:
            p.title.setY(nearest((bh - th) / 2));
            p.icon.setY(nearest((bh - ih) / 2));
            // Hugging keeps image and title together, 8 apart, and aligns them as one group 64
            // wide. Centred, the image is at 18 and the title at 42; to the right they are at 28
            // and 52, ending 8 short of the edge.
            if (hug && centred) {
                p.icon.setX((bw - (iw + 8 + tw)) / 2);
                p.title.setX(p.icon.x() + iw + 8);
            } else if (hug && right) {
                p.icon.setX(bw - (iw + 8 + tw) - 8);
                p.title.setX(p.icon.x() + iw + 8);
            } else if (hug) {
                // Left-aligned group: the icon at 8, the title 8 after it.
                p.icon.setX(8);
                p.title.setX(8 + iw + 8);
            } else {
                p.icon.setX(8);
                // The image stays at the left edge and only the title follows the alignment.
                // Centred in the space after the image it starts at 24 + (76 - 40) / 2 = 42, to
                // the right at 52, to the left at 32.
                p.title.setX(centred ? iw + 8 + (bw - (iw + 8) - tw) / 2
                             : right ? bw - (tw + 8)
                                     : iw + 16);
            }
            break;
        case ImagePosition::ImageRight:
            p.title = {2, nearest((bh - th) / 2)};
            // The image keeps the gap from the right edge: 100 - 16 - 15 = 69.
            p.icon = {bw - iw - g, nearest((bh - ih) / 2)};
            break;
        case ImagePosition::ImageBelow:
            p.title = {nearest((bw - tw) / 2), 2};
            // The image's top is at 60 - 10 - 16 = 34, with the title 2 below the upper edge.
            p.icon = {nearest((bw - iw) / 2), bh - v - ih};
            break;
        case ImagePosition::ImageAbove:
            // The title's top is at 60 - 14 - 2 = 44, with the image at 10.
            p.title = {nearest((bw - tw) / 2), bh - th - 2};
            p.icon = {nearest((bw - iw) / 2), v};
            break;
        default:
            p.title = {nearest((bw - tw) / 2), nearest((bh - th) / 2)};
            p.icon = {0, 0};
            break;
    }
    // Offsets are subtracted, so positive ones move left and up.
    p.title -= QPointF(titleOffset.width(), titleOffset.height());
    p.icon -= QPointF(imageOffset.width(), imageOffset.height());
    return p;
}

HVNFlatButton::Placement HVNFlatButton::placement() const {
    const QSizeF title =
        text().isEmpty() ? QSizeF() : QFontMetricsF(font()).size(Qt::TextSingleLine, text());
    return positionTitleAndImage(QSizeF(size()), image_.deviceIndependentSize(), title,
                                 imagePosition_, alignment_, imageHugsTitle_, imageOffset_,
                                 titleOffset_);
}

QSize HVNFlatButton::sizeHint() const {
    const QSizeF title = QFontMetricsF(font()).size(Qt::TextSingleLine, text());
    const QSizeF icon = image_.deviceIndependentSize();
    if (imagePosition_ == ImagePosition::ImageAbove ||
        imagePosition_ == ImagePosition::ImageBelow) {
        return QSizeF(std::max(title.width(), icon.width()) + 16,
                      title.height() + icon.height() + 12)
            .toSize();
    }
    // A title 40 wide beside an image 16 wide asks for 88, enough for the 8-point gaps of the left
    // layout with 16 to spare.
    return QSizeF(title.width() + icon.width() + 32, std::max(title.height(), icon.height()) + 10)
        .toSize();
}

void HVNFlatButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    QPainterPath outer;
    outer.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
    if (zvcontrols::ZVPaintCache<Look>::pixelAligned(painter)) {
        // Disabled, the whole button at half alpha, as one layer.
        painter.setOpacity(isEnabled() ? 1 : 0.5);
        // The half opacity is set on the painter and not in the content, so the look need not
        // record whether the button is enabled.
        cache_.paint(painter, size(), look(),
                     [&](QPainter& content) { paintContent(content, outer); });
        painter.setOpacity(1);
    } else if (isEnabled()) {
        paintContent(painter, outer);
    } else {
        const qreal dpr = painter.device()->devicePixelRatioF();
        // Painted at full strength off screen, then drawn once at half. Halving each part on its
        // own would let the fill show through the border. The size is in device pixels: 100 x 30
        // at a ratio of 2 needs 200 x 60.
        QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        QPainter content(&layer);
        paintContent(content, outer);
        // The painter has to finish with the layer before the layer is drawn.
        content.end();
        painter.setOpacity(0.5);
        painter.drawImage(QPointF(0, 0), layer);
        painter.setOpacity(1);
    }
    // Drawn last and at full opacity, so it stays out of the cached content.
    zvcontrols::drawFocusRing(painter, *this, outer);
}

// Names what paintContent() depends on besides the size. An input added to the drawing belongs
// here too, or a change to it would not alter the look. Images are told apart by cache key,
// without comparing pixels.
HVNFlatButton::Look HVNFlatButton::look() const {
    return {shown_,
            text(),
            font(),
            image_.cacheKey(),
            image_.devicePixelRatio(),
            alternateImage_.cacheKey(),
            imagePosition_,
            static_cast<int>(alignment_),
            imageHugsTitle_,
            imageOffset_,
            titleOffset_,
            cornerRadius_,
            borderWidth_};
}

void HVNFlatButton::paintContent(QPainter& painter, const QPainterPath& outer) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    if (shown_.fill.isValid()) {
        painter.fillPath(outer, shown_.fill);
    }
    if (borderWidth_ > 0 && shown_.border.isValid()) {
        painter.fillPath(zvcontrols::borderRing(bounds, outer, cornerRadius_, borderWidth_),
                         shown_.border);
    }
    // Keeps the image and title inside the rounded corners; it is lifted at the end because the
    // caller may go on with the same painter.
    painter.setClipPath(outer);
    const Placement p = placement();
    if (!image_.isNull()) {
        painter.drawImage(QRectF(p.icon, image_.deviceIndependentSize()),
                          tinted(image_, shown_.icon));
    }
    if (!alternateImage_.isNull() && shown_.alternateIcon.isValid()) {
        // Uses the main image's rectangle, so both images cover the same place during a cross-fade
        // whatever their own sizes.
        painter.drawImage(QRectF(p.icon, image_.deviceIndependentSize()),
                          tinted(alternateImage_, shown_.alternateIcon));
    }
    if (!text().isEmpty() && shown_.title.isValid()) {
        const QSizeF size = QFontMetricsF(font()).size(Qt::TextSingleLine, text());
        painter.setPen(shown_.title);
        painter.setFont(font());
        painter.drawText(QRectF(p.title, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         text());
    }
    painter.setClipping(false);
}

void HVNFlatButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Lets the parent widget have the other buttons.
        event->ignore();
        return;
    }
    mouseEntered_ = true;
    mouseDown_ = true;
    if (momentary_) {
        flip();
    }
}

void HVNFlatButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click counts as a press of its own, so each of the two releases
    // can send a click.
    mousePressEvent(event);
}

void HVNFlatButton::mouseMoveEvent(QMouseEvent* event) {
    // With the button held, Qt keeps sending moves here from outside the widget and holds back
    // enter and leave events, so crossings are detected by position.
    const bool inside = rect().contains(event->position().toPoint());
    if (inside && !mouseEntered_) {
        pointerEntered();
    } else if (!inside && mouseEntered_) {
        pointerExited();
    }
}

void HVNFlatButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A release outside cancels the press.
    if (!rect().contains(event->position().toPoint()) && mouseEntered_) {
        // Clears mouseDown_, so no click follows below.
        pointerExited();
    }
    if (mouseDown_) {
        mouseDown_ = false;
        if (momentary_) {
            // Flips back before the signal, so clicked() carries the resting state: from 0, the
            // press gives 1, the release 0, and false is sent.
            flip();
        }
        emit clicked(state_ == 1);
    }
    // Ends the fade started by the flip, so the resting colours show at once.
    removeAnimations();
}

void HVNFlatButton::enterEvent(QEnterEvent* event) {
    pointerEntered();
    QPushButton::enterEvent(event);
}

void HVNFlatButton::leaveEvent(QEvent* event) {
    pointerExited();
    QPushButton::leaveEvent(event);
}

void HVNFlatButton::pointerEntered() {
    mouseEntered_ = true;
    if (momentary_ && mouseDown_) {
        flip();
    } else if (!mouseDown_) {
        setHoverColors(true);
    }
}

// Leaving with the button held cancels the press for good: a momentary button flips back, and
// returning before the release gives hover colours but no click.
void HVNFlatButton::pointerExited() {
    mouseEntered_ = false;
    if (mouseDown_) {
        mouseDown_ = false;
        if (momentary_) {
            flip();
        }
    } else {
        setHoverColors(false);
    }
}

// QAbstractButton calls this for clicks by keyboard or click(); the mouse handlers above bypass
// it. The base is not called, so neither state_ nor the checked flag changes.
void HVNFlatButton::nextCheckState() {
    // A momentary button flashes as a pointer click would show it.
    if (momentary_) {
        blink();
    }
}

void HVNFlatButton::keyPressEvent(QKeyEvent* event) {
    if (zvcontrols::clickOnReturn(*this, *event)) {
        return;
    }
    QPushButton::keyPressEvent(event);
}

void HVNFlatButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Disabled, clicks pass to what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
        // The release will not come: the press is cancelled.
        if (!isEnabled() && mouseDown_) {
            // Cleared without emitting clicked(); a momentary button also flips back, undoing the
            // flip of its press.
            mouseDown_ = false;
            if (momentary_) {
                flip();
            }
        }
        update();
    }
    QPushButton::changeEvent(event);
}

}  // namespace orvo
