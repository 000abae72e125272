/*
 * Checks whole requests and responses: the headers their constructors supply, how start lines are
 * read, what is printed, and how parts, main part and boundary fit together. Request builds a
 * message as for sending, while Received swaps its headers for parsed ones, as if it had come from
 * a peer, and responses are then built from that. Printing is no pure read: it writes the body
 * headers and picks a new boundary for a multipart message, so the boundary has to be read after
 * printing. Reparse sends printed text back through the framing to show that both directions
 * agree.
 */
#include <gtest/gtest.h>

#include "SipFramingHelpers.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipURLParser.h"

namespace {

using zor::sip::test::AddHeader;
using zor::sip::test::Framer;
using zor::sip::test::KindsOf;

std::vector<std::string> HeaderNames(const SipMessagePart& part) {
    std::vector<std::string> names;
    for (const auto& h : part.m_Headers) {
        names.emplace_back(h->GetName());
    }
    return names;
}

// Uses EXPECT because the ASSERT macros need a function that returns void. After a failed parse
// the caller still gets a URI object, never null.
std::unique_ptr<SipURL> Uri(const std::string& text) {
    auto uri = std::make_unique<SipURL>();
    EXPECT_TRUE(uri->FromString(text)) << text;
    return uri;
}

// The URI object is destroyed on return, while tests go on to print the request and read its URI.
// The request must therefore hold a copy and not the pointer passed in.
std::shared_ptr<SipRequest> Request(SipMethod method) {
    auto uri = Uri("sip:bob@example.com");
    return std::make_shared<SipRequest>(method, uri.get());
}

TEST(SipRequestTest, BuiltRequestsCarryTheCommonHeaders) {
    EXPECT_EQ(HeaderNames(*Request(SipMethod::INVITE)),
              (std::vector<std::string>{"User-Agent", "Max-Forwards", "Allow"}));
    EXPECT_EQ(HeaderNames(*Request(SipMethod::SUBSCRIBE)),
              (std::vector<std::string>{"User-Agent", "Max-Forwards", "Allow"}));
    // BYE shows the shorter set: User-Agent and Max-Forwards are there, but Allow is not.
    auto bye = Request(SipMethod::BYE);
    EXPECT_EQ(HeaderNames(*bye), (std::vector<std::string>{"User-Agent", "Max-Forwards"}));
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_MAX_FORWARDS, bye->m_Headers)->ContentsToString(),
              "70");
    EXPECT_EQ(bye->GetProtocol(), SipProtocol::Sip20());
    // The constructor adds no Via, To, From, Call-ID or CSeq, so a freshly built request is not
    // valid yet.
    EXPECT_FALSE(bye->IsValid());
    EXPECT_FALSE(Request(SipMethod::MESSAGE)->CanAddContactToResponse());
    EXPECT_TRUE(bye->CanAddContactToResponse());
}

// toTag is pasted behind the address, so it must bring its own semicolon, as in ";tag=orig".
std::shared_ptr<SipRequest> Received(SipMethod method, const std::string& toTag = "") {
    auto request = Request(method);
    // Drops the headers the constructor added, so that a response built from this request shows
    // exactly what it copies from the lines below.
    request->m_Headers.clear();
    AddHeader(*request, "Via: SIP/2.0/UDP a.example.com;branch=z9hG4bKa");
    AddHeader(*request, "Route: <sip:proxy.example.com;lr>");
    AddHeader(*request, "Record-Route: <sip:rr1.example.com;lr>");
    // The second Via comes after a Record-Route, and another Record-Route ends the list. This mix
    // shows whether a response keeps the order of arrival or groups headers by name.
    AddHeader(*request, "Via: SIP/2.0/UDP b.example.com;branch=z9hG4bKb");
    AddHeader(*request, "To: <sip:bob@example.com>" + toTag);
    AddHeader(*request, "From: <sip:alice@example.com>;tag=f1");
    AddHeader(*request, "Contact: <sip:alice@10.0.0.1>");
    AddHeader(*request, "Max-Forwards: 69");
    AddHeader(*request, "Call-ID: c1@host");
    AddHeader(*request, "CSeq: 5 " + SipMethod(method).GetToken());
    AddHeader(*request, "Record-Route: <sip:rr2.example.com;lr>");
    return request;
}

