/*
 * Drives the join view model against fakes for the call centre, device access, view and
 * coordinator, and checks which calls are dialled and what the view is told. A JoinModel test
 * fills the model's public fields or hands it an event, then reads the counters and recorded
 * strings in the fakes. A press on Join runs through the network check, validation, the access
 * requests and startCall; while the access fake answers at once, that whole chain ends inside the
 * press. Tests that hold an answer back have to drain the executor before they look at results.
 * Settings live in a temporary folder per test, so no stored name or address carries over.
 */
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVSipAddress.h"
#include "App/Bridge/ZVLaunchParameters.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/NotificationCenter.h"
#include "SignIn/HVNLoginViewModel.h"
#include "SignIn/SignInCallCenter.h"
#include "SignIn/ZVLoginData.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Validation results and the texts handed to the view are compared with these strings character
// for character, so renaming a message in the model means renaming it here too.
const QString kNameEmpty = QStringLiteral("DialView_Validation_UserName_Empty_Message");
const QString kNameLong = QStringLiteral("DialView_Validation_UserName_Long_Message");
const QString kNameFormat = QStringLiteral("DialView_Validation_UserName_Format_Message");
const QString kRoomEmpty = QStringLiteral("DialView_Validation_Room_Empty_Message");
const QString kRoomLong = QStringLiteral("DialView_Validation_Room_Long_Message");
const QString kPinFormat = QStringLiteral("DialView_Validation_PIN_Format_Message");

// Accepts any call and records it. A model state that should not dial is proved by `calls` staying
// empty, not by a refusal from this fake.
class FakeCallCenter final : public SignInCallCenter {
public:
    // With 1 a join goes ahead; the network test sets 2 to get the network-down path.
    int network = 1;
    // Read when the view is loaded. The registration bar test also passes the state as an argument
    // and keeps this field equal to it, so both sources agree.
    int registration = 0;
    std::optional<QString> displayName;
    QString account;
    // Grows through a whole test. Tests that look at front() inside a loop clear it first, or they
    // would see the call of an earlier round.
    std::vector<JoinCallRequest> calls;

    int networkStatus() const override { return network; }
    std::optional<QString> sipServiceDisplayName() const override { return displayName; }
    int sipRegistrationState() const override { return registration; }
    QString sipServiceAccountName() const override { return account; }
    bool startCall(const JoinCallRequest& request, AppError*) override {
        // Keeps a copy, so the request can be compared after the press has returned and the
        // model's fields have been filled anew.
        calls.push_back(request);
        // Accepting at once, with the error pointer untouched, makes every dialled call a started
        // one. That is what lets the tests expect an address to be remembered right after the
        // press.
        return true;
    }
};

// Answers at once, or, when `later`, keeps the completion for the test to
// answer from another thread.
class FakeMediaAccess final : public JoinMediaAccess {
public:
    bool camera = true;
    bool microphone = true;
    // Switches both requests from answering inside the call to parking the completion in the two
    // pending fields below.
    bool later = false;
    bool blurSupported = false;
    int cameraRequests = 0;
    int microphoneRequests = 0;
    int alerts = 0;
    std::vector<QString> effects;
    // Filled only while `later` is set, and only once the model has asked. Calling an empty
    // std::function throws, so a test has to see the matching request counter rise before it takes
    // one.
    std::function<void(bool)> pendingCamera;
    std::function<void(bool)> pendingMicrophone;

    void requestAccessForCamera(std::function<void(bool)> completion) override {
        // Counted before the answer, because an immediate completion can run the rest of the join,
        // including the microphone request, before this method returns.
        ++cameraRequests;
        if (later) {
            pendingCamera = std::move(completion);
        } else {
            completion(camera);
        }
    }
    void requestAccessForMicrophone(std::function<void(bool)> completion) override {
        ++microphoneRequests;
        if (later) {
            pendingMicrophone = std::move(completion);
        } else {
            completion(microphone);
        }
    }
    bool isPersonifyBlurSupported() override { return blurSupported; }
    // Blur and image go into one list, so a single comparison shows which effect was chosen and
    // that no second one followed.
    void enablePersonifyBlur() override { effects.push_back(QStringLiteral("blur")); }
    void enablePersonifyBackground(const QString& path) override { effects.push_back(path); }
    // Offers a path in every case. Whether an image is applied therefore depends only on the
    // support flag, the settings and the call mode under test.
    std::optional<QString> selectedBackgroundImagePath() override {
        return QStringLiteral("/pictures/beach.png");
    }
    void showAccessDeniedAlert() override { ++alerts; }
};

