/*
 * Drives a ViscaCamEngine over a pseudo-terminal whose other end plays the camera, and checks both
 * the bytes written and the reports given to the callback. The engine starts discovery, reads
 * replies and judges time-outs inside Poll, while RunCmd queues a command and writes it at once
 * when the line is idle. After Discover, a typical test therefore alternates RunCmd, ExpectWritten
 * and Answer. In the fixture, time-outs follow a simulated clock and pass only when a test
 * advances it; the last two tests run in real time.
 */
#include "fecc/ViscaCamEngine.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../src/visca/ViscaLink.h"
#include "LogCapture.h"
#include "PeerProcess.h"
#include "PtyViscaCamera.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "fecc/FECC.h"
#include "zor/log/Category.h"

namespace fecc {
namespace {

using test::Bytes;
using test::Hex;
using test::PtyViscaCamera;
using namespace std::chrono_literals;

constexpr const char* kLogName = "medialib.visca.test";

// Serves both kinds of report: a result carries a packet and no message, an error a message and no
// packet. The part not used stays empty, which the reply tests rely on when they compare lengths.
struct Event {
    bool error;
    unsigned camId;
    unsigned command;
    int result;
    Bytes packet;
    std::string message;
};

struct EventLog : CamEngine::Callback {
    void OnCmdResult(unsigned camId, unsigned command, int result, const std::uint8_t* packet,
                     std::size_t length) override {
        // The bytes are copied because the event is examined after this call has returned. The
        // event is stored before the hook runs, so a hook that calls back into the engine finds
        // its own report already logged and the order stays right.
        events.push_back({false, camId, command, result, Bytes(packet, packet + length), {}});
        if (onResult) {
            onResult(camId, command, result);
        }
    }
    void OnCmdError(unsigned camId, unsigned command, int result,
                    const std::string& message) override {
        // The hook is not called from here, so it reacts to results and not to errors.
        events.push_back({true, camId, command, result, {}, message});
    }
    // Ignores the error flag, so reports from either callback method match by the three numbers
    // alone.
    bool Has(unsigned camId, unsigned command, int result) const {
        for (const auto& e : events) {
            if (e.camId == camId && e.command == command && e.result == result) {
                return true;
            }
        }
        return false;
    }
    bool AnyError() const {
        for (const auto& e : events) {
            if (e.error) {
                return true;
            }
        }
        return false;
    }
    // Text for failure messages. snprintf ends a line at 159 characters and terminates it, so a
    // long message is cut instead of running past the buffer.
    std::string Dump() const {
        std::string text;
        for (const auto& e : events) {
            char line[160];
            std::snprintf(line, sizeof line, "%s cam %u cmd 0x%X result 0x%X [%s] %s\n",
                          e.error ? "error" : "result", e.camId, e.command,
                          static_cast<unsigned>(e.result), Hex(e.packet).c_str(),
                          e.message.c_str());
            text += line;
        }
        return text;
    }
    std::vector<Event> events;
    std::function<void(unsigned, unsigned, int)> onResult;
};

// Gives a record with the port properties an engine needs at construction; the tests for bad
// values overwrite single entries such as COM_BaudRate afterwards.
std::shared_ptr<CamInfo> PortRecord(const std::string& path) {
    auto info = std::make_shared<CamInfo>(CamInfo::TypeVisca);
    ViscaCamEngine::FillCamInfo(*info, 0, "PTZ Camera", path);
    return info;
}

class ViscaEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine =
            std::make_unique<ViscaCamEngine>(PortRecord(camera.Path()), &events,
                                             zor::log::Category::GetInstance(kLogName), settings);
    }

    // Polls (real time, bounded) until the condition holds.
    bool PollUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = 3000ms) {
        // The limit uses the real steady clock because the simulated one stands still here. For
        // the same reason no engine time-out can pass while a test waits for bytes.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            engine->Poll();
        }
        return true;
    }

    // Polls until the engine has taken every byte the camera sent.
    bool Drain() {
        return PollUntil([this] { return camera.PendingOnEngineSide() == 0; });
    }

    // Returns once the engine has read the bytes, so the caller can check their effects without
    // polling again. The return type has to be void for the ASSERT macros.
    void Answer(const Bytes& bytes) {
        ASSERT_TRUE(camera.Send(bytes));
        ASSERT_TRUE(Drain());
    }

    // Takes one packet off the line, so a written packet that a test does not collect would turn
    // up at its next check. Comparing hex text keeps a mismatch readable.
    void ExpectWritten(const Bytes& expected) {
        auto packet = camera.ReadPacket();
        ASSERT_TRUE(packet.has_value()) << "nothing written, expected " << Hex(expected);
        EXPECT_EQ(Hex(*packet), Hex(expected));
    }

    // Runs discovery with `chain` cameras answering the address set, and lets
    // the address set end at its time-out.
    void Discover(std::uint8_t chain = 2) {
        // The first poll opens discovery with an interface clear to 0x88, the broadcast address;
        // the address set follows only when that has been answered.
        engine->Poll();
        ExpectWritten({0x88, 0x01, 0x00, 0x01, 0xFF});
        Answer({0x88, 0x01, 0x00, 0x01, 0xFF});
        ASSERT_TRUE(events.Has(CamEngine::BROADCAST_CAM_ID, ViscaCMD_IF_Clear, RC_Reply));
        ExpectWritten({0x88, 0x30, 0x01, 0xFF});
        // The reply carries the next free address, one above the last camera: a chain of 2 answers
        // 3, which stands for cameras 1 and 2.
        Answer({0x88, 0x30, static_cast<std::uint8_t>(chain + 1), 0xFF});
        // The address set holds the line for 400 ms in case more replies come. One millisecond
        // more ends it, so a test's first command is written at once; clearing the log then lets
        // reports be counted from zero.
        clock.Advance(401ms);
        engine->Poll();
        events.events.clear();
    }

    // The order matters for destruction, which runs from the last member to the first: the engine
    // goes while the callback, the settings and the camera's line it was given still exist. The
    // clock is in place before the engine is made and outlives it.
    zor::base::test::SimulatedClock clock;
    PtyViscaCamera camera;
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("visca");
    EventLog events;
    std::unique_ptr<ViscaCamEngine> engine;
};

