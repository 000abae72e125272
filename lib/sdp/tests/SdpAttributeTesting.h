#pragma once

// Helpers for the attribute kind tests: read one a= line through the
// matcher, and print an attribute.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"

namespace zor::sip::test {

inline std::string Printed(const SdpAttribute& a) {
    SipStringPrinter printer;
    a.Print(printer);
    return printer.GetText();
}

// One line of a table: the value after "a=", the kind it gives (-1: the
// line is dropped) and its print (null: the line as read).
struct AttributeCase {
    const char* line;
    int type;
    const char* printed;
};

inline void PrintTo(const AttributeCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

// Reads `value` as an a= line followed by a marker line, checks that the
// matcher gives the kind (or drops the line and goes on with the marker) and
// returns the attribute.
inline std::unique_ptr<SdpAttribute> MatchLine(const std::string& value) {
    SdpScanner scanner("a=" + value + "\r\na=rtcp-mux\r\nm=audio 9 RTP/AVP 0\r\n");
    std::unique_ptr<SdpAttribute> a(SdpAttribute::Match(scanner));
    if (a == nullptr) {
        ADD_FAILURE() << "nothing read from " << value;
        return a;
    }
    if (a->GetType() == SdpAttribute::RTCP_MUX) {
        // Dropped: the marker came next.
        EXPECT_EQ(std::unique_ptr<SdpAttribute>(SdpAttribute::Match(scanner)), nullptr);
        return nullptr;
    }
    std::unique_ptr<SdpAttribute> marker(SdpAttribute::Match(scanner));
    EXPECT_TRUE(marker != nullptr && marker->GetType() == SdpAttribute::RTCP_MUX)
        << "the line after " << value << " was not read next";
    EXPECT_EQ(std::unique_ptr<SdpAttribute>(SdpAttribute::Match(scanner)), nullptr);
    EXPECT_TRUE(scanner.MatchLine('m'));
    return a;
}

// The table check: kind, print, and print -> read -> print stable.
inline void CheckCase(const AttributeCase& c) {
    std::unique_ptr<SdpAttribute> a = MatchLine(c.line);
    if (c.type < 0) {
        EXPECT_EQ(a, nullptr) << "kept a line that must be dropped";
        return;
    }
    ASSERT_NE(a, nullptr) << "dropped";
    EXPECT_EQ(a->GetType(), c.type);
    const std::string printed = Printed(*a);
    EXPECT_EQ(printed, c.printed ? std::string(c.printed) : "a=" + std::string(c.line) + "\r\n");
    if (printed.empty()) {
        return;
    }
    SdpScanner again(printed);
    std::unique_ptr<SdpAttribute> reread(SdpAttribute::Match(again));
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->GetType(), a->GetType());
    EXPECT_EQ(Printed(*reread), printed);
}

// Reads one line and casts it to the kind expected.
template <class T>
std::unique_ptr<T> MatchAs(const std::string& value) {
    std::unique_ptr<SdpAttribute> a = MatchLine(value);
    if (a == nullptr || a->GetType() != T::kType) {
        ADD_FAILURE() << value << " did not give kind " << T::kType;
        return nullptr;
    }
    return std::unique_ptr<T>(static_cast<T*>(a.release()));
}

}  // namespace zor::sip::test