// Keeps the last value where only the end state matters, and a full history where the order or
// number of calls matters, as for the registration bar and the preview button. An optional that is
// still empty mostly means that the model never made the call.
struct FakeView final : HVNLoginViewModelViewDelegate {
    std::vector<QString> bar;  // registration bar calls, in order
    std::optional<QString> userNameText;
    // For these three an empty value has two meanings: never called, or called to clear the
    // message. A test that wants to prove clearing has to put a text here first.
    std::optional<QString> nameError, addressError, pinError;
    int errorMessageRounds = 0;
    // A history rather than a flag, since off followed by on would look the same as no call at all
    // if only the last value were kept.
    std::vector<bool> previewButton;
    std::optional<bool> joinEnabled;
    std::optional<bool> audioMutedOn, videoMutedOn;
    std::optional<bool> pinVisible;
    int firstResponder = 0;
    std::vector<qint64> selected;

    void setUserNameText(const QString& text) override { userNameText = text; }
    // The next three do nothing because no test here looks at these texts or at the call mode
    // shown.
    void setAddressText(const QString&) override {}
    void setSecurityPinText(const std::optional<QString>&) override {}
    void setCallMode(int, bool) override {}
    void setUserNameErrorMessage(const std::optional<QString>& m) override {
        nameError = m;
        ++errorMessageRounds;
    }
    void setAddressErrorMessage(const std::optional<QString>& m) override { addressError = m; }
    void setSecurityPinErrorMessage(const std::optional<QString>& m) override { pinError = m; }
    void enablePreviewButton(bool enabled) override { previewButton.push_back(enabled); }
    void toogleVisiblityButtonState(bool visible) override { pinVisible = visible; }
    void makeFirstResponder() override { ++firstResponder; }
    void setJoinMeetingButtonEnabled(bool enabled) override { joinEnabled = enabled; }
    void selectAddressAtIndex(qint64 index) override { selected.push_back(index); }
    void stopRegistrationAnimation() override { bar.push_back(QStringLiteral("stop")); }
    void showErrorState(const QString& m) override { bar.push_back(QStringLiteral("error ") + m); }
    void showNotRegisteredState() override { bar.push_back(QStringLiteral("not registered")); }
    void showRegisteringState(bool manual) override {
        // The two kinds of registering get different texts, so a mix-up of the flag shows up as a
        // wrong string in `bar`.
        bar.push_back(manual ? QStringLiteral("registering manual")
                             : QStringLiteral("registering"));
    }
    void showRegisteredState(const QString& account) override {
        bar.push_back(QStringLiteral("registered ") + account);
    }
    void setJoinWithAudioMutedState(bool on) override { audioMutedOn = on; }
    void setJoinWithVideoMutedState(bool on) override { videoMutedOn = on; }
    // The launch questions asked, each with its answer.
    struct Question {
        QString address, userName;
        // Stays callable after the test has used it, so a test can answer twice or answer an older
        // question late.
        std::function<void(bool)> answer;
    };
    // Index 0 is the oldest question. None is removed when a new one arrives, which the test for
    // stale answers needs.
    std::vector<Question> questions;
    void askToJoinLaunchRequest(const QString& address, const QString& userName,
                                std::function<void(bool)> answer) override {
        questions.push_back({address, userName, std::move(answer)});
    }
};

struct FakeCoordinator final : HVNLoginViewModelCoordinatorDelegate {
    int showPreview = 0, hidePreview = 0, joined = 0, networkDown = 0, front = 0;
    std::vector<int> settingsPages;
    void didSelectShowPreview() override { ++showPreview; }
    void didSelectHidePreview() override { ++hidePreview; }
    void didSelectSettings(int page) override { settingsPages.push_back(page); }
    void didSelectJoinMeeting() override { ++joined; }
    void showNetworkDownMessage() override { ++networkDown; }
    void makeWindowFrontRegardless() override { ++front; }
};