TEST_F(ViscaEngineTest, PortIsConfiguredFor9600BaudEightBitsNoParity) {
    const termios tio = camera.EngineSideSettings();
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(cfgetispeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & PARENB, 0u);
    // VISCA packets end in 0xFF and not in a newline, so line-wise input would hold them back, and
    // echo would return the camera's own bytes to it.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(ViscaEngineTest, DiscoveryMakesRecordsForTheChainAndEndsSilentlyAtItsTimeOut) {
    // Id 0 stands for the current camera, and before discovery there is none.
    EXPECT_EQ(engine->RunCmd(CMD_MoveUp, 0), RC_InvalidCameraId);
    engine->Poll();
    ExpectWritten({0x88, 0x01, 0x00, 0x01, 0xFF});
    Answer({0x88, 0x01, 0x00, 0x01, 0xFF});
    ExpectWritten({0x88, 0x30, 0x01, 0xFF});
    Answer({0x88, 0x30, 0x03, 0xFF});

    ASSERT_EQ(engine->cams.size(), 2u);
    EXPECT_EQ(engine->cams.at(1)->name, "Main Camera");
    EXPECT_EQ(engine->cams.at(2)->name, "Auxiliary Camera");
    EXPECT_EQ(engine->cams.at(2)->camId, 2u);
    EXPECT_TRUE(engine->cams.at(1)->filled);
    EXPECT_EQ(engine->current, engine->cams.at(1).get());
    EXPECT_TRUE(events.Has(1, ViscaCMD_AddressSet, RC_Reply));
    EXPECT_TRUE(events.Has(2, ViscaCMD_AddressSet, RC_Reply));
    // Bit n stands for camera n: cameras 1 and 2 give 2 + 4 = 6.
    EXPECT_EQ(engine->GetImplForTest().camMask, 0x6u);

    // The address set waits for more replies until its time-out, which ends
    // it without a report; then a camera command goes out at once.
    clock.Advance(399ms);
    engine->Poll();
    EXPECT_EQ(engine->RunCmd(CMD_ZoomTele, 2), RC_Accepted);
    // 399 + 2 = 401 ms, just past the limit of 400: the zoom accepted a moment ago waits behind
    // the address set until now.
    clock.Advance(2ms);
    engine->Poll();
    ExpectWritten({0x82, 0x01, 0x04, 0x07, 0x02, 0xFF});
    EXPECT_FALSE(events.AnyError()) << events.Dump();
}

TEST_F(ViscaEngineTest, AddressSetRepliesOutsideOneToSevenMakeNothing) {
    engine->Poll();
    ExpectWritten({0x88, 0x01, 0x00, 0x01, 0xFF});
    Answer({0x88, 0x01, 0x00, 0x01, 0xFF});
    ExpectWritten({0x88, 0x30, 0x01, 0xFF});
    // The third byte is one more than the number of cameras, so 2 to 8 are the values that lead to
    // addresses 1 to 7. The loop takes 0, 1, 9, 10 and 254; 0xFF is left out because it ends a
    // packet.
    for (std::uint8_t third : {0x01, 0x00, 0x09, 0x0A, 0xFF - 1}) {
        Answer({0x88, 0x30, third, 0xFF});
    }
    EXPECT_TRUE(engine->cams.empty());
    EXPECT_EQ(engine->current, nullptr);
    EXPECT_FALSE(events.Has(1, ViscaCMD_AddressSet, RC_Reply));
    // Nobody answered: the address set times out like any command.
    clock.Advance(401ms);
    engine->Poll();
    // Reported under id 0, as the broadcast belongs to no single camera. Once a valid reply has
    // come, the same time-out stays silent.
    EXPECT_TRUE(events.Has(0, ViscaCMD_AddressSet, RC_TimeoutExpired));
}

// queuedId is the id under which the report comes back; it can differ from the command given to
// RunCmd.
struct MessageCase {
    unsigned command;
    unsigned cam;
    Bytes written;
    unsigned queuedId;
};