TEST(SipResponseTest, ResponseCopiesTheTransactionHeadersInOrder) {
    SipResponse response(SipStatusCode(200), Received(SipMethod::BYE), SipToken("t9"));
    // Copied headers keep their places, with Record-Route still between the two Via headers.
    // Route, Contact and Max-Forwards stay behind, and User-Agent is the response's own, added at
    // the end.
    EXPECT_EQ(HeaderNames(response),
              (std::vector<std::string>{"Via", "Record-Route", "Via", "To", "From", "Call-ID",
                                        "CSeq", "Record-Route", "User-Agent"}));
    // The request's To header had no tag, so the one passed to the constructor is added.
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_TO, response.m_Headers)->ContentsToString(),
              "<sip:bob@example.com>;tag=t9");
    // The reason was not given and follows from the code alone.
    EXPECT_EQ(response.GetStatus().GetReason(), "OK");
}

TEST(SipResponseTest, AllowGoesToInviteOptionsAndExtensionResponses) {
    // The braces mix built-in methods with "FOO", an extension method made from its token. BYE is
    // checked below as the opposite case.
    for (SipMethod method :
         {SipMethod(SipMethod::INVITE), SipMethod(SipMethod::OPTIONS), SipMethod("FOO")}) {
        SipResponse response(SipStatusCode(200), Received(method), SipToken("t"));
        EXPECT_NE(SipHeader::Find(SipHeader::HDR_ALLOW, response.m_Headers), nullptr)
            << method.GetToken();
    }
    SipResponse bye(SipStatusCode(200), Received(SipMethod::BYE), SipToken("t"));
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_ALLOW, bye.m_Headers), nullptr);
}

// A tag already on the To header belongs to an existing dialog, so "new" must not replace "orig".
// An empty token is the way to ask for no tag, used here for a 100 response.
TEST(SipResponseTest, ExistingToTagStaysAndAnEmptyTagAddsNone) {
    SipResponse tagged(SipStatusCode(486), Received(SipMethod::INVITE, ";tag=orig"),
                       SipToken("new"));
    EXPECT_EQ(static_cast<const SipHdrTo*>(SipHeader::Find(SipHeader::HDR_TO, tagged.m_Headers))
                  ->m_Address.GetTag(),
              "orig");
    SipResponse untagged(SipStatusCode(100), Received(SipMethod::INVITE), SipToken());
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_TO, untagged.m_Headers)->ContentsToString(),
              "<sip:bob@example.com>");
}

struct StartLineCase {
    const char* line;
    // The negative codes cannot be mistaken for a thrown kind, whose numbers are positive.
    int kind;  // -2: a response, -3: a request, -1: neither; else the kind thrown
};

class SipStartLineTest : public testing::TestWithParam<StartLineCase> {};

TEST_P(SipStartLineTest, Reads) {
    const StartLineCase& c = GetParam();
    zor::sip::LineScanner scanner(c.line);
    int result = -1;
    try {
        // The response is tried first, and the request is read from the same scanner. A Match that
        // returns null must therefore leave the scanner at the start of the line, or no request
        // row could give -3.
        if (std::unique_ptr<SipResponse> r{SipResponse::Match(scanner)}) {
            result = -2;
        } else if (std::unique_ptr<SipRequest> q{SipRequest::Match(scanner)}) {
            result = -3;
        }
    } catch (const SipParsingException& e) {
        result = e.GetType();
    }
    EXPECT_EQ(result, c.kind) << c.line;
}

