/*
 * Builds the form for joining a meeting and connects it to its view model and to the rest of the
 * application. User actions go from the widgets to the model, and the view's setters and show
 * methods put state back into the widgets. The coordinator creates model and view as a pair, hands
 * the model its services and then tells it that the view is loaded. Incoming application events
 * reach the model through the current view, while the model's requests to the application leave
 * through a delegate that is locked for each call. A launch request that arrives before there is a
 * view waits in the coordinator until one is created.
 */
#include "SignIn/HVNLoginCoordinator.h"

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVSipAddress.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/HVNRegistrationStatusInfo.h"

#include "UIControls/PlainText.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/StringHelpers.h"
#include "UIControls/Utilities.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvo {

namespace {

// The title names what the next press will do, not the present state: while the preview is open
// the button offers to hide it.
QString previewButtonTitleForState(bool open) {
    if (open) {
        //% "Hide devices"
        return qtTrId("DeviceSettingsHideDevices_Label_Text");
    }
    //% "Check devices"
    return qtTrId("DeviceSettingsCheckDevices_Label_Text");
}

QString pinPlaceholder() {
    //% "Meeting PIN"
    return qtTrId("DialView_SecurePIN_Hint");
}

// An absent message and a blank one are treated alike: the label is hidden and its old text is
// dropped. A message of two spaces therefore shows nothing.
void showMessage(QLabel* label, const std::optional<QString>& message) {
    const bool shown = message && !IsBlankString(*message);
    label->setText(shown ? *message : QString());
    label->setVisible(shown);
}

}  // namespace