TEST_F(ViscaEngineTest, CommandsWriteTheirVisca_bytesAndCompleteUnderTheQueuedId) {
    Discover();
    const unsigned runAfter = CG_RunAfterComplete;
    // In a move the last two bytes before 0xFF give the direction, first horizontal (1 left, 2
    // right), then vertical (1 up, 2 down), with 3 for no motion, so a stop is 3 3. Stops come
    // back with the run-after-complete flag added. A focus type is taken out of the id:
    // CMD_FocusSetType | 2 sends 0x03 and is reported as plain CMD_FocusSetType.
    const MessageCase cases[] = {
        {CMD_MoveLeft, 1, {0x81, 0x01, 0x06, 0x01, 0x07, 0x09, 0x01, 0x03, 0xFF}, CMD_MoveLeft},
        {CMD_MoveUpLeft, 1, {0x81, 0x01, 0x06, 0x01, 0x07, 0x09, 0x01, 0x01, 0xFF}, CMD_MoveUpLeft},
        {CMD_MoveDownRight,
         2,
         {0x82, 0x01, 0x06, 0x01, 0x07, 0x09, 0x02, 0x02, 0xFF},
         CMD_MoveDownRight},
        {CMD_MoveUp | CG_Stop,
         1,
         {0x81, 0x01, 0x06, 0x01, 0x07, 0x09, 0x03, 0x03, 0xFF},
         CMD_MoveUp | CG_Stop | runAfter},
        {CMD_ZoomTele, 2, {0x82, 0x01, 0x04, 0x07, 0x02, 0xFF}, CMD_ZoomTele},
        {CMD_ZoomWide, 2, {0x82, 0x01, 0x04, 0x07, 0x03, 0xFF}, CMD_ZoomWide},
        {CMD_ZoomTele | CG_Stop,
         2,
         {0x82, 0x01, 0x04, 0x07, 0x00, 0xFF},
         CMD_ZoomTele | CG_Stop | runAfter},
        {CMD_FocusFar, 1, {0x81, 0x01, 0x04, 0x08, 0x02, 0xFF}, CMD_FocusFar},
        {CMD_FocusNear, 1, {0x81, 0x01, 0x04, 0x08, 0x03, 0xFF}, CMD_FocusNear},
        {CG_Preset | PresetRecall | 3,
         2,
         {0x82, 0x01, 0x04, 0x3F, 0x02, 0x03, 0xFF},
         CG_Preset | PresetRecall | 3},
        {CG_Preset | PresetStore | 1,
         1,
         {0x81, 0x01, 0x04, 0x3F, 0x01, 0x01, 0xFF},
         CG_Preset | PresetStore | 1},
        {CG_Preset | PresetReset | 9,
         1,
         {0x81, 0x01, 0x04, 0x3F, 0x00, 0x09, 0xFF},
         CG_Preset | PresetReset | 9},
        {CMD_FocusSetType | 1, 1, {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}, CMD_FocusSetType},
        {CMD_FocusSetType | 2, 1, {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF}, CMD_FocusSetType},
        {CMD_FocusSetType | 3, 1, {0x81, 0x01, 0x04, 0x38, 0x10, 0xFF}, CMD_FocusSetType},
        {ViscaCMD_VideoSystemInq, 1, {0x81, 0x09, 0x06, 0x23, 0xFF}, ViscaCMD_VideoSystemInq},
        {ViscaCMD_IF_Clear, 2, {0x82, 0x01, 0x00, 0x01, 0xFF}, ViscaCMD_IF_Clear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(engine->GetCommandName(c.command));
        events.events.clear();
        ASSERT_EQ(engine->RunCmd(c.command, c.cam), RC_Accepted);
        ExpectWritten(c.written);
        // The reply address is 0x80 plus the camera number shifted up four bits: camera 1 answers
        // as 0x90, camera 2 as 0xA0. 0x51 reports completion and frees the line for the next case.
        Answer({static_cast<std::uint8_t>(0x80 + (c.cam << 4)), 0x51, 0xFF});
        ASSERT_EQ(events.events.size(), 1u);
        EXPECT_FALSE(events.events[0].error);
        EXPECT_EQ(events.events[0].camId, c.cam);
        EXPECT_EQ(events.events[0].command, c.queuedId);
        EXPECT_EQ(events.events[0].result, RC_Completed);
        // Index 4 of a preset packet is the action: 1 stores, 2 recalls, 0 resets. The record
        // keeps that byte and not the preset number behind it.
        if ((c.command & CG_Preset) != 0) {
            EXPECT_EQ(engine->cams.at(c.cam)->lastPresetAction, c.written[4]);
        }
    }
}

TEST_F(ViscaEngineTest, MessageBuildersCalledDirectly) {
    Discover();
    const CamInfo& one = *engine->cams.at(1);
    const struct {
        std::function<int()> build;
        Bytes written;
    } cases[] = {
        {[&] { return engine->FocusSetType(FocusType::Auto, one); },
         {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}},
        {[&] { return engine->FocusSetType(FocusType::Manual, one); },
         {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF}},
        {[&] { return engine->FocusSetType(FocusType::Toggle, one); },
         {0x81, 0x01, 0x04, 0x38, 0x10, 0xFF}},
        {[&] { return engine->InqVideoSystem(one); }, {0x81, 0x09, 0x06, 0x23, 0xFF}},
        {[&] { return engine->IF_Clear(nullptr); }, {0x88, 0x01, 0x00, 0x01, 0xFF}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.build(), RC_Accepted);
        ExpectWritten(c.written);
        // A broadcast is answered from 0x88, a packet for camera 1 from 0x90. Without the answer
        // the next case would wait in the queue and its bytes would not appear.
        Answer({static_cast<std::uint8_t>(c.written[0] == 0x88 ? 0x88 : 0x90), 0x51, 0xFF});
    }
    // With no camera record the two calls refuse with different codes, whereas IF_Clear above
    // takes a null record as a broadcast.
    EXPECT_EQ(engine->MoveAction(CMD_MoveUp, nullptr), RC_InvalidCameraId);
    EXPECT_EQ(engine->UserDefinedAction(ViscaCMD_VideoSystemInq, nullptr), RC_CmdUnsupported);
}

TEST_F(ViscaEngineTest, RefusedCommandShapesQueueNothing) {
    Discover();
    zor::net::test::LogCapture log(kLogName, zor::log::Priority::Error);
    // The rows cover a preset without an action, focus type 4 where 1 to 3 exist, ids the engine
    // does not support, camera 3 in a chain of two, and a pan command without a valid direction.
    const struct {
        unsigned command;
        unsigned cam;
        int result;
    } cases[] = {
        {CG_Preset | 3, 1, RC_InvalidParameter}, {CMD_FocusSetType | 4, 1, RC_InvalidParameter},
        {CG_Service | 1, 1, RC_CmdUnsupported},  {0x10000004, 1, RC_CmdUnsupported},
        {CG_Inq, 1, RC_CmdUnsupported},          {CMD_MoveUp, 3, RC_InvalidCameraId},
        {CG_Pan | 0x10, 1, RC_InvalidParameter},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine->RunCmd(c.command, c.cam), c.result) << std::hex << c.command;
    }
    EXPECT_EQ(log.Count("Invalid Preset Action: 0x100003"), 1u);
    EXPECT_EQ(log.Count("Invalid Move Action: 0x220010"), 1u);
    // Nothing went out: the next command is the next packet.
    ASSERT_EQ(engine->RunCmd(CMD_ZoomWide, 1), RC_Accepted);
    ExpectWritten({0x81, 0x01, 0x04, 0x07, 0x03, 0xFF});
    // Messages beyond 15 bytes are refused, not cut.
    const std::uint8_t longMessage[16] = {0x01};
    // cmd puts the address byte in front itself, so 15 message bytes make a packet of 16. This
    // array is one byte too long.
    EXPECT_EQ(engine->cmd(1, CMD_MoveUp, longMessage, 16, 200), RC_InvalidParameter);
    // A length of 2 is acceptable, so here it is the address that is refused: 8 lies above the
    // last camera address, 7.
    EXPECT_EQ(engine->cmd(8, CMD_MoveUp, longMessage, 2, 200), RC_InvalidCameraId);
}

