/*
 * Drives HardwareHandler through its state machine and checks the order of its hooks, the states
 * it reports to the endpoint, its log lines and its errors. A recording subclass notes each
 * overridable step and can be told to fail or defer, while fake endpoint and call objects collect
 * what the handler tells them. The handler is created, used and destroyed on the dispatcher, so
 * test bodies pass lambdas to OnDispatcher. Most tests first call ReadyWithCall, which reaches
 * HardwareReady with a bound call and empties the records, and then compare complete lists, so an
 * extra or missing step fails as surely as a wrong one.
 */
#include "MediaEngineLib/HardwareHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CallFakes.h"
#include "DispatcherFixture.h"
#include "EndpointFakes.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/TextChannel.h"
#include "FilterGraphs/VideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "LogCapture.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Session.h"
#include "zor/sip/PointCall.h"

namespace {

using State = HardwareHandler::State;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;

// Shared by the handler and the LogCapture objects in the tests; the two must match for the
// captured lines to be found.
constexpr const char* kName = "test.hwhandler";

// Records every hook it passes through, then defers to the base.
class RecordingHandler : public HardwareHandler {
public:
    RecordingHandler()
        : HardwareHandler(kName, zor::base::SettingsIO::CreateDummySettingsIO("hw")) {}

    // When false, MediaInit runs its hooks before it returns; when true, it only enters
    // MediaInitializing and the hooks run later from the dispatcher queue.
    bool IsMediaInitDeferred() const override { return deferred; }
    // Answers from hardwareResult alone, with no base call. The reinit flag goes into the recorded
    // text so that tests can tell a first start from a restart.
    KDTError OnHardwareInit(bool reinit) override {
        hooks.push_back(reinit ? "OnHardwareInit(reinit)" : "OnHardwareInit");
        return hardwareResult;
    }
    KDTError on_pre_mediainit() override {
        hooks.push_back("on_pre_mediainit");
        return HardwareHandler::on_pre_mediainit();
    }
    // The overloads differ only in channel type and label; Init does the shared work. The
    // qualified base name in the lambda is essential: an unqualified call would dispatch back to
    // this override and recurse without end.
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& c) override {
        return Init("init audio", [&] { return HardwareHandler::on_init_channel(c); });
    }
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& c) override {
        return Init("init video", [&] { return HardwareHandler::on_init_channel(c); });
    }
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::PresentationChannel>& c) override {
        return Init("init presentation", [&] { return HardwareHandler::on_init_channel(c); });
    }
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& c) override {
        return Init("init fecc", [&] { return HardwareHandler::on_init_channel(c); });
    }
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::TextChannel>& c) override {
        return Init("init text", [&] { return HardwareHandler::on_init_channel(c); });
    }
    void on_post_mediainit() override {
        hooks.push_back("on_post_mediainit");
        HardwareHandler::on_post_mediainit();
    }
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& c,
                           std::uint32_t o) override {
        Deinit("deinit audio", o);
        HardwareHandler::on_deinit_channel(c, o);
    }
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                           std::uint32_t o) override {
        Deinit("deinit video", o);
        HardwareHandler::on_deinit_channel(c, o);
    }
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::PresentationChannel>& c,
                           std::uint32_t o) override {
        Deinit("deinit presentation", o);
        HardwareHandler::on_deinit_channel(c, o);
    }
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& c,
                           std::uint32_t o) override {
        Deinit("deinit fecc", o);
        HardwareHandler::on_deinit_channel(c, o);
    }
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::TextChannel>& c,
                           std::uint32_t o) override {
        Deinit("deinit text", o);
        HardwareHandler::on_deinit_channel(c, o);
    }
    // The base cleanup still runs, but its result is dropped in favour of cleanupResult. A test
    // can thus make the cleanup report failure although the real work was done.
    KDTError on_media_cleanup(bool failure) override {
        hooks.push_back(failure ? "on_media_cleanup(failure)" : "on_media_cleanup");
        HardwareHandler::on_media_cleanup(failure);
        return cleanupResult;
    }
    // Keeps only the new state; the call and its previous state are not recorded.
    void on_call_state(endpoint::IEndpointCall*, zor::sip::KDCallState,
                       zor::sip::KDCallState next) override {
        callStates.push_back(next);
    }

    // One list for all kinds of hooks, so it also proves the order between them. It grows until a
    // test or ReadyWithCall clears it.
    std::vector<std::string> hooks;
    // Gets one entry per channel deinit hook, so a call with all five channel types leaves five.
    // ReadyWithCall does not clear it.
    std::vector<std::uint32_t> deinitOptions;
    std::vector<zor::sip::KDCallState> callStates;
    // Must equal a label passed to Init, such as "init video", to make that one channel report
    // NoResources.
    std::string failingInit;
    // Left at its default, this lets HardwareInit reach HardwareReady; the failing test overwrites
    // it.
    KDTError hardwareResult;
    KDTError cleanupResult;
    bool deferred = false;

