/*
 * Drives the join screen through its coordinator, with a recording call centre, a counting
 * delegate and a hand-moved clock around it. A launch request goes from the coordinator to a
 * question on the view; pressing Join there validates the fields, checks the network and hands a
 * JoinCallRequest to the call centre. Other tests type and click on the view itself, or feed
 * registration states and errors in through the coordinator. Requests are spaced by the clock, so
 * a test that sends several has to advance it between them. The last tests cover delayed keychain
 * answers and the plain mapping and validation functions.
 */
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVLaunchParameters.h"
#include "Core/Base/AppClock.h"
#include "SignIn/HVNLoginCoordinator.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "SignIn/SignInCallCenter.h"
#include "SignIn/ZVLoginData.h"
#include "UIControls/Utilities.h"
#include "CredentialFolders.h"
#include "EnglishCatalog.h"
#include "MarkupProbe.h"
#include "OpenedUrls.h"
#include "ScopedCatalog.h"

#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Stands in for the telephony side. Tests set the public fields to choose what the coordinator is
// told, then read the calls it asked for.
class FakeCallCenter final : public SignInCallCenter {
public:
    // The tests use 0 for a network that lets calls through and 2 for one that is down, at which
    // the coordinator reports to its delegate instead of dialling.
    int network = 0;
    // The name used for a launch request that brings none; nullopt means there is no such
    // fallback.
    std::optional<QString> displayName;
    bool accept = true;
    std::vector<JoinCallRequest> calls;
    // The state given when the coordinator asks. Tests that announce a change set it to the same
    // value first, so that asking and being told agree.
    int registration = 0;
    QString account;

    int networkStatus() const override { return network; }
    int sipRegistrationState() const override { return registration; }
    QString sipServiceAccountName() const override { return account; }
    std::optional<QString> sipServiceDisplayName() const override { return displayName; }
    // Records the request before deciding, so calls counts attempts, refused ones included. The
    // error pointer may be null and is filled only on refusal; code 6 is one that doesn't mark the
    // address field, as OnlyAnIncorrectNumberMarksTheAddress shows.
    bool startCall(const JoinCallRequest& request, AppError* error) override {
        calls.push_back(request);
        if (!accept && error) {
            *error = AppError{QStringLiteral("ZVAppErrorDomain"), 6, {}};
        }
        return accept;
    }
};

// Counts what the coordinator reports. Loops reset it by assigning a new Delegate into the same
// object, which keeps the pointer given to setDelegate in use.
struct Delegate final : HVNLoginCoordinatorDelegate {
    int joined = 0;
    int networkDown = 0;
    int front = 0;
    int hidePreview = 0;
    // Keeps the pages in the order they were asked for, so a test sees both which page was opened
    // and how often.
    std::vector<int> settingsPages;
    void didSelectJoinMeeting() override { ++joined; }
    void showNetworkDownMessage() override { ++networkDown; }
    void makeWindowFrontRegardless() override { ++front; }
    void didSelectHidePreview() override { ++hidePreview; }
    void didSelectSettings(int page) override { settingsPages.push_back(page); }
};

// Builds the request a launch link would carry. An argument of {} is a missing value, which is not
// the same as a blank string; the tables below use both.
ZVLaunchParameters request(std::optional<QString> user, std::optional<QString> room,
                           std::optional<QString> host, std::optional<QString> pin = {},
                           std::optional<QString> mode = {}) {
    ZVLaunchParameters p;
    p.setUserName(std::move(user));
    p.setRoom(std::move(room));
    p.setHost(std::move(host));
    p.setPin(std::move(pin));
    p.setMode(std::move(mode));
    return p;
}

// Members are built in the order they are declared, and that order matters: the settings need the
// directory, the login data needs the settings, and the coordinator takes the clock and the login
// data. Destruction runs the other way, so what the coordinator was given outlives it.
class JoinLaunchRequest : public ::testing::Test {
protected:
    // Settings, call centre and delegate are connected before the view is made. If the directory
    // can't be created, the failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        coordinator.setAppSettings(&settings);
        coordinator.setCallCenterController(callCenter);
        coordinator.setDelegate(delegate);
        view = coordinator.createRootViewController();
    }

    QTemporaryDir dir;
    // Stored in a new temporary directory, and gtest builds a new fixture for each test, so a test
    // starts with no remembered name or address unless it adds them.
    AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
    ZVLoginData loginData{settings};
    ManualAppClock clock;
    std::shared_ptr<FakeCallCenter> callCenter = std::make_shared<FakeCallCenter>();
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    HVNLoginCoordinator coordinator{clock, loginData};
    // Points at the view made last. A test that calls createRootViewController again has to store
    // the result here, because questionButton and pressJoin work on this pointer.
    HVNLoginViewController* view = nullptr;

    // The open launch question's button of `role`.
    QPushButton* questionButton(QMessageBox::ButtonRole role) const {
        // Finds the button by its role, since its text depends on the catalogue. Gives nullptr
        // when no question is open or when no button has that role.
        QMessageBox* question = view->launchQuestion();
        if (!question) {
            return nullptr;
        }
        for (QAbstractButton* button : question->buttons()) {
            if (question->buttonRole(button) == role) {
                return qobject_cast<QPushButton*>(button);
            }
        }
        return nullptr;
    }
    // Presses Join on the open launch question.
    void pressJoin() {
        // A failed ASSERT leaves only this helper, not the test that called it. Tests that go on
        // to read the recorded call therefore wrap pressJoin in ASSERT_NO_FATAL_FAILURE.
        QPushButton* join = questionButton(QMessageBox::AcceptRole);
        ASSERT_NE(join, nullptr);
        QTest::mouseClick(join, Qt::LeftButton);
        // Runs events the click may have queued, so that the caller checks the finished state.
        QCoreApplication::processEvents();
    }
    // A request and Join on its question.
    void launchAndJoin(const ZVLaunchParameters& parameters) {
        // A request that is dropped for coming too early, or that names no address, opens no
        // question. Nothing is pressed then, and the caller sees no new call.
        coordinator.didReceiveLaunchingParameters(parameters);
        if (view->launchQuestion()) {
            pressJoin();
        }
    }
};

