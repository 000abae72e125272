/*
 * Drives the registration settings model through its public entry points and checks what comes out
 * on three sides: the page, the registration records with their settings, and the calls made to
 * the SIP engine. Edits and button presses go into the model, the fake state source answers which
 * registration state holds now, and a real controller built over the fakes carries Register and
 * Unregister onward. Provisioning replies take another path: they are posted to the notification
 * center and reach the page once queued events have run. The state source decides what a press
 * means, since state 1 makes it register and state 3 makes it withdraw.
 */
#include "SignIn/HVNRegistrationSettingsViewModel.h"

#include "App/Bridge/AppSettings.h"
#include "Core/Base/NotificationCenter.h"
#include "RegistrationFakes.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "SignIn/ProvisioningReply.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using test::FakeRegistration;

// The page: every call the model makes, as text.
class FakePage final : public HVNRegistrationSettingsViewModelViewDelegate {
public:
    // Holds the calls whose order or number matters, oldest first. Errors at fields, status,
    // title, indicator and the enabled flags go to the members below, which keep just the last
    // value, so a test that compares this list exactly is not disturbed by them.
    QStringList calls;
    // An entry with no message means the field was reported as valid, and a missing entry means it
    // was not reported at all. Reading with [] adds a missing entry and blurs the two, so tests
    // look at count() or size() first.
    std::map<int, std::optional<QString>> fieldErrors;
    std::optional<HVNRegistrationStatusInfo> status;
    std::optional<AppError> error;
    QString buttonTitle;
    // Empty until the model sets it, so a test can tell a control that was never touched from one
    // set to false. The two flags below work the same way.
    std::optional<bool> indicator;
    std::optional<bool> segmentEnabled;
    std::optional<bool> manualEnabled;

    void showError(const std::optional<QString>& message, int fieldType) override {
        fieldErrors[fieldType] = message;
    }
    void showProvisionController() override { calls << "showProvisionController"; }
    void showManualController() override { calls << "showManualController"; }
    void showActivityIndicator(bool show) override { indicator = show; }
    void showRegistrationView() override { calls << "showRegistrationView"; }
    void showErrorMessage(const AppError& e) override {
        calls << "showErrorMessage";
        error = e;
    }
    void updateProvisionRegistrationView() override { calls << "updateProvisionRegistrationView"; }
    // Nothing is recorded here, so no test in this suite sees whether the provisioning form's
    // controls are enabled.
    void setProvisionRegistrationControlsEnabled(bool) override {}
    void updateManualRegistrationView() override { calls << "updateManualRegistrationView"; }
    void setManualRegistrationControlsEnabled(bool enabled) override { manualEnabled = enabled; }
    void setRegistrationStatusInfo(const HVNRegistrationStatusInfo& s) override { status = s; }
    void setRegistrationButtonTitle(const QString& title) override { buttonTitle = title; }
    void setInputEnabled(bool enabled) override {
        // The flag is formatted as a number, so the recorded text ends in 0 or 1, not in false or
        // true.
        calls << QStringLiteral("setInputEnabled %1").arg(enabled);
    }
    void setSegmentControlEnabled(bool enabled) override { segmentEnabled = enabled; }
    void clearAllFields() override { calls << "clearAllFields"; }
    void setProvisioningConfigured(bool configured) override {
        calls << QStringLiteral("setProvisioningConfigured %1").arg(configured);
    }
};

class FakeStateSource final : public HVNRegistrationStateSource {
public:
    // Starts as 1, the not registered state, so a Register press registers unless a test changes
    // it. Nothing in the fakes moves this value after a registration; tests set it by hand.
    int state = 1;
    int sipRegistrationState() const override { return state; }
};

// Runs queued events in three passes, so that work queued by a handler in one pass still gets its
// turn in the next. Call it between posting a notification and checking its effect.
void drain() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

class RegistrationSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on with a
        // settings file in a folder that was not created.
        ASSERT_TRUE(dir.isValid());
        controller = fakes.make(&center);
        model.setViewDelegate(&page);
        model.setCallCenterController(&source);
        model.setRegistrationController(controller.get());
    }

    // A manual account that passes every check.
    void typeManualAccount() {
        // Display name, proxy server and proxy port stay as they are. Empty proxy fields pass
        // their checks, and the display name is not among the six fields checked by a manual
        // Register.
        model.didChangeTextField(HVNRegistrationFieldSignInAddress,
                                 QStringLiteral("alice@example.com"));
        model.didChangeTextField(HVNRegistrationFieldUserName, QStringLiteral("alice"));
        model.didChangeTextField(HVNRegistrationFieldRegistrar, QStringLiteral("example.com"));
        model.didChangeTextField(HVNRegistrationFieldPassword, QStringLiteral("typed"));
    }

    // The order of these members matters. The settings take their path from dir, so dir must come
    // first. Destruction runs backwards, so the model goes before the page, the source, the
    // controller and the settings it was given.
    QTemporaryDir dir;
    AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
    NotificationCenter center;
    FakeRegistration fakes;
    std::unique_ptr<RegistrationController> controller;
    FakePage page;
    FakeStateSource source;
    HVNRegistrationSettingsViewModel model{settings};
};

