// The codec settings facade over the engine's codec settings on a store the
// test scripts: every operation against every case, and the lists it takes
// or refuses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineFacade/ZVMECodecSettingsImpl.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "RootCapture.h"
#include "ScriptedSettingsStore.h"
#include "StoreCaseTable.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/log/Event.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using facade::test::Describe;
using facade::test::kCaseNames;
using facade::test::ModeOf;
using facade::test::ScriptedSettingsStore;
using facade::test::StoreMode;
using Case = facade::test::StoreCase;
using enum facade::test::StoreCase;

constexpr const char* kAllAudio =
    "CN 16k,CN 32k,CN 48k,CN 8k,G722,G7221 baseline (24 kbps),G7221 baseline (32 kbps),"
    "G7221C (24 kbps),G7221C (32 kbps),G7221C (48 kbps),PCMA,PCMU,SILK 16k,SILK 24k,SILK 8k,"
    "opus,telephone-event";
constexpr const char* kAllVideo = "H264,H264-AVC-PM1,H264UC,RDP,X-ULP FEC";

// The offered names of the engine's audio and video tables, as streams see
// them (memory, not the store).
std::string OfferedInMemory(const endpoint::CodecSettings& codecs) {
    std::string text;
    std::vector<endpoint::Codec> all;
    codecs.GetAudioCodecs(all);
    codecs.GetVideoCodecs(all);
    for (const auto& codec : all) {
        if (codec.offered) {
            text += (text.empty() ? "" : ",") + codec.name;
        }
    }
    return text;
}

struct CodecFacadeTest : facade::test::ScriptedStoreTest {
    // Codec settings over a fresh file store, behind a scripted store.
    std::shared_ptr<endpoint::CodecSettings> MakeCodecs() {
        auto real = FreshStore("codecs.conf", endpoint::CodecSettings::SETTINGS_KEY);
        return std::make_shared<endpoint::CodecSettings>(ScriptedSettingsStore::Over(real, mode));
    }
    std::string InMemory(const endpoint::CodecSettings& codecs) {
        std::string text;
        context->Dispatcher()->SyncCall([&] { text = OfferedInMemory(codecs); });
        return text;
    }
};

#define PARAMETER \
    "error -1 ZVMECodecSettings setOfferedCodecs:videoCodecs: [1 key 2 \"k\x01\" at 0]"
#define BUSY "error 0 engine 42 \"store busy\""
#define GONE "error 0 \"engine terminated\""
const std::string kAll = std::string(kAllAudio) + "," + kAllVideo;

struct Row {
    const char* name;
    const char* traced;  // the getter's trace record, or null
    std::function<std::string(ZVMECodecSettingsImpl&)> run;
    std::string expected[kCases];
    // The offered codecs in memory afterwards, when the row changes them.
    std::optional<std::string> after[kCases];
};

std::vector<Row> Rows() {
    const std::string audio = kAllAudio;
    const std::string video = kAllVideo;
    return {
        {"availableAudioCodecs",
         "-[ZVMECodecSettingsImpl availableAudioCodecs]",
         [](ZVMECodecSettingsImpl& o) { return o.availableAudioCodecs(); },
         {audio, "", audio, audio, audio, ""}},
        {"availableVideoCodecs",
         "-[ZVMECodecSettingsImpl availableVideoCodecs]",
         [](ZVMECodecSettingsImpl& o) { return o.availableVideoCodecs(); },
         {video, "", video, video, video, ""}},
        {"offeredAudioCodecs",
         "-[ZVMECodecSettingsImpl offeredAudioCodecs]",
         [](ZVMECodecSettingsImpl& o) { return o.offeredAudioCodecs(); },
         {audio, "", audio, "", "", ""}},
        {"offeredVideoCodecs",
         "-[ZVMECodecSettingsImpl offeredVideoCodecs]",
         [](ZVMECodecSettingsImpl& o) { return o.offeredVideoCodecs(); },
         {video, "", video, "", "", ""}},
        // Set true before the case starts; the flag is kept in memory.
        {"offeredG729AnnexB",
         "-[ZVMECodecSettingsImpl offeredG729AnnexB]",
         [](ZVMECodecSettingsImpl& o) { return std::to_string(o.offeredG729AnnexB()); },
         {"1", "0", "1", "1", "1", "0"}},
        {"setOfferedCodecs:videoCodecs:",
         nullptr,
         [](ZVMECodecSettingsImpl& o) {
             return Describe(o.setOfferedCodecs("PCMU,G722", std::nullopt));
         },
         {"ok", "error 0", "error 0", PARAMETER, BUSY, GONE},
         {"G722,PCMU," + video, std::nullopt, kAll, kAll, kAll, kAll}},
        {"setOfferedCodecs:videoCodecs:, neither given",
         nullptr,
         [](ZVMECodecSettingsImpl& o) {
             return Describe(o.setOfferedCodecs(std::nullopt, std::nullopt));
         },
         {"ok", "error 0", "ok", "ok", "ok", GONE},
         {kAll, std::nullopt, kAll, kAll, kAll, kAll}},
        {"setOfferedG729AnnexB:",
         nullptr,
         [](ZVMECodecSettingsImpl& o) { return Describe(o.setOfferedG729AnnexB(false)); },
         {"ok", "error 0", "error 0",
          "error -1 ZVMECodecSettings setOfferedG729AnnexB: [1 key 2 \"k\x01\" at 0]", BUSY, GONE}},
    };
}

#undef PARAMETER
#undef BUSY
#undef GONE

