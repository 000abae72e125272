// The share picker's model over a sharing controller, a call and a view that
// write what they are told into one log; the window list is the monitor's
// own (fed without an X server), the close delay runs on the manual clock.
#include "ScreenSharing/ShareScreenViewModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <zor/medialib/X11Connection.h>

#include <string>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "ScreenSharing/SharedItemCaptureQueue.h"
#include "ScreenSharing/SharedItemImageCache.h"
#include "ScreenSharing/SharedItemInfo.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Exercises the share picker's model from opening to teardown, with fakes on every side it talks
// to. A test sets the state of the controller and call, calls Open(), then sends the model the
// inputs a view would send and compares the shared log, whose order shows who was told what first.
// The fakes never notify by themselves: start, stop, poll and presentation changes are sent by
// hand, through Started(), Poll() or a direct call on the model. Time moves only when a test
// advances the manual clock.
std::string str(const QString& s) {
    return s.toStdString();
}

// Records start and stop requests and keeps the sharing state the model reads back. `window` and
// `display` are never both set by a start: each successful one zeroes the other.
class Controller final : public IScreenSharingController {
public:
    explicit Controller(Log& l) : log(l) {}
    void setCallSessionController(std::shared_ptr<CallSessionController>) override {}
    void addObserver(const std::shared_ptr<ScreenSharingObserver>& o) override {
        observers.push_back(o);
    }
    void removeObserver(const ScreenSharingObserver* o) override {
        // Expired entries are dropped along with the one asked for, so the list size counts live
        // observers after a removal.
        std::erase_if(observers, [o](const auto& w) {
            auto s = w.lock();
            return !s || s.get() == o;
        });
    }
    void start() override {}
    void stop() override {}
    bool isSharing() const override { return sharing; }
    void stopSharing() override {
        log.push_back("controller stop");
        sharing = false;
        window = display = 0;
    }
    bool isAnnotationActive() const override { return false; }
    void setIsAnnotationActive(bool) override {}
    qint64 displayNumber() const override { return display; }
    qint64 windowNumber() const override { return window; }
    bool startDisplaySharing(qint64 id) override {
        // Logged before the refusal is checked, so a refused start still shows up in the log as an
        // attempt.
        log.push_back("controller startDisplay " + std::to_string(id));
        // A refusal returns before touching the state, so a share that was already running remains
        // as it was.
        if (refuse) {
            return false;
        }
        sharing = true;
        display = id;
        window = 0;
        return true;
    }
    bool startWindowSharing(qint64 id) override {
        log.push_back("controller startWindow " + std::to_string(id));
        if (refuse) {
            return false;
        }
        sharing = true;
        window = id;
        display = 0;
        return true;
    }
    void stopSharingInternal() override {}

    Log& log;
    bool sharing = false, refuse = false;
    qint64 window = 0, display = 0;
    std::vector<std::weak_ptr<ScreenSharingObserver>> observers;
};

class Call final : public ShareScreenCallSession {
public:
    // Read live from the flag; changing the flag tells no observer.
    bool canStartOutgoingPresentation() const override { return canPresent; }
    void addObserver(const std::shared_ptr<CallSessionObserver>& o) override {
        observers.push_back(o);
    }
    void removeObserver(const CallSessionObserver* o) override {
        std::erase_if(observers, [o](const auto& w) {
            auto s = w.lock();
            return !s || s.get() == o;
        });
    }
    bool canPresent = true;
    std::vector<std::weak_ptr<CallSessionObserver>> observers;
};

// List, mode, title and dialog calls go to the log, where their order matters. The share button's
// state is only kept as its latest value, so button updates do not disturb the exact log
// comparisons.
class View final : public ShareScreenViewModelViewDelegate {
public:
    explicit View(Log& l) : log(l) {}
    void reloadList() override { log.push_back("view reload"); }
    void setScreenTitle(const QString& t) override { log.push_back("view title " + str(t)); }
    void setShareScreenMode(int m) override { log.push_back("view mode " + std::to_string(m)); }
    void setShareButtonTitle(const QString& t, bool on) override {
        title = str(t);
        stateOn = on;
    }
    void setShareButtonEnabled(bool e) override { enabled = e; }
    void showShareScreenWarningDialog() override { log.push_back("view warning"); }
    void showScreenRecordingSettingsAlert() override { log.push_back("view recordingAlert"); }
    Log& log;
    std::string title;
    bool stateOn = false, enabled = false;
};

