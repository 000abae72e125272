/*
 * Builds and drives the post-call survey dialog, from the star rating to the thank-you page. The
 * coordinator creates a model and a survey page, hands the model to the page and wraps the page in
 * a dimmed main view. Input runs from the page to the model, which posts the report through the
 * feedback manager and answers through its view delegate or its coordinator. Success makes the
 * coordinator swap the page inside the main view, while failure leaves the form in place for
 * another try. The coordinator deletes the main view and the page owns the model, so their back
 * pointers are plain or guarded ones.
 */
#include "Call/CallQualityCoordinator.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/FeedbackDataSender.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Call/HVNRatingControl.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HVNBorderedTextView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/StringHelpers.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

constexpr int kStarSize = 28;
constexpr int kSurveyWidth = 400;
constexpr int kDoneWidth = 360;

// Goes through a pixmap of kStarSize by kStarSize because the rating control is given images, not
// icons.
QImage starImage(const QString& name) {
    return hvnImageNamed(name).pixmap(QSize(kStarSize, kStarSize)).toImage();
}

void openCommunityPage(const QString& address) {
    const QUrl url(address);
    // Only a web page is opened, whatever the setting holds.
    if (url.isValid() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
        QDesktopServices::openUrl(url);
    } else {
        ORVO_APP_LOG(3, QStringLiteral("The community page is not a web address"));
    }
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // A QLabel guesses the format by default. Fixing it to plain text shows markup in a
    // translation or in an error detail from the upload literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Changes a copy of the widget's own palette, so its other colours stay. Both roles are set
// because labels draw with WindowText and input widgets with Text.
void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

void styleBlueButton(HVNFlatButton& button) {
    StyleUtils::setupBlueStyleForHVNFlatButton(button);
    button.setCornerRadius(4);
}

}  // namespace

// View model.

CallQualityViewModel::CallQualityViewModel(AppSettings& settings) : settings_(settings) {}

ZVFeedbackManager* CallQualityViewModel::feedbackManager() const {
    // The QPointer holds a plain QObject and turns null when the manager is destroyed. The
    // downcast holds because setFeedbackManager() is the only writer and takes nothing but a
    // ZVFeedbackManager.
    return static_cast<ZVFeedbackManager*>(feedbackManager_.data());
}

void CallQualityViewModel::setFeedbackManager(ZVFeedbackManager* manager) {
    feedbackManager_ = manager;
}

// Needs the view delegate set beforehand, otherwise neither the hidden field nor the state of Send
// reaches the page. A stored address hides the field and lets Send work while email_ stays empty;
// without one, Send depends on what is typed.
void CallQualityViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    if (!settings_.feedbackUserEmail().value_or(QString()).isEmpty()) {
        emailHidden_ = true;
        if (viewDelegate_) {
            viewDelegate_->hideEmailFields();
        }
        updateSendButton();
    } else {
        setEmail(QString());
    }
}

void CallQualityViewModel::setEmail(const QString& email) {
    email_ = email;
    updateSendButton();
}

void CallQualityViewModel::updateSendButton() {
    if (viewDelegate_) {
        // A running post overrides everything else. With sending_ false and emailHidden_ true,
        // Send is on whatever email_ holds; with the field visible, "ann@" keeps it off until the
        // text passes isEmailAddressValid().
        viewDelegate_->enableSendButton(!sending_ && (emailHidden_ || isEmailAddressValid(email_)));
    }
}

void CallQualityViewModel::didEnterPartialEmail(const QString& email) {
    ORVO_DCHECK_GUI_THREAD();
    setEmail(email);
}

void CallQualityViewModel::didPressCloseButton() {
    ORVO_DCHECK_GUI_THREAD();
    closeDialog();
}

void CallQualityViewModel::didPressSkipButton() {
    ORVO_DCHECK_GUI_THREAD();
    closeDialog();
}

void CallQualityViewModel::closeDialog() {
    if (auto* c = coordinator()) {
        c->didSelectClose();
    }
}

