/*
 * Checks how a message part keeps headers and body in step, and how payload objects are chosen,
 * copied and printed. AddHeader parses a line into the part, SetPartPayloadData picks the payload
 * class from the Content-Type header, and PreparePartPayload rewrites the body headers from that
 * payload before printing. The Content-Type therefore has to be there before the body is set. A
 * refused header or body is thrown as an exception with a kind number and leaves the part as it
 * was. SDP bodies also depend on a factory shared by the whole process, so a test that installs
 * one has to remove it again.
 */
#include <gtest/gtest.h>

#include "SipFramingHelpers.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipPrinter.h"

namespace {

using zor::sip::test::AddHeader;

// Gives the kind of the failure, or -1 when the line was accepted and added to the part.
int KindOfScan(SipMessagePart& part, const std::string& line) {
    try {
        AddHeader(part, line);
    } catch (const SipParsingException& e) {
        return e.GetType();
    }
    return -1;
}

std::vector<std::string> HeaderNames(const SipMessagePart& part) {
    std::vector<std::string> names;
    for (const auto& h : part.m_Headers) {
        names.emplace_back(h->GetName());
    }
    return names;
}

TEST(SipMessagePartTest, SecondSingleHeaderIsRefusedButListsAndExtensionsRepeat) {
    SipMessagePart part;
    AddHeader(part, "Call-ID: a@b");
    // "i" is the short form of Call-ID, so the rule goes by the type of the header and not by its
    // spelling.
    EXPECT_EQ(KindOfScan(part, "i: c@d"), SipParsingException::MultipleHeadersNotAllowed);
    AddHeader(part, "Via: SIP/2.0/UDP h1;branch=z9hG4bK1");
    AddHeader(part, "Via: SIP/2.0/UDP h2;branch=z9hG4bK2");
    AddHeader(part, "Route: <sip:r1>");
    AddHeader(part, "Route: <sip:r2>");
    AddHeader(part, "X-Thing: one, two");
    AddHeader(part, "X-Thing: three");
    // One Call-ID, two Via, two Route and two X-Thing headers make seven. The refused line is not
    // among them, and "one, two" stays a single header.
    EXPECT_EQ(part.m_Headers.size(), 7u);
}

// Both values begin with a valid number, which must not be accepted with the rest of the line
// dropped.
TEST(SipMessagePartTest, TextLeftAfterTheValueIsAMalformedLine) {
    SipMessagePart part;
    EXPECT_EQ(KindOfScan(part, "Content-Length: 5 x"), SipParsingException::MalformedHeaderLine);
    EXPECT_EQ(KindOfScan(part, "Max-Forwards: 70 71"), SipParsingException::MalformedHeaderLine);
    EXPECT_TRUE(part.m_Headers.empty());
}

TEST(SipMessagePartTest, NormalizeSplitsSplittableListsAndOrdersByType) {
    SipMessagePart part;
    // Two Via values share this line and a third arrives further down; after normalizing they are
    // three separate headers.
    AddHeader(part, "Via: SIP/2.0/UDP a;branch=z9hG4bKa, SIP/2.0/UDP b;branch=z9hG4bKb");
    AddHeader(part, "CSeq: 1 INVITE");
    AddHeader(part, "Allow: INVITE, ACK");
    AddHeader(part, "Supported: timer, 100rel");
    AddHeader(part, "Call-ID: x@y");
    AddHeader(part, "Via: SIP/2.0/UDP c;branch=z9hG4bKc");
    AddHeader(part, "From: <sip:f@h>;tag=1");
    AddHeader(part, "To: <sip:t@h>");
    part.NormalizeHeaders();
    // The order follows the header type and not the arrival. Supported and Allow also hold lists
    // but appear once, so a comma alone does not cause a split.
    EXPECT_EQ(HeaderNames(part),
              (std::vector<std::string>{"To", "From", "Call-ID", "CSeq", "Supported", "Via", "Via",
                                        "Via", "Allow"}));
    std::vector<std::string> vias;
    for (const auto& h : SipHeader::FindAll(SipHeader::HDR_VIA, part.m_Headers)) {
        vias.push_back(h->ContentsToString());
    }
    // The Via values must keep their order among themselves through both splitting and sorting,
    // because a SIP response travels back along them from first to last.
    EXPECT_EQ(vias, (std::vector<std::string>{"SIP/2.0/UDP a;branch=z9hG4bKa",
                                              "SIP/2.0/UDP b;branch=z9hG4bKb",
                                              "SIP/2.0/UDP c;branch=z9hG4bKc"}));
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_ALLOW, part.m_Headers)->ContentsToString(),
              "INVITE, ACK");
}

