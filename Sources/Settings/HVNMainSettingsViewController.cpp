/*
 * Builds the main settings page as one scrolling column and ties it to a view model in both
 * directions. The constructor makes the widgets and connects the buttons and pop-ups.
 * viewDidLoad() then adds texts, colours and the switch delegate, registers the page with the
 * model and asks it to load. From there the model sets values through the setters, and user
 * actions go to the model through the connections and segmentControlDidChangeSelectedIndex(). On
 * every switch segment 0 is on and segment 1 is off, and the two background effects exclude each
 * other on both paths.
 */
#include "Settings/HVNMainSettingsViewController.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/ElidingLabel.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/PathButton.h"
#include "UIControls/PlainText.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// Makes a bold heading whose text is set later, in viewDidLoad(). The label's own font is copied
// and only its weight changed, so family and size still follow the application.
QLabel* sectionLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Makes a button that shows a folder path. The object name lets style sheets and findChild() reach
// it, and only the text role of the palette is changed, so the rest keeps the style's colours.
PathButton* pathButton(QWidget* parent, const QString& name) {
    auto* button = new PathButton(parent);
    button->setObjectName(name);
    QPalette colors = button->palette();
    colors.setColor(QPalette::ButtonText, waterBlueColor());
    button->setPalette(colors);
    return button;
}

}  // namespace

