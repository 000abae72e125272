#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "FakeCamEngine.h"
#include "FilterGraphs/FECCCodecGraph.h"
#include "LogCapture.h"
#include "MediaEngineLib/DesktopFECCIOGraph.h"
#include "SimulatedClock.h"
#include "zor/medialib/FECCDecoderFilter.h"
#include "zor/medialib/FECCEncoderFilter.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/net/IOChannelDispatcher.h"

namespace deskaudio::test {
namespace {

using namespace std::chrono_literals;
namespace zm = zor::medialib;
using zm::Error;

// The camera-control messages that left the graph (after encoding and
// decoding again).
class SentMessages : public zm::filter_with_in_pin<zm::PutBufferPin, zm::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "SentMessages"; }
    Error OnMediaChange(zm::IMediaPin*, const zm::Media&) override { return Error::Success; }
    Error OnStart(zm::IMediaPin*) override { return Error::Success; }
    void OnStop(zm::IMediaPin*) override {}
    Error OnFrame(zm::IPutBufferPin*, mem_block* block) override {
        if (auto* fecc = dynamic_cast<FECCMemBlock*>(block)) {
            std::lock_guard lock(m_mutex);
            m_blocks.push_back(
                {fecc->action, fecc->number, fecc->presetsCount, fecc->videoSources});
        }
        return Error::Success;
    }
    struct Message {
        FECCMemBlock::Action action;
        std::int32_t number;
        std::int32_t presetsCount;
        FECCMemBlock::VideoSources videoSources;
    };
    std::vector<Message> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_blocks, {});
    }

private:
    std::mutex m_mutex;
    std::vector<Message> m_blocks;
};

void Copy(const FECCMemBlock& from, FECCMemBlock& block) {
    block.action = from.action;
    block.direction = from.direction;
    block.number = from.number;
    block.timeout = from.timeout;
    block.presetsCount = from.presetsCount;
    block.videoSources = from.videoSources;
}

class DesktopFECCIOGraphTest : public testing::Test {
protected:
    void SetUp() override {
        graph = std::make_unique<DesktopFECCIOGraph>(settings);
        graph->Clock()->set_interval(400ms);
        graph->SetEngineFactory(
            [this](std::shared_ptr<fecc::CamInfo> info, fecc::CamEngine::Callback* callback,
                   zor::log::Category& log,
                   const zor::base::SettingsIO& s) -> std::shared_ptr<fecc::CamEngine> {
                if (failEngines) {
                    return nullptr;
                }
                return std::make_shared<FakeCamEngine>(std::move(info), callback, log, s, journal);
            });
        codec.SetFECCPType(100);
        graph->ConnectWith(codec);
        graph->RunOnClock([this] {
            ASSERT_EQ(
                zm::connect_out_to_in(&codec.GetEncoder(), OUT_PIN_NAME, IN_PIN_NAME, &outDecoder),
                Error::Success);
            ASSERT_EQ(zm::connect_out_to_in(&outDecoder, OUT_PIN_NAME, IN_PIN_NAME, &sent),
                      Error::Success);
            ASSERT_EQ(
                zm::connect_out_to_in(&inEncoder, OUT_PIN_NAME, IN_PIN_NAME, &codec.GetDecoder()),
                Error::Success);
        });
    }
    void TearDown() override {
        graph->StopTransmitting();
        graph->StopReceiving();
        graph->DisconnectFrom(codec);
        graph.reset();
    }
    // A message from the far end, as its encoder wrote it.
    void Receive(const FECCMemBlock& message) {
        FECCMemBlock block;
        Copy(message, block);
        graph->RunOnClock([&] {
            auto* in = static_cast<zm::IPutBufferPin*>(inEncoder.find_pin(IN_PIN_NAME));
            in->OnFrame(&block);
        });
    }
    void Tick() {
        clock.Advance(400ms);
        graph->RunOnClock([] {});
    }
    void FarEndHas(int presets, FECCMemBlock::VideoSources sources) {
        FECCMemBlock caps;
        caps.CreateExtraCapabilitiesCommand(presets, sources);
        Receive(caps);
    }

    zor::base::test::SimulatedClock clock;
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("fecc-graph");
    std::shared_ptr<CamJournal> journal = std::make_shared<CamJournal>();
    bool failEngines = false;
    FilterGraphs::FECCCodecGraph codec;
    zm::FECCDecoderFilter outDecoder;
    SentMessages sent;
    zm::FECCEncoderFilter inEncoder;
    std::unique_ptr<DesktopFECCIOGraph> graph;
};