private:
    // Runs the base step even for the channel chosen to fail, and ignores what it returns. The
    // simulated failure therefore comes after the channel's real initialization, and the cleanup
    // that follows has something to undo.
    template <class F>
    KDTError Init(const std::string& name, F base) {
        hooks.push_back(name);
        base();
        return name == failingInit ? KDTError::NoResources : KDTError::OK;
    }
    // Called ahead of the base, so the entry is in the list before any base work on that channel
    // starts.
    void Deinit(const std::string& name, std::uint32_t options) {
        hooks.push_back(name);
        deinitOptions.push_back(options);
    }
};

// Owns the fake endpoint, the fake call and the handler under test. Everything that touches the
// handler's behaviour goes through SyncCall, and the code after it reads the results directly,
// which relies on the lambda having finished by then.
class HardwareHandlerTest : public zor::net::test::DispatcherFixture {
protected:
    // Prepares the endpoint policy and the call's session first, then builds the handler on the
    // dispatcher and attaches the endpoint before any test can start the hardware.
    HardwareHandlerTest() {
        // CallLifecycleRunsHooksInOrder reads this flag back through the handler's media session
        // to see that the session was made from the endpoint's policy.
        endpoint.policy.audio = true;
        // Negotiated, nothing agreed: an application that starts no media.
        call.session = std::make_shared<endpoint::Session>();
        m_dispatcher->SyncCall([this] {
            handler = std::make_unique<RecordingHandler>();
            handler->SetEndpoint(&endpoint);
        });
    }
    ~HardwareHandlerTest() override {
        // The channels are bound to the dispatcher that used them.
        m_dispatcher->SyncCall([this] {
            // The handler goes first, while the channels it may still have to clean up exist. If a
            // test has already destroyed it, resetting the null pointer does nothing.
            handler.reset();
            call.channelHolder.reset();
        });
    }

