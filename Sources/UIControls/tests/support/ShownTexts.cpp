/*
 * Measures the text of each supported control below a root widget and reports texts that do not
 * fit or that collide. A dispatcher picks a measuring function by control type; each returns the
 * text, its box and its drawn rectangle in the control's own coordinates, or nothing when there is
 * no text. The collector then moves both rectangles into the root's coordinates and adds the
 * horizontal range the ancestors leave open. The final check works on those rectangles alone and
 * asks the controls only for ancestry and class names.
 */
#include "ShownTexts.h"

#include <ZVControls/ZVBevelButton.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

#include <algorithm>
#include <sstream>

#include "MarkupProbe.h"
#include "UIControls/ElidingLabel.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/PathButton.h"

namespace orvo::test {

namespace {

// Text positions are fractional; a box holds exactly what fits.
constexpr double kSlack = 0.01;

// Shifts by the control's offset without clipping. The root must be an ancestor of the control, as
// mapTo requires.
QRectF inRoot(const QWidget& control, const QWidget& root, const QRectF& rect) {
    return rect.translated(control.mapTo(&root, QPoint(0, 0)));
}

// Drops each marker and keeps the character after it, whatever it is: "&Open" gives "Open" and "A
// && B" gives "A & B". An ampersand at the very end has nothing to mark and stays.
QString withoutMnemonic(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        plain += text[i];
    }
    return plain;
}

std::optional<ShownText> ofLabel(const QLabel& label) {
    if (label.text().isEmpty() || !label.pixmap().isNull()) {
        return std::nullopt;
    }
    const int m = label.margin();
    const QRectF box = QRectF(label.contentsRect()).adjusted(m, m, -m, -m);
    const QFontMetricsF metrics(label.font());
    ShownText shown{&label, {}, box, {}};
    if (const auto* eliding = qobject_cast<const ElidingLabel*>(&label)) {
        shown.text = eliding->shownText();
    } else {
        shown.text = shownText(label);
    }
    if (label.wordWrap()) {
        // Wrapped lines fill the width; the height they need is the label's.
        const int needed = label.heightForWidth(label.width());
        // heightForWidth counts the margins outside the box too, so they are taken off again. With
        // a label 40 high, a box 36 high and 52 needed, the drawn height is 52 - 4 = 48, which
        // sticks out of the box and is reported.
        shown.drawn = QRectF(box.left(), box.top(), box.width(),
                             needed - (label.height() - box.height()));
    } else {
        // The rectangle is not cut to the box: a line that is too long comes back wider than it,
        // which is what the fit check looks for.
        shown.drawn = metrics.boundingRect(box, int(label.alignment()) | Qt::TextSingleLine,
                                           shown.text);
    }
    return shown;
}

// Repeats the cell's layout with the button's current image, title and font, then measures the
// title as the layout returned it, so a title already shortened with "..." is judged by its short
// form.
std::optional<ShownText> ofBevel(const zvcontrols::ZVBevelButton& button) {
    // The image size moves the title box, so a checked button is measured with its alternate image
    // if it has one.
    const QImage image = button.isChecked() && !button.alternateImage().isNull()
                             ? button.alternateImage()
                             : button.image();
    const auto cell = zvcontrols::ZVBevelButtonCell::layout(
        QRectF(button.rect()), button.imagePosition(), image.deviceIndependentSize(),
        button.text(), button.font());
    if (cell.titleText.isEmpty()) {
        return std::nullopt;
    }
    const QSizeF needed = QFontMetricsF(button.font()).size(Qt::TextSingleLine, cell.titleText);
    // It draws into its title box, inside the button.
    return ShownText{&button, cell.titleText, cell.title.intersected(QRectF(button.rect())),
                     QRectF(cell.title.topLeft(), needed)};
}

// The box is the whole button; the title is measured at its full length from the point the
// button's own placement gives.
std::optional<ShownText> ofFlat(const HVNFlatButton& button) {
    if (button.text().isEmpty()) {
        return std::nullopt;
    }
    const QSizeF needed = QFontMetricsF(button.font()).size(Qt::TextSingleLine, button.text());
    return ShownText{&button, button.text(), QRectF(button.rect()),
                     QRectF(button.placement().title, needed)};
}

// A push button, check box or radio button drawn by the style.
std::optional<ShownText> ofStyled(const QAbstractButton& button) {
    QString text = button.text();
    if (const auto* path = qobject_cast<const PathButton*>(&button)) {
        text = path->shownText();
    } else {
        text = withoutMnemonic(text);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QFontMetricsF metrics(button.font());
    const QSizeF words = metrics.size(Qt::TextSingleLine, text);
    QStyleOptionButton option;
    option.initFrom(&button);
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    QStyle* style = button.style();
    // Push buttons centre their label, while check boxes and radio buttons start it beside the
    // indicator, so the two groups are measured differently.
    if (qobject_cast<const QPushButton*>(&button)) {
        if (static_cast<const QPushButton&>(button).isFlat()) {
            option.features |= QStyleOptionButton::Flat;
        }
        // The style's frame and margins around the label, the icon beside it.
        const int chrome =
            style->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, int(words.height())),
                                    &button)
                .width();
        const double icon = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
        const QRectF box = QRectF(button.rect()).adjusted(chrome / 2.0, 0, -chrome / 2.0, 0);
        QRectF drawn(0, 0, words.width() + icon, words.height());
        drawn.moveCenter(box.center());
        return ShownText{&button, text, box, drawn};
    }
    const bool radio = qobject_cast<const QRadioButton*>(&button) != nullptr;
    const QRect contents = style->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, &button);
    const QRectF drawn = metrics.boundingRect(QRectF(contents),
                                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                              text);
    return ShownText{&button, text, QRectF(contents), drawn};
}