// Starts one post at a time. The rating and comment come from the page as arguments, the rest from
// the model's fields, so a retry picks up whatever the user has edited since the failure.
void CallQualityViewModel::didPressSendButtonWithCallQuality(int rating, const QString& message) {
    ORVO_DCHECK_GUI_THREAD();
    ZVFeedbackManager* manager = feedbackManager();
    // Leaves before sending_ is set, so the form stays usable and a later press can succeed once a
    // manager has been given.
    if (manager == nullptr) {
        ORVO_APP_LOG(3, QStringLiteral("The call quality survey has no feedback manager"));
        return;
    }
    // The disabled button already blocks a second click, but this method is public and can be
    // called without it.
    if (sending_) {
        return;
    }
    // Only a valid address that differs from the manager's is stored. The current user name is
    // passed back in because the setter takes both values together.
    if (email_ != manager->feedbackUserEmail() && isEmailAddressValid(email_)) {
        manager->setFeedbackUserName(manager->feedbackUserName(), email_);
        // didLoadView() reads this setting, so a later survey that finds the address there does
        // not ask for it again.
        settings_.setFeedbackUserEmail(email_);
    }
    // Set before the post starts: if the completion ran inside the call below, setting it
    // afterwards would leave the model marked as sending for good.
    sending_ = true;
    if (viewDelegate_) {
        viewDelegate_->setSending(true);
    }
    updateSendButton();
    // The completion must arrive for the form to recover, since sendEnded() is the only place that
    // clears sending_.
    manager->sendCallQualityFeedback(
        rating, callNumber_, message, attachLogs_, this,
        [this](std::optional<AppError> failure) { sendEnded(failure); });
}

// Ends a post, with an empty optional meaning success. The flag is cleared first so that
// updateSendButton() at the end sees the new state.
void CallQualityViewModel::sendEnded(const std::optional<AppError>& failure) {
    sending_ = false;
    if (viewDelegate_) {
        viewDelegate_->setSending(false);
    }
    if (!failure) {
        // The coordinator answers by replacing the survey page, which owns this model. The page is
        // deleted later rather than at once, so returning through here is still valid. Send is not
        // enabled again on this path, so the same report cannot be sent twice from the button.
        if (auto* c = coordinator()) {
            c->didSelectSendFeedback();
        }
        return;
    }
    if (viewDelegate_) {
        viewDelegate_->showSendError(sendErrorText(*failure));
    }
    // Turns Send back on after a failure, now under its Retry title, provided the address is still
    // acceptable.
    updateSendButton();
}

QString CallQualityViewModel::sendErrorText(const AppError& failure) {
    //% "Your feedback could not be sent. Check the connection and try again."
    QString text = qtTrId("FeedbackDialog_Send_Error_Text");
    // A missing key gives an invalid QVariant, whose string is empty, so only the general text is
    // shown. With a detail of "Timed out" the result is the general text, a line break and "Timed
    // out".
    const QString detail =
        failure.userInfo.value(QString::fromLatin1(kReportUploadErrorDescriptionKey)).toString();
    if (!detail.isEmpty()) {
        text += QLatin1Char('\n') + detail;
    }
    return text;
}

// Survey page.

