/*
 * Exercises the desktop media handler through its channel, call and device callbacks, with a fake
 * endpoint, a fake call and fake media controls around it. The fixture builds a probe subclass of
 * the handler, runs hardware and then media initialisation on a dispatcher, and the tests then
 * call the handler's operations and read its graphs, counters and recorded calls. Code that
 * touches the handler goes through a blocking call onto the dispatcher, and work the handler posts
 * for later is drained before its results are checked. The camera retry tests move a test clock
 * instead of waiting. Teardown also runs on the dispatcher, with the handler going before the
 * call's channel holder.
 */
#include "MediaEngineLib/DesktopSWEPHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopFECCIOGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/TxChannelsHandler.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "TestFiles.h"
#include "endpoint/DesktopTextManager.h"
#include "endpoint/TextHistory.h"
#include "endpoint/TextHistorySettings.h"
#include "endpoint/desktop_text_service.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/PutBufferPinSplitter.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SdpMediaChannel.h"

namespace {

namespace ml = zor::medialib;
using zor::mediaengine::test::FakeEndpointBase;
using zor::mediaengine::test::FakeEndpointCall;
using zor::mediaengine::test::FakeMediaControls;
using namespace std::chrono_literals;

// Given both to the handler and to the log captures in the tests below, so the captured lines can
// be matched to this handler by one name.
constexpr const char* kHandlerName = "test.swep.channels";

// A recording file that takes everything and writes nothing, so the
// recorder can start and pause without a container.
class NullRecordingFile : public ml::MultimediaFileWriter {
public:
    // Stops here because a virtual call made from the base class destructor would no longer reach
    // the overrides of this class.
    ~NullRecordingFile() override { stop(); }

protected:
    // Each open and write reports success, so a test that asserts on the recorder's start depends
    // on no codec, container or disk.
    bool open_file(const std::string&) override { return true; }
    bool open_audio_stream(const ml::AudioMedia&) override { return true; }
    bool write_audio(const Recorder::AudioEncoder::CompressedFrame&) override { return true; }
    void close_audio_stream() override {}
    bool open_video_stream(const ml::VideoMedia&) override { return true; }
    bool write_video(const ml::compressed_video_t&) override { return true; }
    void close_video_stream() override {}
    void close_file() override {}
};

// The desktop handler with its device setters recorded instead of run, and
// its protected state in reach.
class ProbeHandler : public DesktopSWEPHandler {
public:
    explicit ProbeHandler(const zor::base::SettingsIO& settings)
        : DesktopSWEPHandler(kHandlerName, settings) {}

    // Unlike the device setters, this one still runs the real initialisation after noting the
    // flag. The retry tests need that, because they expect a held camera to be running again
    // afterwards.
    KDTError OnHardwareInit(bool reinit) override {
        hardwareInits.push_back(reinit);
        return DesktopSWEPHandler::OnHardwareInit(reinit);
    }
    // This setter and the three after it note the call under a short label and never go on to the
    // base class. A null device is noted too, which is how the release test recognises a release.
    ml::Error SetVideoCapDevice(std::shared_ptr<ZvDevice> d) override {
        return Record("video", std::move(d));
    }
    ml::Error SetAudioCapDevice(std::shared_ptr<ZvDevice> d) override {
        return Record("capture", std::move(d));
    }
    ml::Error SetAudioRenderer(std::shared_ptr<ZvDevice> d) override {
        return Record("render", std::move(d));
    }
    ml::Error SetRingingDevice(std::shared_ptr<ZvDevice> d) override {
        return Record("ringing", std::move(d));
    }
    // Answers from a plain flag, so a test decides whether the camera can encode, whatever the
    // machine running it has.
    bool HasAcceleratedH264Support() const override { return cameraEncodes; }
    // Puts a real recorder on top of the file that writes nothing, so the recorder's own start,
    // pause and stop logic stays under test.
    std::unique_ptr<recording::MultimediaRecorder> create_recorder() const override {
        return std::make_unique<recording::MultimediaRecorder>(
            std::make_unique<NullRecordingFile>());
    }

    using SWEPHandler::audio_graph;
    using SWEPHandler::audio_input_muted;
    using SWEPHandler::audio_output_muted;
    using SWEPHandler::crop_video_16x9;
    using SWEPHandler::devices;
    using SWEPHandler::fecc_graph;
    using SWEPHandler::recorder;
    using SWEPHandler::start_calls_with_video_mute;
    using SWEPHandler::text_manager;
    using SWEPHandler::text_service;
    using SWEPHandler::video_graphs;

    // Gives a plain pointer while the graph collection remains the owner, and null when there is
    // no main video graph. Do not keep it past the handler's life.
    DesktopVideoIOGraph* Main() const { return video_graphs.find(ml::MEDIA_STREAM_VIDEO, 0).get(); }
    // The timer object may not exist yet, so the pointer is checked before its state is asked for.
    bool RetryArmed() const { return device_retry_timer && device_retry_timer->is_started(); }

    std::vector<bool> hardwareInits;
    // Holds label and device in call order. The shared pointer keeps the device alive, so later
    // comparisons by address stay meaningful.
    std::vector<std::pair<std::string, std::shared_ptr<ZvDevice>>> setterCalls;
    // One result for all four setters. Setting it to an error before media initialisation makes
    // the microphone step fail.
    ml::Error setterResult = ml::Error::Success;
    bool cameraEncodes = false;

private:
    // The entry is added before the result is returned, so a setter told to fail still shows up in
    // the list.
    ml::Error Record(const char* which, std::shared_ptr<ZvDevice> device) {
        setterCalls.emplace_back(which, std::move(device));
        return setterResult;
    }
};

class Controls : public FakeMediaControls {
public:
    // Notes which device failed and of which type, then answers with the preset replacement. With
    // nothing preset the answer is null, meaning there is no other camera to take.
    std::shared_ptr<ZvDevice> select_another_device(std::shared_ptr<ZvDevice> failed,
                                                    KDDeviceType type) override {
        asked.emplace_back(std::move(failed), type);
        return another;
    }
    bool GetHardwareAcceleratedH264Enabled() const override { return accelerated; }

