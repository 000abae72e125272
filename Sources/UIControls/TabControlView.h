// A horizontal strip of text tabs over a thin grey rule; the selected tab
// shows its title in the strong text colour and a blue underline. Tabs share
// the strip's width in proportion to their titles' widths; a title longer
// than its tab ends in an ellipsis, the whole title its tab's tool tip.
#pragma once

#include <QColor>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

#include "UIControls/ClickButtonView.h"
#include "UIControls/ColoredView.h"
#include "UIControls/ElidingLabel.h"

namespace orvo {

class TabControlItemView : public QWidget {
    Q_OBJECT

public:
    explicit TabControlItemView(QWidget* parent = nullptr);

    ElidingLabel* label() const { return label_; }
    ColoredView* line() const { return line_; }
    // The tab's click area (reached with Tab, pressed with Space or Return).
    ClickButtonView* clickArea() const { return clickArea_; }
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    const std::function<void(TabControlItemView*)>& actionBlock() const { return actionBlock_; }
    void setActionBlock(std::function<void(TabControlItemView*)> block) {
        actionBlock_ = std::move(block);
    }
    QColor activeTextColor() const { return activeTextColor_; }
    void setActiveTextColor(const QColor& color);
    QColor inactiveTextColor() const { return inactiveTextColor_; }
    void setInactiveTextColor(const QColor& color);
    double estimatedWidth() const { return estimatedWidth_; }
    void setEstimatedWidth(double width) { estimatedWidth_ = width; }
    // The title (also the tab's accessible name).
    void setTitle(const QString& title);

    void buttonAction();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTextColor();
    void layoutContent();

    ElidingLabel* label_ = nullptr;
    ColoredView* line_ = nullptr;
    ClickButtonView* clickArea_ = nullptr;
    bool isSelected_ = false;
    std::function<void(TabControlItemView*)> actionBlock_;
    QColor activeTextColor_, inactiveTextColor_;
    double estimatedWidth_ = 0;
};

class TabControlView : public QWidget {
    Q_OBJECT

public:
    explicit TabControlView(QWidget* parent = nullptr);

    // Builds the rule and one tab per title; once per strip.
    void setupWithItems(const QStringList& titles);
    // The first selected tab, -1 when none.
    qsizetype selectedItemIndex() const;
    // Selects the tab at `index` (others deselected) without calling the
    // action; an index outside the tabs changes nothing.
    void setSelectedItemIndex(qsizetype index);
    // Widths are not recomputed.
    void setTitle(const QString& title, qsizetype index);
    // The tabs' font (none until set); widths are not recomputed.
    std::optional<QFont> font() const { return font_; }
    void setFont(const QFont& font);
    const std::function<void(TabControlView*)>& actionBlock() const { return actionBlock_; }
    void setActionBlock(std::function<void(TabControlView*)> block) {
        actionBlock_ = std::move(block);
    }
    const QVector<TabControlItemView*>& tabs() const { return tabs_; }
    void setTabs(const QVector<TabControlItemView*>& tabs) { tabs_ = tabs; }
    ColoredView* separator() const { return separator_; }
    // The tabs' estimated widths; a title with 10 points below and above.
    QSize sizeHint() const override;

    // The tabs' click handler: a user's choice.
    void tabPressedAction(TabControlItemView* tab);

    // Side by side over `width`, each `estimated[i] / total` of it.
    static QVector<QRectF> tabFrames(const QVector<double>& estimated, const QSizeF& size);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Left and Right select the neighbouring tab as a user's choice.
    bool chooseByArrow(const QKeyEvent& event);
    void layoutTabs();

    ColoredView* separator_ = nullptr;
    QVector<TabControlItemView*> tabs_;
    std::optional<QFont> font_;
    std::function<void(TabControlView*)> actionBlock_;
};

}  // namespace orvo
