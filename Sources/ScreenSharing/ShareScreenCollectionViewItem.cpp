/*
 * Shows one display or window in the picker's grid as a picture, a title and a border. A record
 * set through setItemInfo gives the title at once and its picture through a callback, with the
 * record's icon in place of a lacking picture. Sharing and selection are separate flags that
 * together decide the border. The item only reports clicks; its owner sets the selection and calls
 * prepareForReuse before giving it another record.
 */
#include "ScreenSharing/ShareScreenCollectionViewItem.h"

#include "ui_ShareScreenCollectionViewItem.h"

#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPointer>

#include "Core/Base/ThreadCheck.h"
#include "ScreenSharing/ShareScreenViewModelType.h"
#include "UIControls/ColoredView.h"
#include "UIControls/PlainText.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// Pictures are asked for at three times the label's size, for example 480 by 300 for a label of
// 160 by 100; showThumbnail shrinks them to fit.
constexpr int kThumbnailRequestScale = 3;
constexpr double kSelectionBorderWidth = 3;

// The system's brown.
QColor brownColor() {
    return QColor::fromRgbF(0.6f, 0.4f, 0.2f);
}

// The system's light grey at half opacity.
QColor thumbnailBorderColor() {
    return QColor(170, 170, 170, 128);
}

}  // namespace

ShareScreenCollectionViewItem::ShareScreenCollectionViewItem(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::ShareScreenCollectionViewItem>()) {
    ui_->setupUi(this);
    // Fixes the size the form gives, so all items are equal and the grid can measure just the
    // first.
    setFixedSize(size());
    shareBorderColor_ = tealGreenColor();
    shareSelectedBorderColor_ = brownColor();
    selectedBorderColor_ = waterBlueColor();
    normalTextColor_ = steelColor();
    selectedTextColor_ = blackTextColor();

    ColoredView* border = ui_->selectionBorderView;
    border->setBorderColor(selectedBorderColor_);
    border->setBorderWidth(kSelectionBorderWidth);
    // The border is raised over the picture and title, so it has to let presses through to the
    // item.
    border->setIsClickThrough(true);
    border->hide();
    border->raise();

    const QColor frame = thumbnailBorderColor();
    ui_->thumbImageView->setStyleSheet(
        QStringLiteral("QLabel { border: 1px solid rgba(%1, %2, %3, %4); }")
            .arg(frame.red())
            .arg(frame.green())
            .arg(frame.blue())
            .arg(frame.alpha()));
    // Titles are shown as written, so one that contains markup isn't rendered as rich text.
    ui_->titleLabel->setTextFormat(Qt::PlainText);
    setTitleColor(normalTextColor_);
}

ShareScreenCollectionViewItem::~ShareScreenCollectionViewItem() = default;

QLabel* ShareScreenCollectionViewItem::titleLabel() const {
    return ui_->titleLabel;
}

QLabel* ShareScreenCollectionViewItem::thumbImageView() const {
    return ui_->thumbImageView;
}

ColoredView* ShareScreenCollectionViewItem::selectionBorderView() const {
    return ui_->selectionBorderView;
}

// Shared items keep a border at all times, in one colour when selected and another when not. Items
// not shared have a border only while selected. The flag is stored so that setIsBorderSelected
// follows the same rule, whichever of the two is called first.
void ShareScreenCollectionViewItem::setIsBeingShared(bool shared) {
    isBeingShared_ = shared;
    ColoredView* border = ui_->selectionBorderView;
    if (shared) {
        border->setBorderColor(isSelected_ ? shareSelectedBorderColor_ : shareBorderColor_);
        border->show();
    } else {
        border->setBorderColor(selectedBorderColor_);
        border->setVisible(isSelected_);
    }
}

void ShareScreenCollectionViewItem::setSelected(bool selected) {
    isSelected_ = selected;
    setIsBorderSelected(selected);
}

