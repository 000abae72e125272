// The choosers' drawn pop-up button (a flat 24-point band with the value on
// the left and an arrow tile on the right) and the boxed view screens place.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "UIControls/ColoredView.h"

namespace orvo {

// The band's geometry and painting shared by the pop-up button and the
// combo box.
struct ChooserBand {
    struct Geometry {
        QRectF band, tile, text;
        QPointF arrow[3];
    };
    // The bottom 24 points of `bounds`, its square tile and text rectangle.
    static Geometry geometry(const QRectF& bounds);
    struct Look {
        QColor fill, border, tile, arrow, text;
        QImage image;
        QString title;
        QFont font;
        Qt::Alignment alignment = Qt::AlignLeft;
    };
    static void paint(QPainter& painter, const QRectF& bounds, const Look& look);
};

// Screen readers' view of the choosers (installed once, by the first one).
void installChooserAccessibility();

// Runs for a user's choice, unless its target was given and is gone.
using ControlAction = std::function<void(QObject* sender)>;

class HVNPopUpButton : public QComboBox {
    Q_OBJECT

public:
    explicit HVNPopUpButton(QWidget* parent = nullptr);

    QColor arrowColor() const { return arrowColor_; }
    void setArrowColor(const QColor& color);
    QColor tileColor() const { return tileColor_; }
    void setTileColor(const QColor& color);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    QColor disableColor() const { return disableColor_; }
    void setDisableColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    // Invalid: drawn as white.
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    QImage buttonImage() const { return buttonImage_; }
    void setButtonImage(const QImage& image);
    // A pull-down shows its title instead of the selected item's.
    bool pullsDown() const { return pullsDown_; }
    void setPullsDown(bool pullsDown);
    QString title() const { return title_; }
    void setTitle(const QString& title);

    QObject* target() const { return target_; }
    void setTarget(QObject* target);
    const ControlAction& action() const { return action_; }
    void setAction(ControlAction action) { action_ = std::move(action); }

    // What `paintEvent` draws now.
    ChooserBand::Look look() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor arrowColor_, tileColor_, borderColor_, disableColor_, textColor_, backgroundColor_;
    QImage buttonImage_;
    bool pullsDown_ = false;
    QString title_;
    QPointer<QObject> target_;
    bool hasTarget_ = false;
    ControlAction action_;
};

class HVNPopUpButtonView : public QWidget {
    Q_OBJECT

public:
    explicit HVNPopUpButtonView(QWidget* parent = nullptr);

    HVNPopUpButton* popUpButton() const { return popUpButton_; }
    ColoredView* backgroundView() const { return backgroundView_; }
    QColor normalBorderColor() const { return normalBorderColor_; }

    QObject* target() const { return target_; }
    void setTarget(QObject* target);
    const ControlAction& action() const { return action_; }
    void setAction(ControlAction action);
    void setTarget(QObject* target, ControlAction action);
    int indexOfSelectedItem() const { return popUpButton_->currentIndex(); }

    // Fills the menu; selects the last item equal to `currentValue`.
    void populateWithValues(const QStringList& values, const QString& currentValue);
    // Fills the menu; selects the item at `currentIndex` when there is one.
    void populateWithValues(const QStringList& values, qsizetype currentIndex);

    QMarginsF edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(const QMarginsF& insets);
    void updateConstraints();
    // The 24-point band with the insets.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void populate(const QStringList& values, const std::function<bool(qsizetype, const QString&)>&);

    ColoredView* backgroundView_ = nullptr;
    HVNPopUpButton* popUpButton_ = nullptr;
    QColor normalBorderColor_;
    QPointer<QObject> target_;
    ControlAction action_;
    QMarginsF edgeInsets_;
};

}  // namespace orvo
