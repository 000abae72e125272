// The ECMA-323 RecordEvent codec the real-peer notices use: what it writes
// reads back, and what it refuses to read.

#include "NoticeCstaCodec.h"

#include <gtest/gtest.h>

namespace recording::notice_test {
namespace {

// Kept as a std::string so that it can be joined with string literals by + in the expected texts
// and the test documents.
const std::string kNs = CstaRecordEventCodec::kNamespace;

TEST(NoticeCstaCodecTest, WrittenEventsReadBack) {
    CstaRecordEventCodec codec;
    // Both causes take the full round trip: written, checked as text, then read back by the same
    // codec.
    for (int cause : {RecordEventCodec::kCauseActivation, RecordEventCodec::kCauseEarlyStop}) {
        const std::string xml = codec.make_document("a84b4c76e66710@pc33.example.com", cause);
        ASSERT_FALSE(xml.empty());
        EXPECT_NE(xml.find("xmlns=\"" + kNs + "\""), std::string::npos) << xml;
        // Nothing beyond the connection's call id and the cause.
        EXPECT_EQ(xml.find("monitorCrossRefID"), std::string::npos);
        EXPECT_EQ(xml.find("deviceID"), std::string::npos);
        auto event = codec.new_instance(xml);
        ASSERT_TRUE(event) << xml;
        EXPECT_EQ(event->call_id, "a84b4c76e66710@pc33.example.com");
        EXPECT_EQ(event->cause, cause);
    }
    // Text that needs escaping survives.
    auto event = codec.new_instance(codec.make_document("a<b>&\"c", 3));
    ASSERT_TRUE(event);
    // Angle brackets, an ampersand and a quote in the call id come back unchanged, so escaping and
    // unescaping cancel out.
    EXPECT_EQ(event->call_id, "a<b>&\"c");
    EXPECT_TRUE(codec.make_document("x", 12).empty());  // a cause it has no name for
}

// Each row pairs a document with its expected result. For rows that must not be read, the cause
// and device id are only placeholders and are never compared.
TEST(NoticeCstaCodecTest, ReadsOnlyRecordEventsOfTheEdition5Namespace) {
    struct Case {
        const char* name;
        std::string xml;
        bool read;
        int cause;
        const char* deviceId;
    };
    const std::string open = "<RecordEvent xmlns=\"" + kNs + "\">";
    // An unrecognised cause such as "normal" does not reject the document but reads as -1, while
    // "activation" gives 3 and "earlyStop" 40. The prefixed row has no connection and is still
    // read. The malformed row lacks its closing tag, and the padding of the last row alone uses up
    // the size limit before its tags are counted.
    const Case cases[] = {
        {"Full",
         open + "<monitorCrossRefID>9</monitorCrossRefID><connection><callID>c</callID>"
                "<deviceID>0</deviceID></connection><cause>activation</cause></RecordEvent>",
         true, 3, "0"},
        {"OtherCause",
         open + "<connection><callID>c</callID></connection><cause>normal</cause>"
                "</RecordEvent>",
         true, -1, ""},
        {"Prefixed",
         "<csta:RecordEvent xmlns:csta=\"" + kNs +
             "\"><csta:cause>earlyStop</csta:cause></csta:RecordEvent>",
         true, 40, ""},
        {"OtherNamespace",
         "<RecordEvent xmlns=\"urn:other\"><cause>activation</cause></RecordEvent>", false, 0, ""},
        {"OtherDocument", "<MakeCall xmlns=\"" + kNs + "\"/>", false, 0, ""},
        {"Malformed", open + "<cause>activation</cause>", false, 0, ""},
        {"Empty", "", false, 0, ""},
        {"TooLong", open + std::string(CstaRecordEventCodec::kMaxDocument, ' ') + "</RecordEvent>",
         false, 0, ""},
    };
    CstaRecordEventCodec codec;
    for (const Case& c : cases) {
        // Adds the row's name to failure messages, since every row shares the same checks.
        SCOPED_TRACE(c.name);
        auto event = codec.new_instance(c.xml);
        // A refused document yields a null event, so the fields are looked at only when there is
        // one.
        ASSERT_EQ(event != nullptr, c.read);
        if (event) {
            EXPECT_EQ(event->cause, c.cause);
            EXPECT_EQ(event->device_id, c.deviceId);
        }
    }
}

}  // namespace
}  // namespace recording::notice_test
