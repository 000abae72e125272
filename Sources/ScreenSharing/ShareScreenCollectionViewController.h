// The share picker shown in the call window: a white rounded card with the
// caption, the displays and windows tabs, the grid of items and the share
// button, all mirroring its model; and the data-sharing warning over the
// call window. GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "ScreenSharing/ShareScreenViewModelType.h"
#include "ScreenSharing/ShareScreenWarningWindowController.h"

class QLabel;
class QScrollArea;

namespace Ui {
class ShareScreenCollectionViewController;
}

namespace orvo {

class ColoredView;
class HVNFlatButton;
class ShareScreenCollectionViewItem;
class TabControlView;

class ShareScreenCollectionViewController final
    : public QWidget,
      public ShareScreenViewModelViewDelegate,
      public ShareScreenWarningWindowControllerDelegate {
    Q_OBJECT

public:
    static constexpr int kItemSpacing = 8;

    explicit ShareScreenCollectionViewController(QWidget* parent = nullptr);
    // Leaves the model without a view; closes a warning without an answer.
    ~ShareScreenCollectionViewController() override;

    const std::shared_ptr<ShareScreenViewModelType>& viewModel() const { return viewModel_; }
    void setViewModel(std::shared_ptr<ShareScreenViewModelType> model);
    // Tells the model once that the view is there (also on the first show).
    void loadViewIfNeeded();
    bool isViewLoaded() const { return viewLoaded_; }

    ColoredView* backgroundView() const;
    QLabel* titleLabel() const;
    TabControlView* tabControlView() const;
    QScrollArea* collectionView() const;
    HVNFlatButton* shareButton() const;
    HVNFlatButton* closeButton() const;
    // The grid's items, by index.
    const std::vector<ShareScreenCollectionViewItem*>& items() const { return items_; }
    ShareScreenWarningWindowController* shareScreenWarningWindowController() const {
        return warning_;
    }

    // ShareScreenViewModelViewDelegate
    void reloadList() override;
    void setScreenTitle(const QString& title) override;
    void setShareScreenMode(int mode) override;
    void setShareButtonTitle(const QString& title, bool shareStateOn) override;
    void setShareButtonEnabled(bool enabled) override;
    void showShareScreenWarningDialog() override;
    void showScreenRecordingSettingsAlert() override;

    // ShareScreenWarningWindowControllerDelegate
    void shareScreenWarningWindowControllerDidStop(
        ShareScreenWarningWindowController* controller) override;

    // The picker is closing: a warning shown goes without an answer.
    void hideDialogs();

    void closeButtonAction();
    void shareButtonAction();
    void tabIndexDidChange(qsizetype index);
    // A user's choice of the item at `index` (what a click does).
    void selectItemByUser(std::size_t index);
    // Scrolls the shared item, when listed, to the top of the grid.
    void scrollToSharedIfAny();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    void viewDidAppear();
    void itemClicked(ShareScreenCollectionViewItem* item);
    void deselectAllByUser();
    std::size_t selectedIndex() const;
    QSize viewportSize() const;
    // Places the items in rows across the grid's width.
    void layoutItems();
    void handleShareScreenWarningDialog();

    std::unique_ptr<Ui::ShareScreenCollectionViewController> ui_;
    std::shared_ptr<ShareScreenViewModelType> viewModel_;
    std::vector<ShareScreenCollectionViewItem*> items_;
    QPointer<ShareScreenWarningWindowController> warning_;
    bool shoudStopModalSession_ = false;
    bool viewLoaded_ = false;
    bool appeared_ = false;
};

}  // namespace orvo
