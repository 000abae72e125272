#include "zor/sip/SipPrinter.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace {

TEST(SipPrinterTest, OutputIsByteExact) {
    struct Case {
        std::function<void(SipPrinter&)> print;
        std::string expected;
    } cases[] = {
        {[](SipPrinter& p) { p << SipPrinter::EndOfLine(); }, std::string("\r\n")},
        {[](SipPrinter& p) { p << SipPrinter::NextDigits(3) << 7u << 7u; }, "0077"},
        {[](SipPrinter& p) { p << SipPrinter::NextDigits(2) << -5; }, "-05"},
        {[](SipPrinter& p) { p << INT_MIN; }, "-2147483648"},
        {[](SipPrinter& p) { p << SipPrinter::NextDigits(3) << INT_MIN; }, "-2147483648"},
        {[](SipPrinter& p) { p << 0 << " " << 42; }, "0 42"},
        {[](SipPrinter& p) { p << 4294967295u; }, "4294967295"},
        {[](SipPrinter& p) { p << 18446744073709551615ul; }, "18446744073709551615"},
        {[](SipPrinter& p) { p << SipPrinter::NextDigits(60) << 1ul; }, std::string(46, '0') + "1"},
        {[](SipPrinter& p) { p << SipPrinter::NextDigits(60) << 1u; }, std::string(16, '0') + "1"},
        {[](SipPrinter& p) { p << SipPrinter::NextDigits(60) << -1; },
         "-" + std::string(16, '0') + "1"},
        {[](SipPrinter& p) { p << SipPrinter::NextDigits(2) << 123u; }, "123"},
        {[](SipPrinter& p) { p << std::string("Via: ") << "SIP/2.0/UDP" << 'x'; },
         "Via: SIP/2.0/UDPx"},
        {[](SipPrinter& p) { p << std::string("a\0b", 3); }, std::string("a\0b", 3)},
        {[](SipPrinter& p) { p << static_cast<const char*>(nullptr) << "x"; }, "x"},
    };
    for (const Case& c : cases) {
        SipStringPrinter p;
        c.print(p);
        EXPECT_EQ(p.GetText(), c.expected);
    }
}

// Slot order: the C-string and std::string operators write through the
// character operation, so a printer that only overrides it sees every byte.
class CountingPrinter : public SipPrinter {
public:
    using SipPrinter::operator<<;
    SipPrinter& operator<<(char c) override {
        text += c;
        ++calls;
        return *this;
    }
    std::string text;
    int calls = 0;
};

TEST(SipPrinterTest, BaseWritesCharacterByCharacter) {
    CountingPrinter p;
    p << "ab" << std::string("cd") << 12u << SipPrinter::EndOfLine();
    EXPECT_EQ(p.text, "abcd12\r\n");
    EXPECT_EQ(p.calls, 8);
}

TEST(SipPrinterTest, TakeTextEmptiesThePrinter) {
    SipStringPrinter p;
    p << "abc";
    EXPECT_EQ(p.TakeText(), "abc");
    EXPECT_EQ(p.GetText(), "");
    p << "d";
    EXPECT_EQ(p.GetText(), "d");
}

}  // namespace