// The model has to be non-null, since viewDidLoad() and the action handlers use it unchecked. Once
// it is moved into viewModel_ the parameter is empty, so later code must go through the member.
// The forwarder turns the switches' delegate calls into calls on this object.
HVNMainSettingsViewController::HVNMainSettingsViewController(
    std::shared_ptr<HVNMainSettingsViewModel> viewModel, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      switchDelegate_(
          std::make_shared<HVNSegmentedControlForwarder<
              HVNMainSettingsViewController,
              &HVNMainSettingsViewController::segmentControlDidChangeSelectedIndex>>(this)) {
    setObjectName(QStringLiteral("HVNMainSettingsViewController"));
    buildView();
}

// The model is shared and can outlive the page, so it must drop its pointer to the page here, or
// its next update would call into a destroyed object. The child widgets are deleted afterwards by
// the QWidget destructor.
HVNMainSettingsViewController::~HVNMainSettingsViewController() {
    if (viewModel_) {
        viewModel_->setViewDelegate(nullptr);
    }
}

void HVNMainSettingsViewController::buildView() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scrollView_ = new QScrollArea(this);
    // The content follows the width of the viewport. Without this it would keep its own preferred
    // width, and with the horizontal bar off the part beyond the edge could not be reached.
    scrollView_->setWidgetResizable(true);
    scrollView_->setFrameShape(QFrame::NoFrame);
    // The settings panel is narrow: rows wrap, nothing scrolls sideways.
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scrollView_);
    auto* content = new QWidget(scrollView_);
    // The scroll area takes ownership of the content, which in turn owns the widgets created with
    // it as parent.
    scrollView_->setWidget(content);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 16, 12, 16);
    stack->setSpacing(10);

    // A new switch starts with content as its parent and stays at its preferred size instead of
    // stretching with the row. It has no titles and no delegate until viewDidLoad() goes through
    // switches_.
    auto makeSwitch = [content](const char* name) {
        auto* control = new HVNSegmentedControl(content);
        control->setObjectName(QString::fromLatin1(name));
        control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return control;
    };
    auto makePopUp = [content](const char* name) {
        auto* popUp = new HVNPopUpButtonView(content);
        popUp->setObjectName(QString::fromLatin1(name));
        return popUp;
    };
    // A caption beside its control takes what the control leaves of the row
    // and keeps one line.
    auto row = [content](QVBoxLayout* rows, QLabel*& label, QWidget* control) {
        // The label parameter is a reference to the caller's member pointer, so this line is what
        // fills unmutingTitleLabel_ and the others. The control is passed by value and therefore
        // has to be created before row() is called.
        label = new ElidingLabel(content);
        auto* line = new QHBoxLayout;
        // Only the caption has a stretch factor, so it takes the spare width and the control keeps
        // its own.
        line->addWidget(label, 1);
        line->addWidget(control);
        rows->addLayout(line);
    };

    // Language
    auto* language = new QGridLayout;
    languageLabel_ = new ElidingLabel(content);
    languagePopUpButton_ = makePopUp("languagePopUpButton");
    language->addWidget(languageLabel_, 0, 0);
    language->addWidget(languagePopUpButton_, 0, 1);
    translationLanguageLabel_ = new ElidingLabel(content);
    translationLanguagePopUpButton_ = makePopUp("translationLanguagePopUpButton");
    language->addWidget(translationLanguageLabel_, 1, 0);
    language->addWidget(translationLanguagePopUpButton_, 1, 1);
    // The grid was made without a parent; adding it here hands it to the column, which then owns
    // it. The widgets in it already had content as their parent.
    stack->addLayout(language);

    // Call settings
    callSettingsLabel_ = sectionLabel(content);
    stack->addWidget(callSettingsLabel_);
    auto* call = new QVBoxLayout;
    unmutingSwitcher_ = makeSwitch("unmutingByHostAllowedSwitcher");
    row(call, unmutingTitleLabel_, unmutingSwitcher_);
    timeCounterSwitcher_ = makeSwitch("timeCounterSwitcher");
    row(call, timeCounterTitleLabel_, timeCounterSwitcher_);
    taggingUsersSwitcher_ = makeSwitch("taggingUsersSwitcher");
    row(call, taggingUsersTitleLabel_, taggingUsersSwitcher_);
    highlightActiveSwitcher_ = makeSwitch("highlightActiveSwitcher");
    row(call, highlightActiveTitleLabel_, highlightActiveSwitcher_);
    bestEffortSwitcher_ = makeSwitch("bestEffortActivitySwitcher");
    row(call, bestEffortTitleLabel_, bestEffortSwitcher_);
    transportProtocolPopUpButton_ = makePopUp("transportProtocolPopUpButton");
    row(call, transportProtocolTitleLabel_, transportProtocolPopUpButton_);
    // Caption and pop-up share the row: the pop-up cuts its own title.
    transportProtocolPopUpButton_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The row just added is the last item of the column: five switch rows sit at 0 to 4, so the
    // count is 6 and this is item 5. Position 1 in it is the pop-up, which now has the same
    // stretch as the caption, so they share the width evenly. This has to run before anything else
    // is added to the column, and the cast holds because row() adds a QHBoxLayout.
    static_cast<QHBoxLayout*>(call->itemAt(call->count() - 1)->layout())->setStretch(1, 1);
    transportProtocolWarningView_ = new ColoredView(content);
    transportProtocolWarningView_->setObjectName(QStringLiteral("transportProtocolWarningView"));
    transportProtocolWarningView_->setBackgroundColor(lightRedColor());
    // The layout is installed on the coloured view itself, so the text is inside it and both are
    // shown and hidden together by setTransportProtocolSelectionEnabled().
    auto* warning = new QHBoxLayout(transportProtocolWarningView_);
    auto* warningText = new QLabel(transportProtocolWarningView_);
    warningText->setWordWrap(true);
    //% "The transport cannot be changed during a call."
    warningText->setText(qtTrId("MainSettingsTransport_InCall_Warning_Text"));
    warning->addWidget(warningText);
    call->addWidget(transportProtocolWarningView_);
    monochromeSwitcher_ = makeSwitch("monochromaticFrozenFramesSwitcher");
    row(call, monochromeTitleLabel_, monochromeSwitcher_);
    stack->addLayout(call);

    // Recording
    recordingSettingsTitleLabel_ = sectionLabel(content);
    stack->addWidget(recordingSettingsTitleLabel_);
    recordingSettingsPathLabel_ = new QLabel(content);
    recordingSettingsPathButton_ =
        pathButton(content, QStringLiteral("recordingSettingsPathButton"));
    stack->addWidget(recordingSettingsPathLabel_);
    stack->addWidget(recordingSettingsPathButton_);

    // Background
    backgroundSettingsGroupView_ = new QWidget(content);
    backgroundSettingsGroupView_->setObjectName(QStringLiteral("backgroundSettingsGroupView"));
    auto* background = new QGridLayout(backgroundSettingsGroupView_);
    // The column already has margins. Margins here as well would indent this section more than its
    // neighbours.
    background->setContentsMargins(0, 0, 0, 0);
    backgroundSettingsTitleLabel_ = sectionLabel(backgroundSettingsGroupView_);
    background->addWidget(backgroundSettingsTitleLabel_, 0, 0, 1, 2);
    blurBackgroundTitleLabel_ = new ElidingLabel(backgroundSettingsGroupView_);
    backgroundBlurSwitcher_ = makeSwitch("backgroundBlurSwitcher");
    // makeSwitch() gives content as the parent, but this switch belongs to the group and has to be
    // hidden and shown with it.
    backgroundBlurSwitcher_->setParent(backgroundSettingsGroupView_);
    background->addWidget(blurBackgroundTitleLabel_, 1, 0);
    background->addWidget(backgroundBlurSwitcher_, 1, 1, Qt::AlignLeft);
    backgroundImageTitleLabel_ = new ElidingLabel(backgroundSettingsGroupView_);
    backgroundImageSwitcher_ = makeSwitch("backgroundImageSwitcher");
    backgroundImageSwitcher_->setParent(backgroundSettingsGroupView_);
    background->addWidget(backgroundImageTitleLabel_, 2, 0);
    background->addWidget(backgroundImageSwitcher_, 2, 1, Qt::AlignLeft);
    backgroundSettingsHintLabel_ = new QLabel(backgroundSettingsGroupView_);
    backgroundSettingsHintLabel_->setObjectName(QStringLiteral("backgroundSettingsHintLabel"));
    backgroundSettingsHintLabel_->setWordWrap(true);
    // The hint starts hidden and takes up no row until one of the background effects is turned on.
    backgroundSettingsHintLabel_->hide();
    background->addWidget(backgroundSettingsHintLabel_, 3, 0, 1, 2);
    // The spare width goes to the captions, so the switches line up at the right in a column as
    // wide as the widest of them.
    background->setColumnStretch(0, 1);
    stack->addWidget(backgroundSettingsGroupView_);

    // Transcription
    transcriptionBlock_ = new QWidget(content);
    transcriptionBlock_->setObjectName(QStringLiteral("transcriptionBlock"));
    auto* transcription = new QGridLayout(transcriptionBlock_);
    transcription->setContentsMargins(0, 0, 0, 0);
    transcriptionSettingsTitleLabel_ = sectionLabel(transcriptionBlock_);
    transcription->addWidget(transcriptionSettingsTitleLabel_, 0, 0, 1, 2);
    autosaveTitleLabel_ = new ElidingLabel(transcriptionBlock_);
    autosaveSwitcher_ = makeSwitch("transcriptionAutosaveSwitcher");
    autosaveSwitcher_->setParent(transcriptionBlock_);
    transcription->addWidget(autosaveTitleLabel_, 1, 0);
    transcription->addWidget(autosaveSwitcher_, 1, 1, Qt::AlignLeft);
    transcriptionPathTitleLabel_ = new QLabel(transcriptionBlock_);
    transcriptionPathButton_ =
        pathButton(transcriptionBlock_, QStringLiteral("transcriptionAutosavePathButton"));
    transcription->addWidget(transcriptionPathTitleLabel_, 2, 0, 1, 2);
    transcription->addWidget(transcriptionPathButton_, 3, 0, 1, 2);
    formatTitleLabel_ = new ElidingLabel(transcriptionBlock_);
    // The format buttons have a container of their own, so one hide() covers both.
    transcriptionAutosaveFormatGroup_ = new QWidget(transcriptionBlock_);
    auto* formats = new QHBoxLayout(transcriptionAutosaveFormatGroup_);
    formats->setContentsMargins(0, 0, 0, 0);
    formatTXTButton_ = new QPushButton(transcriptionAutosaveFormatGroup_);
    formatPDFButton_ = new QPushButton(transcriptionAutosaveFormatGroup_);
    formats->addWidget(formatTXTButton_);
    formats->addWidget(formatPDFButton_);
    transcription->addWidget(formatTitleLabel_, 4, 0);
    transcription->addWidget(transcriptionAutosaveFormatGroup_, 4, 1, Qt::AlignLeft);
    transcription->setColumnStretch(0, 1);
    stack->addWidget(transcriptionBlock_);

    // Updates
    updatesTitleLabel_ = sectionLabel(content);
    stack->addWidget(updatesTitleLabel_);
    auto* updates = new QGridLayout;
    updatesURLLabel_ = new QLabel(content);
    urlTextField_ = new HVNTextFieldView(content);
    urlTextField_->setObjectName(QStringLiteral("localUpdatesSettingsURLTextField"));
    urlErrorLabel_ = new QLabel(content);
    urlErrorLabel_->setObjectName(QStringLiteral("localUpdatesSettingsURLErrorLabel"));
    // The field is given the label that shows its errors, while the label is placed in the grid
    // below it. Messages go through the field, as showUpdaterFeedURLError() does, and not straight
    // to the label.
    urlTextField_->setErrorLabel(urlErrorLabel_);
    // A long message wraps onto more lines instead of widening the page.
    urlErrorLabel_->setWordWrap(true);
    updates->addWidget(updatesURLLabel_, 0, 0);
    updates->addWidget(urlTextField_, 1, 0);
    updates->addWidget(urlErrorLabel_, 2, 0);
    stack->addLayout(updates);

    // Buttons
    auto* buttons = new QVBoxLayout;
    checkNetworkButton_ = new QPushButton(content);
    eulaButton_ = new QPushButton(content);
    aboutButton_ = new QPushButton(content);
    buttons->addWidget(checkNetworkButton_, 0, Qt::AlignLeft);
    buttons->addWidget(eulaButton_, 0, Qt::AlignLeft);
    buttons->addWidget(aboutButton_, 0, Qt::AlignLeft);
    stack->addLayout(buttons);
    // The stretch at the end takes the spare height, so on a tall window the sections stay
    // together at the top.
    stack->addStretch();

    // The list viewDidLoad() goes through to give each switch its look, titles and delegate. It
    // copies the pointers, so it has to come after the last makeSwitch() call. A new switch needs
    // an entry here, or it has no titles and reports nothing, and a branch in
    // segmentControlDidChangeSelectedIndex().
    switches_ = {unmutingSwitcher_,   timeCounterSwitcher_,    highlightActiveSwitcher_,
                 bestEffortSwitcher_, taggingUsersSwitcher_,   autosaveSwitcher_,
                 monochromeSwitcher_, backgroundBlurSwitcher_, backgroundImageSwitcher_};

    // Actions.
    languagePopUpButton_->setTarget(this, [this](QObject*) {
        viewModel_->didSelectLocalizationAtIndex(languagePopUpButton_->indexOfSelectedItem());
    });
    translationLanguagePopUpButton_->setTarget(this, [this](QObject*) {
        const int index = translationLanguagePopUpButton_->indexOfSelectedItem();
        // A negative index means that nothing is selected, which is how loadTranslationLanguages()
        // leaves the pop-up when there is no valid choice. It is not passed on as a language.
        if (index >= 0) {
            viewModel_->didSelectTranslationLanguageAtIndex(index);
        }
    });
    transportProtocolPopUpButton_->setTarget(this, [this](QObject*) {
        viewModel_->didSelectTransportProtocolAtIndex(
            transportProtocolPopUpButton_->indexOfSelectedItem());
    });
    // With this object as the context, Qt drops the connection when the page is destroyed, so the
    // lambda can't run with a dangling pointer.
    connect(recordingSettingsPathButton_, &QPushButton::clicked, this,
            [this] { viewModel_->didSelectRecordingSettings(); });
    connect(transcriptionPathButton_, &QPushButton::clicked, this,
            [this] { viewModel_->didSelectChanageTranscriptionAutosavePath(); });
    connect(checkNetworkButton_, &QPushButton::clicked, this,
            [this] { viewModel_->didSelectCheckNetworking(); });
    connect(eulaButton_, &QPushButton::clicked, this, [this] { viewModel_->didSelectEULA(); });
    connect(aboutButton_, &QPushButton::clicked, this, [this] { viewModel_->didSelectAbout(); });
    // The signal comes when Return is pressed or the field loses focus, not at each keystroke, so
    // the model gets a finished address and not each half-typed one.
    connect(urlTextField_->textField(), &QLineEdit::editingFinished, this,
            [this] { viewModel_->didChangeUpdaterFeedURL(urlTextField_->text()); });
}