// The first matching type decides. A control of another type yields nothing and takes no part in
// the checks, so a new kind of control needs a branch here.
std::optional<ShownText> of(const QWidget& control) {
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        return ofLabel(*label);
    }
    if (const auto* bevel = qobject_cast<const zvcontrols::ZVBevelButton*>(&control)) {
        return ofBevel(*bevel);
    }
    if (const auto* flat = qobject_cast<const HVNFlatButton*>(&control)) {
        return ofFlat(*flat);
    }
    if (qobject_cast<const QPushButton*>(&control) || qobject_cast<const QCheckBox*>(&control) ||
        qobject_cast<const QRadioButton*>(&control)) {
        return ofStyled(static_cast<const QAbstractButton&>(control));
    }
    return std::nullopt;
}

// The control pointer is guarded and turns null when the widget is destroyed; the stored text and
// rectangles can still be printed then.
std::string describe(const ShownText& shown) {
    std::ostringstream out;
    const QRectF& b = shown.box;
    const QRectF& d = shown.drawn;
    out << (shown.control ? shown.control->metaObject()->className() : "gone") << " \""
        << shown.text.toStdString() << "\" (" << d.x() << ", " << d.y() << ", " << d.width()
        << " x " << d.height() << ") in (" << b.x() << ", " << b.y() << ", " << b.width() << " x "
        << b.height() << ")";
    return out.str();
}

// A container and a widget inside it may share space on purpose, so such pairs are exempt from the
// overlap check; siblings are not.
bool related(const QWidget* a, const QWidget* b) {
    return a->isAncestorOf(b) || b->isAncestorOf(a);
}

}  // namespace

// Walks all descendants, but not the root itself, whose own text is not collected. Visibility is
// judged relative to the root, so the root need not be on screen.
QVector<ShownText> shownTexts(const QWidget& root) {
    QVector<ShownText> texts;
    for (const QWidget* control : root.findChildren<QWidget*>()) {
        // Windows of their own (a tool tip) are not on this one.
        if (!control->isVisibleTo(&root) || control->window() != root.window()) {
            continue;
        }
        if (auto shown = of(*control)) {
            shown->box = inRoot(*control, root, shown->box);
            shown->drawn = inRoot(*control, root, shown->drawn);
            // Across only: up and down an ancestor may scroll it away.
            double left = 0;
            double right = root.width();
            // Narrows the range with each ancestor: with a root 200 wide, a parent spanning 10 to
            // 110 and a grandparent spanning 0 to 80, it ends as 10 to 80.
            for (const QWidget* up = control->parentWidget(); up && up != &root;
                 up = up->parentWidget()) {
                const QRectF area = inRoot(*up, root, QRectF(up->rect()));
                left = std::max(left, area.left());
                right = std::min(right, area.right());
            }
            // Top and height are copied from the drawn text, so this rectangle only limits it
            // sideways.
            shown->visible = QRectF(left, shown->drawn.top(), right - left, shown->drawn.height());
            texts.append(*shown);
        }
    }
    return texts;
}

::testing::AssertionResult textsFitApart(const QVector<ShownText>& texts) {
    std::ostringstream faults;
    // A text gets at most one of these two faults; leaving its own box is tested first. An empty
    // list passes, so a caller that expects texts has to check for them itself.
    for (const ShownText& shown : texts) {
        const QRectF room = shown.box.adjusted(-kSlack, -kSlack, kSlack, kSlack);
        if (!room.contains(shown.drawn)) {
            faults << "\n  clipped: " << describe(shown);
        } else if (shown.drawn.left() < shown.visible.left() - kSlack ||
                   shown.drawn.right() > shown.visible.right() + kSlack) {
            faults << "\n  cut off across: " << describe(shown);
        }
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Starting after i compares each pair once and never a text with itself.
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const ShownText& a = texts[i];
            const ShownText& b = texts[j];
            if (!a.control || !b.control || related(a.control, b.control)) {
                continue;
            }
            const QRectF common = a.drawn.intersected(b.drawn);
            // Both sides must exceed the slack: texts that merely touch, or share a strip 0.005
            // wide, do not count as overlapping.
            if (common.width() > kSlack && common.height() > kSlack) {
                faults << "\n  overlapping: " << describe(a) << "\n          and " << describe(b);
            }
        }
    }
    const std::string found = faults.str();
    if (found.empty()) {
        return ::testing::AssertionSuccess();
    }
    // The number is how many texts were checked, not how many faults were found.
    return ::testing::AssertionFailure() << texts.size() << " texts:" << found;
}

}  // namespace orvo::test