TEST(SipMessagePartTest, PartWithoutPayloadPrintsHeadersAndTheEmptyLine) {
    SipMessagePart part;
    AddHeader(part, "Content-ID: <x>");
    EXPECT_EQ(part.ToString(), "Content-ID: <x>\r\n\r\n");

    // With false, a part without a body gets no length header; with true, the missing body is
    // stated as a length of 0.
    part.PreparePartPayload(false);
    EXPECT_EQ(part.ToString(), "Content-ID: <x>\r\n\r\n");
    part.PreparePartPayload(true);
    EXPECT_EQ(part.ToString(), "Content-ID: <x>\r\nContent-Length: 0\r\n\r\n");

    // A payload with empty text counts as no body.
    part.m_pPayload = std::make_shared<SipTextPlainPayload>("");
    // The length header from the earlier call is replaced and not joined by a second one.
    part.PreparePartPayload(true);
    EXPECT_EQ(part.ToString(), "Content-ID: <x>\r\nContent-Length: 0\r\n\r\n");
}

TEST(SipMessagePartTest, BodyHeadersComeFromThePayload) {
    SipMessagePart part;
    AddHeader(part, "Content-Type: text/plain;charset=utf-8");
    // A wrong length on purpose: "Hello" has 5 bytes, and the prepared header must say 5 whatever
    // was received.
    AddHeader(part, "Content-Length: 99");
    part.SetPartPayloadData("Hello", nullptr);
    ASSERT_TRUE(part.m_pPayload);
    // The charset stood on the received header, but the payload has the bare type of its class. It
    // is also missing from the printed text, since that header is written from the payload.
    EXPECT_TRUE(part.m_pPayload->GetMediaType().m_Params.empty());
    EXPECT_EQ(part.m_pPayload->GetMediaType().GetSubType(), SipMediaType::SUBTYPE_PLAIN);
    part.PreparePartPayload(true);
    // The payload's headers replace both received ones and come with the length first, although
    // Content-Type was added first.
    EXPECT_EQ(part.ToString(), "Content-Length: 5\r\nContent-Type: text/plain\r\n\r\nHello");
}

struct PayloadCase {
    const char* contentType;  // null: no Content-Type header
    int type;                 // expected media type of the payload, -1: refused with kind 39
    // Not compared for refused rows, which put 0 here.
    int subType;
};

class SipPayloadTypingTest : public testing::TestWithParam<PayloadCase> {};

TEST_P(SipPayloadTypingTest, ContentTypeChoosesThePayload) {
    const PayloadCase& c = GetParam();
    SipMessagePart part;
    if (c.contentType != nullptr) {
        AddHeader(part, std::string("Content-Type: ") + c.contentType);
    }
    // The second pointer lets the refused case check that the very same object is still in place,
    // not just one with equal text.
    auto before = std::make_shared<SipTextPlainPayload>("old");
    part.m_pPayload = before;
    if (c.type < 0) {
        try {
            part.SetPartPayloadData("body", nullptr);
            // Reached only when nothing was thrown. FAIL leaves the test at once, so the checks
            // after the catch block do not run on a payload that was wrongly accepted.
            FAIL() << "accepted " << (c.contentType ? c.contentType : "(none)");
        } catch (const SipParsingException& e) {
            EXPECT_EQ(e.GetType(), SipParsingException::UnsupportedContentType);
        }
        EXPECT_EQ(part.m_pPayload, before);
        return;
    }
    part.SetPartPayloadData("body", nullptr);
    EXPECT_EQ(part.m_pPayload->GetMediaType().GetType(), c.type);
    EXPECT_EQ(part.m_pPayload->GetMediaType().GetSubType(), c.subType);
    EXPECT_EQ(part.m_pPayload->GetData(), "body");
}

