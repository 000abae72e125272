/*
 * Fills in the dialog from its Designer form and reduces every way of ending it to one response
 * and one delegate call. Button clicks, accept() and reject() all reach okAction() or
 * cancelAction(), which record response_ and then call stopModal() to hide the window. stopped_ is
 * set on the first ending and not reset, so one instance answers once.
 */
#include "ScreenSharing/ShareScreenWarningWindowController.h"

#include "ui_ShareScreenWarningWindowController.h"

#include <QCheckBox>
#include <QLabel>

#include "App/Bridge/SharedTexts.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/StyleUtils.h"

namespace orvo {

namespace {

constexpr double kButtonCornerRadius = 4;

}  // namespace

ShareScreenWarningWindowController::ShareScreenWarningWindowController(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ShareScreenWarningWindowController>()) {
    ui_->setupUi(this);
    ui_->backgroundView->setBackgroundColor(Qt::white);
    StyleUtils::setupBorderedStyleForFlatButton(*ui_->cancelButton, Qt::white, Qt::white);
    StyleUtils::setupBlueStyleForHVNFlatButton(*ui_->okButton);
    ui_->cancelButton->setCornerRadius(kButtonCornerRadius);
    ui_->okButton->setCornerRadius(kButtonCornerRadius);
    // Suppressing later warnings takes an explicit tick by the user.
    ui_->suppressMessageCheckBox->setChecked(false);

    ui_->okButton->setText(okButtonText());
    //% "Cancel"
    ui_->cancelButton->setText(qtTrId("WarningDialog_Cancel_Button_Text"));
    //% "The other participants will see everything shown in the shared area."
    ui_->messageTextField->setText(qtTrId("DataSharing_Warning_Text"));
    //% "Do not show this again"
    ui_->suppressMessageCheckBox->setText(
        qtTrId("DataSharingWarningDoalog_DontShowThisAgain_Text"));
    ui_->okButton->setDefault(true);

    connect(ui_->okButton, &QPushButton::clicked, this, [this] { okAction(); });
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });
}

// Defined here because the unique_ptr needs the complete Ui type to delete it; the header only
// declares that type.
ShareScreenWarningWindowController::~ShareScreenWarningWindowController() = default;

bool ShareScreenWarningWindowController::isSuppressMessageSelected() const {
    return ui_->suppressMessageCheckBox->checkState() == Qt::Checked;
}

QLabel* ShareScreenWarningWindowController::messageTextField() const {
    return ui_->messageTextField;
}

QCheckBox* ShareScreenWarningWindowController::suppressMessageCheckBox() const {
    return ui_->suppressMessageCheckBox;
}

HVNFlatButton* ShareScreenWarningWindowController::okButton() const {
    return ui_->okButton;
}

HVNFlatButton* ShareScreenWarningWindowController::cancelButton() const {
    return ui_->cancelButton;
}

ColoredView* ShareScreenWarningWindowController::backgroundView() const {
    return ui_->backgroundView;
}

void ShareScreenWarningWindowController::okAction() {
    // After the window has stopped, a late click must not overwrite the response already reported.
    if (stopped_) {
        return;
    }
    response_ = kResponseOK;
    stopModal();
}

void ShareScreenWarningWindowController::cancelAction() {
    if (stopped_) {
        return;
    }
    response_ = kResponseCancel;
    stopModal();
}

void ShareScreenWarningWindowController::stopModal() {
    ORVO_DCHECK_GUI_THREAD();
    if (stopped_) {
        return;
    }
    // Set before done(), whose signals may run code that calls back into this dialog; such a call
    // then returns early.
    stopped_ = true;
    // The two numberings differ: kResponseOK is 0, which QDialog reads as Rejected, so response_
    // can't be passed on directly.
    QDialog::done(response_ == kResponseOK ? QDialog::Accepted : QDialog::Rejected);
    // Called last, with response_ set and the window hidden, so the delegate can read the answer
    // and the check box.
    if (delegate_) {
        delegate_->shareScreenWarningWindowControllerDidStop(this);
    }
}

}  // namespace orvo
