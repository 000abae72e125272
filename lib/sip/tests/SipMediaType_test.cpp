/*
 * Reads header values for media types, content dispositions, dates and time zones and checks the
 * parsed fields and the text printed from them. ScanHeaderValue turns text into a value object,
 * and Printed or ToString turns it back. The tables pair the text as received with the normalised
 * form expected, which in several tests is read again to show that printing is stable. Malformed
 * values are expected to throw, and KindOf gives the number of the error for comparison.
 */
#include "zor/sip/SipMediaType.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SipValueTestUtil.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipContentDisposition.h"
#include "zor/sip/SipDate.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

using zor::sip::LineScanner;

namespace {

using namespace zor::sip::test;

// ---------------------------------------------------------------- media type

struct MediaCase {
    const char* text;
    SipMediaType::Type type;
    SipMediaType::SubType subtype;
    const char* printed;
    // What the scanner leaves unread: empty if it took the whole value, x for application/sdpx.
    const char* rest;
};

class SipMediaTypeScan : public testing::TestWithParam<MediaCase> {};

TEST_P(SipMediaTypeScan, ReadsAndPrints) {
    const MediaCase& c = GetParam();
    std::string rest;
    SipMediaType m = ScanHeaderValue<SipMediaType>(c.text, &rest);
    EXPECT_EQ(m.m_nType, c.type);
    EXPECT_EQ(m.m_nSubType, c.subtype);
    EXPECT_EQ(Printed(m), c.printed);
    EXPECT_EQ(rest, c.rest);
    // What is printed reads back to the same text.
    EXPECT_EQ(Printed(ScanHeaderValue<SipMediaType>(Printed(m))), c.printed);
}

// Known names match in any case and print in lower case, so multipart/MIXED becomes
// multipart/mixed; unknown ones keep their spelling, as Image/X-Foo does. Blanks around the slash
// and semicolon are dropped. q is held apart from the other parameters and printed first with
// three decimals: ;charset=UTF-8;q=0.5 comes out as ;q=0.500;charset=UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, SipMediaTypeScan,
    testing::Values(MediaCase{"multipart/MIXED", SipMediaType::TYPE_MULTIPART,
                              SipMediaType::SUBTYPE_MIXED, "multipart/mixed", ""},
                    MediaCase{"application/sdp", SipMediaType::TYPE_APPLICATION,
                              SipMediaType::SUBTYPE_SDP, "application/sdp", ""},
                    MediaCase{"Application / PIDF+XML", SipMediaType::TYPE_APPLICATION,
                              SipMediaType::SUBTYPE_PIDF_XML, "application/pidf+xml", ""},
                    MediaCase{"message/sipfrag;version=2.0", SipMediaType::TYPE_MESSAGE,
                              SipMediaType::SUBTYPE_SIPFRAG, "message/sipfrag;version=2.0", ""},
                    MediaCase{"*/*", SipMediaType::TYPE_ANY, SipMediaType::SUBTYPE_ANY, "*/*", ""},
                    MediaCase{"Image/X-Foo", SipMediaType::TYPE_EXTENSION,
                              SipMediaType::SUBTYPE_EXTENSION, "Image/X-Foo", ""},
                    // Names are literals: the rest of a longer token stays.
                    MediaCase{"application/sdpx", SipMediaType::TYPE_APPLICATION,
                              SipMediaType::SUBTYPE_SDP, "application/sdp", "x"},
                    MediaCase{"text/plain;charset=UTF-8;q=0.5", SipMediaType::TYPE_TEXT,
                              SipMediaType::SUBTYPE_PLAIN, "text/plain;q=0.500;charset=UTF-8", ""},
                    MediaCase{"multipart/alternative ; boundary=\"b 1\"",
                              SipMediaType::TYPE_MULTIPART, SipMediaType::SUBTYPE_ALTERNATIVE,
                              "multipart/alternative;boundary=\"b 1\"", ""},
                    MediaCase{"application/vnd-microsoft-roaming-provisioning-v2+xml",
                              SipMediaType::TYPE_APPLICATION,
                              SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_PROVISIONING_V2_XML,
                              "application/vnd-microsoft-roaming-provisioning-v2+xml", ""},
                    MediaCase{"application/simple-message-summary", SipMediaType::TYPE_APPLICATION,
                              SipMediaType::SUBTYPE_SIMPLE_MESSAGE_SUMMARY,
                              "application/simple-message-summary", ""}));

