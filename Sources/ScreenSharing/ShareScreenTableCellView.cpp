/*
 * Fills a list row built from its form and lays a red border over it. The border is set up once,
 * hidden, in the constructor; after that setIsBeingShared only toggles it and resizeEvent keeps it
 * as large as the row. Title and icon can be replaced at any time without touching the border.
 */
#include "ScreenSharing/ShareScreenTableCellView.h"

#include "ui_ShareScreenTableCellView.h"

#include <QPixmap>

#include "UIControls/ColoredView.h"

namespace orvo {

namespace {

constexpr double kBorderWidth = 2;

// The system's red.
QColor systemRedColor() {
    return QColor(255, 59, 48);
}

}  // namespace

ShareScreenTableCellView::ShareScreenTableCellView(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::ShareScreenTableCellView>()) {
    ui_->setupUi(this);
    ColoredView* border = ui_->selectionBorderView;
    border->setBorderColor(systemRedColor());
    border->setBorderWidth(kBorderWidth);
    border->setIsClickThrough(true);
    border->hide();
    // Puts the border above its sibling labels, which could otherwise paint over it.
    border->raise();
}

ShareScreenTableCellView::~ShareScreenTableCellView() = default;

QLabel* ShareScreenTableCellView::titleLabel() const {
    return ui_->titleLabel;
}

QLabel* ShareScreenTableCellView::iconImageView() const {
    return ui_->iconImageView;
}

ColoredView* ShareScreenTableCellView::selectionBorderView() const {
    return ui_->selectionBorderView;
}

void ShareScreenTableCellView::setIsBeingShared(bool shared) {
    isBeingShared_ = shared;
    ui_->selectionBorderView->setVisible(shared);
}

void ShareScreenTableCellView::setTitle(const QString& title) {
    ui_->titleLabel->setText(title);
    setAccessibleName(title);
}

void ShareScreenTableCellView::setIconImage(const QImage& image) {
    QLabel* view = ui_->iconImageView;
    if (image.isNull()) {
        // Clears the previous icon, so a row given a new item does not keep the old picture.
        view->setPixmap(QPixmap());
        return;
    }
    // The maximum size is the limit, as the current size may not be laid out yet. With a 32 by 32
    // limit, a 64 by 32 icon becomes 32 by 16 and a 16 by 16 one stays as it is.
    const QSize box = view->maximumSize();
    const QImage shown = image.width() > box.width() || image.height() > box.height()
                             ? image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : image;
    view->setPixmap(QPixmap::fromImage(shown));
}

void ShareScreenTableCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ui_->selectionBorderView->setGeometry(rect());
}

}  // namespace orvo
