/*
 * Checks the SIP service from its plain mapping functions up to its effect on a real engine. The
 * mapping tests need no engine and compare tables of inputs and results. The fixture tests start
 * an engine for each test, change settings through the service, then read them back from the
 * engine's networking and registration objects, which shows what was really stored. Notifications
 * are gathered in one list, so a test can also count how often a change was announced. Where a
 * real engine can't show a case, a forwarding endpoint hides a part or replaces the certificate
 * provider, and events are raised by calling the service's handlers directly.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <ZVME/ZVME.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVSIPService.h"
#include "BridgeTestEngine.h"
#include "Core/Base/NotificationCenter.h"
#include "ForwardingFacade.h"
#include "TlsPeers.h"

namespace {

using orvo::ZVException;
using orvo::ZVSIPService;

TEST(SIPServiceMapsTest, TransportChoicesAndTheEnginesPairs) {
    // A choice becomes a pair of engine values and back: 2 gives the pair 1/0, which reads as 2.
    // The way back can lose the choice: 7 and -1 are no known choices, both give 3/0, and that
    // pair reads as 0.
    const struct {
        int protocol;
        int sip, secure;
        int readBack;
    } rows[] = {
        {0, 0, 0, 0}, {1, 3, 1, 1}, {2, 1, 0, 2}, {3, 2, 0, 3}, {7, 3, 0, 0}, {-1, 3, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.protocol);
        EXPECT_EQ(orvo::sipTransportPair(row.protocol), std::make_pair(row.sip, row.secure));
        EXPECT_EQ(orvo::sipTransportProtocol(row.sip, row.secure), row.readBack);
    }
    // Pairs no choice makes read as the first choice.
    EXPECT_EQ(orvo::sipTransportProtocol(0, 1), 0);
    EXPECT_EQ(orvo::sipTransportProtocol(3, 2), 0);
    EXPECT_EQ(orvo::sipTransportProtocol(1, 1), 0);
}

TEST(SIPServiceMapsTest, EncryptionRequirementsAndPolicies) {
    // Requirements outside 0 to 2 give policy 0. That one does not survive the way back: policy 0
    // reads as requirement 1 in the table below.
    const struct {
        int requirement;
        int policy;
    } toPolicy[] = {{0, 7}, {1, 11}, {2, 2}, {3, 0}, {-1, 0}};
    for (const auto& row : toPolicy) {
        EXPECT_EQ(orvo::mediaEncryptionPolicy(row.requirement), row.policy) << row.requirement;
    }
    // Policies are sets of bits, and more of them exist than requirements. In these rows a policy
    // with bit 4 reads as 0 (7, 15, 127); without it, one holding 8, 2 and 1 together reads as 1
    // (11, 43 = 32 + 11); others with bit 2 read as 2 (10 = 8 + 2), and those without bit 2 as 1.
    const struct {
        int policy;
        int requirement;
    } toRequirement[] = {{7, 0},  {15, 0}, {127, 0}, {11, 1}, {43, 1}, {2, 2}, {3, 2},
                         {10, 2}, {34, 2}, {0, 1},   {1, 1},  {8, 1},  {32, 1}};
    for (const auto& row : toRequirement) {
        EXPECT_EQ(orvo::mediaEncryptionRequirement(row.policy), row.requirement) << row.policy;
    }
}

TEST(SIPServiceMapsTest, CertificateServicesOfTheRegistrar) {
    const struct {
        const char* sts;
        const char* registrar;
        bool allowed;
    } rows[] = {
        {"https://sip.corp.example.com/CertProv", "sip:sip.corp.example.com", true},
        {"https://corp.example.com/CertProv", "sip:sip.corp.example.com:5061;transport=tls", true},
        {"https://sts.corp.example.com/x", "sips:alice@SIP.corp.example.com", true},
        {"https://a.b.corp.example.com/x", "sip:sip.corp.example.com", true},
        {"https://example.com/x", "sip:sip.corp.example.com", false},
        {"https://evil.test/x", "sip:sip.corp.example.com", false},
        {"https://corp.example.com.evil.test/x", "sip:sip.corp.example.com", false},
        {"https://xcorp.example.com/x", "sip:sip.corp.example.com", false},
        {"http://sip.corp.example.com/x", "sip:sip.corp.example.com", false},
        {"https://user@sip.corp.example.com/x", "sip:sip.corp.example.com", false},
        {"ftp://sip.corp.example.com/x", "sip:sip.corp.example.com", false},
        {"https://example.com/x", "sip:example.com", true},
        {"https://www.example.com/x", "sip:example.com", true},
        {"https://com/x", "sip:example.com", false},
        {"https://127.0.0.1:4443/x", "sip:127.0.0.1:5061", true},
        {"https://0.0.1/x", "sip:127.0.0.1", false},
        {"https://[2001:db8::1]/x", "sip:[2001:db8::1]:5061", true},
        {"https://sip.corp.example.com/x", "", false},
        {"", "sip:sip.corp.example.com", false},
        {"https://sip.corp.example.com/x", "sip:", false},
        // Never above the registrable domain: no public suffix stands for it.
        {"https://sts.example.com/x", "sip:sip.example.com", true},
        {"https://x.com/x", "sip:sip.example.com", false},
        {"https://sts.example.co.uk/x", "sip:example.co.uk", true},
        {"https://evil.co.uk/x", "sip:example.co.uk", false},
        {"https://co.uk/x", "sip:example.co.uk", false},
        {"https://x.b.example.co.uk/x", "sip:a.b.example.co.uk", true},
        {"https://evil.co.uk/x", "sip:a.b.example.co.uk", false},
        {"https://evil.co.uk/x", "sip:sip.co.uk", false},
        {"https://192.0.2.1/x", "sip:192.0.2.1", true},
        {"https://0.2.1/x", "sip:192.0.2.1", false},
        {"https://2.1/x", "sip:192.0.2.1", false},
        {"https://[2001:db8::2]/x", "sip:[2001:db8::1]", false},
        {"https://com/x", "sip:com", true},
        {"https://example.com/x", "sip:com", false},
        {"https://evil.co.uk/x", "sip:co.uk", false},
        {"https://sts.pbx/x", "sip:pbx", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(orvo::isCertificateServiceOfRegistrar(QString::fromLatin1(row.sts),
                                                        QString::fromLatin1(row.registrar)),
                  row.allowed)
            << row.sts << " for " << row.registrar;
    }
}

// The real engine behind the service, and the service's notifications.
struct ZVSIPServiceTest : ::testing::Test {
    // A failed ASSERT here also skips the test body, so tests use the pointers without checking
    // them. The observers come last: whatever is posted while the service is being created is not
    // in the list.
    void SetUp() override {
        ASSERT_EQ(engine.error(), nullptr);
        endpoint = engine.root()->endpoint();
        ASSERT_NE(endpoint, nullptr);
        networking = endpoint->networking();
        registration = endpoint->SIPRegistration();
        ASSERT_NE(networking, nullptr);
        ASSERT_NE(registration, nullptr);
        service = ZVSIPService::initWithEndpointProxy(endpoint);
        ASSERT_NE(service, nullptr);
        auto& center = orvo::NotificationCenter::defaultCenter();
        for (const char* name : {orvo::kZVSIPServiceSettingsChangedNotification,
                                 orvo::kZVSIPServiceRegistrationStateNotification}) {
            center.observe(QString::fromLatin1(name), &context,
                           [this](const orvo::Notification& n) { posted.push_back(n); });
        }
    }
    // The hooks are set through a free function, not on the service, and would outlast the test;
    // one of them refers to a test's local variable. The service then goes before the engine parts
    // it works with, and the engine itself, a member, goes last.
    void TearDown() override {
        orvo::setSIPServiceHooks({});
        service.reset();
        networking.reset();
        registration.reset();
        endpoint.reset();
    }
    int settingsChanges() const {
        int count = 0;
        for (const auto& n : posted) {
            count += n.name == QLatin1String(orvo::kZVSIPServiceSettingsChangedNotification);
        }
        return count;
    }
    // The reason of the named exception the call throws; "" when none.
    static std::string reasonOf(const std::function<void()>& call) {
        // Any other exception type passes through and fails the test. Since "" stands for no
        // exception, a table can hold accepted and refused inputs in one column.
        try {
            call();
        } catch (const ZVException& exception) {
            EXPECT_EQ(exception.name(), QLatin1String("ZVEngineValidationException"));
            return exception.reason().toStdString();
        }
        return {};
    }

    // A profile per test run (a repeated test starts afresh): the engine
    // stores every setting.
    static std::string freshProfile() {
        // The counter lives as long as the process, so a repeated test gets "-1", then "-2" after
        // its name and finds no settings from the round before.
        static int runs = 0;
        return std::string("OrvoSIPService") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
               std::to_string(++runs);
    }
    orvo::test::BridgeTestEngine engine{freshProfile()};
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMENetworking> networking;
    std::shared_ptr<ZVMESIPRegistration> registration;
    std::unique_ptr<ZVSIPService> service;
    QObject context;
    std::vector<orvo::Notification> posted;
};

TEST_F(ZVSIPServiceTest, FirstTimeDefaultsReachTheEngine) {
    service->setDefaultSettings(true);
    // The engine tells the UDP request size of its running SIP stack only.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return networking->state() == 0; }));
    // The readers all return a 64-bit integer, so flags, ports and modes fit one table, a flag
    // that is on being 1. The last three rows read the same settings back through the service:
    // policy 43 is seen there as requirement 1 with best effort on, and the transports 0 and 1 as
    // choice 0's pair does not hold them both.
    const struct {
        const char* setting;
        std::function<std::int64_t()> read;
        std::int64_t value;
    } rows[] = {
        {"compatibility mode", [&] { return networking->SIPCompatibilityMode(); }, 0},
        {"SIP port", [&] { return networking->preferredSIPPort(); }, 0},
        {"SIP transport", [&] { return networking->SIPTransport(); }, 0},
        {"UDP request size", [&] { return networking->maximumSIPRequestSizeForUDP(); }, 1300},
        {"secure SIP port", [&] { return networking->preferredSecureSIPPort(); }, 0},
        {"secure SIP transport", [&] { return networking->secureSIPTransport(); }, 1},
        {"best-effort incoming TLS", [&] { return networking->enableBestEffortIncomingTLS(); }, 1},
        {"best-effort outgoing TLS", [&] { return networking->enableBestEffortOutgoingTLS(); }, 1},
        {"proxy mode", [&] { return networking->SIPProxyMode(); }, 2},
        {"domain calls only", [&] { return networking->SIPProxyDomainCallsOnly(); }, 0},
        {"media encryption policy", [&] { return networking->mediaEncryptionPolicy(); }, 43},
        {"transport choice", [&] { return service->sipTransportProtocol(); }, 0},
        {"encryption requirement", [&] { return service->mediaEncryptionRequired(); }, 1},
        {"best effort", [&] { return service->isBestEffort(); }, 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.read(), row.value) << row.setting;
    }
    EXPECT_EQ(networking->SIPDisplayName(), "Orvo");
    // The defaults are announced in three notifications, not one for each setting; regrouping the
    // writes changes this number.
    EXPECT_EQ(settingsChanges(), 3);
}

TEST_F(ZVSIPServiceTest, LaterDefaultsKeepTheUsersTransportsAndProxyMode) {
    service->setDefaultSettings(true);
    service->setSipTransportProtocol(2);
    service->setProxyServerMode(1, QStringLiteral("proxy.example.com"), std::nullopt, std::nullopt);
    ASSERT_EQ(networking->SIPProxyMode(), 1);
    // With false the transports and the proxy mode are left alone: choice 2 stays the pair 1/0 and
    // mode 1 stays, where first-time defaults would give mode 2. The address was given without a
    // scheme, and the engine holds it with "sip:" in front.
    service->setDefaultSettings(false);
    EXPECT_EQ(networking->SIPTransport(), 1);
    EXPECT_EQ(networking->secureSIPTransport(), 0);
    EXPECT_EQ(service->sipTransportProtocol(), 2);
    EXPECT_EQ(networking->SIPProxyMode(), 1);
    EXPECT_EQ(networking->SIPProxy(), "sip:proxy.example.com");
}

TEST_F(ZVSIPServiceTest, TheDisplayNameIsTheStoredUserNameOrOrvo) {
    const struct {
        std::optional<QString> stored;
        const char* displayName;
    } rows[] = {
        {QStringLiteral("Jane Roe"), "Jane Roe"},
        {QString(), "Orvo"},
        {std::nullopt, "Orvo"},
    };
    for (const auto& row : rows) {
        // The hook has to be in place before the defaults are applied, because that is when the
        // name is sent to the engine. Both a null string and no value at all fall back to "Orvo".
        orvo::setSIPServiceHooks({[&] { return row.stored; }, {}});
        service->setDefaultSettings(false);
        EXPECT_EQ(networking->SIPDisplayName(), row.displayName);
        EXPECT_EQ(service->displayName().toStdString(), row.displayName);
    }
}

TEST_F(ZVSIPServiceTest, TransportChoicesReachTheEngine) {
    // 0 comes after the others, so its values have to be written over those of choice 3 and are
    // not just found there. The expected pair comes from the mapping function, whose numbers are
    // checked in a test of their own. Best-effort TLS follows the second value: on for choice 1,
    // off for the rest.
    for (const int protocol : {1, 2, 3, 0, 7}) {
        SCOPED_TRACE(protocol);
        service->setSipTransportProtocol(protocol);
        const auto [sip, secure] = orvo::sipTransportPair(protocol);
        EXPECT_EQ(networking->SIPTransport(), sip);
        EXPECT_EQ(networking->secureSIPTransport(), secure);
        EXPECT_EQ(networking->enableBestEffortIncomingTLS(), secure != 0);
        EXPECT_EQ(networking->enableBestEffortOutgoingTLS(), secure != 0);
        EXPECT_EQ(service->sipTransportProtocol(), protocol == 7 ? 0 : protocol);
    }
}

TEST_F(ZVSIPServiceTest, EncryptionRequirementsAndBestEffortReachTheEngine) {
    for (const int requirement : {0, 2, 1}) {
        service->setMediaEncryptionRequired(requirement);
        EXPECT_EQ(networking->mediaEncryptionPolicy(), orvo::mediaEncryptionPolicy(requirement));
        EXPECT_EQ(service->mediaEncryptionRequired(), requirement);
    }
    // The loop ended with requirement 1, policy 11, and the numbers here depend on it: best effort
    // adds 32 and gives 43, and switching it off leads back to 11.
    service->setBestEffort(true);
    EXPECT_EQ(networking->mediaEncryptionPolicy(), 43);
    EXPECT_TRUE(service->isBestEffort());
    service->setBestEffort(false);
    EXPECT_EQ(networking->mediaEncryptionPolicy(), 11);
}

TEST_F(ZVSIPServiceTest, ServerTypesAreCompatibilityModes) {
    for (const auto& [type, mode, readBack] : {std::tuple{1, 1, 1}, {0, 0, 0}, {5, 0, 0}}) {
        service->setServerType(type);
        EXPECT_EQ(networking->SIPCompatibilityMode(), mode) << type;
        EXPECT_EQ(service->serverType(), readBack) << type;
    }
}

TEST_F(ZVSIPServiceTest, AProxySwitchThatChangesNothingSendsNothing) {
    // Stores an address while the proxy is off, so that switching it on below has one to use.
    service->setSIPProxy(0, QStringLiteral("sip:proxy.example.com"), std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt);
    // The rows run in order, and each starts from the mode the previous one left. Automatic (2)
    // already counts as using a proxy, so asking for one there changes nothing, and leaving
    // automatic goes to 1, not 0. The list is cleared before each step, so the changes count for
    // that step alone.
    const struct {
        const char* step;
        std::function<void()> run;
        int mode;
        int changes;
    } rows[] = {
        {"no proxy kept", [&] { service->setUseSIPProxy(false); }, 0, 0},
        {"not automatic kept", [&] { service->setIsAutoConfiguration(false); }, 0, 0},
        {"proxy on", [&] { service->setUseSIPProxy(true); }, 1, 1},
        {"proxy on kept", [&] { service->setUseSIPProxy(true); }, 1, 0},
        {"not automatic kept with a proxy", [&] { service->setIsAutoConfiguration(false); }, 1, 0},
        {"automatic", [&] { service->setIsAutoConfiguration(true); }, 2, 1},
        {"proxy kept while automatic", [&] { service->setUseSIPProxy(true); }, 2, 0},
        {"not automatic", [&] { service->setIsAutoConfiguration(false); }, 1, 1},
        {"proxy off", [&] { service->setUseSIPProxy(false); }, 0, 1},
    };
    for (const auto& row : rows) {
        posted.clear();
        row.run();
        EXPECT_EQ(networking->SIPProxyMode(), row.mode) << row.step;
        EXPECT_EQ(settingsChanges(), row.changes) << row.step;
    }
}

TEST_F(ZVSIPServiceTest, ProxyAddressesAreCheckedBeforeTheEngine) {
    // The last column is what the engine holds after the row, and rows build on each other: the
    // address taken in the fourth is still there after the fifth is refused. Mode 2 needs no
    // address, mode 1 does, and an address that is given is checked even with mode 0.
    const struct {
        std::optional<std::int64_t> mode;
        std::optional<QString> address;
        const char* reason;  // "" when taken
        const char* proxy;
    } rows[] = {
        {2, std::nullopt, "", ""},
        {1, QString(), "RequiredFieldValidationErrorMessage", ""},
        {1, QStringLiteral("a@b@c"), "ServerAddressValidationErrorMessage", ""},
        {1, QStringLiteral("proxy.example.com:5070"), "", "sip:proxy.example.com:5070"},
        {0, QStringLiteral("@"), "ServerAddressValidationErrorMessage",
         "sip:proxy.example.com:5070"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(reasonOf([&] {
                      service->setProxyServerMode(row.mode, row.address, std::nullopt,
                                                  std::nullopt);
                  }),
                  row.reason);
        EXPECT_EQ(networking->SIPProxy(), row.proxy);
    }
    EXPECT_EQ(reasonOf([&] { service->setProxyServerAddress(QString()); }),
              "RequiredFieldValidationErrorMessage");
    EXPECT_EQ(reasonOf([&] {
                  service->setProxyServerAddress(QStringLiteral("a@b@c"), std::nullopt,
                                                 std::nullopt);
              }),
              "ServerAddressValidationErrorMessage");
}

TEST_F(ZVSIPServiceTest, AProxyTheEngineRefusesIsAServerAddressError) {
    // Starts from a good address, to show that a refused one neither replaces it nor posts a
    // change. The engine's own refusal comes out with the same reason as the service's address
    // check, so callers handle one case.
    service->setSIPProxy(1, QStringLiteral("sip:proxy.example.com"), std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt);
    posted.clear();
    EXPECT_EQ(reasonOf([&] { service->setProxyServerAddress(QStringLiteral("not a url")); }),
              "ServerAddressValidationErrorMessage");
    EXPECT_EQ(networking->SIPProxy(), "sip:proxy.example.com");
    EXPECT_EQ(settingsChanges(), 0);
}

TEST_F(ZVSIPServiceTest, AccountsAreCheckedAndPasswordsKeptWhenNotGiven) {
    // Spaces and the line break around the values are trimmed and "sip:" is put in front of both
    // addresses. The engine reads the password back as "******", which shows that one is held but
    // not which.
    service->setUserRegistration(QStringLiteral(" alice@127.0.0.2 \n"), QStringLiteral(" alice "),
                                 QStringLiteral("secret"), QStringLiteral("127.0.0.2:5090"));
    EXPECT_EQ(registration->SIPAddressOfRecord(), "sip:alice@127.0.0.2");
    EXPECT_EQ(registration->SIPRegistrarURL(), "sip:127.0.0.2:5090");
    EXPECT_EQ(registration->SIPRegistrarUser(), "alice");
    EXPECT_EQ(registration->SIPRegistrarPassword(), "******");
    EXPECT_EQ(settingsChanges(), 1);

    // A refusal leaves the whole account as it was: in the third row the address of record is
    // fine, yet because the registrar is not, neither is stored. An empty registrar is accepted
    // and clears the stored one, unlike an empty address of record.
    const struct {
        const char* aor;
        const char* registrar;
        const char* reason;
        const char* storedAor;
        const char* storedRegistrar;
    } rows[] = {
        {"", "127.0.0.2", "RequiredFieldValidationErrorMessage", "sip:alice@127.0.0.2",
         "sip:127.0.0.2:5090"},
        {"a@b@c", "127.0.0.2", "ServerAddressValidationErrorMessage", "sip:alice@127.0.0.2",
         "sip:127.0.0.2:5090"},
        {"bob@127.0.0.2", "a@b@c", "ServerAddressValidationErrorMessage", "sip:alice@127.0.0.2",
         "sip:127.0.0.2:5090"},
        {"bob@127.0.0.2", "", "", "sip:bob@127.0.0.2", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.aor);
        EXPECT_EQ(reasonOf([&] {
                      service->setUserRegistration(QString::fromLatin1(row.aor),
                                                   QStringLiteral("bob"), std::nullopt,
                                                   QString::fromLatin1(row.registrar));
                  }),
                  row.reason);
        EXPECT_EQ(registration->SIPAddressOfRecord(), row.storedAor);
        EXPECT_EQ(registration->SIPRegistrarURL(), row.storedRegistrar);
    }
    // Not given: the engine kept the password.
    EXPECT_EQ(registration->SIPRegistrarPassword(), "******");
}

TEST_F(ZVSIPServiceTest, TheEnginesRefusalOfRegistrationOptionsReachesTheCaller) {
    EXPECT_EQ(reasonOf([&] {
                  // Here the refusal comes from the engine, so its wording is not compared; there
                  // has to be a reason, and no change may be announced.
                  service->setRegistrationOptions(std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, 10, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt);
              }).empty(),
              false);
    EXPECT_EQ(settingsChanges(), 0);
}

// A state event re-posted; the certificate service is asked only when it is
// the registrar's own and the registrar proved itself over TLS.
TEST_F(ZVSIPServiceTest, RegistrationStatesArePostedAndCertificatesAskedOnlyOfTheRegistrar) {
    auto provider = endpoint->certificateProvider();
    ASSERT_NE(provider, nullptr);
    service->setRegistrationOptions(
        QStringLiteral("sip:alice@127.0.0.1"), QStringLiteral("sip:127.0.0.1:5061;transport=tls"),
        QStringLiteral("alice"), QStringLiteral("secret"), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt);
    const QString pem = QStringLiteral("-----BEGIN CERTIFICATE-----\n...");
    // Each of the first four rows misses one condition: no service address, another host, http
    // instead of https, no server certificate. The last one meets them all. It must stay last,
    // because the rows share one provider, and its state is what tells whether it was asked: once
    // that has left 0, a row expecting no request would fail.
    const struct {
        const char* sts;
        QString serverCertificate;
        bool asked;
    } rows[] = {
        {"", pem, false},
        {"https://198.51.100.7:1/CertProv", pem, false},
        {"http://127.0.0.1:1/CertProv", pem, false},
        {"https://127.0.0.1:1/CertProv", QString(), false},
        {"https://127.0.0.1:1/CertProv", pem, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sts);
        posted.clear();
        service->OnSIPRegistrationState(1, 3, 401, row.serverCertificate,
                                        QString::fromLatin1(row.sts));
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].name, QLatin1String(orvo::kZVSIPServiceRegistrationStateNotification));
        EXPECT_EQ(posted[0].sender, nullptr);
        // The whole map is compared, so the certificate and the service address must not appear in
        // the notification.
        const QVariantMap expected{{QStringLiteral("ZVSIPServiceState"), 1},
                                   {QStringLiteral("ZVSIPServiceReasonCode"), 3},
                                   {QStringLiteral("ZVSIPServiceResponseCode"), qlonglong{401}}};
        EXPECT_EQ(posted[0].userInfo, expected);
        EXPECT_EQ(provider->state() != 0, row.asked);
    }
}

// An endpoint without the chosen part, or with a certificate provider that
// says it holds a certificate: what no real engine shows.
struct PartialEndpoint : orvo::test::ForwardingEndpoint {
    using ForwardingEndpoint::ForwardingEndpoint;
    // The flags are looked up at each call, so they have to be set before the endpoint is handed
    // to the service.
    std::shared_ptr<ZVMESIPRegistration> SIPRegistration() const override {
        return noRegistration ? nullptr : inner_->SIPRegistration();
    }
    std::shared_ptr<ZVMENetworking> networking() const override {
        return noNetworking ? nullptr : inner_->networking();
    }
    std::shared_ptr<ZVMECertificateProvider> certificateProvider() const override {
        return noProvider ? nullptr : provider;
    }
    bool noRegistration = false, noNetworking = false, noProvider = false;
    std::shared_ptr<ZVMECertificateProvider> provider;
};

struct ObtainedCertificateProvider : orvo::test::ForwardingCertificateProvider {
    using ForwardingCertificateProvider::ForwardingCertificateProvider;
    // Only the state is fixed; the rest is passed on to the real provider. It matches the state 3
    // that the test reports in its event.
    std::int32_t state() const override { return 3; }
};

TEST_F(ZVSIPServiceTest, AnEndpointWithoutAPartGivesNoService) {
    const struct {
        bool registration, networking, provider;
    } rows[] = {{true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto& row : rows) {
        auto partial = std::make_shared<PartialEndpoint>(endpoint);
        // The endpoint's own provider is null until set. Without this line the first two rows
        // would lack two parts and prove nothing about the one they name.
        partial->provider = endpoint->certificateProvider();
        partial->noRegistration = row.registration;
        partial->noNetworking = row.networking;
        partial->noProvider = row.provider;
        EXPECT_EQ(ZVSIPService::initWithEndpointProxy(partial), nullptr);
    }
}

// Once the provider holds the certificate, the account is registered again
// with the key and certificate the event delivered.
TEST_F(ZVSIPServiceTest, AnObtainedCertificateJoinsTheAccount) {
    zor::net::test::TestPki pki;
    // The registration is still the engine's own, so what this second service stores can be read
    // through the fixture's pointer.
    auto partial = std::make_shared<PartialEndpoint>(endpoint);
    partial->provider =
        std::make_shared<ObtainedCertificateProvider>(endpoint->certificateProvider());
    auto withCertificate = ZVSIPService::initWithEndpointProxy(partial);
    ASSERT_NE(withCertificate, nullptr);
    withCertificate->setUserRegistration(QStringLiteral("alice@127.0.0.2"), QStringLiteral("alice"),
                                         QStringLiteral("secret"),
                                         QStringLiteral("127.0.0.2:5061;transport=tls"));
    ASSERT_EQ(registration->clientCertificate(), nullptr);
    // The key goes first, the certificate second. The handler is called directly with a pair from
    // the test's PKI, whose subject CN=localhost is then looked for to show that this very
    // certificate reached the engine.
    withCertificate->OnCertificateRetrievalState(3, 0, zor::net::test::Slurp(pki.ServerKey()),
                                                 zor::net::test::Slurp(pki.ServerCert()));
    const auto own = registration->clientCertificate();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->subject().find("CN=localhost"), std::string::npos) << own->subject();
    // The certificate is added to the account: the address of record and the password set before
    // must still be there.
    EXPECT_EQ(registration->SIPAddressOfRecord(), "sip:alice@127.0.0.2");
    EXPECT_EQ(registration->SIPRegistrarPassword(), "******");
}

TEST(ZVSIPServiceCreationTest, NoEndpointGivesNoService) {
    EXPECT_EQ(ZVSIPService::initWithEndpointProxy(nullptr), nullptr);
}

}  // namespace
