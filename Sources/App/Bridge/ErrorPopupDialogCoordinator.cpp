/*
 * Shows an error message in a popup and reports the user's choice to a delegate. The coordinator
 * creates the widget and its view model and links them; the child widgets are built only when the
 * popup is first shown, after which the view model supplies the message. A click travels from the
 * widget to the view model, on to the coordinator and then to its delegate. A missing link in that
 * chain ends the click quietly. Nothing in these steps hides the popup, so closing it is left to
 * the delegate.
 */
#include "App/Bridge/ErrorPopupDialogCoordinator.h"
#include "App/Bridge/SharedTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <ZVControls/ZVHyperlinkTextField.h>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace orvo {

void ErrorPopupDialogViewModel::didLoadView() {
    if (auto* view = viewDelegate()) {
        view->setMessageText(messageText_);
    }
}

// Closing counts as OK, so the delegate cannot tell the two apart.
void ErrorPopupDialogViewModel::didPressCloseButton() {
    didPressOkButton();
}

void ErrorPopupDialogViewModel::didPressOkButton() {
    if (auto* coordinator = coordinatorDelegate()) {
        coordinator->didSelectOk();
    }
}

void ErrorPopupDialogViewModel::didPressFeedbackButton() {
    if (auto* coordinator = coordinatorDelegate()) {
        coordinator->didSelectFeedback();
    }
}

ErrorPopupDialogViewController::ErrorPopupDialogViewController(QWidget* parent) : QWidget(parent) {}

void ErrorPopupDialogViewController::showEvent(QShowEvent* event) {
    // Built before the base handler runs, so the children exist by the time the show event is
    // processed.
    loadViewIfNeeded();
    QWidget::showEvent(event);
}