class Coordinator final : public ShareScreenViewModelCoordinatorDelegate {
public:
    explicit Coordinator(Log& l) : log(l) {}
    void didSelectCloseSharingSetup() override { log.push_back("coordinator close"); }
    void didStartSharingScreen(qint64 id) override {
        log.push_back("coordinator startedScreen " + std::to_string(id));
    }
    void didStartSharingWindow(qint64 id) override {
        log.push_back("coordinator startedWindow " + std::to_string(id));
    }
    Log& log;
};

// Builds an on-screen window as the monitor would list it. A title of std::nullopt is distinct
// from an empty one: it means the title could not be read, and the model shows a restricted text
// for it.
ApplicationWindowInfo Entry(std::uint32_t id, const char* owner, std::optional<QString> title) {
    ApplicationWindowInfo w;
    w.winID = id;
    w.ownerName = QString::fromUtf8(owner);
    w.windowTitle = std::move(title);
    w.isOnscreen = true;
    return w;
}

class ShareScreenViewModelTest : public ::testing::Test {
protected:
    // Sorted by shown title these become 42 (Editor), 5 (XTerm), 6 (Zoo), 7 (alpha), so row
    // numbers differ from the order given here. Tests should look rows up with IndexOf().
    void SetUp() override {
        SetWindows({Entry(5, "XTerm", QStringLiteral("bash")), Entry(6, "Zoo", QStringLiteral("A")),
                    Entry(7, "alpha", QStringLiteral("B")),
                    Entry(42, "Editor", QStringLiteral("notes"))});
    }
    void TearDown() override {
        // The model goes first, while the monitor, clock and settings it was given by pointer
        // still exist; then the event loop runs whatever was already posted.
        model.reset();
        QCoreApplication::processEvents();
    }

    // The monitor's list as a poll leaves it.
    void SetWindows(std::vector<ApplicationWindowInfo> windows) {
        bool done = false;
        // The callback writes to a local by reference, so this must not return before it has run;
        // the loop pumps events until then.
        monitor.updateApplicationWindows(std::move(windows), [&] { done = true; });
        while (!done) {
            QCoreApplication::processEvents();
        }
    }
    // A poll's notification, as the monitor delivers it.
    void Poll(std::vector<ApplicationWindowInfo> windows,
              std::optional<AppError> error = std::nullopt) {
        // The list has to be in place before the model is told, because the model is expected to
        // show the new rows at that notification. Needs an earlier Open().
        SetWindows(std::move(windows));
        model->windowListMonitorDidUpdateApplicationWindows(&monitor, std::move(error));
    }

    // Replaces any earlier picker with a new one. The arguments are the identifiers of a share
    // already running, 0 for none; they do not set the fake controller, so a test of a running
    // share sets both.
    void Open(qint64 window = 0, qint64 display = 0) {
        ShareScreenViewModel::Dependencies d;
        d.screenSharingController = controller;
        d.windowListMonitor = &monitor;
        d.callSessionController = call;
        d.appSettings = &settings;
        d.clock = &clock;
        d.executor = &executor;
        d.captureQueue = queue;
        d.alert = [this](const QString& t, const QString& m) {
            log.push_back("alert " + str(t) + " / " + str(m));
        };
        model = ShareScreenViewModel::create(std::move(d), window, display);
        // Both delegates are attached before didLoadView(), so that the mode, title and reload
        // calls made while loading reach the log.
        model->setViewDelegate(&view);
        model->setCoordinatorDelegate(coordinatorOwner);
        model->didLoadView();
    }
    // Looks in the tab currently shown, so the result holds only until the next poll or tab switch
    // and should be fetched again after either.
    std::size_t IndexOf(qint64 id) { return model->indexForItemID(id); }
    std::vector<std::string> Titles() {
        std::vector<std::string> t;
        for (std::size_t i = 0; i < model->numberOfItems(); ++i) {
            t.push_back(str(model->itemForSelectionAtIndex(i)->title()));
        }
        return t;
    }
    // The controller's start notification, delivered later as it does.
    void Started() {
        // Walks the controller's live list, so an observer must not add or remove observers from
        // within this notification. Locking keeps each one alive during its call.
        for (auto& o : controller->observers) {
            if (auto s = o.lock()) {
                s->screenSharingControllerDidStartSharing(controller.get());
            }
        }
    }

