// The generated bindings of the Lync roster vocabulary: elements of the
// Microsoft extension are written in their own namespace, hyphenated names
// are read and written through camel-case accessors.
#include <gtest/gtest.h>

#include <string>

#include "zor/webapi/lync/Cccp.h"
#include "zor/webapi/lync/ConferenceInfo.h"

namespace {

namespace ci = urn::ietf::params::xml::ns::conferenceInfo;
namespace cccp = urn::ietf::params::xml::ns::cccp;

// Wraps a fragment in a root whose default namespace is the conference one and binds the prefix
// msci to the extension namespace. The argument is inserted as raw XML inside
// conference-description, so it must be well formed, may hold several sibling elements, and may
// use msci without declaring it.
std::string Document(const std::string& organizer) {
    return std::string("<conference-info xmlns=\"") + ci::kNamespace + "\" xmlns:msci=\"" +
           ci::kMsciNamespace + "\" entity=\"sip:focus@example.com\"><conference-description>" +
           organizer + "</conference-description></conference-info>";
}

// Unprefixed elements take the default namespace and msci ones the extension namespace, so one
// description mixes both. The entity read from the root is an attribute, while the organizer's
// entity is a child element of the extension.
TEST(LyncBindingsTest, ExtensionAndHyphenatedElementsAreRead) {
    const auto document = ci::ConferenceInfoDocument::Factory::parse(
        Document("<conf-uris><entry><uri>sip:focus@example.com;opaque=app:conf:chat</uri>"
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
    // The size is asserted, not just expected, because the next lines index element 0.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].getUri(), "sip:focus@example.com;opaque=app:conf:chat");
    EXPECT_EQ(entries[0].getDisplayText(), "chat");
}

// Builds the tree from the innermost value outwards, each finished part being handed to its
// parent's setter, then checks both the raw text and a second parse. The text check matters
// because a round trip alone would also pass if writer and reader agreed on a wrong namespace.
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
    // This suffix must follow the element name directly, so a match means a default declaration,
    // no prefix and no other attribute. For the first name the text sought is <organizer
    // xmlns="..."> with the extension namespace filled in.
    const std::string extension = std::string(" xmlns=\"") + ci::kMsciNamespace + "\">";
    for (const char* element : {"<organizer", "<entity", "<display-name"}) {
        EXPECT_NE(text.find(element + extension), std::string::npos) << element << "\n" << text;
    }
    // The enclosing element has to stay in the conference namespace although its child switches to
    // the extension.
    EXPECT_NE(text.find("<conference-description xmlns=\"" + std::string(ci::kNamespace) + "\">"),
              std::string::npos)
        << text;
    const auto parsed = ci::ConferenceInfoDocument::Factory::parse(text);
    const ci::Organizer back = parsed.getConferenceInfo().getConferenceDescription().getOrganizer();
    EXPECT_EQ(back.getEntity(), "sip:a@example.com");
    EXPECT_EQ(back.getDisplayName(), "A");
}

// The prefixes d and c are local to this text; the getters find the attribute and the user element
// by namespace. The user element sits inside a cccp element but is read through the ci::User type.
TEST(LyncBindingsTest, QualifiedAttributesAndImportedTypesAreRead) {
    const std::string text = std::string("<response xmlns=\"") + cccp::kNamespace +
                             "\" xmlns:d=\"" + cccp::kMscpNamespace + "\" xmlns:c=\"" +
                             ci::kNamespace +
                             "\" requestId=\"r-1\" code=\"failure\"><addUser "
                             "d:diagnostics-info=\"busy here\"><c:user entity=\"sip:bob@x\">"
                             "<c:display-text>Bob</c:display-text></c:user></addUser></response>";
    const cccp::ResponseDocument_Response response =
        cccp::ResponseDocument::Factory::parse(text).getResponse();
    ASSERT_TRUE(response.hasContents());
    EXPECT_EQ(response.getRequestId(), "r-1");
    EXPECT_EQ(response.getCode(), "failure");
    EXPECT_EQ(response.getAddUser().getDiagnosticsInfo(), "busy here");
    const ci::User user = response.getAddUser().getUser();
    ASSERT_TRUE(user.hasContents());
    EXPECT_EQ(user.getEntity(), "sip:bob@x");
    EXPECT_EQ(user.getDisplayText(), "Bob");
}

// The prefix is the writer's choice, so the test recovers it from the output and then looks for
// its declaration.
TEST(LyncBindingsTest, WrittenQualifiedAttributesKeepTheirNamespace) {
    cccp::AddUserResult addUser;
    addUser.setDiagnosticsInfo("busy here");
    cccp::ResponseDocument_Response root;
    root.setRequestId("r-1").setAddUser(addUser);
    cccp::ResponseDocument document;
    document.setResponse(root);

    std::string text;
    document.serialize(text);
    // The search starts at the colon, so it matches whatever the prefix is.
    const std::size_t at = text.find(":diagnostics-info=\"busy here\"");
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t space = text.rfind(' ', at);
    // Takes the characters between the preceding space and the colon. With the space at 40 and the
    // colon at 44, the prefix starts at 41 and is 44 - 40 - 1 = 3 characters long.
    const std::string prefix = text.substr(space + 1, at - space - 1);
    EXPECT_NE(text.find(" xmlns:" + prefix + "=\"" + cccp::kMscpNamespace + "\""),
              std::string::npos)
        << text;
    // A default namespace does not apply to attributes, so an unprefixed diagnostics-info would be
    // in no namespace at all.
    EXPECT_EQ(text.find(" diagnostics-info="), std::string::npos) << text;
    EXPECT_EQ(cccp::ResponseDocument::Factory::parse(text)
                  .getResponse()
                  .getAddUser()
                  .getDiagnosticsInfo(),
              "busy here");
}

}  // namespace
