// The settings window's root view: its caption, close button and tab strip
// over the page shown now. Pages are QWidgets that implement
// HVNSettingsTabController; the root does not own them (the coordinator
// does). Its controls are made when it is first shown or asked. GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvo {

class HVNSettingsViewModel;
class TabControlView;

class HVNSettingsViewController final : public QWidget {
    Q_OBJECT

public:
    explicit HVNSettingsViewController(QWidget* parent = nullptr);
    ~HVNSettingsViewController() override;

    void setViewModel(std::shared_ptr<HVNSettingsViewModel> viewModel) {
        viewModel_ = std::move(viewModel);
    }
    const std::shared_ptr<HVNSettingsViewModel>& viewModel() const { return viewModel_; }
    // The page shown when the view loads.
    void setInitialViewController(QWidget* page) { initialViewController_ = page; }

    // Makes `page` the page shown (nothing when it already is).
    void showTabViewController(QWidget* page);
    QWidget* currentViewController() const { return currentViewController_; }
    // Selects tab `type` - 1 without its action.
    void setSettingsType(int type);
    // The selected tab + 1; 0 when none is.
    int settingsType();

    TabControlView* tabControlView();
    QLabel* titleLabel();
    QPushButton* closeButton();

    void closeButtonAction();
    void tabIndexDidChange(qsizetype index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadViewIfNeeded();
    void viewDidLoad();

    std::shared_ptr<HVNSettingsViewModel> viewModel_;
    QPointer<QWidget> initialViewController_;
    QPointer<QWidget> currentViewController_;
    TabControlView* tabControlView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QPushButton* close_ = nullptr;
    QWidget* pageArea_ = nullptr;
    QVBoxLayout* pageLayout_ = nullptr;
    bool loaded_ = false;
};

}  // namespace orvo