TEST_F(RegistrationSettings, ValidationOfEachField) {
    // Exactly the longest password accepted. One more character makes 256 and is refused, while a
    // space at each end makes 257 and still passes, because the length is taken after trimming.
    const QString longest = QString(255, u'p');
    // The pairs of near values mark the limits. Port 0065 passes but 00065 is refused although
    // both have the value 65, and 65535 passes where 65536 does not. An IPv6 host needs brackets
    // in a sign-in address but not as a proxy server. A host name without a dot is refused as
    // sign-in domain, registrar and proxy alike.
    const struct {
        int field;
        QString value;
        std::optional<QString> message;
    } rows[] = {
        {1, "", "DialView_Validation_SignInAddress_Format_Message"},
        {1, " \n", "DialView_Validation_SignInAddress_Format_Message"},
        {1, "alice@example.com", std::nullopt},
        {1, " sip:alice@example.com\t", std::nullopt},
        {1, "alice@example", "DialView_Validation_SignInAddress_Format_Message"},
        {1, "user@10.0.0.5", std::nullopt},
        {1, "user@[2001:db8::5]", std::nullopt},
        {1, "user@2001:db8::5", "DialView_Validation_SignInAddress_Format_Message"},
        {2, "", "DialView_Validation_UserName_Empty_Message"},
        {2, "  ", "DialView_Validation_UserName_Empty_Message"},
        {2, "alice", std::nullopt},
        {3, "", "DialView_Validation_Registrar_Format_Message"},
        {3, "example.com", std::nullopt},
        {3, QString(60, u'a') + ".example.com", std::nullopt},
        {3, "registrar", "DialView_Validation_Registrar_Format_Message"},
        {3, "10.0.0.5:5060", std::nullopt},
        {4, "", std::nullopt},
        {4, "   ", std::nullopt},
        {4, "proxy.example.com", std::nullopt},
        {4, "proxy.example.technology", std::nullopt},
        {4, "[2001:db8::1]:5061", std::nullopt},
        {4, "2001:db8::1", std::nullopt},
        {4, "proxy", "Proxy server is not valid"},
        {5, "", std::nullopt},
        {5, "0", std::nullopt},
        {5, "0065", std::nullopt},
        {5, "65535", std::nullopt},
        {5, "00065", "Not valid"},
        {5, "65536", "Not valid"},
        {5, "50a", "Not valid"},
        {6, "", "Display name cannot be empty"},
        {6, "Alice", std::nullopt},
        {7, "", "Password cannot be empty"},
        {7, "   ", "Password cannot be empty"},
        {7, QString(30, u'p'), std::nullopt},
        {7, longest, std::nullopt},
        {7, longest + u'p', "Password must be less than 256 symbols"},
        {7, u' ' + longest + u' ', std::nullopt},
        {8, "", std::nullopt},
        {9, "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.field) + " '" + row.value.toStdString() + "'");
        page.fieldErrors.clear();
        // The result is true exactly when the row expects no message.
        EXPECT_EQ(model.validateField(row.value, row.field), !row.message);
        // This has to stop the row on failure: the next line reads with [], which would create an
        // empty entry and make a field that was never reported look valid.
        ASSERT_EQ(page.fieldErrors.count(row.field), 1u);
        EXPECT_EQ(page.fieldErrors[row.field], row.message);
    }
}

TEST_F(RegistrationSettings, TypedValuesGoToTheRecordsAndThePasswordStaysInMemory) {
    const struct {
        int field;
        // A pointer to the member of the manual record that the field should write, so one loop
        // can check all five fields.
        QString HVNRegistrationInfo::*manual;
    } rows[] = {
        {1, &HVNRegistrationInfo::signinAddress}, {2, &HVNRegistrationInfo::userName},
        {3, &HVNRegistrationInfo::registrar},     {4, &HVNRegistrationInfo::proxyServer},
        {5, &HVNRegistrationInfo::proxyPort},
    };
    int synchronized = 0;
    for (const auto& row : rows) {
        // The spaces at both ends must arrive in the record unchanged. The text is also no valid
        // address or port, which shows that typing stores without validating.
        const QString text = QStringLiteral(" text %1 ").arg(row.field);
        model.didChangeTextField(row.field, text);
        EXPECT_EQ(fakes.store->manual.*row.manual, text);
        // Each edit is synchronized at once and exactly once; the counter would drift from the
        // first row that did it twice or not at all.
        EXPECT_EQ(fakes.store->synchronized, ++synchronized);
    }
    // The auth code belongs to the provisioning record, not the manual one.
    model.didChangeTextField(HVNRegistrationFieldAuthCode, QStringLiteral("AC-9"));
    EXPECT_EQ(fakes.store->provision.authCode, QStringLiteral("AC-9"));
    model.didChangeTextField(HVNRegistrationFieldPassword, QStringLiteral("typed"));
    EXPECT_EQ(model.manualPassword(), QStringLiteral("typed"));
    // Typing leaves the secret store alone. The password is written there when Register is
    // pressed.
    EXPECT_EQ(fakes.store->manualSecret, std::nullopt);
    // The display name cannot be edited through this path: neither the manual nor the provisioning
    // record may change.
    const HVNRegistrationInfo before = fakes.store->manual;
    model.didChangeTextField(HVNRegistrationFieldDisplayName, QStringLiteral("ignored"));
    EXPECT_EQ(fakes.store->manual, before);
    EXPECT_TRUE(fakes.store->provision.displayName.isEmpty());
}

// The reaction table: status, enabled controls, button title, indicator
// and the stored registration type.
TEST_F(RegistrationSettings, ReactionsToRegistrationStateChanges) {
    const struct {
        const char* what;
        // State and reason are what the notification reports, readNow is what the source answers
        // while it is handled. They differ in the last row: state 0 with reason 11 gives status 3
        // if the source still says 0, but 6 if it says 1 by then.
        int state, reason, readNow;
        // 2 after a manual Register, 1 after a provisioned one, 0 after a manual one whose checks
        // failed, and -1 when Register was not pressed.
        int pageType;  // the model's registrationType
        unsigned status;
        // Not simply the opposite of being registered. State 2 locks the controls, yet with reason
        // 3 it leaves them enabled while the indicator still runs and the button still offers to
        // unregister.
        bool enabled;
        bool indicator;
        const char* title;
        // State 3 stores the page's type when that is 1 or 2, so 0 becomes 2 after a manual
        // Register. With page type 0 or -1 the stored value stays. State 1 resets it to 0, while
        // states 0 and 2 leave it alone.
        int storedBefore, storedAfter;
        const char* shown;  // form shown, or ""
    } rows[] = {
        {"registered, page registered manual", 3, 0, 3, 2, 5, false, false,
         "Registration_UnregisterlButton_Text", 0, 2, ""},
        {"registered, not from this page", 3, 0, 3, -1, 5, false, false,
         "Registration_UnregisterlButton_Text", 2, 2, "showManualController"},
        {"registered, page registered provisioned, stored manual", 3, 7, 3, 1, 5, false, false,
         "Registration_UnregisterlButton_Text", 2, 1, "showManualController"},
        {"registered after failed checks", 3, 0, 3, 0, 5, false, false,
         "Registration_UnregisterlButton_Text", 1, 1, "showProvisionController"},
        {"registering", 2, 0, 2, 2, 4, false, true, "Registration_UnregisterlButton_Text", 2, 2,
         ""},
        {"authenticating", 2, 23, 2, 2, 4, false, true, "Registration_UnregisterlButton_Text", 2, 2,
         ""},
        {"registering with a failure", 2, 3, 2, 2, 6, true, true,
         "Registration_UnregisterlButton_Text", 2, 2, ""},
        {"not registered", 1, 0, 1, 2, 0, true, false, "Registration_RegisterlButton_Text", 2, 0,
         ""},
        {"not registered, wrong password", 1, 3, 1, 2, 6, true, false,
         "Registration_RegisterlButton_Text", 2, 0, ""},
        {"disabled", 0, 0, 0, 2, 0, true, false, "Registration_RegisterlButton_Text", 2, 2, ""},
        {"disabled after an error", 0, 11, 0, 2, 3, true, false,
         "Registration_RegisterlButton_Text", 2, 2, ""},
        {"disabled, but enabled again by now", 0, 11, 1, 2, 6, true, false,
         "Registration_RegisterlButton_Text", 2, 2, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own settings, model, page and source, because the model remembers its
        // registration type and that it has already chosen a form. The controller and the records
        // behind it are shared, so the branches below set the records they depend on.
        QTemporaryDir rowDir;
        AppSettings rowSettings(rowDir.filePath(QStringLiteral("Orvo.conf")));
        rowSettings.setLastRegistrationType(row.storedBefore);
        HVNRegistrationSettingsViewModel rowModel(rowSettings);
        FakePage rowPage;
        FakeStateSource rowSource;
        rowModel.setViewDelegate(&rowPage);
        rowModel.setCallCenterController(&rowSource);
        rowModel.setRegistrationController(controller.get());
        // The page type as Register leaves it.
        if (row.pageType == 0) {
            fakes.store->manual = {};
            fakes.store->manualSecret.reset();
            rowModel.didPressRegisterManualButton();  // empty fields: the checks fail
        } else if (row.pageType > 0) {
            // Register must be pressed while not registered; in state 3 the same press would
            // unregister.
            rowSource.state = 1;
            if (row.pageType == 2) {
                // The values are taken by position: display name, sign-in address, user name, an
                // empty one, registrar, proxy server, proxy port.
                fakes.store->manual = {QStringLiteral("A"),
                                       QStringLiteral("a@example.com"),
                                       QStringLiteral("a"),
                                       QString(),
                                       QStringLiteral("example.com"),
                                       QString(),
                                       QString()};
                // Nothing was typed into this model, so the password check has to be met by the
                // stored password.
                fakes.store->manualSecret = QStringLiteral("pw");
                rowModel.didPressRegisterManualButton();
            } else {
                fakes.store->provision = {QStringLiteral("P"),
                                          QStringLiteral("p@example.com"),
                                          QStringLiteral("p"),
                                          QString(),
                                          QStringLiteral("example.com"),
                                          QString(),
                                          QString()};
                rowModel.didPressRegisterProvisionedButton();
            }
            // A successful Register has just written its own type to the settings. Put the row's
            // value back, or storedBefore would not be what the state change finds.
            rowSettings.setLastRegistrationType(row.storedBefore);
        }
        // Confirms that the setup above really led to the wanted type before the reaction is
        // judged.
        ASSERT_EQ(rowModel.registrationType(), row.pageType);
        // Drops what the setup caused, so that the forms counted below come from the state change
        // alone.
        rowPage.calls.clear();
        rowSource.state = row.readNow;
        rowModel.callCenterSipRegistrationStateDidChange(row.state, row.reason, 0);
        ASSERT_TRUE(rowPage.status);
        EXPECT_EQ(rowPage.status->curentRegistrationStatus(), row.status);
        EXPECT_EQ(rowModel.isRegistrationEnabled(), row.enabled);
        EXPECT_EQ(rowPage.segmentEnabled, row.enabled);
        EXPECT_EQ(rowPage.manualEnabled, row.enabled);
        EXPECT_EQ(rowPage.indicator, row.indicator);
        EXPECT_EQ(rowPage.buttonTitle, QLatin1String(row.title));
        EXPECT_EQ(rowSettings.lastRegistrationType(), row.storedAfter);
        QStringList shown;
        // An empty text means that no further form is expected.
        if (*row.shown) {
            shown << QString::fromLatin1(row.shown);
        }
        // The form is chosen once (here at the first state change) and again
        // when the stored type differs from the page's.
        QStringList forms = rowPage.calls.filter(QStringLiteral("Controller"));
        // Just state 3 chooses a form. For the other states the list is left whole and must be
        // empty, since their rows expect none. In the second row the manual form appears twice;
        // the first is removed here and the second is compared.
        if (row.state == 3) {
            ASSERT_FALSE(forms.isEmpty());
            forms.removeFirst();
        }
        EXPECT_EQ(forms, shown);
    }
}

// The stored type, else whether a provisioning service is set.
TEST_F(RegistrationSettings, TheFirstFormFollowsTheStoredTypeAndTheService) {
    const struct {
        // Types 1 and 2 decide the form by themselves, with or without a service. For 0 and -1 the
        // service decides: provisioning if one is configured, else manual.
        int stored;
        // A host with a port counts as configured, but an empty text or a full URL does not, and
        // the form then falls back as if no service were set.
        const char* host;  // null: no provisioning service
        bool configured;
        const char* form;
    } rows[] = {{2, "prov.example.com", true, "showManualController"},
                {1, "prov.example.com", true, "showProvisionController"},
                {0, "prov.example.com", true, "showProvisionController"},
                {-1, "prov.example.com:8443", true, "showProvisionController"},
                {2, nullptr, false, "showManualController"},
                {1, nullptr, false, "showProvisionController"},
                {0, nullptr, false, "showManualController"},
                {-1, nullptr, false, "showManualController"},
                {0, "", false, "showManualController"},
                {0, "https://prov.example.com/", false, "showManualController"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.stored << " " << (row.host ? row.host : "none"));
        settings.setLastRegistrationType(row.stored);
        if (row.host) {
            settings.setString(QString::fromLatin1(row.host),
                               QString::fromLatin1(kProvisioningHostKey));
        } else {
            // The settings are shared by all rows, so the host of an earlier row has to be
            // removed, not just left unset.
            settings.removeKey(QString::fromLatin1(kProvisioningHostKey));
        }
        HVNRegistrationSettingsViewModel fresh(settings);
        FakePage freshPage;
        fresh.setViewDelegate(&freshPage);
        // Called before the view has loaded, to show that the value is passed on at once and again
        // with each load.
        fresh.setInputEnabled(false);
        fresh.didLoadView();
        // The second load shows the registration view and repeats the input state, but does not
        // announce the service or choose a form again. That is why the expected list ends with
        // just two calls for it.
        fresh.didLoadView();
        EXPECT_EQ(freshPage.calls,
                  (QStringList{"setInputEnabled 0", "showRegistrationView",
                               QStringLiteral("setProvisioningConfigured %1").arg(row.configured),
                               row.form, "setInputEnabled 0", "showRegistrationView",
                               "setInputEnabled 0"}));
    }
}

TEST_F(RegistrationSettings, ManualRegisterChecksEveryFieldFirst) {
    // A type other than 0 and 2, so that the check below would notice if the failed attempt wrote
    // either.
    settings.setLastRegistrationType(1);
    model.didChangeTextField(HVNRegistrationFieldSignInAddress, QStringLiteral("alice@example"));
    model.didChangeTextField(HVNRegistrationFieldProxyPort, QStringLiteral("00065"));
    model.didPressRegisterManualButton();
    // The model notes the failed attempt as 0, while the stored type keeps its earlier value.
    EXPECT_EQ(model.registrationType(), 0);
    EXPECT_EQ(settings.lastRegistrationType(), 1);
    EXPECT_EQ(fakes.sip->calls, QStringList());
    EXPECT_EQ(fakes.store->manualPasswordWrites, 0);
    // Every field was checked, the failures shown at theirs.
    EXPECT_EQ(page.fieldErrors.size(), 6u);
    // These test whether a message is present. The address and the port were typed wrongly, user
    // name, password and registrar are empty, and the empty proxy server is acceptable. The count
    // above had to come first, because reading with [] can add entries.
    EXPECT_TRUE(page.fieldErrors[HVNRegistrationFieldSignInAddress]);
    EXPECT_TRUE(page.fieldErrors[HVNRegistrationFieldUserName]);
    EXPECT_TRUE(page.fieldErrors[HVNRegistrationFieldPassword]);
    EXPECT_TRUE(page.fieldErrors[HVNRegistrationFieldRegistrar]);
    EXPECT_FALSE(page.fieldErrors[HVNRegistrationFieldProxyServer]);
    EXPECT_EQ(page.fieldErrors[HVNRegistrationFieldProxyPort], QStringLiteral("Not valid"));
}

TEST_F(RegistrationSettings, ManualRegisterStoresThePasswordAndRegisters) {
    // The form has no way to change this name, so Register must take it from the record.
    fakes.store->manual.displayName = QStringLiteral("Stored Name");
    typeManualAccount();
    model.didPressRegisterManualButton();
    EXPECT_EQ(model.registrationType(), 2);
    EXPECT_EQ(settings.lastRegistrationType(), 2);
    EXPECT_EQ(fakes.store->manualSecret, QStringLiteral("typed"));
    // The order is part of the check: the account and proxy are set before registration is enabled
    // and started. Without a proxy server the mode is 2 and the remaining parts are empty.
    EXPECT_EQ(fakes.sip->calls,
              (QStringList{"setDisplayName Stored Name",
                           "setUserRegistration alice@example.com|alice|typed|example.com",
                           "setProxyServerMode 2|||", "registerEnable", "registerNow"}));
    // The mode switch is locked as soon as the registration has started, without waiting for a
    // state change.
    EXPECT_EQ(page.segmentEnabled, false);
}

// Where the typed password went once stored decides what its field says;
// the registration goes on with it in every case.
TEST_F(RegistrationSettings, APasswordTheSecretServiceDidNotTakeIsSaidAtItsField) {
    const struct {
        // The place the fake store reports for the password; it still keeps the secret in its own
        // member in each case.
        HVNSecretStorage where;
        std::optional<QString> message;
    } rows[] = {
        {HVNSecretStorage::Keychain, std::nullopt},
        {HVNSecretStorage::File, QStringLiteral("Registration_PasswordInFile_Text")},
        {HVNSecretStorage::Memory, QStringLiteral("Registration_PasswordNotStored_Text")},
    };
    typeManualAccount();
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.where));
        fakes.store->manualStorage = row.where;
        // A new password each round, typed-1 to typed-3, so a secret left from the round before
        // cannot satisfy the check below. The source stays at state 1, so each press registers
        // again.
        const QString password = QStringLiteral("typed-%1").arg(++round);
        model.didChangeTextField(HVNRegistrationFieldPassword, password);
        fakes.sip->calls.clear();
        model.didPressRegisterManualButton();
        drain();
        EXPECT_EQ(fakes.store->manualSecret, password);
        EXPECT_TRUE(fakes.sip->calls.contains(QStringLiteral("registerNow"))) << fakes.sip->calls.join(
            QLatin1Char(',')).toStdString();
        EXPECT_EQ(page.fieldErrors[HVNRegistrationFieldPassword], row.message);
    }
}