CallQualityViewController::CallQualityViewController(QWidget* parent) : ColoredView(parent) {
    setObjectName(QStringLiteral("CallQualityViewController"));
    setFixedWidth(kSurveyWidth);
    titleLabel_ = plainLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = titleLabel_->font();
    titleFont.setBold(true);
    // Scales the inherited font instead of fixing a size: 10 points become 12.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleLabel_->setFont(titleFont);
    closeButton_ = new QPushButton(QStringLiteral("\u00d7"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setFlat(true);
    ratingIndicator_ = new HVNRatingControl(this);
    // Room for five stars and four gaps of 8: 5 * 28 + 4 * 8 = 172 wide, and 28 + 4 = 32 high.
    ratingIndicator_->setFixedSize(5 * kStarSize + 4 * 8, kStarSize + 4);
    ratingLabel_ = plainLabel(this);
    ratingLabel_->setObjectName(QStringLiteral("ratingLabel"));
    textView_ = new HVNBorderedTextView(this);
    textView_->setFixedHeight(90);
    // Without this, Tab would insert a tab character in the comment and keyboard users could not
    // move on to the e-mail field.
    textView_->textView()->setTabChangesFocus(true);
    emailValueTextFieldView_ = new HVNTextFieldView(this);
    sendsLabel_ = plainLabel(this);
    sendsLabel_->setObjectName(QStringLiteral("sendsLabel"));
    attachLogsBox_ = new QCheckBox(this);
    attachLogsBox_->setObjectName(QStringLiteral("attachLogsBox"));
    errorLabel_ = plainLabel(this);
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->hide();
    skipButton_ = new HVNFlatButton(this);
    skipButton_->setObjectName(QStringLiteral("skipButton"));
    sendButton_ = new HVNFlatButton(this);
    sendButton_->setObjectName(QStringLiteral("sendButton"));
    for (HVNFlatButton* button : {skipButton_, sendButton_}) {
        button->setMinimumSize(96, 32);
    }
    joinCommunityButton_ = new QPushButton(this);
    joinCommunityButton_->setObjectName(QStringLiteral("joinCommunityButton"));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    top->addWidget(titleLabel_, 1);
    top->addWidget(closeButton_, 0, Qt::AlignTop);
    layout->addLayout(top);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->addWidget(ratingIndicator_, 0, Qt::AlignHCenter);
    layout->addWidget(ratingLabel_, 0, Qt::AlignHCenter);
    layout->addWidget(textView_);
    layout->addWidget(emailValueTextFieldView_);
    layout->addWidget(sendsLabel_);
    layout->addWidget(attachLogsBox_);
    layout->addWidget(errorLabel_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(skipButton_);
    buttons->addWidget(sendButton_);
    layout->addLayout(buttons);
    layout->addWidget(joinCommunityButton_);

    connect(closeButton_, &QPushButton::clicked, this, [this] { closeButtonAction(); });
    connect(skipButton_, &QPushButton::clicked, this, [this] { skipButtonAction(); });
    connect(sendButton_, &QPushButton::clicked, this, [this] { sendButtonAction(); });
    connect(joinCommunityButton_, &QPushButton::clicked, this, [this] { joinCommunityAction(); });
    // The model is looked up when the signal fires, not when it is connected, so a model set later
    // or replaced is the one that gets the value.
    connect(attachLogsBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (viewModel_) {
            viewModel_->setAttachLogs(on);
        }
    });
    connect(emailValueTextFieldView_->textField(), &QLineEdit::textChanged, this,
            [this](const QString& text) {
                if (viewModel_) {
                    viewModel_->didEnterPartialEmail(text);
                }
            });
    // Each call places its second widget after its first, so the calls must run in chain order.
    // The close button stands at the top of the page but comes last, so tabbing starts with the
    // rating.
    setTabOrder(ratingIndicator_, textView_->textView());
    setTabOrder(textView_->textView(), emailValueTextFieldView_->textField());
    setTabOrder(emailValueTextFieldView_->textField(), attachLogsBox_);
    setTabOrder(attachLogsBox_, skipButton_);
    setTabOrder(skipButton_, sendButton_);
    setTabOrder(sendButton_, joinCommunityButton_);
    setTabOrder(joinCommunityButton_, closeButton_);
}

CallQualityViewController::~CallQualityViewController() {
    // The model's last calls must not reach a half-destroyed page.
    if (viewModel_) {
        viewModel_->setViewDelegate(nullptr);
    }
}

// Takes ownership of the model, which must not be null, and destroys any earlier one.
void CallQualityViewController::setViewModel(std::unique_ptr<CallQualityViewModel> viewModel) {
    ORVO_DCHECK_GUI_THREAD();
    viewModel_ = std::move(viewModel);
    // Must come before didLoadView(), which reports through this delegate whether to hide the
    // e-mail field and whether Send is on.
    viewModel_->setViewDelegate(this);
    // 1.
    viewModel_->didLoadView();
    // 2.
    setBackgroundColor(Qt::white);
    setCornerRadius(8);
    styleBlueButton(*sendButton_);
    StyleUtils::setupBorderedStyleForFlatButton(*skipButton_, Qt::white, Qt::white);
    // 3.
    ratingIndicator_->setBackgroundColor(Qt::transparent);
    ratingIndicator_->setStarNormalImage(starImage(QStringLiteral("rating_star_inactive")));
    ratingIndicator_->setStarHighlightedImage(starImage(QStringLiteral("rating_star_active")));
    ratingIndicator_->setMaxRating(5);
    ratingIndicator_->setHorizontalMargin(0);
    ratingIndicator_->setEditable(true);
    // Set before the callback is installed, so this reset does not reach ratingChangeAction(); the
    // label gets its matching text separately in step 4.
    ratingIndicator_->setRating(0);
    ratingIndicator_->setDisplayMode(HVNRatingDisplayModeFull);
    ratingIndicator_->update();
    // The guarded pointer turns a callback that arrives after the page has gone into a no-op. The
    // float is ignored because ratingChangeAction() reads the rating from the control.
    ratingIndicator_->setCallbackBlock([page = QPointer<CallQualityViewController>(this)](float) {
        if (page) {
            page->ratingChangeAction();
        }
    });
    // 4.
    ratingLabel_->setText(textForCallQuality(0));
    setTextColor(*ratingLabel_, blackTextColor());
    // 5.
    //% "Tell us more about the call (optional)"
    textView_->textView()->setPlaceHolderString(qtTrId("FeedbackMessage_Hint"), Qt::lightGray);
    //% "Comment"
    textView_->textView()->setAccessibleName(qtTrId("FeedbackDialog_Comment_Text"));
    //% "How was the quality of your call?"
    titleLabel_->setText(qtTrId("FeedbackDialog_Caption_Text"));
    //% "Skip"
    skipButton_->setText(qtTrId("FeedbackDialog_Skip_Button_Text"));
    //% "Send"
    sendButton_->setText(qtTrId("FeedbackDialog_Send_Button_Text"));
    //% "Close"
    closeButton_->setAccessibleName(qtTrId("FeedbackDialog_Close_Button_Text"));
    // 6.
    //% "name@example.com"
    emailValueTextFieldView_->setPlaceholder(qtTrId("CrashReporter_Email_Placeholder"));
    //% "Your e-mail address"
    emailValueTextFieldView_->textField()->setAccessibleName(qtTrId("FeedbackDialog_Email_Text"));
    emailValueTextFieldView_->setText(viewModel_->email());
    emailValueTextFieldView_->setTextFieldDelegate(this);
    // What Send posts, with the box for the logs.
    //% "Send posts to the feedback service: this report (your rating and comment with "
    //% "the call's address), your name and e-mail address, the application's version "
    //% "and your system's name and language."
    sendsLabel_->setText(qtTrId("FeedbackDialog_Sends_Text"));
    //% "Attach the application's log files"
    attachLogsBox_->setText(qtTrId("FeedbackDialog_Attach_Logs_Text"));
    // A new check box is clear while the model starts with logs on, so this emits toggled and
    // writes the same value back to the model.
    attachLogsBox_->setChecked(viewModel_->attachLogs());
    setTextColor(*errorLabel_, QColor(0xF9, 0x3B, 0x3D));
    // 7.
    setupJoinCommunityButton(*joinCommunityButton_);
}

QString CallQualityViewController::textForCallQuality(float rating) {
    // The cast drops the fraction: 3.7 becomes 3 and reads "Good", 0.9 becomes 0 and reads "No
    // rating". Values such as 6 fall through to the default.
    switch (static_cast<int>(rating)) {
        case 0:
            //% "No rating"
            return qtTrId("RatingControl_NoRating_Text");
        case 1:
            //% "Bad"
            return qtTrId("RatingControl_Bad_Text");
        case 2:
            //% "Not bad"
            return qtTrId("RatingControl_NotBad_Text");
        case 3:
            //% "Good"
            return qtTrId("RatingControl_Good_Text");
        case 4:
            //% "Very good"
            return qtTrId("RatingControl_VeryGood_Text");
        case 5:
            //% "Excellent"
            return qtTrId("RatingControl_Excellent_Text");
        default:
            return QStringLiteral("Unknown");
    }
}

// Shared by both pages and callable again on the same button: the inner label is found by its
// object name, and only its text is rebuilt.
void CallQualityViewController::setupJoinCommunityButton(QPushButton& button) {
    //% "Questions? Our community"
    const QString first = qtTrId("WarningDialog_JoinToCommunity_Text_I");
    //% "answers them"
    const QString second = qtTrId("WarningDialog_JoinToCommunity_Text_II");
    //% "on the product's web site."
    const QString third = qtTrId("WarningDialog_JoinToCommunity_Text_III");
    // The three-argument arg() substitutes in one pass, so a "%1" inside a translation is not
    // replaced by another part.
    const QString plain = QStringLiteral("%1 %2 %3").arg(first, second, third);
    button.setFlat(true);
    button.setText(QString());
    // The button's own text is empty, so assistive technology needs the whole sentence here.
    button.setAccessibleName(plain);
    button.setCursor(Qt::PointingHandCursor);
    // The title is a label inside the button: a push button draws no rich text.
    auto* label = button.findChild<QLabel*>(QStringLiteral("joinCommunityTitle"));
    if (label == nullptr) {
        label = new QLabel(&button);
        label->setObjectName(QStringLiteral("joinCommunityTitle"));
        // Lets clicks pass through the label to the button; otherwise the label would cover most
        // of the clickable area.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextFormat(Qt::RichText);
        auto* layout = new QHBoxLayout(&button);
        layout->setContentsMargins(4, 2, 4, 2);
        layout->addWidget(label);
    }
    QString html = plain.toHtmlEscaped();
    const QString link = second.toHtmlEscaped();
    // Searching from the end of the first part keeps an equal phrase inside it from being
    // coloured. With the English texts the first part has 24 characters, so the search starts at
    // 24 and finds the link at 25, after the space. An empty second part is excluded because an
    // empty string matches anywhere.
    const qsizetype at = second.isEmpty() ? -1 : html.indexOf(link, first.toHtmlEscaped().size());
    if (at >= 0) {
        html.replace(at, link.size(),
                     QStringLiteral("<span style=\"color:%1\">%2</span>")
                         .arg(waterBlueColor().name(), link));
    }
    label->setText(html);
    // A push button works out its size from its own text, which is empty here, so the label's
    // height is applied by hand. The 4 covers the layout's top and bottom margins of 2 each.
    button.setMinimumHeight(label->sizeHint().height() + 4);
}

void CallQualityViewController::enableSendButton(bool enabled) {
    sendButton_->setEnabled(enabled);
}

void CallQualityViewController::hideEmailFields() {
    emailValueTextFieldView_->hide();
    // Removing it from the layout does not delete it: the field stays a child of the page, so
    // emailValueTextFieldView() remains valid.
    layout()->removeWidget(emailValueTextFieldView_);
}

// Only the start of a post matters here. At its end the error comes through showSendError() and
// the button state through enableSendButton().
void CallQualityViewController::setSending(bool sending) {
    if (sending) {
        errorLabel_->clear();
        errorLabel_->hide();
    }
}

void CallQualityViewController::showSendError(const QString& message) {
    errorLabel_->setText(message);
    errorLabel_->show();
    //% "Retry"
    sendButton_->setText(qtTrId("FeedbackDialog_Retry_Button_Text"));
}

void CallQualityViewController::closeButtonAction() {
    if (viewModel_) {
        viewModel_->didPressCloseButton();
    }
}

void CallQualityViewController::skipButtonAction() {
    if (viewModel_) {
        viewModel_->didPressSkipButton();
    }
}

void CallQualityViewController::sendButtonAction() {
    if (viewModel_) {
        // Truncates the rating as textForCallQuality() does, so the number sent matches the label:
        // 3.7 shows "Good" and is sent as 3.
        viewModel_->didPressSendButtonWithCallQuality(static_cast<int>(ratingIndicator_->rating()),
                                                      textView_->text());
    }
}

void CallQualityViewController::joinCommunityAction() {
    openCommunityPage(communityPageURL_);
}

void CallQualityViewController::ratingChangeAction() {
    ratingLabel_->setText(textForCallQuality(ratingIndicator_->rating()));
}

void CallQualityViewController::keyPressEvent(QKeyEvent* event) {
    // Escape counts as the close button. It arrives here only when the focused child has not used
    // the key itself.
    if (event->key() == Qt::Key_Escape) {
        closeButtonAction();
        return;
    }
    ColoredView::keyPressEvent(event);
}

// Thank-you page.

CallQualityDoneViewController::CallQualityDoneViewController(QWidget* parent)
    : ColoredView(parent) {
    setObjectName(QStringLiteral("CallQualityDoneViewController"));
    setFixedWidth(kDoneWidth);
    titleLabel_ = plainLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = titleLabel_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleLabel_->setFont(titleFont);
    titleLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_ = plainLabel(this);
    messageLabel_->setObjectName(QStringLiteral("messageLabel"));
    messageLabel_->setAlignment(Qt::AlignCenter);
    doneButton_ = new HVNFlatButton(this);
    doneButton_->setObjectName(QStringLiteral("doneButton"));
    joinCommunityButton_ = new QPushButton(this);
    joinCommunityButton_->setObjectName(QStringLiteral("joinCommunityButton"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(titleLabel_);
    layout->addWidget(messageLabel_);
    layout->addWidget(doneButton_, 0, Qt::AlignHCenter);
    layout->addWidget(joinCommunityButton_);

    setBackgroundColor(Qt::white);
    setCornerRadius(8);
    styleBlueButton(*doneButton_);
    //% "Done"
    doneButton_->setText(qtTrId("FeedbackDoneDialog_DONE_Button_Text"));
    doneButton_->setMinimumSize(120, 32);
    //% "Thank you!"
    titleLabel_->setText(qtTrId("FeedbackDoneDialog_Caption_Text"));
    //% "Your feedback was sent. It helps us make calls better."
    messageLabel_->setText(qtTrId("FeedbackDoneDialog_Message_Text"));
    CallQualityViewController::setupJoinCommunityButton(*joinCommunityButton_);
    connect(doneButton_, &QPushButton::clicked, this, [this] { closeAction(); });
    connect(joinCommunityButton_, &QPushButton::clicked, this, [this] { joinCommunityAction(); });
    // The main view gives focus to the page; the proxy passes it on to Done, so the keyboard works
    // without a click first.
    setFocusProxy(doneButton_);
}

void CallQualityDoneViewController::closeAction() {
    if (delegate_) {
        delegate_->didCloseDoneDialog();
    }
}

void CallQualityDoneViewController::joinCommunityAction() {
    openCommunityPage(communityPageURL_);
}

void CallQualityDoneViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closeAction();
        return;
    }
    ColoredView::keyPressEvent(event);
}

// Main view.

CallQualityMainViewController::CallQualityMainViewController(QWidget* contentViewController,
                                                             QWidget* parent)
    : ColoredView(parent), content_(contentViewController) {
    setObjectName(QStringLiteral("CallQualityMainViewController"));
    setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.8));
    // The layout must exist before showContent(), which casts layout() to a grid.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showContent();
}

