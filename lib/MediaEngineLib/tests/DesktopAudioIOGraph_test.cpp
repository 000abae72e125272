#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AudioGraphTestSupport.h"
#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "TestFiles.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/AudioDevice.h"
#include "zor/medialib/AudioDeviceFactory.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/PutBufferPinSplitter.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/net/IOChannelDispatcher.h"

namespace deskaudio::test {
namespace {

using namespace std::chrono_literals;
namespace zm = zor::medialib;

// Microphones that open but never start.
class DeadMicrophone : public zm::AudioDevice {
public:
    bool init(const init_arg_t& arg) override {
        m_media = arg.media;
        return m_initialized = true;
    }
    bool is_initialized() const override { return m_initialized; }
    const zm::AudioMedia& audio_media() const override { return m_media; }
    bool start() override { return false; }
    bool is_started() const override { return false; }
    float get_meter_peak_value() const override { return 0; }
    void stop() override {}
    void free() override { m_initialized = false; }

private:
    zm::AudioMedia m_media;
    bool m_initialized = false;
};

class DeadMicrophoneFactory : public zm::AudioDeviceFactory {
public:
    std::unique_ptr<zm::AudioDevice> CreateAudioDevice(zm::AudioDeviceDirection,
                                                       const std::string&) override {
        return std::make_unique<DeadMicrophone>();
    }
};

std::shared_ptr<ZvDevice> Device(ZvDevice::DeviceCategory category, ZvMediaDevice::SourceType type,
                                 const std::string& id) {
    auto device = std::make_shared<ZvMediaDevice>(category, type);
    device->SetUniqueId(id);
    device->SetName(id);
    return device;
}

class DesktopAudioIOGraphTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        zm::AudioDeviceFactory::SetInstance(std::make_shared<DeadMicrophoneFactory>());
        m_dispatcher->SyncCall([this] {
            graph = std::make_unique<DesktopAudioIOGraph>(level);
            ASSERT_EQ(zm::connect_out_to_in(&graph->outgoing_splitter(), OUT_PIN_NAME, IN_PIN_NAME,
                                            &sent),
                      Error::Success);
        });
    }
    void TearDown() override {
        m_dispatcher->SyncCall([this] { graph.reset(); });
        zm::AudioDeviceFactory::SetInstance(nullptr);
    }
    template <class F>
    auto OnEngine(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    bool Select(const std::shared_ptr<ZvDevice>& device) {
        return OnEngine([&] { return graph->set_audio_capturer_device(device); });
    }
    // The generator's 20 ms blocks reach the encoder side as time goes on.
    bool SourceRuns(std::chrono::milliseconds wait = 5s) {
        const std::size_t before = sent.Count();
        for (int i = 0; i < 5; ++i) {
            Advance(20ms);
        }
        return sent.WaitFor(before + 3, wait);
    }

    std::shared_ptr<zm::audio_level_filter> level = std::make_shared<zm::audio_level_filter>();
    AudioFrameSink sent;
    std::unique_ptr<DesktopAudioIOGraph> graph;
};

TEST_F(DesktopAudioIOGraphTest, SameDeviceTwiceIsKeptAndInvalidOnesChangeNothing) {
    zor::net::test::LogCapture log("desktop.audio");
    auto simulated = Device(ZvDevice::AUDIO_CAPTURE, ZvMediaDevice::SOURCE_SIMULATED, "sim");
    ASSERT_TRUE(Select(simulated));
    EXPECT_EQ(OnEngine([&] { return graph->StartTransmitting(); }), Error::Success);
    ASSERT_TRUE(SourceRuns());
    EXPECT_TRUE(Select(simulated));
    EXPECT_EQ(log.Count("this device already set"), 1u);
    EXPECT_TRUE(SourceRuns()) << "the second selection restarted nothing";

    auto plain = std::make_shared<ZvDevice>(ZvDevice::AUDIO_CAPTURE);
    EXPECT_FALSE(Select(plain));
    EXPECT_FALSE(Select(nullptr));
    EXPECT_EQ(log.Count("invalid audio capturer device"), 2u);
    EXPECT_EQ(graph->capture_device_id(), "sim");
    EXPECT_EQ(graph->capture_source_type(), ZvMediaDevice::SOURCE_SIMULATED);
    OnEngine([&] { graph->StopTransmitting(); });
}

TEST_F(DesktopAudioIOGraphTest, ShareDeviceAsMicrophoneStopsEverythingAndCannotStart) {
    zor::net::test::LogCapture log("desktop.audio");
    ASSERT_TRUE(Select(Device(ZvDevice::AUDIO_CAPTURE, ZvMediaDevice::SOURCE_SIMULATED, "sim")));
    ASSERT_EQ(OnEngine([&] { return graph->StartTransmitting(); }), Error::Success);
    ASSERT_TRUE(SourceRuns());
    auto monitor = Device(ZvDevice::VIDEO_CAPTURE, ZvMediaDevice::SOURCE_MONITOR_CAPTURE, "mon");
    EXPECT_TRUE(Select(monitor));
    EXPECT_EQ(graph->capture_source_type(), ZvMediaDevice::SOURCE_MONITOR_CAPTURE);
    EXPECT_FALSE(SourceRuns(300ms));
    OnEngine([&] { graph->StopTransmitting(); });
    EXPECT_EQ(OnEngine([&] { return graph->StartTransmitting(); }), Error::SourceStartFailed);
    EXPECT_EQ(static_cast<int>(Error::SourceStartFailed), 39);
    EXPECT_EQ(log.Count("Unrecognized capture source type"), 1u);
    EXPECT_FALSE(graph->transmitting());
}

// A microphone that cannot start leaves the previous source running, with its
// id and type kept.
TEST_F(DesktopAudioIOGraphTest, FailedSelectionRestartsThePreviousSource) {
    zor::net::test::LogCapture log("desktop.audio");
    ASSERT_TRUE(Select(Device(ZvDevice::AUDIO_CAPTURE, ZvMediaDevice::SOURCE_SIMULATED, "sim")));
    ASSERT_EQ(OnEngine([&] { return graph->StartTransmitting(); }), Error::Success);
    ASSERT_TRUE(SourceRuns());
    auto mic = Device(ZvDevice::AUDIO_CAPTURE, ZvMediaDevice::SOURCE_DEVICE, "dead-mic");
    EXPECT_FALSE(Select(mic));
    EXPECT_EQ(log.Count("failed to start audio capturer"), 1u);
    EXPECT_EQ(graph->capture_device_id(), "sim");
    EXPECT_EQ(graph->capture_source_type(), ZvMediaDevice::SOURCE_SIMULATED);
    EXPECT_TRUE(graph->transmitting());
    EXPECT_TRUE(SourceRuns());

    // Not transmitting, the choice is only recorded; the start then fails.
    OnEngine([&] { graph->StopTransmitting(); });
    EXPECT_TRUE(Select(mic));
    EXPECT_EQ(OnEngine([&] { return graph->StartTransmitting(); }), Error::SourceStartFailed);
    EXPECT_EQ(log.Count("failed to start audio capture"), 1u);
    EXPECT_FALSE(graph->transmitting());
}

// A file whose path never comes: the file source's own code is passed on.
TEST_F(DesktopAudioIOGraphTest, FileSourceFailuresPassOnTheFileSourcesCode) {
    zor::net::test::LogCapture log("desktop.audio");
    ASSERT_TRUE(Select(Device(ZvDevice::AUDIO_CAPTURE, ZvMediaDevice::SOURCE_SIMULATED, "sim")));
    ASSERT_EQ(OnEngine([&] { return graph->StartTransmitting(); }), Error::Success);
    auto pending = std::make_shared<ZvFileSourceDevice>(ZvDevice::AUDIO_CAPTURE,
                                                        std::shared_future<std::string>());
    EXPECT_FALSE(Select(pending));
    EXPECT_EQ(log.Count("failed to start async file source, error 4"), 1u);
    EXPECT_EQ(graph->capture_source_type(), ZvMediaDevice::SOURCE_SIMULATED);
    EXPECT_TRUE(SourceRuns());

    OnEngine([&] { graph->StopTransmitting(); });
    EXPECT_TRUE(Select(pending));
    EXPECT_EQ(OnEngine([&] { return graph->StartTransmitting(); }), Error::InvalidFormat);
    EXPECT_EQ(log.Count("failed to start audio file source, error 4"), 1u);
    EXPECT_FALSE(graph->transmitting());
}

TEST_F(DesktopAudioIOGraphTest, EachReceiveSessionAfterTheFirstRunsOnAFreshClock) {
    auto threadName = [](const std::shared_ptr<zm::MediaClock>& clock) {
        return clock->GetDispatcher()->SyncCall([] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            // The thread layer appends "[<tid>"...
            const std::string text = name;
            return text.substr(0, text.find('['));
        });
    };
    const auto first = graph->receive_clock();
    EXPECT_EQ(threadName(first), "audio_clock");
    OnEngine([&] {
        graph->StartReceiving();
        graph->StopReceiving();
        graph->StartReceiving();
    });
    const auto second = graph->receive_clock();
    EXPECT_NE(first, second);
    EXPECT_EQ(threadName(second), "audioClock");
    OnEngine([&] { graph->StopReceiving(); });
}

