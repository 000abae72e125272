/*
 * Builds the rows of the support page's feedback form: the head with its input fields, the tail
 * with the send controls, a row for a file to upload, a summary and a separator. The rows hold no
 * sending logic: setters write into their controls, and sending, attaching and removing are
 * reported to a delegate, or dropped when none is set. The constructors lay the controls out; the
 * head and the tail also need setupView, which supplies their texts and, in the head, the topic
 * menu. Labels with nothing to say are hidden so that they take no room.
 */
#include "Settings/HVNSupportSettingsCellViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

#include "App/Bridge/ZVFeedbackManager.h"
#include "Settings/HVNSupportSettingsViewModel.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNBorderedTextView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/UploadFileSize.h"
#include "UIControls/Utilities.h"
#include "UIControls/ZVCircularIndicator.h"
#include "ZVControls/ZVFlatButton.h"

namespace orvo {
namespace {

constexpr int kMargin = 16;

// Plain: file names and the feedback service's words reach these labels.
QLabel* wrappingLabel(QWidget* parent, bool bold = false) {
    auto* label = new QLabel(parent);
    // Left to itself, QLabel guesses whether a text is rich text; a file named "<b>a</b>.txt"
    // would then lose its tags and show in bold.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Wrapping labels take the panel's width, never more.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// The cell's content: a column with the page's margins.
QVBoxLayout* makeContent(SelfSizedTableCellView& cell, int top, int bottom) {
    auto* content = new QWidget(&cell);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kMargin, top, kMargin, bottom);
    column->setSpacing(4);
    cell.setContentView(content);
    return column;
}

// QString tells a null string from an empty one; the field is given the empty one, never null.
void setFieldText(HVNTextFieldView& field, const QString& text) {
    field.setText(text.isNull() ? QStringLiteral("") : text);
}

}  // namespace

// Head cell.

HVNSupportSettingsHeadCellView::HVNSupportSettingsHeadCellView(QWidget* parent)
    : SelfSizedTableCellView(parent) {
    // The row itself stays out of the focus order; the keyboard goes to the controls inside it.
    setFocusPolicy(Qt::NoFocus);
    QVBoxLayout* column = makeContent(*this, 12, 8);
    QWidget* content = contentView();
    feedbackLabel_ = wrappingLabel(content, true);
    topicTitleLabel_ = wrappingLabel(content);
    topicPopUpButtonView_ = new HVNPopUpButtonView(content);
    userNameTitleLabel_ = wrappingLabel(content);
    userNameTextField_ = new HVNTextFieldView(content);
    emailTitleLabel_ = wrappingLabel(content);
    emailTextField_ = new HVNTextFieldView(content);
    roomNumberTitleLabel_ = wrappingLabel(content);
    roomNumberTextField_ = new HVNTextFieldView(content);
    messageTitleLabel_ = wrappingLabel(content);
    messageTextView_ = new HVNBorderedTextView(content);
    messageTextView_->setFixedHeight(110);
    uploadFilesButton_ = new HVNFlatButton(content);
    uploadFilesButton_->setFixedHeight(28);
    uploadExplanationLabel_ = wrappingLabel(content);
    // Each field's error line, under it while there is an error.
    const auto errorLine = [content] {
        QLabel* label = wrappingLabel(content);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(redButtonColor().name()));
        label->hide();
        return label;
    };
    // One line for each field that can fail, handed to that field below and placed right under it
    // in the column. showError then only has to address the field.
    QLabel* userNameError = errorLine();
    QLabel* emailError = errorLine();
    QLabel* roomNumberError = errorLine();
    QLabel* messageError = errorLine();
    userNameTextField_->setErrorLabel(userNameError);
    emailTextField_->setErrorLabel(emailError);
    roomNumberTextField_->setErrorLabel(roomNumberError);
    messageTextView_->setErrorLabel(messageError);
    // The list gives the order from top to bottom, so a new control needs its place here as well
    // as its creation above.
    for (QWidget* w : std::initializer_list<QWidget*>{
             feedbackLabel_, topicTitleLabel_, topicPopUpButtonView_, userNameTitleLabel_,
             userNameTextField_, userNameError, emailTitleLabel_, emailTextField_, emailError,
             roomNumberTitleLabel_, roomNumberTextField_, roomNumberError, messageTitleLabel_,
             messageTextView_, messageError, uploadFilesButton_, uploadExplanationLabel_}) {
        // Clears any minimum width a control has set for itself, so that it does not hold the
        // panel wider than it should be.
        w->setMinimumWidth(0);
        column->addWidget(w);
    }
    // Index 1 is the place right after the section heading, which gets some extra room below it.
    // The index counts on the heading having been added first.
    column->insertSpacing(1, 6);
    QObject::connect(uploadFilesButton_, &QPushButton::clicked, this,
                     [this] { attachFilesToUploadAction(); });
}

