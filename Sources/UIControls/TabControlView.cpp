/*
 * Builds a strip of tabs, each made of a title label, an underline and a click area that covers
 * both. A click runs from the click area through the tab's block to the strip, which moves the
 * selection and then calls its own block; arrow keys join the same path, while selecting by index
 * skips the block. Widths are estimated once at setup and shared out again on each resize. Screen
 * readers reach a tab through an accessible object made for its click area, which reads the
 * selection from the tab itself.
 */
#include "UIControls/TabControlView.h"

#include <ZVControls/ZVButtonAccessibility.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <cmath>
#include <mutex>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/PlainText.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// A tab for screen readers: a page tab named by its title, selected and
// checked while it is the selected tab, pressed as a click.
class TabAccessible : public QAccessibleWidget {
public:
    explicit TabAccessible(ClickButtonView* area) : QAccessibleWidget(area, QAccessible::PageTab) {
        // Objects connected to this signal are reported to assistive tools as controlled by the
        // tab.
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    TabControlItemView* item() const {
        // Relies on the click area being a direct child of its tab; with another parent the cast
        // gives null and the state reads as not selected.
        return qobject_cast<TabControlItemView*>(widget()->parentWidget());
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.checkable = true;
        s.selected = s.checked = item() != nullptr && item()->isSelected();
        return s;
    }
    // Replaces the base class's list instead of extending it, so press is the one action offered;
    // doAction ignores other names to match.
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override {
        auto* area = static_cast<ClickButtonView*>(widget());
        if (name == QAccessibleActionInterface::pressAction() && area->isEnabled()) {
            zvcontrols::queueAccessibleAction(area, [area] { area->click(); });
        }
    }
};

// Qt asks by class name, so the literal must follow any renaming of the class or its namespace. A
// null result leaves the object to other factories, as happens for a ClickButtonView used outside
// a tab.
QAccessibleInterface* tabFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("orvo::ClickButtonView") && object->isWidgetType() &&
        qobject_cast<TabControlItemView*>(static_cast<QWidget*>(object)->parentWidget())) {
        return new TabAccessible(static_cast<ClickButtonView*>(object));
    }
    return nullptr;
}

}  // namespace

TabControlItemView::TabControlItemView(QWidget* parent) : QWidget(parent) {
    static std::once_flag once;
    // The factory serves the whole process, so the first tab installs it, before its click area
    // exists and could be given a default accessible object.
    std::call_once(once, [] { QAccessible::installFactory(tabFactory); });
    activeTextColor_ = normalTextColor();
    inactiveTextColor_ = greyTextColor();
    label_ = new ElidingLabel(this);
    label_->setText(QStringLiteral("Test 01"));
    label_->setGeometry(10, 10, 80, 20);
    label_->setAlignment(Qt::AlignCenter);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    line_ = new ColoredView(this);
    line_->setBackgroundColor(waterBlueColor());
    line_->hide();
    // Created after the label and the line, so it is stacked above them and receives the mouse.
    clickArea_ = new ClickButtonView(this);
    clickArea_->setAccessibleName(label_->text());
    QPointer<TabControlItemView> self(this);
    clickArea_->setActionBlock([self] {
        if (self) {
            self->buttonAction();
        }
    });
    applyTextColor();
}

void TabControlItemView::buttonAction() {
    if (actionBlock_) {
        // Calls a copy, so the callable stays alive even if the block replaces itself or deletes
        // the tab.
        const auto block = actionBlock_;
        block(this);
    }
}

void TabControlItemView::setIsSelected(bool selected) {
    if (selected == isSelected_) {
        return;
    }
    isSelected_ = selected;
    line_->setVisible(selected);
    applyTextColor();
    QAccessible::State changed;
    // These flags name which states changed, not their new values; a reader then asks state(), so
    // isSelected_ must already be updated.
    changed.checked = changed.selected = true;
    QAccessibleStateChangeEvent event(clickArea_, changed);
    QAccessible::updateAccessibility(&event);
}

