/*
 * Builds the annotation palette and turns its clicks into delegate calls. A column of tool buttons
 * sits beside a container into which the colour chooser is put while it is open. The constructor
 * runs build, which creates and connects the widgets, and then awake, which styles them and fills
 * the colour list. Tool, colour, width, font and alignment choices go to the delegate, while undo
 * and redo go to the edit responder. The setters that take a position or tool number mostly reuse
 * the click handlers, so they notify the delegate too; setColorNum only records its choice.
 */
#include "Annotation/HVNAnnotationToolViewController.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Annotation/HVNAnnotationEditResponder.h"
#include "Annotation/HVNAnnotationToolView.h"
#include "Annotation/TransparentImageView.h"
#include "App/Bridge/AppLog.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;
// The index ties a colour to its button: entry 2, #00A4FF, belongs to the third button. build
// makes five buttons and awake indexes this list by button, so the two counts must agree.
constexpr const char* kColorHexes[] = {"#FF3C0B", "#00CC66", "#00A4FF", "#CC33FF", "#000000"};
// Widths sent along with the pencil and marker tools when they are switched on; the chooser's
// three widths are separate.
constexpr double kPencilWidth = 2.0;
constexpr double kMarkerWidth = 16.0;
// This table and the two after it run in the order of their button groups: small, medium, big, and
// left, centre, right. The font sizes are in points.
constexpr double kPenWidths[] = {6.0, 12.0, 16.0};
constexpr double kFontSizes[] = {10, 14, 20};
constexpr int kAlignments[] = {HVNAnnotationToolViewController::kAlignmentLeft,
                               HVNAnnotationToolViewController::kAlignmentCenter,
                               HVNAnnotationToolViewController::kAlignmentRight};

// A filled disc: the icon of the colour buttons, tinted by their icon colour.
QImage discImage(int diameter) {
    QImage image(diameter, diameter, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared before the disc is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The half-pixel inset leaves room for the antialiased edge. With a diameter of 14 the ellipse
    // spans 0.5 to 13.5 in both directions, so it is not cut off at the image's border.
    painter.drawEllipse(QRectF(0.5, 0.5, diameter - 1, diameter - 1));
    return image;
}

// Exactly `pressed` of `group` on.
void switchOnOnly(const QList<HVNFlatButton*>& group, const HVNFlatButton* pressed) {
    // If `pressed` is not in the group, all of its buttons are switched off; the click handlers
    // therefore return early on null.
    for (HVNFlatButton* button : group) {
        button->setOn(button == pressed);
    }
}

QFont systemFontOfSize(double size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    return font;
}

}  // namespace

HVNAnnotationToolViewController::HVNAnnotationToolViewController(QObject* parent)
    : QObject(parent) {
    // awake styles the buttons and indexes the lists that build fills, so the order matters.
    build();
    awake();
    // Once the view is loaded.
    colorsView_->setBackgroundColor(colorWithR(49, 60, 78, 255));
}

HVNAnnotationToolViewController::~HVNAnnotationToolViewController() {
    ORVO_APP_LOG(kInfo, QStringLiteral("ANNOTATION TOOL DEALLOC"));
    // The chooser is parentless until it is first opened and again after it is closed, so it has
    // to be deleted here. While open it is a child of the detail container and goes with the view.
    // The view in turn is deleted here only if no parent widget has taken it over.
    if (colorsViewWidget_ && !colorsViewWidget_->parent()) {
        delete colorsViewWidget_.data();
    }
    if (view_ && !view_->parent()) {
        delete view_.data();
    }
}

HVNFlatButton* HVNAnnotationToolViewController::makeButton(QWidget* parent, const char* titleId) {
    auto* button = new HVNFlatButton(parent);
    // A click leaves the keyboard focus where it was, so the buttons do not take keys such as undo
    // and delete away from the focused widget.
    button->setFocusPolicy(Qt::NoFocus);
    // Colour buttons pass null and show only their disc. qtTrId looks the title up once, now, so
    // translations must be installed before the controller is constructed; without one it returns
    // the id itself. QT_TRID_NOOP at the call sites marks the ids for extraction, because here the
    // argument is a variable.
    if (titleId) {
        button->setText(qtTrId(titleId));
    }
    return button;
}

