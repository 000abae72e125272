// The registration controller over a whole engine against kamailio with
// digest, inside the test's own network namespace with the veth pair: the
// account registers (and kamailio holds our contact), an account the engine
// refuses brings the registered one back, a wrong password fails with
// reason 3, and Unregister sends "Expires: 0".
#include <gtest/gtest.h>

#include <QObject>

#include <ZVME/ZVME.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVSIPService.h"
#include "BridgeTestEngine.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ZVException.h"
#include "IsolatedNetwork.h"
#include "KamailioRegistrar.h"
#include "RegistrationReports.h"
#include "RegistrationFakes.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "SignIn/RegistrationController.h"

namespace orvo {
namespace {

using test::KamailioRegistrar;

// The limit given to waitUntil: 40000 ms, or 40 seconds, for each wait on the controller's reports
// or on the registrar's log.
constexpr int kLimitMs = 40000;

using Report = orvo::test::RegistrationReport;
using orvo::test::described;

struct RegistrationControllerKamailioRealPeer : ::testing::Test {
    // Skipping in SetUp keeps the test body from running, so a machine without kamailio reports a
    // skip and not a failure.
    void SetUp() override {
        if (!KamailioRegistrar::available()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }
};

TEST_F(RegistrationControllerKamailioRealPeer, RegistersFailsAndUnregisters) {
    // Comes before the registrar and the engine are created, because a socket belongs to the
    // network namespace in which it was opened.
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    // outcome holds the state, reason and response of the report that ends the attempt, and status
    // is the value it maps to. The wrong password ends in {1, 3, 401}, where 401 is SIP's
    // Unauthorized, and maps to 6.
    const struct {
        const char* name;
        std::string password;
        bool proxy;
        Report outcome;
        unsigned status;
    } rows[] = {
        {"right password", KamailioRegistrar::password("alice"), false, {3, 0, 200}, 5},
        {"right password through the proxy",
         KamailioRegistrar::password("alice"),
         true,
         {3, 0, 200},
         5},
        {"wrong password", "Wrong Password", false, {1, 3, 401}, 6},
    };
    int run = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KamailioRegistrar registrar;
        ASSERT_TRUE(registrar.started()) << registrar.log();
        // The counter gives each round's engine a name of its own, ending in 1, 2 or 3.
        test::BridgeTestEngine engine("OrvoRegistrationController" + std::to_string(++run));
        ASSERT_EQ(engine.error(), nullptr);
        auto service = ZVSIPService::initWithEndpointProxy(engine.root()->endpoint());
        ASSERT_NE(service, nullptr);
        service->setDefaultSettings(true);

        RegistrationController::Parts parts;
        // The lambda refers to the local service, so the service must outlive the controller.
        // Declaring it first ensures that, since locals are destroyed in reverse order.
        parts.sipService = registrationSIPServiceOver([&] { return service.get(); });
        parts.infoStore = std::make_unique<test::FakeInfoStore>();
        RegistrationController controller(std::move(parts));

        QObject context;
        std::vector<Report> reports;
        // Observes before the account is handed over, so that early state changes are recorded
        // too.
        NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(kZVSIPServiceRegistrationStateNotification), &context,
            [&](const Notification& n) {
                reports.push_back(
                    {n.userInfo.value(QString::fromLatin1(kZVSIPServiceStateKey)).toInt(),
                     n.userInfo.value(QString::fromLatin1(kZVSIPServiceReasonCodeKey)).toInt(),
                     n.userInfo.value(QString::fromLatin1(kZVSIPServiceResponseCodeKey))
                         .toLongLong()});
            });
        const QString hostPort = QString::fromStdString(registrar.hostPort());
        controller.registerUserWithDisplayName(
            QStringLiteral("Alice"), QStringLiteral("alice"), QString::fromStdString(row.password),
            hostPort + QStringLiteral(";transport=tcp"),
            QString::fromStdString(KamailioRegistrar::addressOfRecord("alice")),
            row.proxy ? hostPort + QStringLiteral(";transport=tcp") : QString(), QString());
        // Without a proxy the service stays in automatic configuration; naming one turns that off.
        EXPECT_EQ(service->isAutoConfiguration(), !row.proxy);
        // Picks the first report that settles the attempt: state 3, or state 1 with a response
        // code. State 1 with response 0 is passed over, so {1, 0, 0} followed by {3, 0, 200}
        // yields the second.
        const auto outcome = [&]() -> const Report* {
            for (const Report& r : reports) {
                if (r.state == 3 || (r.state == 1 && r.response != 0)) {
                    return &r;
                }
            }
            return nullptr;
        };
        ASSERT_TRUE(test::waitUntil([&] { return outcome() != nullptr; }, kLimitMs))
            << described(reports) << registrar.log();
        // Copied, because the pointer leads into reports and would dangle if a later notification
        // made the vector grow.
        const Report ended = *outcome();
        EXPECT_EQ(ended.state, row.outcome.state) << described(reports);
        EXPECT_EQ(ended.reason, row.outcome.reason) << described(reports);
        EXPECT_EQ(ended.response, row.outcome.response) << described(reports);
        const auto status = registrationStatusInfoFromState(ended.state, ended.reason);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->curentRegistrationStatus(), row.status);
        if (row.status == 6) {
            EXPECT_EQ(status->detailInfo(), errorMessageForRegistrationReason(3));
            // The registrar must hold no contact for the refused login. With nothing registered,
            // the round skips the restore and unregister steps.
            EXPECT_TRUE(registrar.waitBound("alice", false, 1)) << registrar.location("alice");
            continue;
        }
        ASSERT_TRUE(registrar.waitBound("alice", true)) << registrar.location("alice");
        EXPECT_NE(registrar.location("alice").find("Address: sip:alice@"), std::string::npos);
        EXPECT_EQ(service->displayName(), QStringLiteral("Alice"));