// Gives the widgets their texts and look, then lets the model fill in the values. The order
// matters: titles, delegates and pop-up entries have to be in place before the model is asked to
// load.
void HVNMainSettingsViewController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    // Set at the start, so a show event that arrives from here on does not load the page a second
    // time.
    loaded_ = true;
    // The first title belongs to segment 0 and the second to segment 1. "On" has to stay first,
    // because setSwitch() and segmentControlDidChangeSelectedIndex() both take 0 for on.
    for (HVNSegmentedControl* control : switches_) {
        control->setActiveColor(waterBlueColor());
        control->setBorderWidth(1);
        control->setCornerRadius(4);
        //% "On"
        control->setFirstTitle(qtTrId("SwitcherOn_Text"));
        //% "Off"
        control->setSecondTitle(qtTrId("SwitcherOff_Text"));
        // One delegate serves all the switches, and the handler tells them apart by the control it
        // is given.
        control->setDelegate(switchDelegate_);
    }
    const QMarginsF popUpInsets(8, 5, 8, 5);
    transportProtocolPopUpButton_->setEdgeInsets(popUpInsets);
    // The entries are put in before the model loads, so an index that comes through
    // setTransportProtocolAtIndex() has an entry to select.
    transportProtocolPopUpButton_->populateWithValues(viewModel_->protocols(), QString());

    //% "Language"
    languageLabel_->setText(qtTrId("MainSettingsLanguageSection_Label_Text"));
    //% "Caption language"
    translationLanguageLabel_->setText(qtTrId("MainSettingsTranslationLanguage_Label_Text"));
    //% "Updates"
    updatesTitleLabel_->setText(qtTrId("MainSettingsUpdateSettings_Label_Text"));
    //% "Update feed"
    updatesURLLabel_->setText(qtTrId("MainSettingsUpdateURL_Label_Text"));
    //% "Call settings"
    callSettingsLabel_->setText(qtTrId("MainSettingsCallSettings_Label_Text"));
    //% "Allow the host to unmute me"
    unmutingTitleLabel_->setText(qtTrId("DeviceSettingsUnmutingByHostAllowed_Label_Text"));
    //% "Show the call time"
    timeCounterTitleLabel_->setText(qtTrId("DeviceSettingsTimeCounter_Label_Text"));
    //% "Tag users"
    taggingUsersTitleLabel_->setText(qtTrId("DeviceSettingsTaggingUsers_Label_Text"));
    //% "Highlight the active speaker"
    highlightActiveTitleLabel_->setText(qtTrId("DeviceSettingsHighlightActiveSpeaker_Label_Text"));
    //% "SIP transport"
    transportProtocolTitleLabel_->setText(qtTrId("Registration_SipTransport_Label_Text"));
    //% "Frozen video in monochrome"
    monochromeTitleLabel_->setText(qtTrId("MainSettingsMonochromatic_Label_Text"));
    //% "Recordings"
    recordingSettingsTitleLabel_->setText(qtTrId("MainSettingsRecordingSettings_Label_Text"));
    //% "Save to:"
    recordingSettingsPathLabel_->setText(qtTrId("MainSettingsSaveRecordingsTo_Label_Text"));
    //% "Check network"
    checkNetworkButton_->setText(qtTrId("SupportCheckNetworkButton_ToolTip"));
    //% "Licence Agreement"
    eulaButton_->setText(qtTrId("SupportEulaButton_ToolTip"));
    //% "About"
    aboutButton_->setText(qtTrId("SupportAboutButton_ToolTip"));
    //% "Best-effort media encryption"
    bestEffortTitleLabel_->setText(qtTrId("DeviceSettingsBestEffort_Label_Text"));
    //% "Background"
    backgroundSettingsTitleLabel_->setText(qtTrId("MainSettingsBackgroundSection_Header_Text"));
    //% "Only one background effect is on at a time."
    backgroundSettingsHintLabel_->setText(qtTrId("MainSettingsBackgroundSection_Hint_Text"));
    //% "Blur background"
    blurBackgroundTitleLabel_->setText(qtTrId("MainSettingsBackgroundBlur_Label_Text"));
    //% "Background image"
    backgroundImageTitleLabel_->setText(qtTrId("MainSettingsBackgroundImage_Label_Text"));
    //% "Transcripts"
    transcriptionSettingsTitleLabel_->setText(
        qtTrId("MainSettingsTranscriptionSettings_Label_Text"));
    //% "Save transcripts"
    autosaveTitleLabel_->setText(qtTrId("MainSettingsTranscriptionAutosave_Label_Text"));
    // Uses the same text as the caption above the recordings path, so a change to that translation
    // shows in both places.
    transcriptionPathTitleLabel_->setText(qtTrId("MainSettingsSaveRecordingsTo_Label_Text"));
    formatTitleLabel_->setText(QStringLiteral("Save as:"));
    languagePopUpButton_->setEdgeInsets(popUpInsets);
    translationLanguagePopUpButton_->setEdgeInsets(popUpInsets);
    // Screen readers name the pop-ups by their labels.
    languagePopUpButton_->popUpButton()->setAccessibleName(languageLabel_->text());
    // The accessible names are copied from the labels once, so these calls have to follow the
    // setText() calls above. A later change of a label's text would not reach the screen reader by
    // itself.
    translationLanguagePopUpButton_->popUpButton()->setAccessibleName(
        translationLanguageLabel_->text());
    transportProtocolPopUpButton_->popUpButton()->setAccessibleName(
        transportProtocolTitleLabel_->text());
    urlTextField_->setTextFieldDelegate(this);
    // Insets are given as left, top, right and bottom, so the field has 6 above the text and 7
    // below it.
    urlTextField_->setEdgeInsets(QMarginsF(8, 6, 8, 7));
    //% "https://"
    urlTextField_->setPlaceholder(qtTrId("MainSettingsUpdateURL_Placeholder"));
    // palette() gives no access for changing the label's colours in place, so a copy is changed
    // and set back. WindowText is the role a QLabel draws its text with.
    QPalette hint = backgroundSettingsHintLabel_->palette();
    hint.setColor(QPalette::WindowText, tealGreenColor());
    backgroundSettingsHintLabel_->setPalette(hint);
    formatTXTButton_->setText(QStringLiteral("TXT"));
    formatPDFButton_->setText(QStringLiteral("PDF"));

    // Autosave shows as on until the model says otherwise through setTranscriptionAutosaveOn().
    autosaveSwitcher_->setSelectedSegmentIndex(0);
    // The buttons and their caption are hidden together, so that row of the grid takes no room.
    transcriptionAutosaveFormatGroup_->hide();
    formatTitleLabel_->hide();

    // The page has to be registered before didLoadView(), or values the model sends while loading
    // would have no receiver. updateUI() comes last because it reads the autosave switch, which
    // loading may have moved.
    viewModel_->setViewDelegate(this);
    viewModel_->didLoadView();
    updateUI();
}