// Runs what the executor holds and the queued calls, without any timer.
void drain(GuiExecutor& executor) {
    // Set by the marker posted below. Once it is true, the work posted before the marker has had
    // its turn, given that the executor runs posts in order.
    bool done = false;
    QObject context;
    executor.post(&context, [&done] { done = true; });
    // The bound turns an executor that never runs the marker into a failed assertion instead of a
    // test that hangs.
    for (int i = 0; i < 1000 && !done; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // A fatal assertion leaves only this helper. The calling test is marked as failed but goes on
    // with its next line.
    ASSERT_TRUE(done);
}

// Wires one model to the fakes. `fill` followed by didPressJoinMeetingButton is the usual way in;
// `model.reset()` plays the page going away while an answer is still open.
class JoinModel : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // usable folder or a model.
        ASSERT_TRUE(dir.isValid());
        makeModel();
    }

    void makeModel() {
        model = std::make_unique<HVNLoginViewModel>(settings, loginData, clock);
        // The view, the coordinator and the executor are passed as raw pointers to fixture
        // members. The call centre and the access object are shared pointers that the fixture
        // holds as well, so tests can read them after the model is gone.
        model->setViewDelegate(&view);
        model->setCoordinatorDelegate(&coordinator);
        model->setCallCenterController(callCenter);
        model->setMediaAccess(access);
        model->setExecutor(&executor);
    }

    // Writes the fields directly and bypasses the methods that check typed input, so any message
    // seen afterwards comes from the press itself. Without a third argument the PIN is a null
    // string, which counts as no PIN.
    void fill(const QString& name, const QString& address, const QString& pin = {}) {
        model->userName = name;
        model->address = address;
        model->securityPin = pin;
    }

    // The order of these members matters: settings needs the folder's path and loginData needs the
    // settings while they are being built. Destruction runs backwards, so the model goes first,
    // while everything it was given still exists.
    QTemporaryDir dir;
    AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
    ZVLoginData loginData{settings};
    // Stands still until a test advances it, so time passes in the launch tests only where they
    // say so.
    ManualAppClock clock;
    GuiExecutor executor;
    std::shared_ptr<FakeCallCenter> callCenter = std::make_shared<FakeCallCenter>();
    std::shared_ptr<FakeMediaAccess> access = std::make_shared<FakeMediaAccess>();
    FakeView view;
    FakeCoordinator coordinator;
    // Held by pointer so that a test can destroy the model halfway through.
    std::unique_ptr<HVNLoginViewModel> model;
};

// Runs one table through both ways of checking: validateCall, which takes all three fields
// together, and the three per-field methods, which report through the view. A rule changed in just
// one of them fails here.
TEST(JoinModelValidation, RulesPerFieldAtJoinAndWhileTyping) {
    const QString n100(100, QLatin1Char('n'));
    const QString a75(75, QLatin1Char('a'));
    // U+1F600 is two UTF-16 code units.
    const QString smiley = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Three inputs and, for each, the message expected; an empty optional stands for an accepted
    // field.
    struct Case {
        const char* what;
        QString name, address, pin;
        std::optional<QString> nameMessage, addressMessage, pinMessage;
    };
    // The limits are 100 for a name and 75 for an address, counted in UTF-16 units. In the third
    // row the name has 50 + 25 × 2 = 100 units and passes, while the address has 38 × 2 = 76 and
    // is too long, although it shows only 38 characters. A PIN may be empty and may hold ASCII
    // letters, but not digits of other scripts.
    const Case cases[] = {
        {"limits", n100, a75, QString(), {}, {}, {}},
        {"one past the limits", n100 + QLatin1Char('n'), a75 + QLatin1Char('a'), QString(),
         kNameLong, kRoomLong, {}},
        {"lengths in UTF-16 units", QString(50, QLatin1Char('n')) + smiley.repeated(25),
         smiley.repeated(38), QString(), {}, kRoomLong, {}},
        {"both empty", QString(), QString(), QString(), kNameEmpty, kRoomEmpty, {}},
        {"letters and digits", QStringLiteral("Ann"), QStringLiteral("r"), QStringLiteral("12ab"),
         {}, {}, {}},
        {"hyphen", QStringLiteral("Ann"), QStringLiteral("r"), QStringLiteral("12-3"), {}, {},
         kPinFormat},
        {"Arabic-Indic digits", QStringLiteral("Ann"), QStringLiteral("r"),
         QStringLiteral("\u0661\u0662"), {}, {}, kPinFormat},
        {"PIN with a space", QStringLiteral("Ann"), QStringLiteral("r"), QStringLiteral("12 3"),
         {}, {}, kPinFormat},
        {"name with CR LF", QStringLiteral("Ann\r\nX-Evil: 1"), QStringLiteral("r"), QString(),
         kNameFormat, {}, {}},
        {"name with a tab", QStringLiteral("A\tB"), QStringLiteral("r"), QString(), kNameFormat,
         {}, {}},
        {"name with NUL", QStringLiteral("A") + QChar(0) + QStringLiteral("B"),
         QStringLiteral("r"), QString(), kNameFormat, {}, {}},
        {"name with a line separator", QStringLiteral("A\u2028B"), QStringLiteral("r"), QString(),
         kNameFormat, {}, {}},
        {"quotes and angle brackets are a name", QStringLiteral("Ann \"<x>\" \\ Zoë"),
         QStringLiteral("r"), QString(), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JoinValidation v = validateCall(c.name, c.address, c.pin);
        EXPECT_EQ(v.userName, c.nameMessage);
        EXPECT_EQ(v.address, c.addressMessage);
        EXPECT_EQ(v.securityPin, c.pinMessage);

        // The field checks give the same answer as the join.
        QTemporaryDir dir;
        // Each row gets its own folder, store, model and view, so a message left by the row before
        // cannot satisfy this one.
        AppSettings settings{dir.filePath(QStringLiteral("Orvo.conf"))};
        ZVLoginData loginData{settings};
        ManualAppClock clock;
        HVNLoginViewModel model(settings, loginData, clock);
        FakeView view;
        model.setViewDelegate(&view);
        // For a row without a message these checks show that no text was left in the view; they do
        // not tell a clearing call from no call.
        model.validateUserNameUserInput(c.name);
        model.validateCallAddressUserInput(c.address);
        model.validatePINFromUserInput(c.pin);
        EXPECT_EQ(view.nameError, c.nameMessage);
        EXPECT_EQ(view.addressError, c.addressMessage);
        EXPECT_EQ(view.pinError, c.pinMessage);
    }
}

// The name is empty and the PIN "1-" holds a hyphen, while the address is fine. The error must
// therefore carry two messages and no entry for the address.
TEST(JoinModelValidation, ErrorCarriesTheMessagesOfTheFailingFields) {
    // With all three fields accepted, error() returns nothing, so callers can use it as the test
    // for a valid call.
    EXPECT_FALSE(validateCall(QStringLiteral("Ann"), QStringLiteral("r"), QString()).error());
    const auto error = validateCall(QString(), QStringLiteral("r"), QStringLiteral("1-")).error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("ZVAppErrorDomain"));
    EXPECT_EQ(error->code, 3);
    EXPECT_EQ(error->userInfo.value(QStringLiteral("NSLocalizedDescription")).toString(),
              QStringLiteral("Validation Error"));
    EXPECT_EQ(error->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString(),
              QStringLiteral("Invalid parameters"));
    // The messages sit in a map inside userInfo. The whole map is compared, so an extra key for a
    // field that passed fails the test too.
    const QVariantMap messages =
        error->userInfo.value(QStringLiteral("ParamValidationErrorsKey")).toMap();
    EXPECT_EQ(messages,
              (QVariantMap{{QStringLiteral("UserNameParamValidationErrorMessageKey"), kNameEmpty},
                           {QStringLiteral("SecurityPinParamValidationErrorMessageKey"),
                            kPinFormat}}));
}