        // An account the engine refuses after the withdrawal (a port out of
        // range passes the address checks): the registered one comes back.
        if (!row.proxy) {
            const QString registrarBefore = service->registrarUrl();
            // Marks where the new reports begin. Without it, the state 3 left from Alice's first
            // registration would satisfy the wait below at once.
            const std::size_t seen = reports.size();
            try {
                // 99999 exceeds 65535, the highest port number, though the text still has the form
                // of a host and a port.
                controller.registerUserWithDisplayName(
                    QStringLiteral("Bob"), QStringLiteral("bob"),
                    QString::fromStdString(KamailioRegistrar::password("bob")),
                    QStringLiteral("127.0.0.2:99999"),
                    QString::fromStdString(KamailioRegistrar::addressOfRecord("bob")), QString(),
                    QString());
                ADD_FAILURE() << "not refused";
            } catch (const ZVException& e) {
                EXPECT_EQ(e.reason(), QLatin1String(kServerAddressValidationErrorMessage));
            }
            // The old settings are back by the time the exception arrives, whereas registering
            // again takes network traffic and has to be waited for.
            EXPECT_EQ(service->registrarUrl(), registrarBefore);
            EXPECT_EQ(service->displayName(), QStringLiteral("Alice"));
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    for (std::size_t i = seen; i < reports.size(); ++i) {
                        if (reports[i].state == 3) {
                            return true;
                        }
                    }
                    return false;
                },
                kLimitMs))
                << described(reports) << registrar.log();
            EXPECT_TRUE(registrar.waitBound("alice", true)) << registrar.location("alice");
            EXPECT_EQ(registrar.location("bob").find("Address: sip:bob@"), std::string::npos);
        }

        controller.unregisterUser();
        EXPECT_TRUE(registrar.waitBound("alice", false)) << registrar.location("alice");
        // A missing contact does not show how it went away; the log line shows that a REGISTER
        // with expiry 0 arrived.
        ASSERT_TRUE(test::waitUntil(
            // kamailio logs the REGISTER's Expires header.
            [&] { return registrar.log().find("expires 0 contact") != std::string::npos; },
            kLimitMs))
            << registrar.log();
        // Holds for the proxy row as well, where this was false after registering: unregistering
        // also gives up the proxy.
        EXPECT_TRUE(service->isAutoConfiguration());
        EXPECT_EQ(service->registrarState(), 0);
    }
}

}  // namespace
}  // namespace orvo