void HVNAnnotationToolViewController::build() {
    // Created without a parent; the destructor deletes it if it still has none by then.
    view_ = new HVNAnnotationToolView;
    view_->setObjectName(QStringLiteral("HVNAnnotationToolView"));
    auto* row = new QHBoxLayout(view_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    mainContainerTool_ = new ColoredView(view_);
    mainContainerTool_->setBackgroundColor(titleBarBackgroundColor());
    auto* column = new QVBoxLayout(mainContainerTool_);
    column->setContentsMargins(4, 4, 4, 8);
    column->setSpacing(2);
    topImage_ = new TransparentImageView(mainContainerTool_);
    topImage_->setFixedHeight(12);
    column->addWidget(topImage_);

    //% "Cursor"
    cursorButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("Annotations_Cursor"));
    //% "Pencil"
    pencilButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("Annotations_Pencil"));
    //% "Marker"
    highlighterButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("Annotations_Highlighter"));
    //% "Text"
    textButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("Annotations_Text"));
    //% "Color"
    selectColorButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("Annotations_Color"));
    //% "Undo"
    undoButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("MacOS_MainMenu_Undo"));
    //% "Redo"
    redoButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("MacOS_MainMenu_Redo"));
    //% "Clear all"
    clearAllButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("Annotations_Clear_All"));
    //% "Save"
    saveButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("Annotations_Save"));
    //% "Send"
    sendButton_ = makeButton(mainContainerTool_, QT_TRID_NOOP("Annotations_Send"));
    // tools_ is the exclusive group in which one button is on at a time. The longer list below
    // sets the order of the column from top to bottom and takes in the buttons that are actions
    // rather than tools.
    tools_ = {cursorButton_, pencilButton_, highlighterButton_, textButton_};
    primaryToolButtons_ = {cursorButton_, pencilButton_, highlighterButton_, textButton_,
                           selectColorButton_, undoButton_, redoButton_, clearAllButton_,
                           saveButton_, sendButton_};
    for (HVNFlatButton* button : primaryToolButtons_) {
        button->setMinimumSize(56, 44);
        column->addWidget(button);
    }
    selectColorButton_->setImage(discImage(14));
    row->addWidget(mainContainerTool_);

    detailContainerTool_ = new QWidget(view_);
    detailContainerTool_->setAttribute(Qt::WA_TranslucentBackground);
    row->addWidget(detailContainerTool_);

    // The colour chooser: the colours, then pen widths, font sizes and
    // alignments.
    colorsView_ = new ColoredView;
    // The same widget as colorsView_, held a second time: colorsView, showColorTool and the
    // destructor test this one before they touch the chooser.
    colorsViewWidget_ = colorsView_;
    auto* chooser = new QVBoxLayout(colorsView_);
    chooser->setContentsMargins(6, 6, 6, 6);
    chooser->setSpacing(4);
    auto* colorRow = new QHBoxLayout;
    colorRow->setSpacing(2);
    for (int i = 0; i < 5; ++i) {
        HVNFlatButton* button = makeButton(colorsView_, nullptr);
        button->setImage(discImage(18));
        button->setFixedSize(30, 30);
        colorRow->addWidget(button);
        colorButtons_.append(button);
    }
    colorRow->addStretch();
    chooser->addLayout(colorRow);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    chooser->addLayout(grid);
    //% "Thin"
    smallPencilButton_ = makeButton(colorsView_, QT_TRID_NOOP("Annotations_Pen_Small"));
    //% "Medium"
    mediumPencilButton_ = makeButton(colorsView_, QT_TRID_NOOP("Annotations_Pen_Medium"));
    //% "Thick"
    bigPencilButton_ = makeButton(colorsView_, QT_TRID_NOOP("Annotations_Pen_Big"));
    //% "Small"
    smalFontButton_ = makeButton(colorsView_, QT_TRID_NOOP("Annotations_Font_Small"));
    //% "Normal"
    mediumFontButton_ = makeButton(colorsView_, QT_TRID_NOOP("Annotations_Font_Medium"));
    //% "Large"
    bigFontButton_ = makeButton(colorsView_, QT_TRID_NOOP("Annotations_Font_Big"));
    //% "Left"
    leftAlignmentButton_ = makeButton(colorsView_, QT_TRID_NOOP("Annotations_Align_Left"));
    //% "Center"
    centerAlignmentButton_ = makeButton(colorsView_, QT_TRID_NOOP("Annotations_Align_Center"));
    //% "Right"
    rightAlignmentButton_ = makeButton(colorsView_, QT_TRID_NOOP("Annotations_Align_Right"));
    // Positions in these lists are what setPenSize, setFontSize and setTextAlignment take, from 0
    // to 2. Reordering them changes the meaning of those numbers.
    pencilSizeButtons_ = {smallPencilButton_, mediumPencilButton_, bigPencilButton_};
    fontSizeButtons_ = {smalFontButton_, mediumFontButton_, bigFontButton_};
    alignmentButtons_ = {leftAlignmentButton_, centerAlignmentButton_, rightAlignmentButton_};
    const QList<HVNFlatButton*>* groups[] = {&pencilSizeButtons_, &fontSizeButtons_,
                                             &alignmentButtons_};
    for (int g = 0; g < 3; ++g) {
        for (int i = 0; i < 3; ++i) {
            // One row for each group and one column for each choice: g = 1, i = 2 is the big font
            // button, at the right end of the middle row.
            HVNFlatButton* button = (*groups[g])[i];
            StyleUtils::setupAnnotationSecondaryToolStyle(*button);
            button->setTextColor(colorWithR(167, 176, 192, 255));
            button->setActiveTextColor(Qt::white);
            button->setMomentary(false);
            grid->addWidget(button, g, i);
        }
    }
    colorsView_->adjustSize();

    for (HVNFlatButton* button : tools_) {
        // The button is captured by value, since the loop variable is gone by the time of a click.
        // With `this` as context, the connections end with the controller.
        connect(button, &QPushButton::clicked, this, [this, button] { selectTool(button); });
    }
    connect(selectColorButton_, &QPushButton::clicked, this,
            [this] { selectColorToolButton(selectColorButton_); });
    for (HVNFlatButton* button : colorButtons_) {
        connect(button, &QPushButton::clicked, this,
                [this, button] { didSelectColorButton(button); });
    }
    for (HVNFlatButton* button : fontSizeButtons_) {
        connect(button, &QPushButton::clicked, this,
                [this, button] { didSelectFontButton(button); });
    }
    for (HVNFlatButton* button : alignmentButtons_) {
        connect(button, &QPushButton::clicked, this,
                [this, button] { didSelectAlignmentButton(button); });
    }
    for (HVNFlatButton* button : pencilSizeButtons_) {
        connect(button, &QPushButton::clicked, this,
                [this, button] { didSelectPencilSizeButton(button); });
    }
    connect(undoButton_, &QPushButton::clicked, this, [this] { didSelectUndoButton(undoButton_); });
    connect(redoButton_, &QPushButton::clicked, this, [this] { didSelectRedoButton(redoButton_); });
    connect(clearAllButton_, &QPushButton::clicked, this,
            [this] { didSelectClearAll(clearAllButton_); });
    connect(saveButton_, &QPushButton::clicked, this,
            [this] { didSelectSaveButton(saveButton_); });
    connect(sendButton_, &QPushButton::clicked, this,
            [this] { didSelectSendButton(sendButton_); });
}

