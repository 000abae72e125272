// The virtual-background panel's views: the controller (title, camera
// preview, the blur and picture switches, the picture grid, the upload button
// and its limit), the grid with its section headers and items. The Delete key
// deletes the chosen uploaded picture only while the grid has the focus.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "Call/IBackgroundImageCoordinator.h"
#include "Settings/BackgroundImageCoordinator.h"
#include "Settings/BackgroundImageFileManager.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace orvo {

class ColoredView;
class GuiExecutor;
class HVNDisplayedView;
class HVNFlatButton;
class HVNSegmentedControl;
class HVNSegmentedControlDelegate;
class ImageView;
// Declared ahead because the delegate interface below takes it by pointer before the class is
// defined.
class BackgroundImageCollectionViewItem;

inline constexpr const char* kBackgroundItemIdentifier = "Background";
inline constexpr const char* kBackgroundHeaderIdentifier = "SupplementaryViewHeader";

// Carries a delete request from an item to whoever owns the pictures. The item hands over itself,
// not a position; the grid's indexPathForItem turns it into a section and index when those are
// needed.
class BackgroundImageCollectionViewItemDelegate {
public:
    virtual ~BackgroundImageCollectionViewItemDelegate() = default;
    virtual void itemDidSelectDeleteImage(BackgroundImageCollectionViewItem* item) = 0;
};

// The title and comment shown above one section's grid. Both label pointers have no default, so
// the constructor has to set them before an accessor is used.
class BackgroundImageCollectionViewHeaderView final : public QWidget {
    Q_OBJECT

public:
    explicit BackgroundImageCollectionViewHeaderView(QWidget* parent = nullptr);
    // Null shows as empty.
    void setTitle(const QString& title);
    void setComment(const QString& comment);
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* commentLabel() const { return commentLabel_; }

private:
    QLabel* titleLabel_;
    QLabel* commentLabel_;
};

// One cell of the grid: a thumbnail, a remove button and a border whose colour and width are kept
// as plain state. It shares ownership of the file it stands for and reports clicks by signal, but
// delete requests through its delegate.
class BackgroundImageCollectionViewItem final : public QWidget {
    Q_OBJECT

public:
    // 16 to 9, the shape of a 1920 by 1080 picture, which fits exactly at one twelfth: 1920 / 12 =
    // 160 and 1080 / 12 = 90.
    static constexpr QSize kThumbSize{160, 90};

    explicit BackgroundImageCollectionViewItem(QWidget* parent = nullptr);

    bool showRemoveButton() const { return showRemoveButton_; }
    // Only records the flag. This call neither shows nor hides the button; that is left to the
    // code that reads the flag later.
    void setShowRemoveButton(bool show) { showRemoveButton_ = show; }
    // The delegate is borrowed, not owned: it has to outlive the item or be replaced before it
    // goes away.
    void setDelegate(BackgroundImageCollectionViewItemDelegate* delegate) { delegate_ = delegate; }
    ImageView* thumbImageView() const { return thumbImageView_; }
    QToolButton* removeButton() const { return removeButton_; }
    QColor defaultBorderColor() const { return defaultBorderColor_; }
    QColor selectedBorderColor() const { return selectedBorderColor_; }
    QColor borderColor() const { return borderColor_; }
    double borderWidth() const { return borderWidth_; }

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void prepareForReuse();
    // Asks the file for a thumbnail the size of the thumbnail view.
    void setRepresentedObject(const std::shared_ptr<BackgroundImageFile>& file,
                              BackgroundThumbnailQueue& thumbnails);
    // A reference to the item's own pointer, so it changes when the item is given another file.
    // Copy it to keep the file beyond that.
    const std::shared_ptr<BackgroundImageFile>& representedObject() const { return file_; }
    void setThumbnailImage(const QImage& image);
    void onRemoveImage();

Q_SIGNALS:
    void clicked(BackgroundImageCollectionViewItem* item);

protected:
    // Takes QEnterEvent, as Qt 6 declares it; with override, a mismatch fails to compile instead
    // of leaving the hover handling silently uncalled.
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ImageView* thumbImageView_;
    QToolButton* removeButton_;
    BackgroundImageCollectionViewItemDelegate* delegate_ = nullptr;
    // Null until a file is set. Shared, so the file stays alive while the item refers to it, even
    // if its other owners let go.
    std::shared_ptr<BackgroundImageFile> file_;
    QColor defaultBorderColor_, selectedBorderColor_, borderColor_;
    double borderWidth_ = 1;
    bool showRemoveButton_ = false;
    bool selected_ = false;
};