HVNLoginViewController::HVNLoginViewController(HVNLoginViewModel* model, AppSettings& settings,
                                               QWidget* parent)
    : QWidget(parent),
      model_(model),
      userNameField_(new QLineEdit(this)),
      userNameError_(new QLabel(this)),
      addressCombo_(new QComboBox(this)),
      address_(nullptr),
      addressError_(new QLabel(this)),
      pinField_(new QLineEdit(this)),
      pinError_(new QLabel(this)),
      showHidePin_(new QPushButton(this)),
      audioMuted_(new QCheckBox(this)),
      videoMuted_(new QCheckBox(this)),
      join_(new QPushButton(this)),
      audioCall_(new QPushButton(this)),
      shareScreen_(new QPushButton(this)),
      preview_(new QPushButton(this)),
      settings_(new QPushButton(this)),
      registration_(new QPushButton(this)),
      registrationInfo_(new QLabel(this)),
      registrationSign_(new QLabel(this)),
      manage_(new QPushButton(this)),
      clipboard_(new QPushButton(this)),
      logo_(new QLabel(this)),
      copyright_(new QLabel(this)),
      terms_(new QPushButton(this)),
      version_(new QLabel(this)) {
    // An editable list of the recent addresses: typing never adds to it.
    addressCombo_->setEditable(true);
    addressCombo_->setInsertPolicy(QComboBox::NoInsert);
    addressCombo_->setMaxVisibleItems(10);
    // A combo box has a line edit only while it is editable, so setEditable(true) must come before
    // this. The combo box owns the line edit; address_ merely points to it.
    address_ = addressCombo_->lineEdit();
    //% "Recent meeting addresses"
    addressCombo_->setAccessibleName(qtTrId("DialView_RecentAddresses_AccessibleName"));
    // With a default registrar domain of example.com the hint reads "@example.com"; without one it
    // is just "@".
    addressPlaceholder_ = QStringLiteral("@%1").arg(
        HVNCoreConfig::defaultRegistrarDomain(settings).value_or(QString()));
    // The view owns the model from here on, so deleting the view deletes the model as well. The
    // model must not be deleted separately or outlive its view.
    model_->setParent(this);
    model_->setViewDelegate(this);
    //% "Your name"
    userNameField_->setPlaceholderText(qtTrId("DialView_YourName_Hint"));
    //% "Your name"
    userNameField_->setAccessibleName(qtTrId("DialView_YourName_Label_Text"));
    address_->setPlaceholderText(addressPlaceholder_);
    //% "Meeting address"
    address_->setAccessibleName(qtTrId("DialView_Address_Placeholder"));
    pinField_->setPlaceholderText(pinPlaceholder());
    //% "Meeting PIN"
    pinField_->setAccessibleName(qtTrId("DialView_SecurePIN_Label_Text"));
    //% "Show PIN"
    showHidePin_->setText(qtTrId("DialView_ShowPIN_Button"));
    showHidePin_->setCheckable(true);
    //% "Join with microphone muted"
    audioMuted_->setText(qtTrId("DialView_Join_Audio_Muted_Title"));
    //% "Join with camera off"
    videoMuted_->setText(qtTrId("DialView_Join_Video_Muted_Title"));
    // The window's content is dark: the boxes' titles are light on it.
    for (QCheckBox* box : {audioMuted_, videoMuted_}) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, QColor(0xE4, 0xE6, 0xEA));
        box->setPalette(palette);
    }
    //% "Join"
    join_->setText(qtTrId("DialView_Join_Button"));
    //% "Audio call"
    audioCall_->setText(qtTrId("AudioCall_Label_Text"));
    //% "Share screen"
    shareScreen_->setText(qtTrId("DialShareScreenButton_Text"));
    preview_->setText(previewButtonTitleForState(false));
    //% "Settings"
    settings_->setText(qtTrId("DialView_Settings_Button"));
    //% "Manage"
    manage_->setText(qtTrId("Login_Manage_Button_Title"));
    // account_ is still empty here, so the button gets its "Copy" title and no tooltip.
    showAccountCopied(false);
    for (QLabel* label : {userNameError_, addressError_, pinError_, registrationSign_}) {
        label->setVisible(false);
    }
    // By default a QLabel guesses the format and would render text that looks like markup. These
    // labels show messages and account text, which must appear letter for letter.
    for (QLabel* label : {userNameError_, addressError_, pinError_, registrationInfo_}) {
        label->setTextFormat(Qt::PlainText);
    }
    manage_->setVisible(false);
    clipboard_->setVisible(false);
    logo_->setPixmap(hvnImageNamed(QStringLiteral("OrvoLogo")).pixmap(QSize(48, 48)));
    logo_->setAlignment(Qt::AlignCenter);
    //% "Orvo"
    logo_->setAccessibleName(qtTrId("DialView_Logo_AccessibleName"));
    //% "© Zelvane. All rights reserved."
    copyright_->setText(qtTrId("CopyRight_Company_All_Rights_Reserved"));
    //% "Terms of use"
    terms_->setText(qtTrId("CopyRight_Terms_And_Conditions"));
    terms_->setFlat(true);
    {
        QPalette palette = terms_->palette();
        palette.setColor(QPalette::ButtonText, waterBlueColor());
        terms_->setPalette(palette);
    }
    // Only a web page is opened; without one the link is left out.
    const QUrl termsPage(settings.stringForKey(QString::fromLatin1(kTermsPageURLKey))
                             .value_or(QString()));
    // The host is checked as well as the scheme. A mailto or file URL fails on its scheme, and an
    // https URL that names no host fails too.
    const bool web = termsPage.isValid() && !termsPage.host().isEmpty() &&
                     (termsPage.scheme() == QLatin1String("https") ||
                      termsPage.scheme() == QLatin1String("http"));
    terms_->setVisible(web);
    // A rejected page is stored as an empty URL, which is not valid, so
    // termsAndConditionDidClicked opens nothing for it.
    termsPage_ = web ? termsPage : QUrl();
    version_->setText(bundleShortVersionString());
    for (QLabel* label : {copyright_, version_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        // Light on the window's dark content, as the boxes' titles.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0xE4, 0xE6, 0xEA));
        label->setPalette(palette);
    }
    toogleVisiblityButtonState(false);
    // Starts in the signed-out state. This call also gives the registration button its first title
    // and tooltip, which are not set anywhere above.
    showRegistration(QString(), false, false);
    auto* layout = new QVBoxLayout(this);
    // The order of this list is the order on screen, from top to bottom. Each error label follows
    // its field; hidden widgets take no room in the layout.
    for (QWidget* w : std::initializer_list<QWidget*>{
             logo_, userNameField_, userNameError_, addressCombo_, addressError_, pinField_,
             pinError_, showHidePin_, audioMuted_, videoMuted_, join_, audioCall_, shareScreen_,
             preview_, registrationSign_, registrationInfo_, manage_, clipboard_, registration_,
             settings_}) {
        layout->addWidget(w);
    }
    layout->addStretch();
    for (QWidget* w : std::initializer_list<QWidget*>{copyright_, terms_, version_}) {
        layout->addWidget(w, 0, Qt::AlignHCenter);
    }
    setTabOrder(userNameField_, addressCombo_);
    setTabOrder(addressCombo_, pinField_);
    // activated reports a choice made by the user, not an index set by code. That is why
    // selectAddressAtIndex has to fill in the PIN itself.
    connect(addressCombo_, qOverload<int>(&QComboBox::activated), this,
            &HVNLoginViewController::comboBoxSelectionDidChange);
    connect(terms_, &QPushButton::clicked, this,
            &HVNLoginViewController::termsAndConditionDidClicked);
    connect(join_, &QPushButton::clicked, this, [this] {
        model_->audioOnly = false;
        model_->callMode = 0;
        joinPressed();
    });
    connect(audioCall_, &QPushButton::clicked, this, [this] {
        model_->audioOnly = true;
        model_->callMode = 0;
        joinPressed();
    });
    connect(shareScreen_, &QPushButton::clicked, this, [this] {
        model_->callMode = 1;
        joinPressed();
    });
    // Return joins at once, while editingFinished also covers leaving a field by focus. On Return,
    // returnPressed is emitted before editingFinished, so joinPressed runs before leaveField has
    // trimmed anything.
    for (QLineEdit* field : {userNameField_, address_, pinField_}) {
        connect(field, &QLineEdit::returnPressed, this, &HVNLoginViewController::joinPressed);
        connect(field, &QLineEdit::editingFinished, this, [this, field] { leaveField(field); });
    }
    // Any edit of the address clears the PIN.
    connect(address_, &QLineEdit::textEdited, pinField_, &QLineEdit::clear);
    // textEdited follows the user's typing only; setText and clear do not emit it. An address set
    // by code therefore keeps the PIN, and a PIN filled in from a recent entry is not validated
    // through this connection.
    connect(pinField_, &QLineEdit::textEdited, model_, &HVNLoginViewModel::validatePINFromUserInput);
    connect(showHidePin_, &QPushButton::clicked, model_,
            &HVNLoginViewModel::didToogleVisiblityOfSecurityPin);
    // clicked is used because setChecked does not emit it. setJoinWithAudioMutedState and
    // setJoinWithVideoMutedState can thus update the boxes without the change being reported back
    // to the model.
    connect(audioMuted_, &QCheckBox::clicked, model_,
            &HVNLoginViewModel::didToogleJoinWithAudioMutedButton);
    connect(videoMuted_, &QCheckBox::clicked, model_,
            &HVNLoginViewModel::didToogleJoinWithVideoMutedButton);
    connect(preview_, &QPushButton::clicked, this, &HVNLoginViewController::previewPressed);
    connect(settings_, &QPushButton::clicked, model_, &HVNLoginViewModel::didPressSettingsButton);
    connect(registration_, &QPushButton::clicked, model_,
            &HVNLoginViewModel::didSelectRegistrationButton);
    connect(manage_, &QPushButton::clicked, model_, &HVNLoginViewModel::didSelectManageButton);
    connect(clipboard_, &QPushButton::clicked, model_,
            &HVNLoginViewModel::didSelectClipboardButton);
}