TEST_F(DesktopAudioIOGraphTest, RecorderTapsFollowConnectAndDisconnect) {
    recording::MultimediaRecorder recorder;
    auto tap = [](zm::PutBufferPinSplitter& splitter) {
        return splitter.find_pin(DesktopAudioIOGraph::kRecorderPin)->is_connected();
    };
    EXPECT_FALSE(tap(graph->incoming_splitter()) || tap(graph->outgoing_splitter()));
    EXPECT_EQ(OnEngine([&] { return graph->connect_with(recorder); }), Error::Success);
    EXPECT_TRUE(tap(graph->incoming_splitter()));
    EXPECT_TRUE(tap(graph->outgoing_splitter()));
    OnEngine([&] { graph->disconnect_from(recorder); });
    EXPECT_FALSE(tap(graph->incoming_splitter()) || tap(graph->outgoing_splitter()));
}

class PlayoutDumpTest : public DesktopAudioIOGraphTest {
protected:
    void Configure(const std::string& folder, bool dumpRendered) {
        long error = 0;
        settings.WriteString(settingkeys::MEDIA_DUMP_FOLDER, folder, error);
        settings.WriteInt(settingkeys::DUMP_RENDERED_AUDIO, dumpRendered ? 1 : 0, error);
        OnEngine([&] {
            graph->UseSettingsIO(&settings);
            graph->set_audio_renderer_device(
                std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_RENDER));
        });
        ASSERT_EQ(
            zm::connect_out_to_in(&feeder, OUT_PIN_NAME, IN_PIN_NAME, &graph->incoming_splitter()),
            Error::Success);
    }
    // One 20 ms block at 16 kHz through the playout path, then the stream ends.
    void Play(const std::vector<std::int16_t>& samples) {
        ASSERT_EQ(
            feeder.out().OnMediaChange(zm::AudioMedia(1, 16000, 320, zm::AudioMedia::PCM_S16LE)),
            Error::Success);
        ASSERT_EQ(feeder.out().OnStart(), Error::Success);
        feeder.Push(samples);
        feeder.out().OnStop();
    }

    zor::test::TempDir dir;
    zor::test::TempDir store;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(store.Path() + "/settings.json");
    AudioFeeder feeder;
};