// The path and format buttons can be used only while the autosave switch is both enabled and on:
// segment 0 on an enabled switch gives true, while segment 1 or a disabled switch gives false. The
// state is read from the switch and not from the model, so this has to run after the switch has
// moved.
void HVNMainSettingsViewController::updateUI() {
    const bool enabled =
        autosaveSwitcher_->isEnabled() && autosaveSwitcher_->selectedSegmentIndex() == 0;
    transcriptionPathButton_->setEnabled(enabled);
    formatTXTButton_->setEnabled(enabled);
    formatPDFButton_->setEnabled(enabled);
}

// Loading waits for the first show, so a page that is never opened costs no more than its widgets.
// viewDidAppear() runs at every show event, and Qt also sends one when a minimized window is
// restored, so it can come many times for one load.
void HVNMainSettingsViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loaded_) {
        viewDidLoad();
    }
    viewModel_->viewDidAppear();
    updateUI();
}

void HVNMainSettingsViewController::didShowTab() {
    viewDidLoad();
    updateUI();
}

// The one place where on and off become a segment: true gives 0 and false gives 1. The handler
// below turns it back with index == 0, so the two have to change together.
void HVNMainSettingsViewController::setSwitch(HVNSegmentedControl* control, bool on) {
    control->setSelectedSegmentIndex(on ? 0 : 1);
}