TEST_F(RegistrationSettings, ProvisionedRegisterIsNotChecked) {
    // The provisioned password comes from its own secret, apart from the manual one.
    fakes.store->provisionSecret = QStringLiteral("provisioned");
    fakes.store->provision = {QStringLiteral("P"),           QStringLiteral("p@example.com"),
                              QStringLiteral("p"),           QString(),
                              QStringLiteral("example.com"), QStringLiteral("proxy.example.com"),
                              QStringLiteral("5061")};
    model.didPressRegisterProvisionedButton();
    EXPECT_EQ(model.registrationType(), 1);
    EXPECT_EQ(settings.lastRegistrationType(), 1);
    // Not even a valid result was reported for a field, which shows that the checks were not run.
    EXPECT_TRUE(page.fieldErrors.empty());
    // With a proxy server the mode is 1 and host and port are joined, here to
    // proxy.example.com:5061.
    EXPECT_EQ(
        fakes.sip->calls,
        (QStringList{
            "setDisplayName P", "setUserRegistration p@example.com|p|provisioned|example.com",
            "setProxyServerMode 1|proxy.example.com:5061||", "registerEnable", "registerNow"}));
}

// A refused account: the alert, and the stored type of the account the
// controller put back.
TEST_F(RegistrationSettings, RefusedEntriesShowTheAlertAndKeepTheStoredType) {
    const struct {
        const char* what;
        bool emptyProvisioned;
        const char* refuse;
    } rows[] = {
        {"empty provisioned record", true, ""},
        {"engine refusal", false, "registerEnable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Set again for each row, and not 1, which a provisioned Register that succeeds would
        // store.
        settings.setLastRegistrationType(2);
        // Assigned in place, so the model's delegate still points to this object while the
        // recorded values start afresh.
        page = FakePage();
        fakes.sip->calls.clear();
        fakes.sip->refuse = QString::fromLatin1(row.refuse);
        fakes.store->provision = row.emptyProvisioned
                                     ? HVNRegistrationInfo{}
                                     : HVNRegistrationInfo{QStringLiteral("P"),
                                                           QStringLiteral("p@example.com"),
                                                           QStringLiteral("p"),
                                                           QString(),
                                                           QStringLiteral("example.com"),
                                                           QString(),
                                                           QString()};
        model.didPressRegisterProvisionedButton();
        // Both causes end in the same alert, so the page cannot tell an empty record from a
        // refusal by the engine.
        ASSERT_TRUE(page.error);
        EXPECT_EQ(page.error->domain, QLatin1String(kZVAppErrorDomain));
        EXPECT_EQ(page.error->code, 0);
        EXPECT_EQ(page.error->userInfo.value("NSLocalizedDescription"),
                  QStringLiteral("Validation Error"));
        EXPECT_EQ(page.error->userInfo.value("NSLocalizedFailureReason"),
                  QStringLiteral("The registration entries are not valid"));
        EXPECT_EQ(settings.lastRegistrationType(), 2);
        EXPECT_EQ(page.segmentEnabled, std::nullopt);  // the mode switch keeps its state
        // An empty record is turned down before the engine is called. In the other row the engine
        // is what refuses, so calls are expected there and not compared.
        if (row.emptyProvisioned) {
            EXPECT_EQ(fakes.sip->calls, QStringList());
        }
    }
}

TEST_F(RegistrationSettings, UnregisterReprovisionsOnlyWithAStoredAuthCode) {
    const struct {
        // Says which form the press comes from. A new request needs both this flag and a code that
        // is more than spaces; the manual row has a code and still asks for nothing.
        bool provision;
        const char* authCode;
        QStringList requests;
    } rows[] = {
        {true, "AC-7", {"AC-7"}},
        {true, "", {}},
        {true, "  ", {}},
        {false, "AC-7", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.provision ? "provisioning" : "manual") + " '" + row.authCode +
                     "'");
        fakes.provisioning.requests.clear();
        fakes.sip->calls.clear();
        fakes.store->provision.authCode = QString::fromLatin1(row.authCode);
        // Being registered turns the press into an unregister.
        source.state = 3;
        model.didPressRegisterButtonWithProvisionFlag(row.provision);
        EXPECT_EQ(fakes.provisioning.requests, row.requests);
        // The same for all rows: the withdrawal comes first, then automatic configuration is
        // switched on.
        EXPECT_EQ(fakes.sip->calls, (QStringList{"registerDisable", "setIsAutoConfiguration 1"}));
        // The controls are usable at once, although the source still answers 3.
        EXPECT_TRUE(model.isRegistrationEnabled());
        EXPECT_EQ(model.registrationType(), -1);
    }
}

