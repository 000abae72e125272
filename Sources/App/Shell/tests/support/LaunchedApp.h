// The application launched as on a later start (the engine keeps the
// transports a peer takes), on the real clock and GUI executor, with the
// given system watchers; for real-peer tests of the whole start-up road.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>

#include <functional>

#include "App/Bridge/AppSettings.h"
#include "App/Shell/AppCoordinator.h"
#include "App/Shell/DisplaySleepInhibitor.h"
#include "App/Shell/HVNAppDelegate.h"
#include "App/Shell/HVNApplication.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"

namespace orvo {
class RemoteDialServiceController;
}

namespace orvo::test {

class BaresipCallPeer;

class LaunchedApp {
public:
    // `configureRemoteDial`: none keeps the service's default options.
    explicit LaunchedApp(
        HVNAppDelegate::Watchers watchers,
        std::function<void(RemoteDialServiceController&)> configureRemoteDial = {});
    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;

    // How often the engine was announced as created.
    int created() const { return created_.count; }
    ApplicationTerminator& terminator() { return terminator_; }
    AppCoordinator& coordinator() { return *delegate_.appCoordinator(); }
    HVNAppDelegate& delegate() { return delegate_; }

    // The sign-in screen's call center dials baresip over UDP (the
    // transport the engine keeps), baresip answers and the main coordinator
    // is in the call, each within `ms`.
    ::testing::AssertionResult callFromSignIn(BaresipCallPeer& far, int ms);

private:
    // A failed step leaves no engine behind (it must go before the clock).
    struct EngineGone {
        ~EngineGone();
    };

    // Counts ZVEngineCreatedNotification from before the launch on.
    struct CreatedCounter {
        CreatedCounter();
        int count = 0;
        QObject context;
    };

    static AppCoordinator::Environment environment(
        LaunchedApp& app, std::function<void(RemoteDialServiceController&)> configureRemoteDial);

    CreatedCounter created_;
    QtAppClock clock_;
    GuiExecutor executor_;
    DisplaySleepInhibitor inhibitor_;
    ApplicationTerminator terminator_;
    EngineGone engineGone_;
    QTemporaryDir folder_;
    AppSettings settings_;
    HVNAppDelegate delegate_;
};

}  // namespace orvo::test
