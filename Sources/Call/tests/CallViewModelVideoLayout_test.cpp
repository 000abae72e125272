// The call window's video layout without an engine: a fake session, video
// destinations, view, mini window and share panel that write what they are
// told into one log.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVConference.h"
#include "Call/CallViewModel.h"
#include "Call/HVNDisplayedView.h"
#include "Call/MiniCallWindowController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ZVException.h"
#include "EnglishCatalog.h"
#include "FakeCallViewModelSession.h"

namespace orvo {
namespace {

using Log = std::vector<std::string>;

// Log lines carry booleans as 1 or 0, so an expectation such as "view previewOn 1 pip 0" can be
// compared as plain text.
std::string flag(bool b) {
    return b ? "1" : "0";
}

// Starts out as an active call with a named peer and recording allowed. The tests then flip single
// fields such as receiving, audioOnly or presentationOnly before they call the model, so the
// session is always read as it stands at that moment.
struct Session final : test::FakeCallViewModelSession {
    Session() {
        active = true;
        name = QStringLiteral("Bob");
        address = QStringLiteral("bob@h.example");
        recordingEnabled = true;
    }
};

// Names the window's views in the log.
struct Views {
    // Real widgets, never shown; the tests use them for their addresses, and in the click test
    // also for their size. As with every QWidget, an application object must exist before they are
    // constructed.
    QWidget primary, secondary, pip;
    HVNDisplayedView mini;
    // Turns a surface into a word by comparing addresses, not contents. Null is answered first, so
    // a detached surface reads as "none" in the log, while a widget that is not one of these four
    // reads as "other" and fails the comparison instead of being mistaken for a known one.
    std::string name(const QWidget* w) const {
        if (!w)
            return "none";
        if (w == &primary)
            return "primary";
        if (w == &secondary)
            return "secondary";
        if (w == &pip)
            return "pip";
        if (w == &mini)
            return "mini";
        return "other";
    }
};

// Stands in for the engine's side of the video. Surface changes are both stored and logged, so a
// test can check the final placement through call and presentation, or the exact order of the
// steps through the log.
struct Video final : CallViewModel::VideoSession {
    Video(Log& l, Views& v) : log(l), views(v) {}
    bool isSendingVideo() const override { return sending; }
    QWidget* callView() const override { return call; }
    void setCallView(QWidget* w) override {
        call = w;
        log.push_back("callView " + views.name(w));
    }
    void setPresentationView(QWidget* w) override {
        presentation = w;
        log.push_back("presentationView " + views.name(w));
    }
    // Previews are logged but not stored. Which preview is current has to be asked of the model
    // through currentPreviewView().
    void addPreview(QWidget* w) override { log.push_back("addPreview " + views.name(w)); }
    void removePreview(QWidget* w) override { log.push_back("removePreview " + views.name(w)); }
    int aspectRatio() const override { return aspect; }
    QStringList supportedVideoLayouts() const override { return layouts; }
    QString videoLayout() const override { return layout; }
    // Leaves the layout field untouched. A layout the view shows after a button press therefore
    // comes from the model itself, not from this fake echoing the request.
    void modifyVideoLayout(const QString& l) override {
        log.push_back("modifyVideoLayout " + l.toStdString());
    }
    void click(qint64 x, qint64 y, qint64 w, qint64 h) override {
        log.push_back("click " + std::to_string(x) + " " + std::to_string(y) + " " +
                      std::to_string(w) + " " + std::to_string(h));
    }
    QRect mainScreenFrame() const override { return screen; }
    QRect callViewWindowFrameOnScreen() const override { return window; }

