// The SIP registration page, its container and its two forms over the
// registration model and a controller on fake engine wrappers: what the
// model asks reaches the controls, and the user's typing, switching and
// pressing reach the model.
#include "SignIn/HVNRegistrationSettingsViewController.h"

#include "App/Bridge/AppSettings.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/Log.h"
#include "Core/Base/NotificationCenter.h"
#include "EnglishCatalog.h"
#include "MarkupProbe.h"
#include "RegistrationFakes.h"
#include "SignIn/HVNRegistrationInfo.h"
#include "SignIn/HVNRegistrationSettingsMainContainerController.h"
#include "SignIn/HVNRegistrationSettingsManualController.h"
#include "SignIn/HVNRegistrationSettingsProvisionController.h"
#include "SignIn/HVNRegistrationSettingsViewModel.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/Utilities.h"
#include "UIControls/ZVCircularIndicator.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace orvo {
namespace {

using test::FakeRegistration;

// Checks the registration page through its real widgets and reads the outcome from the controls,
// the model and the fakes. The fixture wires page, model and controller in SetUp but leaves the
// page unshown, so a test can seed the stored accounts, the settings and the state source before
// show(). State changes go from the source through the model to the controls; clicks and
// keystrokes go back through the model to the store and the SIP fake. The state source and the SIP
// fake each hold a state of their own, so a test that needs them to agree sets both. The
// RegistrationSettingsForms tests build the forms alone, with neither model nor controller.
class FakeStateSource final : public HVNRegistrationStateSource {
public:
    int state = 1;
    QString transport;
    int sipRegistrationState() const override { return state; }
    QString sipRegistrationTransport() const override { return transport; }
};

// Reads the palette's WindowText role, the one a QLabel draws its plain text with.
QColor labelColor(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// The page at the settings panel's width, on its model.
class RegistrationSettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        // Without its own directory the settings file would have no place; a fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_TRUE(dir.isValid());
        controller = fakes.make(&center);
        model = std::make_shared<HVNRegistrationSettingsViewModel>(settings);
        model->setViewDelegate(&page);
        model->setCallCenterController(&source);
        model->setRegistrationController(controller.get());
        page.setViewModel(model);
        page.setClock(&clock);
        // The same 278 that EachFormFitsThePanel uses as the limit for every control's right edge.
        page.resize(278, 640);
    }

    // Handles the pending events before returning, so that layout, visibility and focus can be
    // read straight after the call.
    void show() {
        page.show();
        page.activateWindow();
        QApplication::processEvents();
    }