TEST_F(ViscaEngineTest, AcknowledgementRestartsTheTimeOutForTheCompletion) {
    Discover();
    ASSERT_EQ(engine->RunCmd(CMD_MoveLeft, 1), RC_Accepted);
    ExpectWritten({0x81, 0x01, 0x06, 0x01, 0x07, 0x09, 0x01, 0x03, 0xFF});
    // The limit is 200 ms. Without the restart the command would already have ended at the 300 ms
    // check; with it the end comes at 150 + 200 = 350 ms, and the 51 ms step lands at 351.
    clock.Advance(150ms);
    Answer({0x90, 0x41, 0xFF});
    ASSERT_TRUE(events.Has(1, CMD_MoveLeft, RC_Ack));
    clock.Advance(150ms);  // 300 ms after the write, 150 after the ack
    engine->Poll();
    EXPECT_FALSE(events.AnyError()) << events.Dump();
    clock.Advance(51ms);
    engine->Poll();
    ASSERT_TRUE(events.Has(1, CMD_MoveLeft, RC_TimeoutExpired));
    // Nothing is resent; the line serves the next command.
    ASSERT_EQ(engine->RunCmd(CMD_ZoomTele, 1), RC_Accepted);
    ExpectWritten({0x81, 0x01, 0x04, 0x07, 0x02, 0xFF});
}

TEST_F(ViscaEngineTest, CameraRepliesMapToResults) {
    Discover();
    // The upper half of the second byte gives the kind, 5 for completion and 6 for an error; the
    // lower half does not change the outcome, so 0x52 completes like 0x51. For an error the third
    // byte selects the result, and 0x7E, which has no result of its own, becomes RC_Error. Code
    // 0x04 differs: it is delivered as a completion together with its four bytes.
    const struct {
        Bytes reply;
        bool error;
        int result;
        std::size_t length;
    } cases[] = {
        {{0x90, 0x61, 0x41, 0xFF}, true, RC_CmdNotExecutable, 0},
        {{0x90, 0x62, 0x02, 0xFF}, true, RC_CmdSyntaxError, 0},
        {{0x90, 0x61, 0x03, 0xFF}, true, RC_CmdBufferFull, 0},
        {{0x90, 0x61, 0x05, 0xFF}, true, RC_CmdNoSocket, 0},
        {{0x90, 0x61, 0x7E, 0xFF}, true, RC_Error, 0},
        {{0x90, 0x61, 0x04, 0xFF}, false, RC_Completed, 4},
        {{0x90, 0x52, 0xFF}, false, RC_Completed, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.reply));
        events.events.clear();
        ASSERT_EQ(engine->RunCmd(CMD_FocusFar, 1), RC_Accepted);
        ASSERT_TRUE(camera.ReadPacket().has_value());
        Answer(c.reply);
        ASSERT_EQ(events.events.size(), 1u);
        EXPECT_EQ(events.events[0].error, c.error);
        EXPECT_EQ(events.events[0].result, c.result);
        EXPECT_EQ(events.events[0].command, static_cast<unsigned>(CMD_FocusFar));
        EXPECT_EQ(events.events[0].packet.size(), c.length);
        // An error sent by the camera is told by its code alone; a failure of the line does carry
        // text, as the hang-up test shows.
        EXPECT_TRUE(events.events[0].message.empty());
    }
}

