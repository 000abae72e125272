// Text from the far end (a caller's name or address, a participant's name,
// a device's name) on the call screens shows as it came: markup in it is
// neither rendered nor followed to a file.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

#include "Call/CallHintInfoPopupCoordinator.h"
#include "Call/CallViewController.h"
#include "Call/HVNIncomingCallViewController.h"
#include "Call/HVNIncomingCallWindowController.h"
#include "Call/MiniCallCoordinator.h"
#include "Call/ParticipantsViewController.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "FakeCallViewModelSession.h"
#include "FakeParticipantsSession.h"
#include "MarkupProbe.h"

namespace orvo {
namespace {

// A screen showing `text`: what to show and the label that holds it.
struct Shown {
    // Whatever else must live while it shows (it goes last).
    std::shared_ptr<void> keep;
    // Either owns the widget or, where a controller or popup in keep owns it, carries a deleter
    // that does nothing. The label is only borrowed and is valid as long as this widget is.
    std::shared_ptr<QWidget> top;
    QLabel* label = nullptr;
    // The label's whole text, including any words the screen puts before the far end's text.
    QString expected;
};

// Covers both forms of the prompt. The switch form also takes an address, which stays plain so
// that the markup comes in through the name alone.
Shown incomingPrompt(const QString& text, bool forSwitch) {
    // Both branches give a raw pointer, and the shared pointer takes it over.
    std::shared_ptr<HVNIncomingCallViewController> view(
        forSwitch ? HVNIncomingCallViewController::createForSwitch(
                        text, QStringLiteral("mallory@example.test"), false)
                  : new HVNIncomingCallViewController(text, false));
    view->resize(600, 400);
    return {{}, view, view->nameLabel(), text};
}

// The call window's model, its session and clock; the model goes first.
struct CallParts {
    std::shared_ptr<ManualAppClock> clock = std::make_shared<ManualAppClock>();
    std::shared_ptr<test::FakeCallViewModelSession> session =
        std::make_shared<test::FakeCallViewModelSession>();
    // The model is given the clock as a plain pointer, so the clock has to outlive it. Members are
    // destroyed in reverse order, so this one has to stay last.
    std::shared_ptr<CallViewModel> model;
};

// The label shows the name, or the address when the name is empty: callWindow({}, t) expects t,
// while a name together with an address expects the name.
Shown callWindow(const QString& name, const QString& address) {
    auto parts = std::make_shared<CallParts>();
    parts->session->name = name;
    parts->session->address = address;
    parts->session->callView = true;
    parts->model = std::make_shared<CallViewModel>(parts->session, parts->clock.get());
    auto view = std::make_shared<CallViewController>(parts->model);
    // The parts travel in keep, so session and clock are still there when the view is destroyed.
    return {parts, view, view->nameLabel(), name.isEmpty() ? address : name};
}

TEST(PeerTextLabels, MarkupFromTheFarEndShowsAsItCame) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    const struct {
        const char* what;
        std::function<Shown(const QString&)> show;
    } rows[] = {
        {"incoming prompt", [](const QString& t) { return incomingPrompt(t, false); }},
        {"switch prompt", [](const QString& t) { return incomingPrompt(t, true); }},
        {"incoming sheet",
         [](const QString& t) {
             auto sheet = std::make_shared<HVNIncomingCallWindowController>(t, false);
             return Shown{{}, sheet, sheet->dialogMessageTextField(), t};
         }},
        {"participant row",
         [](const QString& t) {
             auto session = std::make_shared<test::FakeParticipantsSession>();
             // Only the name carries the probe's text; the id is plain and the flags are off.
             session->people = {{t, QStringLiteral("id-1"), false, false, false}};
             auto view = std::make_shared<ParticipantsViewController>(
                 std::make_unique<ParticipantsViewModel>(session));
             view->resize(320, 400);
             view->show();
             auto* cell = view->tableView()->visibleCell(0);
             // A missing cell is passed on as a null label, so the loop reports it under this
             // row's name instead of crashing here.
             return Shown{session, view, cell ? cell->nameLabel() : nullptr, t};
         }},
        {"call window, display name",
         [](const QString& t) { return callWindow(t, QStringLiteral("ann@example.org")); }},
        {"call window, address", [](const QString& t) { return callWindow({}, t); }},
        {"call window, active speaker",
         [](const QString& t) {
             Shown shown = callWindow(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
             // The cast holds because callWindow always puts a CallViewController in top.
             auto* view = static_cast<CallViewController*>(shown.top.get());
             view->showActiveSpeakerView(true);
             view->setActiveSpeakerName(t);
             // Label and expected text are both replaced; otherwise the loop would check "Ann" in
             // the name label and never look at the speaker.
             shown.label = view->activeSpeakerLabel();
             shown.expected = t;
             return shown;
         }},
        {"mini window title",
         [](const QString& t) {
             auto clock = std::make_shared<ManualAppClock>();
             auto coordinator = std::make_shared<MiniCallCoordinator>(*clock);
             MiniCallWindowController* controller = coordinator->createWindowController();
             controller->setTitle(t);
             QWidget* window = controller->window();
             // The coordinator takes the clock by reference. A pair destroys its second member
             // first, so the coordinator goes before the clock. The window gets an empty deleter,
             // because deleting it here as well would free it twice.
             return Shown{std::make_shared<std::pair<decltype(clock), decltype(coordinator)>>(
                              clock, coordinator),
                          std::shared_ptr<QWidget>(window, [](QWidget*) {}),
                          controller->titleLabel(), t};
         }},
        {"device hint",
         [](const QString& t) {
             auto popup = std::make_shared<CallHintInfoPopupCoordinator>(2);
             auto* frame = popup->createRootViewControllerWithSetupHandler(
                 CallHintInfoPopupCoordinator::deviceDetectedSetupHandler(t));
             // Gives null if the popup holds another kind of content, and the null label then
             // fails the check in the loop.
             auto* device =
                 dynamic_cast<DeviceHintPopupViewController*>(popup->contentViewController());
             // The popup stays in keep because the frame's deleter does nothing. The expected text
             // has the fixed words in front, so the device name has to follow them unaltered.
             return Shown{popup, std::shared_ptr<QWidget>(frame, [](QWidget*) {}),
                          device ? device->messageLabel() : nullptr,
                          QStringLiteral("New device detected: ") + t};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new probe for each row, so a picture opened by one screen cannot count against the
        // next. It is declared before the screen and so outlives it.
        test::MarkupProbe probe;
        ASSERT_TRUE(probe.ok());
        const Shown shown = row.show(probe.text());
        ASSERT_NE(shown.label, nullptr);
        shown.top->show();
        // Showing, waiting and grabbing make the label lay out and paint. Rendered markup would
        // ask for its picture by then, so checking earlier could pass without proving anything.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.top->window()));
        shown.top->window()->grab();
        EXPECT_FALSE(probe.pictureOpened());
        // Compares what the label displays with the full expected text, so stripped or altered
        // markup fails even when no file was opened.
        EXPECT_EQ(test::shownText(*shown.label).toStdString(), shown.expected.toStdString());
        shown.top->hide();
    }
}

}  // namespace
}  // namespace orvo