// Runs a launch request from arrival to dialling, one table row at a time, on a single view and
// coordinator. Fields left over from one row are part of the next row's start, so a message from
// an earlier row has to be gone when a later one succeeds.
TEST_F(JoinLaunchRequest, DialsWhatTheRequestNames) {
    // Used both as the expected message and, further down, to work out whether a row should open a
    // question at all.
    const QString roomEmpty = QStringLiteral("DialView_Validation_Room_Empty_Message");
    struct Case {
        const char* what;
        ZVLaunchParameters parameters;
        int network;
        // The settings store the opposite of what the user sees: false leaves joining muted
        // switched on. The last two members of the expected call are then true for audio and
        // video, except that an audio-only call has no video to mute.
        bool joinMutedOff;  // "IsJoinAudioMutedDisabled" and "...VideoMutedDisabled"
        std::optional<JoinCallRequest> call;
        std::optional<QString> addressError;
        int networkDown;
    };
    const Case cases[] = {
        {"IPv4 host and port without a room",
         request(QStringLiteral("Ann"), {}, QStringLiteral("10.0.0.5:5061")), 0, false,
         JoinCallRequest{QStringLiteral("Ann"), QStringLiteral("10.0.0.5:5061"), QString(), 0,
                         false, true, true},
         std::nullopt, 0},
        // Mended fault: a request without an address asked to join an empty
        // one; it now asks nothing and shows the join's error at once.
        {"a host name without a room asks nothing, dials nothing",
         request(QStringLiteral("Ann"), {}, QStringLiteral("conf")), 0, false, std::nullopt,
         roomEmpty, 0},
        {"a request naming nothing asks nothing, dials nothing", request({}, {}, {}), 0, false,
         std::nullopt, roomEmpty, 0},
        {"a blank room and host ask nothing",
         request(QStringLiteral("Ann"), QStringLiteral(" "), QStringLiteral("\n")), 0, false,
         std::nullopt, roomEmpty, 0},
        {"room and host, audio only: no video mute",
         request(QStringLiteral("Ann"), QStringLiteral("1234"), QStringLiteral("conf"),
                 QStringLiteral("42"), QStringLiteral("audioonly")),
         0, false,
         JoinCallRequest{QStringLiteral("Ann"), QStringLiteral("1234@conf"), QStringLiteral("42"),
                         0, true, true, false},
         std::nullopt, 0},
        {"presentation only: call mode 1, never audio only",
         request(QStringLiteral("Ann"), QStringLiteral("r"), QStringLiteral("h"), {},
                 QStringLiteral("presentationonly")),
         0, true,
         JoinCallRequest{QStringLiteral("Ann"), QStringLiteral("r@h"), QString(), 1, false, false,
                         false},
         std::nullopt, 0},
        {"no name: the SIP display name; blank host: the room alone",
         request({}, QStringLiteral("room@example.org"), QStringLiteral(" \n")), 0, true,
         JoinCallRequest{QStringLiteral("SIP Name"), QStringLiteral("room@example.org"), QString(),
                         0, false, false, false},
         std::nullopt, 0},
        {"network down: no call, its message",
         request(QStringLiteral("Ann"), QStringLiteral("r"), QStringLiteral("h")), 2, false,
         std::nullopt, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        callCenter->calls.clear();
        callCenter->network = c.network;
        callCenter->displayName = QStringLiteral("SIP Name");
        settings.setBool(c.joinMutedOff, QString::fromLatin1(kIsJoinAudioMutedDisabledKey));
        settings.setBool(c.joinMutedOff, QString::fromLatin1(kIsJoinVideoMutedDisabledKey));
        *delegate = Delegate{};
        // Two seconds put this request beyond the one-second spacing from the previous row;
        // without the step it would be dropped.
        clock.advance(2s);

        coordinator.didReceiveLaunchingParameters(c.parameters);
        // The request has arrived but nobody has answered yet, so nothing may have been dialled.
        EXPECT_TRUE(callCenter->calls.empty());
        // A nullopt address error differs from the message, so the row with the network down
        // counts as named. Its question is therefore expected to open, and the network message
        // comes only after Join.
        const bool named = c.addressError != roomEmpty;
        EXPECT_EQ(view->launchQuestion() != nullptr, named);
        if (named) {
            ASSERT_NO_FATAL_FAILURE(pressJoin());
        }

        if (c.call) {
            // Has to stop the test on a mismatch, because front() on an empty vector is undefined.
            ASSERT_EQ(callCenter->calls.size(), 1u);
            EXPECT_EQ(callCenter->calls.front(), *c.call);
            EXPECT_EQ(view->addressField()->text(), c.call->address);
            EXPECT_EQ(view->userNameText(), c.call->userName);
        } else {
            EXPECT_TRUE(callCenter->calls.empty());
        }
        // The view is not shown in this test, so isVisible() would be false for its labels.
        // isVisibleTo asks whether the label would appear if the view did.
        EXPECT_EQ(view->addressErrorLabel()->isVisibleTo(view), c.addressError.has_value());
        EXPECT_EQ(view->addressErrorLabel()->text(), c.addressError.value_or(QString()));
        EXPECT_EQ(delegate->joined, c.call ? 1 : 0);
        EXPECT_EQ(delegate->networkDown, c.networkDown);
        // The window comes forward once in each row, also when the request leads only to an error
        // message.
        EXPECT_EQ(delegate->front, 1);
        // A launch request is not remembered.
        EXPECT_EQ(loginData.count(), 0);
    }
}

// Mended fault: a launch URL's port was lost, so the host's default port was
// dialled instead of the one the link named.
TEST_F(JoinLaunchRequest, LaunchUrlDialsItsPort) {
    const struct {
        const char* url;
        std::optional<QString> dialled;  // nullopt: refused, nothing dialled
    } cases[] = {
        {"sip:alice@meet.example:5070", QStringLiteral("alice@meet.example:5070")},
        {"sip:alice@meet.example", QStringLiteral("alice@meet.example")},
        {"sips:alice@meet.example:5061;fromuser=Ann", QStringLiteral("alice@meet.example:5061")},
        {"halvern-121:room:1234@meet.example:5070;mode=audioonly",
         QStringLiteral("room@meet.example:5070")},
        {"halvern-121://room@meet.example/", QStringLiteral("room@meet.example")},
        {"sip:room@[2001:db8::1]:5070", QStringLiteral("room@[2001:db8::1]:5070")},
        {"sip:room@[2001:db8::1]", QStringLiteral("room@[2001:db8::1]")},
        {"sip:10.0.0.5:5070", QStringLiteral("10.0.0.5:5070")},
        {"sip:alice@meet.example:50x0", std::nullopt},
        {"sip:alice@meet.example:70000", std::nullopt},
    };
    // Links that bring no name of their own fall back to this one.
    callCenter->displayName = QStringLiteral("SIP Name");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        callCenter->calls.clear();
        clock.advance(2s);
        const auto parameters = ZVLaunchParametersUtils::parseURLString(QString::fromUtf8(c.url));
        // A null result means the link was refused, and which links are refused is part of what
        // the table checks.
        ASSERT_EQ(parameters != nullptr, c.dialled.has_value());
        if (!parameters) {
            continue;
        }
        launchAndJoin(*parameters);
        ASSERT_EQ(callCenter->calls.size(), 1u);
        EXPECT_EQ(callCenter->calls.front().address, *c.dialled);
    }
}