TEST_F(ViscaEngineTest, VideoSystemReplySetsTheRecord) {
    Discover();
    ASSERT_EQ(engine->RunCmd(ViscaCMD_VideoSystemInq, 1), RC_Accepted);
    ExpectWritten({0x81, 0x09, 0x06, 0x23, 0xFF});
    Answer({0x90, 0x50, 0x02, 0xFF});
    // The third byte is the code, which the table below maps to the stored value. As the answer to
    // an inquiry the packet is reported as RC_Reply, not RC_Completed.
    EXPECT_EQ(engine->cams.at(1)->videoSystem, 2);
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].result, RC_Reply);
    EXPECT_EQ(Hex(events.events[0].packet), "90 50 02 FF");
    // The values repeat after eight codes, but 16 must not wrap round to the entry for code 0,
    // which is 4: beyond 15 the answer is 0.
    const int table[16] = {4, 1, 2, 1, 0, 0, 0, 4, 4, 1, 2, 1, 0, 0, 0, 4};
    for (unsigned code = 0; code < 16; ++code) {
        EXPECT_EQ(ViscaCamEngine::VideoSystemFor(code), table[code]);
    }
    EXPECT_EQ(ViscaCamEngine::VideoSystemFor(16), 0);
}

TEST_F(ViscaEngineTest, QueueRepeatsFullQueueAndOtherAddresses) {
    Discover();
    zor::net::test::LogCapture log(kLogName, zor::log::Priority::Warn);
    ASSERT_EQ(engine->RunCmd(CMD_MoveLeft, 1), RC_Accepted);
    ExpectWritten({0x81, 0x01, 0x06, 0x01, 0x07, 0x09, 0x01, 0x03, 0xFF});
    // The same move again while it is the only one in flight: its timer
    // starts again, nothing is written.
    clock.Advance(150ms);
    EXPECT_EQ(engine->RunCmd(CMD_MoveLeft, 1), RC_ResetTimer);
    // This is 300 ms after the write, beyond the limit of 200, but 150 ms after the repeat.
    clock.Advance(150ms);
    engine->Poll();
    EXPECT_FALSE(events.AnyError()) << events.Dump();

    // Camera 2 waits behind camera 1's command in flight.
    ASSERT_EQ(engine->RunCmd(CMD_ZoomTele, 2), RC_Accepted);
    // Fill camera 1's queue: 15 more distinct entries (one is in flight).
    for (unsigned preset = 0; preset < 15; ++preset) {
        ASSERT_EQ(engine->RunCmd(CG_Preset | PresetStore | preset, 1), RC_Accepted);
    }
    // The last entry repeated behind others: accepted, not queued again.
    EXPECT_EQ(engine->RunCmd(CG_Preset | PresetStore | 14, 1), RC_Accepted);
    // The count was 16 before the repeat too, so a repeat is recognised ahead of the capacity
    // check; in the other order it would have been refused like the focus command that follows.
    EXPECT_EQ(engine->GetImplForTest().QueueAt(1).count, 16);
    EXPECT_EQ(engine->RunCmd(CMD_FocusFar, 1), RC_CmdCacheIsFull);
    EXPECT_EQ(log.Count("The queue is full. Skip message. Cam: 1, cmd: 0x2080040"), 1u);
    EXPECT_EQ(engine->GetImplForTest().QueueAt(1).count, 16);

    // Camera 1's queue keeps the line (same queue goes on); camera 2 after.
    Answer({0x90, 0x51, 0xFF});
    for (unsigned preset = 0; preset < 15; ++preset) {
        ExpectWritten({0x81, 0x01, 0x04, 0x3F, 0x01, static_cast<std::uint8_t>(preset), 0xFF});
        Answer({0x90, 0x51, 0xFF});
    }
    // Queued before the fifteen presets and yet written last, because the line changes to another
    // queue only when camera 1 has nothing left.
    ExpectWritten({0x82, 0x01, 0x04, 0x07, 0x02, 0xFF});
    EXPECT_FALSE(events.AnyError()) << events.Dump();
}

TEST_F(ViscaEngineTest, AddressOutsideTheDiscoveredMaskWaitsUntilTheLineIsIdle) {
    Discover(1);
    ASSERT_EQ(engine->RunCmd(CMD_MoveLeft, 1), RC_Accepted);
    ASSERT_TRUE(camera.ReadPacket().has_value());
    // cmd takes the message without its address byte. Unlike RunCmd it accepts an address that
    // discovery did not find, which is how a command gets into queue 3 at all.
    const std::uint8_t zoom[] = {0x01, 0x04, 0x07, 0x02, 0xFF};
    ASSERT_EQ(engine->cmd(3, CMD_ZoomTele, zoom, sizeof zoom, 200), RC_Accepted);
    ASSERT_EQ(engine->RunCmd(CMD_FocusFar, 1), RC_Accepted);
    Answer({0x90, 0x51, 0xFF});
    // Camera 1's queue goes on; address 3 (not found by discovery) is not
    // chosen when the line moves to the next queue.
    ExpectWritten({0x81, 0x01, 0x04, 0x08, 0x02, 0xFF});
    Answer({0x90, 0x51, 0xFF});
    EXPECT_EQ(engine->GetImplForTest().QueueAt(3).count, 1);
    // Written as soon as a command for it finds the line idle.
    const std::uint8_t wide[] = {0x01, 0x04, 0x07, 0x03, 0xFF};
    ASSERT_EQ(engine->cmd(3, CMD_ZoomWide, wide, sizeof wide, 200), RC_Accepted);
    // The older command goes first, 0x02 and not 0x03: the new one sets the line going but takes
    // its place behind.
    ExpectWritten({0x83, 0x01, 0x04, 0x07, 0x02, 0xFF});
    EXPECT_FALSE(events.AnyError()) << events.Dump();
}

