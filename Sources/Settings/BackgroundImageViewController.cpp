/*
 * Shows the background panel: a camera preview, the blur and picture switches, a grid of
 * thumbnails and the upload button. User actions go to the view model, which answers through the
 * view delegate calls that set the switches and refresh the grid. The grid is filled by
 * reloadData(), which asks the controller for sections, headers and items and drops the widgets of
 * the previous load. The selection is held twice: the grid loses its own at each reload, and the
 * controller keeps a copy to mark it again.
 */
#include "Settings/BackgroundImageViewController.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

#include "Call/HVNDisplayedView.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ClipToShapeImageCell.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

constexpr double kThumbCornerRadius = 4;

QColor lightGrey() {
    return QColor(0xD3, 0xD3, 0xD3);
}

}  // namespace

// --- header ---

BackgroundImageCollectionViewHeaderView::BackgroundImageCollectionViewHeaderView(QWidget* parent)
    : QWidget(parent), titleLabel_(new QLabel(this)), commentLabel_(new QLabel(this)) {
    setObjectName(QStringLiteral("BackgroundImageCollectionViewHeaderView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(2);
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    titleLabel_->setTextFormat(Qt::PlainText);
    commentLabel_->setTextFormat(Qt::PlainText);
    commentLabel_->setWordWrap(true);
    layout->addWidget(titleLabel_);
    layout->addWidget(commentLabel_);
}

void BackgroundImageCollectionViewHeaderView::setTitle(const QString& title) {
    titleLabel_->setText(title.isNull() ? QString() : title);
}

void BackgroundImageCollectionViewHeaderView::setComment(const QString& comment) {
    commentLabel_->setText(comment.isNull() ? QString() : comment);
    // Hidden when empty, so the layout leaves no gap for it.
    commentLabel_->setHidden(comment.isEmpty());
}

// --- item ---

BackgroundImageCollectionViewItem::BackgroundImageCollectionViewItem(QWidget* parent)
    : QWidget(parent),
      thumbImageView_(new ImageView(std::make_unique<ClipToShapeImageCell>(), this)),
      removeButton_(new QToolButton(this)) {
    setObjectName(QString::fromLatin1(kBackgroundItemIdentifier));
    setFocusPolicy(Qt::NoFocus);
    // The thumbnail gets a margin of 3 pixels on each side, which is room for the 3 pixel border
    // of a selected item.
    setFixedSize(kThumbSize + QSize(6, 6));
    thumbImageView_->setGeometry(QRect(QPoint(3, 3), kThumbSize));
    // A press on the picture has to reach the item itself, whose mousePressEvent() reports the
    // click.
    thumbImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (auto* cell = dynamic_cast<ClipToShapeImageCell*>(&thumbImageView_->cell())) {
        cell->setCornersRadius(kThumbCornerRadius);
    }
    setClipShape(*thumbImageView_, ClipToShapeImageCell::RoundedRect);
    //% "Remove"
    removeButton_->setAccessibleName(qtTrId("BackgroundPanel_RemoveImage_Button_Text"));
    removeButton_->setText(QStringLiteral("\u00D7"));
    removeButton_->setFocusPolicy(Qt::NoFocus);
    removeButton_->setAutoRaise(true);
    removeButton_->setFixedSize(20, 20);
    // Places the 20 pixel button 2 pixels inside the thumbnail's top right corner. For a thumbnail
    // 100 wide the item is 106 wide and x is 81, so the button ends at 101 while the thumbnail
    // ends at 103.
    removeButton_->move(width() - 3 - 20 - 2, 5);
    connect(removeButton_, &QToolButton::clicked, this, [this] { onRemoveImage(); });
    // awakeFromNib
    selectedBorderColor_ = waterBlueColor();
    defaultBorderColor_ = lightGrey();
    borderColor_ = defaultBorderColor_;
    borderWidth_ = 1;
    // Stays hidden until the pointer enters an item whose showRemoveButton_ is on.
    removeButton_->hide();
    showRemoveButton_ = false;
}

// Changes the border only; the grid decides which item is selected and tells the data source.
void BackgroundImageCollectionViewItem::setSelected(bool selected) {
    selected_ = selected;
    borderColor_ = selected ? selectedBorderColor_ : defaultBorderColor_;
    borderWidth_ = selected ? 3 : 1;
    update();
}

void BackgroundImageCollectionViewItem::prepareForReuse() {
    removeButton_->hide();
    showRemoveButton_ = false;
}

void BackgroundImageCollectionViewItem::setRepresentedObject(
    const std::shared_ptr<BackgroundImageFile>& file, BackgroundThumbnailQueue& thumbnails) {
    file_ = file;
    if (!file) {
        setThumbnailImage(QImage());
        return;
    }
    // The item may be deleted by a reload before its thumbnail arrives.
    QPointer<BackgroundImageCollectionViewItem> guard(this);
    file->loadImageWithBoundingSize(
        thumbImageView_->size(), true, thumbnails,
        [guard](const QImage& image, const std::optional<AppError>&) {
            if (guard) {
                guard->setThumbnailImage(image);
            }
        });
}

void BackgroundImageCollectionViewItem::setThumbnailImage(const QImage& image) {
    thumbImageView_->setImage(image);
}

void BackgroundImageCollectionViewItem::onRemoveImage() {
    if (delegate_) {
        delegate_->itemDidSelectDeleteImage(this);
    }
}

void BackgroundImageCollectionViewItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (showRemoveButton_) {
        removeButton_->show();
        removeButton_->raise();
    }
}

void BackgroundImageCollectionViewItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (showRemoveButton_) {
        removeButton_->hide();
    }
}