    // References into the owning Window, which has to declare its log and views before this object
    // and so destroys them after it.
    Log& log;
    Views& views;
    bool sending = true;
    // Two values are used by the tests: 0 leads to a 160x120 self view and 1 to 213x120.
    int aspect = 0;
    QWidget* call = nullptr;
    QWidget* presentation = nullptr;
    QStringList layouts;
    QString layout;
    // The edges in the ScreenEdges table are measured against this rectangle.
    QRect screen{0, 0, 1920, 1080};
    // The origin (100, 100) lies well inside the screen, so tests that don't care about edges get
    // a window that counts as on screen.
    QRect window{100, 100, 800, 600};
};

// Hands the model three surfaces to place video on and writes each instruction it gets as a line
// starting with "view". The getters answer from fixed values, so nothing the model sets here is
// fed back to it.
struct View final : CallViewModelViewDelegate {
    View(Log& l, Views& v) : log(l), views(v) {}
    QWidget* primaryVideoView() const override { return &views.primary; }
    QWidget* secondaryVideoView() const override { return &views.secondary; }
    QWidget* pipVideoView() const override { return &views.pip; }
    void setPreviewOn(bool on, bool pip) override {
        log.push_back("view previewOn " + flag(on) + " pip " + flag(pip));
    }
    void setSelfViewButtonEnabled(bool on) override {
        log.push_back("view selfViewEnabled " + flag(on));
    }
    void setDualVideoModeOn(bool on) override { log.push_back("view dual " + flag(on)); }
    void setZoomableState(ZoomableState z) override {
        log.push_back("view zoom " + std::to_string(z));
    }
    void setSwitchScreenOn(bool on) override { log.push_back("view switch " + flag(on)); }
    void setSideBySideOn(bool on) override { log.push_back("view sideBySide " + flag(on)); }
    void setSideBySideButtonsEnabled(bool on) override {
        log.push_back("view sideBySideEnabled " + flag(on));
    }
    void setSwitchScreenButtonEnabled(bool on) override {
        log.push_back("view switchEnabled " + flag(on));
    }
    void setVideoOn(bool on) override { log.push_back("view videoOn " + flag(on)); }
    void setupVideoViewWithPIPSize(const QSize& size) override {
        log.push_back("view pipSize " + std::to_string(size.width()) + "x" +
                      std::to_string(size.height()));
    }
    void setLayoutState(int s) override { log.push_back("view layout " + std::to_string(s)); }
    void setAllowedLayoutButtonTags(const QSet<int>& tags) override {
        // A QSet has no defined iteration order. Sorting the tags gives one stable line, for
        // example "view allowed 1 2 3", whatever order the set yields. An empty set gives the bare
        // "view allowed".
        QList<int> sorted(tags.begin(), tags.end());
        std::sort(sorted.begin(), sorted.end());
        std::string line = "view allowed";
        for (const int t : sorted)
            line += " " + std::to_string(t);
        log.push_back(line);
    }
    void hideAudioOnlyView() override { log.push_back("view hideAudioOnly"); }
    void showAudioOnlyView() override { log.push_back("view showAudioOnly"); }
    void hideCameraOffView() override { log.push_back("view hideCameraOff"); }
    void hidePresentationOnlyView() override { log.push_back("view hidePresentationOnly"); }
    void showPresentationOnlyViewWithSharingStatus(bool s) override {
        log.push_back("view showPresentationOnly " + flag(s));
    }
    bool isAudioOutputButtonOn() const override { return true; }
    bool isVideoButtonOn() const override { return false; }
    Log& log;
    Views& views;
};

// Records requests about the other windows. It opens or hides nothing, so the tests check that the
// model asked, in which order and with which flag.
struct Coordinator final : CallViewModelCoordinatorDelegate {
    explicit Coordinator(Log& l) : log(l) {}
    void checkMiniWindowVisibilityIgnoringOcclusion(bool i) override {
        log.push_back("coordinator checkMini " + flag(i));
    }
    void hideMainWindowOnOutgouingPresentation(bool h) override {
        log.push_back("coordinator hideMain " + flag(h));
    }
    void checkSharePanelWindowState() override { log.push_back("coordinator checkSharePanel"); }
    Log& log;
};

// Alerts are swallowed and choices answered with nothing, so no dialog can block a test. Camera
// access is the one answer a test can change, through the camera field.
struct Services final : CallViewModelServices {
    void setEnableAudioInputLevel(bool) override {}
    bool isMicrophoneAuthorized() const override { return true; }
    bool isCameraAuthorized() const override { return camera; }
    QString recordingStorageRoot() const override { return {}; }
    bool setRecordingStorageRoot(const QString&) override { return true; }
    void showAlert(const QString&, const QString&, const QString&, const QString&, Handler,
                   const QString&) override {}
    void showErrorAlert(const AppError&) override {}
    std::optional<QString> chooseDirectoryFrom(const QString&) override { return {}; }
    std::optional<QString> currentTranslationLanguage() const override { return {}; }
    std::optional<QString> currentLanguage() const override { return {}; }
    bool camera = true;
};

// The setters write to the log and the getters give fixed answers, so a value the model has set
// can't be read back here. What the model pushed is seen in the log alone.
struct Mini final : MiniCallViewProtocol {
    Mini(Log& l, Views& v) : log(l), views(v) {}
    HVNDisplayedView* videoView() override { return &views.mini; }
    QString title() override { return {}; }
    void setTitle(const QString& t) override { log.push_back("mini title " + t.toStdString()); }
    bool isOnHoldIndicatorHidden() override { return true; }
    void setIsOnHoldIndicatorHidden(bool h) override {
        // Throws before anything is logged. The hold indicator is the first thing the model sets
        // on a mini window, so with throws on, the whole update ends without a single "mini" line.
        if (throws) {
            throw ZVException(QStringLiteral("ZVEngineException"), QStringLiteral("gone"));
        }
        log.push_back("mini onHoldHidden " + flag(h));
    }
    bool isAudioOnlyIndicatorHidden() override { return true; }
    void setIsAudioOnlyIndicatorHidden(bool h) override {
        log.push_back("mini audioOnlyHidden " + flag(h));
    }
    bool isAudioInputOn() override { return false; }
    void setIsAudioInputOn(bool o) override { log.push_back("mini audioIn " + flag(o)); }
    bool isAudioInputEnabled() override { return false; }
    void setIsAudioInputEnabled(bool e) override {
        log.push_back("mini audioInEnabled " + flag(e));
    }
    bool isAudioOutputOn() override { return false; }
    void setIsAudioOutputOn(bool o) override { log.push_back("mini audioOut " + flag(o)); }
    bool isAudioOutputEnabled() override { return false; }
    void setIsAudioOutputEnabled(bool e) override {
        log.push_back("mini audioOutEnabled " + flag(e));
    }
    bool isVideoOn() override { return false; }
    void setIsVideoOn(bool o) override { log.push_back("mini videoOn " + flag(o)); }
    bool isVideoEnabled() override { return false; }
    void setIsVideoEnabled(bool e) override { log.push_back("mini videoEnabled " + flag(e)); }
    bool isVideoVisible() override { return false; }
    void setIsVideoVisible(bool v) override { log.push_back("mini videoVisible " + flag(v)); }
    QPointF preferredRecordingPanelPosition() override { return {}; }
    Log& log;
    Views& views;
    bool throws = false;
};

// Works like Mini: the setters are logged and the getters answer false whatever was set. The order
// of the lines shows the order in which the model fills the panel.
struct Panel final : SharePanelViewProtocol {
    explicit Panel(Log& l) : log(l) {}
    void setIsAudioInputOn(bool b) override { log.push_back("panel audioIn " + flag(b)); }
    void setIsAudioInputEnabled(bool b) override {
        log.push_back("panel audioInEnabled " + flag(b));
    }
    void setIsAudioOutputOn(bool b) override { log.push_back("panel audioOut " + flag(b)); }
    void setIsAudioOutputEnabled(bool b) override {
        log.push_back("panel audioOutEnabled " + flag(b));
    }
    void setIsVideoOn(bool b) override { log.push_back("panel videoOn " + flag(b)); }
    void setIsVideoEnabled(bool b) override { log.push_back("panel videoEnabled " + flag(b)); }
    void setIsPIPEnabled(bool b) override { log.push_back("panel pipEnabled " + flag(b)); }
    void setIsPIPOn(bool b) override { log.push_back("panel pipOn " + flag(b)); }
    void setIsRecordingEnabled(bool b) override {
        log.push_back("panel recordingEnabled " + flag(b));
    }
    void setIsRecordingOn(bool b) override { log.push_back("panel recordingOn " + flag(b)); }
    bool isAudioInputOn() const override { return false; }
    bool isAudioInputEnabled() const override { return false; }
    bool isAudioOutputOn() const override { return false; }
    bool isAudioOutputEnabled() const override { return false; }
    bool isVideoOn() const override { return false; }
    bool isVideoEnabled() const override { return false; }
    bool isPIPEnabled() const override { return false; }
    bool isPIPOn() const override { return false; }
    bool isRecordingEnabled() const override { return false; }
    bool isRecordingOn() const override { return false; }
    void followWindow(qint64) override {}
    void unfollowWindow() override {}
    Log& log;
};

// Builds a complete model around the fakes, already past its first status report. The member order
// matters: the fakes hold references to log and views, settings needs the directory, and the model
// uses them all. Members are destroyed in reverse, so the model, declared last, goes first while
// everything it points to still exists.
struct Window {
    Window() {
        model.setViewDelegate(view);
        model.setCoordinatorDelegate(coordinator);
        model.setAppSettings(&settings);
        model.setVideoSession(video);
        // Brings the model into the call state most tests begin from. Status 1 is also what the
        // hold test goes back to when the call resumes.
        model.didChangeCallStatus(1, 3);
        // Drops whatever the wiring and the status report wrote, so a test's expectations cover
        // its own steps alone.
        log.clear();
    }
    // Picks the lines that start with the prefix, in their original order. Longer names match too:
    // "view switch" also returns "view switchEnabled 1", which some expectations rely on.
    // Comparing the result with a one-line Log also proves that the line was not written twice.
    Log only(const std::string& prefix) const {
        Log out;
        for (const auto& line : log) {
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        }
        return out;
    }
    Log log;
    Views views;
    QTemporaryDir dir;
    // The file lies in a directory made for this Window, so a layout preference saved by one test
    // can't reach another.
    AppSettings settings{dir.filePath("Orvo.conf")};
    // Time moves when a test calls advance(), so timed work in the model runs without real
    // waiting.
    ManualAppClock clock;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::shared_ptr<Video> video = std::make_shared<Video>(log, views);
    std::shared_ptr<View> view = std::make_shared<View>(log, views);
    std::shared_ptr<Coordinator> coordinator = std::make_shared<Coordinator>(log);
    std::shared_ptr<Services> services = std::make_shared<Services>();
    // The model is given the address of the clock, which is why the clock must stand above it in
    // this struct.
    CallViewModel model{session, &clock, nullptr, services};
};

TEST(CallViewModelVideoLayout, PreviewStateRules) {
    struct Row {
        PreviewState current, requested, stored;
    };
    // An automatic request never overrides UserOff, and AutoOn doesn't replace UserOn either.
    // AutoOff does replace UserOn: with the user's preview on, a request for AutoOff is stored as
    // AutoOff, so the user's choice is forgotten. A request from the user is stored in both rows
    // that make one.
    const Row rows[] = {
        {PreviewStateAutoOff, PreviewStateAutoOn, PreviewStateAutoOn},
        {PreviewStateAutoOn, PreviewStateAutoOff, PreviewStateAutoOff},
        {PreviewStateUserOn, PreviewStateAutoOff, PreviewStateAutoOff},
        {PreviewStateUserOff, PreviewStateAutoOff, PreviewStateUserOff},
        {PreviewStateUserOff, PreviewStateAutoOn, PreviewStateUserOff},
        {PreviewStateUserOn, PreviewStateAutoOn, PreviewStateUserOn},
        {PreviewStateUserOff, PreviewStateUserOn, PreviewStateUserOn},
        {PreviewStateAutoOn, PreviewStateUserOff, PreviewStateUserOff},
    };
    for (const Row& r : rows) {
        // A new model for each row, since the stored state depends on the state before it and
        // would otherwise carry over from the last row.
        Window w;
        w.model.setPreviewState(r.current);
        w.model.setPreviewState(r.requested);
        EXPECT_EQ(w.model.previewState(), r.stored) << r.current << " -> " << r.requested;
    }
}

// The preview view, the view's preview-on and picture-in-picture flags, and
// the self-view button for each kind of call.
TEST(CallViewModelVideoLayout, PreviewDecisions) {
    // The upper fields are what the call looks like, the lower ones what must come out. preview is
    // the surface the model chose, previewOn the full line the view gets, and pipEnabled the state
    // of the self-view button.
    struct Row {
        const char* name;
        bool conference, receiving, sending, audioOnly, presentationOnly, presentation;
        PreviewState state;
        std::string preview, previewOn;
        bool pipEnabled;
    };
    // The outputs don't move together. In "conference not sending" the view is told preview on,
    // yet no surface is chosen and the button is disabled. In "audio only conference" it is the
    // other way round: the pip surface is chosen while the view is told preview off. A change that
    // derives one of these from another will break such rows.
    const Row rows[] = {
        {"p2p self view", false, true, true, false, false, false, PreviewStateAutoOn, "pip",
         "view previewOn 1 pip 0", true},
        {"conference self view", true, true, true, false, false, false, PreviewStateUserOn, "pip",
         "view previewOn 1 pip 0", true},
        {"conference presentation", true, true, true, false, false, true, PreviewStateAutoOn,
         "none", "view previewOn 1 pip 1", true},
        {"conference not sending", true, true, false, false, false, false, PreviewStateAutoOn,
         "none", "view previewOn 1 pip 0", false},
        {"presentation with remote video", false, true, true, false, false, true,
         PreviewStateAutoOn, "none", "view previewOn 1 pip 1", true},
        {"user off", false, true, true, false, false, false, PreviewStateUserOff, "none",
         "view previewOn 0 pip 0", true},
        {"user off, presentation with video", false, true, true, false, false, true,
         PreviewStateUserOff, "none", "view previewOn 0 pip 1", true},
        {"user off conference presentation", true, true, true, false, false, true,
         PreviewStateUserOff, "none", "view previewOn 0 pip 1", true},
        {"presentation only", false, false, false, false, true, true, PreviewStateUserOn, "none",
         "view previewOn 0 pip 0", true},
        {"audio only conference", true, false, true, true, false, false, PreviewStateUserOn, "pip",
         "view previewOn 0 pip 0", false},
        {"nothing flows", false, false, false, false, false, false, PreviewStateUserOn, "none",
         "view previewOn 0 pip 1", false},
    };
    for (const Row& r : rows) {
        Window w;
        // The session and video are set directly, which the model isn't told about. The
        // updateViewVideoState call below is what makes it read them.
        w.session->conference = r.conference;
        w.session->receiving = r.receiving;
        w.video->sending = r.sending;
        w.session->audioOnly = r.audioOnly;
        w.session->presentationOnly = r.presentationOnly;
        w.model.updateViewVideoState(r.state, r.presentation);
        EXPECT_EQ(w.views.name(w.model.currentPreviewView()), r.preview) << r.name;
        // The one-line Log requires exactly one report per update, so a second, corrected report
        // would fail as well.
        EXPECT_EQ(w.only("view previewOn"), Log{r.previewOn}) << r.name;
        EXPECT_EQ(w.only("view selfViewEnabled"), Log{"view selfViewEnabled " + flag(r.pipEnabled)})
            << r.name;
        // The button state pushed to the view and the one the model returns when asked must agree.
        EXPECT_EQ(w.model.isPIPEnabled(), r.pipEnabled) << r.name;
    }
}

TEST(CallViewModelVideoLayout, AutomaticStateFollowsWhatIsShown) {
    Window w;
    w.session->receiving = false;
    w.video->sending = false;
    // AutoOn is asked for, but with no video received or sent there is nothing to preview. The
    // model ends in AutoOff, so the stored state tells what is shown rather than what was
    // requested.
    w.model.updateViewVideoState(PreviewStateAutoOn, false);
    EXPECT_EQ(w.model.previewState(), PreviewStateAutoOff);
    EXPECT_EQ(w.model.currentPreviewView(), nullptr);
}

TEST(CallViewModelVideoLayout, UserOffSurvivesTheCameraComingBack) {
    Window w;
    w.session->receiving = true;
    w.model.videoInputDidUpdate();
    // The self view has to be up first, since the button press below is meant to switch it off.
    ASSERT_EQ(w.model.currentPreviewView(), &w.views.pip);
    w.model.didPressSelfViewButton();
    EXPECT_EQ(w.model.previewState(), PreviewStateUserOff);
    // Muting and unmuting makes the model run its automatic off and on. UserOff must outlast both,
    // as in the UserOff rows of PreviewStateRules.
    w.session->videoMuted = true;
    w.model.videoInputDidUpdate();
    w.session->videoMuted = false;
    w.log.clear();
    w.model.videoInputDidUpdate();
    EXPECT_EQ(w.model.previewState(), PreviewStateUserOff);
    EXPECT_EQ(w.model.currentPreviewView(), nullptr);
    EXPECT_EQ(w.only("view previewOn"), Log{"view previewOn 0 pip 0"});
    // The video button does come back on: the camera is sending again, and just the self view
    // stays hidden.
    EXPECT_EQ(w.only("view videoOn"), Log{"view videoOn 1"});
}

TEST(CallViewModelVideoLayout, MutingTheCameraTurnsTheUsersPreviewAutomatic) {
    Window w;
    w.session->receiving = true;
    // Sets the state without attaching a surface, which is why the full log below has no
    // "removePreview" line.
    w.model.setPreviewState(PreviewStateUserOn);
    w.session->videoMuted = true;
    w.model.videoInputDidUpdate();
    // Muting requests AutoOff, which replaces UserOn. From then on the preview is automatic, so
    // unmuting leads to AutoOn and not back to UserOn.
    EXPECT_EQ(w.model.previewState(), PreviewStateAutoOff);
    EXPECT_FALSE(w.model.isVideoInputOn());
    // Compared as a whole, so the order counts: the preview flags, then the self-view button, then
    // the video button.
    EXPECT_EQ(w.log, (Log{"view previewOn 0 pip 0", "view selfViewEnabled 1", "view videoOn 0"}));
    w.session->videoMuted = false;
    w.model.videoInputDidUpdate();
    EXPECT_EQ(w.model.previewState(), PreviewStateAutoOn);
    EXPECT_EQ(w.model.currentPreviewView(), &w.views.pip);
}

TEST(CallViewModelVideoLayout, VideoInputOffWithoutCameraAccessOrSending) {
    struct Row {
        bool camera, audioOnly, sending, muted, on;
    };
    // The first row is the case where video is on; each further row changes one condition. Camera
    // access, a call that isn't audio only, sending and an unmuted camera are all needed, and
    // losing any one turns video input off.
    const Row rows[] = {{true, false, true, false, true},
                        {false, false, true, false, false},
                        {true, true, true, false, false},
                        {true, false, false, false, false},
                        {true, false, true, true, false}};
    for (const Row& r : rows) {
        Window w;
        w.services->camera = r.camera;
        w.session->audioOnly = r.audioOnly;
        w.video->sending = r.sending;
        w.session->videoMuted = r.muted;
        Panel panel(w.log);
        w.model.setSharePanelView(&panel);
        // Attaching the panel already fills it with the current state. Clearing here leaves just
        // the line that videoInputDidUpdate causes.
        w.log.clear();
        w.model.videoInputDidUpdate();
        EXPECT_EQ(w.model.isVideoInputOn(), r.on);
        EXPECT_EQ(w.only("panel videoOn"), Log{"panel videoOn " + flag(r.on)});
        // The panel is declared after the Window and so destroyed before it. Detaching it keeps
        // the model from holding a pointer to a dead object.
        w.model.setSharePanelView(nullptr);
    }
}

TEST(CallViewModelVideoLayout, PreviewViewMovesOnTheEngine) {
    Window w;
    w.model.setPreviewView(&w.views.pip);
    // Setting the same surface again must not reach the engine; the log below has one "addPreview
    // pip" for the two calls.
    w.model.setPreviewView(&w.views.pip);
    w.model.setPreviewView(&w.views.primary);
    w.model.disconnectVideoViews();
    // On a move the old preview is removed before the new one is added, so the engine never has
    // two at once. Disconnecting removes the preview first and then clears both the call and the
    // presentation surface.
    EXPECT_EQ(w.log, (Log{"addPreview pip", "removePreview pip", "addPreview primary",
                          "removePreview primary", "callView none", "presentationView none"}));
}

TEST(CallViewModelVideoLayout, PipSizeFollowsTheAspectRatio) {
    Window w;
    // The height stays at 120 and the width follows the shape: 120 * 4 / 3 = 160 here, and 120 *
    // 16 / 9 = 213.3, cut to 213, for aspect 1 below.
    EXPECT_EQ(w.model.pipViewSize(), QSize(160, 120));
    w.video->aspect = 1;
    EXPECT_EQ(w.model.pipViewSize(), QSize(213, 120));
}

// Side by side and switch: where the remote video and the presentation go.
TEST(CallViewModelVideoLayout, PresentationArrangements) {
    struct Row {
        bool dual, switched;
        std::string call, presentation, zoom;
    };
    // The zoom value goes with the place of the presentation: 1 when it has the primary view, 2
    // when it has the secondary view and 0 when it is in pip. Side by side uses primary and
    // secondary; otherwise the smaller picture takes pip. Switching swaps the two streams in both
    // modes.
    const Row rows[] = {{true, true, "secondary", "primary", "view zoom 1"},
                        {true, false, "primary", "secondary", "view zoom 2"},
                        {false, true, "primary", "pip", "view zoom 0"},
                        {false, false, "pip", "primary", "view zoom 1"}};
    for (const Row& r : rows) {
        Window w;
        w.session->receiving = true;
        w.session->incomingActive = true;
        // A new presentation starts with neither mode on, so the last row presses no button and
        // shows the starting arrangement: presentation in primary, remote video in pip.
        w.model.didStartIncomingPresentation();
        if (r.dual)
            w.model.didPressSideBySideButton(true);
        if (r.switched)
            w.model.didPressSwitchScreenButton();
        EXPECT_EQ(w.views.name(w.video->call), r.call) << r.dual << r.switched;
        EXPECT_EQ(w.views.name(w.video->presentation), r.presentation) << r.dual << r.switched;
        // Starting the presentation and each button press may report again, so the last line is
        // the one that counts.
        EXPECT_EQ(w.only("view zoom").back(), r.zoom) << r.dual << r.switched;
        EXPECT_EQ(w.only("view dual").back(), "view dual " + flag(r.dual));
        if (r.dual) {
            // Side by side shows no self view, even though neither stream occupies the pip
            // surface.
            EXPECT_EQ(w.model.currentPreviewView(), nullptr);
        }
    }
}

TEST(CallViewModelVideoLayout, PresentationWithoutRemoteVideoTakesThePrimaryView) {
    Window w;
    w.session->receiving = false;
    w.session->incomingActive = true;
    w.model.didStartIncomingPresentation();
    // With a presentation to show, the notice about the remote camera being off has to go away.
    EXPECT_EQ(w.only("view hideCameraOff"), Log{"view hideCameraOff"});
    // The prefix also catches the "Enabled" line. Side by side is reset to off and its button
    // stays available, although there is no remote video to put beside the presentation yet.
    EXPECT_EQ(w.only("view sideBySide"), (Log{"view sideBySide 0", "view sideBySideEnabled 1"}));
    EXPECT_EQ(w.only("view switch"),
              (Log{"view switch 0", "view switch 0", "view switchEnabled 1"}));
    EXPECT_EQ(w.video->presentation, &w.views.primary);
    // No remote video needs the pip surface, so the self view can keep it while the presentation
    // fills the primary view.
    EXPECT_EQ(w.model.currentPreviewView(), &w.views.pip);
    EXPECT_TRUE(w.model.isIncomingPresentationOn());
    EXPECT_FALSE(w.model.isDualVideoOn());
    EXPECT_FALSE(w.model.isSwitchScreenOn());
}

TEST(CallViewModelVideoLayout, PresentationStopsGiveThePrimaryViewBack) {
    Window w;
    w.session->receiving = true;
    w.session->audioOnly = true;
    w.model.videoInputDidUpdate();
    w.model.didStartIncomingPresentation();
    // In an audio-only call there is no remote picture to set next to the presentation, so the
    // button is disabled.
    EXPECT_EQ(w.only("view sideBySideEnabled"), Log{"view sideBySideEnabled 0"});
    w.log.clear();
    w.model.didStopIncomingPresentation();
    // The presentation had covered the audio-only notice, and stopping it has to bring the notice
    // back, since the call itself is still audio only.
    EXPECT_EQ(w.only("view showAudioOnly"), Log{"view showAudioOnly"});
    EXPECT_EQ(w.video->call, &w.views.primary);
    // The presentation surface is cleared rather than left on the primary view, which the call now
    // has again.
    EXPECT_EQ(w.video->presentation, nullptr);
    EXPECT_EQ(w.only("view dual"), Log{"view dual 0"});
    EXPECT_FALSE(w.model.isIncomingPresentationOn());
}

TEST(CallViewModelVideoLayout, PresentationOnlyCallTellsTheMiniWindow) {
    Window w;
    w.session->presentationOnly = true;
    w.model.didStartIncomingPresentation();
    // The coordinator is asked to check the mini window both when the presentation starts and when
    // it stops, because in this kind of call the presentation is the only picture there is.
    EXPECT_EQ(w.only("coordinator"), Log{"coordinator checkMini 0"});
    EXPECT_EQ(w.only("view hidePresentationOnly"), Log{"view hidePresentationOnly"});
    w.log.clear();
    w.model.didStopIncomingPresentation();
    EXPECT_EQ(w.only("view showPresentationOnly"), Log{"view showPresentationOnly 1"});
    EXPECT_EQ(w.only("coordinator"), Log{"coordinator checkMini 0"});
}

TEST(CallViewModelVideoLayout, OutgoingPresentationTellsTheCoordinator) {
    Window w;
    // Sharing is started by the controller first; its own lines are cleared so that the next check
    // covers the outgoing presentation alone.
    w.model.screenSharingControllerDidStartSharing(nullptr);
    w.log.clear();
    w.model.didStartOutgoingPresentation();
    // The main window is dealt with before the mini window is checked, and the share panel comes
    // last. Continuing a paused share repeats the same three requests.
    EXPECT_EQ(w.log, (Log{"coordinator hideMain 1", "coordinator checkMini 1",
                          "coordinator checkSharePanel"}));
    w.log.clear();
    w.model.screenSharingControllerDidContinueSharing(nullptr);
    EXPECT_EQ(w.log, (Log{"coordinator hideMain 1", "coordinator checkMini 1",
                          "coordinator checkSharePanel"}));
    w.log.clear();
    w.model.didStopOutgoingPresentation();
    // Stopping sends no "hideMain 0". Here the model asks for the mini window and panel checks and
    // nothing else.
    EXPECT_EQ(w.log, (Log{"coordinator checkMini 0", "coordinator checkSharePanel"}));
}

// The call window's origin against the main screen (0, 0, 1920 x 1080).
TEST(CallViewModelVideoLayout, ScreenEdges) {
    struct Row {
        QPoint origin;
        bool mini, main;
    };
    // Only the origin decides, not how much of the window is visible: at (1919, 1079) nearly all
    // of the 800x600 window is off screen and both answers are still true. The far edges differ by
    // one pixel. The mini window accepts x = 1920 and y = 1080, the main window doesn't, and
    // beyond that both are false. QRect::right() would give 1919 for this screen, so it can't
    // stand in for the 1920 limit.
    const Row rows[] = {{{100, 100}, true, true},    {{0, 0}, true, true},
                        {{1920, 500}, true, false},  {{500, 1080}, true, false},
                        {{1919, 1079}, true, true},  {{-1, 500}, false, false},
                        {{1921, 500}, false, false}, {{500, 1081}, false, false}};
    for (const Row& r : rows) {
        Window w;
        w.video->window = QRect(r.origin, QSize(800, 600));
        w.model.screenSharingControllerDidStartSharing(nullptr);
        // Confirms that the origin under test is the one the model works with before its two
        // answers are compared.
        EXPECT_EQ(w.model.callViewCordinatesOnScreen().topLeft(), r.origin);
        EXPECT_EQ(w.model.shouldShowMiniCallWindow(), r.mini)
            << r.origin.x() << "," << r.origin.y();
        EXPECT_EQ(w.model.shouldShowMainCallWindow(), r.main)
            << r.origin.x() << "," << r.origin.y();
    }
}

TEST(CallViewModelVideoLayout, NoWindowsOutsideAnActiveCall) {
    Window w;
    // Status 5 replaces the status 1 reported by the Window constructor. The session fields are
    // left alone, so the answers below follow from the reported status.
    w.model.didChangeCallStatus(5, 3);
    EXPECT_FALSE(w.model.shouldShowMiniCallWindow());
    EXPECT_FALSE(w.model.shouldShowMainCallWindow());
}

TEST(CallViewModelVideoLayout, LayoutNames) {
    // These numbers are also the layout button tags and the values in the "view layout" lines, so
    // renumbering them would affect the view as well.
    const std::pair<int, const char*> rows[] = {{1, "AUTO"},
                                                {2, "SINGLE"},
                                                {3, "TWO_BY_TWO"},
                                                {4, "ONE_PLUS_FIVE"},
                                                {5, "ONE_WITH_THREE_BELOW"},
                                                {6, "GRID"}};
    for (const auto& [state, name] : rows) {
        EXPECT_EQ(CallViewModel::layoutNameFromLayoutState(state), QString::fromLatin1(name));
        EXPECT_EQ(CallViewModel::layoutStateFromLayoutName(QString::fromLatin1(name)), state);
    }
    // A number outside 1 to 6 has no name, and the caller gets nullopt instead of a default.
    EXPECT_EQ(CallViewModel::layoutNameFromLayoutState(0), std::nullopt);
    EXPECT_EQ(CallViewModel::layoutNameFromLayoutState(7), std::nullopt);
    for (const std::optional<QString>& other :
         {std::optional<QString>(), std::optional<QString>(QString()),
          std::optional<QString>(QStringLiteral("grid")),
          std::optional<QString>(QStringLiteral("X"))}) {
        // The other direction has no failure result. A missing, unknown or differently cased name
        // gives Auto, so "grid" is not accepted as GRID.
        EXPECT_EQ(CallViewModel::layoutStateFromLayoutName(other), LayoutStateAuto);
    }
}

TEST(CallViewModelVideoLayout, AllowedLayouts) {
    struct Row {
        QStringList supported;
        std::string allowed;
    };
    // Tag 1, the automatic layout, is added as soon as one supported name is recognised: GRID
    // gives 1 and 6. Unknown names are skipped, and if none is left the set is empty and doesn't
    // contain 1 either.
    const Row rows[] = {{{"GRID"}, "view allowed 1 6"},
                        {{"SPEAKER", "FILMSTRIP"}, "view allowed"},
                        {{}, "view allowed"},
                        {{"SINGLE", "TWO_BY_TWO", "bogus"}, "view allowed 1 2 3"}};
    for (const Row& r : rows) {
        Window w;
        w.video->layouts = r.supported;
        // The model learns of new layouts through the notification centre and handles the post
        // before it returns, so the log can be checked right away.
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kZVConferenceVideoLayoutsUpdatedNotification), nullptr, {});
        EXPECT_EQ(w.only("view allowed"), Log{r.allowed}) << r.supported.join(',').toStdString();
    }
}