// A tag without a topic gives an empty string, not null.
QString HVNSupportSettingsHeadCellView::localizedStringForTopicType(int tag) {
    switch (tag) {
        case HVNSupportTopicOther:
            //% "Other"
            return qtTrId("SupportSettingsTopic_Other_Text");
        case HVNSupportTopicAudioQuality:
            //% "Audio quality"
            return qtTrId("SupportSettingsTopic_AudioQuality_Text");
        case HVNSupportTopicVideoQuality:
            //% "Video quality"
            return qtTrId("SupportSettingsTopic_VideoQuality_Text");
        case HVNSupportTopicNetwork:
            //% "Network"
            return qtTrId("SupportSettingsTopic_Network_Text");
        case HVNSupportTopicDroppedCall:
            //% "Dropped call"
            return qtTrId("SupportSettingsTopic_DroppedCall_Text");
        case HVNSupportTopicScreenShare:
            //% "Screen share"
            return qtTrId("SupportSettingsTopic_ScreenShare_Text");
        default:
            return QStringLiteral("");
    }
}

// Call once the row is built. The steps depend on each other: the menu must be filled before a
// topic is chosen, and the labels need their texts before the accessible names are copied from
// them.
void HVNSupportSettingsHeadCellView::setupView() {
    topicPopUpButtonView_->setEdgeInsets(QMarginsF(8, 5, 8, 5));
    // The order of the menu's rows, given as topic tags: the first row carries tag 1 and the last
    // one tag 0. Both the titles and the item data below are made from this array, which keeps
    // them in step.
    const int order[] = {1, 2, 3, 4, 5, 0};
    QStringList titles;
    for (int tag : order) {
        titles << localizedStringForTopicType(tag);
    }
    topicPopUpButtonView_->populateWithValues(titles, qsizetype(-1));
    QComboBox* menu = topicPopUpButtonView_->popUpButton();
    // Stores each row's tag with it, so that topicType and setTopicType work by tag and not by
    // position. This expects the menu to hold the titles one for one, in the order given.
    for (int i = 0; i < menu->count(); ++i) {
        menu->setItemData(i, order[i]);
    }
    // Looks the row up by its stored tag, so it has to follow the loop above.
    setTopicType(HVNSupportTopicOther);
    //% "Topic"
    topicTitleLabel_->setText(qtTrId("SupportSettingsTopic_Hint"));
    //% "Message"
    messageTitleLabel_->setText(qtTrId("SupportSettingsFeedbackMessage_Text"));
    const std::pair<HVNTextFieldView*, QLabel*> fields[] = {
        {userNameTextField_, userNameTitleLabel_},
        {emailTextField_, emailTitleLabel_},
        {roomNumberTextField_, roomNumberTitleLabel_}};
    for (const auto& [field, label] : fields) {
        field->setTextFieldDelegate(this);
        field->setEdgeInsets(QMarginsF(8, 6, 8, 7));
        Q_UNUSED(label);
    }
    //% "Your name"
    userNameTitleLabel_->setText(qtTrId("SupportSettingsFeedbackUserName_Hint"));
    //% "Your e-mail address"
    emailTitleLabel_->setText(qtTrId("SupportSettingsFeedbackEmail_Hint"));
    //% "Room number (optional)"
    roomNumberTitleLabel_->setText(qtTrId("SupportSettingsFeedbackRoomNumber_Hint"));
    messageTextView_->setTextViewDelegate(this);
    // Tab moves on to the next control instead of typing a tab.
    messageTextView_->textView()->setTabChangesFocus(true);
    //% "Describe the problem"
    messageTextView_->setPlaceholder(qtTrId("SupportSettingsFeedbackMessage_Hint"));
    //% "Feedback"
    feedbackLabel_->setText(qtTrId("SupportSettingsFeedbackSection_Label_Text"));
    //% "Attach files"
    uploadFilesButton_->setText(qtTrId("SupportSettings_UploadFilesButton_Title"));
    StyleUtils::setupBorderedStyleForFlatButton(*uploadFilesButton_, QColor(), QColor());
    //% "Files up to %1 in all can be attached."
    uploadExplanationLabel_->setText(qtTrId("SupportSettings_UploadFilesInfo_Text")
                                         .arg(FormatUploadFileSize(kMaxFeedbackAttachmentSize)));

    // The names are copied from the labels as they are now, so the texts must be set first; a
    // label changed later would not carry over.
    topicPopUpButtonView_->setAccessibleName(topicTitleLabel_->text());
    // The view and the combo box inside it are separate widgets, so both are named.
    topicPopUpButtonView_->popUpButton()->setAccessibleName(topicTitleLabel_->text());
    userNameTextField_->textField()->setAccessibleName(userNameTitleLabel_->text());
    emailTextField_->textField()->setAccessibleName(emailTitleLabel_->text());
    roomNumberTextField_->textField()->setAccessibleName(roomNumberTitleLabel_->text());
    messageTextView_->textView()->setAccessibleName(messageTitleLabel_->text());
    uploadFilesButton_->setAccessibleName(uploadFilesButton_->text());
    uploadFilesButton_->setAccessibleDescription(uploadExplanationLabel_->text());
}

