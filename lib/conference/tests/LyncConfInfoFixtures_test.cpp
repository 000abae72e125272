// The conference-info documents the Lync tests and benches feed the roster
// reader, checked by another reader: each is well formed to xmllint, and
// xmllint counts as many users, endpoints and audio and video media as
// Deserialize reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "conference/lync/ConferenceInfoUtilities.h"
#include "conference/lync/User.h"
#include "support/LyncRosterDocuments.h"
#include "support/XmlLint.h"

namespace conference::lync::test {
namespace {

struct Fixture {
    std::string name;
    std::string text;
    // Deserialize refuses it by design (a version beyond 32 bits).
    bool refused = false;
};

// The roster reader's fuzz seeds, found on disk: each needs a row here.
std::vector<Fixture> SeedDocuments() {
    const std::map<std::string, bool> refused = {
        {"anonymous-endpoint.xml", false},
        {"bad-version.xml", true},     {"deleted-conference.xml", false},
        {"full-roster.xml", false},    {"no-users.xml", false},
        {"no-version.xml", false},     {"partial-mute.xml", false},
        {"partial-update.xml", false},
    };
    std::vector<Fixture> fixtures;
    const std::filesystem::path dir = std::filesystem::path(VELMORA_SOURCE_DIR) /
                                      "lib/conference/fuzz/corpus/lync_confinfo_fuzzer";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const auto row = refused.find(name);
        EXPECT_NE(row, refused.end()) << "no row for the seed " << name;
        fixtures.push_back({name, zor::test::ReadWholeFile(entry.path().string()),
                            row != refused.end() && row->second});
    }
    return fixtures;
}

struct Counts {
    std::size_t users = 0;
    std::size_t endpoints = 0;
    std::size_t audio = 0;
    std::size_t video = 0;
};

// What Deserialize read: every endpoint is a session, carrying the ID of
// the audio and of the video medium it read.
Counts Read(const ConferenceInfo& info) {
    Counts counts;
    counts.users = info.users.size();
    for (const User& user : info.users) {
        counts.endpoints += user.mediaSessions.size();
        for (const auto& held : user.mediaSessions) {
            const auto session = std::dynamic_pointer_cast<EndpointMediaSession>(held);
            EXPECT_NE(session, nullptr);
            if (session != nullptr) {
                counts.audio += session->audioMediaId.empty() ? 0 : 1;
                counts.video += session->videoMediaId.empty() ? 0 : 1;
            }
        }
    }
    return counts;
}

std::string Element(const std::string& name) {
    return "*[namespace-uri()='urn:ietf:params:xml:ns:conference-info' and local-name()='" + name +
           "']";
}

// xmllint's count of the media of `type` that the reader takes: those of an
// endpoint whose earlier media hold no chat.
std::string MediaCount(const conference::test::XmlLint& lint, const std::string& type) {
    const std::string media = Element("media");
    const std::string typed = media + "[" + Element("type") + "='";
    return lint.XPath("count(//" + typed + type + "'][not(preceding-sibling::" + typed +
                      "chat'])])");
}

TEST(LyncConfInfoFixtures, XmllintCountsWhatDeserializeReadsInEveryFixture) {
    std::vector<Fixture> fixtures = SeedDocuments();
    ASSERT_FALSE(fixtures.empty()) << "no roster seeds found";
    fixtures.push_back({"bench roster 500 x 2 x 2", LargeRoster(500, 2, 2)});
    fixtures.push_back({"roster 3 x 1 x 1", LargeRoster(3, 1, 1)});
    fixtures.push_back({"roster without endpoints", LargeRoster(2, 0, 0)});
    fixtures.push_back({"bench partial user", OneUserUpdate(7, 2, "Renamed 2")});
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const conference::test::XmlLint lint(fixture.text);
        const zor::test::ToolResult wellFormed = lint.Run("--noout");
        ASSERT_EQ(wellFormed.status, 0) << wellFormed.output;
        const std::shared_ptr<ConferenceInfo> info =
            ConferenceInfoUtilities::Deserialize(fixture.text);
        if (fixture.refused) {
            EXPECT_FALSE(info);
            continue;
        }
        ASSERT_TRUE(info);
        const Counts read = Read(*info);
        EXPECT_EQ(lint.XPath("count(//" + Element("user") + ")"), std::to_string(read.users));
        EXPECT_EQ(lint.XPath("count(//" + Element("endpoint") + ")"),
                  std::to_string(read.endpoints));
        EXPECT_EQ(MediaCount(lint, "audio"), std::to_string(read.audio));
        EXPECT_EQ(MediaCount(lint, "video"), std::to_string(read.video));
    }
}

// The bench's roster holds what it says: the counts are those asked for.
TEST(LyncConfInfoFixtures, TheBenchRosterHoldsItsUsersEndpointsAndMedia) {
    const conference::test::XmlLint lint(LargeRoster(500, 2, 2));
    EXPECT_EQ(lint.XPath("count(//" + Element("user") + ")"), "500");
    EXPECT_EQ(lint.XPath("count(//" + Element("endpoint") + ")"), "1000");
    EXPECT_EQ(lint.XPath("count(//" + Element("media") + ")"), "2000");
}

}  // namespace
}  // namespace conference::lync::test