void BackgroundImageCollectionViewItem::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    Q_EMIT clicked(this);
}

void BackgroundImageCollectionViewItem::paintEvent(QPaintEvent*) {
    // The thumbnail's border, drawn over its rounded frame.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(thumbImageView_->geometry());
    // The pen paints on both sides of its line, so the line is moved outwards to lay the border
    // around the picture instead of over its edge.
    const double inset = borderWidth_ / 2;
    QPen pen(borderColor_, borderWidth_);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(-inset, -inset, inset, inset), kThumbCornerRadius,
                            kThumbCornerRadius);
}

// --- grid ---

BackgroundImageCollectionView::BackgroundImageCollectionView(QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("imageCollectionView"));
    // Clicks and the Tab key can give the grid the focus, which the controller's Delete key
    // handling needs.
    setFocusPolicy(Qt::StrongFocus);
    layout_->setContentsMargins(4, 0, 4, 4);
    layout_->setSpacing(4);
}

void BackgroundImageCollectionView::reloadData() {
    ORVO_DCHECK_GUI_THREAD();
    // Items of the old sections go later: a remove button may be the caller.
    for (QWidget* widget : owned_) {
        widget->hide();
        widget->deleteLater();
    }
    owned_.clear();
    // takeAt() hands over the layout item but not its widget, so only the item is deleted here.
    // This also removes the stretch added at the end of the previous load, which would otherwise
    // pile up.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item;
    }
    sections_.clear();
    // The selection does not survive a reload; refreshCollectionView() sets it again from the
    // controller's copy.
    selected_.reset();
    if (!source_) {
        return;
    }
    const qsizetype count = source_->numberOfSectionsInCollectionView(*this);
    for (qsizetype section = 0; section < count; ++section) {
        Section made;
        made.header = source_->viewForSupplementaryElementAtIndexPath(*this, {section, 0});
        auto* grid = new QWidget(this);
        auto* gridLayout = new QGridLayout(grid);
        gridLayout->setContentsMargins(0, 0, 0, 0);
        gridLayout->setSpacing(6);
        gridLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const qsizetype items = source_->numberOfItemsInSection(*this, section);
        for (qsizetype i = 0; i < items; ++i) {
            BackgroundImageCollectionViewItem* item =
                source_->itemForRepresentedObjectAtIndexPath(*this, {section, i});
            if (!item) {
                continue;
            }
            // The source returns the item without a parent; from here the section's grid owns it.
            item->setParent(grid);
            // Items run left to right and then down. If kColumns were 3, item 4 would go to row 1,
            // column 1.
            gridLayout->addWidget(item, static_cast<int>(i / kColumns),
                                  static_cast<int>(i % kColumns));
            connect(item, &BackgroundImageCollectionViewItem::clicked, this,
                    [this](BackgroundImageCollectionViewItem* clicked) {
                        // Takes the focus so that the Delete key reaches the grid. The path is
                        // looked up from the item at the time of the click.
                        setFocus(Qt::MouseFocusReason);
                        if (const auto path = indexPathForItem(clicked)) {
                            selectItemAtIndexPath(*path);
                        }
                    });
            made.items.append(item);
        }
        if (made.header) {
            made.header->setParent(this);
            layout_->addWidget(made.header);
            owned_.append(made.header);
        }
        layout_->addWidget(grid);
        owned_.append(grid);
        grid->show();
        if (made.header) {
            made.header->show();
        }
        sections_.append(made);
    }
    // Takes up the spare height so that the sections stay at the top.
    layout_->addStretch(1);
}

