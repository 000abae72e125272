/*
 * Turns the application's life-cycle events, menu actions, sleep and screen-lock signals into
 * calls on one AppCoordinator. Launch sets up logging, the link opener, the coordinator, the menu
 * and the watchers in that order, and later steps rely on earlier ones. Before launch has made the
 * coordinator, the handlers do nothing or fall back to a default answer. Once termination has
 * begun, terminationInProgress_ keeps update checks, sleep and wake from reaching the coordinator.
 */
#include "App/Shell/HVNAppDelegate.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/InstallLoggers.h"
#include "App/Bridge/SignalExceptionHandler.h"
#include "App/Bridge/ZVLogger.h"
#include "App/Shell/DesktopUrlOpener.h"
#include "App/Shell/SystemEventWatchers.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// The menu's titles; each is also the tail of its catalog key.
struct MenuTitles {
    QString application;
    QString checkForUpdates;
    QString quit;
    QString window;
    QString bringAllToFront;
};

// The key table is not read at run time: its marks let the translation tools find keys that
// localizeTitle puts together from strings. A new title therefore needs an entry there too,
// spelled as prefix plus title, as "Quit Orvo" gives "MacOS_MainMenu_Quit Orvo".
const MenuTitles& menuTitles() {
    // The catalog's English texts of the keys the titles make.
    [[maybe_unused]] static const char* const kKeys[] = {
        //% "Orvo"
        QT_TRID_NOOP("MacOS_MainMenu_Orvo"),
        //% "Check for Updates…"
        QT_TRID_NOOP("MacOS_MainMenu_Check for Updates"),
        //% "Quit Orvo"
        QT_TRID_NOOP("MacOS_MainMenu_Quit Orvo"),
        //% "Window"
        QT_TRID_NOOP("MacOS_MainMenu_Window"),
        //% "Bring All to Front"
        QT_TRID_NOOP("MacOS_MainMenu_Bring All to Front"),
    };
    static const MenuTitles titles{QStringLiteral("Orvo"), QStringLiteral("Check for Updates"),
                                   QStringLiteral("Quit Orvo"), QStringLiteral("Window"),
                                   QStringLiteral("Bring All to Front")};
    return titles;
}

}  // namespace

HVNAppDelegate::HVNAppDelegate(AppCoordinator::Environment environment, Watchers watchers,
                               QObject* parent)
    : QObject(parent), environment_(std::move(environment)), watchers_(std::move(watchers)) {}

HVNAppDelegate::~HVNAppDelegate() {
    // makeMainMenu creates the bar without a parent, and it stays that way when no main window
    // takes it, so nothing else would free it.
    delete mainMenu_;
}

void HVNAppDelegate::applicationWillFinishLaunching() {
    ORVO_DCHECK_GUI_THREAD();
    AppSettings& settings =
        environment_.settings ? *environment_.settings : AppSettings::sharedInstance();
    const bool staticLogging =
        settings.boolForKey(QString::fromLatin1(kActivateStaticLoggingKey), false);
    ZVLogger::setStaticLoggingActive(staticLogging);
    // Lets applicationWillTerminate do its work again should the delegate be launched once more.
    terminationInProgress_ = false;
    // The console log file captures standard error: there it takes every line.
    InstallLoggers(defaultFrameworkLogFolder(), verboseConsoleRequested() || staticLogging);
    ORVO_APP_LOG(6, QStringLiteral("applicationWillFinishLaunching"));
    // In place before the coordinator starts, so that a link opened during start-up takes the same
    // route as later ones.
    if (!urlOpener_) {
        urlOpener_ = std::make_unique<DesktopUrlOpener>();
    }
    appCoordinator_ = std::make_unique<AppCoordinator>(environment_);
    appCoordinator_->start();
    // Must follow start(), because the bar goes into the main window that the coordinator
    // provides.
    makeMainMenu();
    // Translation comes after building, because the untranslated titles are what the catalog keys
    // are made from.
    localizeMenu(mainMenu_);
    fileNotifications();
}

void HVNAppDelegate::makeMainMenu() {
    const MenuTitles& titles = menuTitles();
    auto* bar = new QMenuBar;
    QMenu* application = bar->addMenu(titles.application);
    checkForUpdatesAction_ = application->addAction(titles.checkForUpdates);
    connect(checkForUpdatesAction_, &QAction::triggered, this,
            [this] { checkForUpdates(checkForUpdatesAction_); });
    application->addSeparator();
    quitAction_ = application->addAction(titles.quit);
    quitAction_->setShortcut(QKeySequence::Quit);
    // Makes the quit key work from any window of the application, not just the one with the menu
    // bar.
    quitAction_->setShortcutContext(Qt::ApplicationShortcut);
    connect(quitAction_, &QAction::triggered, this, [this] { quitApplicationAction(); });
    QMenu* window = bar->addMenu(titles.window);
    bringAllToFrontAction_ = window->addAction(titles.bringAllToFront);
    connect(bringAllToFrontAction_, &QAction::triggered, this,
            [] { HVNApplication::bringAllWindowsToFront(); });
    mainMenu_ = bar;
    // In the main window when it is one; a global menu shows it otherwise.
    MainCoordinatorPort* main = appCoordinator_ ? appCoordinator_->mainCoordinator() : nullptr;
    // qobject_cast turns null into null, so a missing coordinator, a missing window and a window
    // of another class all end here alike.
    if (auto* host = qobject_cast<QMainWindow*>(main ? main->mainWindow() : nullptr)) {
        host->setMenuBar(bar);
    }
}

bool HVNAppDelegate::applicationShouldTerminate() {
    // With no coordinator there is nobody to object, so termination is allowed.
    return !appCoordinator_ || appCoordinator_->applicationShouldTerminate();
}

