/*
 * Drives a FECCProcessor with far-end camera control blocks and checks which commands reach a fake
 * camera engine, and when. Blocks are delivered on the dispatcher thread; the processor turns them
 * into engine commands, which the fake writes into a shared journal that the tests read back. The
 * processor is itself the timer that ends a movement, so the tests advance the dispatcher's clock
 * to the millisecond before and at expiry. Engine answers are fed in by hand through OnCmdResult
 * and OnCmdError, because the fake engine sends none.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeCamEngine.h"
#include "LogCapture.h"
#include "MediaEngineLib/FECCProcessor.h"
#include "zor/log/Category.h"
#include "zor/medialib/FECCMemBlock.h"

namespace deskaudio::test {
namespace {

using namespace std::chrono_literals;
using Entry = CamJournal::Entry;

constexpr unsigned kAny = 0xFFFFFFFFu;

// The H.281 octet table: movement first, then zoom and focus ORed in.
struct MapRow {
    std::uint8_t action;
    unsigned command;
};

TEST(FECCProcessorMap, ActionOctetsGiveTheEngineCommands) {
    // The rows show a switch bit and a direction bit per axis: 0x80 turns pan on and 0x40 picks
    // right, 0x20 turns tilt on and 0x10 picks up, and the low half does the same for zoom and
    // focus. A direction without its switch counts for nothing: 0x40 gives 0, and 0xDC gives right
    // plus tele although its 0x10 bit is set.
    const MapRow rows[] = {
        {0xF0, fecc::CMD_MoveUpRight},
        {0xE0, fecc::CMD_MoveDownRight},
        {0xB0, fecc::CMD_MoveUpLeft},
        {0xA0, fecc::CMD_MoveDownLeft},
        {0xC0, fecc::CMD_MoveRight},
        {0x80, fecc::CMD_MoveLeft},
        {0x30, fecc::CMD_MoveUp},
        {0x20, fecc::CMD_MoveDown},
        {0xDC, fecc::CMD_MoveRight | fecc::CMD_ZoomTele},
        {0x0B, fecc::CMD_ZoomWide | fecc::CMD_FocusNear},
        {0x40, 0},
        {0x00, 0},
        {0x0C, fecc::CMD_ZoomTele},
        {0x08, fecc::CMD_ZoomWide},
        {0x03, fecc::CMD_FocusNear},
        {0x02, fecc::CMD_FocusFar},
        {0xFF, fecc::CMD_MoveUpRight | fecc::CMD_ZoomTele | fecc::CMD_FocusNear},
    };
    for (const MapRow& row : rows) {
        EXPECT_EQ(FECCProcessor::MapAction(row.action), row.command) << std::hex << int(row.action);
    }
}

class FECCProcessorTest : public zor::net::test::DispatcherFixture {
protected:
    // The processor is created on the dispatcher thread, and before the engine, which takes it as
    // its callback. cam1 is the engine's own camera; cam2 is added under key 2 so that a source
    // can be selected. The journal stays with the fixture, so it can be read whatever happens to
    // the engine.
    void SetUp() override {
        m_dispatcher->SyncCall([this] {
            processor = std::make_unique<FECCProcessor>(*m_dispatcher, record, log);
            auto engine =
                std::make_shared<FakeCamEngine>(cam1, processor.get(), log, settings, journal);
            engine->cams[2] = cam2;
            processor->SetEngine(engine);
        });
    }
    // Destroys the processor on the thread it works on, while the record, the log and the
    // dispatcher it was built with still exist.
    void TearDown() override {
        m_dispatcher->SyncCall([this] { processor.reset(); });
    }
    void Deliver(const FECCMemBlock& block) {
        m_dispatcher->SyncCall([&] { processor->ProcessCommand(block); });
    }
    void Start(std::uint8_t action, int timeoutMs) {
        FECCMemBlock block;
        block.CreateStartCommand(action, timeoutMs);
        Deliver(block);
    }
    void Continue(std::uint8_t action) {
        FECCMemBlock block;
        block.CreateContinueCommand(action);
        Deliver(block);
    }
    // Asked on the dispatcher thread, so the answer can't fall in the middle of a block or an
    // expiry being handled.
    bool TimerRunning() {
        return m_dispatcher->SyncCall([this] { return processor->is_started(); });
    }

    zor::log::Category& log = zor::log::Category::GetInstance("streamingmgr.fecc");
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("fecc-test");
    std::shared_ptr<CamJournal> journal = std::make_shared<CamJournal>();
    std::shared_ptr<fecc::CamInfo> cam1 = MakeCam(1, "Main Camera", 10);
    std::shared_ptr<fecc::CamInfo> cam2 = MakeCam(2, "Document Camera", 4);
    FECCDeviceRecord record;
    std::unique_ptr<FECCProcessor> processor;
};

// The time-out is exact: 399 ms after the start the movement still runs, at 400 ms the same
// command goes out with CG_Stop added, to the same camera.
TEST_F(FECCProcessorTest, StartWithoutContinueStopsWhenItsTimeOutRunsOut) {
    Start(0x80, 400);
    EXPECT_EQ(journal->Commands(), (std::vector<Entry>{{fecc::CMD_MoveLeft, 1}}));
    Advance(399ms);
    EXPECT_EQ(journal->Commands().size(), 1u);
    Advance(1ms);
    EXPECT_EQ(journal->Commands(), (std::vector<Entry>{{fecc::CMD_MoveLeft, 1},
                                                       {fecc::CMD_MoveLeft | fecc::CG_Stop, 1}}));
    EXPECT_FALSE(TimerRunning());
}

TEST_F(FECCProcessorTest, ContinuesKeepTheMovementAndAStopEndsItAtOnce) {
    Start(0x20, 400);
    // Five continues 300 ms apart cover 1500 ms, far beyond the 400 ms time-out, so the movement
    // survives only if each one renews the full time. The single journal entry afterwards shows
    // that renewing does not run the command again.
    for (int i = 0; i < 5; ++i) {
        Advance(300ms);
        Continue(0x20);
    }
    EXPECT_EQ(journal->CommandCodes(), (std::vector<unsigned>{fecc::CMD_MoveDown}));
    EXPECT_TRUE(TimerRunning());
    FECCMemBlock stop;
    stop.CreateStopCommand(0x20);
    Deliver(stop);
    EXPECT_EQ(journal->CommandCodes(),
              (std::vector<unsigned>{fecc::CMD_MoveDown, fecc::CMD_MoveDown | fecc::CG_Stop}));
    EXPECT_FALSE(TimerRunning());
    // Longer than the time-out, so an expiry left behind by the explicit stop would show up as a
    // third command.
    Advance(1s);
    EXPECT_EQ(journal->Commands().size(), 2u);
}

// A continue carries no time-out of its own. It can begin a movement only with the time-out kept
// from an earlier start, and that value outlives the movement it came with.
TEST_F(FECCProcessorTest, ContinueWithoutMovementStartsAgainOnlyWithAKeptTimeOut) {
    Continue(0x80);
    EXPECT_TRUE(journal->Commands().empty()) << "no time-out kept yet";
    Start(0x80, 400);
    Advance(400ms);  // the movement stopped itself
    journal->Clear();
    // Another direction than the start had: the restarted movement follows the octet of the
    // continue, not the one remembered from before.
    Continue(0xC0);
    EXPECT_EQ(journal->CommandCodes(), (std::vector<unsigned>{fecc::CMD_MoveRight}));
    EXPECT_TRUE(TimerRunning());
    EXPECT_EQ(m_dispatcher->SyncCall([this] { return processor->current_action(); }), 0xC0);
}

TEST_F(FECCProcessorTest, NoActionRunsNothingAndAFailedMovementKeepsTheState) {
    zor::net::test::LogCapture capture("streamingmgr.fecc");
    Start(0x40, 400);
    EXPECT_TRUE(journal->Commands().empty());
    // The fake returns this from each later Cmd call, but still writes the command into the
    // journal.
    journal->result = fecc::RC_CmdNotExecutable;
    Start(0x80, 600);
    EXPECT_EQ(capture.Count("Action [0x2020004] Failed with error: 0x10006"), 1u);
    EXPECT_FALSE(TimerRunning());
    // Neither start left a time-out behind: not the 400 of the octet without action, nor the 600
    // of the refused movement. A following continue would therefore have nothing to start with.
    EXPECT_EQ(m_dispatcher->SyncCall([this] { return processor->action_timeout(); }), 0);
}

TEST_F(FECCProcessorTest, SelectedSourceTakesTheLaterMovementsAndPresets) {
    FECCMemBlock select;
    select.CreateSelectVideoSourceCommand(2, zor::medialib::FECCVideoQuality::MotionVideo);
    Deliver(select);
    FECCMemBlock unknown;
    // The engine has no camera 9. The selection of camera 2 must survive this block, which the two
    // commands expected for camera 2 show.
    unknown.CreateSelectVideoSourceCommand(9, zor::medialib::FECCVideoQuality::MotionVideo);
    Deliver(unknown);
    Start(0x30, 400);
    FECCMemBlock preset;
    preset.CreateActivatePresetCommand(3);
    Deliver(preset);
    EXPECT_EQ(journal->Commands(),
              (std::vector<Entry>{{fecc::CMD_MoveUp, 2},
                                  {fecc::CG_Preset | fecc::PresetRecall | 3u, 2}}));
}

// Received presets: 0..15 and below the local camera's count (10), else ignored.
TEST_F(FECCProcessorTest, ReceivedPresetsOutsideTheLocalCameraAreIgnored) {
    struct Row {
        FECCMemBlock::Action kind;
        int preset;
        bool runs;
    };
    const Row rows[] = {
        {FECCMemBlock::StorePreset, 0, true},        {FECCMemBlock::StorePreset, 9, true},
        {FECCMemBlock::StorePreset, 10, false},      {FECCMemBlock::ActivatePreset, 15, false},
        {FECCMemBlock::ActivatePreset, -1, false},   {FECCMemBlock::ActivatePreset, 16, false},
        {FECCMemBlock::ActivatePreset, 0x7F, false}, {FECCMemBlock::ActivatePreset, 4, true},
    };
    for (const Row& row : rows) {
        // Emptied for each row, so that a row expected to be ignored can be checked against an
        // empty journal.
        journal->Clear();
        FECCMemBlock block;
        if (row.kind == FECCMemBlock::StorePreset) {
            block.CreateStorePresetCommand(row.preset);
        } else {
            block.CreateActivatePresetCommand(row.preset);
        }
        Deliver(block);
        // The expected code is made of the preset group, the operation and the number. Number 9 is
        // the last one accepted with 10 presets; 10 and 15 fail on the camera's count, while -1,
        // 16 and 0x7F are outside 0..15 altogether.
        const unsigned op =
            row.kind == FECCMemBlock::StorePreset ? fecc::PresetStore : fecc::PresetRecall;
        if (row.runs) {
            EXPECT_EQ(journal->CommandCodes(),
                      (std::vector<unsigned>{fecc::CG_Preset | op | unsigned(row.preset)}))
                << row.preset;
        } else {
            EXPECT_TRUE(journal->Commands().empty()) << row.preset;
        }
    }
}

TEST_F(FECCProcessorTest, EngineAnswersRunTheStartUpChain) {
    m_dispatcher->SyncCall([this] {
        processor->OnCmdResult(3, fecc::ViscaCMD_AddressSet, fecc::RC_Reply, nullptr, 0);
        processor->OnCmdResult(3, fecc::ViscaCMD_VideoSystemInq, fecc::RC_Reply, nullptr, 0);
        // Lowered by hand, so the true expected at the end can only come from an answer delivered
        // after this line.
        record.capabilitiesPending = false;
        processor->OnCmdResult(0, fecc::ViscaCMD_IF_Clear, fecc::RC_Reply, nullptr, 0);
        processor->OnCmdError(2, fecc::CMD_FocusFar, fecc::RC_CmdNotExecutable, "");
        processor->OnCmdError(2, fecc::CMD_ZoomWide, fecc::RC_CmdNotExecutable, "");
    });
    EXPECT_TRUE(record.capabilitiesPending);
    // Camera 3 is unknown to the engine, so its commands fail there.
    EXPECT_EQ(journal->Commands(), (std::vector<Entry>{{fecc::CMD_FocusSetType | 3u, 2}}));
}

// A completion ends the time-out only of a command that has finished by
// itself; a movement the engine keeps running (a VISCA drive completes at
// once, reported with or without CG_RunAfterComplete) keeps it, and the
// continues that follow renew it without running the movement again.
TEST_F(FECCProcessorTest, CompletionStopsTheTimerOnlyOfACommandThatFinishedByItself) {
    struct Row {
        unsigned completed;
        bool keepsTimer;
    };
    const Row rows[] = {
        {fecc::CMD_MoveLeft | fecc::CG_RunAfterComplete, true},
        {fecc::CMD_MoveLeft, true},
        {fecc::CG_Preset | fecc::PresetRecall | 4u, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.completed));
        // Ends a timer the previous row may have left, so the check after Start speaks for this
        // row alone.
        m_dispatcher->SyncCall([this] { processor->stop(); });
        journal->Clear();
        Start(0x80, 400);
        EXPECT_TRUE(TimerRunning());
        m_dispatcher->SyncCall([&] {
            processor->OnCmdResult(1, row.completed, fecc::RC_Completed, nullptr, 0);
        });
        EXPECT_EQ(TimerRunning(), row.keepsTimer);
        if (!row.keepsTimer) {
            continue;
        }
        // The last continue comes 300 ms after the start and renews the 400 ms, so the stop is due
        // at 700 ms: none yet at 699, there at 700.
        for (int i = 0; i < 3; ++i) {
            Advance(100ms);
            Continue(0x80);
        }
        EXPECT_EQ(journal->CommandCodes(), (std::vector<unsigned>{fecc::CMD_MoveLeft}));
        Advance(399ms);
        EXPECT_EQ(journal->Commands().size(), 1u);
        Advance(1ms);
        EXPECT_EQ(journal->CommandCodes(),
                  (std::vector<unsigned>{fecc::CMD_MoveLeft, fecc::CMD_MoveLeft | fecc::CG_Stop}));
    }
}

TEST_F(FECCProcessorTest, UnknownKindsAreLogged) {
    zor::net::test::LogCapture capture("streamingmgr.fecc");
    FECCMemBlock block;
    // A kind outside those the processor handles, forced in by the cast. It has to be refused and
    // logged in hex, without a crash or a command result.
    block.action = static_cast<FECCMemBlock::Action>(9);
    // Starts as true, so the false expected below must have been returned by the processor.
    bool handled = true;
    m_dispatcher->SyncCall([&] { handled = processor->ProcessCommand(block); });
    EXPECT_FALSE(handled);
    EXPECT_EQ(capture.Count("Unknown action: 0x9"), 1u);
}

}  // namespace
}  // namespace deskaudio::test