TEST(CallViewModelVideoLayout, ConferenceLayoutFollowsTheCall) {
    Window w;
    for (const auto& [reported, shown] :
         {std::pair{"GRID", "view layout 6"}, std::pair{"NOT_A_LAYOUT", "view layout 1"},
          std::pair{"", "view layout 1"}}) {
        w.video->layout = QString::fromLatin1(reported);
        w.log.clear();
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kZVConferenceParticipantVideoLayoutChangedNotification), nullptr,
            {});
        // The whole log is compared, so showing a layout reported by the call must not send a
        // modifyVideoLayout back to it. NOT_A_LAYOUT is shown as layout 1, the automatic one.
        EXPECT_EQ(w.log, Log{shown}) << reported;
    }
    w.log.clear();
    w.model.didPressLayoutButton(LayoutStateTwoByTwo);
    // The request goes to the call first, and the view is then updated without waiting for the
    // call to confirm.
    EXPECT_EQ(w.log, (Log{"modifyVideoLayout TWO_BY_TWO", "view layout 3"}));
    // The choice is saved under the layout's name, not its number.
    EXPECT_EQ(w.settings.preferredVideoLayout(), QStringLiteral("TWO_BY_TWO"));
}

TEST(CallViewModelVideoLayout, LayoutTooltips) {
    // The expected texts come from the English catalog, so it must be installed before the
    // tooltips are asked for and stay alive until the end of the test.
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Window w;
    EXPECT_EQ(w.model.layoutButtonTooltipForLayout(LayoutStateGrid),
              QStringLiteral("Gallery View"));
    EXPECT_EQ(w.model.layoutButtonTooltipForLayout(LayoutStateAuto),
              QStringLiteral("Speaker View"));
    // isNull() is stricter than isEmpty(): a layout without a tooltip gives a null string, not an
    // empty one.
    EXPECT_TRUE(w.model.layoutButtonTooltipForLayout(LayoutStateSingle).isNull());
}