// A row must fail with exactly its error number, so a different error also breaks the test.
// text/plain;q=2.0 shows that a q above 1 is refused rather than cut down to 1.
TEST(SipMediaType, Failures) {
    struct {
        const char* text;
        int kind;
    } cases[] = {
        {"application", 5},
        {"application/", 6},
        {"/sdp", 6},
        {"text/plain;q=2.0", 23},
        {"text/plain;q", 5},
        {"text/plain;charset=", 33},
        // A parameter name starting with q is read as the q-value.
        {"text/plain;quality=1", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KindOf([&] { ScanHeaderValue<SipMediaType>(c.text); }), c.kind) << c.text;
    }
}

// A default object has neither name and prints the bare slash. GetMediaTypeString leaves out the
// parameters, boundary and q alike, and q=1. is accepted with no digit after the point. Types
// built from two strings are recognised without regard to case too, hence TEXT and Plain print as
// text/plain.
TEST(SipMediaType, UnsetAndTypeString) {
    EXPECT_EQ(Printed(SipMediaType()), "/");
    SipMediaType alt = ScanHeaderValue<SipMediaType>("multipart/alternative;boundary=x;q=1.");
    std::string text;
    alt.GetMediaTypeString(text);
    EXPECT_EQ(text, "multipart/alternative");
    EXPECT_EQ(SipMediaType("TEXT", "Plain").ToString(), "text/plain");
    EXPECT_EQ(SipMediaType("image", "png").ToString(), "image/png");
}

TEST(SipMediaType, AddGenericParamReadsBackPrintedForm) {
    SipMediaType m(SipMediaType::TYPE_MULTIPART, SipMediaType::SUBTYPE_MIXED);
    SipGenericParam boundary = SipGenericParam::Quoted("boundary", "a \"b\"");
    // The call takes over the contents of its argument: afterwards boundary has no name and no
    // value, so a caller must not go on using it.
    m.AddGenericParam(boundary);
    EXPECT_TRUE(boundary.m_sName.empty());
    EXPECT_EQ(boundary.m_nKind, SipGenericParam::NO_VALUE);
    SipGenericParam q("q", "0.5");
    m.AddGenericParam(q);
    ASSERT_EQ(m.m_Params.size(), 2u);
    // Stored without escapes; the backslashes before the inner quotes are added on printing.
    EXPECT_EQ(m.m_Params[0].m_sQuoted, "a \"b\"");
    // Added this way, q is an ordinary parameter.
    EXPECT_LT(m.m_Q.m_nValue, 0);
    // q keeps its text 0.5 here, whereas a q read by the scanner prints as 0.500.
    EXPECT_EQ(m.ToString(), "multipart/mixed;boundary=\"a \\\"b\\\"\";q=0.5");
}

// ---------------------------------------------------------------- disposition

TEST(SipContentDisposition, TypesHandlingAndParameters) {
    // The type is compared as a whole token: sessionx is an extension, whereas the media type
    // scanner reads sdpx as sdp and leaves the x. An unknown handling value such as later is kept
    // and printed as given, not refused.
    struct {
        const char* text;
        SipContentDisposition::Type type;
        SipContentDisposition::Handling handling;
        const char* printed;
    } cases[] = {
        {"Session", SipContentDisposition::SESSION, SipContentDisposition::HANDLING_NONE,
         "session"},
        {"sessionx", SipContentDisposition::EXTENSION, SipContentDisposition::HANDLING_NONE,
         "sessionx"},
        {"early-session;handling=Optional", SipContentDisposition::EARLY_SESSION,
         SipContentDisposition::HANDLING_OPTIONAL, "early-session;handling=optional"},
        {"render ; handling = REQUIRED ; x=1", SipContentDisposition::RENDER,
         SipContentDisposition::HANDLING_REQUIRED, "render;handling=required;x=1"},
        {"by-reference;handling=later", SipContentDisposition::BY_REFERENCE,
         SipContentDisposition::HANDLING_OTHER, "by-reference;handling=later"},
    };
    for (const auto& c : cases) {
        SipContentDisposition d = ScanHeaderValue<SipContentDisposition>(c.text);
        EXPECT_EQ(d.m_nType, c.type) << c.text;
        EXPECT_EQ(d.m_nHandling, c.handling) << c.text;
        EXPECT_EQ(Printed(d), c.printed) << c.text;
    }
    EXPECT_EQ(Printed(SipContentDisposition()), "????");
    EXPECT_EQ(KindOf([] { ScanHeaderValue<SipContentDisposition>("icon;handling"); }), 5);
    // The value has a type, a handling and a parameter, so Reset has to clear all three to print
    // like a new object.
    SipContentDisposition d = ScanHeaderValue<SipContentDisposition>("x;handling=y;z");
    d.Reset();
    EXPECT_EQ(Printed(d), "????");
}