TEST_F(ViscaEngineTest, HungUpLineReportsTheCommandAndDoesNotSpin) {
    Discover();
    ASSERT_EQ(engine->RunCmd(CMD_MoveLeft, 1), RC_Accepted);
    ASSERT_TRUE(camera.ReadPacket().has_value());
    camera.HangUp();
    // The hang-up is noticed inside Poll, so the test polls until the report arrives; it is
    // charged to the command in flight.
    ASSERT_TRUE(PollUntil([this] { return events.Has(1, CMD_MoveLeft, RC_Error); }))
        << events.Dump();
    const auto& report = events.events.front();
    EXPECT_TRUE(report.error);
    EXPECT_FALSE(report.message.empty());
    // Each poll tries one read at most and returns.
    for (int i = 0; i < 5; ++i) {
        engine->Poll();
    }
    // The first report plus one for each of the five polls would make 6, so the bound of 7 leaves
    // one to spare.
    EXPECT_LE(events.events.size(), 7u);
}

TEST_F(ViscaEngineTest, PanWithZoomCombinesResults) {
    Discover();
    // One call makes two queue entries: the move is in flight and the zoom waits behind it. That
    // is why thirteen presets are enough to fill 15 of the 16 places.
    EXPECT_EQ(engine->RunCmd(CMD_MoveLeft | CMD_ZoomTele, 1), RC_Accepted);
    ExpectWritten({0x81, 0x01, 0x06, 0x01, 0x07, 0x09, 0x01, 0x03, 0xFF});
    for (unsigned preset = 0; preset < 13; ++preset) {
        ASSERT_EQ(engine->RunCmd(CG_Preset | PresetStore | preset, 1), RC_Accepted);
    }
    // One slot left: the move is queued, the zoom finds the queue full.
    EXPECT_EQ(engine->RunCmd(CMD_MoveRight | CMD_ZoomWide, 1), RC_PartialSuccess);
}

TEST_F(ViscaEngineTest, NetworkChangeForgetsCamerasAndDiscoversAgain) {
    Discover();
    ASSERT_EQ(engine->RunCmd(CMD_MoveLeft, 1), RC_Accepted);
    ASSERT_TRUE(camera.ReadPacket().has_value());
    // Camera 2 announces the change, and the records, the current camera and the mask go together.
    // The move in flight is dropped without an error report, as the last check shows.
    Answer({0xA0, 0x38, 0xFF});
    EXPECT_TRUE(engine->cams.empty());
    EXPECT_EQ(engine->current, nullptr);
    EXPECT_EQ(engine->GetImplForTest().camMask, 0u);
    // Discovery starts again without a call from the test. This time the reply holds 0x02, which
    // stands for a single camera.
    ExpectWritten({0x88, 0x01, 0x00, 0x01, 0xFF});
    Answer({0x88, 0x01, 0x00, 0x01, 0xFF});
    ExpectWritten({0x88, 0x30, 0x01, 0xFF});
    Answer({0x88, 0x30, 0x02, 0xFF});
    ASSERT_EQ(engine->cams.size(), 1u);
    EXPECT_FALSE(events.AnyError()) << events.Dump();
}

TEST_F(ViscaEngineTest, UnexpectedDataIsInterpretedAndTheHeadKeepsWaiting) {
    Discover();
    zor::net::test::LogCapture log(kLogName, zor::log::Priority::Warn);
    ASSERT_EQ(engine->RunCmd(CMD_MoveLeft, 1), RC_Accepted);
    ASSERT_TRUE(camera.ReadPacket().has_value());
    clock.Advance(150ms);
    Answer({0xA0, 0x51, 0xFF});  // camera 2 completes something else
    // The report names the sender, camera 2, but carries the id of the command at the head, since
    // the packet itself names no command.
    EXPECT_TRUE(events.Has(2, CMD_MoveLeft, RC_Completed));
    EXPECT_EQ(log.Count("Unexpected data: [A051FF]"), 1u);
    clock.Advance(150ms);  // the head's time-out ran again from the packet
    engine->Poll();
    EXPECT_FALSE(events.AnyError()) << events.Dump();
    // Two packets in one chunk: both handled.
    events.events.clear();
    // One read can bring several packets, so the input has to be split at 0xFF; stopping after the
    // first would leave the move acknowledged and not completed.
    Answer({0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF});
    EXPECT_TRUE(events.Has(1, CMD_MoveLeft, RC_Ack));
    EXPECT_TRUE(events.Has(1, CMD_MoveLeft, RC_Completed));
    // Line noise without a terminator beyond the read buffer is dropped.
    Answer(Bytes(ViscaCamEngine::Impl::kMaxReadBytes, 0x90));
    // Noise left in the buffer would stand in front of 9041FF in the logged text. The packet
    // counts as unexpected because the move is complete and nothing waits for an acknowledgement.
    Answer({0x90, 0x41, 0xFF});
    EXPECT_EQ(log.Count("Unexpected data: [9041FF]"), 1u);
}