TEST_F(DesktopFECCIOGraphTest, WithoutACameraTheStartAnnouncesNoSourceAndNoPresets) {
    graph->StartReceiving();
    graph->StartTransmitting();
    const auto out = sent.Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].action, FECCMemBlock::ExtraCapabilities);
    EXPECT_EQ(out[0].presetsCount, 0);
    EXPECT_TRUE(out[0].videoSources.empty());
}

TEST_F(DesktopFECCIOGraphTest, CommandsAreCheckedAgainstTheFarEndsState) {
    zor::net::test::LogCapture log(DesktopFECCIOGraph::kCategory);
    graph->StartReceiving();
    graph->StartTransmitting();
    FarEndHas(4, {{2, {2, "Main Camera", true, true, true, true, true, false, false}}});
    ASSERT_EQ(graph->GetPresetsCount(), 4);
    sent.Take();

    struct Row {
        const char* name;
        FECCMemBlock::Action kind;
        int number;
        Error result;
        int sentNumber;
    };
    const Row rows[] = {
        {"preset below the count", FECCMemBlock::ActivatePreset, 3, Error::Success, 3},
        {"preset at the count", FECCMemBlock::ActivatePreset, 4, Error::CommandRefused, 0},
        {"negative preset", FECCMemBlock::StorePreset, -1, Error::CommandRefused, 0},
        {"store below the count", FECCMemBlock::StorePreset, 0, Error::Success, 0},
        {"source 0 is the default", FECCMemBlock::SelectVideoSource, 0, Error::Success, 2},
        {"supported source", FECCMemBlock::SelectVideoSource, 2, Error::Success, 2},
        {"unknown source", FECCMemBlock::SelectVideoSource, 3, Error::CommandRefused, 0},
    };
    for (const Row& row : rows) {
        FECCMemBlock block;
        block.action = row.kind;
        block.number = row.number;
        EXPECT_EQ(graph->Send(block), row.result) << row.name;
        const auto out = sent.Take();
        if (row.result == Error::Success) {
            ASSERT_EQ(out.size(), 1u) << row.name;
            EXPECT_EQ(out[0].action, row.kind) << row.name;
            EXPECT_EQ(out[0].number, row.sentNumber) << row.name;
        } else {
            EXPECT_TRUE(out.empty()) << row.name;
        }
    }
    EXPECT_EQ(log.Count("Can't send FECC command: unexpectable presetNumber = 4"), 1u);
    EXPECT_EQ(log.Count("Can't send FECC command: unexpectable presetNumber = -1"), 1u);
    EXPECT_EQ(log.Count("Can't send FECC command: unexpectable VideoSourceID = 3"), 1u);
}

TEST_F(DesktopFECCIOGraphTest, CameraEngineIsMadeAtTheFirstTickAndItsCapabilitiesSent) {
    auto cam = MakeCam(1, "Main Camera", 10);
    graph->SetAvialableFECCCams({cam});
    graph->SetDefaultFECCCam(cam);
    graph->StartReceiving();
    graph->StartTransmitting();
    EXPECT_TRUE(sent.Take().empty());
    Tick();
    EXPECT_EQ(journal->Engines(), 1);
    EXPECT_EQ(journal->Polls(), 1);
    const auto out = sent.Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].action, FECCMemBlock::ExtraCapabilities);
    EXPECT_EQ(out[0].presetsCount, 10);
    ASSERT_EQ(out[0].videoSources.count(1), 1u);
    const auto& source = out[0].videoSources.at(1);
    EXPECT_EQ(source.name, "Main Camera");
    EXPECT_TRUE(source.pan && source.tilt && source.zoom && source.focus && source.motionVideo);
    EXPECT_FALSE(source.normalResolutionSI || source.doubleResolutionSI);
    Tick();
    EXPECT_TRUE(sent.Take().empty()) << "sent once";
    EXPECT_EQ(journal->Polls(), 2);

    // Received commands reach the engine; switched sources and lists do not.
    FECCMemBlock start;
    start.CreateStartCommand(0x80, 800);
    Receive(start);
    FECCMemBlock switched;
    switched.CreateVideoSourceSwitchedCommand(1, zm::FECCVideoQuality::MotionVideo);
    Receive(switched);
    FarEndHas(3, {});
    EXPECT_EQ(journal->CommandCodes(), (std::vector<unsigned>{fecc::CMD_MoveLeft}));
}