    template <class F>
    void OnDispatcher(F&& f) {
        m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // HardwareReady with the call bound and its channels built.
    void ReadyWithCall() {
        // The order matters: the hardware must be ready and the holder stored in the call before
        // the call is bound. Clearing last drops OnHardwareInit and the start-up states, so tests
        // see only what they cause themselves. It may be called again while already in
        // HardwareReady, as ErrorEntryPoints does.
        OnDispatcher([this] {
            handler->HardwareInit(false);
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
            handler->hooks.clear();
            endpoint.states.clear();
        });
    }

    // The handler receives raw pointers to this and to the call, so both are declared before it
    // and outlive it.
    FakeEndpointBase endpoint;
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::unique_ptr<RecordingHandler> handler;
};

// The complete sequence for a call without a restricting sub-type or compatibility mode. The
// strings must match those pushed by RecordingHandler.
const std::vector<std::string> kInitHooks = {"on_pre_mediainit",  "init audio", "init video",
                                             "init presentation", "init fecc",  "init text",
                                             "on_post_mediainit"};
// Channels are torn down in the same order as they were initialized, not in reverse, and the
// cleanup hook comes after all of them.
const std::vector<std::string> kDeinitHooks = {"deinit audio",        "deinit video",
                                               "deinit presentation", "deinit fecc",
                                               "deinit text",         "on_media_cleanup"};

// Tries all 81 pairs of the values 0 to 8 against the 12 allowed ones. The other 69 must be
// refused, including staying in the same state, anything to or from 0, and the value 8, which has
// no state name.
TEST(HardwareHandlerStates, TransitionTable) {
    // Written as plain numbers, so that renumbering the enum breaks the test instead of silently
    // moving the table along with it.
    const std::set<std::pair<int, int>> allowed = {
        {1, 2},          // Inactive -> HardwareInitializing
        {2, 1}, {2, 3},  // HardwareInitializing -> Inactive, HardwareReady
        {3, 2}, {3, 4},  // HardwareReady -> HardwareInitializing, MediaInitializing
        {4, 5}, {4, 7},  // MediaInitializing -> MediaReady, MediaCleanup
        {5, 6}, {5, 7},  // MediaReady -> MediaActive, MediaCleanup
        {6, 7},          // MediaActive -> MediaCleanup
        {7, 1}, {7, 3},  // MediaCleanup -> Inactive, HardwareReady
    };
    for (int from = 0; from < 9; ++from) {
        for (int to = 0; to < 9; ++to) {
            EXPECT_EQ(HardwareHandler::IsTransitionAllowed(static_cast<State>(from),
                                                           static_cast<State>(to)),
                      allowed.count({from, to}) == 1)
                << from << " -> " << to;
        }
    }
}

// The last two entries, 8 and -1, lie just outside the named range on either side and must give
// the fallback text instead of reading past a table.
TEST(HardwareHandlerStates, Names) {
    const std::vector<std::pair<int, std::string>> names = {
        {0, "Invalid"},         {1, "Inactive"},          {2, "HardwareInitializing"},
        {3, "HardwareReady"},   {4, "MediaInitializing"}, {5, "MediaReady"},
        {6, "MediaActive"},     {7, "MediaCleanup"},      {8, "<unknown state>"},
        {-1, "<unknown state>"}};
    for (const auto& [value, name] : names) {
        EXPECT_EQ(HardwareHandler::GetStateName(static_cast<State>(value)), name) << value;
    }
}

TEST_F(HardwareHandlerTest, HardwareInitReportsEachStep) {
    zor::net::test::LogCapture log(kName);
    OnDispatcher([this] {
        EXPECT_EQ(handler->GetState(), State::Inactive);
        EXPECT_FALSE(handler->IsReadyOrBecomingReady());
        handler->HardwareInit(false);
    });
    EXPECT_EQ(endpoint.states,
              (std::vector<State>{State::HardwareInitializing, State::HardwareReady}));
    EXPECT_EQ(log.Count("switch Inactive -> HardwareInitializing"), 1u);
    EXPECT_EQ(log.Count("switch HardwareInitializing -> HardwareReady"), 1u);
    OnDispatcher([this] {
        EXPECT_TRUE(handler->IsReadyOrBecomingReady());
        // Again in HardwareReady: the hook runs, the state stays.
        handler->HardwareInit(true);
        EXPECT_EQ(handler->GetState(), State::HardwareReady);
    });
    // The restart shows up as a second hook but not as a state: the endpoint still has the two
    // reports from the first start.
    EXPECT_EQ(handler->hooks,
              (std::vector<std::string>{"OnHardwareInit", "OnHardwareInit(reinit)"}));
    EXPECT_EQ(endpoint.states.size(), 2u);
}

// The hook fails with 14, yet the handler ends with 20007: the last error is the handler's own
// code for the failed start, not the hook's.
TEST_F(HardwareHandlerTest, FailingHardwareInitEndsInactiveWithResourceError) {
    OnDispatcher([this] {
        handler->hardwareResult = KDTError(14);
        handler->HardwareInit(false);
        EXPECT_EQ(handler->GetState(), State::Inactive);
        EXPECT_EQ(handler->GetLastError().GetCode(), 20007);
    });
}

TEST_F(HardwareHandlerTest, CallLifecycleRunsHooksInOrder) {
    ReadyWithCall();
    OnDispatcher([this] {
        EXPECT_EQ(handler->GetDualVideoMode(), HardwareHandler::MainVideoOnly);
        handler->MediaInit();
        // Comparing right after MediaInit also shows that, without deferral, the whole sequence
        // runs inside that call.
        EXPECT_EQ(handler->hooks, kInitHooks);
        // An empty session of what the endpoint supports until one is applied.
        ASSERT_TRUE(handler->GetMediaSession());
        EXPECT_TRUE(handler->GetMediaSession()->policy.audio);
        // The shared pointer keeps the channel alive past the unbinding below, where its listener
        // list is checked once more. A leftover listener would mean that the handler is still
        // subscribed to a call it has let go.
        auto video = std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
            handler->GetMediaChannel(zor::medialib::MEDIA_STREAM_VIDEO, 0));
        ASSERT_TRUE(video);
        EXPECT_EQ(video->GetCodecGraph().GetMediaChangeListeners().size(), 1u);
        EXPECT_EQ(handler->MediaActive(), KDTError::OK);
        handler->hooks.clear();
        // Unbinding is enough to end active media: it goes from MediaActive through MediaCleanup
        // to HardwareReady, with no separate cleanup call.
        handler->SetCurrentCall(nullptr);
        EXPECT_TRUE(video->GetCodecGraph().GetMediaChangeListeners().empty());
        EXPECT_EQ(handler->hooks, kDeinitHooks);
        EXPECT_EQ(handler->deinitOptions, std::vector<std::uint32_t>(5, 0));
        EXPECT_EQ(handler->GetState(), State::HardwareReady);
        EXPECT_FALSE(handler->GetChannelHolder());
        EXPECT_FALSE(handler->GetMediaSession());
    });
    EXPECT_EQ(endpoint.states,
              (std::vector<State>{State::MediaInitializing, State::MediaReady, State::MediaActive,
                                  State::MediaCleanup, State::HardwareReady}));
    // Reported to the call while it was bound (the last two follow the unbind).
    EXPECT_EQ(call.hardwareStateReports, 3);
}