    // Order matters from here on: the fakes hold references to `log`, the settings file lies in
    // `dir`, and the monitor refers to `clock` and `executor`, so each must be built before and
    // destroyed after its users.
    Log log;
    QTemporaryDir dir;
    AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
    ManualAppClock clock;
    GuiExecutor executor;
    WindowListMonitor monitor{clock, executor};
    std::shared_ptr<SharedItemCaptureQueue> queue = std::make_shared<SharedItemCaptureQueue>(1);
    std::shared_ptr<Controller> controller = std::make_shared<Controller>(log);
    std::shared_ptr<Call> call = std::make_shared<Call>();
    View view{log};
    std::shared_ptr<Coordinator> coordinatorOwner = std::make_shared<Coordinator>(log);
    Coordinator& coordinator = *coordinatorOwner;
    // Declared last so that it is destroyed before everything it was handed.
    std::shared_ptr<ShareScreenViewModel> model;
};

TEST_F(ShareScreenViewModelTest, WindowTitlesSortedWithThePlainComparison) {
    Open();
    model->didSelectShareScreenMode(1);
    Poll({Entry(5, "XTerm", QStringLiteral("bash")), Entry(6, "Zoo", QStringLiteral("A")),
          Entry(7, "alpha", QStringLiteral("B")), Entry(8, "Mail", std::nullopt),
          Entry(9, "", QStringLiteral("x"))});
    // Plain comparison goes by character code: the empty title first, then capitals, so "Zoo"
    // comes before "alpha". Window 9 has no owner name and therefore shows an empty title,
    // although its window title is "x".
    EXPECT_EQ(Titles(), (std::vector<std::string>{"", "Mail (Share_Screen_Window_Restricted_Title)",
                                                  "XTerm - bash", "Zoo - A", "alpha - B"}));
    std::vector<qint64> ids;
    for (std::size_t i = 0; i < model->numberOfItems(); ++i) {
        ids.push_back(model->itemIdentifierForRow(i));
    }
    EXPECT_EQ(ids, (std::vector<qint64>{9, 8, 5, 6, 7}));
    // An index past the end gives null and 0 rather than reading outside the list.
    EXPECT_EQ(model->itemForSelectionAtIndex(99), nullptr);
    EXPECT_EQ(model->itemIdentifierForRow(99), 0);
}

TEST_F(ShareScreenViewModelTest, OpensOnTheTabOfTheRunningShareWithItMarked) {
    controller->sharing = true;
    controller->window = 42;
    Open(42, 0);
    EXPECT_EQ(model->selectedShareMode(), 1);
    EXPECT_EQ(model->sharedItemID(), 42);
    EXPECT_EQ(model->sharedItemIndex(), IndexOf(42));
    // Without this the comparison above would also pass if both lookups had failed.
    EXPECT_NE(model->sharedItemIndex(), kShareItemNotFound);
    EXPECT_EQ(view.title, "ShareButton_StopShare_Text");
    EXPECT_TRUE(view.stateOn);
    EXPECT_TRUE(view.enabled);
    EXPECT_EQ(log, (Log{"view mode 1", "view title AppSharingDialogCaption_Text", "view reload"}));
    // The display tab marks nothing of the window's number.
    model->didSelectShareScreenMode(0);
    EXPECT_EQ(model->sharedItemIndex(), kShareItemNotFound);
}