TEST_F(CodecFacadeTest, EveryOperationAnswersEveryCase) {
    for (const Row& row : Rows()) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            facade::test::CaseContext each(queue);
            mode->store(StoreMode::Pass);
            std::shared_ptr<endpoint::CodecSettings> engine;
            if (c != NoEngine) {
                engine = MakeCodecs();
                context->Dispatcher()->SyncCall([&] { engine->SetOfferedG729AnnexB(true); });
            }
            auto object = ZVMECodecSettingsImpl::CreateFromCodecSettings(engine, each.context);
            if (c == NoEngine) {
                EXPECT_EQ(object, nullptr);
                object = std::make_shared<ZVMECodecSettingsImpl>(nullptr, each.context);
            }
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            mode->store(ModeOf(static_cast<Case>(c)));
            std::vector<std::string> traces;
            std::string result;
            {
                zor::log::test::RootCapture capture("facade-codecs");
                result = row.run(*object);
                traces = facade::test::TraceRecords(capture, "endpoint::CodecSettings");
            }
            mode->store(StoreMode::Pass);
            EXPECT_EQ(result, row.expected[c]);
            facade::test::ExpectTraced(traces, row.traced);
            if (row.after[c]) {
                EXPECT_EQ(InMemory(*engine), *row.after[c]);
            }
            object.reset();
            engine.reset();
            context->Dispatcher()->SyncCall([] {});
        }
    }
}

// Lists are checked whole before anything changes: an unknown name (9), an
// empty element (2) or no name at all (0), each at its offset; the engine
// then offers the named codecs in its own order.
TEST_F(CodecFacadeTest, ListsAreCheckedBeforeAnythingChanges) {
    const char* const refused = "error -1 ZVMECodecSettings setOfferedCodecs:videoCodecs: ";
    const std::string audio = kAllAudio;
    const std::string video = kAllVideo;
    const struct {
        std::optional<std::string> audio;
        std::optional<std::string> video;
        std::string result;
        std::string offeredAudio;
        std::string offeredVideo;
    } rows[] = {
        {"PCMU,G722", std::nullopt, "ok", "G722,PCMU", video},
        {",PCMU,G722,", std::nullopt, "ok", "G722,PCMU", video},
        {"PCMU,PCMU", "H264UC,H264", "ok", "PCMU", "H264,H264UC"},
        {"", "", "ok", audio, video},
        {std::nullopt, "X-ULP FEC", "ok", audio, "X-ULP FEC"},
        // Mended: these offered only "PCMU", or nothing.
        {"PCMU,,G722", std::nullopt, refused + std::string("[1 audioCodecs 2 \"PCMU,,G722\" at 5]"),
         audio, video},
        {"G729", std::nullopt, refused + std::string("[1 audioCodecs 9 \"G729\" at 0]"), audio,
         video},
        {",,", std::nullopt, refused + std::string("[1 audioCodecs 0 \",,\" at 1]"), audio, video},
        {"PCMU,G729", std::nullopt, refused + std::string("[1 audioCodecs 9 \"PCMU,G729\" at 5]"),
         audio, video},
        {"pcmu", std::nullopt, refused + std::string("[1 audioCodecs 9 \"pcmu\" at 0]"), audio,
         video},
        {"PCMU ,G722", std::nullopt, refused + std::string("[1 audioCodecs 9 \"PCMU ,G722\" at 0]"),
         audio, video},
        // A good audio list is not taken while the video list is refused.
        {"PCMU", "H264,VP8", refused + std::string("[2 videoCodecs 9 \"H264,VP8\" at 5]"), audio,
         video},
        {"G729", "VP8",
         refused + std::string("[1 audioCodecs 9 \"G729\" at 0] [2 videoCodecs 9 \"VP8\" at 0]"),
         audio, video},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.audio.value_or("(none)") + " / " + row.video.value_or("(none)"));
        std::shared_ptr<endpoint::CodecSettings> engine = MakeCodecs();
        auto object = ZVMECodecSettingsImpl::CreateFromCodecSettings(engine, context);
        EXPECT_EQ(Describe(object->setOfferedCodecs(row.audio, row.video)), row.result);
        EXPECT_EQ(object->offeredAudioCodecs(), row.offeredAudio);
        EXPECT_EQ(object->offeredVideoCodecs(), row.offeredVideo);
        EXPECT_EQ(InMemory(*engine), row.offeredAudio + "," + row.offeredVideo);
    }
}

// A refused write leaves what streams offer as it was: memory keeps agreeing
// with the store, also when the write throws.
TEST_F(CodecFacadeTest, AFailedStoreLeavesTheOfferedCodecsAsTheyWere) {
    std::shared_ptr<endpoint::CodecSettings> engine = MakeCodecs();
    auto object = ZVMECodecSettingsImpl::CreateFromCodecSettings(engine, context);
    ASSERT_EQ(object->setOfferedCodecs("PCMA,opus", "H264"), nullptr);
    for (StoreMode failing : {StoreMode::RefuseWrites, StoreMode::OtherThrows}) {
        mode->store(failing);
        EXPECT_NE(object->setOfferedCodecs("PCMU", "RDP"), nullptr);
        mode->store(StoreMode::Pass);
        EXPECT_EQ(InMemory(*engine), "PCMA,opus,H264");
        EXPECT_EQ(object->offeredAudioCodecs(), "PCMA,opus");
        EXPECT_EQ(object->offeredVideoCodecs(), "H264");
    }
}

}  // namespace