    std::shared_ptr<ZvDevice> another;
    bool accelerated = false;
    std::vector<std::pair<std::shared_ptr<ZvDevice>, KDDeviceType>> asked;
};

class DesktopSWEPHandlerChannelsTest : public zor::net::test::DispatcherFixture {
protected:
    // The fixture keeps its own reference to the controls, so a test can change the replacement
    // camera or the acceleration switch after the handler has been created.
    DesktopSWEPHandlerChannelsTest() {
        endpoint.policy = {true, true, true, true, true, 0, 0};
        endpoint.mediaControls = controls;
    }
    // Runs before the base fixture is destroyed, so the dispatcher is still there to take the
    // call. Resetting is harmless for tests that have already dropped the handler and the holder
    // themselves.
    ~DesktopSWEPHandlerChannelsTest() override {
        m_dispatcher->SyncCall([this] {
            handler.reset();
            call.channelHolder.reset();
        });
    }

    // Waits for the function to finish and passes its result back, so the lambdas may capture
    // locals by reference. A failed ASSERT inside a lambda leaves only that lambda, and the test
    // body carries on after it.
    template <class F>
    auto On(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    // The endpoint is attached before hardware initialisation. Afterwards the camera graph already
    // exists, which lets a test change it before any call media are built.
    void Create(const zor::base::SettingsIO& settings) {
        On([&] {
            handler = std::make_unique<ProbeHandler>(settings);
            handler->SetEndpoint(&endpoint);
            handler->HardwareInit(false);
        });
    }

    // A handler with the call's channels built and initialised.
    void WithCallMedia(const zor::base::SettingsIO& settings =
                           zor::base::SettingsIO::CreateDummySettingsIO("swep.channels")) {
        Create(settings);
        // The holder is created by the handler and stored in the call before media initialisation,
        // which needs the current call and its channels in place.
        On([&] {
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
            handler->MediaInit();
        });
        // The desktop handler initialises media from its low-priority queue.
        Settle();
        // A failure here returns from this helper only, leaving the session empty while the
        // calling test goes on.
        ASSERT_EQ(On([&] { return handler->GetState(); }), HardwareHandler::State::MediaReady);
        // A new session for each set-up, so codec changes made by a test do not carry over. H264
        // is the starting codec, and tests that need another payload class overwrite it.
        session = std::make_shared<HardwareHandler::MediaSession>(endpoint.policy);
        session->video.at(ml::MEDIA_STREAM_VIDEO, 0).transmit_codec.payload_class =
            ml::PayloadClass::H264;
    }

    // Looks up the first channel of a kind, index 0. The cast gives null if the channel is of
    // another type, and the call must already have its channel holder.
    template <class C>
    std::shared_ptr<C> Channel(ml::MediaStreamType kind) const {
        return std::dynamic_pointer_cast<C>(call.channelHolder->GetMediaChannel(kind, 0));
    }
    std::shared_ptr<FilterGraphs::VideoChannel> Video() const {
        return Channel<FilterGraphs::VideoChannel>(ml::MEDIA_STREAM_VIDEO);
    }
    std::shared_ptr<FilterGraphs::PresentationChannel> Presentation() const {
        return Channel<FilterGraphs::PresentationChannel>(ml::MEDIA_STREAM_SECONDARY_VIDEO);
    }

    FakeEndpointBase endpoint;
    std::shared_ptr<Controls> controls = std::make_shared<Controls>();
    // The call counts as established from the start, so a test that cares about the transition
    // reports it to the handler itself.
    FakeEndpointCall call{zor::sip::ESTABLISHED};
    std::unique_ptr<ProbeHandler> handler;
    std::shared_ptr<HardwareHandler::MediaSession> session;
};

// Checks that each channel and the handler hold the very same graph, by comparing pointers, and
// then which of those graphs survive media cleanup.
TEST_F(DesktopSWEPHandlerChannelsTest, ChannelsGetTheDesktopGraphsAndTheCallGraphsGoAtCleanup) {
    WithCallMedia();
    On([&] {
        auto audio = Channel<FilterGraphs::AudioChannel>(ml::MEDIA_STREAM_AUDIO);
        ASSERT_TRUE(handler->audio_graph);
        EXPECT_EQ(audio->GetAudioIOGraph(), handler->audio_graph);
        // No camera selected: the camera graph captures the simulated one.
        DesktopVideoIOGraph* main = handler->Main();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Video()->GetVideoIOGraph().get(), main);
        ASSERT_TRUE(main->GetCaptureDevice());
        EXPECT_EQ(main->GetCaptureDevice()->GetSourceType(), ZvMediaDevice::SOURCE_SIMULATED);
        auto presentation = handler->video_graphs.find(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0);
        ASSERT_TRUE(presentation);
        EXPECT_EQ(Presentation()->GetVideoIOGraph(), presentation);
        EXPECT_EQ(presentation->GetStreamType(), ml::MEDIA_STREAM_SECONDARY_VIDEO);
        auto fecc = Channel<FilterGraphs::FECCChannel>(ml::MEDIA_STREAM_FECC);
        ASSERT_TRUE(handler->fecc_graph);
        EXPECT_EQ(fecc->GetFECCIOGraph(), handler->fecc_graph);
        // Nothing selected: no device setter ran.
        EXPECT_TRUE(handler->setterCalls.empty());

        // A second audio channel keeps the graph.
        auto graph = handler->audio_graph;
        // Initialises the same channel once more. The local copy of the pointer keeps the first
        // graph alive, so a replacement could not reuse its address and pass the comparison by
        // accident.
        EXPECT_TRUE(handler->on_init_channel(audio).IsOK());
        EXPECT_EQ(handler->audio_graph, graph);

        handler->MediaCleanup(HardwareHandler::PlainCleanup);
        EXPECT_FALSE(handler->audio_graph);
        EXPECT_FALSE(handler->fecc_graph);
        EXPECT_FALSE(handler->video_graphs.find(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0));
        // The camera graph lives across calls.
        EXPECT_EQ(handler->Main(), main);
    });
}

// A mute asked for before the call's media exist holds from the audio
// graph's creation on: it reads back as muted while the call rings, and a
// read-then-set (a headset chosen then) leaves it muted.
TEST_F(DesktopSWEPHandlerChannelsTest, AMuteAskedBeforeTheCallHoldsOnceItsGraphExists) {
    // Both values are tried, because a handler that ignored the request and kept a fixed default
    // would still pass one of them.
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted);
        Create(zor::base::SettingsIO::CreateDummySettingsIO("swep.channels"));
        // At this point there is no channel holder and no media, so the handler itself has to
        // remember the wish until the audio graph is created.
        On([&] { handler->SetAudioInputMute(muted); });
        On([&] {
            call.channelHolder = handler->CreateCallMediaHolder(&call);
            handler->SetCurrentCall(&call);
            handler->MediaInit();
        });
        Settle();
        On([&] {
            ASSERT_TRUE(handler->audio_graph);
            EXPECT_EQ(handler->audio_graph->capturer_muted(), muted);
            EXPECT_EQ(handler->GetAudioInputMute(), muted);
            // Writes back exactly what was read. If the getter reported a stale value, this line
            // would undo the mute.
            handler->SetAudioInputMute(handler->GetAudioInputMute());
            EXPECT_EQ(handler->audio_graph->capturer_muted(), muted);
            handler->MediaCleanup(HardwareHandler::PlainCleanup);
            // Cleanup drops the audio graph, so from here on the answer has to come from what the
            // handler remembers.
            EXPECT_EQ(handler->GetAudioInputMute(), muted);
            // Clears the way for the next pass, in the same order as the fixture's destructor and
            // likewise on the dispatcher.
            handler.reset();
            call.channelHolder.reset();
        });
    }
}

