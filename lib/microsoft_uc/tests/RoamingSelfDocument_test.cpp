// The roaming-self answer: the trimmed telephony mode and line URI of the
// userProperties category, and the documents that give nothing.

#include <gtest/gtest.h>

#include <string>

#include "zor/msproto/RoamingSelfDocument.h"

namespace zor::msproto {
namespace {

using Read = RoamingSelfReadResult;

std::string Roaming(const std::string& categories) {
    return std::string("<roamingData xmlns=\"") + kRoamingSelfNamespace + "\">" + categories +
           "</roamingData>";
}

std::string Categories(const std::string& inner,
                       const std::string& ns = kRoamingCategoriesNamespace) {
    return "<categories xmlns=\"" + ns + "\">" + inner + "</categories>";
}

std::string UserProperties(const std::string& inner, const std::string& name = "userProperties") {
    return "<category name=\"" + name + "\"><userProperties>" + inner +
           "</userProperties></category>";
}

TEST(RoamingSelfDocument, RequestHasOneRoamingElementOfTypeCategories) {
    EXPECT_EQ(MakeRoamingSelfRequest(),
              "<roamingList xmlns=\"http://schemas.microsoft.com/2006/09/sip/roaming-self\">\r\n"
              "    <roaming type=\"categories\"/>\r\n"
              "</roamingList>\r\n");
}

TEST(RoamingSelfDocument, ReadsTrimmedModeAndLineUri) {
    RoamingSelfValues v;
    const Read r = ReadRoamingSelfDocument(
        Roaming(Categories(
            "<category name=\"contactCard\"/>" +
            UserProperties("<telephonyMode> \t\nRemoteCallControl\r\n </telephonyMode>"
                           "<lines><line lineServer=\"x\">\n  tel:+493012345;ext=45 \r</line></lines>"))),
        v);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.foundUserProperties);
    EXPECT_EQ(v.telephonyMode, "RemoteCallControl");
    EXPECT_EQ(v.lineUri, "tel:+493012345;ext=45");
}

TEST(RoamingSelfDocument, ModeWithoutLinesGivesAnEmptyLineUri) {
    RoamingSelfValues v;
    ASSERT_TRUE(ReadRoamingSelfDocument(
                    Roaming(Categories(UserProperties("<telephonyMode>Uc</telephonyMode>"))), v)
                    .ok());
    EXPECT_EQ(v.telephonyMode, "Uc");
    EXPECT_EQ(v.lineUri, "");
}

TEST(RoamingSelfDocument, LaterCategoriesElementOverwritesAndFirstMatchInOneWins) {
    RoamingSelfValues v;
    ASSERT_TRUE(ReadRoamingSelfDocument(
                    Roaming(Categories(UserProperties("<telephonyMode>A</telephonyMode>") +
                                       UserProperties("<telephonyMode>B</telephonyMode>")) +
                            Categories(UserProperties("<telephonyMode>C</telephonyMode>"))),
                    v)
                    .ok());
    EXPECT_EQ(v.telephonyMode, "C");
}

TEST(RoamingSelfDocument, DocumentsWithoutUserPropertiesGiveNothing) {
    const std::string cases[] = {
        Roaming(Categories("<category name=\"note\"/>")),
        Roaming(Categories("<category><userProperties><telephonyMode>x</telephonyMode>"
                           "</userProperties></category>")),
        Roaming(Categories("<category name=\"userProperties\"/>")),
        Roaming(Categories(UserProperties("<telephonyMode>x</telephonyMode>", "UserProperties"))),
        Roaming(Categories(UserProperties("<TelephonyMode>x</TelephonyMode>"))),
        Roaming(Categories(UserProperties("<telephonyMode>x</telephonyMode>"), "urn:other")),
    };
    for (const auto& text : cases) {
        RoamingSelfValues v;
        ASSERT_TRUE(ReadRoamingSelfDocument(text, v).ok()) << text;
        EXPECT_TRUE(v.empty()) << text;
    }
}

TEST(RoamingSelfDocument, FailuresReportTheirKind) {
    const struct {
        std::string text;
        Read::Kind kind;
    } cases[] = {
        {"<roamingData", Read::NotWellFormed},
        {"", Read::NotWellFormed},
        {std::string("<roamingList xmlns=\"") + kRoamingSelfNamespace + "\"/>", Read::WrongRoot},
    };
    for (const auto& c : cases) {
        RoamingSelfValues v;
        EXPECT_EQ(ReadRoamingSelfDocument(c.text, v).kind, c.kind) << c.text;
    }
}

}  // namespace
}  // namespace zor::msproto