TEST_F(ShareScreenViewModelTest, ShareButtonTitleStateAndEnablingTable) {
    // Each row gives the controller and call state, the window selected, and the button expected.
    // canPresent only holds back a start: the last row cannot present but stays enabled, since
    // with nothing selected the button stops the running share.
    struct Case {
        const char* name;
        bool sharing;
        qint64 sharedWindow;
        bool canPresent;
        qint64 select;  // 0: nothing selected
        const char* title;
        bool stateOn, enabled;
    } cases[] = {
        {"idle, nothing selected", false, 0, true, 0, "ShareApplicationButton_Text", false, false},
        {"idle, selected", false, 0, true, 6, "ShareApplicationButton_Text", false, true},
        {"idle, call cannot present", false, 0, false, 6, "ShareApplicationButton_Text", false,
         false},
        {"sharing, shared selected", true, 42, true, 42, "ShareButton_StopShare_Text", true, true},
        {"sharing, other selected", true, 42, true, 6, "ShareApplicationButton_Text", false, true},
        {"sharing, nothing selected", true, 42, false, 0, "ShareButton_StopShare_Text", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->sharing = c.sharing;
        controller->window = c.sharedWindow;
        call->canPresent = c.canPresent;
        Open(c.sharedWindow, 0);
        // An idle picker opens on the display tab, while one with a shared window is already on
        // the window tab.
        if (!c.sharing) {
            model->didSelectShareScreenMode(1);
        }
        ASSERT_EQ(model->selectedShareMode(), 1);
        if (c.select) {
            model->didSelectItemAtIndex(IndexOf(c.select));
        }
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.stateOn, c.stateOn);
        EXPECT_EQ(view.enabled, c.enabled);
        if (c.select) {
            model->didDeselectItemAtIndex(IndexOf(c.select));
            EXPECT_EQ(model->selectedItemID(), 0);
            // With nothing selected there is nothing to start, so only a running share leaves the
            // button enabled, as a stop.
            EXPECT_EQ(view.enabled, c.sharing);
        }
    }
    // The call's presentation state re-evaluates the enabling.
    controller->sharing = false;
    call->canPresent = false;
    Open();
    model->didSelectShareScreenMode(1);
    model->didSelectItemAtIndex(IndexOf(6));
    EXPECT_FALSE(view.enabled);
    call->canPresent = true;
    CallSessionController session{nullptr, nullptr, clock};
    // The fake call does not announce the flipped flag, so the button stays disabled until this
    // notification makes the model look again.
    model->callSessionControllerDidChangePresentationState(session);
    EXPECT_TRUE(view.enabled);
}