QString HVNSupportSettingsHeadCellView::userName() const {
    return userNameTextField_->text();
}
void HVNSupportSettingsHeadCellView::setUserName(const QString& text) {
    setFieldText(*userNameTextField_, text);
}
QString HVNSupportSettingsHeadCellView::email() const {
    return emailTextField_->text();
}
void HVNSupportSettingsHeadCellView::setEmail(const QString& text) {
    setFieldText(*emailTextField_, text);
}
QString HVNSupportSettingsHeadCellView::roomNumber() const {
    return roomNumberTextField_->text();
}
void HVNSupportSettingsHeadCellView::setRoomNumber(const QString& text) {
    setFieldText(*roomNumberTextField_, text);
}
QString HVNSupportSettingsHeadCellView::message() const {
    return messageTextView_->text();
}
void HVNSupportSettingsHeadCellView::setMessage(const QString& text) {
    messageTextView_->setText(text.isNull() ? QStringLiteral("") : text);
}

// Reads the tag stored with the current row. With no row chosen the data is invalid, and the topic
// counts as Other.
int HVNSupportSettingsHeadCellView::topicType() const {
    const QVariant tag = topicPopUpButtonView_->popUpButton()->currentData();
    return tag.isValid() ? tag.toInt() : HVNSupportTopicOther;
}

// A tag that no row carries makes findData return -1, and the choice stays as it was.
void HVNSupportSettingsHeadCellView::setTopicType(int tag) {
    QComboBox* menu = topicPopUpButtonView_->popUpButton();
    const int index = menu->findData(tag);
    if (index >= 0) {
        menu->setCurrentIndex(index);
    }
}

void HVNSupportSettingsHeadCellView::setUploadFilesButtonEnabled(bool enabled) {
    uploadFilesButton_->setEnabled(enabled);
}

bool HVNSupportSettingsHeadCellView::isUploadFilesButtonEnabled() const {
    return uploadFilesButton_->isEnabled();
}

// An unknown field type returns at once, without asking for a new layout; the others fall through
// to the geometry update at the end.
void HVNSupportSettingsHeadCellView::showError(const QString& error, int fieldType) {
    switch (fieldType) {
        case HVNSupportFieldUserName:
            userNameTextField_->setErrorMessage(error);
            break;
        case HVNSupportFieldEmail:
            emailTextField_->setErrorMessage(error);
            break;
        case HVNSupportFieldRoomNumber:
            roomNumberTextField_->setErrorMessage(error);
            break;
        case HVNSupportFieldMessage:
            messageTextView_->setErrorMessage(error);
            break;
        default:
            return;
    }
    // The error line changes the row's height.
    updateGeometry();
}

