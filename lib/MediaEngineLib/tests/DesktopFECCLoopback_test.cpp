// Two desktop camera-control graphs joined by FECC channels on 127.0.0.1:
// side B steers a camera, side A sends the commands. Real time (sockets and
// the graphs' 400 ms clocks), bounded event-driven waits.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "FakeCamEngine.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/FECCCodecGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "LoopbackCall.h"
#include "MediaEngineLib/DesktopFECCIOGraph.h"
#include "PtyViscaCamera.h"
#include "fecc/FECC.h"
#include "fecc/ViscaCamEngine.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FECCStateListener.h"

namespace deskaudio::test {
namespace {

using namespace std::chrono_literals;
using FilterGraphs::test::LoopbackCall;
using FilterGraphs::test::StreamOptions;
using zor::medialib::Error;

// Wakes a waiting test whenever the far end's state changes.
class StateWaiter : public zor::medialib::FECCStateListener {
public:
    void OnUpdatedState() override {
        std::lock_guard lock(m_mutex);
        ++m_updates;
        m_changed.notify_all();
    }
    // Until `done` holds (checked after each update) or `timeout`; `done` runs
    // without the lock, since it may wait for the clock thread.
    template <class F>
    bool WaitUntil(F done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        int seen = -1;
        while (!done()) {
            std::unique_lock lock(m_mutex);
            if (seen == m_updates &&
                !m_changed.wait_until(lock, end, [&] { return m_updates != seen; })) {
                return false;
            }
            seen = m_updates;
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_updates = 0;
};

struct DesktopFeccLink {
    std::shared_ptr<FilterGraphs::FECCChannel> channel[2];
    std::shared_ptr<DesktopFECCIOGraph> io[2];
};

class DesktopFECCLoopback : public testing::Test {
protected:
    // Side 1 has the steerable camera `cam`; engines come from `factory`.
    DesktopFeccLink Join(const std::shared_ptr<fecc::CamInfo>& cam,
                         DesktopFECCIOGraph::EngineFactory factory) {
        DesktopFeccLink link;
        const zor::medialib::Codec codec = FilterGraphs::test::H224Codec();
        StreamOptions options;
        FilterGraphs::UdpRtpGraph* graphs[2] = {};
        for (int i = 0; i < 2; ++i) {
            auto graph = call.MakeUdpGraph(i, "fecc", zor::medialib::MEDIA_STREAM_FECC, 0);
            graphs[i] = graph.get();
            link.channel[i] = std::make_shared<FilterGraphs::FECCChannel>(graph.release());
            call.Adopt(i, link.channel[i]);
            link.io[i] = std::make_shared<DesktopFECCIOGraph>(call.side(i).settings);
            if (i == 1) {
                link.io[i]->SetEngineFactory(factory);
                link.io[i]->SetAvialableFECCCams({cam});
            }
            link.channel[i]->SetFECCIOGraph(link.io[i]);
            if (i == 1) {
                link.io[i]->SetDefaultFECCCam(cam);
            }
            link.channel[i]->GetCodecGraph().SetDecoderCodecs({codec});
            link.channel[i]->GetCodecGraph().SetFECCPType(codec.payload_type);
            graphs[i]->set_encoder_codec(codec);
            LoopbackCall::Negotiate(*link.channel[i], options);
        }
        link.io[0]->SubscribeFECCListener(waiter);
        if (!call.Connect(*graphs[0], *graphs[1], options, {codec})) {
            return link;
        }
        for (int i = 0; i < 2; ++i) {
            link.io[i]->EnableFECC();
            call.Start(i, *link.channel[i], *graphs[i]);
        }
        return link;
    }

    DesktopFECCIOGraph::EngineFactory FakeFactory() {
        auto journal = m_journal;
        return [journal](std::shared_ptr<fecc::CamInfo> info, fecc::CamEngine::Callback* callback,
                         zor::log::Category& log, const zor::base::SettingsIO& settings) {
            return std::make_shared<FakeCamEngine>(std::move(info), callback, log, settings,
                                                   journal);
        };
    }

    void TearDown() override {
        if (link.io[0]) {
            link.io[0]->UnsubscribeFECCListener(waiter);
        }
    }

    std::shared_ptr<CamJournal> m_journal = std::make_shared<CamJournal>();
    StateWaiter waiter;
    LoopbackCall call;
    DesktopFeccLink link;
};

TEST_F(DesktopFECCLoopback, FarCameraIsAnnouncedAndSteered) {
    auto cam = MakeCam(1, "Main Camera", 10);
    link = Join(cam, FakeFactory());
    ASSERT_TRUE(link.channel[0] && link.channel[1]);

    // Side B's first ticks make the engine and announce its camera.
    ASSERT_TRUE(waiter.WaitUntil([&] { return link.io[0]->GetPresetsCount() == 10; }, 10s));
    EXPECT_EQ(link.io[0]->GetVideoSourceIDs(), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(link.io[0]->GetVideoSourceName(1), "Main Camera");
    EXPECT_TRUE(link.io[0]->IsDirectionSupported(1, FECC_DIRECTION_PAN));
    EXPECT_GE(m_journal->Engines(), 1);
    // And side B saw side A's empty announcement.
    EXPECT_EQ(link.io[1]->GetPresetsCount(), 0);

    // Start 0x80 for 400 ms: left, then the stop about 400 ms later.
    FECCMemBlock start;
    start.CreateStartCommand(0x80, 400);
    ASSERT_EQ(link.channel[0]->Send(start), Error::Success);
    ASSERT_TRUE(m_journal->WaitForCommands(2, 5s));
    auto commands = m_journal->CommandCodes();
    EXPECT_EQ(commands,
              (std::vector<unsigned>{fecc::CMD_MoveLeft, fecc::CMD_MoveLeft | fecc::CG_Stop}));
    const auto times = m_journal->Times();
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[1] - times[0]);
    EXPECT_GE(gap.count(), 300);
    EXPECT_LE(gap.count(), 1500);

    // The H.281 octets of the mapping table, each with its stop.
    struct Row {
        std::uint8_t action;
        unsigned command;
    };
    const Row rows[] = {
        {0xDC, fecc::CMD_MoveRight | fecc::CMD_ZoomTele},
        {0x0B, fecc::CMD_ZoomWide | fecc::CMD_FocusNear},
    };
    for (const Row& row : rows) {
        m_journal->Clear();
        FECCMemBlock block;
        block.CreateStartCommand(row.action, 200);
        ASSERT_EQ(link.channel[0]->Send(block), Error::Success);
        ASSERT_TRUE(m_journal->WaitForCommands(2, 5s)) << std::hex << int(row.action);
        EXPECT_EQ(m_journal->CommandCodes(),
                  (std::vector<unsigned>{row.command, row.command | fecc::CG_Stop}))
            << std::hex << int(row.action);
    }
    // 0x40 alone moves nothing: only the preset that follows it arrives.
    m_journal->Clear();
    FECCMemBlock none;
    none.CreateStartCommand(0x40, 200);
    link.channel[0]->Send(none);
    FECCMemBlock preset;
    preset.CreateActivatePresetCommand(4);
    ASSERT_EQ(link.channel[0]->Send(preset), Error::Success);
    ASSERT_TRUE(m_journal->WaitForCommands(1, 5s));
    EXPECT_EQ(m_journal->CommandCodes(),
              (std::vector<unsigned>{fecc::CG_Preset | fecc::PresetRecall | 4u}));

    // Presets the far end does not have are refused before sending.
    FECCMemBlock tooHigh;
    tooHigh.CreateActivatePresetCommand(10);
    EXPECT_EQ(link.channel[0]->Send(tooHigh), Error::CommandRefused);
}

// Side B steers a simulated VISCA camera on a pseudo-terminal with the real
// engine: the start-up chain (interface clear, address set, video system,
// focus type) runs first, then the camera is announced and moved.
TEST_F(DesktopFECCLoopback, PtyViscaCameraIsAnnouncedAndMovedFromTheFarEnd) {
    using fecc::test::Bytes;
    using fecc::test::Hex;
    fecc::test::PtyViscaCamera camera;
    auto cam = std::make_shared<fecc::CamInfo>(fecc::CamInfo::TypeVisca);
    fecc::ViscaCamEngine::FillCamInfo(*cam, 0, "PTZ Camera", camera.Path());
    link = Join(cam, &fecc::FECC::CreateCamEngine);
    ASSERT_TRUE(link.channel[0] && link.channel[1]);

    auto written = [&] {
        auto packet = camera.ReadPacket(3s);
        return packet ? Hex(*packet) : std::string("nothing");
    };
    // Each command the engine writes is acknowledged and completed.
    auto done = [&] { ASSERT_TRUE(camera.Write({0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF})); };
    EXPECT_EQ(written(), "88 01 00 01 FF");
    ASSERT_TRUE(camera.Write({0x88, 0x01, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(written(), "88 30 01 FF");
    ASSERT_TRUE(camera.Write({0x88, 0x30, 0x02, 0xFF}));
    EXPECT_EQ(written(), "81 09 06 23 FF");
    ASSERT_TRUE(camera.Write({0x90, 0x50, 0x02, 0xFF}));
    EXPECT_EQ(written(), "81 01 04 38 10 FF");
    done();

    ASSERT_TRUE(waiter.WaitUntil([&] { return link.io[0]->GetPresetsCount() == 10; }, 10s));
    EXPECT_EQ(link.io[0]->GetVideoSourceIDs(), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(link.io[0]->GetVideoSourceName(1), "Main Camera");

    // The camera completes the drive at once, as VISCA cameras do, and keeps
    // moving: the continues renew the far end's time-out without writing
    // anything, and only the stop of the time-out follows. Not before the
    // time-out counted from the start (this thread may read the move late),
    // and soon after the move was read.
    FECCMemBlock start;
    start.CreateStartCommand(0x80, 400);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(link.channel[0]->Send(start), Error::Success);
    EXPECT_EQ(written(), "81 01 06 01 07 09 01 03 FF");
    const auto moved = std::chrono::steady_clock::now();
    done();
    EXPECT_EQ(written(), "81 01 06 01 07 09 03 03 FF");
    const auto stopped = std::chrono::steady_clock::now();
    using std::chrono::milliseconds;
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(stopped - sent).count(), 250);
    EXPECT_LE(std::chrono::duration_cast<milliseconds>(stopped - moved).count(), 1500);
    done();
}

}  // namespace
}  // namespace deskaudio::test