TEST_F(ViscaEngineTest, TimelyRepliesNeverTimeOutUnder400msTicks) {
    Discover();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(engine->RunCmd(round % 2 == 0 ? CMD_MoveLeft : CMD_MoveRight, 1), RC_Accepted);
        ASSERT_TRUE(camera.ReadPacket().has_value());
        // Ack and completion both arrive well inside 200 ms; the engine only
        // looks every 400 ms of the clock.
        ASSERT_TRUE(camera.Send({0x90, 0x41, 0xFF}));
        // The step is twice the 200 ms limit, with the reply already on the line. The poll
        // therefore has to read before it judges the time-out; the other order would report a
        // time-out for a camera that answered in time.
        clock.Advance(400ms);
        engine->Poll();
        ASSERT_TRUE(camera.Send({0x90, 0x51, 0xFF}));
        clock.Advance(400ms);
        engine->Poll();
        ASSERT_TRUE(Drain());
    }
    EXPECT_FALSE(events.AnyError()) << events.Dump();
    EXPECT_TRUE(events.Has(1, CMD_MoveRight, RC_Completed));
}

TEST_F(ViscaEngineTest, CallbackMayQueueFromInsideAReport) {
    Discover();
    // The hook runs inside the engine's own report, so RunCmd must work at that point. It does not
    // loop: the stop is reported under an id with extra flags, which is not equal to CMD_MoveLeft.
    events.onResult = [this](unsigned cam, unsigned command, int result) {
        if (result == RC_Completed && command == CMD_MoveLeft) {
            engine->RunCmd(CMD_MoveLeft | CG_Stop, cam);
        }
    };
    ASSERT_EQ(engine->RunCmd(CMD_MoveLeft, 1), RC_Accepted);
    ASSERT_TRUE(camera.ReadPacket().has_value());
    Answer({0x90, 0x51, 0xFF});
    ExpectWritten({0x81, 0x01, 0x06, 0x01, 0x07, 0x09, 0x03, 0x03, 0xFF});
}

TEST_F(ViscaEngineTest, APortInUseGivesNoSecondEngine) {
    EventLog other;
    // Through the factory a port that cannot be had shows as a null pointer, while the
    // construction test below sees exceptions. The callback must come out untouched, with no
    // engine pointer and no report.
    auto second = FECC::CreateCamEngine(PortRecord(camera.Path()), &other,
                                        zor::log::Category::GetInstance(kLogName), settings);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(other.engine, nullptr);
    EXPECT_TRUE(other.events.empty());
}

TEST_F(ViscaEngineTest, DestructionWithWorkInFlightReportsNothing) {
    Discover();
    ASSERT_EQ(engine->RunCmd(CMD_MoveLeft, 1), RC_Accepted);
    ASSERT_EQ(engine->RunCmd(CMD_ZoomTele, 2), RC_Accepted);
    // With the clock step below, three things are pending when the engine goes: an unread
    // acknowledgement, a move past its limit and a zoom queued for camera 2. None of them may
    // reach the callback, whose engine pointer is cleared.
    ASSERT_TRUE(camera.Send({0x90, 0x41, 0xFF}));
    clock.Advance(1s);
    engine.reset();
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(events.engine, nullptr);
}

TEST(ViscaEngineConstruction, BadPortPropertiesThrowNamingTheKey) {
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("visca");
    auto& log = zor::log::Category::GetInstance(kLogName);
    // Returns a fixed phrase when construction succeeds, so a missing exception shows as a plain
    // text mismatch.
    const auto message = [&](std::shared_ptr<CamInfo> info) -> std::string {
        try {
            ViscaCamEngine engine(info, nullptr, log, settings);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no exception";
    };
    auto noPort = std::make_shared<CamInfo>(1);
    noPort->properties["COM_Port"] = "";
    EXPECT_EQ(message(noPort), "\"COM_Port\" attribute value not found or invalid!");
    // This path fails to open, as the last check shows, yet the complaint here is about the rate:
    // the properties are checked before the port is opened.
    auto zeroRate = PortRecord("/dev/null");
    zeroRate->properties["COM_BaudRate"] = "0";
    EXPECT_EQ(message(zeroRate), "\"COM_BaudRate\" attribute value not found or invalid!");
    // Port failures are the system errors of "open" and "set_option".
    const auto systemError = [&](const std::string& path) -> std::string {
        try {
            ViscaCamEngine engine(PortRecord(path), nullptr, log, settings);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no exception";
    };
    // rfind with position 0 asks whether the text starts with "open: "; the rest is the system's
    // wording and is not compared.
    EXPECT_EQ(systemError("/nonexistent/ttyUSB9").rfind("open: ", 0), 0u);
    // /dev/null is no terminal.
    EXPECT_EQ(systemError("/dev/null").rfind("open: ", 0), 0u);
}

TEST(ViscaEngineNames, EngineCommandNames) {
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("visca");
    PtyViscaCamera camera;
    ViscaCamEngine engine(PortRecord(camera.Path()), nullptr,
                          zor::log::Category::GetInstance(kLogName), settings);
    EXPECT_EQ(engine.GetCommandName(0x10000003), "ViscaCMD_VideoSystemInq");
    EXPECT_EQ(engine.GetCommandName(0x10000010), "ViscaCMD_AddressSet");
    EXPECT_EQ(engine.GetCommandName(0x00801002), "CMD_FocusSetType");
    EXPECT_EQ(engine.GetCommandName(0x10000012), "ViscaCMD_IF_Clear");
    // An id made of flags is spelled out as its groups and its own name, joined with |, where the
    // ids above give a single name.
    EXPECT_EQ(engine.GetCommandName(CMD_MoveUp), "CG_Tilt|CG_Range|CMD_MoveUp");
    EXPECT_TRUE(engine.IsRunningAfterReturn(CMD_FocusNear));
    EXPECT_FALSE(engine.IsRunningAfterReturn(CG_Preset | PresetRecall));
    // A length of zero gives an empty text, and the null pointer must not be read. This form has
    // no spaces, unlike the test helper Hex, hence A051FF in the expected log lines.
    EXPECT_EQ(ViscaCamEngine::Impl::ToHexString(nullptr, 0), "");
    const std::uint8_t bytes[] = {0x81, 0x0a, 0xFF};
    EXPECT_EQ(ViscaCamEngine::Impl::ToHexString(bytes, 3), "810AFF");
}

// The engine polled on one thread (as the FECC clock does) against a camera
// that answers on its own.
TEST(ViscaAnsweringCamera, EngineOnAPollingThreadSteersAnAnsweringCamera) {
    // This camera replies without being told to, and the test makes no simulated clock, so the 5
    // second limit below is what ends a wait for something that does not arrive.
    test::AnsweringViscaCamera camera(2);
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("visca");
    EventLog events;
    ViscaCamEngine engine(PortRecord(camera.Path()), &events,
                          zor::log::Category::GetInstance(kLogName), settings);
    const auto pollUntil = [&](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= limit) {
                return false;
            }
            engine.Poll();
        }
        return true;
    };
    ASSERT_TRUE(pollUntil([&] { return engine.cams.size() == 2; }));
    // Id 0 goes to the current camera, which after discovery is camera 1; the reports and the
    // packet checked below carry that number.
    ASSERT_EQ(engine.RunCmd(CMD_MoveLeft, 0), RC_Accepted);
    ASSERT_TRUE(pollUntil([&] { return events.Has(1, CMD_MoveLeft, RC_Completed); }))
        << events.Dump();
    EXPECT_TRUE(events.Has(1, CMD_MoveLeft, RC_Ack));
    EXPECT_TRUE(camera.WaitForPacket({0x81, 0x01, 0x06, 0x01, 0x07, 0x09, 0x01, 0x03, 0xFF}));
    ASSERT_EQ(engine.RunCmd(ViscaCMD_VideoSystemInq, 2), RC_Accepted);
    ASSERT_TRUE(pollUntil([&] { return engine.cams.at(2)->videoSystem == 2; }));
    EXPECT_FALSE(events.AnyError()) << events.Dump();
}