// Takes away the transcription block and the caption language row, while the interface language
// row above it stays. The label and the pop-up are hidden one by one because they sit directly in
// a grid shared with that row.
void HVNMainSettingsViewController::hideSTTControls() {
    if (transcriptionBlock_) {
        transcriptionBlock_->hide();
    }
    translationLanguageLabel_->hide();
    translationLanguagePopUpButton_->hide();
}

void HVNMainSettingsViewController::setBestEffortOn(bool on) {
    setSwitch(bestEffortSwitcher_, on);
}

void HVNMainSettingsViewController::setMonochromaticFrozenFramesOn(bool on) {
    setSwitch(monochromeSwitcher_, on);
}

void HVNMainSettingsViewController::setTransportProtocolAtIndex(int index) {
    transportProtocolPopUpButton_->popUpButton()->setCurrentIndex(index);
}

// The pop-up and the warning are opposites: false disables the choice and shows why, true enables
// it and hides the text.
void HVNMainSettingsViewController::setTransportProtocolSelectionEnabled(bool enabled) {
    transportProtocolPopUpButton_->setEnabled(enabled);
    transportProtocolWarningView_->setVisible(!enabled);
}

void HVNMainSettingsViewController::setHighlightActiveSpeakerOn(bool on) {
    setSwitch(highlightActiveSwitcher_, on);
}