// Validation comes before the access requests: a press with bad input must not bring up a system
// prompt. Both messages have to appear after one press rather than one at a time.
TEST_F(JoinModel, InvalidInputShowsEveryMessageAndAsksNoAccess) {
    fill(QString(), QString());
    model->didPressJoinMeetingButton();
    EXPECT_EQ(view.nameError, kNameEmpty);
    EXPECT_EQ(view.addressError, kRoomEmpty);
    EXPECT_EQ(view.pinError, std::nullopt);
    // Neither counter can go below zero, so a sum of 0 means that neither device was asked for.
    EXPECT_EQ(access->cameraRequests + access->microphoneRequests, 0);
    EXPECT_TRUE(callCenter->calls.empty());
    EXPECT_EQ(coordinator.joined, 0);
    // A rejected attempt leaves the list of recent addresses as it was.
    EXPECT_EQ(loginData.count(), 0);

    // The next, valid attempt clears the messages.
    fill(QStringLiteral("Ann"), QStringLiteral("r@h.example"));
    model->didPressJoinMeetingButton();
    EXPECT_EQ(view.nameError, std::nullopt);
    EXPECT_EQ(view.addressError, std::nullopt);
    EXPECT_EQ(callCenter->calls.size(), 1u);
}

TEST_F(JoinModel, NetworkDownShowsItsSheetAndPlacesNothing) {
    callCenter->network = 2;
    // The fake starts without a message, so only a text placed here makes the clearing by the
    // press visible.
    view.nameError = QStringLiteral("earlier");
    // Both fields are left empty on purpose. That no validation message appears below shows the
    // network check ends the press before the input is reported.
    fill(QString(), QString());
    model->didPressJoinMeetingButton();
    EXPECT_EQ(coordinator.networkDown, 1);
    EXPECT_EQ(coordinator.hidePreview, 0);
    EXPECT_TRUE(callCenter->calls.empty());
    EXPECT_EQ(access->cameraRequests + access->microphoneRequests, 0);
    // Earlier messages disappear; none is shown for the invalid input.
    EXPECT_EQ(view.nameError, std::nullopt);
    EXPECT_EQ(view.addressError, std::nullopt);
}

