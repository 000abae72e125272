#include "zor/sip/SipParsingException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "zor/sip/InputScanner.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SdpScannerData.h"

namespace zor::sip {
namespace {

TEST(SipParsingExceptionTest, DescriptionsOfEveryKind) {
    const char* const expected[] = {
        "Incorrect End Of Line sequence",
        "End of message while parsing headers",
        "End of message while parsing payload",
        "Garbage after message",
        "Multiple SIP messages per datagram",
        "Expected sequence not found",
        "Token expected",
        "Word expected",
        "Quoted string expected",
        "Integer expected",
        "Unterminated quoted string",
        "Unterminated comment",
        "Positive port value expected",
        "End of message encountered while parsing SDP",
        "Unexpected SDP line encountered",
        "Unsupported SDP media type",
        "",
        "Unsupported SIP method",
        "Unsupported protocol",
        "Unsupported SIP version",
        "Unsupported transport protocol",
        "Unsupported user type",
        "Hostname or address expected",
        "Q value expected",
        "Time zone expected",
        "Month expected",
        "Time expected",
        "Unsupported media type",
        "Timestamp expected",
        "Incorrect status code",
        nullptr,  // kind 30: any short text
        "URI expected",
        "URL-embedder SIP header expected",
        "The value of a generic parameter expected",
        "Contact address expected",
        "Malformed request line",
        "Malformed header line",
        "Multiple headers of this type not allowed",
        "Missing content type",
        "Unsupported content type",
    };
    static_assert(std::size(expected) == SipParsingException::kTypeCount);
    LineScanner line{std::string("x")};
    for (int kind = 0; kind < SipParsingException::kTypeCount; ++kind) {
        const SipParsingException e(static_cast<SipParsingException::ExceptionType>(kind), line);
        EXPECT_EQ(e.GetCode(), kind);
        if (expected[kind] != nullptr) {
            EXPECT_STREQ(e.GetDescription(), expected[kind]) << kind;
        } else {
            EXPECT_GT(std::strlen(e.GetDescription()), 0u);
        }
    }
}

class RecordingCallback : public ScannerCallback {
public:
    void onNewLine(LineScanner&) override {}
    void onException(const SipParsingException&) override {}
    void onMoreData() override {}
};

struct FakeSdp : SdpScannerData {
    char GetSdpLineType() const override { return 'm'; }
    const char* GetSdpLineText() const override { return "audio x RTP/AVP 0"; }
    const char* GetSdpPattern() const override { return "[0-9]+"; }
};

TEST(SipParsingExceptionTest, FieldsBySource) {
    RecordingCallback cb;
    InputScanner stream(&cb);
    stream.onInput("Via: x\r\nTo: partial", 19);
    const SipParsingException fromStream(SipParsingException::EndOfMessageInHeaders, stream);
    EXPECT_EQ(fromStream.GetSource(), SipParsingException::FromStream);
    EXPECT_EQ(fromStream.GetStreamMode(), InputScanner::MULTI);
    EXPECT_EQ(fromStream.GetLineNumber(), 1);
    EXPECT_EQ(fromStream.GetText(), "To: partial");

    LineScanner line("Max-Forwards: x", &stream);
    line.skip("Max-Forwards: ");
    try {
        line.nextInt();
        FAIL();
    } catch (const SipParsingException& e) {
        EXPECT_EQ(e.GetSource(), SipParsingException::FromLine);
        EXPECT_EQ(e.GetLineNumber(), 1);
        EXPECT_EQ(e.GetStreamMode(), InputScanner::MULTI);
        EXPECT_EQ(e.GetText(), "Max-Forwards: x");
        EXPECT_EQ(e.GetColumn(), 14);
        EXPECT_STREQ(e.GetPattern(), "[0-9]+");
    }

    const SipParsingException fromSdp(SipParsingException::SdpUnsupportedMediaType, FakeSdp());
    EXPECT_EQ(fromSdp.GetSource(), SipParsingException::FromSdp);
    EXPECT_EQ(fromSdp.GetSdpLineType(), 'm');
    EXPECT_EQ(fromSdp.GetText(), "audio x RTP/AVP 0");
    EXPECT_STREQ(fromSdp.GetPattern(), "[0-9]+");
    EXPECT_STREQ(fromSdp.GetDescription(), "Unsupported SDP media type");
}

TEST(SipParsingExceptionTest, SettersOverwriteTheirFields) {
    LineScanner a{std::string("first")};
    SipParsingException e(SipParsingException::TokenExpected, a);
    LineScanner b{std::string("  second")};
    b.skipLWS();
    b.match("x");
    e.SetHeaderData(b);
    EXPECT_EQ(e.GetText(), "  second");
    EXPECT_EQ(e.GetColumn(), 1);
    EXPECT_STREQ(e.GetPattern(), "x");

    RecordingCallback cb;
    InputScanner stream(&cb);
    stream.onInput("abc", 3);
    e.SetStreamData(&stream);
    EXPECT_EQ(e.GetText(), "abc");
    EXPECT_EQ(e.GetStreamMode(), InputScanner::MULTI);
    e.SetStreamData(nullptr);
    EXPECT_EQ(e.GetText(), "");
    EXPECT_EQ(e.GetStreamMode(), 0);
    EXPECT_EQ(e.GetLineNumber(), 0);
    e.SetSDPData(FakeSdp());
    EXPECT_EQ(e.GetSdpLineType(), 'm');
    EXPECT_EQ(e.GetText(), "audio x RTP/AVP 0");
}

TEST(SipParsingExceptionTest, HeapCopyRethrowsWithEveryField) {
    LineScanner line{std::string("abc ;")};
    line.nextToken();
    const SipParsingException original(SipParsingException::MalformedHeaderLine, line);
    std::unique_ptr<zor::base::Exception> held(original.Clone());
    try {
        held->Throw();
        FAIL();
    } catch (const SipParsingException& e) {
        EXPECT_EQ(e.GetType(), SipParsingException::MalformedHeaderLine);
        EXPECT_EQ(e.GetText(), "abc ;");
        EXPECT_EQ(e.GetColumn(), 3);
        EXPECT_STREQ(e.GetPattern(), "[[:sip-token:]]+");
        EXPECT_STREQ(e.GetDescription(), "Malformed header line");
    }
    // Caught through the SIP root as well.
    EXPECT_THROW(held->Throw(), SipException);
}

std::string Printed(const SipParsingException& e) {
    testing::internal::CaptureStdout();
    e.Print();
    return testing::internal::GetCapturedStdout();
}

TEST(SipParsingExceptionTest, PrintedDiagnostics) {
    LineScanner line{std::string("To: <sip:x")};
    line.skip("To: ");
    line.skipLWS();
    EXPECT_FALSE(line.match("\""));
    EXPECT_EQ(Printed(SipParsingException(SipParsingException::QuotedStringExpected, line)),
              "SIP input: in line 0, exception 8: Quoted string expected\n"
              "To: <sip:x\n"
              "    ^\n"
              "Regexp: <\">\n");

    EXPECT_EQ(Printed(SipParsingException(SipParsingException::SdpUnexpectedLine, FakeSdp())),
              "SDP: exception 14: Unexpected SDP line encountered\n"
              "m=audio x RTP/AVP 0\n"
              "Regexp: <[0-9]+>\n");

    RecordingCallback cb;
    InputScanner stream(&cb);
    stream.onInput("a\r\nb\r\npart", 10);
    EXPECT_EQ(Printed(SipParsingException(SipParsingException::EndOfMessageInHeaders, stream)),
              "SIP input: in line 2, exception 1: End of message while parsing headers\n"
              "part\n");
    stream.m_nMode = InputScanner::DATA;
    stream.onInput("12345", 5);
    EXPECT_EQ(Printed(SipParsingException(SipParsingException::EndOfMessageInPayload, stream)),
              "SIP payload: exception 2: End of message while parsing payload\n"
              "Payload length: 5\n");
    stream.m_nMode = InputScanner::PART_DATA;
    EXPECT_EQ(Printed(SipParsingException(SipParsingException::GarbageAfterMessage, stream)), "");
}

}  // namespace
}  // namespace zor::sip