TEST(CallViewModelVideoLayout, MiniWindowFollowsTheCall) {
    struct Row {
        const char* name;
        bool audioOnly, presentationOnly;
        Log mini;
    };
    // A new mini window gets its whole state at once, in this order. A presentation-only call
    // additionally disables audio input and output and hides the video, where the other two kinds
    // leave the audio controls' enabled state untouched.
    const Row rows[] = {
        {"video call",
         false,
         false,
         {"mini onHoldHidden 1", "mini audioOnlyHidden 1", "mini audioOnlyHidden 1",
          "mini audioIn 1", "mini audioOut 1", "mini videoEnabled 1", "mini videoVisible 1",
          "mini videoOn 0", "mini title Orvo"}},
        {"audio only",
         true,
         false,
         {"mini onHoldHidden 1", "mini audioOnlyHidden 0", "mini audioOnlyHidden 0",
          "mini audioIn 1", "mini audioOut 1", "mini videoEnabled 1", "mini videoVisible 1",
          "mini videoOn 0", "mini title Orvo"}},
        {"presentation only",
         false,
         true,
         {"mini onHoldHidden 1", "mini audioOnlyHidden 1", "mini audioOnlyHidden 1",
          "mini audioIn 1", "mini audioInEnabled 0", "mini audioOut 1", "mini audioOutEnabled 0",
          "mini videoOn 1", "mini videoEnabled 0", "mini videoVisible 0", "mini title Orvo"}},
    };
    for (const Row& r : rows) {
        Window w;
        w.session->audioOnly = r.audioOnly;
        w.session->presentationOnly = r.presentationOnly;
        Mini mini(w.log, w.views);
        w.model.setMinituarizedWithView(&mini);
        // The prefix leaves out "callView mini", which starts with another word; the surface is
        // checked separately below.
        EXPECT_EQ(w.only("mini"), r.mini) << r.name;
        // In an audio-only call the mini window's surface is not given to the engine, as there is
        // no remote video to draw on it.
        EXPECT_EQ(w.views.name(w.video->call), r.audioOnly ? "none" : "mini") << r.name;
        // Mini is destroyed before the Window, so the model has to let go of it first.
        w.model.setMinituarizedWithView(nullptr);
    }
}

