// The generated bindings of the Lync roster vocabulary: elements of the
// Microsoft extension are written in their own namespace, hyphenated names
// are read and written through camel-case accessors.
#include <gtest/gtest.h>

#include <string>

#include "zor/webapi/lync/ConferenceInfo.h"

namespace {

namespace ci = urn::ietf::params::xml::ns::conferenceInfo;

std::string Document(const std::string& organizer) {
    return std::string("<conference-info xmlns=\"") + ci::kNamespace + "\" xmlns:msci=\"" +
           ci::kMsciNamespace + "\" entity=\"sip:focus@example.com\"><conference-description>" +
           organizer + "</conference-description></conference-info>";
}

TEST(LyncBindingsTest, ExtensionAndHyphenatedElementsAreRead) {
    const auto document = ci::ConferenceInfoDocument::Factory::parse(Document(
        "<conf-uris><entry><uri>sip:focus@example.com;opaque=app:conf:chat</uri>"
        "<display-text>chat</display-text></entry></conf-uris>"
        "<msci:organizer><msci:entity>sip:a@example.com</msci:entity>"
        "<msci:display-name>A</msci:display-name></msci:organizer>"));
    const ci::ConferenceInfoDocument_ConferenceInfo root = document.getConferenceInfo();
    ASSERT_TRUE(root.hasContents());
    EXPECT_EQ(root.getEntity(), "sip:focus@example.com");
    const ci::ConferenceDescription description = root.getConferenceDescription();
    const ci::Organizer organizer = description.getOrganizer();
    ASSERT_TRUE(organizer.hasContents());
    EXPECT_EQ(organizer.getEntity(), "sip:a@example.com");
    EXPECT_EQ(organizer.getDisplayName(), "A");
    const auto entries = description.getConfUris().getEntryArray();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].getUri(), "sip:focus@example.com;opaque=app:conf:chat");
    EXPECT_EQ(entries[0].getDisplayText(), "chat");
}

TEST(LyncBindingsTest, WrittenExtensionElementsReadBack) {
    ci::Organizer organizer;
    organizer.setEntity("sip:a@example.com").setDisplayName("A");
    ci::ConferenceDescription description;
    description.setOrganizer(organizer);
    ci::ConferenceInfoDocument_ConferenceInfo root;
    root.setEntity("sip:focus@example.com").setConferenceDescription(description);
    ci::ConferenceInfoDocument document;
    document.setConferenceInfo(root);

    std::string text;
    document.serialize(text);
    const std::string extension = std::string(" xmlns=\"") + ci::kMsciNamespace + "\">";
    for (const char* element : {"<organizer", "<entity", "<display-name"}) {
        EXPECT_NE(text.find(element + extension), std::string::npos) << element << "\n" << text;
    }
    EXPECT_NE(text.find("<conference-description xmlns=\"" + std::string(ci::kNamespace) + "\">"),
              std::string::npos) << text;
    const auto parsed = ci::ConferenceInfoDocument::Factory::parse(text);
    const ci::Organizer back = parsed.getConferenceInfo().getConferenceDescription().getOrganizer();
    EXPECT_EQ(back.getEntity(), "sip:a@example.com");
    EXPECT_EQ(back.getDisplayName(), "A");
}

}  // namespace
