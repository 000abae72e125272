// The whole start-up road with a real peer: the sign-in screen's call
// center dials baresip; logind's PrepareForSleep (python3-dbusmock)
// during the call ends it at baresip, keeps the engine and lets the sleep
// go on; wake announces the engine again and the remote-dial service on
// 9080 answers again.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <string>

#include "App/Bridge/CustomURLHandlingController.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVSIPService.h"
#include "App/Shell/AppCoordinator.h"
#include "App/Shell/AppMediaEngineController.h"
#include "App/Shell/SystemEventWatchers.h"
#include "BaresipCallPeer.h"
#include "BridgeTestEngine.h"
#include "LaunchedApp.h"
#include "MockLogind.h"
#include "OrvoInhibitors.h"

constexpr int kWaitMs = 30000;

namespace {

using namespace orvo;
using orvo::test::waitUntil;

// The status line of a request to the remote-dial service; empty when it
// does not answer.
std::string remoteDialStatus() {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", 9080);
    if (!socket.waitForConnected(5000)) {
        return {};
    }
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:9080\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    waitUntil(
        [&] {
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        },
        5000);
    return answer.left(answer.indexOf("\r\n")).toStdString();
}

TEST(AppStartupBaresipRealPeer, SleepDuringACallEndsItAndWakeComesBack) {
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    orvo::test::BaresipCallPeer far;
    ASSERT_TRUE(far.ready());
    zor::test::MockLogind logind;
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }

    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), "startup-logind");
    {
        // Not the first launch: the engine keeps its UDP transport, which
        // baresip listens on.
        orvo::test::LaunchedApp app(
            {[&bus] { return std::make_unique<SleepWatcher>(bus); }, [] { return nullptr; }});
        AppCoordinator& coordinator = app.coordinator();
        ASSERT_TRUE(waitUntil([&] { return app.created() == 1; }, kWaitMs));
        ASSERT_TRUE(waitUntil([&] { return test::listsSleepDelay(logind); }, kWaitMs))
            << logind.Inhibitors();
        EXPECT_EQ(remoteDialStatus().substr(0, 12), "HTTP/1.1 404");

        ASSERT_TRUE(waitUntil(
            [] { return ZVEngine::sharedEngine()->callCenter()->isNewCallAllowed(); }, 60000));
        // The sign-in screen's road to a call.
        ASSERT_TRUE(app.callFromSignIn(far, kWaitMs));
        ZVEngine* engine = ZVEngine::sharedEngine();

        ASSERT_TRUE(logind.PrepareForSleep(true));
        EXPECT_TRUE(far.event("CALL_CLOSED"));
        EXPECT_TRUE(waitUntil([&] { return test::listsNoInhibitor(logind); }, kWaitMs))
            << logind.Inhibitors();
        EXPECT_FALSE(coordinator.mainCoordinator()->isInCall());
        EXPECT_EQ(ZVEngine::sharedEngine(), engine);
        EXPECT_EQ(remoteDialStatus(), "");

        ASSERT_TRUE(logind.PrepareForSleep(false));
        EXPECT_TRUE(waitUntil([&] { return app.created() == 2; }, kWaitMs));
        EXPECT_EQ(ZVEngine::sharedEngine(), engine);
        EXPECT_TRUE(waitUntil([&] { return test::listsSleepDelay(logind); }, kWaitMs))
            << logind.Inhibitors();
        EXPECT_EQ(remoteDialStatus().substr(0, 12), "HTTP/1.1 404");

        EXPECT_TRUE(app.terminator().terminate());
        EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
    }
    QDBusConnection::disconnectFromBus("startup-logind");
}

}  // namespace