TEST_F(DesktopSWEPHandlerChannelsTest, SelectedDevicesReachTheGraphsAtChannelInitialisation) {
    Create(zor::base::SettingsIO::CreateDummySettingsIO("swep.channels"));
    auto microphone = std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_CAPTURE);
    auto camera = std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
    On([&] {
        // Writes the selection straight into the device table, so no setter call is recorded for
        // choosing the devices and the list shows only what media initialisation does.
        handler->devices[KDDeviceType_AudioCapture] = microphone;
        handler->devices[KDDeviceType_VideoCapture] = camera;
        call.channelHolder = handler->CreateCallMediaHolder(&call);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
    });
    Settle();
    On([&] {
        // Just one setter runs, the one for the microphone. The camera reaches its graph without
        // the video setter, so it is checked on the graph instead.
        ASSERT_EQ(handler->setterCalls.size(), 1u);
        EXPECT_EQ(handler->setterCalls[0].first, "capture");
        EXPECT_EQ(handler->setterCalls[0].second, microphone);
        EXPECT_EQ(handler->Main()->GetCaptureDevice(), camera);
    });
}

TEST_F(DesktopSWEPHandlerChannelsTest, MicrophoneThatCannotBeSetFailsTheAudioChannel) {
    Create(zor::base::SettingsIO::CreateDummySettingsIO("swep.channels"));
    // Created before media initialisation so that the error line falls inside the capture.
    zor::net::test::LogCapture log(kHandlerName, zor::log::Priority::Error);
    On([&] {
        handler->devices[KDDeviceType_AudioCapture] =
            std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_CAPTURE);
        // The microphone is selected and its setter is made to fail, so the error arises in the
        // audio channel's initialisation.
        handler->setterResult = ml::Error::InvalidInput;
        call.channelHolder = handler->CreateCallMediaHolder(&call);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
    });
    Settle();
    // Counted before the direct call further down, which runs into the same failing setter again.
    EXPECT_EQ(log.Count("on_init_channel: failed to set audio capturer device"), 1u);
    On([&] {
        // The failed initialisation cleaned up the channels it never reached.
        EXPECT_EQ(handler->GetState(), HardwareHandler::State::HardwareReady);
        auto audio = Channel<FilterGraphs::AudioChannel>(ml::MEDIA_STREAM_AUDIO);
        // Media initialisation runs from a queue and hands no error back here, so the channel is
        // initialised directly to read the code.
        EXPECT_EQ(handler->on_init_channel(audio).GetCode(), KDTError::AudioDeviceProblem);
    });
}

// Who holds the camera, step by step: the capture runs exactly while someone
// does, and repeated or missing stops change nothing.
TEST_F(DesktopSWEPHandlerChannelsTest, CaptureCountWithPreviewsAndRepeatedStops) {
    WithCallMedia();
    using Users = SWEPHandler::CaptureCounter;
    // Previews are told apart by the address of the view. These two objects only supply distinct,
    // lasting addresses, and their values are not used.
    static const int viewA = 1;
    static const int viewB = 2;
    enum Op {
        SendStarted,
        SendStopped,
        OverVideoStarted,
        OverVideoStopped,
        PreviewOn,
        PreviewOff,
        Deinit
    };
    struct Step {
        Op op;
        // Identifies the preview user and is null for the operations that do not concern a
        // preview.
        const int* view;
        int count;
    };
    // Each row gives the count expected after its step. View A, sending and view B bring it to 3,
    // and repeating a start adds nothing. Taking away view A and sending leaves 1, however often
    // they are stopped. Sending and presentation over video bring it back to 3, the deinit drops
    // both at once to 1, and releasing view B ends at 0.
    const std::vector<Step> steps = {
        {PreviewOn, &viewA, 1},         {SendStarted, nullptr, 2}, {SendStarted, nullptr, 2},
        {PreviewOn, &viewB, 3},         {PreviewOn, &viewA, 3},    {PreviewOff, &viewA, 2},
        {PreviewOff, &viewA, 2},        {SendStopped, nullptr, 1}, {SendStopped, nullptr, 1},
        {OverVideoStopped, nullptr, 1}, {SendStarted, nullptr, 2}, {OverVideoStarted, nullptr, 3},
        {Deinit, nullptr, 1},           {PreviewOff, &viewB, 0},   {SendStopped, nullptr, 0},
        {PreviewOff, &viewB, 0},
    };
    On([&] {
        auto video = Video();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            switch (s.op) {
                case SendStarted:
                    handler->on_channel_started(false, video, session);
                    break;
                case SendStopped:
                    handler->on_channel_stopped(false, video, session);
                    break;
                case OverVideoStarted:
                    handler->on_presentation_over_video_started(video, session);
                    break;
                case OverVideoStopped:
                    handler->on_presentation_stopped_over_video(video, session);
                    break;
                case PreviewOn:
                    handler->acquire_capture(Users::Preview(s.view));
                    break;
                case PreviewOff:
                    handler->release_capture(Users::Preview(s.view));
                    break;
                case Deinit:
                    // Deinitialising the channel lets go of the uses that belong to the channel,
                    // sending and presentation over video. The preview of view B is not one of
                    // them and keeps the camera running.
                    handler->on_deinit_channel(video, HardwareHandler::PlainCleanup);
                    break;
            }
            EXPECT_EQ(handler->get_capture_count(), s.count) << "step " << i;
            // Ties the count to the real graph: above zero the capture has to run, and at zero it
            // has to be stopped, after every step.
            EXPECT_EQ(handler->Main()->IsCaptureStarted(), s.count > 0) << "step " << i;
        }
    });
}