TEST_F(ShareScreenViewModelTest, PressesWhileSharingStopOrSwitch) {
    // A press on the shared window, or with no selection, stops the share. A press on another
    // window starts it directly: the log shows no stop before the switch and no warning dialog.
    struct Case {
        const char* name;
        qint64 select;  // 0: nothing selected
        Log expected;
    } cases[] = {
        {"shared item selected", 42, {"controller stop"}},
        {"nothing selected", 0, {"controller stop"}},
        {"another window", 6, {"controller startWindow 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->sharing = true;
        controller->window = 42;
        Open(42, 0);
        if (c.select) {
            model->didSelectItemAtIndex(IndexOf(c.select));
        }
        // Drops what opening logged, so that only the effects of the press are compared.
        log.clear();
        model->didPressShareButton();
        EXPECT_EQ(log, c.expected);
    }
    // The stop's notification clears the selection and the shared item.
    controller->sharing = true;
    controller->window = 42;
    Open(42, 0);
    model->didSelectItemAtIndex(IndexOf(42));
    model->didPressShareButton();
    // Stopping the fake only changes its own state; the model clears its selection when this
    // notification arrives.
    model->screenSharingControllerDidStopSharing(controller.get());
    EXPECT_EQ(model->selectedItemID(), 0);
    EXPECT_EQ(model->sharedItemID(), 0);
    EXPECT_EQ(view.title, "ShareApplicationButton_Text");
    EXPECT_FALSE(view.stateOn);
}

TEST_F(ShareScreenViewModelTest, StartThenThePickerClosesHalfASecondLaterIgnoringPresses) {
    // With the warning marked as already shown, the press starts the share at once instead of
    // opening the dialog.
    settings.setSharingWarningShown(true);
    Open();
    model->didSelectShareScreenMode(1);
    model->didSelectItemAtIndex(IndexOf(6));
    log.clear();
    model->didPressShareButton();
    EXPECT_EQ(log, Log{"controller startWindow 6"});
    // The controller accepting the start is not enough: the close delay begins with this
    // notification.
    Started();
    EXPECT_TRUE(model->isWaitingForClose());
    log.clear();
    // Every user input of the waiting half second does nothing.
    model->didPressShareButton();
    model->didPressCloseButton();
    model->didSelectShareScreenMode(0);
    model->didSelectItemAtIndex(IndexOf(7));
    model->didDeselectItemAtIndex(0);
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(model->selectedShareMode(), 1);
    // 499 ms is one short of the delay, and the next millisecond completes the 500.
    clock.advance(499ms);
    EXPECT_EQ(log, Log{});
    clock.advance(1ms);
    EXPECT_EQ(log, Log{"coordinator startedWindow 6"});
    EXPECT_FALSE(model->isWaitingForClose());
    // Once the delay has run out, input counts again.
    model->didPressCloseButton();
    EXPECT_EQ(log.back(), "coordinator close");
}

TEST_F(ShareScreenViewModelTest, AModelGoneBeforeTheHalfSecondTellsNobody) {
    settings.setSharingWarningShown(true);
    Open();
    model->didSelectShareScreenMode(1);
    model->didSelectItemAtIndex(IndexOf(6));
    model->didPressShareButton();
    Started();
    // Destroyed with the close delay still pending. Advancing the clock well past 500 ms must
    // neither reach the dead model nor notify the coordinator.
    model.reset();
    log.clear();
    clock.advance(1s);
    EXPECT_EQ(log, Log{});
}

// The coordinator closes the picker, and drops the model, in its call.
class ClosingCoordinator final : public ShareScreenViewModelCoordinatorDelegate {
public:
    void didSelectCloseSharingSetup() override {}
    void didStartSharingScreen(qint64) override { model->reset(); }
    void didStartSharingWindow(qint64) override { model->reset(); }
    // Points at the fixture's own pointer, which must be set before a start is reported; resetting
    // it releases the model in the middle of the model's own call.
    std::shared_ptr<ShareScreenViewModel>* model = nullptr;
};

// The fixture holds the model's only lasting reference in the test, so after the callback the
// model must not rely on anyone else to have kept it alive.
TEST_F(ShareScreenViewModelTest, TheCoordinatorMayDropTheModelWhenToldOfTheStart) {
    settings.setSharingWarningShown(true);
    Open();
    const auto closing = std::make_shared<ClosingCoordinator>();
    closing->model = &model;
    model->setCoordinatorDelegate(closing);
    model->didSelectShareScreenMode(1);
    model->didSelectItemAtIndex(IndexOf(6));
    model->didPressShareButton();
    Started();
    clock.advance(ShareScreenViewModel::kCloseDelay);
    EXPECT_EQ(model, nullptr);
}

TEST_F(ShareScreenViewModelTest, AnIndexBeyondTheListSelectsNothing) {
    Open();
    model->didSelectShareScreenMode(1);
    model->didSelectItemAtIndex(IndexOf(6));
    model->didSelectItemAtIndex(99);
    // The out-of-range index is ignored; it does not clear the earlier selection of window 6.
    EXPECT_EQ(model->selectedItemID(), 6);
}

TEST_F(ShareScreenViewModelTest, TheWarningComesFirstAndItsAnswerDecides) {
    // `suppress` is the dialog's tick box and `stored` the setting expected afterwards. OK alone
    // is remembered by this picker only; the tick box is what writes the setting.
    struct Case {
        const char* name;
        bool allowed, suppress;
        Log expected;
        bool stored;
    } cases[] = {
        {"Cancel", false, false, {}, false},
        {"OK", true, false, {"controller startWindow 6"}, false},
        {"OK with the box ticked", true, true, {"controller startWindow 6"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case begins as if the warning had never been dismissed and no share were running,
        // whatever the case before it left behind.
        settings.setSharingWarningShown(false);
        controller->sharing = false;
        Open();
        model->didSelectShareScreenMode(1);
        model->didSelectItemAtIndex(IndexOf(6));
        log.clear();
        model->didPressShareButton();
        EXPECT_EQ(log, Log{"view warning"});
        log.clear();
        model->didSelectShareScreenAllowed(c.allowed, c.suppress);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(settings.isSharingWarningShown(), c.stored);
        // A second settings object reads the same file, which shows that the value was written out
        // and not just held in memory.
        EXPECT_EQ(AppSettings(dir.filePath(QStringLiteral("Orvo.conf"))).isSharingWarningShown(),
                  c.stored);
        // After OK this picker shares without asking again.
        controller->sharing = false;
        log.clear();
        model->didPressShareButton();
        EXPECT_EQ(log, c.allowed ? Log{"controller startWindow 6"} : Log{"view warning"});
    }
    // A later picker asks only while the box was never ticked.
    Open();
    model->didSelectShareScreenMode(1);
    model->didSelectItemAtIndex(IndexOf(6));
    log.clear();
    model->didPressShareButton();
    EXPECT_EQ(log, Log{"controller startWindow 6"});
}

TEST_F(ShareScreenViewModelTest, APickerClosedUnderTheWarningSharesNothing) {
    Open();
    model->didSelectShareScreenMode(1);
    model->didSelectItemAtIndex(IndexOf(6));
    model->didPressShareButton();
    EXPECT_EQ(log.back(), "view warning");
    log.clear();
    // The dialog has not been answered yet. Neither the clock nor posted events may turn the
    // earlier press into a share once the picker is gone.
    model.reset();
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(log, Log{});
    EXPECT_FALSE(controller->sharing);
}

TEST_F(ShareScreenViewModelTest, ARefusedStartKeepsThePickerOpenWithTheAlert) {
    settings.setSharingWarningShown(true);
    controller->refuse = true;
    Open();
    model->didSelectShareScreenMode(1);
    model->didSelectItemAtIndex(IndexOf(6));
    log.clear();
    model->didPressShareButton();
    EXPECT_EQ(log,
              (Log{"controller startWindow 6",
                   "alert ShareScreen_StartRefused_Title / ShareScreen_StartRefused_Message"}));
    EXPECT_FALSE(model->isWaitingForClose());
    clock.advance(1s);
    // Still just the attempt and the alert: no close was scheduled, so the coordinator hears
    // nothing.
    EXPECT_EQ(log.size(), 2u);
    // Still usable: the selection stands and another press asks again.
    EXPECT_EQ(model->selectedItemID(), 6);
    controller->refuse = false;
    log.clear();
    model->didPressShareButton();
    EXPECT_EQ(log, Log{"controller startWindow 6"});

    // A refused switch leaves the running share marked.
    controller->refuse = true;
    controller->sharing = true;
    controller->window = 42;
    Open(42, 0);
    model->didSelectItemAtIndex(IndexOf(7));
    model->didPressShareButton();
    // The refusal left window 42 shared, so the model must not have moved its mark to window 7
    // when the switch was requested.
    EXPECT_EQ(model->sharedItemID(), 42);
    EXPECT_EQ(model->currentShareMode(), 1);
}

TEST_F(ShareScreenViewModelTest, SelectionFollowsItsIdentifierAcrossPolls) {
    Open();
    model->didSelectShareScreenMode(1);
    model->didSelectItemAtIndex(IndexOf(7));
    EXPECT_EQ(model->selectedItemIndex(), IndexOf(7));
    log.clear();
    Poll({Entry(7, "alpha", QStringLiteral("B")), Entry(3, "Aaa", QStringLiteral("first")),
          Entry(6, "Zoo", QStringLiteral("A"))});
    EXPECT_EQ(log, Log{"view reload"});
    EXPECT_EQ(model->selectedItemID(), 7);
    // Sorted, the new list is 3 (Aaa), 6 (Zoo), 7 (alpha). Window 7 moves from row 3 to row 2
    // while the selection stays on it.
    EXPECT_EQ(model->selectedItemIndex(), 2u);
    // Gone at the next poll: no index, the identifier kept.
    Poll({Entry(6, "Zoo", QStringLiteral("A"))});
    // The selection is held as an identifier and its row worked out from the current list, so a
    // vanished window loses only its row.
    EXPECT_EQ(model->selectedItemIndex(), kShareItemNotFound);
    EXPECT_EQ(model->selectedItemID(), 7);
    // A poll of the tab not shown redraws nothing.
    model->didSelectShareScreenMode(0);
    log.clear();
    // The display tab is showing, so a change in the windows must not cause a reload.
    Poll({Entry(6, "Zoo", QStringLiteral("A"))});
    EXPECT_EQ(log, Log{});
}

TEST_F(ShareScreenViewModelTest, TabSwitchClearsTheSelectionAndRetitles) {
    Open();
    EXPECT_EQ(log,
              (Log{"view mode 0", "view title MonitorSharingDialogCaption_Text", "view reload"}));
    log.clear();
    model->didSelectShareScreenMode(1);
    EXPECT_EQ(log, (Log{"view mode 1", "view title AppSharingDialogCaption_Text", "view reload"}));
    EXPECT_EQ(model->numberOfItems(), 4u);
    EXPECT_EQ(view.title, "ShareApplicationButton_Text");
    // Selects a row first, so that the 0 expected after the switch shows the selection was cleared
    // and not merely never made.
    model->didSelectItemAtIndex(0);
    log.clear();
    model->didSelectShareScreenMode(0);
    EXPECT_EQ(model->selectedItemID(), 0);
    EXPECT_EQ(view.title, "ShareMonitorButton_Text");
    EXPECT_EQ(log,
              (Log{"view mode 0", "view title MonitorSharingDialogCaption_Text", "view reload"}));
}

TEST_F(ShareScreenViewModelTest, WithoutCompositeTheAlertComesBeforeTheShare) {
    // Keeps the sharing warning out of the way, leaving only the recording alert in the log.
    settings.setSharingWarningShown(true);
    Open();
    model->didSelectShareScreenMode(1);
    // The poll carries an error and still brings a list, so the one window can be selected at row
    // 0.
    Poll({Entry(8, "Mail", QStringLiteral("inbox"))}, WindowListMonitor::screenRecordingError());
    EXPECT_TRUE(model->screenRecordingError());
    model->didSelectItemAtIndex(0);
    log.clear();
    model->didPressShareButton();
    // The alert informs but does not block: the same press goes on to start the share.
    EXPECT_EQ(log, (Log{"view recordingAlert", "controller startWindow 8"}));
}

TEST_F(ShareScreenViewModelTest, TeardownStopsObservingAndEmptiesTheCache) {
    Open();
    EXPECT_EQ(controller->observers.size(), 1u);
    EXPECT_EQ(call->observers.size(), 1u);
    // The image cache is shared by the whole process, so an entry left there would outlive the
    // picker. One is stored first to give the teardown something to remove.
    SharedItemImageCache::cache().storeImage(std::make_shared<SharedItemPixels>(),
                                             {SharedItemKind::window, 1});
    model.reset();
    // The fakes hold weak pointers and drop entries only inside removeObserver(), so an empty list
    // proves that the model unregistered itself and did not just expire.
    EXPECT_EQ(controller->observers.size(), 0u);
    EXPECT_EQ(call->observers.size(), 0u);
    EXPECT_EQ(SharedItemImageCache::cache().size(), 0u);
}

}  // namespace
}  // namespace orvo
