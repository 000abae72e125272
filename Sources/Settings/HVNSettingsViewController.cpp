/*
 * Shows one settings page at a time below a caption, a close button and a tab strip, and builds
 * these controls only when they are first needed. Clicks go to the view model; the page to show
 * comes back through setSettingsType and showTabViewController. Pages are borrowed: a page is a
 * child of the page area while shown and loses that parent when replaced. They are held by guarded
 * pointers, so a page deleted elsewhere reads as null.
 */
#include "Settings/HVNSettingsViewController.h"

#include "Core/Base/ThreadCheck.h"
#include "Settings/HVNSettingsTabController.h"
#include "Settings/HVNSettingsViewModel.h"
#include "UIControls/TabControlView.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvo {
namespace {

// Gives null for a null page as well as for a widget without the tab interface, so callers test
// the result and skip the notice.
HVNSettingsTabController* tabOf(QWidget* page) {
    return dynamic_cast<HVNSettingsTabController*>(page);
}

}  // namespace

HVNSettingsViewController::HVNSettingsViewController(QWidget* parent) : QWidget(parent) {}

HVNSettingsViewController::~HVNSettingsViewController() {
    // The pages are the coordinator's: they leave with it, not with the root.
    if (currentViewController_ && currentViewController_->parent() == pageArea_) {
        currentViewController_->hide();
        currentViewController_->setParent(nullptr);
    }
}

void HVNSettingsViewController::loadViewIfNeeded() {
    if (!loaded_) {
        // Set before loading, because viewDidLoad can call showTabViewController, which comes back
        // to loadViewIfNeeded; set afterwards, the two would call each other without end.
        loaded_ = true;
        viewDidLoad();
    }
}

void HVNSettingsViewController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    // A white panel casting its shadow downwards.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Qt::black);
    shadow->setOffset(0, 10);
    shadow->setBlurRadius(10);
    setGraphicsEffect(shadow);

    titleLabel_ = new QLabel(this);
    close_ = new QPushButton(this);
    //% "Close"
    close_->setText(qtTrId("Settings_Close_Button"));
    close_->setAccessibleName(close_->text());
    connect(close_, &QPushButton::clicked, this, [this] { closeButtonAction(); });
    tabControlView_ = new TabControlView(this);
    pageArea_ = new QWidget(this);
    pageLayout_ = new QVBoxLayout(pageArea_);
    pageLayout_->setContentsMargins(0, 0, 0, 0);

    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(16, 12, 12, 4);
    caption->addWidget(titleLabel_, 1);
    caption->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(caption);
    layout->addWidget(tabControlView_);
    layout->addWidget(pageArea_, 1);

    // The desktop's standard size: 13 logical pixels, as the panel's
    // widths are. The titles inherit it, so that the tabs are measured in
    // the font they show.
    QFont font = this->font();
    font.setPixelSize(13);
    // The cast picks QWidget's setFont, which is not virtual, so a setFont of TabControlView's own
    // is passed over until the call further down. The font has to be in place before
    // setupWithItems makes the titles.
    static_cast<QWidget*>(tabControlView_)->setFont(font);
    tabControlView_->setupWithItems({
        //% "General"
        qtTrId("Settings_MainTab_Header_Text"),
        //% "Devices"
        qtTrId("Settings_DeviceTab_Header_Text"),
        //% "Support"
        qtTrId("Settings_SupportTab_Header_Text"),
        //% "SIP Registration"
        qtTrId("Settings_SipRegTab_Header_Text"),
    });
    // The strip's action holds a guarded pointer, so it does nothing once the root is gone.
    const QPointer<HVNSettingsViewController> self(this);
    tabControlView_->setActionBlock([self](TabControlView* strip) {
        if (self) {
            self->tabIndexDidChange(strip->selectedItemIndex());
        }
    });
    tabControlView_->setFont(font);
    // Loading starts on the initial page and the first tab. If the load was set off by
    // setSettingsType(3), that call then moves the strip to index 2, and the coordinator's
    // showTabViewController swaps the page.
    if (initialViewController_) {
        showTabViewController(initialViewController_);
    }
    tabControlView_->setSelectedItemIndex(0);
    //% "Settings"
    titleLabel_->setText(qtTrId("SettingsPanelCaption_Text"));
}

void HVNSettingsViewController::showTabViewController(QWidget* page) {
    ORVO_DCHECK_GUI_THREAD();
    // Loading may itself show the initial page, so it must come before the comparison with the
    // current page.
    loadViewIfNeeded();
    if (!page || page == currentViewController_) {
        return;
    }
    // The old page is hidden and detached before it hears didHideTab. The new one is in place,
    // shown and recorded as current before it hears didShowTab.
    if (QWidget* current = currentViewController_) {
        pageLayout_->removeWidget(current);
        current->hide();
        current->setParent(nullptr);
        if (auto* tab = tabOf(current)) {
            tab->didHideTab();
        }
    }
    page->setParent(pageArea_);
    pageLayout_->addWidget(page);
    page->show();
    currentViewController_ = page;
    if (auto* tab = tabOf(page)) {
        tab->didShowTab();
    }
}

void HVNSettingsViewController::setSettingsType(int type) {
    loadViewIfNeeded();
    tabControlView_->setSelectedItemIndex(type - 1);
}

int HVNSettingsViewController::settingsType() {
    loadViewIfNeeded();
    return static_cast<int>(tabControlView_->selectedItemIndex()) + 1;
}

TabControlView* HVNSettingsViewController::tabControlView() {
    loadViewIfNeeded();
    return tabControlView_;
}

QLabel* HVNSettingsViewController::titleLabel() {
    loadViewIfNeeded();
    return titleLabel_;
}

QPushButton* HVNSettingsViewController::closeButton() {
    loadViewIfNeeded();
    return close_;
}

void HVNSettingsViewController::closeButtonAction() {
    if (viewModel_) {
        viewModel_->didPressCloseButton();
    }
}

void HVNSettingsViewController::tabIndexDidChange(qsizetype index) {
    if (viewModel_) {
        viewModel_->didSelectTabAtIndex(static_cast<int>(index));
    }
}

void HVNSettingsViewController::showEvent(QShowEvent* event) {
    loadViewIfNeeded();
    QWidget::showEvent(event);
    // Each showing of the window tells the page.
    if (!event->spontaneous()) {
        if (auto* tab = tabOf(currentViewController_)) {
            tab->didShowTab();
        }
    }
}

}  // namespace orvo
