/*
 * Pins the exact text of the token messages and the rules for reading such text back. token_body
 * gives a fixed XML document for a message, and read_token_body turns a body into a message, or
 * into None when it finds no valid one. The first test compares bytes and feeds each body through
 * the reader; the table then tries hand-written bodies that differ in case, order, structure or
 * validity.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "presentation/SipDualTokenMessages.h"

using presentation::read_token_body;
using presentation::token_body;
using presentation::TokenMessage;

namespace {

// The size is a second check beside the text. The fixed frame takes 181 bytes and the element name
// appears twice, so Request is 181 + 2 * 18 = 217. Grant adds its 30-byte accepted line: 181 + 2 *
// 19 + 30 = 249.
struct BodyCase {
    TokenMessage message;
    std::size_t size;
    const char* element;
    const char* accepted;  // the line inside the element, or empty
};

// Grant and Reject share one element and differ only in the status value, which accounts for the
// one byte between their sizes.
TEST(PresentationTokenBody, TheFiveBodiesByteExact) {
    const BodyCase cases[] = {
        {TokenMessage::Request, 217, "pres_token_request", ""},
        {TokenMessage::Release, 217, "pres_token_release", ""},
        {TokenMessage::Grant, 249, "pres_token_response", "\t\t\t\t<accepted status=\"true\"/>\n"},
        {TokenMessage::Reject, 250, "pres_token_response",
         "\t\t\t\t<accepted status=\"false\"/>\n"},
        {TokenMessage::Owner, 213, "pres_token_owner", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(presentation::to_string(c.message));
        const std::string body(token_body(c.message));
        const std::string e = c.element;
        const std::string expected =
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
            "<media_control>\n"
            "\t<presentation_token_control>\n"
            "\t\t<vc_primitive>\n"
            "\t\t\t<" +
            e + ">\n" + c.accepted + "\t\t\t</" + e +
            ">\n"
            "\t\t</vc_primitive>\n"
            "\t</presentation_token_control>\n"
            "</media_control>";
        EXPECT_EQ(body, expected);
        EXPECT_EQ(body.size(), c.size);
        // The body ends right after the closing tag, breaks lines with a bare line feed and
        // indents with tabs, never two spaces in a row.
        EXPECT_NE(body.back(), '\n');
        EXPECT_EQ(body.find('\r'), std::string::npos);
        EXPECT_EQ(body.find("  "), std::string::npos);
        // The lambda takes unsigned char because a signed char would turn bytes from 0x80 up into
        // negative numbers, which would pass the test.
        EXPECT_TRUE(
            std::all_of(body.begin(), body.end(), [](unsigned char ch) { return ch < 0x80; }));
        // What we send reads back as itself.
        EXPECT_EQ(read_token_body(body), c.message);
    }
    EXPECT_TRUE(token_body(TokenMessage::None).empty());
}

struct ReadCase {
    const char* name;
    const char* body;
    TokenMessage message;
};

// Element names and the status value match in any letter case, and the first token element in the
// document decides. A response without a usable status therefore gives None even when a request
// follows it.
TEST(PresentationTokenBody, ReaderTable) {
    // The root must be media_control, and the whole document must parse: a missing end tag gives
    // None although the request element was complete. Names in text or attributes do not count,
    // nor does a name with a namespace prefix, and a document type is refused.
    const ReadCase cases[] = {
        {"capital element name",
         "<media_control><vc_primitive><PRES_TOKEN_REQUEST/></vc_primitive></media_control>",
         TokenMessage::Request},
        {"capital root and attribute value",
         "<MEDIA_CONTROL><Pres_Token_Response><Accepted Status=\"TRUE\"/></Pres_Token_Response>"
         "</MEDIA_CONTROL>",
         TokenMessage::Grant},
        {"release before a grant: the first element decides",
         "<media_control><pres_token_release/><pres_token_response><accepted status=\"true\"/>"
         "</pres_token_response></media_control>",
         TokenMessage::Release},
        {"grant before a request",
         "<media_control><pres_token_response><accepted status=\"true\"/></pres_token_response>"
         "<pres_token_request/></media_control>",
         TokenMessage::Grant},
        {"reject",
         "<media_control><pres_token_response><accepted status='false'/>"
         "</pres_token_response></media_control>",
         TokenMessage::Reject},
        {"owner with white space",
         "<?xml version=\"1.0\"?>\r\n<media_control>\r\n "
         "<pres_token_owner>\r\n</pres_token_owner></media_control>",
         TokenMessage::Owner},
        {"response without accepted decides nothing",
         "<media_control><pres_token_response/><pres_token_request/></media_control>",
         TokenMessage::None},
        {"response with another status",
         "<media_control><pres_token_response><accepted status=\"maybe\"/>"
         "</pres_token_response></media_control>",
         TokenMessage::None},
        {"names only in text",
         "<media_control>pres_token_request accepted status=\"true\"/"
         "</media_control>",
         TokenMessage::None},
        {"name only in an attribute", "<media_control x=\"pres_token_request\"/>",
         TokenMessage::None},
        {"another root", "<to_encoder><pres_token_request/></to_encoder>", TokenMessage::None},
        {"picture update",
         "<media_control><vc_primitive><to_encoder><picture_fast_update/>"
         "</to_encoder></vc_primitive></media_control>",
         TokenMessage::None},
        {"truncated after the element", "<media_control><pres_token_request/>", TokenMessage::None},
        {"not xml", "pres_token_request", TokenMessage::None},
        {"empty", "", TokenMessage::None},
        {"document type refused",
         "<!DOCTYPE media_control [<!ENTITY a \"b\">]><media_control><pres_token_owner/>"
         "</media_control>",
         TokenMessage::None},
        {"prefixed name is another name",
         "<media_control><x:pres_token_request xmlns:x=\"urn:x\"/></media_control>",
         TokenMessage::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_token_body(c.body), c.message) << c.name;
    }
}

TEST(PresentationTokenBody, MessageNames) {
    EXPECT_STREQ(presentation::to_string(TokenMessage::None), "none");
    EXPECT_STREQ(presentation::to_string(TokenMessage::Owner), "owner");
    // The value 6 matches no named message, so the lookup must fall back to "unknown".
    EXPECT_STREQ(presentation::to_string(static_cast<TokenMessage>(6)), "unknown");
}

}  // namespace