void HVNMainSettingsViewController::setUnmutingByHostAllowedOn(bool on) {
    setSwitch(unmutingSwitcher_, on);
}

void HVNMainSettingsViewController::setShowTimeCounterOn(bool on) {
    setSwitch(timeCounterSwitcher_, on);
}

void HVNMainSettingsViewController::setTagUsersOn(bool on) {
    setSwitch(taggingUsersSwitcher_, on);
}

void HVNMainSettingsViewController::setRecordSettingsPath(const QString& path) {
    recordingSettingsPathButton_->setPath(path);
}

void HVNMainSettingsViewController::loadLocalizations(const QStringList& titles,
                                                      qsizetype currentIndex) {
    languagePopUpButton_->populateWithValues(titles, currentIndex);
    // Valid positions run from 0 to size - 1: with three titles 2 is kept, while -1 or 3 clears
    // the selection. An empty list clears it for any index. Without this the pop-up could show a
    // language that was not chosen.
    if (currentIndex < 0 || currentIndex >= titles.size()) {
        languagePopUpButton_->popUpButton()->setCurrentIndex(-1);
    }
}

void HVNMainSettingsViewController::loadTranslationLanguages(const QStringList& titles,
                                                             qsizetype currentIndex) {
    translationLanguagePopUpButton_->populateWithValues(titles, currentIndex);
    // The same bounds as for the interface language. A cleared selection is also what the pop-up's
    // handler holds back from the model.
    if (currentIndex < 0 || currentIndex >= titles.size()) {
        translationLanguagePopUpButton_->popUpButton()->setCurrentIndex(-1);
    }
}