// The mode changes only after the media is active, so the deinit options must be picked at
// unbinding time. All five channels get KeepTransport, where the ordinary lifecycle test expects
// 0.
TEST_F(HardwareHandlerTest, UnbindingInLocalHoldKeepsTransport) {
    ReadyWithCall();
    OnDispatcher([this] {
        handler->MediaInit();
        handler->MediaActive();
        call.mode = zor::sip::KDCallMode_LocalHold;
        handler->SetCurrentCall(nullptr);
        EXPECT_EQ(handler->deinitOptions,
                  std::vector<std::uint32_t>(5, HardwareHandler::KeepTransport));
    });
}

// Video is the second of five channels, so presentation, fecc and text are never initialized and
// on_post_mediainit is skipped. All five are still deinitialized, so a deinit hook must cope with
// a channel whose init never ran.
TEST_F(HardwareHandlerTest, FailingChannelInitStopsAndCleansUp) {
    zor::net::test::LogCapture log(kName);
    ReadyWithCall();
    OnDispatcher([this] {
        handler->failingInit = "init video";
        handler->MediaInit();
        EXPECT_EQ(handler->hooks, (std::vector<std::string>{
                                      "on_pre_mediainit", "init audio", "init video",
                                      "deinit audio", "deinit video", "deinit presentation",
                                      "deinit fecc", "deinit text", "on_media_cleanup(failure)"}));
        EXPECT_EQ(handler->GetState(), State::HardwareReady);
    });
    EXPECT_EQ(log.Count("Session Cleanup. State: MediaCleanup, KDTError: " +
                        std::string(KDTError(KDTError::NoResources).GetString())),
              1u);
}

// The result of the cleanup hook picks the final state: MediaCleanup leads to Inactive instead of
// HardwareReady, and the hook's error is kept as the last error.
TEST_F(HardwareHandlerTest, FailingCleanupHookEndsInactive) {
    ReadyWithCall();
    OnDispatcher([this] {
        handler->cleanupResult = KDTError::NoResources;
        handler->MediaInit();
        handler->MediaCleanup(0);
        EXPECT_EQ(handler->GetState(), State::Inactive);
        EXPECT_EQ(handler->GetLastError(), KDTError::NoResources);
    });
}

// ReadyWithCall is left out on purpose of having no call, which is also why OnHardwareInit is
// still in the list. The pre-init hook runs before the missing call is noticed; then only the
// failure cleanup follows, with no channel hooks.
TEST_F(HardwareHandlerTest, MediaInitWithoutCallCleansUp) {
    zor::net::test::LogCapture log(kName);
    OnDispatcher([this] {
        handler->HardwareInit(false);
        handler->MediaInit();
        EXPECT_EQ(handler->GetState(), State::HardwareReady);
    });
    EXPECT_EQ(log.Count("The call seems to have gone away"), 1u);
    EXPECT_EQ(handler->hooks, (std::vector<std::string>{"OnHardwareInit", "on_pre_mediainit",
                                                        "on_media_cleanup(failure)"}));
}