// Used for the first page and for each replacement. Reparenting gives this view ownership of the
// page.
void CallQualityMainViewController::showContent() {
    if (!content_) {
        return;
    }
    content_->setParent(this);
    static_cast<QGridLayout*>(layout())->addWidget(content_, 0, 0, Qt::AlignCenter);
    // Needed even for a page that was visible before, because setParent() hides a widget.
    content_->show();
    content_->setFocus(Qt::OtherFocusReason);
}

void CallQualityMainViewController::replaceContentViewController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    // On these early returns the passed page is neither shown nor given a new parent.
    if (!content_ || controller == nullptr || controller == content_) {
        return;
    }
    QWidget* old = content_;
    layout()->removeWidget(old);
    old->hide();
    // Later: the old page may be the one whose action led here.
    old->deleteLater();
    content_ = controller;
    showContent();
}

// Coordinator.

CallQualityCoordinator::CallQualityCoordinator(AppSettings* settings, QObject* parent)
    : QObject(parent), settings_(settings ? *settings : AppSettings::sharedInstance()) {}

CallQualityCoordinator::~CallQualityCoordinator() {
    // The pages point back to this object, so they go while it is still whole. If a parent widget
    // has already destroyed the main view, the pointer is null and the delete does nothing.
    delete mainViewController_.data();
}