class BackgroundImageCollectionView;

// What the grid asks for its content. It holds no pictures itself: counts, items and headers are
// pulled from here, and a user's choice goes back through didSelectItemsAtIndexPaths. The view is
// passed to each call, so one source could serve several grids.
class BackgroundImageCollectionViewDataSource {
public:
    virtual ~BackgroundImageCollectionViewDataSource() = default;
    virtual qsizetype numberOfSectionsInCollectionView(BackgroundImageCollectionView& view) = 0;
    virtual qsizetype numberOfItemsInSection(BackgroundImageCollectionView& view,
                                             qsizetype section) = 0;
    virtual BackgroundImageCollectionViewItem* itemForRepresentedObjectAtIndexPath(
        BackgroundImageCollectionView& view, BackgroundImageIndexPath path) = 0;
    virtual BackgroundImageCollectionViewHeaderView* viewForSupplementaryElementAtIndexPath(
        BackgroundImageCollectionView& view, BackgroundImageIndexPath path) = 0;
    // Takes a list, though this grid has one selected item at most, so an implementation should
    // not count on more than one path.
    virtual void didSelectItemsAtIndexPaths(BackgroundImageCollectionView& view,
                                            const QList<BackgroundImageIndexPath>& paths) = 0;
};

// Sections of a header and a grid of items each; one item selected at most.
class BackgroundImageCollectionView final : public QWidget {
    Q_OBJECT

public:
    // Two thumbnails of 160 pixels need 320 pixels of width before borders and spacing; a change
    // here or to kThumbSize changes how wide the panel must be.
    static constexpr int kColumns = 2;

    explicit BackgroundImageCollectionView(QWidget* parent = nullptr);
    // Stores the pointer and nothing more: the content appears with the next reloadData. The
    // source is not owned and has to stay valid while the grid may still ask it.
    void setDataSource(BackgroundImageCollectionViewDataSource* source) { source_ = source; }
    // Rebuilds every section; the selection is cleared.
    void reloadData();
    qsizetype numberOfSections() const { return sections_.size(); }
    // The list is a copy, but its pointers name the grid's live widgets. Do not keep them across
    // reloadData, which rebuilds the sections.
    QList<BackgroundImageCollectionViewItem*> itemsInSection(qsizetype section) const;
    BackgroundImageCollectionViewItem* itemAtIndexPath(BackgroundImageIndexPath path) const;
    BackgroundImageCollectionViewHeaderView* headerInSection(qsizetype section) const;
    std::optional<BackgroundImageIndexPath> indexPathForItem(
        const BackgroundImageCollectionViewItem* item) const;
    // Empty when nothing is chosen, which is also the state after reloadData.
    std::optional<BackgroundImageIndexPath> selectedIndexPath() const { return selected_; }
    // A user's choice: selects it and tells the data source.
    void selectItemAtIndexPath(BackgroundImageIndexPath path);
    // Shows the selection without telling the data source.
    void markSelectedIndexPath(std::optional<BackgroundImageIndexPath> path);

private:
    // One section as built. Its position in sections_ is the section number used in index paths,
    // so the order of that list has meaning.
    struct Section {
        BackgroundImageCollectionViewHeaderView* header = nullptr;
        QList<BackgroundImageCollectionViewItem*> items;
    };
    QVBoxLayout* layout_;
    BackgroundImageCollectionViewDataSource* source_ = nullptr;
    QList<Section> sections_;
    QList<QWidget*> owned_;
    // A position, not a picture: if an earlier item of the section goes away, the same path names
    // the next picture along.
    std::optional<BackgroundImageIndexPath> selected_;
};