// Each row sets the mode, the user's choice and the two access answers, then compares the number
// of prompts and the complete request that is dialled.
TEST_F(JoinModel, AccessAndMediaFlagsByModeAndAnswers) {
    struct Case {
        const char* what;
        int callMode;
        // `mutedDisabled` goes into both stored preferences and has the opposite sense of the
        // flags in the call: false there means joining muted.
        bool audioOnly, camera, microphone, mutedDisabled;
        int cameraRequests, microphoneRequests;
        bool callAudioOnly, audioInputMute, videoMute;
    };
    // In the third row the refused camera turns the call audio only, and videoMute is then false
    // although joining muted is on; audioInputMute stays true. A refused microphone changes
    // nothing in the request. In the last row mode 1 asks for no device and overrides the
    // audio-only choice, so callAudioOnly is false although audioOnly is true.
    const Case cases[] = {
        {"video join, all granted, join muted", 0, false, true, true, false, 1, 1, false, true,
         true},
        {"video join, join muted off", 0, false, true, true, true, 1, 1, false, false, false},
        {"camera refused: audio only, video mute NO", 0, false, false, true, false, 1, 1, true,
         true, false},
        {"microphone refused does not stop the join", 0, false, true, false, false, 1, 1, false,
         true, true},
        {"audio only asks the microphone only", 0, true, true, true, false, 0, 1, true, true,
         false},
        {"share screen asks nothing, never audio only", 1, true, false, false, false, 0, 0, false,
         true, true},
    };
    // One model serves all the rows. The access fake is reset by assignment, which keeps the
    // object that the model was given; a new one would go unnoticed by the model.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *access = FakeMediaAccess{};
        access->camera = c.camera;
        access->microphone = c.microphone;
        callCenter->calls.clear();
        settings.setJoinAudioMutedDisabled(c.mutedDisabled);
        settings.setJoinVideoMutedDisabled(c.mutedDisabled);
        fill(QStringLiteral("Ann"), QStringLiteral("r@h.example"), QStringLiteral("12"));
        model->callMode = c.callMode;
        model->audioOnly = c.audioOnly;
        model->didPressJoinMeetingButton();
        EXPECT_EQ(access->cameraRequests, c.cameraRequests);
        EXPECT_EQ(access->microphoneRequests, c.microphoneRequests);
        // Has to be fatal, because front() on an empty vector is undefined.
        ASSERT_EQ(callCenter->calls.size(), 1u);
        EXPECT_EQ(callCenter->calls.front(),
                  (JoinCallRequest{QStringLiteral("Ann"), QStringLiteral("r@h.example"),
                                   QStringLiteral("12"), c.callMode, c.callAudioOnly,
                                   c.audioInputMute, c.videoMute}));
    }
}

// The answers come from another thread after the user answered the system
// prompt: the GUI thread goes on meanwhile, the join continues on the
// executor.
TEST_F(JoinModel, AnswersFromAnotherThreadContinueOnTheExecutor) {
    access->later = true;
    fill(QStringLiteral("Ann"), QStringLiteral("r@h.example"));
    model->didPressJoinMeetingButton();
    // The press has returned, yet the join is still open. This state is what makes the second
    // press below do nothing.
    EXPECT_TRUE(model->isJoining());
    EXPECT_EQ(access->cameraRequests, 1);
    // The prompts come one after the other: the microphone is asked for only when the camera's
    // answer has been handled.
    EXPECT_EQ(access->microphoneRequests, 0);
    EXPECT_TRUE(callCenter->calls.empty());

    // A second press while waiting places no second call.
    model->didPressJoinMeetingButton();
    EXPECT_EQ(access->cameraRequests, 1);

    // join() returns after the answer has been given, so the checks that follow cannot race with
    // the other thread.
    std::thread([answer = std::move(access->pendingCamera)] { answer(false); }).join();
    EXPECT_EQ(access->microphoneRequests, 0);  // nothing ran off the GUI thread
    drain(executor);
    EXPECT_EQ(access->microphoneRequests, 1);
    // This completion exists only since the drain above, when the model handled the camera's
    // answer and asked for the microphone.
    std::thread([answer = std::move(access->pendingMicrophone)] { answer(true); }).join();
    EXPECT_TRUE(callCenter->calls.empty());
    drain(executor);
    ASSERT_EQ(callCenter->calls.size(), 1u);
    // Same result as the refused-camera row of the table: audio only, and no video mute although
    // joining muted is on by default.
    EXPECT_TRUE(callCenter->calls.front().audioOnly);
    EXPECT_FALSE(callCenter->calls.front().videoMute);
    EXPECT_EQ(coordinator.joined, 1);
    EXPECT_FALSE(model->isJoining());
    EXPECT_EQ(loginData.addressAtIndex(0), QStringLiteral("r@h.example"));
}

TEST_F(JoinModel, AnswerAfterTheModelIsGoneDoesNothing) {
    access->later = true;
    fill(QStringLiteral("Ann"), QStringLiteral("r@h.example"));
    model->didPressJoinMeetingButton();
    // The access fake still holds the completion of the destroyed model, which is the situation of
    // a prompt answered after the page has closed.
    model.reset();
    std::thread([answer = std::move(access->pendingCamera)] { answer(true); }).join();
    // Without this the checks below would prove little, since a continuation might still be
    // waiting in the executor.
    drain(executor);
    EXPECT_EQ(access->microphoneRequests, 0);
    EXPECT_TRUE(callCenter->calls.empty());
    EXPECT_EQ(coordinator.joined, 0);
}