QList<BackgroundImageCollectionViewItem*> BackgroundImageCollectionView::itemsInSection(
    qsizetype section) const {
    // A section out of range gives an empty list, so itemAtIndexPath() needs no check of its own
    // for it.
    return section >= 0 && section < sections_.size() ? sections_.at(section).items
                                                      : QList<BackgroundImageCollectionViewItem*>();
}

BackgroundImageCollectionViewItem* BackgroundImageCollectionView::itemAtIndexPath(
    BackgroundImageIndexPath path) const {
    const auto items = itemsInSection(path.section);
    return path.item >= 0 && path.item < items.size() ? items.at(path.item) : nullptr;
}

BackgroundImageCollectionViewHeaderView* BackgroundImageCollectionView::headerInSection(
    qsizetype section) const {
    return section >= 0 && section < sections_.size() ? sections_.at(section).header : nullptr;
}

// Searches the sections of the present load. An item of an earlier load, still alive while its
// deletion is pending, is not found and gives nullopt.
std::optional<BackgroundImageIndexPath> BackgroundImageCollectionView::indexPathForItem(
    const BackgroundImageCollectionViewItem* item) const {
    for (qsizetype s = 0; s < sections_.size(); ++s) {
        const qsizetype i = sections_.at(s).items.indexOf(item);
        if (i >= 0) {
            return BackgroundImageIndexPath{s, i};
        }
    }
    return std::nullopt;
}

void BackgroundImageCollectionView::selectItemAtIndexPath(BackgroundImageIndexPath path) {
    BackgroundImageCollectionViewItem* chosen = itemAtIndexPath(path);
    if (!chosen) {
        return;
    }
    // The old mark is cleared before the new one is set: when the selected item is clicked again
    // both are the same widget, and the other order would leave it unmarked.
    if (selected_) {
        if (auto* old = itemAtIndexPath(*selected_)) {
            old->setSelected(false);
        }
    }
    chosen->setSelected(true);
    selected_ = path;
    // Told of repeated selections as well; the controller filters those out.
    if (source_) {
        source_->didSelectItemsAtIndexPaths(*this, {path});
    }
}

// Marks without telling the data source, unlike selectItemAtIndexPath(), so that putting the mark
// back after a reload does not apply the picture again. With no path, or one that is not in the
// grid, no item stays marked.
void BackgroundImageCollectionView::markSelectedIndexPath(
    std::optional<BackgroundImageIndexPath> path) {
    if (selected_) {
        if (auto* old = itemAtIndexPath(*selected_)) {
            old->setSelected(false);
        }
    }
    selected_.reset();
    if (auto* item = path ? itemAtIndexPath(*path) : nullptr) {
        item->setSelected(true);
        selected_ = path;
    }
}

// --- view controller ---