void TabControlItemView::setActiveTextColor(const QColor& color) {
    activeTextColor_ = color;
    applyTextColor();
}

void TabControlItemView::setInactiveTextColor(const QColor& color) {
    inactiveTextColor_ = color;
    applyTextColor();
}

void TabControlItemView::applyTextColor() {
    // Starts from the label's own palette so that its other roles keep their colours.
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, isSelected_ ? activeTextColor_ : inactiveTextColor_);
    label_->setPalette(palette);
}

void TabControlItemView::setTitle(const QString& title) {
    label_->setText(title);
    clickArea_->setAccessibleName(title);
    layoutContent();
}

// There is no layout object here: a child whose size hint changes makes Qt post LayoutRequest to
// this widget, and the children are placed by hand.
bool TabControlItemView::event(QEvent* event) {
    // The title's font changed: its height and its cut may have.
    if (event->type() == QEvent::LayoutRequest) {
        layoutContent();
    }
    return QWidget::event(event);
}

void TabControlItemView::resizeEvent(QResizeEvent*) {
    layoutContent();
}

void TabControlItemView::layoutContent() {
    const int h = label_->sizeHint().height();
    // The title's lower edge stays 10 above the bottom: in a tab 40 high, a title 16 high lies at
    // 14 to 30 and the underline at 39. The label is sized before the tool tip below asks whether
    // the title is cut.
    label_->setGeometry(0, height() - 10 - h, width(), h);
    line_->setGeometry(0, height() - 1, width(), 1);
    clickArea_->setGeometry(rect());
    // The click area lies over the title: the tip of a cut title is its.
    clickArea_->setToolTip(label_->isElided() ? plainToolTip(label_->text()) : QString());
}

TabControlView::TabControlView(QWidget* parent) : QWidget(parent) {}

// Call once: it adds new children and removes none from an earlier call.
void TabControlView::setupWithItems(const QStringList& titles) {
    ORVO_DCHECK_GUI_THREAD();
    separator_ = new ColoredView(this);
    separator_->setBackgroundColor(horizontalLineColor());
    separator_->show();
    QVector<TabControlItemView*> tabs;
    QPointer<TabControlView> self(this);
    for (const QString& title : titles) {
        auto* tab = new TabControlItemView(this);
        tab->setActionBlock([self](TabControlItemView* item) {
            if (self) {
                self->tabPressedAction(item);
            }
        });
        // The font goes in before the title is measured, since the estimate depends on it.
        if (font_) {
            tab->label()->setFont(*font_);
        }
        tab->setTitle(title);
        const double measured = title.isEmpty()
                                    ? 0
                                    : QFontMetricsF(tab->label()->font())
                                          .boundingRect(QRectF(0, 0, 2000, 20), 0, title)
                                          .width();
        // A title measuring 84 is estimated at 100. An empty title still counts 16, so it keeps a
        // share of the strip.
        tab->setEstimatedWidth(measured + 16);
        // Arrows choose the neighbour (a button would only move the focus).
        tab->clickArea()->installEventFilter(this);
        // A child added to a widget that is already visible stays hidden until it is shown.
        tab->show();
        tabs.append(tab);
    }
    tabs_ = tabs;
    layoutTabs();
}

// Estimates of 100 and 50 over a width of 300 give frames 0 to 200 and 200 to 300. When the
// estimates add up to 0, the frames have no width, which avoids dividing by zero.
QVector<QRectF> TabControlView::tabFrames(const QVector<double>& estimated, const QSizeF& size) {
    double total = 0;
    for (const double w : estimated) {
        total += w;
    }
    QVector<QRectF> frames;
    double x = 0;
    for (const double w : estimated) {
        const double width = total > 0 ? size.width() * w / total : 0;
        frames.append(QRectF(x, 0, width, size.height()));
        x += width;
    }
    return frames;
}