TEST_F(HardwareHandlerTest, PresentationOnlyCallGetsOneChannel) {
    // Set before ReadyWithCall, so that it is in place when the channel holder is created for the
    // call.
    call.subType = zor::sip::SIP_WEBRTC_PRESENATION;
    ReadyWithCall();
    OnDispatcher([this] {
        handler->MediaInit();
        EXPECT_EQ(handler->hooks, (std::vector<std::string>{"on_pre_mediainit", "init presentation",
                                                            "on_post_mediainit"}));
    });
}

TEST_F(HardwareHandlerTest, AudioAndPresentationCompatibilityMode) {
    // With mode 2, video, fecc and text drop out of the sequence while audio and presentation keep
    // their relative order.
    call.compatibilityMode = 2;
    ReadyWithCall();
    OnDispatcher([this] {
        handler->MediaInit();
        EXPECT_EQ(handler->hooks,
                  (std::vector<std::string>{"on_pre_mediainit", "init audio", "init presentation",
                                            "on_post_mediainit"}));
        EXPECT_TRUE(handler->GetBandwidthEstimatorHolder());
    });
}

// The state changes at once, but the hooks wait for a later turn of the dispatcher. Settle is
// called from outside the dispatcher lambda to let that queued work run.
TEST_F(HardwareHandlerTest, DeferredMediaInitRunsFromTheQueue) {
    ReadyWithCall();
    OnDispatcher([this] {
        handler->deferred = true;
        handler->MediaInit();
        EXPECT_EQ(handler->GetState(), State::MediaInitializing);
        EXPECT_TRUE(handler->hooks.empty());
    });
    Settle();
    OnDispatcher([this] {
        EXPECT_EQ(handler->hooks, kInitHooks);
        EXPECT_EQ(handler->GetState(), State::MediaReady);
    });
}

// The queued initialization never started, so the cleanup has no channels to deinitialize and does
// not count as a failure. Settle comes before the check so that a queued step that was not
// cancelled would show up as init hooks.
TEST_F(HardwareHandlerTest, CleanupBeforeDeferredInitCancelsIt) {
    ReadyWithCall();
    OnDispatcher([this] {
        handler->deferred = true;
        handler->MediaInit();
        handler->SetCurrentCall(nullptr);
    });
    Settle();
    OnDispatcher([this] {
        EXPECT_EQ(handler->hooks, (std::vector<std::string>{"on_media_cleanup"}));
        EXPECT_EQ(handler->GetState(), State::HardwareReady);
    });
}

TEST_F(HardwareHandlerTest, MediaInitOutsideHardwareReadyOnlyWarns) {
    zor::net::test::LogCapture log(kName);
    ReadyWithCall();
    OnDispatcher([this] {
        handler->MediaInit();
        handler->MediaActive();
        handler->hooks.clear();
        endpoint.states.clear();
        handler->MediaInit();
        EXPECT_EQ(handler->GetState(), State::MediaActive);
        EXPECT_TRUE(handler->hooks.empty());
        EXPECT_TRUE(endpoint.states.empty());
        // A failing cleanup is used here as the way into Inactive with the same handler, so that
        // the second refused state can be tested too.
        handler->cleanupResult = KDTError::NoResources;
        handler->SetCurrentCall(nullptr);  // the cleanup fails: Inactive
        ASSERT_EQ(handler->GetState(), State::Inactive);
        handler->hooks.clear();
        handler->MediaInit();
        EXPECT_EQ(handler->GetState(), State::Inactive);
        EXPECT_TRUE(handler->hooks.empty());
    });
    EXPECT_EQ(log.Count("Media initialization requested in state MediaActive, ignored"), 1u);
    EXPECT_EQ(log.Count("Media initialization requested in state Inactive, ignored"), 1u);
}

TEST_F(HardwareHandlerTest, DestroyingWithBoundMediaCleansUpFirst) {
    ReadyWithCall();
    OnDispatcher([this] {
        handler->MediaInit();
        handler->MediaActive();
        // Drops the reports from starting the media, so the expectations below cover the
        // destruction alone.
        endpoint.states.clear();
        call.hardwareStateReports = 0;
        handler.reset();
    });
    // Only the endpoint hears of it; the call is not asked to react.
    EXPECT_EQ(call.hardwareStateReports, 0);
    EXPECT_EQ(endpoint.states, (std::vector<State>{State::MediaCleanup, State::HardwareReady}));
    // The call still owns its channels; they outlive the handler unharmed.
    ASSERT_TRUE(call.channelHolder);
    EXPECT_TRUE(call.channelHolder->HasMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0));
}

