// A screen lock during a real call: the sign-in screen's call center dials
// baresip, and python3-dbusmock's gnome_screensaver locks and unlocks the
// screen: the camera is muted while locked and unmuted after, unless the
// user had muted it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <functional>
#include <memory>
#include <string>

#include "App/Bridge/CustomURLHandlingController.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Shell/AppCoordinator.h"
#include "App/Shell/AppMediaEngineController.h"
#include "App/Shell/SystemEventWatchers.h"
#include "BaresipCallPeer.h"
#include "BridgeTestEngine.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "LaunchedApp.h"
#include "MockScreenSavers.h"

constexpr int kWaitMs = 30000;

namespace {

using namespace orvo;
using orvo::test::waitUntil;

TEST(AppScreenLockBaresipRealPeer, TheLockMutesTheCameraOfTheCallUntilTheUnlock) {
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    orvo::test::BaresipCallPeer far;
    ASSERT_TRUE(far.ready());
    zor::sip::test::BaresipPeer& bob = far.bob();
    orvo::test::MockScreenSavers savers;
    if (!savers.problem.empty()) {
        GTEST_SKIP() << savers.problem;
    }

    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(savers.address), "lock-savers");
    ASSERT_TRUE(bus.isConnected());
    {
        orvo::test::LaunchedApp app(
            {[] { return nullptr; }, [&bus] { return std::make_unique<ScreenLockWatcher>(bus); }},
            [](RemoteDialServiceController& controller) {
                web::HttpServerOptions serverOptions;
                serverOptions.port = 0;
                controller.setServerOptions(serverOptions);
            });
        AppCoordinator& coordinator = app.coordinator();
        ASSERT_TRUE(waitUntil([&] { return app.created() == 1; }, kWaitMs));
        ASSERT_TRUE(waitUntil(
            [] { return ZVEngine::sharedEngine()->callCenter()->isNewCallAllowed(); }, 60000));

        ASSERT_TRUE(app.callFromSignIn(far, kWaitMs));
        const auto session = coordinator.callCenterController()->callSessionController();
        ASSERT_NE(session, nullptr);

        // Every signal sent before the reply to this call is handled after it.
        const auto settle = [&] {
            ASSERT_TRUE(bus.interface()->isServiceRegistered("org.freedesktop.DBus").value());
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
            }
        };
        struct Row {
            const char* name;
            bool mutedBefore;
        };
        // The watcher hands each change to the coordinator as it takes it:
        // once it shows the change, the coordinator has handled it, and the
        // drain runs what it posted meanwhile.
        ScreenLockWatcher* const watcher = app.delegate().screenLockWatcher();
        ASSERT_NE(watcher, nullptr);
        for (const Row& row : {Row{"camera on", false}, Row{"muted by the user", true}}) {
            SCOPED_TRACE(row.name);
            session->setVideoMuted(row.mutedBefore);
            ASSERT_EQ(session->isVideoMuted(), row.mutedBefore);
            ASSERT_TRUE(savers.gnomeActive(true));
            settle();
            ASSERT_TRUE(waitUntil([&] { return watcher->isLocked(); }, 10000));
            orvo::test::drainPosted();
            EXPECT_TRUE(session->isVideoMuted());
            EXPECT_EQ(coordinator.isMutedVideoViaScreenLock(), !row.mutedBefore);
            ASSERT_TRUE(savers.gnomeActive(false));
            settle();
            ASSERT_TRUE(waitUntil([&] { return !watcher->isLocked(); }, 10000));
            orvo::test::drainPosted();
            EXPECT_EQ(session->isVideoMuted(), row.mutedBefore);
            EXPECT_FALSE(coordinator.isMutedVideoViaScreenLock());
        }

        ASSERT_TRUE(bob.Hangup().ok) << bob.Log();
        EXPECT_TRUE(app.terminator().terminate());
        EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
    }
    QDBusConnection::disconnectFromBus("lock-savers");
}

}  // namespace