TEST_F(JoinModel, BackgroundEffectBeforeAJoinWithDevices) {
    struct Case {
        bool supported, blur, image;
        int callMode;
        std::vector<QString> effects;
    };
    // Support is required for either effect, and blur wins when both preferences are on. The last
    // row has blur enabled but uses mode 1, which needs no camera, so no effect is applied.
    const Case cases[] = {
        {false, true, true, 0, {}},
        {true, true, true, 0, {QStringLiteral("blur")}},
        {true, false, true, 0, {QStringLiteral("/pictures/beach.png")}},
        {true, false, false, 0, {}},
        {true, true, false, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.supported << c.blur << c.image << c.callMode);
        *access = FakeMediaAccess{};
        access->blurSupported = c.supported;
        settings.setBlurBackgroundEnabled(c.blur);
        settings.setBackgroundImageEnabled(c.image);
        fill(QStringLiteral("Ann"), QStringLiteral("r@h.example"));
        model->callMode = c.callMode;
        model->didPressJoinMeetingButton();
        EXPECT_EQ(access->effects, c.effects);
    }
}

TEST_F(JoinModel, ASuccessfulJoinIsRememberedNormalised) {
    struct Case {
        QString entered;
        QString remembered;
    };
    // The "sip:" prefix is dropped, while a port such as 5061 stays part of the remembered
    // address.
    const Case cases[] = {
        {QStringLiteral("sip:room@h.example"), QStringLiteral("room@h.example")},
        {QStringLiteral("sip:77@10.0.0.5:5061"), QStringLiteral("77@10.0.0.5:5061")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered.toStdString());
        fill(QStringLiteral("Bea"), c.entered, QStringLiteral("99"));
        model->didPressJoinMeetingButton();
        // Both rounds look at index 0: the newest address goes to the front of the list, ahead of
        // the one from the round before.
        EXPECT_EQ(loginData.addressAtIndex(0), c.remembered);
        EXPECT_EQ(loginData.pinCodeAtIndex(0), QStringLiteral("99"));
        EXPECT_EQ(loginData.userName(), QStringLiteral("Bea"));
    }
    // An address that does not normalise is dialled but not remembered.
    const int before = loginData.count();
    fill(QStringLiteral("Bea"), QStringLiteral("a@b@c"));
    model->didPressJoinMeetingButton();
    // Two calls from the loop and this one make three, so the odd address was dialled even though
    // nothing was stored for it.
    EXPECT_EQ(callCenter->calls.size(), 3u);
    EXPECT_EQ(loginData.count(), before);
}

// A launch request is held until the question is answered. The answer then takes the normal way to
// startCall, but neither the address nor the user name reaches the stored login data.
TEST_F(JoinModel, LaunchRequestAsksThenJoinsButIsNotRemembered) {
    ZVLaunchParameters p;
    p.setUserName(QStringLiteral("Ann"));
    p.setRoom(QStringLiteral("1234"));
    p.setHost(QStringLiteral("conf"));
    model->didReceiveLaunchingParameters(p);
    ASSERT_EQ(view.questions.size(), 1u);
    // Room and host are joined with "@", so "1234" and "conf" become "1234@conf".
    EXPECT_EQ(view.questions[0].address, QStringLiteral("1234@conf"));
    EXPECT_EQ(view.questions[0].userName, QStringLiteral("Ann"));
    EXPECT_TRUE(callCenter->calls.empty());
    // The window is brought forward when the question is asked, before any answer.
    EXPECT_EQ(coordinator.front, 1);
    view.questions[0].answer(true);
    ASSERT_EQ(callCenter->calls.size(), 1u);
    EXPECT_EQ(callCenter->calls.front().address, QStringLiteral("1234@conf"));
    EXPECT_EQ(loginData.count(), 0);
    EXPECT_EQ(loginData.userName(), std::nullopt);
    // An answer is taken once.
    view.questions[0].answer(true);
    EXPECT_EQ(callCenter->calls.size(), 1u);
}

