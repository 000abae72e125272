// The application's delegate: the launch sequence (with it, where the
// application's links open: DesktopUrlOpener), the termination question and
// notice, the main menu (Quit, Check for Updates, Bring All to Front) and its
// localization, and the system's sleep, wake and screen-lock notices, all
// handed to the application coordinator. GUI thread only.
#pragma once

#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "App/Shell/AppCoordinator.h"
#include "App/Shell/HVNApplication.h"

class QAction;
class QMenu;
class QMenuBar;

namespace orvo {

class DesktopUrlOpener;
class ScreenLockWatcher;
class SleepWatcher;

inline constexpr const char* kActivateStaticLoggingKey = "HVNActivateStaticLogging";

class HVNAppDelegate final : public QObject, public HVNApplicationDelegate {
    Q_OBJECT

public:
    // The system watchers; none: over the system and session buses.
    struct Watchers {
        std::function<std::unique_ptr<SleepWatcher>()> makeSleepWatcher;
        std::function<std::unique_ptr<ScreenLockWatcher>()> makeScreenLockWatcher;
    };

    HVNAppDelegate(AppCoordinator::Environment environment, Watchers watchers = {},
                   QObject* parent = nullptr);
    ~HVNAppDelegate() override;

    void applicationWillFinishLaunching();
    bool applicationShouldTerminate() override;
    bool applicationShouldTerminateAfterLastWindowClosed();
    void applicationWillTerminate() override;
    void applicationWillTerminateUnasked() override;
    bool applicationShouldHandleReopen();
    void quitApplicationAction();
    void checkForUpdates(QObject* sender);

    // Replaces each title (a submenu's own title too) by its localized text.
    static void localizeMenu(QMenuBar* menu);
    static void localizeMenu(QMenu* menu);
    // The text of "MacOS_MainMenu_<title>", or the title when there is none.
    static QString localizeTitle(const QString& title);

    void fileNotifications();
    void screenDidLocked();
    void screenDidUnlocked();
    void willSleep(std::function<void()> finished = {});
    void didWakeApplication();

    AppCoordinator* appCoordinator() const { return appCoordinator_.get(); }
    QMenuBar* mainMenu() const { return mainMenu_; }
    bool isTerminationInProgress() const { return terminationInProgress_; }
    SleepWatcher* sleepWatcher() const { return sleepWatcher_.get(); }
    ScreenLockWatcher* screenLockWatcher() const { return screenLockWatcher_.get(); }

    // The menu actions, for tests.
    QAction* quitAction() const { return quitAction_; }
    QAction* checkForUpdatesAction() const { return checkForUpdatesAction_; }
    QAction* bringAllToFrontAction() const { return bringAllToFrontAction_; }

private:
    void makeMainMenu();
    static void localizeActions(const QList<QAction*>& actions);

    AppCoordinator::Environment environment_;
    Watchers watchers_;
    bool terminationInProgress_ = false;
    std::unique_ptr<DesktopUrlOpener> urlOpener_;
    std::unique_ptr<AppCoordinator> appCoordinator_;
    QPointer<QMenuBar> mainMenu_;
    QAction* quitAction_ = nullptr;
    QAction* checkForUpdatesAction_ = nullptr;
    QAction* bringAllToFrontAction_ = nullptr;
    std::unique_ptr<SleepWatcher> sleepWatcher_;
    std::unique_ptr<ScreenLockWatcher> screenLockWatcher_;
    bool notificationsFiled_ = false;
};

}  // namespace orvo