void ErrorPopupDialogViewController::loadViewIfNeeded() {
    ORVO_DCHECK_GUI_THREAD();
    if (loaded_) {
        return;
    }
    // Later shows return at the test above, which keeps a second layout and duplicate connections
    // from being added.
    loaded_ = true;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rootView_ = new ColoredView(this);
    outer->addWidget(rootView_);
    titleLabel_ = new QLabel(rootView_);
    closeButton_ = new QPushButton(QStringLiteral("\u00d7"), rootView_);
    closeButton_->setFlat(true);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    messageTextField_ = new QLabel(rootView_);
    // Plain text makes any markup inside an error message appear literally instead of being
    // rendered.
    messageTextField_->setTextFormat(Qt::PlainText);
    messageTextField_->setWordWrap(true);
    okButton_ = new HVNFlatButton(rootView_);
    feedbackButton_ = new HVNFlatButton(rootView_);
    joinCommunityTextField_ = new zvcontrols::ZVHyperlinkTextField(rootView_);
    footerLabel_ = new zvcontrols::ZVHyperlinkTextField(rootView_);

    auto* layout = new QVBoxLayout(rootView_);
    auto* top = new QHBoxLayout();
    top->addWidget(titleLabel_, 1);
    top->addWidget(closeButton_);
    layout->addLayout(top);
    layout->addWidget(messageTextField_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(feedbackButton_);
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);
    layout->addWidget(joinCommunityTextField_);
    layout->addWidget(footerLabel_);

    // 1: white, radius 8.
    rootView_->setBackgroundColor(Qt::white);
    rootView_->setCornerRadius(8);
    // 2, 3: the buttons.
    okButton_->setText(okButtonText());
    StyleUtils::setupBlueStyleForHVNFlatButton(*okButton_);
    feedbackButton_->setText(feedbackButtonText());
    StyleUtils::setupBorderedStyleForFlatButton(*feedbackButton_, Qt::white, Qt::white);
    // 4: the community link.
    //% "Join our community"
    joinCommunityTextField_->setPlainText(qtTrId("WarningDialog_JoinToCommunity_Link_Text"));
    // QStringLiteral works at compile time, so the macro must expand to a string literal.
    joinCommunityTextField_->setLinkString(QStringLiteral(ORVO_PRODUCT_WEBSITE));
    // 5, 6, 7: message colour, title, footer.
    QPalette palette = messageTextField_->palette();
    palette.setColor(QPalette::WindowText, steelColor());
    messageTextField_->setPalette(palette);
    titleLabel_->setText(warningCaptionText());
    titleLabel_->setTextFormat(Qt::PlainText);
    //% "Questions? Our community"
    const QString first = qtTrId("WarningDialog_JoinToCommunity_Text_I");
    //% "answers them"
    const QString second = qtTrId("WarningDialog_JoinToCommunity_Text_II");
    //% "on the product's web site."
    const QString third = qtTrId("WarningDialog_JoinToCommunity_Text_III");
    // The three-argument arg() replaces all markers in one pass, so a "%2" inside a translated
    // part is not taken for a marker.
    footerLabel_->setPlainText(QStringLiteral("%1 %2 %3").arg(first, second, third));
    // Wider than the popup in one line.
    footerLabel_->setWordWrap(true);

    connect(okButton_, &QPushButton::clicked, this, [this] { okButtonAction(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeButtonAction(); });
    connect(feedbackButton_, &QPushButton::clicked, this, [this] { feedbackButtonAction(); });
    // 8: the message.
    if (viewModel_) {
        // Must stay after the label is created: didLoadView() answers through setMessageText(),
        // which drops the text while there is no label.
        viewModel_->didLoadView();
    }
}

void ErrorPopupDialogViewController::setMessageText(const QString& text) {
    if (messageTextField_ != nullptr) {
        messageTextField_->setText(text);
    }
}

void ErrorPopupDialogViewController::okButtonAction() {
    if (viewModel_) {
        viewModel_->didPressOkButton();
    }
}

void ErrorPopupDialogViewController::closeButtonAction() {
    if (viewModel_) {
        viewModel_->didPressCloseButton();
    }
}

void ErrorPopupDialogViewController::feedbackButtonAction() {
    if (viewModel_) {
        viewModel_->didPressFeedbackButton();
    }
}

ErrorPopupDialogCoordinator::ErrorPopupDialogCoordinator(QObject* parent) : QObject(parent) {}

// The popup is created without a parent, so the coordinator deletes it; if there is none, deleting
// null does nothing.
ErrorPopupDialogCoordinator::~ErrorPopupDialogCoordinator() {
    delete popupViewController_.data();
}

ErrorPopupDialogViewController*
ErrorPopupDialogCoordinator::createRootViewControllerWithMessageText(const QString& text) {
    ORVO_DCHECK_GUI_THREAD();
    // One popup exists per coordinator. A new call destroys the previous one, so pointers returned
    // earlier must no longer be used.
    delete popupViewController_.data();
    auto* controller = new ErrorPopupDialogViewController();
    auto model = std::make_shared<ErrorPopupDialogViewModel>();
    // Only the model holds the text at this point; the label receives it when the popup is first
    // shown.
    model->setMessageText(text);
    controller->setViewModel(model);
    model->setViewDelegate(controller);
    model->setCoordinatorDelegate(this);
    popupViewController_ = controller;
    return controller;
}

QString ErrorPopupDialogCoordinator::messageText() const {
    return popupViewController_ && popupViewController_->viewModel()
               ? popupViewController_->viewModel()->messageText()
               : QString();
}

// Without a popup the text is dropped, not kept for the next one, which takes its text from the
// create call.
void ErrorPopupDialogCoordinator::setMessageText(const QString& text) {
    if (popupViewController_ && popupViewController_->viewModel()) {
        popupViewController_->viewModel()->setMessageText(text);
    }
}

void ErrorPopupDialogCoordinator::didSelectOk() {
    if (auto* d = delegate()) {
        d->didSelectErrorPopupDialogOk();
    }
}

void ErrorPopupDialogCoordinator::didSelectFeedback() {
    if (auto* d = delegate()) {
        d->didSelectErrorPopupDialogFeedback();
    }
}

}  // namespace orvo