TEST_F(DesktopSWEPHandlerChannelsTest, AudioStartAppliesTheMutesWanted) {
    WithCallMedia();
    On([&] {
        auto audio = Channel<FilterGraphs::AudioChannel>(ml::MEDIA_STREAM_AUDIO);
        // The two pairs are opposites, so a mix-up of capturer and renderer fails, and so does a
        // start that sets a mute but never clears one.
        for (const auto& [input, output] : {std::pair{true, false}, std::pair{false, true}}) {
            // The wishes are written into the fields and not passed through the mute setters, so
            // the graph can learn of them only from the channel start.
            handler->audio_input_muted = input;
            handler->audio_output_muted = output;
            EXPECT_EQ(handler->on_start_channel(true, audio, session), 0);
            EXPECT_EQ(handler->audio_graph->capturer_muted(), input);
            EXPECT_EQ(handler->audio_graph->renderer_muted(), output);
        }
    });
}

TEST_F(DesktopSWEPHandlerChannelsTest, TextSendsUnderTheLocalDisplayName) {
    // Set before the handler is built, so the name is in place whenever the handler reads it.
    endpoint.displayName = "Alice Example";
    WithCallMedia();
    On([&] {
        auto text = Channel<FilterGraphs::TextChannel>(ml::MEDIA_STREAM_TEXT);
        EXPECT_EQ(handler->on_channel_started(false, text, session), 0);
        EXPECT_EQ(text->local_source, "Alice Example");
    });
}

// The text channel's service joins the call's text manager at init; the
// established call picks the mode and who writes the far end's messages;
// teardown saves the transcript (autosave on), then lets both go.
class TextEvents : public endpoint::DesktopTextManagerEventHandler {
public:
    // Messages can arrive on another thread than the one that polls, hence the lock. Author, id
    // and text are joined into one string so that a single comparison covers all three.
    void OnIncomingMsg(const std::string& author, long id, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        incoming.push_back(author + "/" + std::to_string(id) + "/" + text);
    }
    void OnIncomingMsgEdited(long, const std::string&) override {}
    void OnHistorySave(KDTextHistoryError result,
                       const std::shared_ptr<endpoint::TextHistory>&) override {
        saves.push_back(result);
    }
    // Takes the lock as well, since the test body calls it repeatedly while a message may be on
    // its way in.
    std::size_t Incoming() const {
        std::lock_guard<std::mutex> lock(mutex);
        return incoming.size();
    }
    // Mutable so that the const counting method can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> incoming;
    std::vector<KDTextHistoryError> saves;
};

