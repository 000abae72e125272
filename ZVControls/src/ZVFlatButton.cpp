/*
 * Draws a flat push button with its own On and Off state and separate border, background and title
 * colors for normal, pressed, hover and disabled. Mouse, keyboard and enable events change the
 * flags, then setColors() picks the matching colors, stores them in applied_ and repaints if they
 * differ. Painting reads applied_ and not the flags, so a change of flags shows only after
 * setColors(). A press flips the state at once; the release either keeps it or, in momentary mode,
 * flips it back.
 */
#include "ZVControls/ZVFlatButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ZVControls/ZVBorderRing.h"
#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVFocusRing.h"
#include "ZVControls/ZVPaintCache.h"

namespace zvcontrols {

namespace {
// The default is looked up on each read and not stored, so an invalid color means "use the
// default".
QColor orDefault(const QColor& stored, QColor (*fallback)()) {
    return stored.isValid() ? stored : fallback();
}
}  // namespace

ZVFlatButton::ZVFlatButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Filled here so that the first paint has colors before any event has called setColors().
    applied_ = situationColors();
}

QColor ZVFlatButton::borderNormalColor() const {
    return orDefault(borderNormal_, defaultFlatButtonBorderColor);
}
QColor ZVFlatButton::borderPressedColor() const {
    return orDefault(borderPressed_, defaultFlatButtonBorderColor);
}
QColor ZVFlatButton::borderEnterColor() const {
    return orDefault(borderEnter_, defaultFlatButtonBorderColor);
}
QColor ZVFlatButton::borderInactiveColor() const {
    return orDefault(borderInactive_, defaultFlatButtonBorderInactiveColor);
}
QColor ZVFlatButton::backgroundNormalColor() const {
    return orDefault(backgroundNormal_, defaultFlatButtonBackgroundColor);
}
QColor ZVFlatButton::backgroundPressedColor() const {
    return orDefault(backgroundPressed_, defaultFlatButtonPressedBackgroundColor);
}
QColor ZVFlatButton::backgroundEnterColor() const {
    return orDefault(backgroundEnter_, defaultFlatButtonEnterBackgroundColor);
}
QColor ZVFlatButton::backgroundInactiveColor() const {
    return orDefault(backgroundInactive_, defaultFlatButtonInactiveBackgroundColor);
}
QColor ZVFlatButton::titleNormalColor() const {
    return orDefault(titleNormal_, defaultFlatButtonTitleColor);
}
QColor ZVFlatButton::titlePressedColor() const {
    return orDefault(titlePressed_, defaultFlatButtonTitleColor);
}
QColor ZVFlatButton::titleEnterColor() const {
    return orDefault(titleEnter_, defaultFlatButtonEnterTitleColor);
}
QColor ZVFlatButton::titleInactiveColor() const {
    return orDefault(titleInactive_, defaultFlatButtonInactiveTitleColor);
}

void ZVFlatButton::setMomentary(bool momentary) {
    momentary_ = momentary;
    setColors();
}

void ZVFlatButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void ZVFlatButton::setBorderWidth(double width) {
    borderWidth_ = width;
    update();
}

// The first call stores the text as the title. From then on the stored title is what gets drawn,
// even if setText() is called directly.
QString ZVFlatButton::title() {
    if (!buttonTitle_) {
        buttonTitle_ = text();
    }
    return *buttonTitle_;
}

void ZVFlatButton::setTitle(const std::optional<QString>& title) {
    // No value leaves the title as it is; an empty string does replace it.
    if (!title) {
        return;
    }
    buttonTitle_ = *title;
    // The button's text carries the title for screen readers; it is drawn here.
    setText(*title);
    update();
}

void ZVFlatButton::setFont(const QFont& font) {
    QWidget::setFont(font);
    update();
}

void ZVFlatButton::setFrame(const QRect& frame) {
    setGeometry(frame);
    update();
}

void ZVFlatButton::setAlphaValue(double alpha) {
    alphaValue_ = std::clamp(alpha, 0.0, 1.0);
    update();
}

void ZVFlatButton::setState(State state) {
    state_ = state;
    setColors();
}

// Disabled wins over the rest. Hover colors need the pointer inside and no press, so an Off button
// goes from hover to pressed colors on a press. After the release it shows hover colors again,
// even if it stayed On.
ZVFlatButton::Colors ZVFlatButton::situationColors() const {
    if (!isEnabled()) {
        return {borderInactiveColor(), backgroundInactiveColor(), titleInactiveColor()};
    }
    if (!mouseEntered_ || mouseDown_) {
        if (state_ == On) {
            return {borderPressedColor(), backgroundPressedColor(), titlePressedColor()};
        }
        return {borderNormalColor(), backgroundNormalColor(), titleNormalColor()};
    }
    return {borderEnterColor(), backgroundEnterColor(), titleEnterColor()};
}

void ZVFlatButton::setColors() {
    const Colors colors = situationColors();
    if (colors != applied_) {
        applied_ = colors;
        update();
    }
}