    HVNRegistrationSettingsMainContainerController& container() {
        return *page.mainContainerController();
    }
    HVNRegistrationSettingsManualController& manual() { return *container().manualController(); }
    HVNRegistrationSettingsProvisionController& provision() {
        return *container().provisionController();
    }
    // Clicks the real button instead of setting the index, so the switch takes the user's path.
    // Index 0 is the provisioning form and 1 the manual one.
    void pressSegment(int index) {
        HVNSegmentedControl* control = container().accountTypeSegmentedControl();
        QTest::mouseClick(index == 0 ? control->button1() : control->button2(), Qt::LeftButton);
    }
    // Replaces the field's text as a user would: the select-all makes the first key overwrite the
    // old content. Keys are sent one by one, so the model hears of each text in between. The
    // authorization code is looked up on the provisioning form and every other type on the manual
    // one, and the form concerned should be the shown one, or the field cannot take the focus.
    void type(int fieldType, const QString& text) {
        QLineEdit* field = fieldType == HVNRegistrationFieldAuthCode
                               ? provision().authCodeTextField()->textField()
                               : manual().fieldOfType(fieldType)->textField();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // Declared first, so it exists before the page is built and is destroyed after it.
    const test::EnglishCatalog english;
    // Must stay above settings, whose initializer asks it for the file path; members are built in
    // the order of their declaration.
    QTemporaryDir dir;
    AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
    NotificationCenter center;
    // Stands before controller, so the provisioning fake inside it is destroyed after the
    // controller that points to it.
    FakeRegistration fakes;
    std::unique_ptr<RegistrationController> controller;
    FakeStateSource source;
    ManualAppClock clock;
    std::shared_ptr<HVNRegistrationSettingsViewModel> model;
    // Declared last and so destroyed first, while the clock and the model it was given still
    // exist.
    HVNRegistrationSettingsViewController page;
};

TEST_F(RegistrationSettingsPage, LoadingShowsTheStatusStripAndTheStoredAccounts) {
    fakes.store->manual.signinAddress = QStringLiteral("alice@example.com");
    fakes.store->manual.registrar = QStringLiteral("example.com");
    fakes.store->manualSecret = QStringLiteral("stored-secret");
    fakes.store->provision.displayName = QStringLiteral("Bob");
    fakes.store->provision.signinAddress = QStringLiteral("bob@example.com");
    // SetUp has wired the page but not loaded it, so the accounts seeded above are in the store by
    // the time the forms fill.
    EXPECT_FALSE(page.isViewLoaded());
    show();
    ASSERT_TRUE(page.isViewLoaded());
    EXPECT_TRUE(page.statusView()->isVisible());
    EXPECT_EQ(page.registrationStatusTitleLabel()->text(),
              qtTrId("Registration_Status_Label_Text"));
    EXPECT_EQ(page.currentContentController(), &container());
    EXPECT_EQ(container().delegate(), &page);
    // No stored type and no provisioning service: the manual form.
    EXPECT_EQ(container().currentContentController(), &manual());
    EXPECT_EQ(manual().fieldOfType(HVNRegistrationFieldSignInAddress)->text(),
              "alice@example.com");
    EXPECT_EQ(manual().fieldOfType(HVNRegistrationFieldRegistrar)->text(), "example.com");
    EXPECT_EQ(manual().fieldOfType(HVNRegistrationFieldPassword)->text(), "stored-secret");
    EXPECT_EQ(provision().displayNameTextField()->text(), "Bob");
    EXPECT_EQ(provision().accountTextField()->text(), "bob@example.com");
    EXPECT_EQ(container().registrationPrompt(), qtTrId("Registration_RegisterlButton_Text"));
}

TEST_F(RegistrationSettingsPage, TheStoredManualTypeOpensTheManualForm) {
    // Set before show(), since the stored type decides which form opens.
    settings.setLastRegistrationType(HVNRegistrationTypeManual);
    show();
    EXPECT_EQ(container().currentContentController(), &manual());
    EXPECT_EQ(container().accountTypeSegmentedControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(container().bottomStatusLabel()->text(),
              qtTrId("Registration_BottomStatus_Label_Text"));
    // The keyboard starts in the form's own first field, so the user can type without clicking.
    EXPECT_EQ(QApplication::focusWidget(), manual().initialFirstResponder());
}

// Opened from a call the input is off; from the main window it is on.
TEST_F(RegistrationSettingsPage, InputFollowsWhereTheSettingsWereOpened) {
    // Only the very first step sets the flag on a page that has not loaded; it must survive the
    // loading. All later steps change it on a loaded page.
    for (const bool beforeLoading : {true, false}) {
        // Covers both directions of the change. The second round also begins with false right
        // after a false, so a repeated value is shown to keep the input off.
        for (const bool enabled : {false, true, false}) {
            SCOPED_TRACE(testing::Message() << beforeLoading << " " << enabled);
            model->setInputEnabled(enabled);
            if (beforeLoading) {
                show();
            }
            for (HVNTextFieldView* field : manual().allFields()) {
                EXPECT_EQ(field->isEnabled(), enabled);
            }
            EXPECT_EQ(manual().clearAllButton()->isEnabled(), enabled);
            EXPECT_EQ(provision().authCodeTextField()->isEnabled(), enabled);
            EXPECT_EQ(container().registerButton()->isEnabled(), enabled);
            EXPECT_EQ(container().isManualRegistrationUIEnabled(), enabled);
            EXPECT_EQ(container().isProvisionRegistrationUIEnabled(), enabled);
            EXPECT_EQ(container().isRegistrationEnabled(), enabled);
            // A refresh keeps it.
            model->didRefreshView();
            EXPECT_EQ(manual().allFields()[0]->isEnabled(), enabled);
            EXPECT_EQ(container().registerButton()->isEnabled(), enabled);
        }
    }
}

TEST_F(RegistrationSettingsPage, WhileRegisteringTheIndicatorSpinsAndTheWarningIsHidden) {
    show();
    // The indicator follows state 2 alone: a reason of 23 does not stop it, state 3 does, and
    // going back to 2 starts it again. The warning line is visible exactly when the indicator is
    // not.
    const struct {
        int state;
        int reason;
        bool spinning;
    } steps[] = {{2, 0, true}, {2, 23, true}, {3, 0, false}, {2, 0, true}, {1, 3, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.state << " " << s.reason);
        // Set together with the event, so the model gets the same answer if it asks the source for
        // the state.
        source.state = s.state;
        model->callCenterSipRegistrationStateDidChange(s.state, s.reason, 0);
        EXPECT_EQ(container().activityIndicator()->isAnimating(), s.spinning);
        EXPECT_EQ(container().activityIndicator()->isVisible(), s.spinning);
        EXPECT_EQ(container().isActivityIndicatorHidden(), !s.spinning);
        EXPECT_EQ(container().warningLabel()->isVisible(), !s.spinning);
    }
    // The failure's detail is the warning line, in the status's colour.
    const auto failed = registrationStatusInfoFromState(1, 3);
    ASSERT_TRUE(failed);
    EXPECT_EQ(container().warningLabel()->text(), failed->detailInfo());
    EXPECT_FALSE(failed->detailInfo().isEmpty());
    EXPECT_EQ(labelColor(container().warningLabel()), failed->textColor());
}

// Registered, the page says under its status whether the connection is
// encrypted, on the state's event and on a refresh alike.
TEST_F(RegistrationSettingsPage, ARegisteredStatusSaysWhenTheConnectionIsNotEncrypted) {
    show();
    const auto registered =
        HVNRegistrationStatusInfo::makeWithWithIdentifier(HVNRegistrationStatusRegistered);
    // With TLS, and with no transport known, the detail is the plain sentence; TCP and UDP are
    // named and marked as not encrypted.
    const struct {
        const char* transport;
        const char* detail;
    } rows[] = {
        {"TLS", "Registration submitted successfully"},
        {"TCP", "Registration submitted successfully (TCP, not encrypted)"},
        {"UDP", "Registration submitted successfully (UDP, not encrypted)"},
        {"", "Registration submitted successfully"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.transport);
        source.state = 3;
        source.transport = QLatin1String(r.transport);
        // The event carries no transport among its arguments, so on both paths the name has to
        // come from the source.
        for (const bool refresh : {false, true}) {
            // Emptied first, so a text left by the pass before cannot satisfy the check.
            container().warningLabel()->clear();
            if (refresh) {
                model->didRefreshView();
            } else {
                model->callCenterSipRegistrationStateDidChange(3, 0, 200);
            }
            EXPECT_EQ(container().warningLabel()->text(), QLatin1String(r.detail)) << refresh;
            EXPECT_EQ(page.registrationStatusLabel()->text(), registered.localizedStatus());
        }
    }
}

// A not-registered status after a switch: grey "Not registered" in both
// modes (nothing was provisioned), and the provisioning form's hint says
// that no service is set. (The status texts are those of the process's
// first status, so they are read from it.)
TEST_F(RegistrationSettingsPage, SwitchingTheSegmentKeepsTheNotRegisteredStatusTrue) {
    source.state = 1;
    show();
    // Status identifiers are not the source's state numbers: source state 1 is expected to show as
    // identifier 0.
    const auto notRegistered = HVNRegistrationStatusInfo::makeWithWithIdentifier(0);
    const QColor grey = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
    // The page opens on the manual form here, as nothing is stored and no service is set, so
    // starting with segment 0 makes each of the three rows a real switch. The last row shows that
    // coming back gives the same texts as the first visit.
    const struct {
        int segment;
        QWidget* form;
        QString hint;
    } rows[] = {
        {0, &provision(), QStringLiteral("No provisioning server is set.")},
        {1, &manual(), QStringLiteral("Ask your administrator for the account's details.")},
        {0, &provision(), QStringLiteral("No provisioning server is set.")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.segment);
        pressSegment(r.segment);
        EXPECT_EQ(container().accountTypeSegmentedControl()->selectedSegmentIndex(), r.segment);
        EXPECT_EQ(container().currentContentController(), r.form);
        EXPECT_EQ(page.registrationStatusLabel()->text(), notRegistered.localizedStatus());
        EXPECT_EQ(labelColor(page.registrationStatusLabel()), grey);
        EXPECT_EQ(page.statusView()->backgroundColor(), lightDimGrayColor());
        EXPECT_EQ(container().titleLabel()->text(), notRegistered.localizedDescription());
        EXPECT_EQ(container().bottomStatusLabel()->text(), r.hint);
    }
}

// With a provisioning service the provisioning form comes first, and its
// hint names the service.
TEST_F(RegistrationSettingsPage, WithAProvisioningServiceTheProvisioningFormComesFirst) {
    // The value is the first argument and the key the second. It is stored before show(), because
    // the form that opens depends on it.
    settings.setString(QStringLiteral("prov.example.com"),
                       QString::fromLatin1(kProvisioningHostKey));
    source.state = 1;
    show();
    EXPECT_EQ(container().currentContentController(), &provision());
    EXPECT_EQ(container().bottomStatusLabel()->text(),
              QStringLiteral("The account comes from the provisioning service."));
    EXPECT_EQ(page.registrationStatusLabel()->text(),
              HVNRegistrationStatusInfo::makeWithWithIdentifier(0).localizedStatus());
}

TEST_F(RegistrationSettingsPage, NoStatusDrawsTheEmptyStrip) {
    show();
    // No status differs from the not-registered one: the strip keeps the same background but has
    // no text, and the title falls back to its general line instead of a status's description.
    container().setStatusInfo(std::nullopt);
    EXPECT_EQ(page.registrationStatusLabel()->text(), QString());
    EXPECT_EQ(page.statusView()->backgroundColor(), lightDimGrayColor());
    EXPECT_EQ(container().titleLabel()->text(), qtTrId("Registration_Title_Label_Text"));
    EXPECT_EQ(container().warningLabel()->text(), QString());
}

// A status's detail may carry what a server said: the warning line shows it
// as it came and follows no picture in it.
TEST_F(RegistrationSettingsPage, AStatusDetailWithMarkupShowsAsItCame) {
    show();
    test::MarkupProbe probe;
    ASSERT_TRUE(probe.ok());
    container().setStatusInfo(HVNRegistrationStatusInfo::makeWithWithIdentifier(
        HVNRegistrationStatusFailed, probe.text()));
    // Draws the page now, so a label that took the text for markup would have to lay it out and
    // open the picture before the probe is asked.
    page.grab();
    EXPECT_FALSE(probe.pictureOpened());
    EXPECT_EQ(test::shownText(*container().warningLabel()).toStdString(),
              probe.text().toStdString());
}

TEST_F(RegistrationSettingsPage, InstallingTheShownControllerChangesNothing) {
    show();
    QWidget* form = container().currentContentController();
    ASSERT_NE(form, nullptr);
    // Both counts are taken before the repeated installs, so a form or container added a second
    // time would show as a higher number.
    const int formItems = container().fieldsContainer()->layout()->count();
    const int pageItems = page.scrollView()->widget()->layout()->count();
    container().setCurrentContentController(form);
    page.setCurrentContentController(&container());
    EXPECT_EQ(container().fieldsContainer()->layout()->count(), formItems);
    EXPECT_EQ(page.scrollView()->widget()->layout()->count(), pageItems);
    EXPECT_EQ(form->parentWidget(), container().fieldsContainer());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(container().isVisible());
    // Another form takes the place of the shown one.
    QWidget* other = form == &manual() ? static_cast<QWidget*>(&provision()) : &manual();
    container().setCurrentContentController(other);
    EXPECT_EQ(container().fieldsContainer()->layout()->count(), formItems);
    // The replaced form leaves the widget tree and is not just hidden: its parent is null, and the
    // layout holds as many items as before.
    EXPECT_EQ(form->parentWidget(), nullptr);
    EXPECT_EQ(other->parentWidget(), container().fieldsContainer());
}

TEST_F(RegistrationSettingsPage, RegisterPressedInEachModeReachesItsCall) {
    // The provisioned account is stored complete beforehand, because its form shows the name and
    // the account in disabled fields and they cannot be typed.
    fakes.store->provision.signinAddress = QStringLiteral("sip:prov@example.com");
    fakes.store->provision.userName = QStringLiteral("prov");
    fakes.store->provision.registrar = QStringLiteral("example.com");
    fakes.store->provisionSecret = QStringLiteral("provisioned-secret");
    // The third part of each expected entry is the password. The fake would log "(kept)" there if
    // none were passed, so the rows also prove that the typed or the stored secret goes along with
    // the call.
    const struct {
        int segment;
        int storedType;
        const char* registration;
    } rows[] = {
        {1, HVNRegistrationTypeManual,
         "setUserRegistration alice@example.com|alice|typed-secret|example.com"},
        {0, HVNRegistrationTypeProvisioned,
         "setUserRegistration sip:prov@example.com|prov|provisioned-secret|example.com"},
    };
    show();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.registration);
        // Puts each row back to state 1 and refreshes, so that the button registers; in state 3 it
        // would unregister.
        source.state = 1;
        model->didRefreshView();
        pressSegment(r.segment);
        if (r.segment == 1) {
            type(HVNRegistrationFieldSignInAddress, QStringLiteral("alice@example.com"));
            type(HVNRegistrationFieldUserName, QStringLiteral("alice"));
            type(HVNRegistrationFieldPassword, QStringLiteral("typed-secret"));
            type(HVNRegistrationFieldRegistrar, QStringLiteral("example.com"));
        }
        // Drops what the switching and typing may have logged, leaving the calls made by the
        // click.
        fakes.sip->calls.clear();
        QTest::mouseClick(container().registerButton(), Qt::LeftButton);
        // Looks for one whole entry anywhere in the list, so the controller is free to make other
        // calls before and after it.
        EXPECT_TRUE(fakes.sip->calls.contains(QString::fromLatin1(r.registration)))
            << fakes.sip->calls.join('\n').toStdString();
        EXPECT_EQ(settings.lastRegistrationType(), r.storedType);
    }
}