void HVNAnnotationToolViewController::awake() {
    ORVO_APP_LOG(kInfo, QStringLiteral("ANNOTATION TOOL AWAKE"));
    for (HVNFlatButton* button :
         {cursorButton_, pencilButton_, textButton_, highlighterButton_, selectColorButton_}) {
        button->setMomentary(false);
    }
    highlightColors_ = false;
    // The mask names only the two corners at the larger x, the side facing away from the tool
    // column.
    colorsView_->setCornersMask(ColoredView::MaxXMinY | ColoredView::MaxXMaxY);
    colorsView_->setCornerRadius(10);
    // Appends without clearing, so awake must run only once; the constructor is what calls it.
    for (const char* hex : kColorHexes) {
        colors_.append(colorWithHex(QString::fromLatin1(hex), 1));
    }
    selectedColor_ = colors_.first();
    for (HVNFlatButton* button : primaryToolButtons_) {
        StyleUtils::setupAnnotationPrimaryToolStyle(*button);
    }
    selectColorButton_->setIconColor(selectedColor_);
    selectColorButton_->setActiveIconColor(selectedColor_);
    for (int i = 0; i < colorButtons_.size(); ++i) {
        HVNFlatButton* button = colorButtons_[i];
        StyleUtils::setupAnnotationColorButtonStyle(*button);
        button->setIconColor(colors_[i]);
        button->setActiveIconColor(colors_[i]);
        button->setProperty("tag", i);
        button->setMomentary(false);
    }
    if (delegate_) {
        view_->setEditResponder(editResponder_);
    }
    mainContainerTool_->setCornerRadius(10);
}

