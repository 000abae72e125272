#include "Settings/HVNSettingsCoordinator.h"

#include "App/Bridge/ZVFeedbackManager.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/RegistrationController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvo {

HVNSettingsViewController::HVNSettingsViewController(QWidget* parent)
    : QWidget(parent),
      pages_(new QStackedWidget(this)),
      close_(new QPushButton(this)),
      about_(new QPushButton(this)),
      eula_(new QPushButton(this)) {
    for (int i = 0; i < PageCount; ++i) {
        pages_->addWidget(new QWidget(pages_));
    }
    //% "Close"
    close_->setText(qtTrId("Settings_Close_Button"));
    //% "About"
    about_->setText(qtTrId("Settings_About_Button"));
    //% "Licence Agreement"
    eula_->setText(qtTrId("Settings_EULA_Button"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(about_);
    buttons->addWidget(eula_);
    buttons->addStretch();
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);
    pages_->setCurrentIndex(General);
}

int HVNSettingsViewController::currentPage() const {
    return pages_->currentIndex();
}

void HVNSettingsViewController::showPage(int page) {
    pages_->setCurrentIndex(page);
}

QWidget* HVNSettingsViewController::page(int page) const {
    return pages_->widget(page);
}

HVNSettingsCoordinator::HVNSettingsCoordinator(QObject* parent) : QObject(parent) {}

HVNSettingsCoordinator::~HVNSettingsCoordinator() {
    delete root_.data();
}

void HVNSettingsCoordinator::setRegistrationController(RegistrationController* controller) {
    registration_ = controller;
}

void HVNSettingsCoordinator::setFeedbackManager(ZVFeedbackManager* manager) {
    if (feedbackManager_ == manager) {
        return;
    }
    feedbackManager_ = manager;
    if (root_) {
        root_->setSupportFeedbackManager(manager);
    }
}

HVNSettingsViewController* HVNSettingsCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    delete root_.data();
    root_ = new HVNSettingsViewController;
    root_->setSupportFeedbackManager(feedbackManager_);
    connect(root_->closeButton(), &QPushButton::clicked, this, [this] {
        if (const auto d = delegate_.lock()) {
            d->didSelectCloseSettings();
        }
    });
    connect(root_->aboutButton(), &QPushButton::clicked, this, [this] {
        if (const auto d = delegate_.lock()) {
            d->didSelectAboutScreen();
        }
    });
    connect(root_->eulaButton(), &QPushButton::clicked, this, [this] {
        if (const auto d = delegate_.lock()) {
            d->didSelectEULAScreen();
        }
    });
    return root_;
}

void HVNSettingsCoordinator::setRegistrationInputEnabled(bool registration, bool deviceSettings) {
    if (!root_) {
        return;
    }
    root_->page(HVNSettingsViewController::SipRegistration)->setEnabled(registration);
    root_->page(HVNSettingsViewController::Devices)->setEnabled(deviceSettings);
}

void HVNSettingsCoordinator::setControllerType(int type) {
    ORVO_DCHECK_GUI_THREAD();
    if (type == 0) {
        return;
    }
    controllerType_ = type;
    if (type >= 1 && type <= HVNSettingsViewController::PageCount && root_) {
        root_->showPage(type - 1);
    }
}

}  // namespace orvo