// Gathers the files and hands them to the delegate in one list. A file chooser, when set, takes
// the place of the dialog and gets the same host window.
void HVNSupportSettingsHeadCellView::attachFilesToUploadAction() {
    QWidget* host = window();
    QList<QUrl> urls;
    if (fileChooser_) {
        urls = fileChooser_(host);
    } else {
        QFileDialog dialog(host);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        // The dialog's accept button carries the same words as the button that opened it.
        dialog.setLabelText(QFileDialog::Accept, qtTrId("SupportSettings_UploadFilesButton_Title"));
        if (dialog.exec() == QDialog::Accepted) {
            urls = dialog.selectedUrls();
        }
    }
    // A cancelled dialog leaves the list empty, so the delegate never hears of an empty choice.
    if (urls.isEmpty() || !delegate_) {
        return;
    }
    delegate_->headerCellDidAcceptUploadFileURLs(this, urls);
    // Once the dialog is closed and the files are handed over, the window is brought to the front
    // again. It is looked up anew, not taken from host, as the delegate has run in between.
    if (QWidget* w = window()) {
        w->raise();
        w->activateWindow();
    }
}

void HVNSupportSettingsHeadCellView::showEvent(QShowEvent* event) {
    SelfSizedTableCellView::showEvent(event);
    // A showing by the program puts the cursor in the name field. One that comes from the window
    // system, such as a restore, leaves the focus where the user had it.
    if (!event->spontaneous()) {
        userNameTextField_->textField()->setFocus();
    }
}

// Tail cell.

HVNSupportSettingsTailCellView::HVNSupportSettingsTailCellView(QWidget* parent)
    : SelfSizedTableCellView(parent) {
    setFocusPolicy(Qt::NoFocus);
    QVBoxLayout* column = makeContent(*this, 8, 16);
    QWidget* content = contentView();
    attachLogFilesButton_ = new QCheckBox(content);
    // With the width ignored, a long translation cannot push the panel wider; the height stays
    // that of the control.
    attachLogFilesButton_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    supportLinkTitleLabel_ = wrappingLabel(content);
    supportLinkTextField_ = new QPushButton(content);
    supportLinkTextField_->setFlat(true);
    supportLinkTextField_->setCursor(Qt::PointingHandCursor);
    supportLinkTextField_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A flat button dressed as a link: left-aligned, without a border and in the link colour.
    supportLinkTextField_->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; border: none; color: %1; }")
            .arg(waterBlueColor().name()));
    sendingStatusLabel_ = wrappingLabel(content);
    auto* sendRow = new QHBoxLayout;
    sendButton_ = new zvcontrols::ZVFlatButton(content);
    sendButton_->setFixedHeight(32);
    sendButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sendButton_->setMinimumWidth(0);
    progressIndicator_ = new ZVCircularIndicator(content);
    progressIndicator_->setFixedSize(24, 24);
    // The indicator starts hidden, and a layout gives hidden widgets no room, so the send button
    // has the whole row until sending starts.
    progressIndicator_->setHidesWhenStopped(true);
    progressIndicator_->hide();
    sendRow->addWidget(sendButton_, 1);
    sendRow->addWidget(progressIndicator_);
    column->addWidget(attachLogFilesButton_);
    column->addSpacing(4);
    column->addWidget(supportLinkTitleLabel_);
    column->addWidget(supportLinkTextField_);
    column->addSpacing(8);
    column->addLayout(sendRow);
    column->addWidget(sendingStatusLabel_);
    QObject::connect(sendButton_, &QAbstractButton::clicked, this,
                     [this] { sendFeedbackAction(); });
    // The clicked signal comes from the user's clicks and not from setChecked, so
    // setLogFileAttachedOn does not report back to the delegate that a value has changed.
    QObject::connect(attachLogFilesButton_, &QAbstractButton::clicked, this,
                     [this] { attachLogFilesAction(); });
    QObject::connect(supportLinkTextField_, &QPushButton::clicked, this,
                     [this] { linkButtonAction(); });
}