// Sits between the view model and the widgets. The view model reaches it through the view delegate
// interface, the grid through the data source interface, and the items through their own delegate.
// QWidget has to stay the first base, because Qt's meta-object compiler expects the QObject base
// there.
class BackgroundImageViewController final : public QWidget,
                                            public IBackgroundImageViewController,
                                            public BackgroundImageViewModelViewDelegate,
                                            public BackgroundImageCollectionViewItemDelegate,
                                            public BackgroundImageCollectionViewDataSource {
    Q_OBJECT

public:
    // Typed as qsizetype so that it compares with Qt list sizes without a sign or width
    // conversion.
    static constexpr qsizetype kUploadLimit = 4;

    explicit BackgroundImageViewController(std::shared_ptr<BackgroundImageViewModel> viewModel,
                                           QWidget* parent = nullptr);
    ~BackgroundImageViewController() override;

    // Gives the interface pointer, which is null if there is no view model. model() below
    // dereferences the same member and so needs one. Neither passes on ownership.
    IBackgroundImageViewModel* viewModel() const override { return model_.get(); }
    BackgroundImageViewModel& model() const { return *model_; }

    HVNDisplayedView* previewView() const { return previewView_; }
    ColoredView* previewBorderView() const { return previewBorderView_; }
    HVNSegmentedControl* blurButton() const { return blurButton_; }
    HVNSegmentedControl* imageButton() const { return imageButton_; }
    HVNFlatButton* uploadImageButton() const { return uploadImageButton_; }
    HVNFlatButton* closeButton() const { return closeButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* blurLabel() const { return blurLabel_; }
    QLabel* backgroundImageLabel() const { return backgroundImageLabel_; }
    QLabel* maxTotalSizeLabel() const { return maxTotalSizeLabel_; }
    QScrollArea* imageScrollView() const { return scrollView_; }
    BackgroundImageCollectionView* imageCollectionView() const { return collectionView_; }
    const QList<HVNSegmentedControl*>& switches() const { return switches_; }

    void setPreview(bool on);
    void onBlurBackgroundSwitch(bool on);
    void onBackgroundImageSwitch(bool on);
    void closeButtonAction();
    void uploadImageButtonAction();
    void setPropertiesUploadImageButton();
    // From the switches' delegate: only a user's press.
    void segmentControlDidChangeSelectedIndex(HVNSegmentedControl* control, long index);

    // BackgroundImageViewModelViewDelegate
    void setBlurBackgroundOn(bool on) override;
    void setBackgroundImageOn(bool on) override;
    void refreshCollectionView() override;
    // Returns a copy, so the view model sees the choice at the time of the call and does not
    // follow later changes.
    std::optional<BackgroundImageIndexPath> selectedImageIndexPath() const override {
        return selectedItemAtIndexPath_;
    }
    void setBackgroundImageControlsHidden(bool hidden) override;

    // BackgroundImageCollectionViewItemDelegate
    void itemDidSelectDeleteImage(BackgroundImageCollectionViewItem* item) override;

    // BackgroundImageCollectionViewDataSource
    qsizetype numberOfSectionsInCollectionView(BackgroundImageCollectionView& view) override;
    qsizetype numberOfItemsInSection(BackgroundImageCollectionView& view,
                                     qsizetype section) override;
    BackgroundImageCollectionViewItem* itemForRepresentedObjectAtIndexPath(
        BackgroundImageCollectionView& view, BackgroundImageIndexPath path) override;
    BackgroundImageCollectionViewHeaderView* viewForSupplementaryElementAtIndexPath(
        BackgroundImageCollectionView& view, BackgroundImageIndexPath path) override;
    void didSelectItemsAtIndexPaths(BackgroundImageCollectionView& view,
                                    const QList<BackgroundImageIndexPath>& paths) override;

protected:
    // Runs before the watched object handles its event; returning true ends the event there, so
    // events not dealt with here have to be passed on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    // Keeps the last choice on the picture it named when an upload leaves.
    void imageFileRemoved(qsizetype index);

    std::shared_ptr<BackgroundImageViewModel> model_;
    // Held as a member so that the delegate lives as long as the controller, whatever the switches
    // themselves keep.
    std::shared_ptr<HVNSegmentedControlDelegate> switchDelegate_;
    // The widget pointers from here on start as null, so code that can run before the views are
    // built must not use them.
    HVNDisplayedView* previewView_ = nullptr;
    ColoredView* previewBorderView_ = nullptr;
    HVNSegmentedControl* blurButton_ = nullptr;
    HVNSegmentedControl* imageButton_ = nullptr;
    HVNFlatButton* uploadImageButton_ = nullptr;
    HVNFlatButton* closeButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* blurLabel_ = nullptr;
    QLabel* backgroundImageLabel_ = nullptr;
    QLabel* maxTotalSizeLabel_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    BackgroundImageCollectionView* collectionView_ = nullptr;
    QList<HVNSegmentedControl*> switches_;
    // Kept apart from the grid's own selection, which reloadData clears, so the last choice can be
    // marked again after a rebuild. The view model reads it through selectedImageIndexPath.
    std::optional<BackgroundImageIndexPath> selectedItemAtIndexPath_;
};

}  // namespace orvo