ZVFeedbackManager* CallQualityCoordinator::feedbackManager() const {
    return static_cast<ZVFeedbackManager*>(feedbackManager_.data());
}

void CallQualityCoordinator::setFeedbackManager(ZVFeedbackManager* manager) {
    ORVO_DCHECK_GUI_THREAD();
    if (manager == feedbackManager()) {
        return;
    }
    feedbackManager_ = manager;
    // Once the thank-you page has replaced the survey and the survey is deleted, this pointer is
    // null and only the coordinator's own copy changes.
    if (surveyViewController_ && surveyViewController_->viewModel()) {
        surveyViewController_->viewModel()->setFeedbackManager(manager);
    }
}

// Starts a survey afresh and deletes the previous main view with its pages, so pointers to the old
// one become invalid.
CallQualityMainViewController* CallQualityCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    delete mainViewController_.data();
    auto* survey = new CallQualityViewController();
    auto model = std::make_unique<CallQualityViewModel>(settings_);
    // Passed twice: once as the interface to call and once as the QObject whose destruction tells
    // the model to stop calling it.
    model->setCoordinatorDelegate(this, this);
    model->setFeedbackManager(feedbackManager());
    // Copied at this point, so a number set on the coordinator later applies to the next survey,
    // whereas a new feedback manager is forwarded to the current one.
    model->setCallNumber(callNumber_);
    survey->setCommunityPageURL(settings_.communityPageURL());
    survey->setViewModel(std::move(model));
    surveyViewController_ = survey;
    mainViewController_ = new CallQualityMainViewController(survey);
    return mainViewController_;
}