TEST(CallViewModelVideoLayout, MiniWindowOnHoldAndBack) {
    Window w;
    w.session->receiving = true;
    w.model.didChangeCallStatus(5, 3);
    Mini mini(w.log, w.views);
    w.model.setMinituarizedWithView(&mini);
    // The flag says hidden, so 0 means that the hold indicator is showing.
    EXPECT_EQ(w.only("mini onHold"), Log{"mini onHoldHidden 0"});
    EXPECT_EQ(w.video->call, nullptr);
    w.model.setMinituarizedWithView(nullptr);
    // Closing the mini window during hold must not put the video back in the main window; the
    // surface stays detached until the call resumes.
    EXPECT_EQ(w.video->call, nullptr);
    w.model.didChangeCallStatus(1, 3);
    w.model.setMinituarizedWithView(&mini);
    EXPECT_EQ(w.video->call, &w.views.mini);
    w.model.setMinituarizedWithView(nullptr);
    // Once the call is running again, closing the mini window returns the remote video to the
    // primary view.
    EXPECT_EQ(w.video->call, &w.views.primary);
}

TEST(CallViewModelVideoLayout, MiniWindowShowsTheIncomingPresentation) {
    Window w;
    w.session->receiving = true;
    w.session->incomingActive = true;
    w.model.didStartIncomingPresentation();
    Mini mini(w.log, w.views);
    w.model.setMinituarizedWithView(&mini);
    // While a presentation is coming in, the mini window shows it in place of the remote video.
    EXPECT_EQ(w.video->presentation, &w.views.mini);
    w.model.setMinituarizedWithView(nullptr);
    // The main window gets back the arrangement it had before: remote video in pip and the
    // presentation in primary, as in the last row of PresentationArrangements.
    EXPECT_EQ(w.video->call, &w.views.pip);
    EXPECT_EQ(w.video->presentation, &w.views.primary);
    w.model.setHiddenMinicallWindow(&mini);
    // Unlike setMinituarizedWithView above, setting the hidden mini window puts the remote video,
    // not the presentation, on its surface.
    EXPECT_EQ(w.video->call, &w.views.mini);
}