// The same conversation over a terminal pair made by socat.
TEST(ViscaSocatRealPeer, DiscoveryAndAMoveOverASocatPair) {
    if (!zor::sip::test::HaveProgram("socat")) {
        GTEST_SKIP() << "socat missing";
    }
    // Declared before the process, the directory outlives it: socat keeps its two links and its
    // error output there.
    zor::test::TempDir dir;
    const std::string a = dir.Path("engine-tty");
    const std::string b = dir.Path("camera-tty");
    zor::sip::test::PeerProcess socat(
        {"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, 30, "",
        dir.Path("socat.err"));
    ASSERT_TRUE(socat.Started());
    const auto end = std::chrono::steady_clock::now() + 10s;
    // socat makes the links some time after it starts, so wait for both. If it dies, its error
    // output becomes the failure text; the 10 second bound covers a socat that runs but does not
    // make them.
    while (zor::test::ModeOf(a) < 0 || zor::test::ModeOf(b) < 0) {
        ASSERT_TRUE(socat.Running()) << zor::test::ReadWholeFile(dir.Path("socat.err"));
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        socat.Wait(10ms);
    }
    PtyViscaCamera camera(b, a);
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("visca");
    EventLog events;
    ViscaCamEngine engine(PortRecord(a), &events, zor::log::Category::GetInstance(kLogName),
                          settings);
    const termios tio = camera.EngineSideSettings();
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    const auto pollUntil = [&](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= limit) {
                return false;
            }
            engine.Poll();
        }
    };
    // Engine and camera share this thread, so the read waits 1 ms at a time and the engine is
    // polled in between. The bytes also pass through another process and arrive later, so one poll
    // may not be enough. At the limit the word "nothing" makes the comparison fail readably.
    const auto written = [&]() -> std::string {
        std::optional<Bytes> packet;
        pollUntil([&] {
            packet = camera.ReadPacket(1ms);
            return packet.has_value();
        });
        return packet ? Hex(*packet) : "nothing";
    };
    ASSERT_EQ(written(), "88 01 00 01 FF")
        << socat.Running() << zor::test::ReadWholeFile(dir.Path("socat.err"));
    ASSERT_TRUE(camera.Send({0x88, 0x01, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(written(), "88 30 01 FF");
    ASSERT_TRUE(camera.Send({0x88, 0x30, 0x03, 0xFF}));
    ASSERT_TRUE(pollUntil([&] { return engine.cams.size() == 2; }));
    // Queued behind the address set, which the real clock ends after 400 ms.
    ASSERT_EQ(engine.RunCmd(CMD_MoveLeft, 0), RC_Accepted);
    EXPECT_EQ(written(), "81 01 06 01 07 09 01 03 FF");
    // Both packets are sent together, and the two reports must come out whichever way the line
    // divides the bytes into reads.
    ASSERT_TRUE(camera.Send({0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}));
    ASSERT_TRUE(pollUntil([&] { return events.Has(1, CMD_MoveLeft, RC_Completed); }));
    EXPECT_TRUE(events.Has(1, CMD_MoveLeft, RC_Ack));
    EXPECT_FALSE(events.AnyError()) << events.Dump();
}

}  // namespace
}  // namespace fecc