void HVNAnnotationToolViewController::setEditResponder(HVNAnnotationEditResponder* responder) {
    // The responder is held twice: here for the undo and redo buttons, and in the view for the
    // keys. Setting it on the view alone would leave the buttons with the old one.
    editResponder_ = responder;
    if (view_) {
        view_->setEditResponder(responder);
    }
}

void HVNAnnotationToolViewController::setTool(unsigned tool) {
    // These are the numbers selectTool reports to the delegate, except that 0 also means the
    // cursor, which is reported as 1. Other values change nothing. For example, 3 selects the
    // marker, and the delegate hears tool 3, width 16 and then the colour with the highlight
    // alpha.
    switch (tool) {
        case 0:
        case 1:
            selectTool(cursorButton_);
            break;
        case 2:
            selectTool(pencilButton_);
            break;
        case 3:
            selectTool(highlighterButton_);
            break;
        case 4:
            selectTool(textButton_);
            break;
        default:
            break;
    }
}

void HVNAnnotationToolViewController::setColorNum(int position) {
    // Positions 0 to 4 are valid with the five colours; anything else leaves the selection alone.
    if (position < 0 || position >= colors_.size()) {
        return;
    }
    // Neither the delegate nor the select-colour button's icon is updated here. That happens at
    // the next applySelectedColor, for instance through a setTool call made after this one.
    selectedColor_ = colors_[position];
    switchOnOnly(colorButtons_, colorButtons_[position]);
}

void HVNAnnotationToolViewController::setPenSize(int position) {
    // value() gives null for a position outside the list, such as -1 or 3, and the handler ignores
    // null. A valid position acts like a click, so the delegate is told.
    didSelectPencilSizeButton(pencilSizeButtons_.value(position, nullptr));
}

void HVNAnnotationToolViewController::setFontSize(int position) {
    didSelectFontButton(fontSizeButtons_.value(position, nullptr));
}

void HVNAnnotationToolViewController::setTextAlignment(int position) {
    didSelectAlignmentButton(alignmentButtons_.value(position, nullptr));
}

void HVNAnnotationToolViewController::setUndoEnable(bool enable) {
    undoEnable_ = enable;
    undoButton_->setEnabled(enable);
}