void HVNSupportSettingsTailCellView::setClock(AppClock* clock) {
    progressIndicator_->setClock(clock);
}

void HVNSupportSettingsTailCellView::setupView() {
    StyleUtils::setupBlueStyleForFlatButton(*sendButton_);
    //% "Attach log files"
    attachLogFilesButton_->setText(qtTrId("SupportSettingsFeedbackAttachLogs_Label_Text"));
    //% "Send"
    sendButton_->setText(qtTrId("SupportSettingsSendFeedbackButton_Text"));
    //% "More help is on"
    supportLinkTitleLabel_->setText(qtTrId("SupportSettingsTechSupportLabel_I_Text"));
    //% "our support page"
    supportLinkTextField_->setText(qtTrId("SupportSettingsTechSupportLabel_II_Text"));
    // Takes the opacity from the button's present state, so a button disabled before this call
    // stays dimmed.
    sendButton_->setAlphaValue(sendButton_->isEnabled() ? 1.0 : 0.5);
    attachLogFilesButton_->setAccessibleName(attachLogFilesButton_->text());
    sendButton_->setAccessibleName(sendButton_->text());
    supportLinkTextField_->setAccessibleName(supportLinkTextField_->text());
    supportLinkTextField_->setAccessibleDescription(supportLinkTitleLabel_->text());
    // Its name is the outcome it shows, which a screen reader reads out.
    //% "Sending status"
    sendingStatusLabel_->setAccessibleDescription(
        qtTrId("SupportSettingsSendingStatus_Accessible_Name"));
    //% "Sending"
    progressIndicator_->setAccessibleName(qtTrId("SupportSettingsSending_Accessible_Name"));
}

void HVNSupportSettingsTailCellView::setLogFileAttachedOn(bool on) {
    attachLogFilesButton_->setChecked(on);
}

bool HVNSupportSettingsTailCellView::isLogFileAttachedOn() const {
    return attachLogFilesButton_->checkState() == Qt::Checked;
}

// An empty text hides the line, so the row closes up until there is an outcome to show.
void HVNSupportSettingsTailCellView::setSendingStatus(const QString& text) {
    sendingStatusLabel_->setText(text);
    sendingStatusLabel_->setVisible(!text.isEmpty());
}

QString HVNSupportSettingsTailCellView::sendingStatus() const {
    return sendingStatusLabel_->text();
}

// Sets the state and the look together: full opacity when enabled, half when not.
void HVNSupportSettingsTailCellView::setSendingButtonEnabled(bool enabled) {
    sendButton_->setEnabled(enabled);
    sendButton_->setAlphaValue(enabled ? 1.0 : 0.5);
}

bool HVNSupportSettingsTailCellView::isSendingButtonEnabled() const {
    return sendButton_->isEnabled();
}

double HVNSupportSettingsTailCellView::sendingButtonOpacity() const {
    return sendButton_->alphaValue();
}

// Blocks a second send while one is running. Only the enabled state changes here; the opacity
// stays as it was last set.
void HVNSupportSettingsTailCellView::startProgressAnimation() {
    progressIndicator_->start();
    sendButton_->setEnabled(false);
}

// Enables the button whatever its state was before the start. A caller that wants it disabled must
// call setSendingButtonEnabled(false) after this, not before.
void HVNSupportSettingsTailCellView::stopProgressAnimation() {
    progressIndicator_->stop();
    sendButton_->setEnabled(true);
}

bool HVNSupportSettingsTailCellView::isProgressAnimating() const {
    return progressIndicator_->isAnimating();
}

void HVNSupportSettingsTailCellView::sendFeedbackAction() {
    if (delegate_) {
        delegate_->tailCellDidRequestSendFeedback(this);
    }
}

void HVNSupportSettingsTailCellView::attachLogFilesAction() {
    if (delegate_) {
        // Qt switches the box before it emits clicked, so the state read here is already the new
        // one.
        delegate_->tailCellDidChangeLogFileAttachedOn(this, isLogFileAttachedOn());
    }
}