TEST_F(DesktopSWEPHandlerChannelsTest, TextServiceFollowsTheChannelAndTheCall) {
    zor::test::TempDir dir;
    auto manager = std::make_shared<endpoint::DesktopTextManager>();
    TextEvents events;
    manager->AddHandler(&events);
    // The manager, the far end's name and the history settings are all in place before the media
    // are built, because the text channel's initialisation picks up the manager.
    call.textManager = manager;
    call.remoteTextAuthor = "Bob Far";
    const zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"))
            .CreateSubkeySettingsIO(endpoint::TextHistorySettings::SETTINGS_KEY);
    endpoint.textHistorySettings = std::make_shared<endpoint::TextHistorySettings>("p", store);
    endpoint.textHistorySettings->SetHistoryRoot(dir.Path("root"));
    endpoint.textHistorySettings->SetIsAutosaveEnabled(true);
    WithCallMedia();
    auto text = Channel<FilterGraphs::TextChannel>(ml::MEDIA_STREAM_TEXT);
    ASSERT_TRUE(text);
    On([&] {
        ASSERT_TRUE(handler->text_service);
        EXPECT_EQ(handler->text_manager, manager);
        // Going from false to true and back shows that the author name is cleared for a focus call
        // and set again afterwards. The last pass leaves the ordinary, non-focus mode on for the
        // message that follows.
        for (const bool focus : {false, true, false}) {
            call.focus = focus;
            handler->on_call_state(&call, zor::sip::RECV_RINGING, zor::sip::ESTABLISHED);
            EXPECT_EQ(text->remote_source, focus ? "" : "Bob Far") << focus;
        }
        // Connected: what reaches the service reaches the manager's handler.
        handler->text_service->on_new_message_event("Bob Far", 4, "hello");
    });
    // Delivery is asynchronous, so this waits in steps of 1 ms for at most 2000 rounds. Running
    // out of rounds is no failure in itself, and the comparison after the loop reports the missing
    // message.
    for (int i = 0; i < 2000 && events.Incoming() == 0; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(events.incoming, std::vector<std::string>{"Bob Far/4/hello"});
    On([&] {
        // This single call has to detach the service, release the manager and save the transcript,
        // so the save result can be checked right after it.
        handler->on_deinit_channel(text, 0);
        EXPECT_FALSE(handler->text_service);
        EXPECT_FALSE(handler->text_manager);
    });
    EXPECT_EQ(events.saves, std::vector<KDTextHistoryError>{KDTHE_Ok});
    // The name of the conversation folder is not fixed in advance, so the folder is found by
    // listing the root, which must hold exactly one entry.
    const auto folders = zor::test::ListNames(dir.Path("root"));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(zor::test::ListNames(dir.Path("root/" + folders[0])),
              std::vector<std::string>{"transcription.txt"});
    // Disconnected: the manager no longer reaches the service.
    EXPECT_EQ(manager->GetMsgText(4), "");
    // The manager was given a plain pointer to the local event object and outlives it, because the
    // fixture's call holds a reference too. The handler is therefore taken out before the object
    // goes away.
    manager->RemoveHandler(&events);
}

// With X-ART negotiated the transmit start describes the initial picture as
// the one source request entry, marked 16:9 only for a crop wish to a
// non-legacy peer.
TEST_F(DesktopSWEPHandlerChannelsTest, VideoTransmitStartDescribesTheSourceForXArt) {
    WithCallMedia();
    auto& data = session->video.at(ml::MEDIA_STREAM_VIDEO, 0);
    // Recognisable values to look for later: the payload type 122 must turn up unchanged in the
    // request entry.
    data.transmit_codec.payload_type = 122;
    data.transmit_codec.bitrate = 1000000;
    data.rtcp_feedback = zor::sip::SdpMediaChannel::SDP_FB_X_ART;
    // The second pass starts the channel again with no stop in between. There must still be
    // exactly one entry, so a start replaces the earlier request and does not add to it.
    for (const bool crop : {true, false}) {
        On([&] {
            handler->crop_video_16x9 = crop;
            EXPECT_EQ(handler->on_start_channel(false, Video(), session), 0);
            const auto& state = handler->GetVsrState();
            ASSERT_TRUE(state);
            ASSERT_EQ(state->request.entries.size(), 1u) << crop;
            const auto& entry = state->request.entries[0];
            EXPECT_EQ(entry.payload_type, 122);
            // Width and height limits are equal and not zero, so the entry gives a square bound
            // and leaves the shape to the aspect ratio bits.
            EXPECT_EQ(entry.max_width, entry.max_height);
            EXPECT_NE(entry.max_width, 0);
            // Looks at the two lowest bits only: 0x2 alone when cropping is wanted and 0x1 alone
            // when it is not. Other bits may be set without failing the test.
            EXPECT_EQ(entry.aspect_ratio_bitmask & 0x3, crop ? 0x2 : 0x1) << crop;
            // This callback only prepares the state, and the started flag must still be off when
            // it returns.
            EXPECT_FALSE(state->started);
        });
    }
}

// The window holder and the presentation manager learn of the video sides
// through the handler's four channel signals.
TEST_F(DesktopSWEPHandlerChannelsTest, VideoSidesAreAnnouncedOnTheChannelSignals) {
    WithCallMedia();
    std::vector<std::string> events;
    On([&] {
        // The inner lambda outlives this call, so it copies the label pointer and takes only the
        // event list by reference.
        auto note = [&](const char* what) {
            return [&events, what](bool rx) {
                events.push_back(std::string(what) + (rx ? " rx" : " tx"));
            };
        };
        handler->video_channel_started.connect(note("video started"));
        handler->video_channel_stopped.connect(note("video stopped"));
        handler->presentation_channel_started.connect(note("presentation started"));
        handler->presentation_channel_stopped.connect(note("presentation stopped"));
        handler->on_channel_started(true, Video(), session);
        handler->on_channel_started(false, Video(), session);
        handler->on_channel_stopped(false, Video(), session);
        // Presentation over video uses the video channel's transmit side, so it is announced on
        // the video signals as a transmit start and stop and not on the presentation signals.
        handler->on_presentation_over_video_started(Video(), session);
        handler->on_presentation_stopped_over_video(Video(), session);
        handler->on_channel_started(true, Presentation(), session);
        handler->on_channel_stopped(true, Presentation(), session);
        handler->on_channel_stopped(true, Video(), session);
    });
    // Eight calls give eight entries in call order. The fourth and fifth come from the
    // presentation over video, which reads like an ordinary video transmit here.
    const std::vector<std::string> expected = {"video started rx",        "video started tx",
                                               "video stopped tx",        "video started tx",
                                               "video stopped tx",        "presentation started rx",
                                               "presentation stopped rx", "video stopped rx"};
    EXPECT_EQ(events, expected);
}

TEST_F(DesktopSWEPHandlerChannelsTest, CameraEncodesOnlyWhenAllowedSupportedAndH264) {
    WithCallMedia();
    struct Case {
        bool allowed;
        ml::PayloadClass cls;
        bool supported;
        bool accelerated;
    };
    // The first three rows meet every condition with different H264 classes. Each of the last
    // three breaks exactly one: the setting, the camera's support, then the payload class.
    const std::vector<Case> cases = {
        {true, ml::PayloadClass::H264, true, true},
        {true, ml::PayloadClass::H264_SVC, true, true},
        {true, ml::PayloadClass::H264UC, true, true},
        {false, ml::PayloadClass::H264, true, false},
        {true, ml::PayloadClass::H264, false, false},
        {true, ml::PayloadClass::MJPG, true, false},
    };
    for (const Case& c : cases) {
        controls->accelerated = c.allowed;
        session->video.at(ml::MEDIA_STREAM_VIDEO, 0).transmit_codec.payload_class = c.cls;
        On([&] {
            handler->cameraEncodes = c.supported;
            handler->on_channel_started(false, Video(), session);
            EXPECT_EQ(handler->Main()->IsAcceleratedH264EncodingEnabled(), c.accelerated)
                << static_cast<int>(c.cls) << " " << c.allowed << c.supported;
            // Stopping after each case makes the next one a fresh start, so the encoder choice is
            // made again with the new values.
            handler->on_channel_stopped(false, Video(), session);
        });
    }
}

// Through the handler's own start and stop operations over the real
// channels: the desktop graphs follow the channels' receive sides.
TEST_F(DesktopSWEPHandlerChannelsTest, ReceiveSidesRunThroughTheDesktopGraphs) {
    WithCallMedia();
    On([&] {
        auto audio = Channel<FilterGraphs::AudioChannel>(ml::MEDIA_STREAM_AUDIO);
        // Here the handler's own operation drives the channel and the graph follows, whereas other
        // tests call the channel callbacks directly.
        EXPECT_EQ(handler->StartReceiving(Video(), session), 0);
        EXPECT_EQ(handler->StartReceiving(audio, session), 0);
        EXPECT_TRUE(handler->Main()->IsReceiving());
        EXPECT_TRUE(handler->audio_graph->receiving());
        handler->StopReceiving(Video(), session);
        handler->StopReceiving(audio, session);
        EXPECT_FALSE(handler->Main()->IsReceiving());
        EXPECT_FALSE(handler->audio_graph->receiving());
    });
}

// The camera runs from the video transmit start through the gate until
// the transmit stop, over the real channel.
TEST_F(DesktopSWEPHandlerChannelsTest, CameraRunsWhileTheVideoChannelSends) {
    WithCallMedia();
    On([&] {
        // Goes through the transmit gate, so the capture count must rise from the channel's own
        // start notification and not from a direct acquire.
        EXPECT_EQ(handler->GetTxChannelsHandler().StartSending(Video(), session, false), 0);
        EXPECT_EQ(handler->get_capture_count(), 1);
        EXPECT_TRUE(handler->Main()->IsCaptureStarted());
        EXPECT_TRUE(handler->Main()->IsTransmitting());
        handler->StopSending(Video(), session);
        // Sending was the only user of the camera, so one stop has to bring the count to zero and
        // end the capture.
        EXPECT_EQ(handler->get_capture_count(), 0);
        EXPECT_FALSE(handler->Main()->IsCaptureStarted());
    });
}

// The recorder's taps come off at the matching stop whether the recording
// runs or is paused.
TEST_F(DesktopSWEPHandlerChannelsTest, RecorderTapsLetGoWhetherPausedOrNot) {
    WithCallMedia();
    zor::test::TempDir dir;
    for (const bool paused : {false, true}) {
        On([&] {
            // The recorder must already exist after media initialisation, before any channel has
            // been started.
            ASSERT_TRUE(handler->recorder);
            ASSERT_TRUE(handler->recorder->start(dir.Path("call.mp4")));
            if (paused) {
                handler->recorder->pause();
                ASSERT_TRUE(handler->recorder->is_paused());
            }
            // Looks up the recorder's pin by name and asks whether it is connected. The pin must
            // exist, since the lookup result is used directly.
            auto tap = [](ml::PutBufferPinSplitter& splitter) {
                return splitter.find_pin("multimedia_recorder")->is_connected();
            };
            DesktopVideoIOGraph& main = *handler->Main();
            auto presentation = handler->video_graphs.find(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0);
            EXPECT_EQ(handler->on_start_channel(true, Video(), session), 0);
            EXPECT_TRUE(tap(main.IncomingSplitter())) << paused;
            EXPECT_EQ(handler->on_start_channel(true, Presentation(), session), 0);
            EXPECT_TRUE(tap(presentation->IncomingSplitter())) << paused;
            // The outgoing tap is checked after both receive sides have started and again after
            // both have stopped, so the test does not fix which of the two attaches or removes it.
            EXPECT_TRUE(tap(main.OutgoingSplitter())) << paused;

            // On the second pass the recorder is paused here. The taps must still come off, or a
            // paused recording would stay attached to graphs whose channels have stopped.
            handler->on_channel_stopped(true, Video(), session);
            EXPECT_FALSE(tap(main.IncomingSplitter())) << paused;
            handler->on_channel_stopped(true, Presentation(), session);
            EXPECT_FALSE(tap(presentation->IncomingSplitter())) << paused;
            EXPECT_FALSE(tap(main.OutgoingSplitter())) << paused;
            // Leaves the recorder idle, because the next pass asserts that it can be started
            // again.
            handler->recorder->stop();
        });
    }
}

TEST_F(DesktopSWEPHandlerChannelsTest, AudioTapsLetGoAtDeinitWhilePaused) {
    WithCallMedia();
    zor::test::TempDir dir;
    On([&] {
        auto audio = Channel<FilterGraphs::AudioChannel>(ml::MEDIA_STREAM_AUDIO);
        // A copy of the pointer keeps the graph alive past the channel's deinitialisation, so its
        // pin can still be examined afterwards.
        auto graph = handler->audio_graph;
        auto tap = [&] {
            return graph->incoming_splitter()
                .find_pin(DesktopAudioIOGraph::kRecorderPin)
                ->is_connected();
        };
        // Tapped when the audio channel was initialised.
        EXPECT_TRUE(tap());
        ASSERT_TRUE(handler->recorder->start(dir.Path("call.mp4")));
        handler->recorder->pause();
        // The channel goes while the recording is paused and has not been stopped, so the
        // deinitialisation itself has to remove the tap.
        handler->on_deinit_channel(audio, HardwareHandler::PlainCleanup);
        EXPECT_FALSE(tap());
        handler->recorder->stop();
    });
}

TEST_F(DesktopSWEPHandlerChannelsTest, CanRecordNeedsACallAndAnIdleRecorder) {
    WithCallMedia();
    zor::test::TempDir dir;
    On([&] {
        EXPECT_TRUE(handler->can_record());
        // Uses the handler's start and stop, not the recorder's, so the check covers the route by
        // which the handler itself begins a recording.
        ASSERT_TRUE(handler->start(dir.Path("call.mp4")));
        EXPECT_FALSE(handler->can_record());
        handler->stop();
        EXPECT_TRUE(handler->can_record());
        // The recorder is idle again at this point, so the refusal that follows can only come from
        // the missing call.
        handler->SetCurrentCall(nullptr);
        EXPECT_FALSE(handler->can_record());
    });
}

// A camera that cannot start: another camera at once, else one retry timer
// of 5000 ms on the test clock.
TEST_F(DesktopSWEPHandlerChannelsTest, CameraStartFailureTakesAnotherCameraAtOnce) {
    WithCallMedia();
    auto failed = std::make_shared<ZvVideoDevice>("cam-1", "First");
    auto other = std::make_shared<ZvVideoDevice>("cam-2", "Second");
    controls->another = other;
    On([&] {
        handler->devices[KDDeviceType_VideoCapture] = failed;
        // With a user registered the count is above zero, which is why the replacement camera has
        // to be started as well as selected.
        handler->acquire_capture(SWEPHandler::CaptureCounter::SendingVideo());
        // Discards whatever set-up recorded, so that any later entry must come from the retry
        // timer.
        handler->hardwareInits.clear();
        handler->OnVideoCaptureStartFailed();
        ASSERT_EQ(controls->asked.size(), 1u);
        EXPECT_EQ(controls->asked[0].first, failed);
        EXPECT_EQ(controls->asked[0].second, KDDeviceType_VideoCapture);
        EXPECT_EQ(handler->get_media_device(KDDeviceType_VideoCapture), other);
        EXPECT_TRUE(handler->Main()->IsCaptureStarted());
        EXPECT_FALSE(handler->RetryArmed());
    });
    // Goes past the 5000 ms of the retry delay, to show that no timer was left behind after the
    // switch.
    Advance(6s);
    On([&] { EXPECT_TRUE(handler->hardwareInits.empty()); });
}

// A failure that arrives after the last camera user let go switches the
// camera but does not start it for no one.
TEST_F(DesktopSWEPHandlerChannelsTest, LateStartFailureSwitchesTheCameraWithoutStartingIt) {
    WithCallMedia();
    auto other = std::make_shared<ZvVideoDevice>("cam-2", "Second");
    controls->another = other;
    On([&] {
        // Nobody acquires the capture in this test, so the count is zero when the failure arrives.
        handler->devices[KDDeviceType_VideoCapture] =
            std::make_shared<ZvVideoDevice>("cam-1", "First");
        handler->OnVideoCaptureStartFailed();
        EXPECT_EQ(handler->get_media_device(KDDeviceType_VideoCapture), other);
        EXPECT_FALSE(handler->Main()->IsCaptureStarted());
        EXPECT_FALSE(handler->RetryArmed());
    });
}

TEST_F(DesktopSWEPHandlerChannelsTest, CallsStartingWithVideoMuteStartMutedWithoutCameraH264) {
    // Media set-up is written out here because the wish for a muted start has to be in place
    // between hardware and media initialisation.
    Create(zor::base::SettingsIO::CreateDummySettingsIO("swep.channels"));
    On([&] {
        handler->start_calls_with_video_mute = true;
        // Switched on beforehand, so that finding it off later proves media initialisation turned
        // it off and that it was not merely the default.
        handler->Main()->EnableAcceleratedH264Encoding(true);
        call.channelHolder = handler->CreateCallMediaHolder(&call);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
    });
    Settle();
    On([&] {
        EXPECT_FALSE(handler->Main()->IsAcceleratedH264EncodingEnabled());
        EXPECT_TRUE(Video()->GetCodecGraph().GetVideoMute());
    });
}

struct RetryCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // When set, the controls offer a simulated camera, which the handler must treat as no
    // replacement at all.
    bool simulatedReplacement;
    // When set, someone is using the camera as it fails, and the capture is then expected to run
    // after the retry.
    bool holdCapture;
};