// A refused withdrawal is logged; the page stays usable.
TEST_F(RegistrationSettings, ARefusedUnregisterDoesNotEscape) {
    source.state = 3;
    fakes.sip->refuse = QStringLiteral("registerDisable");
    EXPECT_NO_THROW(model.didPressRegisterManualButton());
    // The refusal ends the sequence, so automatic configuration is not switched on as it is after
    // a successful withdrawal.
    EXPECT_EQ(fakes.sip->calls, QStringList{"registerDisable"});
    EXPECT_TRUE(model.isRegistrationEnabled());
    // The account is still registered, so the button goes on offering to unregister and the user
    // can try again.
    EXPECT_EQ(page.buttonTitle, QStringLiteral("Registration_UnregisterlButton_Text"));
}

TEST_F(RegistrationSettings, ClearAllClearsTheRecordThePasswordAndTheTypedPassword) {
    typeManualAccount();
    // A stored password besides the typed one: either would be enough for a later Register, so
    // both have to go.
    fakes.store->manualSecret = QStringLiteral("stored");
    // The edits above were synchronized too, so the test compares with the count from here.
    const int synchronized = fakes.store->synchronized;
    model.didPressClearAll();
    EXPECT_TRUE(fakes.store->manual.isEmpty());
    EXPECT_EQ(fakes.store->synchronized, synchronized + 1);
    EXPECT_EQ(fakes.store->manualSecret, std::nullopt);
    EXPECT_EQ(model.manualPassword(), std::nullopt);
    EXPECT_TRUE(page.calls.contains("clearAllFields"));
    // The next Register finds no password.
    model.didChangeTextField(HVNRegistrationFieldSignInAddress,
                             QStringLiteral("alice@example.com"));
    // The other required fields are filled again but the password is not, so it alone can stop the
    // Register below.
    model.didChangeTextField(HVNRegistrationFieldUserName, QStringLiteral("alice"));
    model.didChangeTextField(HVNRegistrationFieldRegistrar, QStringLiteral("example.com"));
    model.didPressRegisterManualButton();
    EXPECT_EQ(page.fieldErrors[HVNRegistrationFieldPassword],
              QStringLiteral("Password cannot be empty"));
    EXPECT_EQ(fakes.sip->calls, QStringList());
}