bool HVNAppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
    // Closing the last window asks the same question as a quit request, so the coordinator can
    // keep the application running without windows.
    return !appCoordinator_ || appCoordinator_->applicationShouldTerminate();
}

void HVNAppDelegate::applicationWillTerminate() {
    ORVO_DCHECK_GUI_THREAD();
    // Several paths can lead here during one quit, applicationWillTerminateUnasked among them; the
    // first does the work and stop() runs once.
    if (terminationInProgress_) {
        return;
    }
    ORVO_APP_LOG(6, QStringLiteral("begin"));
    // Set before stop(), so that a sleep, wake or update request arriving while the coordinator
    // stops is no longer passed to it.
    terminationInProgress_ = true;
    // A SIGTERM from here on leaves a termination capture.
    SignalExceptionHandler::setQuitting();
    if (appCoordinator_) {
        appCoordinator_->stop();
    }
    ORVO_APP_LOG(6, QStringLiteral("end"));
}

void HVNAppDelegate::applicationWillTerminateUnasked() {
    // The answer is not used, as this path cannot be refused. The flag is still false afterwards,
    // so applicationWillTerminate below does its full work.
    if (appCoordinator_ && !terminationInProgress_) {
        // Quitting is decided: the engine goes too.
        appCoordinator_->applicationShouldTerminateAndAskIfNeed(false);
    }
    applicationWillTerminate();
}

bool HVNAppDelegate::applicationShouldHandleReopen() {
    if (appCoordinator_) {
        appCoordinator_->showMainWindow();
    }
    return true;
}

void HVNAppDelegate::quitApplicationAction() {
    if (appCoordinator_) {
        // The menu action leaves the quit to the coordinator; terminating directly is for the time
        // when there is none.
        appCoordinator_->didSelectQuitApplication();
    } else if (HVNApplication* application = HVNApplication::instance()) {
        application->terminate();
    }
}

void HVNAppDelegate::checkForUpdates(QObject* sender) {
    if (!terminationInProgress_ && appCoordinator_) {
        appCoordinator_->checkForUpdates(sender);
    }
}

void HVNAppDelegate::localizeMenu(QMenuBar* menu) {
    if (menu != nullptr) {
        localizeActions(menu->actions());
    }
}

void HVNAppDelegate::localizeMenu(QMenu* menu) {
    if (menu != nullptr) {
        localizeActions(menu->actions());
    }
}

void HVNAppDelegate::localizeActions(const QList<QAction*>& actions) {
    for (QAction* item : actions) {
        if (item->isSeparator()) {
            continue;
        }
        // A submenu's entry shows the menu's title, so the title is what gets translated before
        // the walk goes down into its items.
        if (QMenu* submenu = item->menu()) {
            submenu->setTitle(localizeTitle(submenu->title()));
            localizeMenu(submenu);
        } else {
            item->setText(localizeTitle(item->text()));
        }
    }
}

QString HVNAppDelegate::localizeTitle(const QString& title) {
    const QByteArray key = QStringLiteral("MacOS_MainMenu_%1").arg(title).toUtf8();
    const QString text = qtTrId(key.constData());
    // qtTrId returns the id itself when it finds no translation, so a text equal to the key means
    // the plain title is kept. "Check for Updates" becomes "Check for Updates…" with the English
    // catalog and stays as it is without one.
    if (text.isEmpty() || text == QString::fromUtf8(key)) {
        return title;
    }
    return text;
}

void HVNAppDelegate::fileNotifications() {
    // A repeated launch keeps the watchers it has. Their callbacks read appCoordinator_ when they
    // run, so they reach the newer coordinator.
    if (notificationsFiled_) {
        return;
    }
    notificationsFiled_ = true;
    // A given factory has the last word: if it returns null, the delegate goes without this
    // watcher. The standard one is made only when no factory is set.
    sleepWatcher_ = watchers_.makeSleepWatcher ? watchers_.makeSleepWatcher()
                                               : std::make_unique<SleepWatcher>();
    if (sleepWatcher_) {
        sleepWatcher_->start(
            {[this](SleepWatcher::Finished finished) { willSleep(std::move(finished)); },
             [this] { didWakeApplication(); }});
    }
    screenLockWatcher_ = watchers_.makeScreenLockWatcher ? watchers_.makeScreenLockWatcher()
                                                         : std::make_unique<ScreenLockWatcher>();
    if (screenLockWatcher_) {
        screenLockWatcher_->start([this](bool locked) {
            if (locked) {
                screenDidLocked();
            } else {
                screenDidUnlocked();
            }
        });
    }
}

void HVNAppDelegate::screenDidLocked() {
    if (appCoordinator_) {
        appCoordinator_->setScreenLocked(true);
    }
}

void HVNAppDelegate::screenDidUnlocked() {
    if (appCoordinator_) {
        appCoordinator_->setScreenLocked(false);
    }
}

void HVNAppDelegate::willSleep(std::function<void()> finished) {
    // With nobody to prepare for sleep, finished is called at once so that its sender is not left
    // waiting. Otherwise the callback moves on to the coordinator, and nothing here calls it
    // later.
    if (terminationInProgress_ || !appCoordinator_) {
        if (finished) {
            finished();
        }
        return;
    }
    ORVO_APP_LOG(6, QStringLiteral("WILL_SLEEP"));
    appCoordinator_->willSleep(std::move(finished));
}

void HVNAppDelegate::didWakeApplication() {
    if (terminationInProgress_ || !appCoordinator_) {
        return;
    }
    ORVO_APP_LOG(6, QStringLiteral("DID_WAKE"));
    appCoordinator_->didWake();
}

}  // namespace orvo
