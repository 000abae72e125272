#include "zor/endpoint/CodecSettings.h"

#include <gtest/gtest.h>

#include <boost/optional.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"

namespace {

using endpoint::Codec;
using endpoint::CodecSettings;
using zor::base::SettingsIO;
using zor::log::Priority;
using zor::net::test::LogCapture;

constexpr const char* kAllAudio =
    "CN 16k,CN 32k,CN 48k,CN 8k,G722,G7221 baseline (24 kbps),G7221 baseline (32 kbps),"
    "G7221C (24 kbps),G7221C (32 kbps),G7221C (48 kbps),PCMA,PCMU,SILK 16k,SILK 24k,SILK 8k,"
    "opus,telephone-event";
constexpr const char* kAllVideo = "H264,H264-AVC-PM1,H264UC,RDP,X-ULP FEC";

std::vector<std::string> OfferedNames(const std::vector<Codec>& codecs) {
    std::vector<std::string> names;
    for (const Codec& c : codecs) {
        if (c.offered) {
            names.push_back(c.name);
        }
    }
    return names;
}

class CodecSettingsTest : public ::testing::Test {
protected:
    // A real file store under the endpoint's subkey, as the endpoint opens it.
    SettingsIO Store() {
        return SettingsIO::CreateFileSettingsIO(m_dir.Path("endpoint.conf"))
            .CreateSubkeySettingsIO(CodecSettings::SETTINGS_KEY);
    }

    std::vector<Codec> Audio(const CodecSettings& s) {
        std::vector<Codec> codecs;
        EXPECT_TRUE(s.GetAudioCodecs(codecs));
        return codecs;
    }
    std::vector<Codec> Video(const CodecSettings& s) {
        std::vector<Codec> codecs;
        EXPECT_TRUE(s.GetVideoCodecs(codecs));
        return codecs;
    }