// Runs when editing of one of the three text fields ends. It writes the trimmed text back and has
// the model validate that same text, so the field and the check agree.
void HVNLoginViewController::leaveField(QLineEdit* field) {
    const QString trimmed = field->text().trimmed();
    // setText moves the cursor to the end and clears the undo history, so it is called only when
    // trimming changed something.
    if (trimmed != field->text()) {
        field->setText(trimmed);
    }
    // Only the name, address and PIN fields are connected to this method, which is why the last
    // branch can take the field to be the PIN.
    if (field == userNameField_) {
        model_->validateUserNameUserInput(trimmed);
    } else if (field == address_) {
        model_->validateCallAddressUserInput(trimmed);
    } else {
        model_->validatePINFromUserInput(trimmed);
    }
}

// The common end of the join buttons and the Return key. It trims the fields itself, as leaveField
// may not have run yet.
void HVNLoginViewController::joinPressed() {
    // Editing ends first: the field being edited is trimmed.
    for (QLineEdit* field : {userNameField_, address_, pinField_}) {
        const QString trimmed = field->text().trimmed();
        if (trimmed != field->text()) {
            field->setText(trimmed);
        }
    }
    // The model must hold the final field values before didPressJoinMeetingButton, which is given
    // no arguments.
    model_->userName = userNameField_->text();
    model_->address = address_->text();
    model_->securityPin = pinField_->text();
    model_->didPressJoinMeetingButton();
}

