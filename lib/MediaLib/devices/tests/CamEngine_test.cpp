/*
 * Tests the camera engines through their public calls: command and result names, preset keys,
 * range text, support checks, RunCmd and the engine factory. Pure lookups run on a SimpleCamEngine
 * with dummy settings, while the EngineFixture tests use a settings file in a temporary directory,
 * so that presets really go through storage. ScriptedEngine serves where RunCmd itself is checked:
 * the test sets an answer, runs a command, then looks at which record reached Cmd and what was
 * kept in it. RecordingCallback likewise collects the errors an engine reports.
 */
#include "fecc/CamEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "fecc/FECC.h"
#include "fecc/ViscaCamEngine.h"
#include "zor/log/Category.h"

namespace fecc {
namespace {

// Outlives the engine it is given to, so a test can still read the reports, and the cleared engine
// field, after the engine is destroyed. Declare it before the engine.
struct RecordingCallback : CamEngine::Callback {
    struct Event {
        unsigned camId;
        unsigned command;
        int result;
        std::string message;
    };
    // The reply bytes are not kept, and message stays empty because only errors carry a text.
    void OnCmdResult(unsigned camId, unsigned command, int result, const std::uint8_t*,
                     std::size_t) override {
        results.push_back({camId, command, result, {}});
    }
    void OnCmdError(unsigned camId, unsigned command, int result,
                    const std::string& message) override {
        errors.push_back({camId, command, result, message});
    }
    std::vector<Event> results;
    std::vector<Event> errors;
};

// Counts Cmd calls and answers with a chosen code.
class ScriptedEngine : public CamEngine {
public:
    using CamEngine::CamEngine;
    bool Poll() override { return false; }
    bool IsRunningAfterReturn(unsigned) const override { return false; }
    int Cmd(unsigned, CamInfo* camera) override {
        ++calls;
        lastCamera = camera;
        return answer;
    }
    // Returned by the following Cmd calls; a test changes it between RunCmd calls to see which
    // codes update lastCommand.
    int answer = RC_Completed;
    // Shows whether RunCmd got as far as Cmd: a refused camera id must leave it unchanged.
    int calls = 0;
    // The record RunCmd chose, or null for a broadcast. Null is also the starting value, so a
    // broadcast check proves something only after a command that had a record.
    CamInfo* lastCamera = nullptr;
};

zor::log::Category& TestLog() {
    return zor::log::Category::GetInstance("medialib.fecc.test");
}

struct EngineFixture : ::testing::Test {
    zor::test::TempDir dir;
    // Built from dir, so it must be declared after it. Destruction runs in reverse, which lets the
    // settings go before their directory does.
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    std::shared_ptr<CamInfo> info = std::make_shared<CamInfo>(CamInfo::TypeSimple);
};

// One command can match several rows, whose names are joined with a bar. 0x02030005 matches both
// groups, CG_Range, the diagonal, and also its parts CMD_MoveUp and CMD_MoveLeft. The order is
// that of the table and not of the bits: CG_Pan (0x20000) comes before CG_Tilt (0x10000). A
// command without a match gives an empty string.
TEST(CamEngineNames, CommandNamesJoinEveryMatchingRowInTableOrder) {
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("x");
    SimpleCamEngine engine(std::make_shared<CamInfo>(0), nullptr, TestLog(), settings);
    const struct {
        unsigned command;
        const char* name;
    } cases[] = {
        {0, ""},
        {0x01030000, "CG_Pan|CG_Tilt|CG_Stop"},
        {0x02010001, "CG_Tilt|CG_Range|CMD_MoveUp"},
        {0x02030005, "CG_Pan|CG_Tilt|CG_Range|CMD_MoveUpLeft|CMD_MoveUp|CMD_MoveLeft"},
        {0x02040010, "CG_Zoom|CG_Range|CMD_ZoomTele"},
        {0x10000000, "CG_UserDefined"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine.GetCommandName(c.command), c.name) << std::hex << c.command;
    }
}

// The named codes lie in two separate blocks, ending at 6 and 0x1000B. The number after each end
// gives null, so a caller has to check the pointer before printing it. Success is wider than
// RC_Success: RC_Accepted and RC_ResetTimer count too.
TEST(CamEngineNames, ResultCodesNamesAndSuccess) {
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("x");
    SimpleCamEngine engine(std::make_shared<CamInfo>(0), nullptr, TestLog(), settings);
    EXPECT_STREQ(engine.GetResultCodeName(0), "RC_Success");
    EXPECT_STREQ(engine.GetResultCodeName(6), "RC_ResetTimer");
    EXPECT_STREQ(engine.GetResultCodeName(0x10001), "RC_TimeoutExpired");
    EXPECT_STREQ(engine.GetResultCodeName(0x1000B), "RC_CmdCacheIsFull");
    EXPECT_EQ(engine.GetResultCodeName(7), nullptr);
    EXPECT_EQ(engine.GetResultCodeName(0x1000C), nullptr);
    EXPECT_TRUE(engine.Succeeded(RC_Accepted));
    EXPECT_TRUE(engine.Succeeded(RC_ResetTimer));
    EXPECT_FALSE(engine.Succeeded(RC_CmdUnsupported));
}

// Numbers 1 to 5 have fixed names; 0 and 6 show the fallback, which is "Camera " and the number.
TEST(CamEngineNames, GeneratedCameraNames) {
    zor::base::SettingsIO settings = zor::base::SettingsIO::CreateDummySettingsIO("x");
    SimpleCamEngine engine(std::make_shared<CamInfo>(0), nullptr, TestLog(), settings);
    const char* names[] = {"Camera 0",
                           "Main Camera",
                           "Auxiliary Camera",
                           "Document Camera",
                           "Auxiliary Document Camera",
                           "Video Playback Source",
                           "Camera 6"};
    for (unsigned n = 0; n < 7; ++n) {
        EXPECT_EQ(engine.GenerateCamName(n), names[n]);
    }
}

// The hash is part of the settings key, so changing it would make presets already stored
// unreachable. The byte 0xE9 tells the two readings apart: sign-extended it enters the hash as
// -23, unsigned as 233.
TEST(CamEnginePresets, KeyHashesTheDeviceIdBytesAsSigned) {
    // Reference values of the one-at-a-time hash with bytes sign-extended.
    const struct {
        std::string id;
        std::uint32_t hash;
    } cases[] = {
        {"", 0}, {"a", 0xca2e9442}, {"\xe9", 0x409848ff},  // unsigned bytes would give 0x7d4b7a55
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CamEngine::HashDeviceId(c.id), c.hash) << c.id;
    }
    CamInfo camera(0);
    camera.properties[CamEngine::CamDeviceIdKey] = "a";
    // The hash is written in decimal, 0xca2e9442 being 3392050242, and the preset number follows
    // it.
    EXPECT_EQ(CamEngine::MakePresetKeyName(camera, 3), "Preset.3392050242.3");
    // No device id means an empty key, not a key built on 0, the hash of an empty id. Otherwise
    // cameras without an id would share presets.
    EXPECT_EQ(CamEngine::MakePresetKeyName(CamInfo(0), 3), "");
}

// The text is seven numbers joined by colons. Leading blanks, signs and text after the last number
// are accepted, and a last number other than 0 reads as true, so 5 gives true. Too few numbers, a
// non-number or a value too large for its field are refused.
TEST(CamEngineRanges, FromStringTable) {
    const struct {
        const char* text;
        bool ok;
        CamInfo::Range range;
    } cases[] = {
        {"0:1:24:1:9:9:0", true, {0, 1, 24, 1, 9, 9, false}},
        {"65536:1:24:1:9:9:1", true, {65536, 1, 24, 1, 9, 9, true}},
        {"7: -3:+4:4294967295:0:0:5 trailing", true, {7, -3, 4, 4294967295u, 0, 0, true}},
        {"1:2:3", false, {}},
        {"", false, {}},
        {"1:2:3:4:5:6:x", false, {}},
        {"99999999999:2:3:4:5:6:7", false, {}},
    };
    for (const auto& c : cases) {
        // Starts at the defaults in each round. A refused text must leave it equal to {}, which
        // shows that no half-read fields are handed out.
        CamInfo::Range range;
        EXPECT_EQ(range.FromString(c.text), c.ok) << c.text;
        EXPECT_EQ(range, c.range) << c.text;
    }
    CamInfo::Range round{65536, 1, 24, 1, 9, 9, true};
    EXPECT_EQ(round.ToString(), "65536:1:24:1:9:9:1");
    CamInfo::Range back;
    ASSERT_TRUE(back.FromString(round.ToString()));
    EXPECT_EQ(back, round);
}

// Support is not the sum of the parts: CMD_MoveUp and CMD_MoveLeft are supported here, yet their
// diagonal CMD_MoveUpLeft is not.
TEST(CamEngineRanges, CommandSupportAndRangeLookupOfAFilledViscaRecord) {
    CamInfo camera(1);
    ViscaCamEngine::FillCamInfo(camera, 1, "Main Camera", "");
    const struct {
        unsigned command;
        bool supported;
    } cases[] = {
        {CMD_MoveUp, true},   {CMD_MoveLeft, true},      {CMD_MoveUpLeft, false},
        {CMD_ZoomTele, true}, {CMD_FocusNear, true},     {0x00100402, true},
        {0x00801001, true},   {ViscaCMD_IF_Clear, true}, {0x10000004, false},
        {0x00400000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(camera.IsCommandSupported(static_cast<int>(c.command), 0), c.supported)
            << std::hex << c.command;
    }
    // The excluded bits drop a member: without members holding CG_Stop the
    // pan/tilt group has none left.
    EXPECT_FALSE(camera.IsCommandSupported(CMD_MoveUp, CG_Stop));
    ASSERT_NE(camera.GetRange(CG_Tilt, 0), nullptr);
    EXPECT_EQ(camera.GetRange(CG_Tilt, 0)->value, 9);
    // Support and ranges are separate lookups: zooming is supported, but this zoom command finds
    // no range, so callers must expect null.
    EXPECT_EQ(camera.GetRange(0x02040030, 0), nullptr);
    // The group bits decide the match. The low bit set here does not keep 0x00020001 from finding
    // the pan range.
    EXPECT_EQ(camera.GetRange(0x00020001, 0)->id, CG_Pan);
    int baud = 0;
    EXPECT_FALSE(camera.GetProperty(baud, "COM_BaudRate"));
}

// Digits at the front are enough, and the rest is ignored. A value with no number throws, whereas
// a missing property only returns false, so a caller has to handle both.
TEST(CamEngineRanges, IntegerPropertyReadsLikeStoi) {
    CamInfo camera(1);
    camera.properties["n"] = "9600 baud";
    camera.properties["bad"] = "fast";
    int value = 0;
    EXPECT_TRUE(camera.GetProperty(value, "n"));
    EXPECT_EQ(value, 9600);
    EXPECT_THROW(camera.GetProperty(value, "bad"), std::invalid_argument);
}

TEST_F(EngineFixture, PresetsStoreLoadAndDelete) {
    info->properties[CamEngine::CamDeviceIdKey] = "usb-cam-1";
    ScriptedEngine engine(info, nullptr, TestLog(), settings);
    std::vector<CamInfo::Range> out;
    // A preset that was never stored loads successfully as an empty list; false is kept for
    // damaged data.
    EXPECT_TRUE(engine.LoadPreset(out, *info, 2));
    EXPECT_TRUE(out.empty());

    const CamInfo::Range pan{CG_Pan, 1, 20, 1, 7, 5, false};
    const CamInfo::Range tilt{CG_Tilt, 1, 24, 1, 9, 11, true};
    // Only pointers are passed, so pan and tilt must live until StorePreset returns.
    const std::vector<const CamInfo::Range*> ranges{&pan, &tilt};
    ASSERT_TRUE(engine.StorePreset(*info, 2, &ranges));
    const std::string key = CamEngine::MakePresetKeyName(*info, 2);
    EXPECT_EQ(settings.CreateSubkeySettingsIO("FECC").ReadString(key),
              "131072:1:20:1:7:5:0;65536:1:24:1:9:11:1");
    ASSERT_TRUE(engine.LoadPreset(out, *info, 2));
    EXPECT_EQ(out, (std::vector<CamInfo::Range>{pan, tilt}));

    // A damaged part fails the load and leaves the caller's vector alone.
    long error = 0;
    settings.CreateSubkeySettingsIO("FECC").WriteString(key, "1:2:3:4:5:6:7;1:2", error);
    EXPECT_FALSE(engine.LoadPreset(out, *info, 2));
    EXPECT_EQ(out.size(), 2u);

    // A null list deletes the preset, after which loading behaves as if it had never been stored.
    ASSERT_TRUE(engine.StorePreset(*info, 2, nullptr));
    EXPECT_TRUE(engine.LoadPreset(out, *info, 2));
    EXPECT_TRUE(out.empty());
}

TEST_F(EngineFixture, RecordWithoutDeviceIdStoresNothing) {
    ScriptedEngine engine(info, nullptr, TestLog(), settings);
    const CamInfo::Range pan{CG_Pan, 1, 20, 1, 7, 5, false};
    const std::vector<const CamInfo::Range*> ranges{&pan};
    EXPECT_FALSE(engine.StorePreset(*info, 1, &ranges));
    std::vector<std::string> names;
    settings.CreateSubkeySettingsIO("FECC").EnumValuesSettingsIO(names);
    EXPECT_TRUE(names.empty());
    // Filled beforehand, to prove that loading without a key clears the vector and does not merely
    // leave it empty.
    std::vector<CamInfo::Range> out{pan};
    EXPECT_TRUE(engine.LoadPreset(out, *info, 1));
    EXPECT_TRUE(out.empty());
}

// An id equal to the record's camId and the id 0 both reach the current record. lastCommand
// changes on RC_Completed and RC_Reply; RC_Accepted leaves it alone although Succeeded counts it
// as a success.
TEST_F(EngineFixture, RunCmdPicksTheRecordAndKeepsTheLastCommand) {
    info->camId = 4;
    ScriptedEngine engine(info, nullptr, TestLog(), settings);
    EXPECT_EQ(engine.RunCmd(CMD_MoveUp, 4), RC_Completed);
    EXPECT_EQ(engine.lastCamera, info.get());
    EXPECT_EQ(info->lastCommand, CMD_MoveUp);

    engine.answer = RC_Accepted;
    EXPECT_EQ(engine.RunCmd(CMD_MoveDown, 0), RC_Accepted);
    EXPECT_EQ(info->lastCommand, CMD_MoveUp);

    engine.answer = RC_CmdUnsupported;
    EXPECT_EQ(engine.RunCmd(CMD_MoveDown, 0), RC_CmdUnsupported);
    EXPECT_EQ(info->lastCommand, CMD_MoveUp);

    // Broadcast: no record; a success lands on the main camera.
    engine.answer = RC_Reply;
    EXPECT_EQ(engine.RunCmd(CMD_ZoomTele, CamEngine::BROADCAST_CAM_ID), RC_Reply);
    EXPECT_EQ(engine.lastCamera, nullptr);
    EXPECT_EQ(info->lastCommand, CMD_ZoomTele);

    // Neither an unknown id nor an engine without a current record may reach Cmd, which the
    // unchanged call count proves.
    const int calls = engine.calls;
    EXPECT_EQ(engine.RunCmd(CMD_MoveUp, 5), RC_InvalidCameraId);
    engine.current = nullptr;
    EXPECT_EQ(engine.RunCmd(CMD_MoveUp, 0), RC_InvalidCameraId);
    EXPECT_EQ(engine.calls, calls);
    EXPECT_EQ(engine.GetCam(CamEngine::BROADCAST_CAM_ID), nullptr);
    EXPECT_EQ(engine.GetCam(4), info.get());
}

// A refusal reaches the caller twice, as the return value of RunCmd and as an error on the
// callback. The inner scope destroys the engine while the callback is still alive.
TEST_F(EngineFixture, SimpleEngineRefusesEveryCommandThroughTheCallback) {
    RecordingCallback callback;
    info->camId = 0;
    {
        auto engine = FECC::CreateCamEngine(info, &callback, TestLog(), settings);
        ASSERT_NE(dynamic_cast<SimpleCamEngine*>(engine.get()), nullptr);
        EXPECT_EQ(callback.engine, engine.get());
        EXPECT_EQ(engine->RunCmd(CMD_MoveLeft, 0), RC_CmdUnsupported);
        EXPECT_EQ(engine->RunCmd(CMD_ZoomWide, CamEngine::BROADCAST_CAM_ID), RC_CmdUnsupported);
        EXPECT_FALSE(engine->Poll());
        EXPECT_TRUE(engine->IsRunningAfterReturn(CMD_MoveUp));
        EXPECT_FALSE(engine->IsRunningAfterReturn(CMD_ZoomTele));
        EXPECT_TRUE(engine->IsCommandAcceptable(CMD_MoveUp, nullptr));
        EXPECT_FALSE(engine->IsCommandAcceptable(CMD_MoveUp, info.get()));
    }
    ASSERT_EQ(callback.errors.size(), 2u);
    // The reported command can differ from the one passed in: CG_RunAfterComplete is added to the
    // move, for which IsRunningAfterReturn is true, but not to the zoom.
    EXPECT_EQ(callback.errors[0].command, CMD_MoveLeft | CG_RunAfterComplete);
    EXPECT_EQ(callback.errors[0].result, RC_CmdUnsupported);
    EXPECT_EQ(callback.errors[1].command, CMD_ZoomWide);
    // A broadcast has no record to take an id from, so the error carries the undefined id.
    EXPECT_EQ(callback.errors[1].camId, CamEngine::UNDEFINED_CAM_ID);
    // The destroyed engine left no back pointer.
    EXPECT_EQ(callback.engine, nullptr);
}

// The factory turns both an unhandled type and an exception from the constructor into null, so
// callers check the pointer and need no catch. The callback must not keep a pointer to the engine
// that failed to build.
TEST_F(EngineFixture, FactoryGivesNoEngineForOtherTypesOrAFailingConstructor) {
    RecordingCallback callback;
    EXPECT_EQ(FECC::CreateCamEngine(std::make_shared<CamInfo>(2), &callback, TestLog(), settings),
              nullptr);
    // A VISCA record without a port property: the constructor throws.
    auto visca = std::make_shared<CamInfo>(CamInfo::TypeVisca);
    EXPECT_EQ(FECC::CreateCamEngine(visca, &callback, TestLog(), settings), nullptr);
    EXPECT_EQ(callback.engine, nullptr);
    EXPECT_TRUE(callback.errors.empty());
}

}  // namespace
}  // namespace fecc