void TabControlView::layoutTabs() {
    if (separator_ != nullptr) {
        // Inset by 4 on both sides; the lower bound keeps the width from going negative in a strip
        // narrower than 8.
        separator_->setGeometry(4, height() - 1, std::max(0, width() - 8), 1);
    }
    QVector<double> estimated;
    for (const auto* tab : tabs_) {
        estimated.append(tab->estimatedWidth());
    }
    const QVector<QRectF> frames = tabFrames(estimated, QSizeF(size()));
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        // Edges rounded alike, so neighbours meet exactly.
        const int left = qRound(frames[i].left());
        // The last tab takes the strip's real edge, so summed rounding errors leave no gap. Three
        // equal tabs over 100 end at 33, 67 and 100.
        const int right = i + 1 == tabs_.size() ? width() : qRound(frames[i].right());
        tabs_[i]->setGeometry(left, 0, right - left, height());
    }
}

void TabControlView::resizeEvent(QResizeEvent*) {
    layoutTabs();
}

qsizetype TabControlView::selectedItemIndex() const {
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->isSelected()) {
            return i;
        }
    }
    return -1;
}

void TabControlView::setSelectedItemIndex(qsizetype index) {
    ORVO_DCHECK_GUI_THREAD();
    if (index < 0 || index >= tabs_.size()) {
        return;
    }
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        tabs_[i]->setIsSelected(i == index);
    }
}

void TabControlView::setTitle(const QString& title, qsizetype index) {
    ORVO_DCHECK_GUI_THREAD();
    if (index >= 0 && index < tabs_.size()) {
        tabs_[index]->setTitle(title);
    }
}

// Set the font before setupWithItems to have the tabs' widths measured in it.
void TabControlView::setFont(const QFont& font) {
    ORVO_DCHECK_GUI_THREAD();
    if (font_ && *font_ == font) {
        return;
    }
    font_ = font;
    for (auto* tab : tabs_) {
        tab->label()->setFont(font);
    }
}

// Pressing the selected tab does nothing, so the block runs for real changes only.
void TabControlView::tabPressedAction(TabControlItemView* tab) {
    if (tab == nullptr || tab->isSelected()) {
        return;
    }
    // The selection moves before the block is called, so the block can read the new
    // selectedItemIndex().
    for (auto* other : tabs_) {
        other->setIsSelected(other == tab);
    }
    if (actionBlock_) {
        const auto block = actionBlock_;
        block(this);
    }
}

bool TabControlView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && chooseByArrow(*static_cast<QKeyEvent*>(event))) {
        // Returning true keeps the key from the click area.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TabControlView::keyPressEvent(QKeyEvent* event) {
    if (!chooseByArrow(*event)) {
        QWidget::keyPressEvent(event);
    }
}

bool TabControlView::chooseByArrow(const QKeyEvent& event) {
    const int step = event.key() == Qt::Key_Left ? -1 : (event.key() == Qt::Key_Right ? 1 : 0);
    if (step == 0 || tabs_.isEmpty()) {
        return false;
    }
    // From the focused tab, else the selected one.
    qsizetype from = selectedItemIndex();
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->clickArea()->hasFocus()) {
            from = i;
        }
    }
    // Stops at the ends without wrapping: with three tabs, Right from index 2 stays at 2. With
    // neither focus nor selection, either arrow picks the first tab.
    const qsizetype to = std::clamp<qsizetype>(from < 0 ? 0 : from + step, 0, tabs_.size() - 1);
    tabs_[to]->clickArea()->setFocus(Qt::TabFocusReason);
    // At an end the tab may already be selected and no block runs, yet the key still counts as
    // handled.
    tabPressedAction(tabs_[to]);
    return true;
}

QSize TabControlView::sizeHint() const {
    double width = 0;
    // QWidget::font() is named in full because this class's own font() hides it and returns an
    // optional.
    int title = QFontMetrics(font_ ? *font_ : QWidget::font()).height();
    for (const auto* tab : tabs_) {
        width += tab->estimatedWidth();
        title = std::max(title, tab->label()->sizeHint().height());
    }
    return QSize(static_cast<int>(std::ceil(width)), title + 20);
}

}  // namespace orvo