class CameraRetry : public DesktopSWEPHandlerChannelsTest,
                    public ::testing::WithParamInterface<RetryCase> {};

TEST_P(CameraRetry, OneTimerOf5000msThenHardwareInitialisation) {
    const RetryCase& c = GetParam();
    WithCallMedia();
    if (c.simulatedReplacement) {
        controls->another = std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
    }
    On([&] {
        if (c.holdCapture) {
            handler->acquire_capture(SWEPHandler::CaptureCounter::SendingVideo());
        }
        handler->hardwareInits.clear();
        handler->OnVideoCaptureStartFailed();
        EXPECT_FALSE(handler->Main()->IsCaptureStarted());
        // The timer is armed even when nobody holds the camera, since the hardware is to be
        // initialised again in either case.
        EXPECT_TRUE(handler->RetryArmed());
    });
    // Stops 1 ms short of the delay. The next step makes 4999 + 1 = 5000 ms, so a timer that fires
    // early or late fails one of the two checks.
    Advance(4999ms);
    On([&] { EXPECT_TRUE(handler->hardwareInits.empty()); });
    Advance(1ms);
    On([&] {
        // Exactly one initialisation, with the flag false, the same value the fixture passes when
        // it first initialises the hardware.
        EXPECT_EQ(handler->hardwareInits, std::vector<bool>{false});
        // The capture comes back only if its user is still registered. With no user the hardware
        // is initialised and the camera stays off.
        EXPECT_EQ(handler->Main()->IsCaptureStarted(), c.holdCapture);
    });
    // The timer does not re-arm itself.
    Advance(10s);
    On([&] { EXPECT_EQ(handler->hardwareInits.size(), 1u); });
}