// Two identical requests are sent with a gap between them. At 500 and 999 ms the second is
// dropped: it neither dials nor brings the window forward. At exactly 1000 ms it goes through, so
// the limit itself is already late enough.
TEST_F(JoinLaunchRequest, OneRequestPerSecond) {
    struct Case {
        std::chrono::milliseconds gap;
        size_t calls;
        int front;
    };
    for (const Case& c :
         {Case{500ms, 1, 1}, Case{999ms, 1, 1}, Case{1000ms, 2, 2}, Case{1500ms, 2, 2}}) {
        SCOPED_TRACE(c.gap.count());
        callCenter->calls.clear();
        *delegate = Delegate{};
        // Separates this round from the last request of the previous one, so only the gap below
        // decides the result.
        clock.advance(5s);
        const auto p = request(QStringLiteral("Ann"), QStringLiteral("r"), QStringLiteral("h"));
        launchAndJoin(p);
        // The clock moves only when told to, which makes the step from 999 to 1000 ms exact and
        // costs no waiting.
        clock.advance(c.gap);
        launchAndJoin(p);
        EXPECT_EQ(callCenter->calls.size(), c.calls);
        EXPECT_EQ(delegate->front, c.front);
    }
}

// The first attempt reaches the call centre and is turned down. The second, 500 ms later, must
// still be dropped: the spacing starts with the request and not with a successful call. Hence one
// recorded call and no joined report.
TEST_F(JoinLaunchRequest, RefusedCallStillSpacesTheNext) {
    callCenter->accept = false;
    const auto p = request(QStringLiteral("Ann"), QStringLiteral("r"), QStringLiteral("h"));
    launchAndJoin(p);
    clock.advance(500ms);
    launchAndJoin(p);
    EXPECT_EQ(callCenter->calls.size(), 1u);
    EXPECT_EQ(delegate->joined, 0);
}

// A join from the button, unlike a launch request, is remembered: address, PIN and name are
// stored, and the next view is filled from them. The delegate also hears that the preview should
// be hidden.
TEST_F(JoinLaunchRequest, JoinButtonDialsAndRemembers) {
    view->setUserNameText(QStringLiteral("Ann"));
    view->setSecurityPinText(QStringLiteral("77"));
    // setText puts the address in without typing, so the PIN set just before stays. Typing into
    // the field would empty it, as FieldsTrimEmptyAndFill shows.
    view->addressField()->setText(QStringLiteral("room@example.org"));
    QTest::mouseClick(view->joinButton(), Qt::LeftButton);
    ASSERT_EQ(callCenter->calls.size(), 1u);
    EXPECT_EQ(callCenter->calls.front().address, QStringLiteral("room@example.org"));
    EXPECT_EQ(delegate->joined, 1);
    EXPECT_EQ(delegate->hidePreview, 1);
    EXPECT_EQ(loginData.addressAtIndex(0), QStringLiteral("room@example.org"));
    EXPECT_EQ(loginData.pinCodeAtIndex(0), QStringLiteral("77"));
    EXPECT_EQ(settings.stringForKey(QString::fromLatin1(kUserNameKey)), QStringLiteral("Ann"));

    // A new join view starts from what was remembered.
    view = coordinator.createRootViewController();
    EXPECT_EQ(view->addressField()->text(), QStringLiteral("room@example.org"));
    EXPECT_EQ(view->userNameText(), QStringLiteral("Ann"));
}

// Mended fault: with no name remembered (a fresh profile) Join did nothing
// visible: the view had no name field and dropped the name's message.
TEST_F(JoinLaunchRequest, FreshProfileJoinAsksForTheNameThenDials) {
    // The test only makes sense for a profile without a name, so it checks for that first.
    ASSERT_EQ(loginData.userName(), std::nullopt);
    view->addressField()->setText(QStringLiteral("room@example.org"));
    QTest::mouseClick(view->joinButton(), Qt::LeftButton);
    EXPECT_TRUE(callCenter->calls.empty());
    EXPECT_TRUE(view->userNameErrorLabel()->isVisibleTo(view));
    EXPECT_EQ(view->userNameErrorLabel()->text(),
              QStringLiteral("DialView_Validation_UserName_Empty_Message"));

    // With the name filled in, the second press has to do three things: dial, take the name's
    // message away and remember the name.
    QTest::keyClicks(view->userNameField(), QStringLiteral("Ann"));
    QTest::mouseClick(view->joinButton(), Qt::LeftButton);
    ASSERT_EQ(callCenter->calls.size(), 1u);
    EXPECT_EQ(callCenter->calls.front().userName, QStringLiteral("Ann"));
    EXPECT_FALSE(view->userNameErrorLabel()->isVisibleTo(view));
    EXPECT_EQ(loginData.userName(), QStringLiteral("Ann"));
}

// Checks the PIN while it is being typed, before any join. "12-" brings the message because of the
// dash, and deleting the dash leaves "12", which clears it. Real key events are used because
// QLineEdit sends textEdited for typing but not for setText.
TEST_F(JoinLaunchRequest, PinTypedIsCheckedAsTyped) {
    QTest::keyClicks(view->securityPinField(), QStringLiteral("12-"));
    EXPECT_TRUE(view->securityPinErrorLabel()->isVisibleTo(view));
    EXPECT_EQ(view->securityPinErrorLabel()->text(),
              QStringLiteral("DialView_Validation_PIN_Format_Message"));
    QTest::keyClick(view->securityPinField(), Qt::Key_Backspace);
    EXPECT_FALSE(view->securityPinErrorLabel()->isVisibleTo(view));
}

// Settings opens page 0 and the registration button page 4. Comparing the whole vector also proves
// that each press reports once, and in order.
TEST_F(JoinLaunchRequest, SettingsButtonsOpenTheirPage) {
    QTest::mouseClick(view->settingsButton(), Qt::LeftButton);
    QTest::mouseClick(view->registrationButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->settingsPages, (std::vector<int>{0, 4}));
    EXPECT_TRUE(callCenter->calls.empty());
}

TEST_F(JoinLaunchRequest, GoneDelegateHearsNothing) {
    // The fixture gives up its reference before the request arrives. The call must go out whether
    // or not anyone is left to hear about it.
    delegate.reset();
    launchAndJoin(request(QStringLiteral("Ann"), QStringLiteral("r"), QStringLiteral("h")));
    EXPECT_EQ(callCenter->calls.size(), 1u);
}

// The window deleted the join view (an incoming call's view took its
// place): the request waits for the next join view and is acted on once.
TEST_F(JoinLaunchRequest, RequestWithoutAViewWaitsForTheNextOne) {
    // From here until the next createRootViewController the fixture's own pointer dangles, so the
    // helpers that use it must not be called.
    delete view;
    coordinator.didReceiveLaunchingParameters(
        request(QStringLiteral("Ann"), QStringLiteral("r"), QStringLiteral("h")));
    // Sent without moving the clock, and it still replaces the first: while no view exists the
    // latest request is the one that is kept, so Bea's is asked about and Ann's is gone.
    coordinator.didReceiveLaunchingParameters(
        request(QStringLiteral("Bea"), QStringLiteral("s"), QStringLiteral("h")));
    EXPECT_TRUE(callCenter->calls.empty());
    view = coordinator.createRootViewController();
    // The new view may show the waiting question, but making the view must not dial by itself.
    EXPECT_TRUE(callCenter->calls.empty());
    ASSERT_NO_FATAL_FAILURE(pressJoin());
    ASSERT_EQ(callCenter->calls.size(), 1u);
    EXPECT_EQ(callCenter->calls.front().userName, QStringLiteral("Bea"));
    EXPECT_EQ(callCenter->calls.front().address, QStringLiteral("s@h"));
    EXPECT_EQ(view->addressField()->text(), QStringLiteral("s@h"));
    EXPECT_EQ(delegate->front, 1);
    // Past the spacing, so if the request had been kept, nothing would hold it back; a second new
    // view without a question shows that it was used up.
    clock.advance(2s);
    view = coordinator.createRootViewController();
    EXPECT_EQ(view->launchQuestion(), nullptr);
    EXPECT_EQ(callCenter->calls.size(), 1u);
}