TEST_F(RegistrationSettingsPage, UnregisterPressedWhileRegisteredUnregisters) {
    show();
    source.state = 3;
    // The source's state drives what the page shows, and this one is what the controller reads
    // from the SIP service; both have to say 3 for a registered account.
    fakes.sip->state = 3;
    model->callCenterSipRegistrationStateDidChange(3, 0, 200);
    EXPECT_EQ(container().registrationPrompt(), qtTrId("Registration_UnregisterlButton_Text"));
    fakes.sip->calls.clear();
    QTest::mouseClick(container().registerButton(), Qt::LeftButton);
    // List membership compares whole entries, and registerDisable is logged without arguments, so
    // the bare name is the full match.
    EXPECT_TRUE(fakes.sip->calls.contains("registerDisable"))
        << fakes.sip->calls.join('\n').toStdString();
}

// Every keystroke and the end of editing report the field's whole text.
TEST_F(RegistrationSettingsPage, TypingReachesTheModelWithItsFieldType) {
    show();
    // stored is a lookup run after the typing, not a value fixed when the table is built. It reads
    // the fake store, except for the password, which is asked of the model.
    const struct {
        int field;
        QString text;
        std::function<QString()> stored;
    } rows[] = {
        {1, "carol@example.com", [&] { return fakes.store->manual.signinAddress; }},
        {2, "carol", [&] { return fakes.store->manual.userName; }},
        {7, "pa ss", [&] { return model->manualPassword().value_or(QString()); }},
        {3, "registrar.example.com", [&] { return fakes.store->manual.registrar; }},
        {4, "proxy.example.com", [&] { return fakes.store->manual.proxyServer; }},
        {5, "5061", [&] { return fakes.store->manual.proxyPort; }},
        {8, "CODE-1", [&] { return fakes.store->provision.authCode; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        // Shows the form that has the field, since a hidden field gets neither focus nor keys.
        pressSegment(r.field == HVNRegistrationFieldAuthCode ? 0 : 1);
        // Types in two parts to show that the whole text is reported each time. For the port, "50"
        // is stored after the first part and "5061" after the second, not "61".
        type(r.field, r.text.left(2));
        EXPECT_EQ(r.stored(), r.text.left(2));
        // The field still has the focus from type(), with the cursor at its end, so the rest is
        // added to the first two characters.
        QTest::keyClicks(QApplication::focusWidget(), r.text.mid(2));
        EXPECT_EQ(r.stored(), r.text);
    }
    // Text a screen reader sets on a field is the user's too.
    manual().fieldOfType(HVNRegistrationFieldUserName)->textField()->setText("dave");
    EXPECT_EQ(fakes.store->manual.userName, "dave");
    // Text set by the page is not a change of the user's.
    const int writes = fakes.store->synchronized;
    manual().updateData(HVNRegistrationInfo{}, QStringLiteral("other"));
    manual().clearAllFields();
    provision().updateData(HVNRegistrationInfo{});
    EXPECT_EQ(fakes.store->synchronized, writes);
    // The form's field was emptied just above, yet the stored code stays, so the update did not
    // travel back to the store.
    EXPECT_EQ(fakes.store->provision.authCode, "CODE-1");
}

TEST_F(RegistrationSettingsPage, ThePasswordNeverReachesTheLog) {
    // The sink and the checks both lock it, so lines may be logged from another thread.
    std::mutex mutex;
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, std::string_view line) {
        const std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    show();
    pressSegment(1);
    type(HVNRegistrationFieldPassword, QStringLiteral("zq-secret-77"));
    // Typing alone does not end the editing, so the signal is sent by hand to cover what is logged
    // at that point too.
    manual().fieldOfType(HVNRegistrationFieldPassword)->textField()->editingFinished();
    QTest::mouseClick(container().registerButton(), Qt::LeftButton);
    // The sink holds references to the two locals above, so it must be gone before they are;
    // removing it here also ends the collecting before the lines are read.
    resetLogSink();
    // Proves that the password got through. Had the typing been lost, the search below would find
    // nothing and pass for the wrong reason; the check for an empty log guards against the same.
    EXPECT_EQ(model->manualPassword(), QStringLiteral("zq-secret-77"));
    const std::lock_guard lock(mutex);
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        // Searches for the first nine characters only, so a line written while the password was
        // still being typed, such as one with "zq-secret-7", is caught as well.
        EXPECT_EQ(line.find("zq-secret"), std::string::npos) << line;
    }
}

TEST_F(RegistrationSettingsPage, ClearAllEmptiesTheManualFormAndTheStoredAccount) {
    fakes.store->manual.signinAddress = QStringLiteral("alice@example.com");
    fakes.store->manualSecret = QStringLiteral("stored-secret");
    // Opens the page on the manual form, where the button pressed below can be seen.
    settings.setLastRegistrationType(HVNRegistrationTypeManual);
    show();
    QTest::mouseClick(manual().clearAllButton(), Qt::LeftButton);
    for (HVNTextFieldView* field : manual().allFields()) {
        EXPECT_EQ(field->text(), QString());
    }
    EXPECT_TRUE(fakes.store->manual.isEmpty());
    // The secret has to be gone, not empty. In the fake store only deleteManualPassword() does
    // that, as setManualPassword() ignores an empty text.
    EXPECT_FALSE(fakes.store->manualSecret);
}

TEST_F(RegistrationSettingsPage, TheManualFormsCheckMessagesShowUnderTheirFields) {
    settings.setLastRegistrationType(HVNRegistrationTypeManual);
    show();
    QTest::mouseClick(container().registerButton(), Qt::LeftButton);
    // The four types that must be filled in: address, user name, registrar and password. The form
    // is empty here, so all four report at once, while the port, checked below, may stay blank.
    for (const int type : {1, 2, 3, 7}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(manual().fieldOfType(type)->isErrorOn());
    }
    EXPECT_TRUE(manual().fieldOfType(HVNRegistrationFieldSignInAddress)->errorLabel()->isVisible());
    EXPECT_FALSE(manual().fieldOfType(HVNRegistrationFieldProxyPort)->isErrorOn());
}

// The page keeps the settings panel's width: every control inside it.
TEST_F(RegistrationSettingsPage, EachFormFitsThePanel) {
    show();
    for (const int segment : {0, 1}) {
        SCOPED_TRACE(segment);
        pressSegment(segment);
        // Lets the layout settle after the switch; otherwise the positions measured could be those
        // from before it.
        QApplication::processEvents();
        for (QWidget* control : page.findChildren<QWidget*>()) {
            // Passes over what is not on view, such as the parts of the other form, and the scroll
            // bars, which are not controls of the form.
            if (!control->isVisibleTo(&page) || control->inherits("QScrollBar")) {
                continue;
            }
            // Maps the control's right edge into the page's coordinates. A control 100 wide at x
            // 170 ends at 270 and fits; at x 180 it would end at 280 and fail.
            EXPECT_LE(control->mapTo(&page, QPoint(control->width(), 0)).x(), 278)
                << control->metaObject()->className() << " "
                << control->objectName().toStdString();
        }
        EXPECT_FALSE(page.scrollView()->horizontalScrollBar()->isVisible());
    }
}

// Every control a user reaches has a name a screen reader reads.
TEST_F(RegistrationSettingsPage, ControlsHaveAccessibleNames) {
    show();
    // Names are read from both forms without switching, since an accessible name does not depend
    // on the widget being visible.
    const std::pair<QWidget*, const char*> named[] = {
        {manual().fieldOfType(1)->textField(), "ManualRegistration_SignInAddress_Text"},
        {manual().fieldOfType(2)->textField(), "ManualRegistration_UserName_Text"},
        {manual().fieldOfType(7)->textField(), "ManualRegistration_Password_Text"},
        {manual().fieldOfType(3)->textField(), "ManualRegistration_Registrar_Text"},
        {manual().fieldOfType(4)->textField(), "ManualRegistration_ProxyAddress_Text"},
        {manual().fieldOfType(5)->textField(), "ManualRegistration_ProxyPort_Text"},
        {provision().authCodeTextField()->textField(),
         "HalvernRegistration_Provision_AuthCode_Text"},
        {provision().displayNameTextField()->textField(),
         "HalvernRegistration_Provisioned_Name_Text"},
        {provision().accountTextField()->textField(),
         "HalvernRegistration_Provisioned_Account_Text"},
        {container().accountTypeSegmentedControl()->button1(), "RegistrationMode_Halvern_Text"},
        {container().accountTypeSegmentedControl()->button2(), "RegistrationMode_Manual_Text"},
        {container().registerButton(), "Registration_RegisterlButton_Text"},
    };
    for (const auto& [control, key] : named) {
        SCOPED_TRACE(key);
        EXPECT_EQ(control->accessibleName(), qtTrId(key));
        // Needed beside the comparison above: a key translated to an empty text would make both
        // sides equal and still leave the control without a name.
        EXPECT_FALSE(control->accessibleName().isEmpty());
    }
    EXPECT_FALSE(manual().clearAllButton()->accessibleName().isEmpty());
}

// --- The forms alone ---

TEST(RegistrationSettingsForms, ProvisioningFormDisablingLeavesNameAndAccountDisabled) {
    HVNRegistrationSettingsProvisionController form;
    for (const bool enabled : {false, true, false}) {
        form.setControlsEnabled(enabled);
        EXPECT_EQ(form.isControlsEnabled(), enabled);
        EXPECT_EQ(form.authCodeTextField()->isEnabled(), enabled);
        EXPECT_FALSE(form.displayNameTextField()->isEnabled());
        EXPECT_FALSE(form.accountTextField()->isEnabled());
    }
}

TEST(RegistrationSettingsForms, ARecordWithoutFieldsEmptiesTheForms) {
    HVNRegistrationSettingsManualController manual;
    HVNRegistrationSettingsProvisionController provision;
    const HVNRegistrationInfo full{"Name", "a@example.com", "a",   "code",
                                   "example.com", "proxy.example.com", "5060"};
    // Filled first and checked, because a new form is empty anyway and would pass the emptying
    // checks below without doing anything.
    manual.updateData(full, QStringLiteral("pw"));
    provision.updateData(full);
    EXPECT_EQ(manual.fieldOfType(HVNRegistrationFieldProxyPort)->text(), "5060");
    EXPECT_EQ(provision.accountTextField()->text(), "a@example.com");
    manual.updateData(HVNRegistrationInfo{}, std::nullopt);
    provision.updateData(HVNRegistrationInfo{});
    for (HVNTextFieldView* field : manual.allFields()) {
        EXPECT_EQ(field->text(), QString());
    }
    for (HVNTextFieldView* field : {provision.authCodeTextField(),
                                    provision.displayNameTextField(),
                                    provision.accountTextField()}) {
        EXPECT_EQ(field->text(), QString());
    }
}

TEST(RegistrationSettingsForms, ErrorsReachTheirFieldByType) {
    HVNRegistrationSettingsManualController manual;
    HVNRegistrationSettingsProvisionController provision;
    // The field that shows an error of each type; none: ignored.
    const struct {
        int type;
        int manualField;
        bool provisionField;
    } rows[] = {{1, 1, false}, {2, 2, false}, {3, 3, false}, {4, 4, false},
                {5, 5, false}, {6, 0, false}, {7, 7, false}, {8, 0, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        manual.showError(QStringLiteral("wrong"), r.type);
        provision.showError(QStringLiteral("wrong"), r.type);
        // Checks all the manual fields for every error type, so an error that also marked a second
        // field would fail.
        for (const int type : {1, 2, 3, 4, 5, 7}) {
            EXPECT_EQ(manual.fieldOfType(type)->isErrorOn(), type == r.manualField) << type;
        }
        EXPECT_EQ(provision.authCodeTextField()->isErrorOn(), r.provisionField);
        // None clears it.
        manual.showError(std::nullopt, r.type);
        provision.showError(std::nullopt, r.type);
        // Clearing is checked after each type, which also gives the next row a form without old
        // errors to start from.
        for (HVNTextFieldView* field : manual.allFields()) {
            EXPECT_FALSE(field->isErrorOn());
        }
        EXPECT_FALSE(provision.authCodeTextField()->isErrorOn());
    }
}

TEST(RegistrationSettingsForms, TabWalksTheManualFieldsInALoop) {
    HVNRegistrationSettingsManualController form;
    form.resize(278, 500);
    form.show();
    form.activateWindow();
    // The application has a focus widget only while one of its windows is active, so the keys must
    // wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The password, type 7, follows the user name, so the walk is not in the order of the numbers.
    // The 1 and 2 repeated at the end prove the wrap: Tab from the port, type 5, returns to the
    // address and goes on from there.
    const int order[] = {1, 2, 7, 3, 4, 5, 1, 2};
    form.fieldOfType(order[0])->textField()->setFocus();
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), form.fieldOfType(order[i])->textField()) << i;
    }
    // Back-tab from the first returns to the proxy port.
    form.fieldOfType(1)->textField()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form.fieldOfType(5)->textField());
}

// The password field differs in its hidden echo only; it must carry the same tag and insets as the
// plain ones.
TEST(RegistrationSettingsForms, ThePasswordFieldIsSecureAndTaggedLikeTheOthers) {
    HVNRegistrationSettingsManualController form;
    EXPECT_TRUE(form.fieldOfType(HVNRegistrationFieldPassword)->secure());
    EXPECT_EQ(form.fieldOfType(HVNRegistrationFieldPassword)->textField()->echoMode(),
              QLineEdit::Password);
    // The types that have a manual field; 6 has none and 8 is on the provisioning form.
    for (const int type : {1, 2, 3, 4, 5, 7}) {
        EXPECT_EQ(form.fieldOfType(type)->tag(), type);
        EXPECT_EQ(form.fieldOfType(type)->edgeInsets(), QMarginsF(8, 6, 8, 7));
        // The visible title and the name a screen reader reads must be the same text.
        EXPECT_EQ(form.titleLabelOfType(type)->text(),
                  form.fieldOfType(type)->textField()->accessibleName());
    }
}

}  // namespace
}  // namespace orvo