TEST_F(DesktopFECCIOGraphTest, CameraListChangesAreSeenOnlyWhenTheListDiffers) {
    auto a = MakeCam(1, "A", 1);
    auto b = MakeCam(2, "B", 1);
    auto flags = [&] {
        bool changed = false, pending = false;
        graph->RunOnClock([&] {
            changed = graph->CamsChangedOnClock();
            pending = graph->CapabilitiesPendingOnClock();
        });
        return std::pair(changed, pending);
    };
    graph->SetAvialableFECCCams({a, b});
    EXPECT_EQ(flags(), std::pair(true, true));
    struct Row {
        const char* name;
        std::vector<std::shared_ptr<fecc::CamInfo>> cams;
        bool changes;
    };
    const Row rows[] = {
        {"same cameras", {a, b}, false},
        {"same cameras, other order", {b, a}, false},
        {"one less", {a}, true},
        {"one more", {a, b}, true},
        {"one different", {a, MakeCam(3, "C", 1)}, true},
    };
    graph->StartReceiving();
    // The first tick of a transmit cycle clears the change flag.
    graph->SetDefaultFECCCam(a);
    graph->StartTransmitting();
    Tick();
    for (const Row& row : rows) {
        const auto before = flags();
        EXPECT_FALSE(before.first) << row.name;
        graph->SetAvialableFECCCams(row.cams);
        EXPECT_EQ(flags().first, row.changes) << row.name;
        if (row.changes) {
            EXPECT_TRUE(flags().second) << row.name;
        }
        Tick();
    }
}

TEST_F(DesktopFECCIOGraphTest, DefaultCameraNeedsAVideoDeviceWithACameraDescription) {
    auto cam = MakeCam(1, "Main Camera", 10);
    auto camera = std::make_shared<ZvVideoDevice>("cam0", "Camera");
    camera->SetFECCInfo(cam);
    auto plain = std::make_shared<ZvVideoDevice>("cam1", "Plain camera");
    auto notVideo = std::make_shared<ZvMediaDevice>("mic", "Microphone");
    graph->SetAvialableFECCDevices({camera.get(), plain.get()});
    graph->StartReceiving();

    struct Row {
        const char* name;
        std::shared_ptr<ZvDevice> device;
        bool engine;
    };
    const Row rows[] = {
        {"camera with description", camera, true},
        {"camera without", plain, false},
        {"not a camera", notVideo, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(graph->SetDefaultFECCDevice(row.device), Error::Success);
        graph->StartTransmitting();
        Tick();
        fecc::CamEngine* engine = nullptr;
        graph->RunOnClock([&] { engine = graph->EngineOnClock(); });
        EXPECT_EQ(engine != nullptr, row.engine) << row.name;
        graph->StopTransmitting();
    }
}

TEST_F(DesktopFECCIOGraphTest, EngineThatCannotBeMadeIsRetriedEveryTick) {
    zor::net::test::LogCapture log(DesktopFECCIOGraph::kCategory);
    failEngines = true;
    auto cam = MakeCam(1, "Main Camera", 10);
    graph->SetAvialableFECCCams({cam});
    graph->SetDefaultFECCCam(cam);
    graph->StartReceiving();
    graph->StartTransmitting();
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(log.Count("Can't create FECC Com-port device: Can't create fecc::CamEngine object!"),
              3u);
    failEngines = false;
    Tick();
    EXPECT_EQ(journal->Engines(), 1);
}

// A control link that fails inside Poll: the tick catches it, the clock goes
// on, and the next tick makes a new engine.
TEST_F(DesktopFECCIOGraphTest, PollFailureRebuildsTheProcessorAtTheNextTick) {
    zor::net::test::LogCapture log(DesktopFECCIOGraph::kCategory);
    auto cam = MakeCam(1, "Main Camera", 10);
    graph->SetAvialableFECCCams({cam});
    graph->SetDefaultFECCCam(cam);
    graph->StartReceiving();
    graph->StartTransmitting();
    Tick();
    ASSERT_EQ(journal->Engines(), 1);
    journal->throwOnPoll = true;
    Tick();
    EXPECT_EQ(log.Count("camera engine failed: link lost"), 1u);
    fecc::CamEngine* engine = reinterpret_cast<fecc::CamEngine*>(1);
    graph->RunOnClock([&] { engine = graph->EngineOnClock(); });
    EXPECT_EQ(engine, nullptr);
    Tick();
    EXPECT_EQ(journal->Engines(), 2);
    EXPECT_EQ(journal->Polls(), 3);
}

// Without a codec graph, sent commands go nowhere: never into the local camera.
TEST_F(DesktopFECCIOGraphTest, AfterDisconnectSentCommandsNeverReachTheLocalCamera) {
    auto cam = MakeCam(1, "Main Camera", 10);
    graph->SetAvialableFECCCams({cam});
    graph->SetDefaultFECCCam(cam);
    graph->StartReceiving();
    graph->StartTransmitting();
    Tick();
    graph->DisconnectFrom(codec);
    FECCMemBlock start;
    start.CreateStartCommand(0x80, 400);
    graph->Send(start);
    Tick();
    EXPECT_TRUE(journal->Commands().empty());
    graph->ConnectWith(codec);
}

}  // namespace
}  // namespace deskaudio::test