// The space after the code decides: "SIP/2.0 200 " is a response and "SIP/2.0 200" is neither.
// Another protocol name gives 18 and another SIP version 19, so the two are told apart. A request
// line without a version is simply no match, while an extra word behind the version throws. An
// unknown method such as FOO is accepted at this level.
INSTANTIATE_TEST_SUITE_P(
    Lines, SipStartLineTest,
    testing::Values(StartLineCase{"SIP/2.0 200 OK", -2}, StartLineCase{"SIP/2.0 200 ", -2},
                    StartLineCase{"SIP/2.0 200", -1}, StartLineCase{"SIP/2.0 099 Low", 29},
                    StartLineCase{"SIP/3.0 200 OK", 19}, StartLineCase{"HTTP/1.1 200 OK", 18},
                    StartLineCase{"INVITE sip:a@b SIP/2.0", -3},
                    StartLineCase{"FOO sip:a@b SIP/2.0", -3},
                    StartLineCase{"INVITE sip:a@b SIP/2.0 extra", 35},
                    StartLineCase{"INVITE sip:a@b", -1},
                    StartLineCase{"INVITE sip:a@b SIP/7.0", 19},
                    StartLineCase{"INVITE <sip:a@b> SIP/2.0", 31}, StartLineCase{"", -1}));

// A received reason is kept word for word, and an empty one stays empty; the usual "OK" is not
// filled in for code 200.
TEST(SipResponseTest, StatusLineKeepsThePeersReason) {
    zor::sip::LineScanner scanner("SIP/2.0 200 Very Fine");
    std::unique_ptr<SipResponse> r(SipResponse::Match(scanner));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatus().GetCode(), 200);
    EXPECT_EQ(r->GetStatus().GetReason(), "Very Fine");
    zor::sip::LineScanner empty("SIP/2.0 200 ");
    std::unique_ptr<SipResponse> e(SipResponse::Match(empty));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetStatus().GetReason(), "");
}

// The message is not const because printing can change it; a multipart message gets another
// boundary each time in the test below.
std::string Printed(SipMessage& m) {
    return m.ToString();
}

TEST(SipMessageTest, SingleBodyPrintsLengthThenType) {
    auto request = Request(SipMethod::BYE);
    EXPECT_EQ(Printed(*request),
              "BYE sip:bob@example.com SIP/2.0\r\nUser-Agent: \r\nMax-Forwards: 70\r\n"
              "Content-Length: 0\r\n\r\n");
    // Setting a payload after a first print is fine: the next print replaces the length of 0 with
    // 2 and adds the type, without a second length header.
    request->m_pPayload = std::make_shared<SipTextPlainPayload>("hi");
    EXPECT_EQ(Printed(*request),
              "BYE sip:bob@example.com SIP/2.0\r\nUser-Agent: \r\nMax-Forwards: 70\r\n"
              "Content-Length: 2\r\nContent-Type: text/plain\r\n\r\nhi");
}

// Reads printed text back through the framing, as a datagram.
std::shared_ptr<SipMessage> Reparse(const std::string& text) {
    Framer f(true);
    f.Feed(text);
    auto messages = f.listener.Messages();
    // Gives null unless exactly one message came out, so a caller has to check before using it.
    return messages.size() == 1 ? messages[0] : nullptr;
}