void HVNMainSettingsViewController::setTranscriptionAutosaveOn(bool on) {
    setSwitch(autosaveSwitcher_, on);
}

void HVNMainSettingsViewController::setTranscriptionAutosavePath(const QString& path) {
    // An empty path is ignored, so the button keeps showing the last folder it was given.
    if (!path.isEmpty()) {
        transcriptionPathButton_->setPath(path);
    }
}

void HVNMainSettingsViewController::setBlurBackgroundAvailable(bool available) {
    // Despite the name this covers the whole background section, the image switch included, and
    // not just blur.
    backgroundSettingsGroupView_->setVisible(available);
}

void HVNMainSettingsViewController::setBlurBackgroundOn(bool on) {
    setSwitch(backgroundBlurSwitcher_, on);
    // Only turning blur on moves the image switch. Turning it off leaves the image alone, so both
    // effects can be off, but this setter never leaves both on.
    if (on) {
        setSwitch(backgroundImageSwitcher_, false);
    }
    backgroundSettingsHintLabel_->setVisible(on);
}

void HVNMainSettingsViewController::setBackgroundImageOn(bool on) {
    setSwitch(backgroundImageSwitcher_, on);
    // The mirror of setBlurBackgroundOn(): choosing an image turns the blur switch off, and
    // removing the image does not turn blur back on.
    if (on) {
        setSwitch(backgroundBlurSwitcher_, false);
    }
    backgroundSettingsHintLabel_->setVisible(on);
}