TEST(CallViewModelVideoLayout, SharePanelFollowsTheCall) {
    struct Row {
        bool presentationOnly;
        Log panel;
    };
    // For a presentation-only call the controls are switched off, yet "recordingOn 1" stays:
    // whether a recording runs is reported apart from whether the button may be used.
    const Row rows[] = {
        {false,
         {"panel audioIn 1", "panel audioOut 1", "panel videoEnabled 1", "panel videoOn 0",
          "panel pipEnabled 1", "panel pipOn 1", "panel recordingEnabled 1",
          "panel recordingOn 1"}},
        {true,
         {"panel audioIn 1", "panel audioInEnabled 0", "panel audioOut 1",
          "panel audioOutEnabled 0", "panel videoOn 0", "panel videoEnabled 0", "panel pipOn 0",
          "panel pipEnabled 0", "panel recordingEnabled 0", "panel recordingOn 1"}},
    };
    for (const Row& r : rows) {
        Window w;
        w.session->receiving = true;
        w.session->recordingStarted = true;
        // Done while the call is still an ordinary one, so the self view is on. The second row
        // then shows that presentationOnly, set afterwards, forces "pipOn 0" over that stored
        // state.
        w.model.updateViewVideoState(PreviewStateUserOn, false);
        w.session->presentationOnly = r.presentationOnly;
        Panel panel(w.log);
        w.log.clear();
        w.model.setSharePanelView(&panel);
        // Attaching the same panel twice must fill it once; a repeated update would double the
        // lines.
        w.model.setSharePanelView(&panel);
        EXPECT_EQ(w.log, r.panel) << r.presentationOnly;
        w.model.setSharePanelView(nullptr);
    }
}

