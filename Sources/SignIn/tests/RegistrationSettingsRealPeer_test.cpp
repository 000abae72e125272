// The registration page's model over the application's engine and call
// controller against kamailio with digest, in the test's own network
// namespace: the typed account registers (status 5, kamailio holds our
// contact) with its password kept in the keychain and out of the settings
// file, Unregister sends "Expires: 0", a wrong password shows status 6 with
// reason 3's text.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVEngine.h"
#include "BridgeTestEngine.h"
#include "Call/CallCenterController.h"
#include "Core/Base/AppClock.h"
#include "CredentialFolders.h"
#include "IsolatedNetwork.h"
#include "KamailioRegistrar.h"
#include "SignIn/HVNRegistrationInfoManager.h"
#include "SignIn/HVNRegistrationSettingsViewModel.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "SignIn/Keychain.h"
#include "SignIn/RegistrationController.h"

namespace orvo {
namespace {

using test::KamailioRegistrar;

// Upper bound of each wait on registration progress below, 40 seconds. waitUntil ends as soon as
// its condition holds, so only a failing run uses it up.
constexpr int kLimitMs = 40000;

// Takes the place of the page's view and records what the model tells it: the latest status, the
// latest error, the button's title and the number of field errors. The other callbacks have empty
// bodies because the test checks nothing about them.
class Page final : public HVNRegistrationSettingsViewModelViewDelegate {
public:
    std::optional<HVNRegistrationStatusInfo> status;
    std::optional<AppError> error;
    QString buttonTitle;
    int fieldErrors = 0;

    // An absent message adds 0, so only calls that carry a text count as errors.
    void showError(const std::optional<QString>& message, int) override {
        fieldErrors += message ? 1 : 0;
    }
    void showProvisionController() override {}
    void showManualController() override {}
    void showActivityIndicator(bool) override {}
    void showRegistrationView() override {}
    // The last error stays until another replaces it; nothing here resets it, so an empty value
    // means no error since the page was created.
    void showErrorMessage(const AppError& e) override { error = e; }
    void updateProvisionRegistrationView() override {}
    void setProvisionRegistrationControlsEnabled(bool) override {}
    void updateManualRegistrationView() override {}
    void setManualRegistrationControlsEnabled(bool) override {}
    void setRegistrationStatusInfo(const HVNRegistrationStatusInfo& s) override { status = s; }
    void setRegistrationButtonTitle(const QString& title) override { buttonTitle = title; }
    void setInputEnabled(bool) override {}
    void setSegmentControlEnabled(bool) override {}
    void clearAllFields() override {}

    // False until the first status arrives, so a wait on it may start before the model has
    // reported anything.
    bool shows(unsigned id) const { return status && status->curentRegistrationStatus() == id; }
};

// A GTEST_SKIP in SetUp also skips the test body, so a machine without kamailio reports a skip and
// not a failure.
struct RegistrationSettingsKamailioRealPeer : ::testing::Test {
    void SetUp() override {
        if (!KamailioRegistrar::available()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }
};

TEST_F(RegistrationSettingsKamailioRealPeer, TypedAccountRegistersUnregistersAndFails) {
    // Stands before the registrar and the engine are started, so that both run in the isolated
    // network.
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    KamailioRegistrar registrar;
    ASSERT_TRUE(registrar.started()) << registrar.log();
    // One clock serves the engine, the call controller and the info manager. It is declared before
    // the guard below and therefore outlives the engine's termination.
    ManualAppClock clock;
    std::optional<AppError> engineError;
    ASSERT_TRUE(ZVEngine::createEngineInstanceWithApplicationProfile(
        QStringLiteral("OrvoRegistrationPage"), true, &engineError, &clock));
    // Ends the shared engine on every way out of the test, including the early return of a failed
    // ASSERT. Locals are destroyed in reverse order, so the model, the registration controller and
    // the call controller are gone before the engine terminates. The null check covers an engine
    // that no longer exists.
    struct Terminate {
        ~Terminate() {
            if (ZVEngine* engine = ZVEngine::sharedEngine()) {
                engine->terminate();
            }
        }
    } terminate;
    CallCenterController callCenter(clock);
    callCenter.setupWithEngine(ZVEngine::sharedEngine());

    // Declared before the settings and the keychain, so the folder is deleted only after both have
    // been destroyed.
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("Orvo.conf"));
    AppSettings settings(settingsPath);
    // The program's credential store: records in the settings, the password
    // in a file-backed keychain.
    Keychain keychain(Keychain::Options{kOrvoApplicationId,
                                        dir.filePath(QStringLiteral("data")).toStdString(),
                                        std::string(), std::chrono::milliseconds(5000), std::string()});
    RegistrationController::Parts parts;
    // The info store is the one part supplied here. It works on the same settings and keychain
    // that the test inspects later.
    parts.infoStore = std::make_unique<HVNRegistrationInfoManager>(
        HVNRegistrationInfoManager::Services{&settings, &keychain, &clock});
    RegistrationController controller(std::move(parts));
    // The page's transport choice: TCP.
    controller.setSipTransportProtocol(2);
    // Declared before the model, which is given its address, so the page is still there when the
    // model is destroyed.
    Page page;
    HVNRegistrationSettingsViewModel model(settings);
    model.setViewDelegate(&page);
    model.setCallCenterController(&callCenter);
    model.setRegistrationController(&controller);
    // The delegate and both controllers are set before the view loads, so the first status already
    // reaches the page.
    model.didLoadView();
    model.didRefreshView();
    EXPECT_TRUE(page.shows(0));

    model.didChangeTextField(HVNRegistrationFieldSignInAddress,
                             QString::fromStdString(KamailioRegistrar::addressOfRecord("alice")));
    model.didChangeTextField(HVNRegistrationFieldUserName, QStringLiteral("alice"));
    model.didChangeTextField(HVNRegistrationFieldRegistrar,
                             QString::fromStdString(registrar.hostPort()));
    model.didChangeTextField(HVNRegistrationFieldPassword,
                             QString::fromStdString(KamailioRegistrar::password("alice")));
    // One button serves both directions: it registers while the status is 0 and unregisters once
    // it is 5, as the second press below relies on.
    model.didPressRegisterManualButton();
    EXPECT_EQ(page.fieldErrors, 0);
    EXPECT_FALSE(page.error);
    // An ASSERT, because the next check dereferences the status, which would be empty if nothing
    // had arrived.
    ASSERT_TRUE(test::waitUntil([&] { return page.shows(5); }, kLimitMs)) << registrar.log();
    // Registered over TCP: the detail says it is not encrypted.
    EXPECT_EQ(page.status->detailInfo(),
              QStringLiteral("RegistrationStatus_Submitted_NotEncrypted"));
    EXPECT_EQ(page.buttonTitle, QStringLiteral("Registration_UnregisterlButton_Text"));
    EXPECT_EQ(settings.lastRegistrationType(), HVNRegistrationTypeManual);
    // The password went to the keychain, never to the settings file.
    keychain.waitForIdle();
    std::optional<QString> stored;
    // The answer comes through a callback that fills the local variable by reference. The wait
    // after it makes sure that the callback has run before the value is compared.
    keychain.read(QString::fromLatin1(kKeychainManualAccount), &keychain,
                  [&](Keychain::Status, const std::optional<QString>& secret) { stored = secret; });
    keychain.waitForIdle();
    EXPECT_EQ(stored, QString::fromStdString(KamailioRegistrar::password("alice")));
    EXPECT_EQ(controller.registrationInfoManager().regManualInfo().userName,
              QStringLiteral("alice"));
    EXPECT_FALSE(test::settingsHold(settingsPath,
                                    QString::fromStdString(KamailioRegistrar::password("alice"))));
    // Asks the registrar itself, so the check does not rest on the status that the model reports.
    ASSERT_TRUE(registrar.waitBound("alice", true)) << registrar.location("alice");
    EXPECT_NE(registrar.location("alice").find("Address: sip:alice@"), std::string::npos);

    // The button now reads Unregister.
    model.didPressRegisterManualButton();
    // The text is taken from kamailio's log, which proves that the request with expiry 0 arrived
    // and that the contact did not simply run out.
    ASSERT_TRUE(test::waitUntil(
        [&] { return registrar.log().find("expires 0 contact") != std::string::npos; }, kLimitMs))
        << registrar.log();
    EXPECT_TRUE(registrar.waitBound("alice", false)) << registrar.location("alice");
    ASSERT_TRUE(test::waitUntil([&] { return page.shows(0); }, kLimitMs));
    EXPECT_EQ(page.buttonTitle, QStringLiteral("Registration_RegisterlButton_Text"));

    // Only the password is typed again; address, user name and registrar stay as entered for the
    // first registration.
    model.didChangeTextField(HVNRegistrationFieldPassword, QStringLiteral("Wrong Password"));
    model.didPressRegisterManualButton();
    ASSERT_TRUE(test::waitUntil([&] { return page.shows(6); }, kLimitMs)) << registrar.log();
    // The first check ties the detail to reason 3, the second pins the text key which that reason
    // gives. With one alone, a wrong mapping or a wrong choice of reason could pass.
    EXPECT_EQ(page.status->detailInfo(), errorMessageForRegistrationReason(3));
    EXPECT_EQ(page.status->detailInfo(),
              QStringLiteral("Registration_Error_AuthenticationFailed_Text"));
    // The manual type stored by the successful registration must not survive the refused one.
    EXPECT_EQ(settings.lastRegistrationType(), HVNRegistrationTypeNone);
    // False is the wanted result here: no contact for alice may appear after the refused password.
    EXPECT_FALSE(registrar.waitBound("alice", true, 1));
}

}  // namespace
}  // namespace orvo
