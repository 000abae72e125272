/*
 * Feeds raw SIP text to a message handler and checks what reaches its listener: finished messages,
 * failures that had no message to travel with, and keep-alives. Framer joins a handler to a
 * recording listener, and its flag picks the transport, true for datagrams and false for a stream.
 * A datagram has an end of its own, so whatever is unfinished there is settled within one Feed
 * call, while a stream keeps its state between calls and finds message ends from the text. Once a
 * stream handler has stopped, later input produces nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "LogCapture.h"
#include "SipFramingHelpers.h"
#include "zor/sip/SipHeaders.h"

namespace {

using zor::sip::test::Framer;
using zor::sip::test::KindsOf;

// A complete message without a body or failures, used as the good neighbour of odd input. Several
// tests edit it by searching for "CSeq: 1 OPTIONS", "Call-ID" or "Content-Length", or by
// overwriting its first seven characters, so a change to this text has to keep those pieces.
const std::string kOptions =
    "OPTIONS sip:bob@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP host.example.com;branch=z9hG4bK1\r\n"
    "To: <sip:bob@example.com>\r\n"
    "From: <sip:alice@example.com>;tag=1\r\n"
    "Call-ID: one@host\r\n"
    "CSeq: 1 OPTIONS\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// lengthLine must bring its own CRLF, or be empty to leave the header out; the CRLF added after it
// is then the blank line that ends the headers. The body is appended as given, so a caller can
// make it longer or shorter than the length claims.
std::string WithBody(const std::string& body, const std::string& lengthLine) {
    return "MESSAGE sip:bob@example.com SIP/2.0\r\n"
           "Via: SIP/2.0/TCP host.example.com;branch=z9hG4bK2\r\n"
           "To: <sip:bob@example.com>\r\n"
           "From: <sip:alice@example.com>;tag=2\r\n"
           "Call-ID: two@host\r\n"
           "CSeq: 2 MESSAGE\r\n"
           "Content-Type: text/plain\r\n" +
           lengthLine + "\r\n" + body;
}

// A missing payload and an empty one both come back as an empty string here; PartBody below keeps
// them apart.
std::string BodyOf(const SipMessage& m) {
    return m.m_pPayload ? m.m_pPayload->GetData() : "";
}

// The Content-Length of 124 covers everything after the blank line: 10 bytes of preamble, 41 for
// the first delimiter and its part, 55 for the second, 8 for the closing delimiter and 10 for the
// epilogue. Whoever edits the body has to adjust this number.
const std::string kMultipart =
    "NOTIFY sip:bob@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP host.example.com;branch=z9hG4bK3\r\n"
    "To: <sip:bob@example.com>;tag=9\r\n"
    "From: <sip:alice@example.com>;tag=3\r\n"
    "Call-ID: three@host\r\n"
    "CSeq: 3 NOTIFY\r\n"
    "Content-Type: multipart/mixed;boundary=\"b1\"\r\n"
    "Content-Length: 124\r\n"
    "\r\n"
    "preamble\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "first\r\n"
    "--b1\r\n"
    "Content-Type: message/sipfrag\r\n"
    "\r\n"
    "SIP/2.0 200 OK\r\n"
    "--b1--\r\n"
    "epilogue\r\n";

TEST(SipMessageHandlerTest, EmptyLineIsAKeepAliveOnStreamsOnly) {
    Framer stream(false);
    stream.Feed("\r\n");
    EXPECT_EQ(stream.listener.KeepAlives(), 1u);
    Framer datagram(true);
    datagram.Feed("\r\n");
    EXPECT_TRUE(datagram.listener.delivered.empty());
    EXPECT_TRUE(datagram.listener.exceptions.empty());
}

// One Feed call holds three messages back to back, so the handler must go on after the end of
// each. The five body bytes have no line end of their own: the next start line follows directly
// after "hello".
TEST(SipMessageHandlerTest, StreamDeliversEveryMessageOfOneInputInOrder) {
    Framer f(false);
    f.Feed(kOptions + WithBody("hello", "Content-Length: 5\r\n") + kOptions);
    auto messages = f.listener.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(BodyOf(*messages[1]), "hello");
    EXPECT_TRUE(messages[2]->m_Exceptions.empty());
}

TEST(SipMessageHandlerTest, StreamWaitsForTheBodyAfterTheBlankLine) {
    Framer f(false);
    const std::string text = WithBody("hello", "Content-Length: 5\r\n");
    // Cuts off exactly the five bytes of "hello", so the input ends just after the blank line.
    f.Feed(text.substr(0, text.size() - 5));
    EXPECT_EQ(f.handler.GetState(), SipMessageHandler::IN_PAYLOAD);
    // Three of the five announced bytes leave the message undelivered, and the two in the next
    // call complete it. The handler therefore has to remember how much of the body is still due.
    f.Feed("hel");
    EXPECT_TRUE(f.listener.Messages().empty());
    f.Feed("lo");
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    EXPECT_EQ(BodyOf(*f.listener.Messages()[0]), "hello");
}

// On a stream, no length means no body. The two junk lines are then text in front of a start line,
// which is skipped and leaves no failure on the next message.
TEST(SipMessageHandlerTest, StreamMessageWithoutLengthEndsAtItsBlankLine) {
    Framer f(false);
    f.Feed(WithBody("junk line\r\nmore junk\r\n", "") + kOptions);
    auto messages = f.listener.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(BodyOf(*messages[0]), "");
    EXPECT_TRUE(messages[1]->m_Exceptions.empty());
}

// The end of the datagram marks the end of the body, so the CRLF inside it is body text and does
// not cut it short.
TEST(SipMessageHandlerTest, DatagramWithoutLengthTakesEveryByteAsBody) {
    Framer f(true);
    f.Feed(WithBody("all of\r\nthis", ""));
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    EXPECT_EQ(BodyOf(*f.listener.Messages()[0]), "all of\r\nthis");
}

TEST(SipMessageHandlerTest, DatagramBytesAfterTheBodyAreGarbage) {
    Framer f(true);
    // With a length of 5, "12345" is the body and "67" is left over. The message is still
    // delivered, with the failure attached to it.
    f.Feed(WithBody("1234567", "Content-Length: 5\r\n"));
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    EXPECT_EQ(BodyOf(*f.listener.Messages()[0]), "12345");
    EXPECT_EQ(KindsOf(f.listener.Messages()[0]->m_Exceptions),
              std::vector<int>{SipParsingException::GarbageAfterMessage});
}

TEST(SipMessageHandlerTest, DatagramShorterThanItsLengthIsReportedWithKind2) {
    Framer f(true);
    f.Feed(WithBody("123", "Content-Length: 5\r\n"));
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    // The bytes that did arrive are kept as the body, although two of the announced five are
    // missing.
    EXPECT_EQ(BodyOf(*f.listener.Messages()[0]), "123");
    EXPECT_EQ(KindsOf(f.listener.Messages()[0]->m_Exceptions),
              std::vector<int>{SipParsingException::EndOfMessageInPayload});
}

TEST(SipMessageHandlerTest, DatagramWithTwoMessagesDeliversTheFirstWithKind4) {
    Framer f(true);
    std::string second = kOptions;
    // The replaced text is 15 characters long, hence the count. The broken sequence number gives
    // the second message a failure of its own, which shows that it is still parsed although it is
    // not delivered.
    second.replace(second.find("CSeq: 1 OPTIONS"), 15, "CSeq: x OPTIONS");
    f.Feed(kOptions + second);
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    const auto kinds = KindsOf(f.listener.Messages()[0]->m_Exceptions);
    // The second message's header failure and kind 4 travel with the first.
    EXPECT_EQ(
        std::count(kinds.begin(), kinds.end(), SipParsingException::MultipleMessagesPerDatagram),
        1);
    EXPECT_EQ(kinds.size(), 2u);
}

TEST(SipMessageHandlerTest, DatagramEndingInsideTheHeadersGivesKind1) {
    Framer f(true);
    // The cut leaves the From line whole, so the input ends between two headers and the blank line
    // never comes.
    f.Feed(kOptions.substr(0, kOptions.find("Call-ID")));
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    const auto kinds = KindsOf(f.listener.Messages()[0]->m_Exceptions);
    // Other kinds may stand in the list too, so the test only looks for this one.
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), SipParsingException::EndOfMessageInHeaders),
              kinds.end());
}

// Neither line resembles a start line closely enough to be reported, so both are dropped silently.
// The request line in the next test is treated differently.
TEST(SipMessageHandlerTest, GarbageBeforeAStartLineIsSkipped) {
    Framer f(false);
    f.Feed("garbage\r\nmore garbage here\r\n" + kOptions);
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    EXPECT_TRUE(f.listener.Messages()[0]->m_Exceptions.empty());
}

// The line has the form of a request with one word too many. It starts no message, so its failure
// is held back and attached to the next message delivered.
TEST(SipMessageHandlerTest, BadStartLineFailureTravelsWithTheNextMessage) {
    Framer f(false);
    f.Feed("INVITE sip:a@b SIP/2.0 extra\r\n" + kOptions);
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    EXPECT_EQ(KindsOf(f.listener.Messages()[0]->m_Exceptions),
              std::vector<int>{SipParsingException::MalformedRequestLine});
}

// No message comes out of a line with status 999, so at the end of the datagram the failure goes
// to the listener by itself instead of being lost.
TEST(SipMessageHandlerTest, DatagramReportsFailuresWithoutAMessage) {
    Framer f(true);
    f.Feed("SIP/2.0 999 Nope\r\n\r\n");
    EXPECT_TRUE(f.listener.Messages().empty());
    ASSERT_EQ(f.listener.exceptions.size(), 1u);
    EXPECT_EQ(KindsOf(f.listener.exceptions[0]),
              std::vector<int>{SipParsingException::IncorrectStatusCode});
}

TEST(SipMessageHandlerTest, StatusLineWithoutReasonIsAResponse) {
    // Line assembly drops the space after the code.
    const std::string rest = kOptions.substr(kOptions.find("\r\n") + 2);
    Framer f(true);
    f.Feed("SIP/2.0 180 \r\n" + rest);
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    const auto& response = static_cast<const SipResponse&>(*f.listener.Messages()[0]);
    EXPECT_EQ(response.GetStatus().GetCode(), 180);
    EXPECT_EQ(response.GetStatus().GetReason(), "");
    EXPECT_TRUE(response.m_Exceptions.empty());

    // A fourth digit means that this is no status line. It must not be read as code 180 with the
    // last digit dropped.
    Framer longer(true);
    longer.Feed("SIP/2.0 1800\r\n" + rest);
    EXPECT_TRUE(longer.listener.Messages().empty());
}

TEST(SipMessageHandlerTest, ExtensionMethodGetsKind17) {
    Framer f(true);
    std::string text = kOptions;
    // Only the seven letters of the start line's method change. CSeq still names OPTIONS, and
    // since the unsupported method is the sole failure expected, that difference is not reported.
    text.replace(0, 7, "FOOBAR");
    f.Feed(text);
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    EXPECT_EQ(KindsOf(f.listener.Messages()[0]->m_Exceptions),
              std::vector<int>{SipParsingException::UnsupportedMethod});
}

std::string PartBody(const SipMessage& m, std::size_t i) {
    // A part that does not exist makes at() throw, so a wrong index fails the test instead of
    // reading past the list.
    const auto& p = m.GetParts().at(i)->m_pPayload;
    return p ? p->GetData() : "<none>";
}

TEST(SipMessageHandlerTest, MultipartBodyGivesOnePartPerDelimiter) {
    for (bool datagram : {true, false}) {
        Framer f(datagram);
        f.Feed(kMultipart);
        // A stream does not end by itself and nothing follows the epilogue here, so the test
        // announces the end before it looks for the message.
        if (!datagram) {
            f.handler.OnEndOfInput();
        }
        ASSERT_EQ(f.listener.Messages().size(), 1u) << datagram;
        const SipMessage& m = *f.listener.Messages()[0];
        EXPECT_TRUE(m.m_Exceptions.empty()) << testing::PrintToString(KindsOf(m.m_Exceptions));
        // Two opening delimiters give two parts; the preamble, the epilogue and the closing
        // "--b1--" give none.
        ASSERT_EQ(m.GetParts().size(), 2u);
        // The CRLF in front of a delimiter belongs to the delimiter, so neither body ends in a
        // line break.
        EXPECT_EQ(PartBody(m, 0), "first");
        // This body looks like a status line, yet it stays text of its part and starts no new
        // message.
        EXPECT_EQ(PartBody(m, 1), "SIP/2.0 200 OK");
        EXPECT_EQ(m.GetParts()[1]->m_Headers.size(), 1u);
    }
}

// The second message must be read by its own length of 5, with no boundary left over from the
// multipart message before it. The epilogue in between must not spoil its start line either.
TEST(SipMessageHandlerTest, MessageAfterAClosingDelimiterKeepsItsOwnBody) {
    Framer f(false);
    f.Feed(kMultipart + WithBody("hello", "Content-Length: 5\r\n"));
    auto messages = f.listener.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->GetParts().size(), 2u);
    EXPECT_EQ(BodyOf(*messages[1]), "hello");
    EXPECT_TRUE(messages[1]->m_Exceptions.empty());
}

TEST(SipMessageHandlerTest, EmptyBodyPartEndsAtItsDelimiter) {
    // The length of 55 is made of 36 bytes for the first delimiter, its part header, the blank
    // line and the empty body line, 11 for the second delimiter and its part, and 8 for the
    // closing delimiter.
    const std::string text =
        "NOTIFY sip:bob@example.com SIP/2.0\r\n"
        "Content-Type: multipart/mixed;boundary=zz\r\n"
        "Content-Length: 55\r\n"
        "\r\n"
        "--zz\r\n"
        "Content-Type: text/plain\r\n"
        "\r\n"
        "\r\n"
        "--zz\r\n"
        "\r\n"
        "x\r\n"
        "--zz--\r\n";
    Framer f(true);
    f.Feed(text);
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    const SipMessage& m = *f.listener.Messages()[0];
    ASSERT_EQ(m.GetParts().size(), 2u);
    // An empty body is no body, whatever the part's Content-Type.
    EXPECT_EQ(PartBody(m, 0), "<none>");
    // The second part has no Content-Type: its body is refused with kind 39.
    EXPECT_EQ(PartBody(m, 1), "<none>");
    EXPECT_EQ(KindsOf(m.m_Exceptions),
              std::vector<int>{SipParsingException::UnsupportedContentType});
}

TEST(SipMessageHandlerTest, BodiesUpToOneMebibyteAreReadWhole) {
    // The limit itself is still accepted. The message sent right behind it shows that reading
    // ended at exactly the last body byte.
    const std::string body(SipMessageHandler::kMaxBodySize, 'a');
    Framer f(false);
    f.Feed(WithBody(body, "Content-Length: " + std::to_string(body.size()) + "\r\n") + kOptions);
    auto messages = f.listener.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(BodyOf(*messages[0]).size(), body.size());
    EXPECT_FALSE(f.handler.IsStopped());
}

TEST(SipMessageHandlerTest, LargerContentLengthIsRefusedAndStopsAStream) {
    const std::string length =
        "Content-Length: " + std::to_string(SipMessageHandler::kMaxBodySize + 1) + "\r\n";
    // The body holds what would read as a message; it must never be scanned.
    Framer stream(false);
    stream.Feed(WithBody(kOptions, length));
    // After a refused body the handler has no known place where the next message starts, so the
    // stream stays stopped and even this well-formed message is ignored.
    stream.Feed(kOptions);
    EXPECT_TRUE(stream.listener.Messages().empty());
    EXPECT_TRUE(stream.handler.IsStopped());
    ASSERT_EQ(stream.listener.exceptions.size(), 1u);
    // Only the last kind is compared; other failures may stand before it.
    EXPECT_EQ(KindsOf(stream.listener.exceptions[0]).back(),
              SipParsingException::EndOfMessageInPayload);

    Framer datagram(true);
    datagram.Feed(WithBody(kOptions, length));
    EXPECT_TRUE(datagram.listener.Messages().empty());
    ASSERT_EQ(datagram.listener.exceptions.size(), 1u);
    EXPECT_FALSE(datagram.handler.IsStopped());
    // The next datagram begins at a known place, so refusing one does not affect the one after it.
    datagram.Feed(kOptions);
    EXPECT_EQ(datagram.listener.Messages().size(), 1u);
}

// A multipart body runs to its closing delimiter and not to the 1000 bytes announced here, so a
// limit on the collected size has to end it.
TEST(SipMessageHandlerTest, MultipartBodyThatNeverClosesStopsAStream) {
    Framer f(false);
    f.Feed(
        "NOTIFY sip:bob@example.com SIP/2.0\r\n"
        "Content-Type: multipart/mixed;boundary=never\r\n"
        "Content-Length: 1000\r\n\r\n");
    // With its CRLF a line takes 64 KiB, so 24 of them make 1.5 MiB, more than the one mebibyte
    // allowed for a body. The loop ends as soon as the handler stops.
    const std::string lines(64 * 1024 - 2, 'x');
    for (int i = 0; i < 24 && !f.handler.IsStopped(); ++i) {
        f.Feed(lines + "\r\n");
    }
    EXPECT_TRUE(f.handler.IsStopped());
    EXPECT_TRUE(f.listener.Messages().empty());
    ASSERT_EQ(f.listener.exceptions.size(), 1u);
    EXPECT_EQ(KindsOf(f.listener.exceptions[0]).back(), SipParsingException::EndOfMessageInPayload);
}

TEST(SipMessageHandlerTest, OverlongLineStopsAStream) {
    Framer f(false);
    f.Feed("OPTIONS sip:bob@example.com SIP/2.0\r\nX-Long: ");
    // Nine chunks of 16 KiB add 144 KiB to a header line that has not ended. The handler must give
    // up while it is still waiting for the line end.
    const std::string chunk(16 * 1024, 'x');
    for (int i = 0; i < 9; ++i) {
        f.Feed(chunk);
    }
    EXPECT_TRUE(f.handler.IsStopped());
    // Ending the line and sending a good message changes nothing: the stop is final, and the
    // failure is reported once.
    f.Feed("\r\n\r\n" + kOptions);
    EXPECT_TRUE(f.listener.Messages().empty());
    ASSERT_EQ(f.listener.exceptions.size(), 1u);
}

TEST(SipMessageHandlerTest, OverlongHeaderSectionStopsAStream) {
    Framer f(false);
    f.Feed("OPTIONS sip:bob@example.com SIP/2.0\r\n");
    // A line is just 1009 bytes long, so it is the sum over the header section that has to stop
    // the handler. The loop offers up to 302,700 bytes.
    const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
    for (int i = 0; i < 300 && !f.handler.IsStopped(); ++i) {
        f.Feed(line);
    }
    EXPECT_TRUE(f.handler.IsStopped());
    EXPECT_TRUE(f.listener.Messages().empty());
}

TEST(SipMessageHandlerTest, TraceMasksCredentials) {
    zor::net::test::LogCapture capture("sip.messageHandler");
    Framer f(false);
    std::string text = kOptions;
    // The three headers go in before Content-Length, so they lie inside the header section. Their
    // hidden values share the word "secret", which lets one search cover them.
    text.insert(text.find("Content-Length"),
                "Authorization: Digest username=\"alice\", response=\"secret1\"\r\n"
                "Proxy-Authorization: NTLM gssapi-data=\"secret2\"\r\n"
                "WWW-Authenticate: NTLM realm=\"r\", gssapi-data=\"secret3\"\r\n");
    f.Feed(text);
    ASSERT_EQ(f.listener.Messages().size(), 1u);
    // Without this flag the loop below would also pass if nothing had been logged. Finding the
    // realm shows that the headers are traced and that a harmless value stays readable.
    bool sawRealm = false;
    for (const std::string& line : capture.Messages()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        sawRealm |= line.find("realm=\"r\"") != std::string::npos;
    }
    EXPECT_TRUE(sawRealm);
}

}  // namespace
