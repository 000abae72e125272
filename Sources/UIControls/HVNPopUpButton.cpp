/*
 * Draws a combo box as a flat band, wraps it in a boxed view and describes it to screen readers.
 * The appearance setters store a value and schedule a repaint; paintEvent then gathers the values
 * through look() and hands them to ChooserBand, which keeps no state of its own. A user's choice
 * travels from QComboBox::activated to the stored action, and the boxed view forwards its target
 * and action to the inner button. The view places its children by hand, so resizing and inset
 * changes both go through updateConstraints().
 */
#include "UIControls/HVNPopUpButton.h"

#include <ZVControls/ZVButtonAccessibility.h>
#include <ZVControls/ZVFocusRing.h>
#include <QAbstractItemView>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <mutex>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// A chooser for screen readers: named by its accessible name (Qt's own combo
// box answers its value there), its value the shown item, pressed to open;
// its list of choices is its last child, as in Qt's own combo box.
class ChooserAccessible : public QAccessibleWidget {
public:
    explicit ChooserAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        auto* box = static_cast<QComboBox*>(widget());
        if (t == QAccessible::Value) {
            return box->currentText();
        }
        // An unnamed box falls back to its placeholder text; an explicit accessible name wins.
        if (t == QAccessible::Name && box->accessibleName().isEmpty()) {
            return box->placeholderText();
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return QAccessibleWidget::childCount() + (list() ? 1 : 0); }
    // Indices below the base count are child widgets and the next one is the list: with two child
    // widgets, 0 and 1 go to the base, 2 is the list and 3 gives null.
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        return index < widgets    ? QAccessibleWidget::child(index)
               : index == widgets ? list()
                                  : nullptr;
    }
    // Must mirror child(): the list is reported at the base count. Objects are compared rather
    // than interface pointers, so another interface for the same view still matches.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QAccessibleInterface* choices = list();
        if (child && choices && child->object() == choices->object()) {
            return QAccessibleWidget::childCount();
        }
        return QAccessibleWidget::indexOfChild(child);
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::pressAction(),
                QAccessibleActionInterface::showMenuAction()};
    }
    // Both names open the popup, and a disabled box ignores them.
    void doAction(const QString& name) override {
        auto* box = static_cast<QComboBox*>(widget());
        if (box->isEnabled() && (name == QAccessibleActionInterface::pressAction() ||
                                 name == QAccessibleActionInterface::showMenuAction())) {
            zvcontrols::queueAccessibleAction(box, [box] { box->showPopup(); });
        }
    }

private:
    // childCount(), child() and indexOfChild() all ask here, so they agree on whether the list
    // exists.
    QAccessibleInterface* list() const {
        QAbstractItemView* view = static_cast<QComboBox*>(widget())->view();
        return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
    }
};

// Qt asks with the object's own class name first and then with its superclasses', so this answers
// before plain QComboBox is tried. The static cast relies on both names belonging to QComboBox
// subclasses.
QAccessibleInterface* chooserFactory(const QString& className, QObject* object) {
    if ((className == QLatin1String("orvo::HVNPopUpButton") ||
         className == QLatin1String("orvo::HVNComboBox")) &&
        object->isWidgetType()) {
        return new ChooserAccessible(static_cast<QComboBox*>(object));
    }
    return nullptr;
}

}  // namespace

void installChooserAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(chooserFactory); });
}

ChooserBand::Geometry ChooserBand::geometry(const QRectF& bounds) {
    Geometry g;
    // The half-pixel inset lets a 1-wide border cover whole pixels. For bounds of 200 by 40 at the
    // origin the band starts at (0.5, 16.5) and is 199 by 23; the tile then starts at x 176.5, and
    // the text at x 5.5 with a width of 171.
    g.band = QRectF(0, bounds.y() + bounds.height() - 24, bounds.width(), 24)
                 .adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF& r = g.band;
    g.tile = QRectF(r.x() + r.width() - r.height(), r.y(), r.height(), r.height());
    g.text = QRectF(r.x() + 5, r.y() + 2, r.width() - r.height() - 5, r.height());
    const QPointF c = g.tile.center();
    // Offsets from the tile's centre make a downward chevron, 12 wide and 6 high, as y grows
    // downward: a centre of (188, 28) gives (182, 26), (188, 32) and (194, 26).
    g.arrow[0] = c + QPointF(-6, -2);
    g.arrow[1] = c + QPointF(0, 4);
    g.arrow[2] = c + QPointF(6, -2);
    return g;
}