void HVNAnnotationToolViewController::setRedoEnable(bool enable) {
    redoEnable_ = enable;
    redoButton_->setEnabled(enable);
}

void HVNAnnotationToolViewController::setClearAllButtonEnable(bool enable) {
    clearAllButtonEnable_ = enable;
    clearAllButton_->setEnabled(enable);
}

void HVNAnnotationToolViewController::selectTool(HVNFlatButton* button) {
    if (!button) {
        return;
    }
    // State 1 means on. Choosing the tool that is already on skips the tool and width calls, so a
    // width picked in the chooser is not replaced by the tool's default, but the colour is still
    // sent again below.
    if (button->state() != 1) {
        switchOnOnly(tools_, button);
        // Cleared for each newly chosen tool and set again only in the marker's branch. Without
        // this, the pencil chosen after the marker would get a translucent colour.
        highlightColors_ = false;
        if (button == pencilButton_) {
            if (delegate_) {
                // The tool is reported before its width, and the colour follows from
                // applySelectedColor at the end.
                delegate_->annotationToolDidSelectTool(this, 2);
                delegate_->annotationToolDidSelectPencilSize(this, kPencilWidth);
            }
        } else if (button == textButton_) {
            if (delegate_) {
                delegate_->annotationToolDidSelectTool(this, 4);
            }
        } else if (button == highlighterButton_) {
            if (delegate_) {
                delegate_->annotationToolDidSelectTool(this, 3);
                delegate_->annotationToolDidSelectPencilSize(this, kMarkerWidth);
            }
            highlightColors_ = true;
        } else if (delegate_) {
            delegate_->annotationToolDidSelectTool(this, 1);
        }
    }
    // Runs after highlightColors_ is settled, because that flag decides the alpha of the colour
    // sent.
    applySelectedColor();
}

void HVNAnnotationToolViewController::applySelectedColor() {
    selectColorButton_->setIconColor(selectedColor_);
    selectColorButton_->setActiveIconColor(selectedColor_);
    if (!delegate_) {
        return;
    }
    // A copy, so that the highlight alpha does not stay in selectedColor_. The icon shows the
    // colour as picked, and a later switch to pencil or text sends it without the marker's alpha.
    QColor color = selectedColor_;
    if (highlightColors_) {
        color.setAlphaF(kHighlightAlpha);
    }
    delegate_->annotationToolDidSelectColor(this, color);
}

void HVNAnnotationToolViewController::selectColorToolButton(HVNFlatButton* button) {
    if (!button) {
        return;
    }
    // Flips the button first and then opens or closes the chooser from the new state, which keeps
    // the two in step.
    button->setOn(button->state() != 1);
    showColorTool(button->state() == 1);
}

ColoredView* HVNAnnotationToolViewController::colorsView() const {
    return colorsViewWidget_ ? colorsView_ : nullptr;
}

void HVNAnnotationToolViewController::showColorTool(bool show) {
    if (!colorsViewWidget_) {
        return;
    }
    if (!show) {
        colorsView_->hide();
        // Detaching takes the chooser out of the view's ownership, so the destructor must delete
        // it if it is still detached by then.
        colorsView_->setParent(nullptr);
        return;
    }
    // setParent hides a widget, so the chooser is moved only when it is not yet in the container,
    // and show() is called explicitly further down.
    if (colorsView_->parent() != detailContainerTool_) {
        colorsView_->setParent(detailContainerTool_);
    }
    // Top aligned with the select-colour button's top, left with the
    // container's left.
    const int top = selectColorButton_->mapTo(view_, QPoint(0, 0)).y() -
                    detailContainerTool_->mapTo(view_, QPoint(0, 0)).y();
    colorsView_->adjustSize();
    // Both tops were mapped into view_ coordinates, so their difference is the button's offset
    // within the container. If the button starts at 190 and the container at 0, top is 190, and a
    // chooser 120 high needs a container at least 310 high. A smaller container would clip its
    // child.
    detailContainerTool_->setMinimumSize(colorsView_->width(), top + colorsView_->height());
    colorsView_->move(0, top);
    colorsView_->show();
    // Puts the chooser above any sibling widgets in the container.
    colorsView_->raise();
}

