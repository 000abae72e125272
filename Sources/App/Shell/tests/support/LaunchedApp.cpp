/*
 * Launches the application's delegate inside the test process and can place one call through it.
 * The delegate works on the clock, executor, terminator and settings held beside it, reaching them
 * through pointers and a captured reference. Member order therefore matters: the delegate is built
 * last and destroyed first, and a leftover engine is terminated after it, while the clock and
 * executor still exist.
 */
#include "LaunchedApp.h"

#include <QDBusConnection>

#include <memory>
#include <utility>

#include "App/Bridge/ZVEngine.h"
#include "App/Shell/AppMediaEngineController.h"
#include "App/Shell/SignInCallCenterPort.h"
#include "BaresipCallPeer.h"
#include "BridgeTestEngine.h"
#include "Core/Base/NotificationCenter.h"
#include "SignIn/SignInCallCenter.h"

namespace orvo::test {

LaunchedApp::CreatedCounter::CreatedCounter() {
    NotificationCenter::defaultCenter().observe(QString::fromLatin1(ZVEngineCreatedNotification),
                                                &context, [this](const Notification&) { ++count; });
}

// Runs once the delegate and settings are gone; with no shared engine left there is nothing to do.
LaunchedApp::EngineGone::~EngineGone() {
    if (ZVEngine* engine = ZVEngine::sharedEngine()) {
        engine->terminate();
    }
}

// Called while `app` is still being constructed: only members declared before `delegate_` may be
// touched here. The lambdas keep the reference for later, which is why the object must stay at one
// address.
AppCoordinator::Environment LaunchedApp::environment(
    LaunchedApp& app, std::function<void(RemoteDialServiceController&)> configureRemoteDial) {
    app.settings_.setHasAppLaunchedBefore(true);
    AppCoordinator::Environment env;
    env.settings = &app.settings_;
    env.executor = &app.executor_;
    env.clock = &app.clock_;
    env.frameworksPath = QString();
    env.makeMainCoordinator = [&app] {
        return std::make_unique<HVNMainCoordinatorPort>(app.clock_, &app.inhibitor_);
    };
    env.configureRemoteDial = std::move(configureRemoteDial);
    env.terminateApplication = [&app] { app.terminator_.terminate(); };
    return env;
}

LaunchedApp::LaunchedApp(HVNAppDelegate::Watchers watchers,
                         std::function<void(RemoteDialServiceController&)> configureRemoteDial)
    : inhibitor_(QDBusConnection(QStringLiteral("no-session-bus"))),
      terminator_([] {}),
      settings_(folder_.filePath("Orvo.conf")),
      delegate_(environment(*this, std::move(configureRemoteDial)), std::move(watchers)) {
    terminator_.setDelegate(&delegate_);
    delegate_.applicationWillFinishLaunching();
}

::testing::AssertionResult LaunchedApp::callFromSignIn(BaresipCallPeer& far, int ms) {
    AppError error;
    if (!signInCallCenter(coordinator().callCenterController())
             ->startCall({"Alice", QString::fromStdString(far.uri() + ";transport=udp"), {}},
                         &error)) {
        return ::testing::AssertionFailure()
               << "no call: " << error.domain.toStdString() << " " << error.code;
    }
    // Both waits get the full `ms`, so 5000 may take about ten seconds in all.
    if (auto up = far.answer(std::chrono::milliseconds(ms)); !up) {
        return up;
    }
    if (!waitUntil([this] { return coordinator().mainCoordinator()->isInCall(); }, ms)) {
        return ::testing::AssertionFailure() << "the main coordinator is not in the call";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace orvo::test