// The numbers are the SipMediaType values written out, so renumbering those types makes rows fail.
// Type and subtype must fit as a pair: application/sdp is accepted and text/sdp refused. Wildcards
// are refused, and so is a body without any Content-Type. A multipart type is refused as well,
// because no single payload stands for it.
INSTANTIATE_TEST_SUITE_P(
    Types, SipPayloadTypingTest,
    testing::Values(PayloadCase{"application/sdp", 3, 3}, PayloadCase{"application/gw-sdp", 3, 21},
                    PayloadCase{"application/pidf+xml", 3, 7},
                    PayloadCase{"application/csta+xml", 3, 8},
                    PayloadCase{"application/cccp+xml", 3, 19},
                    PayloadCase{"application/simple-message-summary", 3, 22},
                    PayloadCase{"application/conference-info+xml", 3, 20},
                    PayloadCase{"text/plain", 4, 13}, PayloadCase{"message/sipfrag", 5, 15},
                    PayloadCase{"multipart/mixed;boundary=x", -1, 0},
                    PayloadCase{"text/html", -1, 0}, PayloadCase{"application/json", -1, 0},
                    PayloadCase{"application/*", -1, 0}, PayloadCase{"*/*", -1, 0},
                    PayloadCase{"text/sdp", -1, 0}, PayloadCase{"application/octet-stream", -1, 0},
                    PayloadCase{nullptr, -1, 0}));

// The parameter added to the source does not reach the clone, which starts from the type that
// belongs to its class. The text is copied, so changing it in the clone leaves the source alone.
TEST(SipPayloadTest, SimplePayloadCloneHasTheTemplateTypeAndItsOwnText) {
    SipCstaPayload source("<a/>");
    SipGenericParam param("charset", "utf-8");
    source.GetMediaType().AddGenericParam(param);
    std::unique_ptr<SipPayload> clone(source.Clone());
    auto& copy = static_cast<SipCstaPayload&>(*clone);
    EXPECT_EQ(copy.GetData(), "<a/>");
    EXPECT_TRUE(copy.GetMediaType().m_Params.empty());
    EXPECT_EQ(copy.GetMediaType().ToString(), "application/csta+xml");
    copy.SetData("<b/>");
    EXPECT_EQ(source.GetData(), "<a/>");
}

// Counts the calls to Print, which shows whether GetData printed anew or gave back the text it had
// kept.
class CountingPayload : public SipChangingPayload {
public:
    CountingPayload()
        : SipChangingPayload(
              SipMediaType(SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_SDP)) {
        // A new payload has printed nothing yet, so it is marked as changed to make the first
        // GetData call print.
        SetChanged();
    }
    SipPayload* Clone() const override { return new CountingPayload(); }
    void Print(SipPrinter& printer) const override {
        ++prints;
        printer << "v=" << text;
    }
    std::string text = "0";
    // Mutable because Print is const and still has to count.
    mutable int prints = 0;
};

TEST(SipPayloadTest, ChangingPayloadPrintsOnlyWhenChanged) {
    CountingPayload payload;
    EXPECT_EQ(payload.GetData(), "v=0");
    EXPECT_EQ(payload.GetData(), "v=0");
    EXPECT_EQ(payload.prints, 1);
    // Changing the text is not noticed by itself: GetData returns the kept "v=0" until SetChanged
    // is called. Four GetData calls therefore lead to two prints.
    payload.text = "1";
    EXPECT_EQ(payload.GetData(), "v=0");
    payload.SetChanged();
    EXPECT_EQ(payload.GetData(), "v=1");
    EXPECT_EQ(payload.prints, 2);
}

TEST(SipPayloadTest, EmptyPayloadHasNoTypeAndNoText) {
    EXPECT_EQ(SipEmptyPayload::g_EmptyPayload.GetData(), "");
    EXPECT_EQ(SipEmptyPayload::g_EmptyPayload.GetMediaType().GetType(), SipMediaType::TYPE_NONE);
    // The unique_ptr deletes what Clone returns, so Clone must give a new object and never the
    // shared instance.
    std::unique_ptr<SipPayload> clone(SipEmptyPayload::g_EmptyPayload.Clone());
    EXPECT_EQ(clone->GetMediaType().GetSubType(), SipMediaType::SUBTYPE_NONE);
}