void HVNAnnotationToolViewController::didSelectColorButton(HVNFlatButton* button) {
    if (!button) {
        return;
    }
    switchOnOnly(colorButtons_, button);
    // The chooser is open when one of its colours is clicked, so this toggle switches the
    // select-colour button off and closes it.
    selectColorToolButton(selectColorButton_);
    if (delegate_) {
        // The button's index is also the colour's index: the fourth button gives 3, which is
        // #CC33FF. The new colour is stored only when a delegate is set.
        const qsizetype position = colorButtons_.indexOf(button);
        if (position >= 0) {
            selectedColor_ = colors_[position];
        }
        applySelectedColor();
    }
}

void HVNAnnotationToolViewController::didSelectFontButton(HVNFlatButton* button) {
    if (!button) {
        return;
    }
    switchOnOnly(fontSizeButtons_, button);
    if (delegate_) {
        // The last branch stands for the big button, so a button from outside the group would also
        // give 20 points. The delegate gets a complete system font, not just a size.
        const double size = button == smalFontButton_    ? kFontSizes[0]
                            : button == mediumFontButton_ ? kFontSizes[1]
                                                          : kFontSizes[2];
        delegate_->annotationToolDidSelectTextFont(this, systemFontOfSize(size));
    }
}

void HVNAnnotationToolViewController::didSelectAlignmentButton(HVNFlatButton* button) {
    if (!button) {
        return;
    }
    switchOnOnly(alignmentButtons_, button);
    if (delegate_) {
        // Translates the button into the class's alignment constants; what the delegate receives
        // is the constant, not the button's position.
        const int alignment = button == leftAlignmentButton_     ? kAlignments[0]
                              : button == centerAlignmentButton_ ? kAlignments[1]
                                                                 : kAlignments[2];
        delegate_->annotationToolDidSelectTextAlignment(this, alignment);
    }
}

void HVNAnnotationToolViewController::didSelectPencilSizeButton(HVNFlatButton* button) {
    if (!button) {
        return;
    }
    switchOnOnly(pencilSizeButtons_, button);
    if (delegate_) {
        // Medium, for example, sends 12. The width goes out whichever tool is on, and the tool
        // itself stays as it is.
        const double width = button == smallPencilButton_    ? kPenWidths[0]
                             : button == mediumPencilButton_ ? kPenWidths[1]
                                                             : kPenWidths[2];
        delegate_->annotationToolDidSelectPencilSize(this, width);
    }
}

void HVNAnnotationToolViewController::didSelectUndoButton(HVNFlatButton*) {
    // The button needs a delegate as well as a responder, although only the responder is called.
    // The undo key takes another path, through the view, which checks the responder alone.
    if (delegate_ && editResponder_) {
        editResponder_->undo();
    }
}

void HVNAnnotationToolViewController::didSelectRedoButton(HVNFlatButton*) {
    if (delegate_ && editResponder_) {
        editResponder_->redo();
    }
}

void HVNAnnotationToolViewController::didSelectClearAll(HVNFlatButton*) {
    // Clear all, save and send are only passed on, without the controller as an argument, unlike
    // the tool and style calls.
    if (delegate_) {
        delegate_->annotationToolDidSelectClearAll();
    }
}

void HVNAnnotationToolViewController::didSelectSaveButton(HVNFlatButton*) {
    if (delegate_) {
        delegate_->annotationToolDidSelectSave();
    }
}

void HVNAnnotationToolViewController::didSelectSendButton(HVNFlatButton* sender) {
    if (sender && delegate_) {
        delegate_->annotationToolDidSelectSend();
    }
}

}  // namespace orvo