BackgroundImageViewController::BackgroundImageViewController(
    std::shared_ptr<BackgroundImageViewModel> viewModel, QWidget* parent)
    : QWidget(parent),
      model_(std::move(viewModel)),
      switchDelegate_(
          std::make_shared<HVNSegmentedControlForwarder<
              BackgroundImageViewController,
              &BackgroundImageViewController::segmentControlDidChangeSelectedIndex>>(this)) {
    setObjectName(QStringLiteral("BackgroundImageViewController"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);

    auto* top = new QHBoxLayout;
    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    closeButton_ = new HVNFlatButton(this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setText(QStringLiteral("\u00D7"));
    //% "Close"
    closeButton_->setAccessibleName(qtTrId("BackgroundPanel_Close_Button_Text"));
    closeButton_->setFixedSize(24, 24);
    top->addWidget(titleLabel_, 1);
    top->addWidget(closeButton_);
    stack->addLayout(top);

    previewBorderView_ = new ColoredView(this);
    previewBorderView_->setObjectName(QStringLiteral("previewBorderView"));
    previewBorderView_->setBorderWidth(1);
    auto* previewLayout = new QVBoxLayout(previewBorderView_);
    previewLayout->setContentsMargins(1, 1, 1, 1);
    previewView_ = new HVNDisplayedView(previewBorderView_);
    previewView_->setObjectName(QStringLiteral("previewView"));
    previewView_->setMinimumSize(320, 180);
    previewLayout->addWidget(previewView_);
    stack->addWidget(previewBorderView_);

    // Fills the label and control members through references and adds the row to the panel's
    // layout.
    auto addSwitchRow = [&](QLabel*& label, HVNSegmentedControl*& control, const char* name) {
        auto* row = new QHBoxLayout;
        label = new QLabel(this);
        control = new HVNSegmentedControl(this);
        control->setObjectName(QString::fromLatin1(name));
        control->setFixedSize(100, 24);
        row->addWidget(label, 1);
        row->addWidget(control);
        stack->addLayout(row);
    };
    addSwitchRow(blurLabel_, blurButton_, "blurButton");
    addSwitchRow(backgroundImageLabel_, imageButton_, "imageButton");
    switches_ = {blurButton_, imageButton_};

    // Made without a parent, as setWidget() below hands it to the scroll area.
    collectionView_ = new BackgroundImageCollectionView;
    collectionView_->setDataSource(this);
    // Lets eventFilter() see the key releases that go to the grid.
    collectionView_->installEventFilter(this);
    scrollView_ = new QScrollArea(this);
    scrollView_->setObjectName(QStringLiteral("imageScrollView"));
    scrollView_->setWidgetResizable(true);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setFocusPolicy(Qt::NoFocus);
    scrollView_->setWidget(collectionView_);
    scrollView_->setMinimumHeight(220);
    stack->addWidget(scrollView_, 1);

    uploadImageButton_ = new HVNFlatButton(this);
    uploadImageButton_->setObjectName(QStringLiteral("uploadImageButton"));
    StyleUtils::setupBlueStyleForHVNFlatButton(*uploadImageButton_);
    uploadImageButton_->setMinimumHeight(28);
    stack->addWidget(uploadImageButton_);
    maxTotalSizeLabel_ = new QLabel(this);
    maxTotalSizeLabel_->setObjectName(QStringLiteral("maxTotalSizeLabel"));
    maxTotalSizeLabel_->setWordWrap(true);
    stack->addWidget(maxTotalSizeLabel_);

    connect(closeButton_, &QPushButton::clicked, this, [this] { closeButtonAction(); });
    connect(uploadImageButton_, &QPushButton::clicked, this,
            [this] { uploadImageButtonAction(); });
    // Has to come last: it sets up the widgets made above, and the view model calls back into
    // them.
    viewDidLoad();
}

BackgroundImageViewController::~BackgroundImageViewController() {
    if (model_) {
        // The view model is shared and may outlive the panel, so its plain pointer to this view is
        // cleared first. The preview is then unregistered while previewView_ still exists, since
        // child widgets are deleted only after this body.
        model_->setViewDelegate(nullptr);
        model_->didSetPreviewView(nullptr);
    }
}

void BackgroundImageViewController::viewDidLoad() {
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, Qt::white);
    setPalette(colors);
    //% "Background"
    titleLabel_->setText(qtTrId("BackgroundPanel_Caption_Text"));
    //% "Background image"
    backgroundImageLabel_->setText(qtTrId("BackgroundPanel_ImageLabel_Text"));
    //% "Blur background"
    blurLabel_->setText(qtTrId("MainSettingsBackgroundBlur_Label_Text"));
    previewBorderView_->setBorderColor(lightGrey());
    // Segment 0 is On and segment 1 is Off; the calls that set or read an index depend on this
    // order.
    for (HVNSegmentedControl* control : switches_) {
        control->setActiveColor(waterBlueColor());
        control->setBorderWidth(1);
        control->setCornerRadius(4);
        //% "On"
        control->setFirstTitle(qtTrId("SwitcherOn_Text"));
        //% "Off"
        control->setSecondTitle(qtTrId("SwitcherOff_Text"));
        control->setDelegate(switchDelegate_);
    }
    selectedItemAtIndexPath_.reset();
    if (model_) {
        // Has to be set before didLoad(), which sends the switch states and the visibility of the
        // picture controls to the view and does nothing without one.
        model_->setViewDelegate(this);
        connect(&model_->fileManager(), &BackgroundImageFileManager::imageFileRemoved, this,
                [this](const QString&, qsizetype index) { imageFileRemoved(index); });
        model_->didLoad();
    }
    collectionView_->reloadData();
    setPropertiesUploadImageButton();
    setPreview(true);
}

void BackgroundImageViewController::setPreview(bool on) {
    if (model_) {
        model_->didSetPreviewView(on ? previewView_ : nullptr);
    }
}

void BackgroundImageViewController::setBlurBackgroundOn(bool on) {
    blurButton_->setSelectedSegmentIndex(on ? 0 : 1);
}

void BackgroundImageViewController::setBackgroundImageOn(bool on) {
    imageButton_->setSelectedSegmentIndex(on ? 0 : 1);
}

void BackgroundImageViewController::segmentControlDidChangeSelectedIndex(
    HVNSegmentedControl* control, long index) {
    // Index 0 means On, so a change of the blur control to index 1 calls
    // didEnableBlurBackground(false).
    if (control == blurButton_) {
        onBlurBackgroundSwitch(index == 0);
    } else if (control == imageButton_) {
        onBackgroundImageSwitch(index == 0);
    }
}

void BackgroundImageViewController::onBlurBackgroundSwitch(bool on) {
    if (model_) {
        model_->didEnableBlurBackground(on);
    }
}

void BackgroundImageViewController::onBackgroundImageSwitch(bool on) {
    if (model_) {
        model_->didEnableBackgroundImage(on);
    }
}

void BackgroundImageViewController::setBackgroundImageControlsHidden(bool hidden) {
    scrollView_->setHidden(hidden);
    uploadImageButton_->setHidden(hidden);
    maxTotalSizeLabel_->setHidden(hidden);
}

void BackgroundImageViewController::refreshCollectionView() {
    // reloadData() clears the grid's mark, so the order matters. selectedItemAtIndexPath_ must
    // already be corrected for a removed picture by imageFileRemoved().
    collectionView_->reloadData();
    collectionView_->markSelectedIndexPath(selectedItemAtIndexPath_);
}

void BackgroundImageViewController::imageFileRemoved(qsizetype index) {
    // The Delete key must never reach the picture that moved into the
    // deleted one's place.
    if (!selectedItemAtIndexPath_ || selectedItemAtIndexPath_->section != 1) {
        return;
    }
    // Example with item 2 selected: removing 2 leaves no selection, removing 0 makes it item 1,
    // and removing 3 changes nothing.
    if (selectedItemAtIndexPath_->item == index) {
        selectedItemAtIndexPath_.reset();
    } else if (selectedItemAtIndexPath_->item > index) {
        --selectedItemAtIndexPath_->item;
    }
}

void BackgroundImageViewController::closeButtonAction() {
    if (model_) {
        model_->didPressCloseButton();
    }
}

void BackgroundImageViewController::uploadImageButtonAction() {
    // The upload dialog runs an event loop in which the panel may be deleted, so the button is
    // updated only if the panel is still there.
    QPointer<BackgroundImageViewController> guard(this);
    if (model_) {
        model_->didPressUploadImageButton();
    }
    if (guard) {
        setPropertiesUploadImageButton();
    }
}

// Has to run after a change in the number of uploaded pictures, as the button, its text and the
// note below it are set only here. Without a view model the count is taken as 0 and the button
// stays enabled.
void BackgroundImageViewController::setPropertiesUploadImageButton() {
    const qsizetype uploaded = model_ ? model_->numberOfImagesForSection(1) : 0;
    if (uploaded >= kUploadLimit) {
        //% "No more pictures"
        uploadImageButton_->setText(qtTrId("BackgroundPanel_UploadImageButton_Text_NoMore"));
        uploadImageButton_->setEnabled(false);
        //% "Up to four pictures may be uploaded. Delete one to upload another."
        maxTotalSizeLabel_->setText(qtTrId("BackgroundPanel_MaxTotalSize_Text_NoMore"));
    } else {
        //% "Upload picture"
        uploadImageButton_->setText(qtTrId("BackgroundPanel_UploadImageButton_Text"));
        uploadImageButton_->setEnabled(true);
        //% "Up to four pictures may be uploaded."
        maxTotalSizeLabel_->setText(qtTrId("BackgroundPanel_MaxTotalSize_Text"));
    }
}

void BackgroundImageViewController::itemDidSelectDeleteImage(
    BackgroundImageCollectionViewItem* item) {
    // The item is turned into a path before the deletion, which reloads the grid and empties its
    // sections. An item that is no longer in the grid, or a built-in picture of section 0, is
    // ignored.
    const auto path = collectionView_->indexPathForItem(item);
    if (path && path->section != 0 && model_) {
        QPointer<BackgroundImageViewController> guard(this);
        model_->deleteBackgroundImageAtIndexPath(path);
        if (guard) {
            setPropertiesUploadImageButton();
        }
    }
}

qsizetype BackgroundImageViewController::numberOfSectionsInCollectionView(
    BackgroundImageCollectionView&) {
    // The uploaded section is present only while it has pictures, so its header does not stand
    // over an empty grid.
    return model_ && model_->numberOfImagesForSection(1) > 0 ? 2 : 1;
}

qsizetype BackgroundImageViewController::numberOfItemsInSection(BackgroundImageCollectionView&,
                                                                qsizetype section) {
    return model_ ? model_->numberOfImagesForSection(section) : 0;
}

BackgroundImageCollectionViewItem*
BackgroundImageViewController::itemForRepresentedObjectAtIndexPath(
    BackgroundImageCollectionView&, BackgroundImageIndexPath path) {
    auto* item = new BackgroundImageCollectionViewItem;
    // Only uploaded pictures, section 1, can be removed.
    item->setShowRemoveButton(path.section == 1);
    item->setDelegate(this);
    if (model_) {
        // Without a file the item stays in the grid with no thumbnail, so the positions of the
        // others do not shift.
        if (const auto file = model_->backgroundImageAtIndexPath(path)) {
            item->setRepresentedObject(file, model_->thumbnails());
        }
    }
    return item;
}

BackgroundImageCollectionViewHeaderView*
BackgroundImageViewController::viewForSupplementaryElementAtIndexPath(
    BackgroundImageCollectionView&, BackgroundImageIndexPath path) {
    auto* header = new BackgroundImageCollectionViewHeaderView;
    if (path.section == 0) {
        //% "Built-in pictures"
        header->setTitle(qtTrId("BackgroundPanel_BuiltInImagesSection_Text"));
        header->setComment(QString());
    } else {
        //% "Your pictures"
        header->setTitle(qtTrId("BackgroundPanel_CustomImagesSection_Text"));
        //% "Point at a picture to remove it."
        header->setComment(qtTrId("BackgroundPanel_CustomImagesSection_Sub_Text"));
    }
    return header;
}

void BackgroundImageViewController::didSelectItemsAtIndexPaths(
    BackgroundImageCollectionView&, const QList<BackgroundImageIndexPath>& paths) {
    if (paths.isEmpty()) {
        return;
    }
    const BackgroundImageIndexPath path = paths.front();
    // Choosing the selected picture again is not sent to the view model a second time. With
    // nothing selected the comparison is unequal, so a first choice goes through. After
    // imageFileRemoved() has cleared the selection, the picture that took the deleted one's place
    // counts as a new choice too.
    if (selectedItemAtIndexPath_ != path) {
        if (model_) {
            model_->setBackgroundImageAtIndexPath(path);
        }
        selectedItemAtIndexPath_ = path;
    }
}

bool BackgroundImageViewController::eventFilter(QObject* watched, QEvent* event) {
    // The Delete key (or Backspace) released while the grid has the focus.
    if (watched == collectionView_ && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A held key repeats, and its automatic releases are ignored, so one press deletes at most
        // one picture.
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
            !key->isAutoRepeat() && collectionView_->hasFocus() && model_) {
            QPointer<BackgroundImageViewController> guard(this);
            model_->deleteSelectedItem();
            if (guard) {
                setPropertiesUploadImageButton();
            }
        }
    }
    // The event is passed on in either case, so the grid still gets the key itself.
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvo
