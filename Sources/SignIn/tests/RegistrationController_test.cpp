/*
 * Drives the registration controller with fakes for the SIP service, the info store and
 * provisioning, and compares the recorded service calls, in order, with what an account change
 * should produce. Tests set the fake's state or name a call it should refuse, then look at the
 * calls, the restored account or the exception. Provisioning replies are posted to a notification
 * center local to the test: the controller stores them during the post and tells its observers on
 * a later event loop pass, which drain() provides.
 */
#include "SignIn/RegistrationController.h"

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVSIPService.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ZVException.h"
#include "RegistrationFakes.h"
#include "SignIn/ProvisioningReply.h"

#include <QCoreApplication>
#include <QVariant>

#include <functional>
#include <initializer_list>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using test::FakeRegistration;

// Three passes and not one, so that an event which posts another event is still followed to its
// end.
void drain() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// Besides counting calls, it reads the store from inside the callback. Those copies let a test
// show that the reply was already stored when the observer heard of it.
class Observer final : public QObject, public RegistrationControllerObserver {
public:
    int heard = 0;
    std::optional<ZVProvisioningResult> result;
    std::optional<AppError> error;
    HVNRegistrationInfo storedWhenHeard;
    std::optional<QString> passwordWhenHeard;
    void registrationControllerDidCompleteProvision(RegistrationController* controller,
                                                    const std::optional<ZVProvisioningResult>& r,
                                                    const std::optional<AppError>& e) override {
        ++heard;
        result = r;
        error = e;
        storedWhenHeard = controller->registrationInfoManager().regProvisionInfo();
        passwordWhenHeard = controller->registrationInfoManager().provisioningPassword();
    }
};

// The fields are filled by position: display name, user name, password, registrar, sign-in
// address, then two left empty for the proxy. Tests copy this account and change what they need.
RegistrationAccount alice() {
    return {QStringLiteral("Alice"),
            QStringLiteral("alice"),
            QStringLiteral("secret"),
            QStringLiteral("example.com"),
            QStringLiteral("alice@example.com"),
            QString(),
            QString()};
}

// State 1 is the one state without a withdrawal; state 0 withdraws like 2 and 3. The whole call
// list is compared, so an extra call or a changed order fails as well as a missing one.
TEST(RegistrationController, RegisteringWithdrawsFirstUnlessNotRegistered) {
    const struct {
        int state;
        bool disables;
    } rows[] = {{0, true}, {1, false}, {2, true}, {3, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        NotificationCenter center;
        FakeRegistration fakes;
        auto controller = fakes.make(&center);
        fakes.sip->state = row.state;
        controller->registerUser(alice());
        QStringList expected;
        if (row.disables) {
            expected << "registerDisable";
        }
        // The account and proxy are set before registerEnable and registerNow, so the service does
        // not register with the previous settings.
        expected << "setDisplayName Alice"
                 << "setUserRegistration alice@example.com|alice|secret|example.com"
                 << "setProxyServerMode 2|||"
                 << "registerEnable"
                 << "registerNow";
        EXPECT_EQ(fakes.sip->calls, expected);
    }
}

// A proxy that is empty or only white space means mode 2 with no address, even when a port is
// given. Otherwise the mode is 1, and a port that is not blank is joined with a colon:
// "proxy.example.com" and "5061" give "proxy.example.com:5061", while a port of " " leaves the
// host alone.
TEST(RegistrationController, ProxyModeAndAddressFromTheProxyFields) {
    const struct {
        const char* proxy;
        const char* port;
        const char* call;
    } rows[] = {
        {"", "", "setProxyServerMode 2|||"},
        {"", "5060", "setProxyServerMode 2|||"},
        {"  \n", "5060", "setProxyServerMode 2|||"},
        {"proxy.example.com", "", "setProxyServerMode 1|proxy.example.com||"},
        {"proxy.example.com", " ", "setProxyServerMode 1|proxy.example.com||"},
        {"proxy.example.com", "5061", "setProxyServerMode 1|proxy.example.com:5061||"},
        {"10.0.0.5", "5060", "setProxyServerMode 1|10.0.0.5:5060||"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.proxy + std::string("/") + row.port);
        NotificationCenter center;
        FakeRegistration fakes;
        auto controller = fakes.make(&center);
        RegistrationAccount account = alice();
        account.proxyServerAddress = QString::fromUtf8(row.proxy);
        account.proxyServerPort = QString::fromUtf8(row.port);
        controller->registerUser(account);
        EXPECT_TRUE(fakes.sip->calls.contains(QString::fromUtf8(row.call)))
            << fakes.sip->calls.join(", ").toStdString();
    }
}

// Entries the SIP service would refuse are refused before the current
// registration is touched.
TEST(RegistrationController, AccountChecksComeBeforeAnyChange) {
    // An empty sign-in address and a blank one are refused for different reasons: "" is a missing
    // required field, while two spaces count as an entry and fail as an address.
    const struct {
        const char* what;
        const char* signin;
        const char* registrar;
        const char* proxy;
        const char* reason;
    } rows[] = {
        {"empty sign-in address", "", "example.com", "", "RequiredFieldValidationErrorMessage"},
        {"blank sign-in address", "  ", "example.com", "", "ServerAddressValidationErrorMessage"},
        {"two at signs", "a@b@example.com", "example.com", "",
         "ServerAddressValidationErrorMessage"},
        {"registrar", "alice@example.com", "x@bad host", "", "ServerAddressValidationErrorMessage"},
        {"proxy", "alice@example.com", "example.com", "p@bad proxy",
         "ServerAddressValidationErrorMessage"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        NotificationCenter center;
        FakeRegistration fakes;
        auto controller = fakes.make(&center);
        // In state 3 an accepted account starts with registerDisable, so the empty call list below
        // shows that the checks came before even that.
        fakes.sip->state = 3;
        RegistrationAccount account = alice();
        account.signinAddress = QString::fromUtf8(row.signin);
        account.registrar = QString::fromUtf8(row.registrar);
        account.proxyServerAddress = QString::fromUtf8(row.proxy);
        // try and catch instead of EXPECT_THROW, because the exception's name and reason are
        // checked too; ADD_FAILURE covers the case where nothing is thrown.
        try {
            controller->registerUser(account);
            ADD_FAILURE() << "not refused";
        } catch (const ZVException& e) {
            EXPECT_EQ(e.name(), QLatin1String(kZVEngineValidationException));
            EXPECT_EQ(e.reason(), QLatin1String(row.reason));
        }
        EXPECT_EQ(fakes.sip->calls, QStringList());
        EXPECT_EQ(fakes.sip->state, 3);
    }
}

// A refusal after the withdrawal puts the previous account back and
// registers it again, then raises.
TEST(RegistrationController, ARefusalRestoresThePreviousAccountAndReenables) {
    // The account the fake holds before the test. "(kept)" stands where a password would be: no
    // earlier account went through this controller, so it has no previous password to give back.
    const QStringList restored{"setDisplayName Before",
                               "setUserRegistration sip:before@old.example.com|before|(kept)|"
                               "sip:old.example.com",
                               "setProxyServerMode 1|sip:oldproxy.example.com:5060||"};
    // The rollback registers again from states 2 and 3 but not from 0 or 1, where it only puts the
    // settings back. This differs from the withdrawal, which state 0 does get.
    const struct {
        const char* refused;
        int state;
        bool reenabled;
    } rows[] = {
        {"setUserRegistration", 3, true}, {"setProxyServerMode", 3, true},
        {"registerEnable", 2, true},      {"registerNow", 3, true},
        {"setProxyServerMode", 0, false}, {"setProxyServerMode", 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.refused) + " in state " + std::to_string(row.state));
        NotificationCenter center;
        FakeRegistration fakes;
        auto controller = fakes.make(&center);
        fakes.sip->state = row.state;
        fakes.sip->refuse = QString::fromLatin1(row.refused);
        EXPECT_THROW(controller->registerUser(alice()), ZVException);
        // Finds the first call of the refused kind; what follows it is the rollback. With
        // registerEnable refused in state 2, four calls come before it, so the index is 4 and the
        // rollback starts at 5. The first match matters, because the rollback repeats the same
        // setters. If nothing matched, mid() would give an empty list and the comparison would
        // fail.
        const qsizetype refusedAt =
            std::find_if(fakes.sip->calls.begin(), fakes.sip->calls.end(),
                         [&](const QString& c) { return c.startsWith(row.refused); }) -
            fakes.sip->calls.begin();
        QStringList after = fakes.sip->calls.mid(refusedAt + 1);
        QStringList expected = restored;
        if (row.reenabled) {
            expected << "registerEnable"
                     << "registerNow";
        }
        EXPECT_EQ(after, expected) << fakes.sip->calls.join(", ").toStdString();
        // The record shows which calls were made; these two lines check that the fake ends up
        // holding the old values.
        EXPECT_EQ(fakes.sip->uri, QStringLiteral("sip:before@old.example.com"));
        EXPECT_EQ(fakes.sip->proxy, QStringLiteral("sip:oldproxy.example.com:5060"));
    }
}

// The password restored is the one this controller gave last.
TEST(RegistrationController, ARefusalRestoresThePasswordGivenBefore) {
    NotificationCenter center;
    FakeRegistration fakes;
    auto controller = fakes.make(&center);
    controller->registerUser(alice());
    fakes.sip->state = 3;
    // Cleared because registering Alice recorded the very call looked for below; left in place, it
    // would satisfy the check without any rollback.
    fakes.sip->calls.clear();
    fakes.sip->refuse = QStringLiteral("registerNow");
    // Changes the address and password only; the user name stays "alice", so the sign-in address
    // is what tells the two accounts apart.
    RegistrationAccount bob = alice();
    bob.signinAddress = QStringLiteral("bob@example.com");
    bob.password = QStringLiteral("bobs");
    EXPECT_THROW(controller->registerUser(bob), ZVException);
    EXPECT_TRUE(fakes.sip->calls.contains(
        QStringLiteral("setUserRegistration alice@example.com|alice|secret|example.com")))
        << fakes.sip->calls.join(", ").toStdString();
    EXPECT_EQ(fakes.sip->uri, QStringLiteral("alice@example.com"));
}

// Before the engine exists nothing is registered, and Register says so.
TEST(RegistrationController, WithoutAnEngineRegisterRaises) {
    NotificationCenter center;
    RegistrationController::Parts parts;
    parts.center = &center;
    // The service is reached through a function that returns null here. Reads then give neutral
    // values, 0 or an empty string, while calls that would change something raise.
    parts.sipService = registrationSIPServiceOver([] { return nullptr; });
    parts.infoStore = std::make_unique<test::FakeInfoStore>();
    // Used only for its provisioning part, and declared before the controller, which is given a
    // pointer to it.
    FakeRegistration fakes;
    parts.provisioning = &fakes.provisioning;
    RegistrationController controller(std::move(parts));
    EXPECT_EQ(controller.sipService().registrarState(), 0);
    EXPECT_EQ(controller.sipService().sipUri(), QString());
    EXPECT_EQ(controller.sipTransportProtocol(), 0);
    // The three lambdas have different types, so std::function is what lets one list hold them.
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { controller.registerUser(alice()); }, [&] { controller.unregisterUser(); },
             [&] { controller.setSipTransportProtocol(1); }}) {
        try {
            call();
            ADD_FAILURE() << "not raised";
        } catch (const ZVException& e) {
            EXPECT_EQ(e.name(), QStringLiteral("ZVEngineException"));
        }
    }
}

// The withdrawal comes first and the proxy mode after it. The exact list also shows that
// unregistering does not overwrite the account's name or address.
TEST(RegistrationController, UnregisterWithdrawsAndReturnsToTheAutomaticProxy) {
    NotificationCenter center;
    FakeRegistration fakes;
    auto controller = fakes.make(&center);
    fakes.sip->state = 3;
    controller->unregisterUser();
    EXPECT_EQ(fakes.sip->calls, (QStringList{"registerDisable", "setIsAutoConfiguration 1"}));
}

TEST(RegistrationController, TransportProtocolIsPassedThrough) {
    NotificationCenter center;
    FakeRegistration fakes;
    auto controller = fakes.make(&center);
    fakes.sip->transport = 3;
    EXPECT_EQ(controller->sipTransportProtocol(), 3);
    controller->setSipTransportProtocol(1);
    // The read above leaves no entry in the record, so the list holds the set call alone.
    EXPECT_EQ(fakes.sip->calls, QStringList{"setSipTransportProtocol 1"});
}

TEST(RegistrationController, ProvisioningAsksWithTheStoredAuthCode) {
    NotificationCenter center;
    FakeRegistration fakes;
    auto controller = fakes.make(&center);
    // startProvision takes no argument; the code it sends comes from the info store at the time of
    // the call.
    fakes.store->provision.authCode = QStringLiteral("AC-1234");
    controller->startProvision();
    EXPECT_EQ(fakes.provisioning.requests, QStringList{"AC-1234"});
}

TEST(RegistrationController, RegistrationStateChangesNothing) {
    NotificationCenter center;
    FakeRegistration fakes;
    auto controller = fakes.make(&center);
    Observer observer;
    controller->addObserver(&observer);
    // The values of a successful registration, as state, reason and response. Even so, nothing is
    // stored, no observer is told and the service is not called.
    center.post(QString::fromLatin1(kZVSIPServiceRegistrationStateNotification), nullptr,
                {{QString::fromLatin1(kZVSIPServiceStateKey), 3},
                 {QString::fromLatin1(kZVSIPServiceReasonCodeKey), 0},
                 {QString::fromLatin1(kZVSIPServiceResponseCodeKey), 200}});
    // Gives a queued reaction the chance to run, so that the zero counts below mean something.
    drain();
    EXPECT_EQ(observer.heard, 0);
    EXPECT_EQ(fakes.store->provisionWrites, 0);
    EXPECT_EQ(fakes.sip->calls, QStringList());
}

// The controller stores a reply while it is being posted and tells observers later. Each row
// checks the store, the password and what the observer saw.
TEST(RegistrationController, ProvisioningReplyIsStoredThenAnnounced) {
    ZVProvisioningResult named;
    named.registerDisplayName = QStringLiteral("Ann Example");
    named.registerURI = QStringLiteral("ann@example.org");
    named.registerAuthName = QStringLiteral("ann");
    named.registerPassword = QStringLiteral("secret");
    named.registrar = QStringLiteral("example.org");
    named.registerProxyServer = QStringLiteral("proxy.example.org");
    named.registerProxyPort = QStringLiteral("5061");
    ZVProvisioningResult blankName = named;
    blankName.registerDisplayName = QStringLiteral("  ");
    ZVProvisioningResult twoAts = blankName;
    twoAts.registerURI = QStringLiteral("a@b@c");
    ZVProvisioningResult noPassword = named;
    noPassword.registerPassword.clear();
    const AppError failure{QString::fromLatin1(kZVProvisioningDomain), 404, {}};

    struct Case {
        const char* what;
        std::optional<ZVProvisioningResult> result;
        std::optional<AppError> error;
        // nullopt and an empty string differ here: the row with two at signs does store the reply,
        // with an empty display name.
        std::optional<QString> storedDisplayName;  // nullopt: nothing stored
        std::optional<QString> password;
    };
    const Case cases[] = {
        {"display name", named, std::nullopt, QStringLiteral("Ann Example"),
         QStringLiteral("secret")},
        {"blank display name: the URI's user", blankName, std::nullopt, QStringLiteral("ann"),
         QStringLiteral("secret")},
        {"URI with two at signs: empty", twoAts, std::nullopt, QString(), QStringLiteral("secret")},
        {"no password: the stored one stays", noPassword, std::nullopt,
         QStringLiteral("Ann Example"), QStringLiteral("old")},
        {"error: nothing stored", named, failure, std::nullopt, QStringLiteral("old")},
        {"no result", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("old")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NotificationCenter center;
        FakeRegistration fakes;
        auto controller = fakes.make(&center);
        // The old code and password show whether the store was touched: storing a reply clears the
        // code, while a failed attempt keeps it.
        fakes.store->provision.authCode = QStringLiteral("AC-1");
        fakes.store->provisionSecret = QStringLiteral("old");
        Observer observer;
        controller->addObserver(&observer);
        QVariantMap info;
        if (c.result) {
            info.insert(QString::fromLatin1(kProvisioningResultKey),
                        QVariant::fromValue(*c.result));
        }
        // One row sends a result together with an error. The error wins, so nothing is stored, but
        // the observer still receives both.
        if (c.error) {
            info.insert(QString::fromLatin1(kProvisioningErrorKey), QVariant::fromValue(*c.error));
        }
        center.post(QString::fromLatin1(kZVProvisioningDataReceivedNotification), nullptr, info);
        // Taken straight after the post, with no event loop pass between, so the storing must
        // happen within the post itself.
        const HVNRegistrationInfo stored = fakes.store->provision;
        if (c.storedDisplayName) {
            EXPECT_EQ(stored.displayName, *c.storedDisplayName);
            EXPECT_EQ(stored.signinAddress, c.result->registerURI);
            EXPECT_EQ(stored.userName, QStringLiteral("ann"));
            EXPECT_EQ(stored.registrar, QStringLiteral("example.org"));
            EXPECT_EQ(stored.proxyServer, QStringLiteral("proxy.example.org"));
            EXPECT_EQ(stored.proxyPort, QStringLiteral("5061"));
            EXPECT_TRUE(stored.authCode.isEmpty());
        } else {
            EXPECT_EQ(fakes.store->provisionWrites, 0);
            EXPECT_EQ(stored.authCode, QStringLiteral("AC-1"));
        }
        EXPECT_EQ(fakes.store->provisionSecret, c.password);
        EXPECT_EQ(observer.heard, 0);  // on a later pass
        drain();
        EXPECT_EQ(observer.heard, 1);
        EXPECT_EQ(observer.result, c.result);
        EXPECT_EQ(observer.error, c.error);
        // Equal only if the reply was stored before the announcement; an observer may therefore
        // read the store from its callback.
        EXPECT_EQ(observer.storedWhenHeard, stored);
        EXPECT_EQ(observer.passwordWhenHeard, c.password);
    }
}

TEST(RegistrationController, ObserversAreHeldWeakly) {
    NotificationCenter center;
    FakeRegistration fakes;
    auto controller = fakes.make(&center);
    Observer kept;
    Observer removed;
    auto gone = std::make_unique<Observer>();
    controller->addObserver(&kept);
    // Added twice but told once: heard is 1 after the single post.
    controller->addObserver(&kept);
    controller->addObserver(&removed);
    controller->addObserver(gone.get());
    controller->removeObserver(&removed);
    // Posted without a result or an error, which is still announced, so the counts below depend on
    // the observer list alone.
    center.post(QString::fromLatin1(kZVProvisioningDataReceivedNotification));
    gone.reset();  // after the post, before the delivery
    drain();
    EXPECT_EQ(kept.heard, 1);
    EXPECT_EQ(removed.heard, 0);
}

}  // namespace
}  // namespace orvo