// The three cases are no replacement, a replacement that is only simulated, and no replacement
// with nobody using the camera.
INSTANTIATE_TEST_SUITE_P(Cases, CameraRetry,
                         ::testing::Values(RetryCase{"NoOtherCamera", false, true},
                                           RetryCase{"OnlyTheSimulatedCamera", true, true},
                                           RetryCase{"NobodyHoldsTheCamera", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopSWEPHandlerChannelsTest, TwoStartFailuresLeaveOneTimer) {
    WithCallMedia();
    On([&] {
        handler->acquire_capture(SWEPHandler::CaptureCounter::SendingVideo());
        handler->hardwareInits.clear();
        handler->OnVideoCaptureStartFailed();
    });
    Advance(3s);
    // Arrives 3 s into the first wait and must restart that one timer, not add a second.
    On([&] { handler->OnVideoCaptureStartFailed(); });
    // Now 5 s after the first failure. Nothing may have run yet, which shows that the original
    // deadline was given up.
    Advance(2s);
    On([&] { EXPECT_TRUE(handler->hardwareInits.empty()); });
    // At 3 + 3 + 2 = 8 s the second failure is 5 s old. One entry in total means that only the
    // restarted timer fired.
    Advance(3s);
    On([&] { EXPECT_EQ(handler->hardwareInits.size(), 1u); });
}

TEST_F(DesktopSWEPHandlerChannelsTest, CameraThatStopsDeliveringIsRestartedOnlyWhenRunning) {
    WithCallMedia();
    // Begins after set-up, so the exact comparison of messages at the end covers only the two
    // failures below.
    zor::net::test::LogCapture log(kHandlerName, zor::log::Priority::Warn);
    On([&] {
        // Capture is not running yet, so this report must neither start the camera nor write a
        // warning.
        handler->OnVideoCaptureFailed();
        EXPECT_FALSE(handler->Main()->IsCaptureStarted());
        handler->acquire_capture(SWEPHandler::CaptureCounter::SendingVideo());
        handler->OnVideoCaptureFailed();
        EXPECT_TRUE(handler->Main()->IsCaptureStarted());
    });
    // One message for two reports: the failure that came before the camera was in use left no
    // trace at this level.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"video capture failed. restarting capture"});
}

TEST_F(DesktopSWEPHandlerChannelsTest, ReleaseDevicesPostsTheReleaseAndKeepsTheSelection) {
    Create(zor::base::SettingsIO::CreateDummySettingsIO("swep.channels"));
    auto camera = std::make_shared<ZvVideoDevice>("cam-1", "Camera");
    On([&] {
        handler->devices[KDDeviceType_VideoCapture] = camera;
        EXPECT_TRUE(handler->ReleaseDevices());
        // Still inside the same dispatcher call, so the posted release has not had its turn and no
        // setter may have run.
        EXPECT_TRUE(handler->setterCalls.empty());
    });
    Settle();
    On([&] {
        // The order is part of the check: video first, then capture, render and ringing, each with
        // a null device.
        const std::vector<std::string> order = {"video", "capture", "render", "ringing"};
        ASSERT_EQ(handler->setterCalls.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(handler->setterCalls[i].first, order[i]);
            EXPECT_FALSE(handler->setterCalls[i].second);
        }
        // Releasing hands null to the setters but leaves the device table alone, so the selected
        // camera is still known and can be used again.
        EXPECT_EQ(handler->get_media_device(KDDeviceType_VideoCapture), camera);
    });
}

// The profiler's dump at media cleanup: a private CSV in a folder of this
// user, refused with one error line elsewhere.
TEST_F(DesktopSWEPHandlerChannelsTest, ProfilerReportAtCleanup) {
    zor::test::TempDir dir;
    struct Case {
        std::string folder;
        bool written;
    };
    const std::string mine = dir.MakeDirectory("reports");
    // The first folder is wrapped in blanks, a tab and a newline, and the report must still land
    // in it, so the path is trimmed before use. The second folder does not exist and must lead to
    // a refusal.
    std::vector<Case> cases = {{"  " + mine + "\t\n", true}, {dir.Path("missing"), false}};
    // Giving a folder to another user needs root rights, so the case of a foreign folder is added
    // only when the test runs as root.
    if (::geteuid() == 0) {
        const std::string theirs = dir.MakeDirectory("theirs");
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        cases.push_back({theirs, false});
    }
    for (const Case& c : cases) {
        // Every case writes to the same settings file, overwriting the folder left by the case
        // before. The handler reads it when it is created, so both values are written first.
        auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
        long error = 0;
        settings.WriteBoolean(settingkeys::ENABLE_PROFILER, true, error);
        settings.WriteString(settingkeys::PROFILER_PATH, c.folder, error);
        WithCallMedia(settings);
        auto profiler = ml::GetGlobalProfiler();
        ASSERT_TRUE(profiler->IsEnabled()) << c.folder;
        // Gives the report a known job to contain, which the search for the job's name followed by
        // a comma finds later.
        profiler->CreateJob("encode");
        zor::net::test::LogCapture log(kHandlerName, zor::log::Priority::Error);
        On([&] { handler->MediaCleanup(HardwareHandler::PlainCleanup); });
        // Switched on again after the dump.
        EXPECT_TRUE(profiler->IsEnabled());
        // The same folder is listed in every case. The successful case deletes its report, so a
        // refused case must find the folder empty.
        const auto names = zor::test::ListNames(mine);
        if (c.written) {
            ASSERT_EQ(names.size(), 1u);
            // A reverse search limited to position 0 is a test for the prefix. Only the start and
            // the end of the name are checked, as the middle is not fixed here.
            EXPECT_EQ(names[0].rfind("Profiler-", 0), 0u);
            EXPECT_EQ(names[0].substr(names[0].size() - 4), ".csv");
            // Mode 0600 lets only the owner read and write the file.
            EXPECT_EQ(zor::test::ModeOf(mine + "/" + names[0]), 0600);
            EXPECT_NE(zor::test::ReadWholeFile(mine + "/" + names[0]).find("encode,"),
                      std::string::npos);
            EXPECT_TRUE(log.Messages().empty());
            ::unlink((mine + "/" + names[0]).c_str());
        } else {
            EXPECT_TRUE(names.empty()) << c.folder;
            EXPECT_EQ(log.Messages().size(), 1u) << c.folder;
        }
        On([&] {
            handler.reset();
            call.channelHolder.reset();
        });
        // The profiler is global and outlives the handler, so its jobs are cleared before the next
        // case adds its own.
        profiler->Reset();
    }
    // Removes the global profiler, so that tests running later in the same process do not find it
    // switched on.
    ml::ClearGlobalProfiler();
}

}  // namespace