void HVNSupportSettingsTailCellView::linkButtonAction() {
    // A default-constructed QUrl is not valid, so the link does nothing until an address is set.
    if (supportURL_.isValid()) {
        QDesktopServices::openUrl(supportURL_);
    }
}

// File cell.

HVNSupportSettingsFileToUploadCellView::HVNSupportSettingsFileToUploadCellView(QWidget* parent)
    : SelfSizedTableCellView(parent),
      normalBackgroundColor_(lightDimGrayColor()),
      errorBackgroundColor_(lightRedColor()) {
    setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(this);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(kMargin, 2, kMargin, 2);
    backgroundView_ = new ColoredView(content);
    backgroundView_->setCornerRadius(4);
    outer->addWidget(backgroundView_);
    auto* row = new QHBoxLayout(backgroundView_);
    row->setContentsMargins(8, 4, 4, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    fileNameLabel_ = wrappingLabel(backgroundView_);
    fileNameLabel_->setTextFormat(Qt::PlainText);
    errorLabel_ = wrappingLabel(backgroundView_);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(redButtonColor().name()));
    infoLabel_ = wrappingLabel(backgroundView_);
    infoLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(steelColor().name()));
    progressIndicator_ = new QProgressBar(backgroundView_);
    // Counts in thousandths, which lets the bar take a fractional progress as a whole number.
    progressIndicator_->setRange(0, 1000);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setFixedHeight(4);
    progressIndicator_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(fileNameLabel_);
    texts->addWidget(errorLabel_);
    texts->addWidget(infoLabel_);
    texts->addWidget(progressIndicator_);
    // The cross says nothing to a screen reader, hence the accessible name below.
    removeButton_ = new QPushButton(QStringLiteral("\u00d7"), backgroundView_);
    removeButton_->setFlat(true);
    removeButton_->setFixedSize(24, 24);
    //% "Remove file"
    removeButton_->setAccessibleName(qtTrId("SupportSettings_RemoveFile_Accessible_Name"));
    // The texts get all the spare width. The button keeps to the top, beside the first line, when
    // a long file name wraps.
    row->addLayout(texts, 1);
    row->addWidget(removeButton_, 0, Qt::AlignTop);
    setContentView(content);
    QObject::connect(removeButton_, &QPushButton::clicked, this, [this] { removeCellAction(); });
    // Brings the labels and the background in line with the starting values, so the row looks
    // right before its first update. It needs the controls made above.
    validateUI();
}

void HVNSupportSettingsFileToUploadCellView::setFileName(const QString& name) {
    // An unchanged name is skipped, but a null one goes through even when the stored name is null
    // or empty, so the label is then written again.
    if (name == fileName_ && !name.isNull()) {
        return;
    }
    fileName_ = name;
    fileNameLabel_->setText(name.isNull() ? QStringLiteral("") : name);
    fileNameLabel_->setAccessibleName(fileNameLabel_->text());
}

// Takes one update of the upload's state and redraws only if something has changed. The progress
// is a fraction: 0 is an empty bar and 1 a full one.
void HVNSupportSettingsFileToUploadCellView::validateWithProgress(double progress,
                                                                  const QString& infoString,
                                                                  const QString& errorString,
                                                                  unsigned errorReason) {
    bool changed = false;
    // Compared with the last value accepted, not the last one given, so small steps add up. With
    // 0.5 stored, 0.505 is dropped and 0.5 kept; a following 0.512 differs by 0.012 and is taken.
    if (std::abs(progress - progress_) >= 0.01) {
        progress_ = progress;
        // Maps the fraction onto the bar's range, rounding to the nearest step: 0.512 gives 0 +
        // 1000 * 0.512 = 512.
        progressIndicator_->setValue(static_cast<int>(std::lround(
            progressIndicator_->minimum() +
            (progressIndicator_->maximum() - progressIndicator_->minimum()) * progress)));
        changed = true;
    }
    // A null text never counts as equal.
    if (errorString.isNull() || errorString != errorString_) {
        errorString_ = errorString;
        errorLabel_->setText(errorString.isNull() ? QStringLiteral("") : errorString);
        changed = true;
    }
    // Writing the empty text wipes the blank that validateUI keeps in this label; marking the
    // change makes validateUI put it back.
    if (infoString.isNull() || infoString != infoString_) {
        infoString_ = infoString;
        infoLabel_->setText(infoString.isNull() ? QStringLiteral("") : infoString);
        changed = true;
    }
    // Stored before validateUI runs, since that picks the background by it.
    errorReason_ = errorReason;
    if (changed) {
        validateUI();
    }
}