// One state change must give one entry even though the call was bound twice; a double subscription
// would record FINISHED two times. After unbinding, the move to IDLE must not reach the handler,
// so the count stays at 1.
TEST_F(HardwareHandlerTest, BindingTheSameCallTwiceSubscribesOnce) {
    ReadyWithCall();
    OnDispatcher([this] {
        handler->SetCurrentCall(&call);
        call.MoveTo(zor::sip::FINISHED);
        EXPECT_EQ(handler->callStates, std::vector<zor::sip::KDCallState>{zor::sip::FINISHED});
        handler->SetCurrentCall(nullptr);
        call.MoveTo(zor::sip::IDLE);
        EXPECT_EQ(handler->callStates.size(), 1u);
    });
    // Unbound outside the media states: the unchanged state is re-reported.
    EXPECT_EQ(endpoint.states, std::vector<State>{State::HardwareReady});
}

// Sends errors through each entry point and checks the end state and hooks. With active media, a
// serious error only cleans up; without media, the fatal media error and the hardware failure
// start the hardware again, the latter as a reinit. A non-fatal error such as 40004 and an invalid
// presentation device leave the media running with no hooks.
TEST_F(HardwareHandlerTest, ErrorEntryPoints) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the handler is
        // passed in.
        void (*trigger)(HardwareHandler&);
        bool media;  // start with active media, else HardwareReady
        State end;
        std::vector<std::string> hooks;
    };
    const std::vector<std::string> cleanup = kDeinitHooks;
    std::vector<std::string> failureCleanup = kDeinitHooks;
    // Only the last entry differs, since the flag affects the cleanup hook and not the channel
    // hooks before it.
    failureCleanup.back() = "on_media_cleanup(failure)";
    const std::vector<Case> cases = {
        {"non-fatal media error",
         [](HardwareHandler& h) { h.OnMediaError(KDTError(40004)); },
         true,
         State::MediaActive,
         {}},
        {"fatal media error", [](HardwareHandler& h) { h.OnMediaError(KDTError(40008)); }, true,
         State::HardwareReady, cleanup},
        {"fatal media error, no media",
         [](HardwareHandler& h) { h.OnMediaError(KDTError(40003)); },
         false,
         State::HardwareReady,
         {"OnHardwareInit"}},
        {"hardware failure", [](HardwareHandler& h) { h.OnHardwareFailure(KDTError(40007)); }, true,
         State::HardwareReady, failureCleanup},
        {"hardware failure, no media",
         [](HardwareHandler& h) { h.OnHardwareFailure(KDTError(40007)); },
         false,
         State::HardwareReady,
         {"OnHardwareInit(reinit)"}},
        {"network failure", [](HardwareHandler& h) { h.OnNetworkFailure(KDTError(40008)); }, true,
         State::HardwareReady, cleanup},
        {"invalid presentation device",
         [](HardwareHandler& h) { h.OnInvalidPresentationDevice(KDTError(10007)); },
         true,
         State::MediaActive,
         {}},
    };
    // The cases share one handler and one call, so each must leave HardwareReady behind for the
    // next. SCOPED_TRACE puts the case name into any failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadyWithCall();
        OnDispatcher([&] {
            if (c.media) {
                handler->MediaInit();
                handler->MediaActive();
            }
            // Removes the init hooks of cases with media, leaving just what the trigger causes.
            handler->hooks.clear();
            c.trigger(*handler);
            EXPECT_EQ(handler->GetState(), c.end);
            EXPECT_EQ(handler->hooks, c.hooks);
            // Back to HardwareReady with no call for the next case.
            handler->SetCurrentCall(nullptr);
            if (handler->GetState() != State::HardwareReady) {
                handler->MediaCleanup(0);
            }
        });
    }
    // Summed over all seven cases, so it also shows that the other errors do not add a second stop
    // of the presentation.
    EXPECT_EQ(call.presentationStops, 1);
}

}  // namespace