    zor::test::TempDir m_dir;
    long m_error = 0;
};

TEST_F(CodecSettingsTest, EmptyStoreOffersEverything) {
    CodecSettings settings(SettingsIO::CreateDummySettingsIO("endpoint"));
    EXPECT_EQ(settings.GetOfferedAudioCodecs(), kAllAudio);
    EXPECT_EQ(settings.GetOfferedVideoCodecs(), kAllVideo);
    EXPECT_EQ(settings.GetAvailableAudioCodecs(), kAllAudio);
    EXPECT_EQ(settings.GetAvailableVideoCodecs(), kAllVideo);
    EXPECT_EQ(settings.GetAvailableApplicationCodecs(), "H224");
    EXPECT_FALSE(settings.GetOfferedG729AnnexB());

    const std::vector<Codec> audio = Audio(settings);
    ASSERT_EQ(audio.size(), 17u);
    for (const Codec& c : audio) {
        EXPECT_TRUE(c.offered) << c.name;
    }
    EXPECT_EQ(Video(settings).size(), 5u);
    EXPECT_EQ(OfferedNames(Video(settings)).size(), 5u);

    std::vector<Codec> application;
    settings.GetApplicationCodecs(application);
    EXPECT_EQ(application, (std::vector<Codec>{{"H224", 1, true}}));
}

TEST_F(CodecSettingsTest, RecordsCarryTheIdentifiersInTableOrder) {
    CodecSettings settings(SettingsIO::CreateDummySettingsIO("endpoint"));
    const std::vector<std::pair<std::string, int>> audio = {{"CN 16k", 0x1002},
                                                            {"CN 32k", 0x1004},
                                                            {"CN 48k", 0x1005},
                                                            {"CN 8k", 0x1000},
                                                            {"G722", 1},
                                                            {"G7221 baseline (24 kbps)", 256},
                                                            {"G7221 baseline (32 kbps)", 512},
                                                            {"G7221C (24 kbps)", 8},
                                                            {"G7221C (32 kbps)", 16},
                                                            {"G7221C (48 kbps)", 32},
                                                            {"PCMA", 2},
                                                            {"PCMU", 4},
                                                            {"SILK 16k", 0x1020},
                                                            {"SILK 24k", 0x1040},
                                                            {"SILK 8k", 0x1010},
                                                            {"opus", 2048},
                                                            {"telephone-event", 128}};
    const std::vector<Codec> codecs = Audio(settings);
    ASSERT_EQ(codecs.size(), audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(codecs[i].name, audio[i].first);
        EXPECT_EQ(codecs[i].identifier, audio[i].second) << audio[i].first;
    }
    const std::vector<Codec> video = Video(settings);
    EXPECT_EQ(video, (std::vector<Codec>{{"H264", 4, true},
                                         {"H264-AVC-PM1", 64, true},
                                         {"H264UC", 256, true},
                                         {"RDP", 32, true},
                                         {"X-ULP FEC", 512, true}}));
}

TEST_F(CodecSettingsTest, SetOfferedStoresTableOrderAndSurvivesReopening) {
    {
        CodecSettings settings(Store());
        EXPECT_TRUE(settings.SetOfferedAudioCodecs("opus,PCMU"));
        EXPECT_EQ(settings.GetOfferedAudioCodecs(), "PCMU,opus");
        EXPECT_EQ(OfferedNames(Audio(settings)), (std::vector<std::string>{"PCMU", "opus"}));
        EXPECT_TRUE(settings.SetOfferedVideoCodecs(",H264UC,,H264,"));
        EXPECT_EQ(settings.GetOfferedVideoCodecs(), "H264,H264UC");
        EXPECT_TRUE(settings.SetOfferedG729AnnexB(true));
    }
    // What the store file now says, read by a fresh handle.
    SettingsIO store = Store();
    EXPECT_EQ(store.ReadString("OfferedAudioCodecs", ""), "PCMU,opus");
    EXPECT_EQ(store.ReadString("OfferedVideoCodecs", ""), "H264,H264UC");
    EXPECT_TRUE(store.ReadBoolean("OfferedG729annexB", false));

    CodecSettings again(store);
    EXPECT_EQ(OfferedNames(Audio(again)), (std::vector<std::string>{"PCMU", "opus"}));
    EXPECT_EQ(OfferedNames(Video(again)), (std::vector<std::string>{"H264", "H264UC"}));
    EXPECT_TRUE(again.GetOfferedG729AnnexB());
}

TEST_F(CodecSettingsTest, EdgeCommasAndUnknownNamesInASetList) {
    CodecSettings settings(Store());
    EXPECT_TRUE(settings.SetOfferedAudioCodecs(",G722,,PCMU,"));
    EXPECT_EQ(OfferedNames(Audio(settings)), (std::vector<std::string>{"G722", "PCMU"}));
    // Unknown and wrongly cased names are ignored when setting.
    EXPECT_TRUE(settings.SetOfferedAudioCodecs("pcmu,G729,PCMA"));
    EXPECT_EQ(OfferedNames(Audio(settings)), (std::vector<std::string>{"PCMA"}));
    // An empty list changes nothing.
    EXPECT_TRUE(settings.SetOfferedAudioCodecs(""));
    EXPECT_EQ(settings.GetOfferedAudioCodecs(), "PCMA");
}

TEST_F(CodecSettingsTest, StoredListIsFilteredWithLogLines) {
    {
        SettingsIO store = Store();
        ASSERT_TRUE(store.WriteString("OfferedAudioCodecs", "PCMU,G729,PCMU,,pcmu,opus", m_error));
    }
    LogCapture log("endpoint.CodecSettings");
    CodecSettings settings(Store());
    EXPECT_EQ(settings.GetOfferedAudioCodecs(), "PCMU,opus");
    EXPECT_EQ(OfferedNames(Audio(settings)), (std::vector<std::string>{"PCMU", "opus"}));
    EXPECT_EQ(log.Count("GetOnlySupportedCodecs: codec is not supported: G729"), 2u);
    EXPECT_EQ(log.Count("GetOnlySupportedCodecs: codec is not supported: pcmu"), 2u);
    EXPECT_EQ(log.Count("GetOnlySupportedCodecs: duplicate codec: PCMU"), 2u);
    const auto warnings = log.Messages(Priority::Warn);
    EXPECT_EQ(warnings.size(), 4u);
    const auto infos = log.Messages(Priority::Info);
    EXPECT_EQ(infos.size(), 2u);
}

TEST_F(CodecSettingsTest, SupportedListsKeepCallerOrder) {
    CodecSettings settings(SettingsIO::CreateDummySettingsIO("endpoint"));
    EXPECT_EQ(settings.GetSupportedAudioCodecs("opus,G722,opus,H264"), "opus,G722");
    EXPECT_EQ(settings.GetSupportedVideoCodecs("RDP,,H264"), "RDP,H264");
    EXPECT_EQ(settings.GetSupportedVideoCodecs(""), "");
    CodecSettings::CodecMap empty;
    EXPECT_EQ(settings.GetOnlySupportedCodecs("PCMU", empty), "");
}

TEST_F(CodecSettingsTest, OptionalListsAndResultOfBothChanges) {
    CodecSettings settings(Store());
    ASSERT_TRUE(settings.SetOfferedAudioCodecs("G722"));
    EXPECT_TRUE(settings.SetOfferedCodecs(boost::optional<std::string>(),
                                          boost::optional<std::string>("RDP")));
    EXPECT_EQ(settings.GetOfferedAudioCodecs(), "G722");
    EXPECT_EQ(settings.GetOfferedVideoCodecs(), "RDP");
    EXPECT_TRUE(settings.SetOfferedCodecs(std::string("PCMA"), std::string("H264")));
    EXPECT_EQ(settings.GetOfferedAudioCodecs(), "PCMA");
    EXPECT_EQ(settings.GetOfferedVideoCodecs(), "H264");
}

TEST_F(CodecSettingsTest, FailedWriteIsReportedAndFlagsStayAsTheyWere) {
    // A directory where the store file should be: every save fails.
    const std::string path = m_dir.Path("blocked");
    std::filesystem::create_directory(path);
    CodecSettings settings(SettingsIO::CreateFileSettingsIO(path));
    LogCapture log("endpoint.CodecSettings");
    const std::vector<Codec> audio = Audio(settings);
    const std::vector<Codec> video = Video(settings);
    EXPECT_FALSE(settings.SetOfferedAudioCodecs("PCMU"));
    // What streams offer keeps agreeing with what is stored.
    EXPECT_EQ(Audio(settings), audio);
    EXPECT_FALSE(settings.SetOfferedCodecs(std::string("PCMA"), std::string("H264")));
    EXPECT_EQ(Audio(settings), audio);
    EXPECT_EQ(Video(settings), video);
    EXPECT_FALSE(settings.SetOfferedG729AnnexB(true));
    EXPECT_TRUE(settings.GetOfferedG729AnnexB());

    std::vector<std::string> failures;
    for (const std::string& m : log.Messages(Priority::Debug)) {
        if (m.find("Failed! LastError : ") != std::string::npos) {
            failures.push_back(m.substr(0, m.find(':')));
        }
    }
    EXPECT_EQ(failures,
              (std::vector<std::string>{"SetOfferedAudioCodecs", "SetOfferedAudioCodecs",
                                        "SetOfferedVideoCodecs", "SetOfferedG729AnnexB"}));
    EXPECT_EQ(log.Count("SetOfferedG729AnnexB: Offered G729 annexB force data sending: enabled"),
              1u);
}

TEST_F(CodecSettingsTest, ResetFlags) {
    CodecSettings settings(SettingsIO::CreateDummySettingsIO("endpoint"));
    settings.ResetOfferedFlag(CodecSettings::VIDEO_TABLE);
    EXPECT_TRUE(OfferedNames(Video(settings)).empty());
    EXPECT_EQ(OfferedNames(Audio(settings)).size(), 17u);
    settings.ResetEnabledCodecs(CodecSettings::AUDIO_TABLE);
    EXPECT_TRUE(Audio(settings).empty());
    // Names stay available; only the records disappear.
    EXPECT_EQ(settings.GetAvailableAudioCodecs(), kAllAudio);
    settings.ResetEnabledCodecs(CodecSettings::APPLICATION_TABLE);
    std::vector<Codec> application;
    settings.GetApplicationCodecs(application);
    EXPECT_TRUE(application.empty());
}

TEST(CodecSettingsNormalize, Commas) {
    const std::pair<const char*, const char*> cases[] = {
        {",G722,,PCMU,", "G722,PCMU"}, {",,,", ""},  {"", ""},     {"a", "a"},
        {"a,,,b,,c", "a,b,c"},         {",,a", "a"}, {"a,,", "a"}, {"a b, c", "a b, c"},
    };
    for (auto [in, out] : cases) {
        std::string text = in;
        CodecSettings::Normalize(text);
        EXPECT_EQ(text, out) << in;
    }
}

}  // namespace