void CallQualityCoordinator::showDoneDialog() {
    // The main view belongs to a widget tree the caller controls and may be gone by the time the
    // post completes.
    if (!mainViewController_) {
        return;
    }
    auto* done = new CallQualityDoneViewController();
    done->setDelegate(this);
    done->setCommunityPageURL(settings_.communityPageURL());
    mainViewController_->replaceContentViewController(done);
}

void CallQualityCoordinator::didSelectSendFeedback() {
    ORVO_DCHECK_GUI_THREAD();
    showDoneDialog();
}

void CallQualityCoordinator::didSelectClose() {
    ORVO_DCHECK_GUI_THREAD();
    tellClosed();
}

void CallQualityCoordinator::didCloseDoneDialog() {
    ORVO_DCHECK_GUI_THREAD();
    tellClosed();
}

// Only reports the end of the survey; the main view stays up until the delegate or the
// coordinator's owner removes it. The locked pointer keeps the delegate alive during the call, and
// an expired one is skipped.
void CallQualityCoordinator::tellClosed() {
    if (const auto delegate = delegate_.lock()) {
        delegate->didCloseCallQualityDialog();
    }
}

void CallQualityCoordinator::showErrorWithTitle(const QString& title, const QString& message) {
    ORVO_DCHECK_GUI_THREAD();
    AlertMessagesController::showAlertWithTitle(title, message, AlertHandler());
}

}  // namespace orvo