void ChooserBand::paint(QPainter& painter, const QRectF& bounds, const Look& look) {
    const Geometry g = geometry(bounds);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(g.band, look.fill.isValid() ? look.fill : QColor(Qt::white));
    // An invalid or fully transparent border draws nothing, which is how look() removes it from a
    // disabled button.
    if (look.border.isValid() && look.border.alpha() > 0) {
        QPainterPath border;
        border.addRoundedRect(g.band, 2, 2);
        painter.strokePath(border, QPen(look.border, 1));
    }
    if (!look.image.isNull()) {
        const QSizeF size = look.image.deviceIndependentSize();
        const double side = g.tile.width();
        // An image narrower than the tile keeps its size and is centred: 16 by 16 in a 23-wide
        // tile sits 3.5 in from the left and top. One as wide or wider is fitted to the square
        // tile, whatever its proportions.
        if (size.width() < side) {
            const QPointF at(g.tile.x() + (side - size.width()) / 2,
                             g.tile.y() + (side - size.height()) / 2);
            painter.drawImage(QRectF(at, size), look.image);
        } else {
            painter.drawImage(g.tile, look.image);
        }
    } else {
        painter.fillRect(g.tile.adjusted(0.5, 0.5, -0.5, -0.5), look.tile);
        QPainterPath chevron;
        chevron.moveTo(g.arrow[0]);
        chevron.lineTo(g.arrow[1]);
        chevron.lineTo(g.arrow[2]);
        painter.strokePath(chevron, QPen(look.arrow, 1.5));
    }
    if (!look.title.isEmpty()) {
        painter.setFont(look.font);
        painter.setPen(look.text);
        // One line, shortened to the band: a long name must not wrap out of it.
        const QString shown =
            QFontMetricsF(look.font).elidedText(look.title, Qt::ElideRight, g.text.width());
        painter.drawText(
            g.text, static_cast<int>(look.alignment | Qt::AlignTop | Qt::TextSingleLine), shown);
    }
}

HVNPopUpButton::HVNPopUpButton(QWidget* parent) : QComboBox(parent) {
    installChooserAccessibility();
    arrowColor_ = Qt::white;
    tileColor_ = QColor(0xAA, 0xAA, 0xAA);
    borderColor_ = Qt::transparent;
    disableColor_ = QColor(0x80, 0x80, 0x80);
    textColor_ = QColor(0x55, 0x55, 0x55);
    // activated fires for a user's choice and not for setCurrentIndex(), so filling the menu from
    // code does not run the action. The local copy keeps the running function alive even if it
    // calls setAction() on this button.
    connect(this, &QComboBox::activated, this, [this] {
        if (action_ && (!hasTarget_ || target_)) {
            const auto action = action_;
            action(this);
        }
    });
}

void HVNPopUpButton::setArrowColor(const QColor& color) {
    arrowColor_ = color;
    update();
}

void HVNPopUpButton::setTileColor(const QColor& color) {
    tileColor_ = color;
    update();
}

void HVNPopUpButton::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void HVNPopUpButton::setDisableColor(const QColor& color) {
    disableColor_ = color;
    update();
}

void HVNPopUpButton::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void HVNPopUpButton::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

void HVNPopUpButton::setButtonImage(const QImage& image) {
    buttonImage_ = image;
    update();
}

void HVNPopUpButton::setPullsDown(bool pullsDown) {
    pullsDown_ = pullsDown;
    update();
}

void HVNPopUpButton::setTitle(const QString& title) {
    title_ = title;
    update();
}

// The QPointer turns null when the target is destroyed, and the flag remembers that one was given.
// That separates a lost target, which holds the action back, from none at all, which lets it run.
void HVNPopUpButton::setTarget(QObject* target) {
    target_ = target;
    hasTarget_ = target != nullptr;
}

// Disabling swaps the tile and text to the disable colour and drops the border; fill, arrow and
// image stay the same. An unset background is passed on as invalid, since paint() turns it into
// white.
ChooserBand::Look HVNPopUpButton::look() const {
    const bool enabled = isEnabled();
    ChooserBand::Look look;
    look.fill = backgroundColor_;
    look.border = enabled ? borderColor_ : QColor(Qt::transparent);
    look.tile = enabled ? tileColor_ : disableColor_;
    look.arrow = arrowColor_;
    look.text = enabled ? textColor_ : disableColor_;
    look.image = buttonImage_;
    look.title = pullsDown_ ? title_ : currentText();
    look.font = font();
    return look;
}

void HVNPopUpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ChooserBand::paint(painter, QRectF(rect()), look());
    // The keyboard focus: a ring inside the band.
    QPainterPath band;
    band.addRoundedRect(QRectF(0, height() - 24, width(), 24), 2, 2);
    zvcontrols::drawFocusRing(painter, *this, band);
}

HVNPopUpButtonView::HVNPopUpButtonView(QWidget* parent) : QWidget(parent) {
    normalBorderColor_ = lightLightGrayColor();
    backgroundView_ = new ColoredView(this);
    backgroundView_->setBackgroundColor(Qt::white);
    backgroundView_->setBorderColor(normalBorderColor_);
    backgroundView_->setCornerRadius(4);
    backgroundView_->setBorderWidth(1);
    popUpButton_ = new HVNPopUpButton(backgroundView_);
    popUpButton_->setFrame(false);
    const QIcon arrow = hvnImageNamed(QStringLiteral("popup_arrow_dropdown"));
    // Without the image the button keeps its null one, and paint() draws the tile and chevron
    // instead.
    if (!arrow.isNull()) {
        popUpButton_->setButtonImage(arrow.pixmap(QSize(16, 16), 2.0).toImage());
    }
    popUpButton_->setBorderColor(Qt::white);
    edgeInsets_ = QMarginsF(10, 10, 10, 10);
    setTarget(target_, action_);
    updateConstraints();
}

void HVNPopUpButtonView::setTarget(QObject* target) {
    target_ = target;
    popUpButton_->setTarget(target);
}

// The view keeps a copy for action(), and the button gets the one that is called. The copy has to
// come before the move, which may leave the parameter empty.
void HVNPopUpButtonView::setAction(ControlAction action) {
    action_ = action;
    popUpButton_->setAction(std::move(action));
}

void HVNPopUpButtonView::setTarget(QObject* target, ControlAction action) {
    setTarget(target);
    setAction(std::move(action));
}

// Must run on the GUI thread. A later match overwrites an earlier one: for a, b, a with the
// current value a, index 2 is selected. With no match nothing is selected here, and the combo box
// keeps the index it took while filling.
void HVNPopUpButtonView::populate(const QStringList& values,
                                  const std::function<bool(qsizetype, const QString&)>& chosen) {
    ORVO_DCHECK_GUI_THREAD();
    popUpButton_->clear();
    int remembered = -1;
    for (qsizetype i = 0; i < values.size(); ++i) {
        popUpButton_->addItem(values[i]);
        if (chosen(i, values[i])) {
            remembered = static_cast<int>(i);
        }
    }
    if (remembered >= 0) {
        popUpButton_->setCurrentIndex(remembered);
    }
}

void HVNPopUpButtonView::populateWithValues(const QStringList& values,
                                            const QString& currentValue) {
    populate(values, [&](qsizetype, const QString& value) { return value == currentValue; });
}

// An index outside the list, such as -1, matches no item and so counts as no match.
void HVNPopUpButtonView::populateWithValues(const QStringList& values, qsizetype currentIndex) {
    populate(values, [&](qsizetype i, const QString&) { return i == currentIndex; });
}

void HVNPopUpButtonView::setEdgeInsets(const QMarginsF& insets) {
    edgeInsets_ = insets;
    updateConstraints();
}

// The button is a child of the background view, so its rectangle is in that view's coordinates and
// must be computed after the view has its new size. At 200 by 44 with insets of 10 the button
// lands at (10, 10) and is 180 by 24, just the band's height.
void HVNPopUpButtonView::updateConstraints() {
    backgroundView_->setGeometry(rect());
    popUpButton_->setGeometry(QRectF(backgroundView_->rect()).marginsRemoved(edgeInsets_).toRect());
}

void HVNPopUpButtonView::resizeEvent(QResizeEvent*) {
    updateConstraints();
}

// Only the vertical insets count: the default 10 and 10 give 44, while the width stays 200
// whatever the side insets are.
QSize HVNPopUpButtonView::sizeHint() const {
    return QSize(200, 24 + qRound(edgeInsets_.top() + edgeInsets_.bottom()));
}

}  // namespace orvo