// A launch request asks first, naming the address and the name; only Join
// dials; Cancel, Return, Escape and closing the question dial nothing.
TEST_F(JoinLaunchRequest, AsksFirstAndOnlyJoinDials) {
    // Each case answers the same question in its own way and says how many calls follow. The
    // number also serves as the expected count of joined reports, and as the flag for whether the
    // address was written to the field.
    struct Case {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        size_t calls;
    };
    const Case cases[] = {
        {"Join", [&](QMessageBox*) { pressJoin(); }, 1},
        {"Cancel",
         [&](QMessageBox*) {
             QTest::mouseClick(questionButton(QMessageBox::RejectRole), Qt::LeftButton);
         },
         0},
        {"Return", [](QMessageBox* q) { QTest::keyClick(q, Qt::Key_Return); }, 0},
        {"Escape", [](QMessageBox* q) { QTest::keyClick(q, Qt::Key_Escape); }, 0},
        {"closed", [](QMessageBox* q) { q->close(); }, 0},
    };
    // Gives the question a text with places for the address and the name. Without it the text
    // would be the bare key, and the check below could not tell whether both were filled in.
    const test::ScopedCatalog catalog(
        {{QStringLiteral("LaunchRequest_Question_Text"), QStringLiteral("Join %1 as %2?")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        callCenter->calls.clear();
        *delegate = Delegate{};
        clock.advance(2s);
        coordinator.didReceiveLaunchingParameters(
            request(QStringLiteral("Ann"), QStringLiteral("1234"), QStringLiteral("conf")));
        // A QPointer turns null when its object is deleted, which is how the end of the loop
        // checks that an answered question doesn't linger.
        QPointer<QMessageBox> question = view->launchQuestion();
        ASSERT_TRUE(question);
        EXPECT_TRUE(question->isVisible());
        EXPECT_EQ(question->informativeText(), QStringLiteral("Join 1234@conf as Ann?"));
        // Cancel is the default button, so Return, pressed without looking, turns the request
        // down.
        EXPECT_EQ(question->defaultButton(), questionButton(QMessageBox::RejectRole));
        EXPECT_EQ(questionButton(QMessageBox::AcceptRole)->accessibleName(),
                  QStringLiteral("LaunchRequest_Join_Button_AccessibleName"));
        EXPECT_TRUE(callCenter->calls.empty());
        // The window comes to the front for the question.
        EXPECT_EQ(delegate->front, 1);

        c.answer(question);
        QCoreApplication::processEvents();
        EXPECT_EQ(callCenter->calls.size(), c.calls);
        EXPECT_EQ(delegate->joined, static_cast<int>(c.calls));
        // The requested address reaches the field only through Join; a question that was turned
        // down leaves the field empty.
        EXPECT_EQ(view->addressField()->text(),
                  c.calls ? QStringLiteral("1234@conf") : QString());
        // processEvents doesn't carry out deleteLater here, because no event loop is running to
        // return to. Sending the deferred deletions by hand lets the QPointer check below mean
        // something.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(question);
        // The Join case leaves "1234@conf" in the field, and the next case expects an empty one.
        view->addressField()->clear();
    }
}

// A second request takes the place of the first's open question: one
// question at most, and its Join dials the second only, once.
TEST_F(JoinLaunchRequest, ALaterRequestReplacesTheOpenQuestion) {
    const test::ScopedCatalog catalog(
        {{QStringLiteral("LaunchRequest_Question_Text"), QStringLiteral("Join %1 as %2?")}});
    coordinator.didReceiveLaunchingParameters(
        request(QStringLiteral("Ann"), QStringLiteral("r1"), QStringLiteral("h")));
    QPointer<QMessageBox> first = view->launchQuestion();
    ASSERT_TRUE(first);
    // Beyond the one-second spacing, so the second request is accepted rather than dropped.
    clock.advance(1500ms);
    coordinator.didReceiveLaunchingParameters(
        request(QStringLiteral("Bea"), QStringLiteral("r2"), QStringLiteral("h")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    // The question is a child of the view, so counting the view's message boxes would reveal a
    // leftover even if launchQuestion() no longer pointed to it.
    EXPECT_EQ(view->findChildren<QMessageBox*>().size(), 1);
    ASSERT_NE(view->launchQuestion(), nullptr);
    EXPECT_EQ(view->launchQuestion()->informativeText(),
              QStringLiteral("Join r2@h as Bea?"));
    EXPECT_TRUE(callCenter->calls.empty());
    ASSERT_NO_FATAL_FAILURE(pressJoin());
    ASSERT_EQ(callCenter->calls.size(), 1u);
    EXPECT_EQ(callCenter->calls.front().address, QStringLiteral("r2@h"));
    EXPECT_EQ(callCenter->calls.front().userName, QStringLiteral("Bea"));
}

// Domain and code both have to match. Code 5 marks the address only in "ZVAppErrorDomain"; the
// same number from the other domain, and code 6 from the right one, leave the field alone.
TEST_F(JoinLaunchRequest, OnlyAnIncorrectNumberMarksTheAddress) {
    struct Case {
        const char* domain;
        qint64 code;
        bool marked;
    };
    for (const Case& c : {Case{"ZVAppErrorDomain", 5, true}, Case{"ZVAppErrorDomain", 6, false},
                          Case{"ZVEngineErrorDomain", 5, false}}) {
        SCOPED_TRACE(c.code);
        // The first case marks the address, so the message has to be cleared or the later cases
        // would still see it.
        view->setAddressErrorMessage(std::nullopt);
        coordinator.didReceiveError(AppError{QString::fromLatin1(c.domain), c.code, {}});
        EXPECT_EQ(view->addressErrorLabel()->isVisibleTo(view), c.marked);
        EXPECT_EQ(view->addressErrorLabel()->text(),
                  c.marked ? QStringLiteral("Invalid address") : QString());
    }
}

// Adds nothing to the fixture; it gives the tests of the view itself a suite name of their own.
class JoinView : public JoinLaunchRequest {};

// The view remembers the mode of the last button pressed even if that press failed validation. The
// audio button is pressed while the name is missing and nothing is dialled, yet the later Return
// joins with audio only.
TEST_F(JoinView, ReturnJoinsWithTheModeOfTheLastJoinButton) {
    view->securityPinField()->setFocus();
    QTest::keyClick(view->securityPinField(), Qt::Key_Return);  // no name, no address
    view->addressField()->setText(QStringLiteral("r@h.example"));
    QTest::mouseClick(view->audioCallButton(), Qt::LeftButton);  // still no name
    EXPECT_TRUE(callCenter->calls.empty());
    view->userNameField()->setText(QStringLiteral("Ann"));
    QTest::keyClick(view->securityPinField(), Qt::Key_Return);
    ASSERT_EQ(callCenter->calls.size(), 1u);
    EXPECT_TRUE(callCenter->calls.back().audioOnly);
    EXPECT_EQ(callCenter->calls.back().callMode, 0);

    // Sharing the screen is call mode 1 and must drop the audio-only choice made before. The plain
    // join button then sets both back.
    QTest::mouseClick(view->shareScreenButton(), Qt::LeftButton);
    ASSERT_EQ(callCenter->calls.size(), 2u);
    EXPECT_EQ(callCenter->calls.back().callMode, 1);
    EXPECT_FALSE(callCenter->calls.back().audioOnly);
    QTest::mouseClick(view->joinButton(), Qt::LeftButton);
    ASSERT_EQ(callCenter->calls.size(), 3u);
    EXPECT_EQ(callCenter->calls.back().callMode, 0);
    EXPECT_FALSE(callCenter->calls.back().audioOnly);
}

// Follows the text fields through leaving, typing, choosing a recent address and showing the PIN.
// The steps build on each other in one view, so their order matters.
TEST_F(JoinView, FieldsTrimEmptyAndFill) {
    // A name loses its spaces when the field is left.
    view->show();
    view->activateWindow();
    // Trimming happens when the field loses focus, and focus moves by Tab only in an active
    // window, so the test can't go on before the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    view->userNameField()->setFocus();
    QTest::keyClicks(view->userNameField(), QStringLiteral("  Ann  "));
    QTest::keyClick(view->userNameField(), Qt::Key_Tab);
    EXPECT_EQ(view->userNameField()->text(), QStringLiteral("Ann"));

    // Typing into the address empties the PIN.
    view->securityPinField()->setText(QStringLiteral("77"));
    // The PIN belongs to the address it was entered for, so editing the address drops it.
    QTest::keyClicks(view->addressField(), QStringLiteral("x"));
    EXPECT_EQ(view->securityPinField()->text(), QString());

    // A recent address fills its PIN; one without leaves the PIN empty.
    loginData.setAddressAndPinCode(QStringLiteral("b@h.example"), std::nullopt);
    loginData.setAddressAndPinCode(QStringLiteral("a@h.example"), QStringLiteral("42"));
    view->reloadAddressComboBox();
    view->selectAddressAtIndex(0);
    EXPECT_EQ(view->addressField()->text(), QStringLiteral("a@h.example"));
    EXPECT_EQ(view->securityPinField()->text(), QStringLiteral("42"));
    // Moving from an address with PIN 42 to one without must clear the field, or the old PIN would
    // be sent to the wrong meeting.
    view->selectAddressAtIndex(1);
    EXPECT_EQ(view->addressField()->text(), QStringLiteral("b@h.example"));
    EXPECT_EQ(view->securityPinField()->text(), QString());

    // Showing the PIN keeps it.
    view->securityPinField()->setText(QStringLiteral("9a"));
    EXPECT_EQ(view->securityPinField()->echoMode(), QLineEdit::Password);
    // Only the echo mode changes; the text "9a" stays the same through showing and hiding.
    QTest::mouseClick(view->showHidePinButton(), Qt::LeftButton);
    EXPECT_EQ(view->securityPinField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(view->securityPinField()->text(), QStringLiteral("9a"));
    QTest::mouseClick(view->showHidePinButton(), Qt::LeftButton);
    EXPECT_EQ(view->securityPinField()->echoMode(), QLineEdit::Password);

    // An empty message hides its label.
    view->setUserNameErrorMessage(QStringLiteral("bad"));
    EXPECT_TRUE(view->userNameErrorLabel()->isVisibleTo(view));
    // An empty string hides the label just as a missing message does, so callers needn't turn one
    // into the other.
    view->setUserNameErrorMessage(QString());
    EXPECT_FALSE(view->userNameErrorLabel()->isVisibleTo(view));
}

// The states are shown one after another on the same view, so each has to undo what the one before
// switched on. The spinner must stop at "registered", for example, and the copy button must go at
// "error".
TEST_F(JoinView, RegistrationBarStates) {
    struct Case {
        const char* what;
        std::function<void()> show;
        QString text;
        bool spinning, sign, manage, clipboard;
        // The bar's ground under the text; invalid for the window's own.
        QColor bar;
    };
    const QColor grey(0xF5, 0xF6, 0xF7);
    const Case cases[] = {
        {"registering, manual", [&] { view->showRegisteringState(true); },
         QStringLiteral("Login_Screen_Manual_Registration"), true, false, false, false, grey},
        {"registering, provisioned", [&] { view->showRegisteringState(false); },
         QStringLiteral("Login_Screen_Provisioning_Registration"), true, false, false, false, grey},
        {"registered", [&] { view->showRegisteredState(QStringLiteral("alice@h.example")); },
         QStringLiteral("alice@h.example"), false, true, false, true, grey},
        {"error", [&] { view->showErrorState(QStringLiteral("ignored")); },
         QStringLiteral("Registration_Error"), false, true, true, false, QColor(0xFF, 0xF3, 0xF3)},
        {"not registered", [&] { view->showNotRegisteredState(); }, QString(), false, false, false,
         false, QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        // The drawn label: its ground is the bar's, which the text shows on;
        // saying nothing, it leaves the window's.
        QLabel* label = view->registrationInfoLabel();
        // With an invalid colour the label paints no ground of its own, and what lies behind it
        // shows through.
        EXPECT_EQ(label->autoFillBackground(), c.bar.isValid());
        if (c.bar.isValid()) {
            const QImage drawn = label->grab().toImage();
            ASSERT_FALSE(drawn.isNull());
            // Takes a pixel from the top right corner for the ground colour, and compares what was
            // really drawn, not just what the palette says.
            EXPECT_EQ(drawn.pixelColor(drawn.width() - 1, 0).rgb(), c.bar.rgb());
        }
        EXPECT_EQ(view->registrationInfoLabel()->text(), c.text);
        EXPECT_EQ(view->isRegistrationAnimating(), c.spinning);
        EXPECT_EQ(view->registrationSign()->isVisibleTo(view), c.sign);
        EXPECT_EQ(view->manageButton()->isVisibleTo(view), c.manage);
        EXPECT_EQ(view->clipboardButton()->isVisibleTo(view), c.clipboard);
    }
    // The last case left the manage button hidden, so the error state is shown again before it is
    // pressed. It leads to page 4, as the registration button does.
    view->showErrorState(QString());
    QTest::mouseClick(view->manageButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->settingsPages, (std::vector<int>{4}));
}

// The catalogue is built after the base fixture's members but before SetUp runs, so the view is
// created with the English texts already in place.
class JoinViewInEnglish : public JoinLaunchRequest {
protected:
    const test::EnglishCatalog english;
};

// A screen reader hears the registration from the sign and the sign-in
// button: "Registered" with the account, or what is under way or failed;
// registered, the button manages the account, and Copy says it copied the
// address for a while. (The state texts are those of the process's first
// status, so they are read from it.)
TEST_F(JoinViewInEnglish, TheRegistrationBarNamesItsStateAndCopyConfirms) {
    ASSERT_TRUE(english.installed());
    const auto status = [](unsigned id) {
        return HVNRegistrationStatusInfo::makeWithWithIdentifier(id);
    };
    const QString account = QStringLiteral("alice@h.example");
    const QString registered =
        status(HVNRegistrationStatusRegistered).localizedStatus() + QStringLiteral(": ") + account;
    const QString failed = QStringLiteral("Registration failed");
    struct Case {
        const char* what;
        int state, reason;
        QString sign, button, buttonTip, copyTip;
    };
    // The order is part of the test. After a failure the account registers again, which shows that
    // the failure text is replaced, and the last row shows that the account and the copy tip go
    // away with the registration.
    const Case cases[] = {
        {"not registered", 1, 0, QString(), QStringLiteral("Sign in"),
         status(HVNRegistrationStatusNotRegistered).localizedDescription(), QString()},
        {"registering", 2, 0, QString(), QStringLiteral("Sign in"),
         status(HVNRegistrationStatusRegistering).localizedStatus(), QString()},
        {"registered", 3, 0, registered, QStringLiteral("Manage"), registered,
         QStringLiteral("Copy alice@h.example to the clipboard")},
        {"failed", 1, 3, failed, QStringLiteral("Sign in"), failed, QString()},
        {"registered again", 3, 0, registered, QStringLiteral("Manage"), registered,
         QStringLiteral("Copy alice@h.example to the clipboard")},
        {"unregistered", 0, 0, QString(), QStringLiteral("Sign in"),
         status(HVNRegistrationStatusNotRegistered).localizedDescription(), QString()},
    };
    // The account stays known to the call centre in all rows, but only the registered ones may
    // mention it.
    callCenter->account = account;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        callCenter->registration = c.state;
        coordinator.sipRegistrationStateDidChange(c.state, c.reason, 0);
        EXPECT_EQ(view->registrationSign()->accessibleName(), c.sign);
        EXPECT_EQ(view->registrationSign()->toolTip(), c.sign);
        EXPECT_EQ(view->registrationButton()->text(), c.button);
        EXPECT_EQ(view->registrationButton()->toolTip(), c.buttonTip);
        EXPECT_EQ(view->clipboardButton()->text(), QStringLiteral("Copy"));
        EXPECT_EQ(view->clipboardButton()->toolTip(), c.copyTip);
    }

    callCenter->registration = 3;
    coordinator.sipRegistrationStateDidChange(3, 0, 200);
    // Puts known text on the clipboard first, so that a leftover copy of the account can't make
    // the check pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    QTest::mouseClick(view->clipboardButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), account);
    EXPECT_EQ(view->clipboardButton()->text(), QStringLiteral("Copied"));
    EXPECT_EQ(view->clipboardButton()->toolTip(),
              QStringLiteral("alice@h.example copied to the clipboard"));
    // A second press starts the time anew.
    clock.advance(kAccountCopiedShownFor / 2);
    QTest::mouseClick(view->clipboardButton(), Qt::LeftButton);
    // One millisecond short of the full time since the second press, but almost one and a half
    // times that since the first. If the second press hadn't restarted the countdown, the button
    // would already say "Copy".
    clock.advance(kAccountCopiedShownFor - 1ms);
    EXPECT_EQ(view->clipboardButton()->text(), QStringLiteral("Copied"));
    clock.advance(1ms);
    EXPECT_EQ(view->clipboardButton()->text(), QStringLiteral("Copy"));
    EXPECT_EQ(view->clipboardButton()->toolTip(),
              QStringLiteral("Copy alice@h.example to the clipboard"));
    // The registration's end takes the confirmation with it.
    QTest::mouseClick(view->clipboardButton(), Qt::LeftButton);
    callCenter->registration = 1;
    // Ends the registration while the confirmation is still showing, so the text has to go back
    // without waiting for the clock.
    coordinator.sipRegistrationStateDidChange(1, 0, 200);
    EXPECT_EQ(view->clipboardButton()->text(), QStringLiteral("Copy"));
    EXPECT_FALSE(view->clipboardButton()->isVisibleTo(view));
}

// An account a provisioning reply named with entities (the reply refuses
// angle brackets, not "&"): the tips show the address as it came.
TEST_F(JoinViewInEnglish, TipsShowTheAccountAsItCame) {
    ASSERT_TRUE(english.installed());
    // Qt treats a tool tip as rich text when it looks like it, and an "&lt;" is enough for that.
    // The entities would then be drawn as angle brackets, and the tip would show a different
    // address from the real one.
    const QString account = QStringLiteral("ann&lt;b&gt;x&lt;/b&gt;@h.example");
    callCenter->account = account;
    callCenter->registration = 3;
    coordinator.sipRegistrationStateDidChange(3, 0, 200);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // Looks at the tip as it is shown, since the string from toolTip() doesn't say how Qt will
    // draw it.
    const auto shows = [&](QWidget* widget) {
        return test::shownToolTip(*widget).contains(account);
    };
    EXPECT_TRUE(shows(view->registrationSign())) << test::shownToolTip(*view->registrationSign()).toStdString();
    EXPECT_TRUE(shows(view->registrationButton()));
    EXPECT_TRUE(shows(view->clipboardButton()));
    // The press changes the copy tip to its "copied" wording, a second text that has to show the
    // account unaltered.
    QTest::mouseClick(view->clipboardButton(), Qt::LeftButton);
    EXPECT_TRUE(shows(view->clipboardButton()));
}

// The boxes show the opposite of the stored values. With nothing stored the "disabled" flags are
// false and both boxes are checked; clicking the video box unchecks it and stores true.
TEST_F(JoinView, JoinMutedBoxesFollowTheStoredPreferences) {
    EXPECT_TRUE(view->joinWithAudioMutedCheckBox()->isChecked());
    EXPECT_TRUE(view->joinWithVideoMutedCheckBox()->isChecked());
    QTest::mouseClick(view->joinWithVideoMutedCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(settings.isJoinVideoMutedDisabled());
    EXPECT_FALSE(view->joinWithVideoMutedCheckBox()->isChecked());
    // A change made elsewhere and announced reaches the box.
    settings.setJoinAudioMutedDisabled(true);
    settings.notifyObserversWithKey(QString::fromLatin1(kIsJoinAudioMutedDisabledKey));
    EXPECT_FALSE(view->joinWithAudioMutedCheckBox()->isChecked());
}

// On the main window's dark content the boxes' titles are light enough to
// read: some of their pixels are bright where the text is drawn.
TEST_F(JoinView, JoinMutedTitlesAreLightOnTheDarkWindow) {
    for (QCheckBox* box : {view->joinWithAudioMutedCheckBox(), view->joinWithVideoMutedCheckBox()}) {
        SCOPED_TRACE(box->text().toStdString());
        // The view hasn't been shown or laid out, so the box is given its preferred size, which
        // leaves room for the whole title.
        box->resize(box->sizeHint());
        QImage image(box->size(), QImage::Format_ARGB32);
        image.fill(QColor(0x2b, 0x2d, 0x33));
        // DrawChildren alone leaves out the widget's window background, so the dark fill stays
        // behind the title as it would in the window.
        box->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The title, right of the indicator.
        int bright = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 24; x < image.width(); ++x) {
                // The fill has a grey value of 45, far below 160, so only light text is counted.
                // The title's strokes cover a small part of the image, which is why a little over
                // 20 bright pixels are enough.
                bright += qGray(image.pixel(x, y)) > 160 ? 1 : 0;
            }
        }
        EXPECT_GT(bright, 20);
    }
}

// Opens the preview with the button and closes it through resetUI, which must also report the
// closing to the delegate and put the button's text back.
TEST_F(JoinView, PreviewButtonOpensAndCloses) {
    int shown = 0;
    struct PreviewDelegate final : HVNLoginCoordinatorDelegate {
        int* shown;
        int hidden = 0;
        void didSelectShowPreview() override { ++*shown; }
        void didSelectHidePreview() override { ++hidden; }
    };
    auto previews = std::make_shared<PreviewDelegate>();
    // Must be set before the button is pressed, because didSelectShowPreview counts through this
    // pointer.
    previews->shown = &shown;
    coordinator.setDelegate(previews);
    QTest::mouseClick(view->previewButton(), Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(view->isPreviewVisible());
    EXPECT_EQ(view->previewButton()->text(), QStringLiteral("DeviceSettingsHideDevices_Label_Text"));
    coordinator.resetUI();
    EXPECT_FALSE(view->isPreviewVisible());
    EXPECT_EQ(previews->hidden, 1);
    EXPECT_EQ(view->previewButton()->text(),
              QStringLiteral("DeviceSettingsCheckDevices_Label_Text"));
}

// The recent addresses, newest first, at the next showing: the newest is
// chosen with its PIN; choosing another brings its PIN or the PIN's
// placeholder; typing into the address empties the PIN.
TEST_F(JoinView, RecentAddressesNewestFirstWithTheirPins) {
    // Stored oldest first, with the one that has no PIN in the middle. Walking the list then
    // passes from a PIN to none and back in both directions.
    loginData.setAddressAndPinCode(QStringLiteral("old@h.example"), QStringLiteral("11"));
    loginData.setAddressAndPinCode(QStringLiteral("nopin@h.example"), std::nullopt);
    loginData.setAddressAndPinCode(QStringLiteral("new@h.example"), QStringLiteral("33"));
    view = coordinator.createRootViewController();
    QComboBox* box = view->addressComboBox();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), QStringLiteral("new@h.example"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("nopin@h.example"));
    EXPECT_EQ(box->itemText(2), QStringLiteral("old@h.example"));
    EXPECT_EQ(view->addressField()->text(), QStringLiteral("new@h.example"));
    EXPECT_EQ(view->securityPinField()->text(), QStringLiteral("33"));

    struct Step {
        Qt::Key key;
        QString address, pin;
    };
    for (const Step& step : {Step{Qt::Key_Down, QStringLiteral("nopin@h.example"), QString()},
                             Step{Qt::Key_Down, QStringLiteral("old@h.example"),
                                  QStringLiteral("11")},
                             Step{Qt::Key_Up, QStringLiteral("nopin@h.example"), QString()},
                             Step{Qt::Key_Up, QStringLiteral("new@h.example"),
                                  QStringLiteral("33")}}) {
        SCOPED_TRACE(step.address.toStdString());
        QTest::keyClick(box, step.key);
        EXPECT_EQ(view->addressField()->text(), step.address);
        EXPECT_EQ(view->securityPinField()->text(), step.pin);
        EXPECT_EQ(view->securityPinField()->placeholderText(),
                  QStringLiteral("DialView_SecurePIN_Hint"));
        EXPECT_FALSE(view->addressErrorLabel()->isVisibleTo(view));
    }
    // Typing never adds to the list, and empties the PIN.
    QTest::keyClicks(view->addressField(), QStringLiteral("x"));
    EXPECT_EQ(view->securityPinField()->text(), QString());
    EXPECT_EQ(box->count(), 3);

    // The join remembers the address at the list's head.
    view->addressField()->setText(QStringLiteral("old@h.example"));
    view->securityPinField()->setText(QStringLiteral("12"));
    view->userNameField()->setText(QStringLiteral("Ann"));
    QTest::mouseClick(view->joinButton(), Qt::LeftButton);
    ASSERT_EQ(callCenter->calls.size(), 1u);
    view = coordinator.createRootViewController();
    EXPECT_EQ(view->addressComboBox()->itemText(0), QStringLiteral("old@h.example"));
    EXPECT_EQ(view->securityPinField()->text(), QStringLiteral("12"));
    EXPECT_EQ(view->addressComboBox()->count(), 3);
}

// Showing the PIN keeps the Tab order name, address, PIN.
TEST_F(JoinView, TabOrderNameAddressPinWithThePinShownOrHidden) {
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    // Goes to shown and back to hidden, because either switch could disturb the order.
    for (bool shown : {false, true, false}) {
        SCOPED_TRACE(shown);
        view->toogleVisiblityButtonState(shown);
        view->userNameField()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The address field and its combo box are one stop in the Tab order, and either of them
        // may be the one that reports the focus.
        EXPECT_TRUE(QApplication::focusWidget() == view->addressField() ||
                    QApplication::focusWidget() == view->addressComboBox());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view->securityPinField());
    }
}

// The footer: the rights notice, the version, and the terms link, which
// opens a web page only (else it is left out); the logo and the bar's signs.
TEST_F(JoinView, FooterAndImages) {
    struct Case {
        const char* page;  // nullptr: not set
        bool link;
    };
    test::OpenedUrls opened;
    for (const Case& c : {Case{"https://h.example/terms", true}, Case{nullptr, false},
                          Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                          Case{"https://", false}}) {
        SCOPED_TRACE(c.page ? c.page : "none");
        if (c.page) {
            settings.setString(QString::fromLatin1(c.page),
                               QString::fromLatin1(kTermsPageURLKey));
        } else {
            settings.setString(std::nullopt, QString::fromLatin1(kTermsPageURLKey));
        }
        // The view is made again for each page, so that it is built with the setting just stored.
        view = coordinator.createRootViewController();
        EXPECT_EQ(view->copyrightLabel()->text(),
                  QStringLiteral("CopyRight_Company_All_Rights_Reserved"));
        EXPECT_EQ(view->versionLabel()->text(), bundleShortVersionString());
        // The comparison above would also hold if both sides were empty, so this makes sure a
        // version is there.
        EXPECT_FALSE(view->versionLabel()->text().isEmpty());
        EXPECT_EQ(view->termsAndConditionsButton()->text(),
                  QStringLiteral("CopyRight_Terms_And_Conditions"));
        EXPECT_EQ(view->termsAndConditionsButton()->isVisibleTo(view), c.link);
        opened.clear();
        if (c.link) {
            QTest::mouseClick(view->termsAndConditionsButton(), Qt::LeftButton);
            ASSERT_EQ(opened.urls().size(), 1u);
            EXPECT_EQ(opened.urls().front(), QUrl(QString::fromLatin1(c.page)));
        }
    }
    EXPECT_FALSE(view->logoImageView()->pixmap().isNull());
    EXPECT_EQ(view->addressPlaceholder().left(1), QStringLiteral("@"));
    EXPECT_EQ(view->addressField()->placeholderText(), view->addressPlaceholder());
    view->showRegisteredState(QStringLiteral("alice@h.example"));
    EXPECT_FALSE(view->registrationSign()->pixmap().isNull());
    // Two pictures are hard to compare, so the object name tells which one the sign carries: the
    // completed sign here, the error sign below.
    EXPECT_EQ(view->registrationSign()->objectName(), QStringLiteral("Complete_sign_in"));
    view->showErrorState(QString());
    EXPECT_FALSE(view->registrationSign()->pixmap().isNull());
    EXPECT_EQ(view->registrationSign()->objectName(), QStringLiteral("Error_sign_in"));
}

// Mended fault: the join screen chose the newest address before the
// keychain had answered, so its PIN never showed at a start.
class JoinViewWithKeychain : public test::CredentialFolders {};

// The first block fills the stores and closes them. Each case then opens them anew, as a start of
// the program would, and looks at the view before and after the keychain's answer.
TEST_F(JoinViewWithKeychain, TheNewestAddresssPinShowsOnceTheKeychainAnswers) {
    {
        AppSettings settings(settingsPath());
        auto keychain = makeKeychain();
        ZVLoginData data(settings, keychain.get());
        data.setAddressAndPinCode(QStringLiteral("a@h.example"), QStringLiteral("1357"));
        data.setAddressAndPinCode(QStringLiteral("b@h.example"), QStringLiteral("2468"));
        data.saveToDefaults();
        // Gives the keychain time to finish before the block ends and its objects go, since the
        // cases below rely on both PINs being stored.
        settle(*keychain);
    }
    struct Case {
        const char* what;
        std::function<void(HVNLoginViewController*)> meanwhile;
        QString address, pin;
    };
    const Case cases[] = {
        {"untouched", [](HVNLoginViewController*) {}, QStringLiteral("b@h.example"),
         QStringLiteral("2468")},
        {"address typed meanwhile",
         [](HVNLoginViewController* v) { QTest::keyClicks(v->addressField(), QStringLiteral("x")); },
         QStringLiteral("b@h.examplex"), QString()},
        {"PIN typed meanwhile",
         [](HVNLoginViewController* v) { QTest::keyClicks(v->securityPinField(), QStringLiteral("9")); },
         QStringLiteral("b@h.example"), QStringLiteral("9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppSettings settings(settingsPath());
        auto keychain = makeKeychain();
        ZVLoginData data(settings, keychain.get());
        ManualAppClock clock;
        HVNLoginCoordinator coordinator{clock, data};
        coordinator.setAppSettings(&settings);
        coordinator.setCallCenterController(std::make_shared<FakeCallCenter>());
        HVNLoginViewController* view = coordinator.createRootViewController();
        // The address is there at once, while the PIN still has to come from the keychain.
        EXPECT_EQ(view->addressField()->text(), QStringLiteral("b@h.example"));
        c.meanwhile(view);
        settle(*keychain);
        // Several rounds, because handling one event may queue another before the PIN reaches the
        // field.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(view->addressField()->text(), c.address);
        EXPECT_EQ(view->securityPinField()->text(), c.pin);
    }
}

// States 2 and 3 are passed on whatever the reason. For other states the reason decides: 0 and 23
// give 0, the rest give 1, so {1, 17} is 1 and {1, 23} is 0. Unlike
// registrationStatusInfoFromState, unknown states such as 4 and -1 get an answer here too.
TEST(JoinRegistrationBar, StateFromSipStateAndReason) {
    struct Case {
        int sipState, reason, bar;
    };
    const Case cases[] = {{2, 0, 2}, {2, 17, 2}, {3, 5, 3}, {0, 0, 0}, {1, 23, 0},
                          {1, 0, 0}, {1, 17, 1}, {0, 7, 1}, {4, 0, 0}, {-1, 9, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(loginRegistrationState(c.sipState, c.reason), c.bar)
            << c.sipState << " " << c.reason;
    }
}

TEST(JoinValidationRules, MessagesPerField) {
    // The longest name accepted, as 75 is for the address. The first case sits on both limits and
    // passes; the second is one character over each and gets both messages, with an empty PIN that
    // is no fault.
    const QString n100(100, QLatin1Char('n'));
    const QString a75(75, QLatin1Char('a'));
    struct Case {
        QString name, address, pin;
        std::optional<QString> nameMessage, addressMessage, pinMessage;
    };
    const auto key = [](const char* k) { return std::optional<QString>(QString::fromLatin1(k)); };
    const Case cases[] = {
        {n100, a75, QStringLiteral("12ab"), {}, {}, {}},
        {n100 + QLatin1Char('n'),
         a75 + QLatin1Char('a'),
         QString(),
         key("DialView_Validation_UserName_Long_Message"),
         key("DialView_Validation_Room_Long_Message"),
         {}},
        {QString(), QString(), QStringLiteral("12-3"),
         key("DialView_Validation_UserName_Empty_Message"),
         key("DialView_Validation_Room_Empty_Message"),
         key("DialView_Validation_PIN_Format_Message")},
        // One PIN rule: ASCII letters and digits only, as the dialled URI needs.
        {QStringLiteral("x"), QStringLiteral("r"), QStringLiteral("\u0661\u0662"), {}, {},
         key("DialView_Validation_PIN_Format_Message")},
    };
    for (const Case& c : cases) {
        // The name lengths are 100, 101, 0 and 1, so the length is enough to tell the cases apart.
        SCOPED_TRACE(c.name.size());
        const JoinValidation v = validateCall(c.name, c.address, c.pin);
        EXPECT_EQ(v.userName, c.nameMessage);
        EXPECT_EQ(v.address, c.addressMessage);
        EXPECT_EQ(v.securityPin, c.pinMessage);
        const auto error = v.error();
        // There is an error exactly when at least one field has a message. However many fields
        // fail, it is a single error with code 3, and the details stay in the per-field messages.
        EXPECT_EQ(error.has_value(), c.nameMessage || c.addressMessage || c.pinMessage);
        if (error) {
            EXPECT_EQ(error->domain, QStringLiteral("ZVAppErrorDomain"));
            EXPECT_EQ(error->code, 3);
        }
    }
}

}  // namespace
}  // namespace orvo