TEST(CallViewModelVideoLayout, ClicksOnlyOnTheCallView) {
    Window w;
    w.views.primary.resize(640, 360);
    w.views.secondary.resize(320, 180);
    // Assigned directly instead of through setCallView, so the log stays empty until the click.
    w.video->call = &w.views.primary;
    w.model.didClickOnVideoAtPosition(QPointF(10.9, 20.2), &w.views.secondary);
    w.model.didClickOnVideoAtPosition(QPointF(10.9, 20.2), &w.views.primary);
    // The click on the secondary view leaves no line because that view doesn't hold the call.
    // Coordinates are cut, not rounded, so 10.9 becomes 10, and the view's size goes along so that
    // the engine can scale the position.
    EXPECT_EQ(w.log, Log{"click 10 20 640 360"});
}

TEST(CallViewModelVideoLayout, AfterTheSessionEndsNoPreview) {
    Window w;
    w.session->receiving = true;
    // A second model with no session shares the Window's view and video, so its reports land in
    // the same log. It is declared after the Window and destroyed before it.
    CallViewModel model{nullptr, &w.clock, nullptr, w.services};
    model.setViewDelegate(w.view);
    model.setVideoSession(w.video);
    model.updateViewVideoState(PreviewStateUserOn, true);
    EXPECT_EQ(model.currentPreviewView(), nullptr);
    // Without a session the requested UserOn and the presentation flag have no effect: the view is
    // told that both are off.
    EXPECT_EQ(w.only("view previewOn"), Log{"view previewOn 0 pip 0"});
    EXPECT_TRUE(model.availableLayoutStates().isEmpty());
    EXPECT_FALSE(model.shouldShowMiniCallWindow());
}