// ---------------------------------------------------------------- date

TEST(SipDate, RfcExample) {
    SipDate d = ScanHeaderValue<SipDate>("Tue, 15 Nov 1994 08:12:31 GMT");
    EXPECT_EQ(d.m_nWeekday, 2);
    EXPECT_EQ(d.m_nDay, 15);
    EXPECT_EQ(d.m_nMonth, 11);
    EXPECT_EQ(d.m_nYear, 1994);
    EXPECT_EQ(d.m_nHour, 8);
    EXPECT_EQ(d.m_nMinute, 12);
    EXPECT_EQ(d.m_nSecond, 31);
    EXPECT_EQ(d.m_Zone.m_nKind, SipTimeZone::GMT);
    EXPECT_EQ(d.ToString(), "Tue, 15 Nov 1994 08:12:31 +0000");
}

// A two-digit year such as 49 becomes 2049 while 50 becomes 1950; a three-digit year is added to
// 1900, so 999 gives 2899. Missing seconds print as 00, and a missing weekday stays missing.
TEST(SipDate, Forms) {
    struct {
        const char* text;
        int year;
        const char* printed;
    } cases[] = {
        {"1 May 49 23:59 EST", 2049, "01 May 2049 23:59:00 -0500"},
        {"1 May 50 00:00:01 +0130", 1950, "01 May 1950 00:00:01 +0130"},
        {"Sun, 31 Dec 999 12:00 PDT", 2899, "Sun, 31 Dec 2899 12:00:00 -0700"},
        {"2 Jan 2024 12:00 UT", 2024, "02 Jan 2024 12:00:00 +0000"},
    };
    for (const auto& c : cases) {
        SipDate d = ScanHeaderValue<SipDate>(c.text);
        EXPECT_EQ(d.m_nYear, c.year) << c.text;
        EXPECT_EQ(d.ToString(), c.printed) << c.text;
        // The printed form reads back to itself.
        EXPECT_EQ(ScanHeaderValue<SipDate>(d.ToString()).ToString(), c.printed);
    }
}

// Month and zone names are case-sensitive, so nov and gmt are refused. The day and the zone cannot
// be left out, and the hour needs two digits: 08:12 would do where 8:12 does not.
TEST(SipDate, Failures) {
    struct {
        const char* text;
        int kind;
    } cases[] = {
        {"Tue, Nov 1994 08:12:31 GMT", 9}, {"15 nov 1994 08:12:31 GMT", 25},
        {"15 Nov 08:12:31 GMT", 26},       {"15 Nov 1994 8:12 GMT", 26},
        {"15 Nov 1994 08:12:31 gmt", 24},  {"15 Nov 1994 08:12:31", 24},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KindOf([&] { ScanHeaderValue<SipDate>(c.text); }), c.kind) << c.text;
    }
}

// 4000000000 is above 2147483647, the largest signed 32-bit number, so printing it as signed would
// show a minus. The search for one works because GMT prints as +0000, without a minus of its own.
TEST(SipDate, HugeNumbersStillPrintAsDigits) {
    SipDate d = ScanHeaderValue<SipDate>("4000000000 Jan 4000000000 00:00 GMT");
    const std::string printed = d.ToString();
    EXPECT_EQ(printed.find('-'), std::string::npos) << printed;
    EXPECT_EQ(ScanHeaderValue<SipDate>(printed).ToString(), printed);
}

// CST and MDT both print -0600, so the name cannot be recovered from the printed form; offsets
// given as numbers keep their sign and digits.
TEST(SipTimeZone, NamedZonesPrintNumerically) {
    struct {
        const char* text;
        const char* printed;
    } cases[] = {{"EST", "-0500"}, {"EDT", "-0400"}, {"CST", "-0600"},   {"MDT", "-0600"},
                 {"PST", "-0800"}, {"GMT", "+0000"}, {"+0130", "+0130"}, {"-1200", "-1200"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Printed(ScanHeaderValue<SipTimeZone>(c.text)), c.printed) << c.text;
    }
}

}  // namespace