// Hiding takes effect at once. Showing has to be granted first, so the title and previewVisible_
// change only in the callback.
void HVNLoginViewController::previewPressed() {
    if (previewVisible_) {
        previewVisible_ = false;
        preview_->setText(previewButtonTitleForState(false));
        model_->didPressHidePreviewButton();
        return;
    }
    // The callback holds the view through a QPointer, because the view may have been deleted by
    // the time the answer comes.
    model_->didPressShowPreviewButtonHandler([self = QPointer<HVNLoginViewController>(this)](
                                                 bool granted) {
        if (!self) {
            return;
        }
        if (granted) {
            self->preview_->setText(previewButtonTitleForState(true));
        }
        // A refusal leaves this false and the title at "Check devices", so the next press asks
        // again instead of hiding.
        self->previewVisible_ = granted;
    });
}

// Closes an open preview just as a press on the button would. With no preview open it does
// nothing, so the model is not told to hide twice.
void HVNLoginViewController::resetUI() {
    if (previewVisible_) {
        previewVisible_ = false;
        preview_->setText(previewButtonTitleForState(false));
        model_->didPressHidePreviewButton();
    }
}

QString HVNLoginViewController::userNameText() const {
    return userNameField_->text();
}

// An empty field is returned as no PIN at all, so callers need not tell an empty string from a
// missing one.
std::optional<QString> HVNLoginViewController::securityPinText() const {
    const QString text = pinField_->text();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A blank text leaves the field as it is; its placeholder shows when empty.
void HVNLoginViewController::setUserNameText(const QString& text) {
    if (!IsBlankString(text)) {
        userNameField_->setText(text);
    }
}

void HVNLoginViewController::setAddressText(const QString& text) {
    if (!IsBlankString(text)) {
        address_->setText(text);
    }
}

// An absent or blank PIN leaves the field as it is, so this method can't be used to clear it.
// showPinOfEntry clears the field directly for that reason.
void HVNLoginViewController::setSecurityPinText(const std::optional<QString>& text) {
    if (text && !IsBlankString(*text)) {
        pinField_->setText(*text);
    }
}

void HVNLoginViewController::setCallMode(int callMode, bool audioOnly) {
    callMode_ = callMode;
    audioOnly_ = audioOnly;
}

// Rebuilds the recent addresses while keeping what the user has typed. Clearing and refilling an
// editable combo box also rewrites its line edit, so the text is saved first and restored last.
void HVNLoginViewController::reloadAddressComboBox() {
    const QString typed = address_->text();
    const QSignalBlocker blocker(addressCombo_);
    addressCombo_->clear();
    const int count = model_->numberOfAddressInfos();
    for (int index = 0; index < count; ++index) {
        const auto info = model_->addressInfoAtIndex(index);
        // A missing entry still gets an empty row. Row numbers must equal the model's indexes,
        // because showPinOfEntry looks up the model by row.
        addressCombo_->addItem(info ? info->address : QString());
    }
    // Adding the first item to an empty combo box selects it. The selection is undone before the
    // text is restored, since changing the index would overwrite the text.
    addressCombo_->setCurrentIndex(-1);
    address_->setText(typed);
}

void HVNLoginViewController::selectAddressAtIndex(qint64 index) {
    // The range is checked in 64 bits before the cast to int. With three entries, 0 to 2 are
    // accepted, while -1 and 3 leave everything unchanged.
    if (index < 0 || index >= addressCombo_->count()) {
        return;
    }
    {
        const QSignalBlocker blocker(addressCombo_);
        addressCombo_->setCurrentIndex(static_cast<int>(index));
    }
    // The new index has already put the address into the line edit; this adds the PIN that belongs
    // to it.
    showPinOfEntry(index);
}

// Fills in the PIN of the selected entry if the model has one by now, without overwriting a PIN
// already in the field.
void HVNLoginViewController::refreshSelectedAddressPin() {
    const int index = addressCombo_->currentIndex();
    // Typing does not change the current index, so the text is compared as well. If "room1" was
    // picked and then edited to "room12", the index still points to "room1" but its PIN must not
    // be used.
    if (index >= 0 && address_->text() == addressCombo_->itemText(index) &&
        pinField_->text().isEmpty()) {
        showPinOfEntry(index);
    }
}

void HVNLoginViewController::showPinOfEntry(qint64 index) {
    // Cleared first, so that the PIN of the previously chosen address can't stay beside the new
    // one when this entry has no PIN.
    pinField_->clear();
    const auto info = model_->addressInfoAtIndex(index);
    if (info && info->pinCode && !info->pinCode->isEmpty()) {
        pinField_->setText(*info->pinCode);
    } else {
        pinField_->setPlaceholderText(pinPlaceholder());
    }
}

// Handles a pick from the list. The address is validated right away, without waiting for the field
// to lose focus.
void HVNLoginViewController::comboBoxSelectionDidChange(int index) {
    ORVO_APP_LOG(6, QString::number(index));
    showPinOfEntry(index);
    const auto info = model_->addressInfoAtIndex(index);
    if (info && !info->address.isEmpty()) {
        model_->validateCallAddressUserInput(info->address);
    }
}

void HVNLoginViewController::termsAndConditionDidClicked() {
    if (termsPage_.isValid()) {
        QDesktopServices::openUrl(termsPage_);
    }
}

void HVNLoginViewController::setJoinMeetingButtonEnabled(bool enabled) {
    for (QPushButton* button : {join_, audioCall_, shareScreen_}) {
        button->setEnabled(enabled);
    }
}

void HVNLoginViewController::enablePreviewButton(bool enabled) {
    preview_->setEnabled(enabled);
}

// The button's checked state and the field's echo mode are set together, so the button can't say
// one thing and the field show another.
void HVNLoginViewController::toogleVisiblityButtonState(bool visible) {
    showHidePin_->setChecked(visible);
    pinField_->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
}

void HVNLoginViewController::makeFirstResponder() {
    userNameField_->setFocus(Qt::OtherFocusReason);
}

void HVNLoginViewController::setUserNameTextFieldEnabled(bool enabled) {
    userNameField_->setEnabled(enabled);
}

void HVNLoginViewController::startRegistrationAnimation() {
    registrationAnimating_ = true;
}

void HVNLoginViewController::stopRegistrationAnimation() {
    registrationAnimating_ = false;
}

// `state` names the registration for the sign and the sign-in button's tip.
void HVNLoginViewController::showRegistration(const QString& text, bool error, bool registered,
                                              const QString& state) {
    // Besides the bar's text, the two flags choose the extras: an error brings its sign and the
    // Manage button, a registration brings its sign and the Copy button. With both false, as when
    // signed out or signing in, neither appears.
    registrationInfo_->setText(text);
    QPalette palette = registrationInfo_->palette();
    palette.setColor(QPalette::WindowText, error ? redButtonColor() : QColor(0x2D, 0x2D, 0x2D));
    // The bar's light ground under its dark text; none while it says nothing.
    palette.setColor(QPalette::Window, error ? QColor(0xFF, 0xF3, 0xF3) : QColor(0xF5, 0xF6, 0xF7));
    registrationInfo_->setPalette(palette);
    registrationInfo_->setAutoFillBackground(!text.isEmpty());
    registrationSign_->setVisible(error || registered);
    if (error || registered) {
        // Error takes precedence over registered when choosing the picture, as it does for the
        // colours above.
        const QString sign = error ? QStringLiteral("Error_sign_in")
                                   : QStringLiteral("Complete_sign_in");
        registrationSign_->setPixmap(hvnImageNamed(sign).pixmap(QSize(16, 16)));
        registrationSign_->setObjectName(sign);
    }
    // Emptied together with the tooltip when the sign is hidden, so that no description of an
    // earlier state remains on it.
    registrationSign_->setAccessibleName(error || registered ? state : QString());
    registrationSign_->setToolTip(error || registered ? plainToolTip(state) : QString());
    if (registered) {
        //% "Manage"
        registration_->setText(qtTrId("Login_Manage_Button_Title"));
    } else {
        //% "Sign in"
        registration_->setText(qtTrId("DialView_Registration_Button"));
    }
    // Not registered: what the button is for.
    registration_->setToolTip(
        state.isEmpty()
            ? HVNRegistrationStatusInfo::makeWithWithIdentifier(HVNRegistrationStatusNotRegistered)
                  .localizedDescription()
            : plainToolTip(state));
    manage_->setVisible(error);
    clipboard_->setVisible(registered);
    // The account is forgotten as soon as the state is anything but registered. It must be cleared
    // before showAccountCopied, which builds the tooltip from it.
    if (!registered) {
        account_.clear();
        showAccountCopied(false);
    }
}

// Switches the copy button between its two titles. The tooltip is built from account_ at the time
// of the call, so this has to be called again whenever account_ changes.
void HVNLoginViewController::showAccountCopied(bool copied) {
    if (copied) {
        //% "Copied"
        clipboard_->setText(qtTrId("Login_Copy_Button_Copied_Title"));
        //% "%1 copied to the clipboard"
        //: %1 the registered account's address
        clipboard_->setToolTip(
            plainToolTip(qtTrId("Login_Copy_Button_Copied_ToolTip").arg(account_)));
    } else {
        //% "Copy"
        clipboard_->setText(qtTrId("Login_Copy_Button_Title"));
        //% "Copy %1 to the clipboard"
        //: %1 the registered account's address
        clipboard_->setToolTip(account_.isEmpty()
                                   ? QString()
                                   : plainToolTip(qtTrId("Login_Copy_Button_ToolTip").arg(account_)));
    }
}

void HVNLoginViewController::showNotRegisteredState() {
    stopRegistrationAnimation();
    showRegistration(QString(), false, false);
}

// The bar says whether the user is signing in or the account is still being fetched. The sign-in
// button's tooltip gives the registering status in both cases.
void HVNLoginViewController::showRegisteringState(bool manual) {
    startRegistrationAnimation();
    //% "Signing in…"
    const QString signingIn = qtTrId("Login_Screen_Manual_Registration");
    //% "Getting your account…"
    const QString provisioning = qtTrId("Login_Screen_Provisioning_Registration");
    showRegistration(manual ? signingIn : provisioning, false, false,
                     HVNRegistrationStatusInfo::makeWithWithIdentifier(
                         HVNRegistrationStatusRegistering)
                         .localizedStatus());
    // This must follow showRegistration, which has just set the dark text colour. Starting from
    // the label's current palette keeps the background chosen there.
    QPalette palette = registrationInfo_->palette();
    palette.setColor(QPalette::WindowText, blueButtonColor());
    registrationInfo_->setPalette(palette);
}

void HVNLoginViewController::showRegisteredState(const QString& accountText) {
    stopRegistrationAnimation();
    // With an account the state joins both parts: the status "Registered" and the account "room1"
    // give "Registered: room1". Without one it is the status alone, so no colon is left dangling.
    const QString registered =
        HVNRegistrationStatusInfo::makeWithWithIdentifier(HVNRegistrationStatusRegistered)
            .localizedStatus();
    //% "%1: %2"
    //: %1 the registration state, %2 the registered account's address
    const QString state = accountText.isEmpty()
                              ? registered
                              : qtTrId("Login_Registration_State_Account_Text")
                                    .arg(registered, accountText);
    showRegistration(accountText, false, true, state);
    // showRegistration does not set account_, so it is stored here, and only then is the copy
    // button redone. That also turns a "Copied" left from earlier back into "Copy".
    account_ = accountText;
    showAccountCopied(false);
}

// The bar shows its own text, not the argument.
void HVNLoginViewController::showErrorState(const QString&) {
    stopRegistrationAnimation();
    //% "Registration failed"
    const QString failed = qtTrId("Registration_Error");
    // The same words serve the bar, the sign and the sign-in button's tooltip. As registered is
    // false, any earlier account is dropped too.
    showRegistration(failed, true, false, failed);
}

void HVNLoginViewController::setJoinWithAudioMutedState(bool on) {
    audioMuted_->setChecked(on);
}

void HVNLoginViewController::setJoinWithVideoMutedState(bool on) {
    videoMuted_->setChecked(on);
}

// Null when no question is held, or when the held object is not a QMessageBox.
QMessageBox* HVNLoginViewController::launchQuestion() const {
    return qobject_cast<QMessageBox*>(launchQuestion_.data());
}

void HVNLoginViewController::askToJoinLaunchRequest(const QString& address,
                                                    const QString& userName,
                                                    std::function<void(bool)> answer) {
    // One question at most: the newer request takes the place of the open one.
    delete launchQuestion_.data();
    //% "Join this meeting?"
    const QString title = qtTrId("LaunchRequest_Question_Title");
    //% "A link asks to join %1 as %2."
    //: %1 the meeting address, %2 the name
    const QString named = qtTrId("LaunchRequest_Question_Text");
    //% "A link asks to join %1."
    const QString unnamed = qtTrId("LaunchRequest_Question_Unnamed_Text");
    // Both values go into a single arg call, which replaces the markers in one pass. With chained
    // calls, a "%2" inside the address would itself be replaced by the name. A blank name selects
    // the text that mentions no name.
    const QString message =
        IsBlankString(userName) ? unnamed.arg(address) : named.arg(address, userName);
    //% "Join"
    const QString join = qtTrId("LaunchRequest_Join_Button");
    //% "Join the linked meeting"
    const QString joinName = qtTrId("LaunchRequest_Join_Button_AccessibleName");
    // Remembered so that the next request can replace this question and launchQuestion can return
    // it.
    launchQuestion_ = AlertMessagesController::showQuestionWithTitle(title, message, join, joinName,
                                                                     std::move(answer), this)
                          .data();
}

void HVNLoginViewController::setUserNameErrorMessage(const std::optional<QString>& message) {
    showMessage(userNameError_, message);
}

void HVNLoginViewController::setAddressErrorMessage(const std::optional<QString>& message) {
    showMessage(addressError_, message);
}

void HVNLoginViewController::setSecurityPinErrorMessage(const std::optional<QString>& message) {
    showMessage(pinError_, message);
}

HVNLoginCoordinator::HVNLoginCoordinator(AppClock& clock, ZVLoginData& loginData, QObject* parent)
    : QObject(parent), clock_(clock), loginData_(loginData) {}

// The body runs before the members are destroyed, so the view and its model are gone before
// ownExecutor_, which the model may be using.
HVNLoginCoordinator::~HVNLoginCoordinator() {
    // The view's model calls back into this coordinator.
    delete root_.data();
}

namespace {

// Later only when the coordinator ends inside the executor's own work: a
// deletion left for an event loop that no longer runs is never done.
void deleteExecutorLater(GuiExecutor* executor) {
    // An executor that is running work is still on the call stack; deleting it right here would
    // destroy it beneath its own call.
    if (executor->isRunningWork()) {
        executor->deleteLater();
    } else {
        delete executor;
    }
}

}  // namespace

// Builds a fresh model and view and replaces any earlier pair. settings_ must have been set, as it
// is dereferenced below. The returned view has no parent; the coordinator deletes it on the next
// call or in its destructor.
HVNLoginViewController* HVNLoginCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    Q_ASSERT(settings_);
    // The old view goes first, and its model with it, so two models never report to this
    // coordinator at the same time.
    delete root_.data();
    auto* model = new HVNLoginViewModel(*settings_, loginData_, clock_);
    model->setCoordinatorDelegate(this);
    model->setCallCenterController(callCenter_);
    // An executor is created only if none was supplied. It is kept in ownExecutor_, so a second
    // call uses the same one again.
    if (!executor_ && !ownExecutor_) {
        ownExecutor_ = std::unique_ptr<GuiExecutor, void (*)(GuiExecutor*)>(new GuiExecutor,
                                                                      &deleteExecutorLater);
    }
    model->setExecutor(executor_ ? executor_ : ownExecutor_.get());
    model->setMediaAccess(access_ ? access_ : systemJoinMediaAccess(*settings_));
    root_ = new HVNLoginViewController(model, *settings_);
    // Comes after the model has its delegate, executor and media access, and after the view's
    // constructor has registered itself as the model's view delegate.
    model->didLoadView();
    if (pendingLaunch_) {
        // The request is moved out and the optional reset before it is handled. Moving alone would
        // leave the optional filled, and the same request would be delivered again with the next
        // view.
        const ZVLaunchParameters parameters = std::move(*pendingLaunch_);
        pendingLaunch_.reset();
        model->didReceiveLaunchingParameters(parameters);
    }
    return root_;
}