// Stands in for the SDP model while a test installs it.
class FakeSession : public SipChangingPayload {
public:
    explicit FakeSession(std::string text)
        : SipChangingPayload(
              SipMediaType(SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_SDP)),
          m_text(std::move(text)) {
        SetChanged();
    }
    SipPayload* Clone() const override { return new FakeSession(m_text); }
    // The prefix tells text that came through the factory from text that was kept as received.
    void Print(SipPrinter& printer) const override { printer << "parsed:" << m_text; }

    // Matches the signature of the payload factory. Empty text plays the part of SDP that cannot
    // be parsed, which lets a test provoke a parser failure.
    static SipChangingPayload* Make(std::string text) {
        if (text.empty()) {
            zor::sip::LineScanner none("");
            throw SipParsingException(SipParsingException::SdpUnexpectedLine, none);
        }
        return new FakeSession(std::move(text));
    }

private:
    std::string m_text;
};

TEST(SipPayloadTest, SdpBodiesUseTheInstalledFactoryElseKeepTheirText) {
    // The factory is global, so this also fails when something that ran earlier in the process
    // left one installed.
    ASSERT_EQ(zor::sip::GetSdpPayloadFactory(), nullptr);
    SipMessagePart part;
    AddHeader(part, "Content-Type: application/gw-sdp");
    part.SetPartPayloadData("v=0\r\n", nullptr);
    // Without a factory the SDP text is kept as it is, under the subtype the header named, and a
    // clone carries the same text.
    EXPECT_NE(dynamic_cast<zor::sip::SdpTextPayload*>(part.m_pPayload.get()), nullptr);
    EXPECT_EQ(part.m_pPayload->GetData(), "v=0\r\n");
    EXPECT_EQ(part.m_pPayload->GetMediaType().GetSubType(), SipMediaType::SUBTYPE_GW_SDP);
    std::unique_ptr<SipPayload> copy(part.m_pPayload->Clone());
    EXPECT_EQ(copy->GetData(), "v=0\r\n");

    // The same part and the same text now go through the factory; the new payload replaces the one
    // set before.
    zor::sip::SetSdpPayloadFactory(&FakeSession::Make);
    part.SetPartPayloadData("v=0\r\n", nullptr);
    EXPECT_EQ(part.m_pPayload->GetData(), "parsed:v=0\r\n");
    // The SDP parser's failure propagates and leaves the payload alone.
    const auto before = part.m_pPayload;
    try {
        part.SetPartPayloadData("", nullptr);
        // Unlike FAIL, this lets the test run on, so the factory is still removed at the end.
        ADD_FAILURE() << "empty SDP accepted";
    } catch (const SipParsingException& e) {
        EXPECT_EQ(e.GetType(), SipParsingException::SdpUnexpectedLine);
    }
    EXPECT_EQ(part.m_pPayload, before);
    // Later tests would otherwise get FakeSession objects for their SDP bodies.
    zor::sip::SetSdpPayloadFactory(nullptr);
}

TEST(SipMessagePartTest, CopyClonesHeadersAndPayloadButNotExceptions) {
    SipMessagePart part;
    AddHeader(part, "Content-Type: text/plain");
    AddHeader(part, "Route: <sip:r1>, <sip:r2>");
    part.SetPartPayloadData("hi", nullptr);
    // Gives the source a failure of its own, so that the empty list in the copy means something.
    part.m_Exceptions.emplace_back(SipParsingException::GarbageAfterMessage,
                                   zor::sip::LineScanner(""));
    std::unique_ptr<SipMessagePart> copy(part.Clone());
    EXPECT_EQ(copy->ToString(), part.ToString());
    // Headers and payload are held by pointer. Different pointers show that the copy has objects
    // of its own, so a change to one part cannot show up in the other.
    EXPECT_NE(copy->m_Headers[0], part.m_Headers[0]);
    EXPECT_NE(copy->m_pPayload, part.m_pPayload);
    EXPECT_TRUE(copy->m_Exceptions.empty());
    // One Route header holds both addresses, so the source drops from two headers to one while the
    // copy keeps two.
    part.RemoveAllHeaders(SipHeader::HDR_ROUTE);
    EXPECT_EQ(HeaderNames(part), (std::vector<std::string>{"Content-Type"}));
    EXPECT_EQ(copy->m_Headers.size(), 2u);
}

}  // namespace