TEST_F(RegistrationSettings, RefreshShowsTheStateReadNow) {
    const struct {
        // States 0 and 1 look the same here. No reason comes with a refresh, so the error statuses
        // 3 and 6 of the reaction table do not appear.
        int state;
        unsigned status;
        bool enabled, indicator;
    } rows[] = {
        {0, 0, true, false}, {1, 0, true, false}, {2, 4, false, true}, {3, 5, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        source.state = row.state;
        model.didRefreshView();
        ASSERT_TRUE(page.status);
        EXPECT_EQ(page.status->curentRegistrationStatus(), row.status);
        EXPECT_EQ(model.isRegistrationEnabled(), row.enabled);
        EXPECT_EQ(page.indicator, row.indicator);
    }
}

// Provisioning replies reach the model through the controller's observers,
// later, on the GUI thread.
TEST_F(RegistrationSettings, ProvisioningRepliesReachThePage) {
    model.didLoadView();
    // Removes what loading the view recorded, so the lists below can be compared exactly.
    page.calls.clear();
    const AppError failure{QString::fromLatin1(kZVProvisioningDomain),
                           404,
                           {{QStringLiteral("NSLocalizedDescription"), QStringLiteral("gone")}}};
    center.post(QString::fromLatin1(kZVProvisioningDataReceivedNotification), nullptr,
                {{QString::fromLatin1(kProvisioningErrorKey), QVariant::fromValue(failure)}});
    // Posting must not call the page directly. The reply waits for the event loop, which drain()
    // runs next.
    EXPECT_EQ(page.calls, QStringList());
    drain();
    EXPECT_EQ(page.calls, QStringList{"showErrorMessage"});
    EXPECT_EQ(page.error, failure);

    page.calls.clear();
    ZVProvisioningResult result;
    // An address alone is enough for the record and the page to be updated; this reply is not
    // being registered.
    result.registerURI = QStringLiteral("p@example.com");
    center.post(QString::fromLatin1(kZVProvisioningDataReceivedNotification), nullptr,
                {{QString::fromLatin1(kProvisioningResultKey), QVariant::fromValue(result)}});
    drain();
    // A successful reply updates the form and raises no alert; nothing was waiting to register, so
    // no more than this happens.
    EXPECT_EQ(page.calls, QStringList{"updateProvisionRegistrationView"});
    EXPECT_EQ(model.provisionInfo().signinAddress, QStringLiteral("p@example.com"));
    ASSERT_TRUE(page.status);
    EXPECT_EQ(page.status->curentRegistrationStatus(), 0u);

    // Pressing provision asks with the typed auth code.
    model.didChangeTextField(HVNRegistrationFieldAuthCode, QStringLiteral("AC-3"));
    model.didPressProvisionButton();
    EXPECT_EQ(fakes.provisioning.requests, QStringList{"AC-3"});
}

// Register on the provisioning form with a typed auth code asks with it
// first; only an account the reply brings registers, and only once.
TEST_F(RegistrationSettings, RegisterWithATypedAuthCodeRegistersTheFetchedAccount) {
    model.didLoadView();
    ZVProvisioningResult fetched;
    fetched.registerURI = QStringLiteral("p@example.com");
    // No display name is set in the reply, and the engine is still expected to get p as one.
    fetched.registerAuthName = QStringLiteral("p");
    fetched.registerPassword = QStringLiteral("fetched");
    fetched.registrar = QStringLiteral("example.com");
    const AppError failure{QString::fromLatin1(kZVProvisioningDomain), 404, {}};
    const QStringList registers{"setDisplayName p",
                                "setUserRegistration p@example.com|p|fetched|example.com",
                                "setProxyServerMode 2|||", "registerEnable", "registerNow"};
    const struct {
        const char* what;
        bool succeeds;
        QStringList sipCalls;
    } rows[] = {{"an error", false, {}}, {"an account", true, registers}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fakes.sip->calls.clear();
        fakes.provisioning.requests.clear();
        // Restated for each row, so that the press below registers and does not withdraw.
        source.state = 1;
        model.didChangeTextField(HVNRegistrationFieldAuthCode, QStringLiteral("AC-9"));
        model.didPressRegisterProvisionedButton();
        EXPECT_EQ(fakes.provisioning.requests, QStringList{"AC-9"});
        // The press has sent the request but nothing to the engine: the account must come from the
        // reply.
        EXPECT_EQ(fakes.sip->calls, QStringList());
        // A reply carries either a result or an error, each under its own key.
        const QVariantMap reply = row.succeeds
                                      ? QVariantMap{{QString::fromLatin1(kProvisioningResultKey),
                                                     QVariant::fromValue(fetched)}}
                                      : QVariantMap{{QString::fromLatin1(kProvisioningErrorKey),
                                                     QVariant::fromValue(failure)}};
        center.post(QString::fromLatin1(kZVProvisioningDataReceivedNotification), nullptr, reply);
        drain();
        // An error registers nothing, and an account goes through the full sequence with the
        // fetched password.
        EXPECT_EQ(fakes.sip->calls, row.sipCalls);
        // A later reply nobody asked for registers nothing.
        fakes.sip->calls.clear();
        // This reply holds a complete account, the same one that registers in the second row. The
        // engine stays quiet because the first reply, error or not, has already ended the wait.
        center.post(QString::fromLatin1(kZVProvisioningDataReceivedNotification), nullptr,
                    {{QString::fromLatin1(kProvisioningResultKey), QVariant::fromValue(fetched)}});
        drain();
        EXPECT_EQ(fakes.sip->calls, QStringList());
    }
}

}  // namespace
}  // namespace orvo