// Only the latest question's Join dials: an older one's answer is stale,
// and a Cancel dials nothing.
TEST_F(JoinModel, OnlyTheLatestLaunchQuestionJoins) {
    ZVLaunchParameters first;
    first.setUserName(QStringLiteral("Ann"));
    first.setRoom(QStringLiteral("r1"));
    first.setHost(QStringLiteral("h"));
    // Copied first and changed afterwards, so the two requests differ in the room alone.
    ZVLaunchParameters second = first;
    second.setRoom(QStringLiteral("r2"));
    model->didReceiveLaunchingParameters(first);
    // The second request reaches the model 1500 ms after the first on the manual clock.
    clock.advance(1500ms);
    model->didReceiveLaunchingParameters(second);
    ASSERT_EQ(view.questions.size(), 2u);
    // The question is outdated by now. Dialling here would join r1 after the user had been asked
    // about r2.
    view.questions[0].answer(true);
    EXPECT_TRUE(callCenter->calls.empty());
    view.questions[1].answer(false);
    EXPECT_TRUE(callCenter->calls.empty());
    // The Cancel above has used up this question, so a later yes to it has no effect either.
    view.questions[1].answer(true);
    EXPECT_TRUE(callCenter->calls.empty());

    clock.advance(1500ms);
    model->didReceiveLaunchingParameters(second);
    ASSERT_EQ(view.questions.size(), 3u);
    view.questions[2].answer(true);
    ASSERT_EQ(callCenter->calls.size(), 1u);
    EXPECT_EQ(callCenter->calls.front().address, QStringLiteral("r2@h"));
}

// The model is gone before the answer: nothing happens.
TEST_F(JoinModel, LaunchAnswerAfterTheModelIsGoneDoesNothing) {
    ZVLaunchParameters p;
    p.setUserName(QStringLiteral("Ann"));
    p.setRoom(QStringLiteral("r"));
    model->didReceiveLaunchingParameters(p);
    ASSERT_EQ(view.questions.size(), 1u);
    model.reset();
    // An accepted answer dials inside the call, as the launch test above shows, so no drain is
    // needed before checking that nothing was dialled.
    view.questions[0].answer(true);
    EXPECT_TRUE(callCenter->calls.empty());
}

// Feeds state and reason changes to one model and checks the state it derives, the exact calls to
// the bar and the name shown.
TEST_F(JoinModel, RegistrationBarByStateReasonAndLastAccount) {
    // The fake puts "error " in front of the message it receives; the rest is what the model
    // passes.
    const QString error = QStringLiteral("error Registration_Error");
    struct Case {
        int sipState, reason, lastType;
        int regState;
        std::vector<QString> bar;
    };
    // In states 0 and 1 the reason decides: 3 and 17 give an error and regState 1, whereas 0 and
    // 23 do not and give regState 0. Then the last registration type picks the text: 2 gives
    // "registering manual", 1 gives "registering" and 0 "not registered". In state 2 a reason of
    // 40 raises no error. An error first stops the animation, then shows its text.
    const Case cases[] = {
        {1, 23, 0, 0, {QStringLiteral("not registered")}},
        {1, 23, 2, 0, {QStringLiteral("registering manual")}},
        {0, 0, 1, 0, {QStringLiteral("registering")}},
        {1, 3, 2, 1, {QStringLiteral("stop"), error}},
        {0, 17, 0, 1, {QStringLiteral("stop"), error}},
        {2, 0, 2, 2, {QStringLiteral("registering manual")}},
        {2, 40, 1, 2, {QStringLiteral("registering")}},
        {3, 0, 2, 3, {QStringLiteral("registered alice@h.example")}},
    };
    callCenter->account = QStringLiteral("alice@h.example");
    callCenter->displayName = QStringLiteral("Alice");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sipState << " " << c.reason << " " << c.lastType);
        // Both are reset per row, so a name set by a registered row cannot show up in another one.
        view.bar.clear();
        view.userNameText.reset();
        settings.setLastRegistrationType(c.lastType);
        callCenter->registration = c.sipState;
        model->sipRegistrationStateDidChange(c.sipState, c.reason, 0);
        EXPECT_EQ(model->regState(), c.regState);
        EXPECT_EQ(view.bar, c.bar);
        // Registered: the registered display name replaces the name.
        EXPECT_EQ(view.userNameText,
                  c.regState == 3 ? std::optional<QString>(QStringLiteral("Alice"))
                                  : std::nullopt);
    }
}

// Everything is stored before didLoadView, which then has to bring the view up to date in one call
// without a registration event.
TEST_F(JoinModel, LoadedViewShowsRecentDataStateAndPreferences) {
    loginData.setUserName(QStringLiteral("Cid"));
    loginData.setAddressAndPinCode(QStringLiteral("r@h.example"), QStringLiteral("5"));
    callCenter->registration = 3;
    callCenter->account = QStringLiteral("cid@h.example");
    callCenter->displayName = QStringLiteral("Cid Registered");
    settings.setJoinVideoMutedDisabled(true);
    model->didLoadView();
    // The model keeps the stored name, while the view text below ends up as the display name of
    // the registered account.
    EXPECT_EQ(model->userName, QStringLiteral("Cid"));
    EXPECT_EQ(view.selected, (std::vector<qint64>{0}));
    EXPECT_EQ(view.bar, (std::vector<QString>{QStringLiteral("registered cid@h.example")}));
    EXPECT_EQ(view.userNameText, QStringLiteral("Cid Registered"));
    EXPECT_EQ(view.joinEnabled, true);
    // Only the video preference was changed, so audio still shows joining muted as on. The shown
    // state is the reverse of the stored "disabled" flag.
    EXPECT_EQ(view.audioMutedOn, true);
    EXPECT_EQ(view.videoMutedOn, false);
    EXPECT_EQ(view.previewButton.back(), true);
    EXPECT_EQ(model->numberOfAddressInfos(), 1);
    const auto info = model->addressInfoAtIndex(0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->address, QStringLiteral("r@h.example"));
    EXPECT_EQ(info->pinCode, QStringLiteral("5"));
    // An index just past the single entry gives an empty result, so callers need to check before
    // using it.
    EXPECT_FALSE(model->addressInfoAtIndex(1));
}