QRect ZVFlatButton::titleRect() const {
    // Until a title is stored, the button's text (as an interface file sets it).
    const QString title = buttonTitle_.value_or(text());
    if (title.isEmpty()) {
        return {};
    }
    const QSizeF size = QFontMetricsF(font()).size(Qt::TextSingleLine, title);
    // For a 100 by 30 button and a text of 40.4 by 16, the box is at x 30, y 7 and 41 by 16. Sizes
    // are rounded up so that the text is not cut off.
    return QRect(static_cast<int>(std::lround((width() - size.width()) / 2)),
                 static_cast<int>(std::lround((height() - size.height()) / 2)),
                 static_cast<int>(std::ceil(size.width())),
                 static_cast<int>(std::ceil(size.height())));
}

QSize ZVFlatButton::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, buttonTitle_.value_or(this->text()));
    // Leaves 12 pixels on the left and right and 5 above and below the text.
    return {text.width() + 24, text.height() + 10};
}

void ZVFlatButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(alphaValue_);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    if (ZVPaintCache<Look>::pixelAligned(painter)) {
        // Look, together with the size, is what the cached picture depends on. Anything new that
        // paintContent() reads has to be added to it, or an outdated picture may be shown. The
        // opacity is set on the painter and is not part of it.
        const Look look{applied_, buttonTitle_.value_or(text()), font(), cornerRadius_,
                        borderWidth_};
        cache_.paint(painter, size(), look,
                     [&](QPainter& content) { paintContent(content, outer); });
    } else {
        paintContent(painter, outer);
    }
    // Drawn after the content and outside the cache, so a focus change does not need a new
    // picture.
    drawFocusRing(painter, *this, outer);
}

void ZVFlatButton::paintContent(QPainter& painter, const QPainterPath& outer) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outer, applied_.background);
    if (borderWidth_ > 0) {
        painter.fillPath(borderRing(QRectF(rect()), outer, cornerRadius_, borderWidth_),
                         applied_.border);
    }
    if (const QRect box = titleRect(); !box.isEmpty()) {
        painter.setPen(applied_.title);
        painter.setFont(font());
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, buttonTitle_.value_or(text()));
    }
}

// Changes the state only; callers follow it with setColors() to make the change visible.
void ZVFlatButton::flip() {
    state_ = state_ == On ? Off : On;
}

void ZVFlatButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Other buttons are passed on to the parent widget.
        event->ignore();
        return;
    }
    // The pointer is over the button it presses.
    mouseEntered_ = true;
    mouseDown_ = true;
    flip();
    setColors();
}

void ZVFlatButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a fast pair as a double click; handling it as a press makes
    // both clicks flip the state.
    mousePressEvent(event);
}

// While a button is held, Qt keeps sending moves here and holds back enter and leave events, so
// crossing the edge is detected from the position.
void ZVFlatButton::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (inside && !mouseEntered_) {
        pointerEntered();
    } else if (!inside && mouseEntered_) {
        pointerExited();
    }
}

void ZVFlatButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A release outside runs pointerExited() first, which cancels the press, so the test below
    // returns without a click.
    if (!rect().contains(event->position().toPoint()) && mouseEntered_) {
        pointerExited();
    }
    if (!mouseDown_) {
        return;
    }
    mouseDown_ = false;
    if (momentary_) {
        flip();
    }
    setColors();
    // Sent last, when state and colors are settled. Starting from Off, a toggling button reports
    // true and a momentary one, already flipped back, reports false.
    emit clicked(state_ == On);
}

void ZVFlatButton::enterEvent(QEnterEvent* event) {
    pointerEntered();
    QAbstractButton::enterEvent(event);
}

void ZVFlatButton::leaveEvent(QEvent* event) {
    pointerExited();
    QAbstractButton::leaveEvent(event);
}

void ZVFlatButton::pointerEntered() {
    mouseEntered_ = true;
    if (mouseDown_) {
        flip();
    }
    setColors();
}

// Leaving during a press cancels it: the flip made by the press is undone, and coming back with
// the button still held does not resume it.
void ZVFlatButton::pointerExited() {
    mouseEntered_ = false;
    if (mouseDown_) {
        mouseDown_ = false;
        flip();
    }
    setColors();
}

// QAbstractButton calls this for clicks that bypass the mouse handlers, such as the space key or
// click(). The state follows as for a mouse click: a momentary button flips twice and ends where
// it began.
void ZVFlatButton::nextCheckState() {
    flip();
    if (momentary_) {
        flip();
    }
    setColors();
}

void ZVFlatButton::keyPressEvent(QKeyEvent* event) {
    // A key that clickOnReturn() reports as handled does not reach the base class; other keys,
    // space among them, do.
    if (clickOnReturn(*this, *event)) {
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ZVFlatButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Disabled, the button lets clicks through to what lies behind it.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
        // The release will not come: the press is cancelled.
        if (!isEnabled() && mouseDown_) {
            mouseDown_ = false;
            flip();
        }
        // Enabling or disabling selects another color set, so it is picked again after the press
        // has been undone.
        setColors();
    } else if (event->type() == QEvent::FontChange) {
        // The title's box is computed from the font, so the text has to be placed and drawn again.
        update();
    }
    QAbstractButton::changeEvent(event);
}

void ZVFlatButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    update();
}

}  // namespace zvcontrols
