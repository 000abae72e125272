// The SIP service over a whole engine against kamailio with digest, inside
// the test's own network namespace with the veth pair. The namespace's
// resolver is 127.0.0.1, where nothing answers, so lookups fail at once.
#include <gtest/gtest.h>

#include <QObject>

#include <ZVME/ZVME.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVSIPService.h"
#include "BridgeTestEngine.h"
#include "Core/Base/NotificationCenter.h"
#include "IsolatedNetwork.h"
#include "KamailioRegistrar.h"
#include "RegistrationReports.h"

namespace {

using orvo::test::KamailioRegistrar;

constexpr int kLimitMs = 40000;

using Report = orvo::test::RegistrationReport;
using orvo::test::described;

struct ZVSIPServiceKamailioRealPeer : ::testing::Test {
    // A skip in SetUp also keeps the test body from running, so the body can take kamailio for
    // granted.
    void SetUp() override {
        if (!KamailioRegistrar::available()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }
};

// Registering posts "registering" and then the outcome, whose SIP response
// code the application reads from the notification.
TEST_F(ZVSIPServiceKamailioRealPeer, RegistrationStatesReachTheApplication) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    const struct {
        const char* name;
        std::string password;
        Report outcome;
        bool bound;
    } rows[] = {
        {"right password", KamailioRegistrar::password("alice"), {3, 0, 200}, true},
        {"wrong password", "Wrong Password", {1, 3, 401}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Registrar and engine are new for each row, and the engine's name differs too
        // ("OrvoRegistrationRight", "OrvoRegistrationWrong"), so a binding or a stored account of
        // the first row can't help the second.
        KamailioRegistrar registrar;
        ASSERT_TRUE(registrar.started()) << registrar.log();
        orvo::test::BridgeTestEngine engine(std::string("OrvoRegistration") +
                                            (row.bound ? "Right" : "Wrong"));
        ASSERT_EQ(engine.error(), nullptr);
        auto service = orvo::ZVSIPService::initWithEndpointProxy(engine.root()->endpoint());
        ASSERT_NE(service, nullptr);
        service->setDefaultSettings(true);

        QObject context;
        std::vector<Report> reports;
        // Observed before registration is switched on below, or the early "registering" report
        // could be missed.
        orvo::NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(orvo::kZVSIPServiceRegistrationStateNotification), &context,
            [&](const orvo::Notification& n) {
                reports.push_back(
                    {n.userInfo.value(QStringLiteral("ZVSIPServiceState")).toInt(),
                     n.userInfo.value(QStringLiteral("ZVSIPServiceReasonCode")).toInt(),
                     n.userInfo.value(QStringLiteral("ZVSIPServiceResponseCode")).toLongLong()});
            });
        service->setUserRegistration(
            QString::fromStdString(KamailioRegistrar::addressOfRecord("alice")),
            QStringLiteral("alice"), QString::fromStdString(row.password),
            QString::fromStdString(registrar.hostPort() + ";transport=tcp"));
        service->setIsRegistrationEnabled(true);
        // State 3 ends the attempt, and so does state 1 once it carries a SIP response: {1, 3,
        // 401} ends it, while a state 1 with response 0 is passed over and the wait goes on.
        const auto ended = [&] {
            for (const Report& r : reports) {
                if (r.state == 3 || (r.state == 1 && r.response != 0)) {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(orvo::test::waitUntil(ended, kLimitMs))
            << described(reports) << registrar.log();

        // "registering" came before the outcome, which ended the attempt.
        std::size_t outcome = 0;
        // The loop needs no bound because the wait above succeeded: with the same condition, at
        // least one report is known to match.
        while (!(reports[outcome].state == 3 ||
                 (reports[outcome].state == 1 && reports[outcome].response != 0))) {
            ++outcome;
        }
        bool registering = false;
        for (std::size_t i = 0; i < outcome; ++i) {
            registering = registering || reports[i].state == 2;
        }
        EXPECT_TRUE(registering) << described(reports);
        EXPECT_EQ(reports[outcome].state, row.outcome.state) << described(reports);
        EXPECT_EQ(reports[outcome].reason, row.outcome.reason) << described(reports);
        EXPECT_EQ(reports[outcome].response, row.outcome.response) << described(reports);
        EXPECT_EQ(service->registrarSIPResponseCode(), row.outcome.response);
        EXPECT_EQ(service->isRegistered(), row.bound);
        EXPECT_TRUE(registrar.waitBound("alice", row.bound)) << registrar.location("alice");
        // A digest round came first.
        EXPECT_NE(registrar.log().find("seen REGISTER from alice cseq 2 credentials www"),
                  std::string::npos)
            << registrar.log();

        // Only an account that was bound can be taken off. The old reports are cleared first, so a
        // last state of 0 must come from switching registration off.
        if (row.bound) {
            reports.clear();
            service->setIsRegistrationEnabled(false);
            EXPECT_TRUE(orvo::test::waitUntil(
                [&] { return !reports.empty() && reports.back().state == 0; }, kLimitMs))
                << described(reports);
            EXPECT_TRUE(registrar.waitBound("alice", false)) << registrar.location("alice");
        }
        // Locals go in reverse order, which would destroy the report list and the context before
        // the service. Dropping the service here ends it while what its notifications write to
        // still exists.
        service.reset();
    }
}

}  // namespace