TEST_F(JoinModel, JoinMutedTogglesStoreNotifyAndRefresh) {
    model->didLoadView();
    // Declared before `other`, the observer's context, so the vector is still there when that
    // object is destroyed.
    std::vector<QString> heard;
    QObject other;
    // Registered after the view is loaded, so the list holds only what the three toggles below
    // send.
    NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(kAppSettingsChangedNotification), &other,
        [&heard](const Notification& n) { heard.push_back(AppSettings::changedKey(n)); });

    // Each press flips the stored flag: "disabled" goes from false to true, and the button shown
    // goes from on to off. A second press on the same button restores both.
    model->didToogleJoinWithAudioMutedButton();
    EXPECT_TRUE(settings.isJoinAudioMutedDisabled());
    EXPECT_EQ(view.audioMutedOn, false);
    EXPECT_EQ(view.videoMutedOn, true);
    model->didToogleJoinWithVideoMutedButton();
    EXPECT_TRUE(settings.isJoinVideoMutedDisabled());
    EXPECT_EQ(view.videoMutedOn, false);
    model->didToogleJoinWithAudioMutedButton();
    EXPECT_FALSE(settings.isJoinAudioMutedDisabled());
    EXPECT_EQ(view.audioMutedOn, true);
    // One notification per press, in the order audio, video, audio.
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("IsJoinAudioMutedDisabled"),
                                           QStringLiteral("IsJoinVideoMutedDisabled"),
                                           QStringLiteral("IsJoinAudioMutedDisabled")}));
}

// One granted device is enough to open the preview. The alert appears only when both are refused.
TEST_F(JoinModel, PreviewOpensOnlyWithSomeAccess) {
    struct Case {
        bool camera, microphone;
        int shown, alerts;
    };
    for (const Case& c : {Case{true, true, 1, 0}, Case{false, true, 1, 0}, Case{true, false, 1, 0},
                          Case{false, false, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.camera << c.microphone);
        *access = FakeMediaAccess{};
        access->camera = c.camera;
        access->microphone = c.microphone;
        // Assigned in place, because the model holds the address of this object.
        coordinator = FakeCoordinator{};
        view.previewButton.clear();
        // Starts empty, so the comparison below also fails when the handler is never called.
        std::optional<bool> handled;
        model->didPressShowPreviewButtonHandler([&handled](bool granted) { handled = granted; });
        EXPECT_EQ(coordinator.showPreview, c.shown);
        EXPECT_EQ(access->alerts, c.alerts);
        EXPECT_EQ(handled, c.shown == 1);
        // The button is turned off first and back on afterwards, also in the round where access is
        // refused; otherwise it would stay unusable after a refusal.
        EXPECT_EQ(view.previewButton, (std::vector<bool>{false, true}));
    }
}

TEST_F(JoinModel, SmallViewActions) {
    model->didToogleVisiblityOfSecurityPin();
    EXPECT_EQ(view.pinVisible, true);
    model->didToogleVisiblityOfSecurityPin();
    EXPECT_EQ(view.pinVisible, false);
    model->didCloseSettings();
    EXPECT_EQ(view.firstResponder, 1);
    model->didPressSettingsButton();
    model->didSelectManageButton();
    // The settings button opens page 0 and the manage button page 4.
    EXPECT_EQ(coordinator.settingsPages, (std::vector<int>{0, 4}));
    view.previewButton.clear();
    model->didPressHidePreviewButton();
    EXPECT_EQ(coordinator.hidePreview, 1);
    // Only the switch-off happens inside the press. Switching on again is posted to the executor,
    // so it shows up after the drain.
    EXPECT_EQ(view.previewButton, (std::vector<bool>{false}));
    drain(executor);
    EXPECT_EQ(view.previewButton, (std::vector<bool>{false, true}));

    callCenter->account = QStringLiteral("alice@h.example");
    // A different text goes in first, so the check cannot pass on something left on the clipboard
    // earlier.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    model->didSelectClipboardButton();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alice@h.example"));
}

}  // namespace
}  // namespace orvo