// Received audio is played as it was decoded: full-scale samples stay
// unclipped, small ones unchanged.
TEST_F(PlayoutDumpTest, PlayoutKeepsTheDecodedLevel) {
    Configure(dir.Path(), true);
    std::vector<std::int16_t> samples(320);
    const std::int16_t in[] = {1000, -1000, 13000, -13045, 20000, -20000, 32767, -32768};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = in[i % 8];
    }
    Play(samples);
    const std::string file = dir.Path() + "/rendered.wav";
    EXPECT_EQ(zor::test::ModeOf(file), 0600);
    EXPECT_EQ(ProbeWav(file), "s16 16000 1");
    const std::vector<std::int16_t> out = WavSamples(file);
    ASSERT_EQ(out.size(), 320u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], samples[i]) << i;
    }
    EXPECT_EQ(DesktopAudioIOGraph::kPlayoutGain, 1.0f);
}

TEST_F(PlayoutDumpTest, RenderMuteGivesZeros) {
    Configure(dir.Path(), true);
    OnEngine([&] { graph->mute_renderer(true); });
    EXPECT_TRUE(graph->renderer_muted());
    Play(std::vector<std::int16_t>(320, 9000));
    EXPECT_EQ(WavSamples(dir.Path() + "/rendered.wav"), std::vector<std::int16_t>(320, 0));
    EXPECT_EQ(graph->playout_clock_rate(), 16000u);
}

// Where dumps may go: only an existing folder of this user that no one else
// may write, never through a link; nothing without a folder or a flag.
TEST_F(PlayoutDumpTest, DumpsOnlyIntoASafeFolder) {
    struct Row {
        const char* name;
        std::string folder;
        bool flag;
        bool written;
    };
    const std::string open = dir.MakeDirectory("open");
    ::chmod(open.c_str(), 0777);
    const std::string group = dir.MakeDirectory("group");
    ::chmod(group.c_str(), 0770);
    const std::string safe = dir.MakeDirectory("safe");
    ::chmod(safe.c_str(), 0700);
    const std::string link = dir.Symlink(safe, "link");
    const std::string flagOff = dir.MakeDirectory("flagoff");
    const Row rows[] = {
        {"link", link, true, false},
        {"safe", safe, true, true},
        {"world-writable", open, true, false},
        {"group-writable", group, true, false},
        {"missing", dir.Path("none"), true, false},
        {"flag off", flagOff, false, false},
        {"no folder", "", true, false},
    };
    for (const Row& row : rows) {
        Configure(row.folder, row.flag);
        Play(std::vector<std::int16_t>(320, 100));
        const std::string where = row.folder.empty() ? dir.Path() : row.folder;
        EXPECT_EQ(zor::test::ModeOf(where + "/rendered.wav") != -1, row.written) << row.name;
    }
    EXPECT_EQ(zor::test::ModeOf(safe + "/rendered.wav"), 0600);
}

TEST_F(PlayoutDumpTest, APlantedLinkIsNeverFollowed) {
    const std::string target = dir.Write("elsewhere.txt", "keep");
    const std::string folder = dir.MakeDirectory("dumps");
    ::chmod(folder.c_str(), 0700);
    dir.Symlink(target, "dumps/rendered.wav");
    Configure(folder, true);
    Play(std::vector<std::int16_t>(320, 100));
    EXPECT_EQ(zor::test::ReadWholeFile(target), "keep");
}

}  // namespace
}  // namespace deskaudio::test