TEST(CallViewModelVideoLayout, FailingMiniWindowKeepsTheStoredView) {
    Window w;
    Mini mini(w.log, w.views);
    mini.throws = true;
    // The exception must not leave this call, or the test would end here.
    w.model.setMinituarizedWithView(&mini);
    EXPECT_TRUE(w.only("mini").empty());
    mini.throws = false;
    // The model kept the view although the update failed, so this call counts as no change and
    // writes nothing, even though the mini window works again.
    w.model.setMinituarizedWithView(&mini);
    EXPECT_TRUE(w.only("mini").empty());
    // Detaching first makes the next call a real change, and the full update runs through to the
    // title.
    w.model.setMinituarizedWithView(nullptr);
    w.model.setMinituarizedWithView(&mini);
    EXPECT_FALSE(w.only("mini title").empty());
}

TEST(CallViewModelVideoLayout, ControllerVideoWithoutACallAnswersNothing) {
    // With no call behind it, the session must accept the setters quietly and answer with empty or
    // zero values. The surface set here isn't remembered: callView() stays null.
    const auto video = CallViewModel::makeVideoSession(nullptr, nullptr);
    HVNDisplayedView surface;
    video->setCallView(&surface);
    video->addPreview(&surface);
    EXPECT_FALSE(video->isSendingVideo());
    EXPECT_EQ(video->callView(), nullptr);
    EXPECT_TRUE(video->supportedVideoLayouts().isEmpty());
    EXPECT_TRUE(video->videoLayout().isEmpty());
    EXPECT_EQ(video->aspectRatio(), 0);
    EXPECT_EQ(video->callViewWindowFrameOnScreen(), QRect());
}

// An established call puts the remote video in the primary view and the
// camera in the self view.
TEST(CallViewModelVideoLayout, EstablishedCallConnectsTheViews) {
    Window w;
    w.session->receiving = true;
    w.model.didChangeCallStatus(1, kCallStateEstablished);
    // Lets a second of the model's timed work run before checking. The one-line logs below then
    // also show that nothing was attached twice in that time.
    w.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(w.only("callView"), Log{"callView primary"});
    EXPECT_EQ(w.only("addPreview"), Log{"addPreview pip"});
    EXPECT_EQ(w.model.currentPreviewView(), &w.views.pip);
}

// The video button and the self view follow what the call sends when that
// changes after the call was established: the engine starts or stops our
// video without another call state report.
TEST(CallViewModelVideoLayout, VideoButtonAndSelfViewFollowTheSendingState) {
    // One moment of the call: what is sent, and what the button and self view must show for it. A
    // null preview doubles as the expectation that video input is off.
    struct Step {
        bool sending, muted;
        std::string videoOn;
        QWidget* preview;
    };
    Window w;
    // Video counts as on when it is sent and not muted. The steps go through both ways of losing
    // it, muting and the engine stopping, and come back from mute in between.
    const Step steps[] = {{false, false, "view videoOn 0", nullptr},
                          {true, false, "view videoOn 1", &w.views.pip},
                          {true, true, "view videoOn 0", nullptr},
                          {true, false, "view videoOn 1", &w.views.pip},
                          {false, false, "view videoOn 0", nullptr}};
    w.session->receiving = true;
    w.video->sending = false;
    w.model.didChangeCallStatus(1, kCallStateEstablished);
    for (const Step& step : steps) {
        SCOPED_TRACE(flag(step.sending) + flag(step.muted));
        // The fields change without any call to the model, so it has to notice by itself when the
        // clock moves.
        w.video->sending = step.sending;
        w.session->videoMuted = step.muted;
        w.log.clear();
        // One second of manual time is enough for the model to see the change and report it once.
        w.clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(w.only("view videoOn"), Log{step.videoOn});
        EXPECT_EQ(w.model.isVideoInputOn(), step.preview != nullptr);
        EXPECT_EQ(w.model.currentPreviewView(), step.preview);
        // Nothing more while nothing changes.
        w.log.clear();
        // Three more seconds pass without a line, so the model reports changes and not every look
        // it takes.
        w.clock.advance(std::chrono::seconds(3));
        EXPECT_EQ(w.only("view videoOn"), Log{});
    }
}

// The hang-up hands every surface back to the engine.
TEST(CallViewModelVideoLayout, HangupDisconnectsTheViews) {
    Window w;
    w.session->receiving = true;
    w.model.videoInputDidUpdate();
    ASSERT_EQ(w.model.currentPreviewView(), &w.views.pip);
    w.log.clear();
    w.model.forceHangup();
    // Each surface must be released exactly once. The widgets belong to the window, and the engine
    // must not keep drawing on them after the call.
    EXPECT_EQ(w.only("removePreview"), Log{"removePreview pip"});
    EXPECT_EQ(w.only("callView"), Log{"callView none"});
    EXPECT_EQ(w.only("presentationView"), Log{"presentationView none"});
    EXPECT_EQ(w.model.currentPreviewView(), nullptr);
}

// The window lays the self view out at the camera's shape when it loads.
TEST(CallViewModelVideoLayout, LoadedViewGetsTheSelfViewSize) {
    // The sizes are those of PipSizeFollowsTheAspectRatio, here as the view receives them, in a
    // single report on loading.
    for (const auto& [aspect, size] : {std::pair{0, "160x120"}, std::pair{1, "213x120"}}) {
        Window w;
        w.video->aspect = aspect;
        w.model.didLoadView();
        EXPECT_EQ(w.only("view pipSize"), Log{std::string("view pipSize ") + size});
    }
}

}  // namespace
}  // namespace orvo