TEST(SipMessageTest, AddedPartPrintsAfterTheMainBody) {
    auto request = Received(SipMethod::INVITE);
    request->m_pPayload = std::make_shared<SipTextPlainPayload>("main body");
    // The added part does not replace the message's own payload. When printed, that payload
    // becomes the first part and the added one the second.
    request->AddPart();
    auto& part = request->GetParts().back();
    AddHeader(*part, "Content-ID: <loc>");
    part->m_pPayload = std::make_shared<SipPidfPayload>("<presence/>");

    const std::string text = Printed(*request);
    // Read after printing, because printing is what sets the boundary used in the text.
    const std::string boundary = request->GetBoundary();
    // The fixed beginning takes 21 of the 37 characters, which leaves 16 that can differ from one
    // boundary to the next.
    EXPECT_EQ(boundary.size(), 37u);
    EXPECT_EQ(boundary.rfind("----MsgPartBoundary__", 0), 0u);
    // The CRLF before a delimiter separates it from the body above, and the closing delimiter ends
    // in "--" and a last CRLF. With this text the body comes to 234 bytes, and the printed length
    // has to count the delimiters too.
    const std::string body =
        "--" + boundary + "\r\nContent-Type: text/plain\r\n\r\nmain body\r\n--" + boundary +
        "\r\nContent-ID: <loc>\r\nContent-Type: application/pidf+xml\r\n\r\n<presence/>\r\n--" +
        boundary + "--\r\n";
    // Guards the next line: if the text were shorter than the body, the unsigned subtraction would
    // wrap and substr would throw.
    ASSERT_GE(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
    // With several parts the type is printed before the length, the other way round than for a
    // single body. The boundary stands in quotes.
    EXPECT_NE(text.find("Content-Type: multipart/mixed;boundary=\"" + boundary +
                        "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"),
              std::string::npos)
        << text;

    auto back = Reparse(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->m_Exceptions.empty()) << testing::PrintToString(KindsOf(back->m_Exceptions));
    // The main body comes back as an ordinary first part, so one added part turns into two after
    // reading.
    ASSERT_EQ(back->GetParts().size(), 2u);
    EXPECT_EQ(back->GetParts()[0]->m_pPayload->GetData(), "main body");
    EXPECT_EQ(back->GetParts()[1]->m_pPayload->GetData(), "<presence/>");

    const std::string again = Printed(*request);
    // The second print picks another boundary of the same length, so the text differs while its
    // size and Content-Length stay the same.
    EXPECT_NE(request->GetBoundary(), boundary);
    EXPECT_EQ(again.size(), text.size());
    EXPECT_TRUE(Reparse(again));
}

TEST(SipMessageTest, SetMainPartAppendsOnlyNewParts) {
    auto request = Request(SipMethod::INVITE);
    EXPECT_EQ(request->GetMainPart().get(), request.get());
    // Null does not clear anything: the message itself remains the main part.
    request->SetMainPart(nullptr);
    EXPECT_EQ(request->GetMainPart().get(), request.get());
    request->AddPart();
    // The part is already in the list, so it is only marked as main and not added a second time.
    request->SetMainPart(request->GetParts()[0]);
    EXPECT_EQ(request->GetParts().size(), 1u);
    EXPECT_EQ(request->GetMainPart(), request->GetParts()[0]);
    // This part is new to the message, so it is appended and becomes the main one.
    request->SetMainPart(std::make_shared<SipMessagePart>());
    EXPECT_EQ(request->GetParts().size(), 2u);
    EXPECT_EQ(request->GetMainPart(), request->GetParts()[1]);
}

TEST(SipMessageTest, BoundaryParameterNameIsCaseSensitive) {
    auto request = Request(SipMethod::NOTIFY);
    AddHeader(*request, "Content-Type: multipart/mixed;Boundary=abc");
    EXPECT_EQ(request->GetMultipartBoundary(), "");
    // Takes the first Content-Type away, so that the next line is the only one the boundary can
    // come from.
    request->RemoveAllHeaders(SipHeader::HDR_CONTENT_TYPE);
    AddHeader(*request, "Content-Type: multipart/mixed;x=1;boundary=\"a b\"");
    // The quotes are removed and the space inside them is kept; a parameter in front does not
    // matter.
    EXPECT_EQ(request->GetMultipartBoundary(), "a b");
}

TEST(SipMessageTest, UserAgentTextListsNamesThenVersions) {
    auto request = Request(SipMethod::BYE);
    request->m_Headers.clear();
    EXPECT_EQ(request->GetUserAgent(), "");
    AddHeader(*request, "Server: Foo/1.0");
    // A Server header alone gives no text, so only User-Agent is looked at.
    EXPECT_EQ(request->GetUserAgent(), "");
    AddHeader(*request, "User-Agent: Foo/1.0 Bar/2.5");
    // Names come first, each with a space in front, then a comma and the versions in the same
    // order. With no version at all, as below, the comma is left out too.
    EXPECT_EQ(request->GetUserAgent(), " Foo Bar, 1.0 2.5");
    request->RemoveAllHeaders(SipHeader::HDR_USER_AGENT);
    AddHeader(*request, "User-Agent: Foo");
    EXPECT_EQ(request->GetUserAgent(), " Foo");
}

TEST(SipMessageTest, TopmostViaBestContactAndAllowedMethods) {
    auto request = Received(SipMethod::INVITE);
    ASSERT_NE(request->GetTopmostVia(), nullptr);
    // The topmost Via is the first in the list, here the one from a.example.com and not the later
    // one.
    EXPECT_EQ(request->GetTopmostVia()->GetBranch(), "z9hG4bKa");
    ASSERT_NE(request->GetBestContact(), nullptr);
    request->RemoveAllHeaders(SipHeader::HDR_CONTACT);
    AddHeader(*request, "Contact: *");
    // "*" stands for no particular address, so it is not offered as a contact.
    EXPECT_EQ(request->GetBestContact(), nullptr);
    request->m_Headers.emplace_back(SipHdrAllow::GetSupportedMethodsHdr());
    request->RemoveAllowedMethod(SipMethod::REFER);
    EXPECT_EQ(
        SipHeader::Find(SipHeader::HDR_ALLOW, request->m_Headers)->ContentsToString().find("REFER"),
        std::string::npos);
    // Received supplies what a valid request needs; removing Via alone is enough to make it
    // invalid.
    EXPECT_TRUE(request->IsValid());
    request->RemoveAllHeaders(SipHeader::HDR_VIA);
    EXPECT_FALSE(request->IsValid());
    EXPECT_EQ(request->GetTopmostVia(), nullptr);
}

TEST(SipMessageTest, NormalizeReducesTheRequestUriAndOrdersHeaders) {
    auto uri = Uri("sip:bob@example.com;method=INVITE;transport=tcp");
    SipRequest request(SipMethod::BYE, uri.get());
    AddHeader(request, "Via: SIP/2.0/UDP a;branch=z9hG4bK1, SIP/2.0/UDP b;branch=z9hG4bK2");
    AddHeader(request, "To: <sip:x@y>");
    request.Normalize();
    // The method parameter is dropped from the request URI because the start line already names
    // the method. The transport parameter stays.
    EXPECT_EQ(request.GetRequestURI()->ToString(), "sip:bob@example.com;transport=tcp");
    // To moves ahead of the headers the constructor added, and the one Via line has become two
    // headers.
    EXPECT_EQ(HeaderNames(request),
              (std::vector<std::string>{"To", "User-Agent", "Via", "Via", "Max-Forwards"}));
}

// Clone copies headers and payload into a plain part, so the result has no start line and cannot
// be cast back to a message.
TEST(SipMessageTest, CloneOfAMessageIsAPlainPart) {
    auto request = Received(SipMethod::INVITE);
    request->m_pPayload = std::make_shared<SipTextPlainPayload>("x");
    request->AddPart();
    std::unique_ptr<SipMessagePart> copy(request->Clone());
    EXPECT_EQ(dynamic_cast<SipMessage*>(copy.get()), nullptr);
    EXPECT_EQ(copy->m_Headers.size(), request->m_Headers.size());
    EXPECT_EQ(copy->m_pPayload->GetData(), "x");
}

// These names are sent and compared as text between peers, so a changed spelling would break the
// exchange without a compile error.
TEST(SipMessageTest, InstanceConstants) {
    EXPECT_EQ(zor::sip::SIP_INSTANCE, "+sip.instance");
    EXPECT_EQ(zor::sip::GRUU_DRAFT_10_EXTENSION, "gruu-10");
    EXPECT_EQ(zor::sip::GRUU_DRAFT_10_CONTACT_PARAM, "gruu");
}

}  // namespace