void HVNLoginCoordinator::resetUI() {
    if (root_) {
        root_->resetUI();
    }
}

void HVNLoginCoordinator::didCloseSettings() {
    if (root_) {
        root_->viewModel().didCloseSettings();
    }
}

void HVNLoginCoordinator::didReceiveError(const AppError& error) {
    if (root_) {
        root_->viewModel().didReceiveError(error);
    }
}

// Passed on only while a view exists. Unlike a launch request, a registration change is not stored
// for a later view.
void HVNLoginCoordinator::sipRegistrationStateDidChange(int state, int reasonCode,
                                                        int responseCode) {
    if (root_) {
        root_->viewModel().sipRegistrationStateDidChange(state, reasonCode, responseCode);
    }
}

void HVNLoginCoordinator::didReceiveLaunchingParameters(const ZVLaunchParameters& parameters) {
    ORVO_DCHECK_GUI_THREAD();
    if (root_) {
        root_->viewModel().didReceiveLaunchingParameters(parameters);
    } else {
        // Only the latest request is kept: if two arrive before the view is created, the second
        // replaces the first.
        pendingLaunch_ = parameters;
    }
}

// Locking keeps the delegate alive for the length of the call. If it is already gone, the request
// is dropped silently.
#define ORVO_TELL_DELEGATE(call)           \
    if (const auto d = delegate_.lock()) { \
        d->call;                           \
    }

void HVNLoginCoordinator::didSelectShowPreview() {
    ORVO_TELL_DELEGATE(didSelectShowPreview());
}
void HVNLoginCoordinator::didSelectHidePreview() {
    ORVO_TELL_DELEGATE(didSelectHidePreview());
}
void HVNLoginCoordinator::didSelectSettings(int pageType) {
    ORVO_TELL_DELEGATE(didSelectSettings(pageType));
}
void HVNLoginCoordinator::didSelectJoinMeeting() {
    ORVO_TELL_DELEGATE(didSelectJoinMeeting());
}
void HVNLoginCoordinator::showNetworkDownMessage() {
    ORVO_TELL_DELEGATE(showNetworkDownMessage());
}
void HVNLoginCoordinator::makeWindowFrontRegardless() {
    ORVO_TELL_DELEGATE(makeWindowFrontRegardless());
}

#undef ORVO_TELL_DELEGATE

}  // namespace orvo