void ShareScreenCollectionViewItem::setIsBorderSelected(bool selected) {
    ColoredView* border = ui_->selectionBorderView;
    if (isBeingShared_) {
        border->setBorderColor(selected ? shareSelectedBorderColor_ : shareBorderColor_);
        border->show();
    } else {
        border->setBorderColor(selectedBorderColor_);
        border->setVisible(selected);
    }
    setTitleColor(selected ? selectedTextColor_ : normalTextColor_);
}

void ShareScreenCollectionViewItem::setTitleColor(const QColor& color) {
    QPalette palette = ui_->titleLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    ui_->titleLabel->setPalette(palette);
}

void ShareScreenCollectionViewItem::setTitle(const QString& title) {
    ui_->titleLabel->setText(title);
    // The label's plain text setting doesn't reach its tooltip, which has to be made plain
    // separately.
    ui_->titleLabel->setToolTip(plainToolTip(title));
    setAccessibleName(title);
}

void ShareScreenCollectionViewItem::setThumbnailImage(const QImage& image) {
    // Kept at the size received; scaling happens on a copy in showThumbnail.
    thumbnail_ = image;
    showThumbnail();
}

// Fits the picture into the label in device pixels and never enlarges it. With a ratio of 2 and a
// content area of 160 by 100 the box is 320 by 200, so a 1920 by 1080 picture becomes 320 by 180
// and takes 160 by 90 on the label.
void ShareScreenCollectionViewItem::showThumbnail() {
    QLabel* view = ui_->thumbImageView;
    if (thumbnail_.isNull()) {
        view->setPixmap(QPixmap());
        return;
    }
    const qreal dpr = view->devicePixelRatioF();
    const QSize box = view->contentsRect().size() * dpr;
    QImage shown = thumbnail_;
    if (shown.width() > box.width() || shown.height() > box.height()) {
        shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap pixmap = QPixmap::fromImage(shown);
    // Without this the pixmap would be drawn at one logical unit per pixel, too large for the
    // label on dense displays.
    pixmap.setDevicePixelRatio(dpr);
    view->setPixmap(pixmap);
}

void ShareScreenCollectionViewItem::setItemInfo(std::shared_ptr<SharedItemInfoProtocol> info,
                                                bool visible) {
    ORVO_DCHECK_GUI_THREAD();
    itemInfo_ = std::move(info);
    if (!itemInfo_) {
        setTitle(QString());
        setThumbnailImage(QImage());
        return;
    }
    setTitle(itemInfo_->title());
    const QSize bounding = ui_->thumbImageView->size() * kThumbnailRequestScale;
    QPointer<ShareScreenCollectionViewItem> self(this);
    // Held weakly, so that a callback stored by the record doesn't keep that same record alive.
    const std::weak_ptr<SharedItemInfoProtocol> asked = itemInfo_;
    const bool delivered = itemInfo_->loadImageWithBoundingSize(
        bounding, visible, [self, asked](const QImage& image, const QString&) {
            const std::shared_ptr<SharedItemInfoProtocol> record = asked.lock();
            // A late picture of a record this item no longer shows is dropped.
            if (!self || !record || self->itemInfo_ != record) {
                return;
            }
            self->setThumbnailImage(image.isNull() ? record->icon() : image);
        });
    // Nothing was delivered, so the icon is shown; a callback that comes later can still replace
    // it.
    if (!delivered) {
        setThumbnailImage(itemInfo_->icon());
    }
}

// Cancels the load and drops the record, so that a callback still under way no longer matches and
// is ignored. The title stays until the next setItemInfo.
void ShareScreenCollectionViewItem::prepareForReuse() {
    if (itemInfo_) {
        itemInfo_->cancelImageLoading();
    }
    itemInfo_.reset();
    thumbnail_ = QImage();
    showThumbnail();
}

void ShareScreenCollectionViewItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // An accepted press stops here. Passed on to the grid's content, it would count as a press
        // between items and clear the selection.
        event->accept();
        Q_EMIT clicked(this);
        return;
    }
    QWidget::mousePressEvent(event);
}

void ShareScreenCollectionViewItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The border is sized by hand to cover the whole item.
    ui_->selectionBorderView->setGeometry(rect());
}

}  // namespace orvo
