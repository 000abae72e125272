#include "zor/sip/SipDate.h"

#include <climits>
#include <cstdint>
#include <string_view>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

using zor::sip::LineScanner;

namespace {

constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct ZoneEntry {
    const char* name;
    SipTimeZone::Kind kind;
    bool plus;
    int hours;
};

constexpr ZoneEntry kZones[] = {
    {"GMT", SipTimeZone::GMT, true, 0},  {"UT", SipTimeZone::GMT, true, 0},
    {"EST", SipTimeZone::EST, false, 5}, {"EDT", SipTimeZone::EDT, false, 4},
    {"CST", SipTimeZone::CST, false, 6}, {"CDT", SipTimeZone::CDT, false, 5},
    {"MST", SipTimeZone::MST, false, 7}, {"MDT", SipTimeZone::MDT, false, 6},
    {"PST", SipTimeZone::PST, false, 8}, {"PDT", SipTimeZone::PDT, false, 7},
};

// Numbers of the date are kept as int; larger ones are clamped so that they
// print as digits again.
int Clamped(std::uint32_t value) {
    return value > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

int TwoDigits(std::string_view s) {
    return (s[0] - '0') * 10 + (s[1] - '0');
}

int IndexOf(const char* const* names, int count, std::string_view text) {
    for (int i = 0; i < count; ++i) {
        if (text == names[i]) {
            return i;
        }
    }
    return -1;
}

// The date's own separators are single SPs (RFC 3261 25.1), read whatever the
// caller's white-space setting is.
class AutoSkipOn {
public:
    explicit AutoSkipOn(LineScanner& scanner)
        : m_Scanner(scanner), m_bSaved(scanner.m_bAutoSkipLWS) {
        scanner.m_bAutoSkipLWS = true;
    }
    ~AutoSkipOn() { m_Scanner.m_bAutoSkipLWS = m_bSaved; }
    AutoSkipOn(const AutoSkipOn&) = delete;
    AutoSkipOn& operator=(const AutoSkipOn&) = delete;

private:
    LineScanner& m_Scanner;
    bool m_bSaved;
};

}  // namespace

void SipTimeZone::Scan(LineScanner& scanner) {
    if (scanner.match("(\\+|-)(\\d\\d)(\\d\\d)")) {
        m_nKind = NUMERIC;
        m_bPlus = scanner.GetCapture(0).view() == "+";
        m_nHours = TwoDigits(scanner.GetCapture(1).view());
        m_nMinutes = TwoDigits(scanner.GetCapture(2).view());
        return;
    }
    if (scanner.match("GMT|UT|EST|EDT|CST|CDT|MST|MDT|PST|PDT")) {
        const std::string_view name = scanner.GetMatch().view();
        for (const auto& z : kZones) {
            if (name == z.name) {
                m_nKind = z.kind;
                m_bPlus = z.plus;
                m_nHours = z.hours;
                m_nMinutes = 0;
                return;
            }
        }
    }
    throw SipParsingException(SipParsingException::TimeZoneExpected, scanner);
}

void SipTimeZone::Print(SipPrinter& printer) const {
    printer << (m_bPlus ? "+" : "-") << SipPrinter::NextDigits(2) << m_nHours
            << SipPrinter::NextDigits(2) << m_nMinutes;
}

void SipDate::Scan(LineScanner& scanner) {
    AutoSkipOn skipping(scanner);
    m_nWeekday = 0;
    if (scanner.match("(Mon|Tue|Wed|Thu|Fri|Sat|Sun),")) {
        m_nWeekday = IndexOf(kWeekdays, 7, scanner.GetCapture(0).view()) + 1;
    }
    m_nDay = Clamped(scanner.nextInt());
    if (!scanner.match("Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec")) {
        throw SipParsingException(SipParsingException::MonthExpected, scanner);
    }
    m_nMonth = IndexOf(kMonths, 12, scanner.GetMatch().view()) + 1;
    const std::uint32_t year = scanner.nextInt();
    if (year < 50) {
        m_nYear = 2000 + static_cast<int>(year);
    } else if (year < 1000) {
        m_nYear = 1900 + static_cast<int>(year);
    } else {
        m_nYear = Clamped(year);
    }
    if (!scanner.match("(\\d\\d):(\\d\\d)(*:(\\d\\d))?")) {
        throw SipParsingException(SipParsingException::TimeExpected, scanner);
    }
    m_nHour = TwoDigits(scanner.GetCapture(0).view());
    m_nMinute = TwoDigits(scanner.GetCapture(1).view());
    m_nSecond = scanner.CaptureSpans(2) > 0 ? TwoDigits(scanner.GetCapture(2).view()) : 0;
    m_Zone.Scan(scanner);
}

void SipDate::Print(SipPrinter& printer) const {
    if (m_nWeekday >= 1 && m_nWeekday <= 7) {
        printer << kWeekdays[m_nWeekday - 1] << ", ";
    }
    printer << SipPrinter::NextDigits(2) << m_nDay << " ";
    if (m_nMonth >= 1 && m_nMonth <= 12) {
        printer << kMonths[m_nMonth - 1];
    }
    printer << " " << SipPrinter::NextDigits(4) << m_nYear << " " << SipPrinter::NextDigits(2)
            << m_nHour << ":" << SipPrinter::NextDigits(2) << m_nMinute << ":"
            << SipPrinter::NextDigits(2) << m_nSecond << " ";
    m_Zone.Print(printer);
}

std::string SipDate::ToString() const {
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer);
    return printer.TakeText();
}

void SipDate::Reset() {
    *this = SipDate();
}