void HVNMainSettingsViewController::setUpdaterFeedURL(const QString& url) {
    urlTextField_->setText(url);
}

void HVNMainSettingsViewController::showUpdaterFeedURLError(const std::optional<QString>& message) {
    // No message is passed to the field as an empty string, so std::nullopt and an empty text have
    // the same effect.
    urlTextField_->setErrorMessage(message.value_or(QString()));
}

// Called through the forwarder for all the switches. The control's address picks the model method,
// and a control that matches no branch is ignored. The model is told before the page changes
// anything else of its own.
void HVNMainSettingsViewController::segmentControlDidChangeSelectedIndex(
    HVNSegmentedControl* control, long index) {
    const bool on = index == 0;
    if (control == unmutingSwitcher_) {
        viewModel_->didSwitchUnmutingByHostAllowed(on);
    } else if (control == timeCounterSwitcher_) {
        viewModel_->didSwitchTimeCounter(on);
    } else if (control == highlightActiveSwitcher_) {
        viewModel_->didSwitchHighlightActiveSpeakers(on);
    } else if (control == bestEffortSwitcher_) {
        viewModel_->didSelectBestEffortOn(on);
    } else if (control == taggingUsersSwitcher_) {
        viewModel_->didSwitchTaggingUsers(on);
    } else if (control == monochromeSwitcher_) {
        viewModel_->didSwitchMonochromaticFrozenFramesOn(on);
    } else if (control == autosaveSwitcher_) {
        viewModel_->didSwitchTranscriptionAutosaveOn(on);
        // The path and format buttons depend on this switch, so their state is worked out again at
        // once. It reads the segment that is now selected.
        updateUI();
    } else if (control == backgroundBlurSwitcher_) {
        viewModel_->didSwitchBackgroundBlurOn(on);
        // Keeps the pair exclusive on the user's path as the setters do on the model's. For
        // example, with the image on, a click that turns blur on moves the image switch to segment
        // 1.
        if (on) {
            setSwitch(backgroundImageSwitcher_, false);
        }
        backgroundSettingsHintLabel_->setVisible(on);
    } else if (control == backgroundImageSwitcher_) {
        viewModel_->didSwitchBackgroundImageOn(on);
        if (on) {
            setSwitch(backgroundBlurSwitcher_, false);
        }
        backgroundSettingsHintLabel_->setVisible(on);
    }
}

}  // namespace orvo