// Derives what is visible from the stored values. The error line follows the error text and the
// background the reason, independently of each other. With an error text, no info and a reason of
// 2, the row shows the name and the error on the error colour, without info line or bar.
void HVNSupportSettingsFileToUploadCellView::validateUI() {
    errorLabel_->setHidden(errorString_.isEmpty());
    backgroundView_->setBackgroundColor(errorReason_ != 0 ? errorBackgroundColor_
                                                          : normalBackgroundColor_);
    // The blank goes into the label only; infoString_ stays empty, so later updates still compare
    // with the text that was given.
    if (infoString_.isEmpty() && errorString_.isEmpty()) {
        // One line of height, though there is nothing to say yet.
        infoLabel_->setText(QStringLiteral(" "));
        infoLabel_->setHidden(false);
    } else {
        infoLabel_->setHidden(infoString_.isEmpty());
    }
    // An error text hides the bar however far the upload got. Without one, the bar appears from a
    // progress of 0.001 on.
    progressIndicator_->setHidden(!errorString_.isEmpty() || progress_ < 0.001);
}

QColor HVNSupportSettingsFileToUploadCellView::backgroundColor() const {
    return backgroundView_->backgroundColor();
}

void HVNSupportSettingsFileToUploadCellView::removeCellAction() {
    if (delegate_) {
        // The row passes itself along, which tells the delegate which file is meant.
        delegate_->fileCellDidReceiveRemoveRequest(this);
    }
}

// Summary cell.

HVNSupportSettingsSummaryCellView::HVNSupportSettingsSummaryCellView(QWidget* parent)
    : SelfSizedTableCellView(parent) {
    // No margins above or below, so with both labels hidden the column adds no height of its own.
    QVBoxLayout* column = makeContent(*this, 0, 0);
    infoLabel_ = wrappingLabel(contentView());
    errorLabel_ = wrappingLabel(contentView());
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(redButtonColor().name()));
    column->addWidget(infoLabel_);
    column->addWidget(errorLabel_);
    // Both setters run once with a null text, which leaves the two labels empty and hidden from
    // the start.
    setInfoString({});
    setErrorString({});
}

void HVNSupportSettingsSummaryCellView::setInfoString(const QString& text) {
    infoLabel_->setText(text.isNull() ? QStringLiteral("") : text);
    // Decided by the label's own text, after null has become empty, so null and empty both hide
    // the line.
    infoLabel_->setHidden(infoLabel_->text().isEmpty());
}

QString HVNSupportSettingsSummaryCellView::infoString() const {
    return infoLabel_->text();
}

void HVNSupportSettingsSummaryCellView::setErrorString(const QString& text) {
    errorLabel_->setText(text.isNull() ? QStringLiteral("") : text);
    errorLabel_->setHidden(errorLabel_->text().isEmpty());
    // The accessible name follows the error, so a screen reader does not keep an earlier one.
    errorLabel_->setAccessibleName(errorLabel_->text());
}

QString HVNSupportSettingsSummaryCellView::errorString() const {
    return errorLabel_->text();
}

// Separator cell.

HVNSupportSettingsSeparatorCellView::HVNSupportSettingsSeparatorCellView(QWidget* parent)
    : SelfSizedTableCellView(parent) {
    // Six pixels above and below the one-pixel line make the column 13 pixels high, while the side
    // margins keep the line in step with the other rows.
    QVBoxLayout* column = makeContent(*this, 6, 6);
    auto* line = new ColoredView(contentView());
    line->setBackgroundColor(labelDarkTextColor());
    line->setFixedHeight(1);
    column->addWidget(line);
}

}  // namespace orvo
