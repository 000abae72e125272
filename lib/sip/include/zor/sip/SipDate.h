#pragma once

// SIP-date (RFC 3261 25.1, the RFC 1123 form) with its time zone.

#include <string>

class SipPrinter;

namespace zor::sip {
class LineScanner;
}  // namespace zor::sip

class SipTimeZone {
public:
    enum Kind : int {
        NONE = 0,
        NUMERIC = 1,
        GMT = 2,  // also "UT"
        EST = 3,
        EDT = 4,
        CST = 5,
        CDT = 6,
        MST = 7,
        MDT = 8,
        PST = 9,
        PDT = 10,
    };

    // "+hhmm" / "-hhmm" or a zone name (case-sensitive); kind 24 otherwise.
    void Scan(zor::sip::LineScanner& scanner);
    // Always the numeric form.
    void Print(SipPrinter& printer) const;

    bool operator==(const SipTimeZone& other) const = default;

    Kind m_nKind = NONE;
    bool m_bPlus = false;
    int m_nHours = 0;
    int m_nMinutes = 0;
};

class SipDate {
public:
    // [weekday ","] day month year hh:mm[:ss] zone; kinds 9, 25, 26, 24.
    void Scan(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;
    std::string ToString() const;
    void Reset();

    bool operator==(const SipDate& other) const = default;

    // 0 absent, 1 Mon .. 7 Sun.
    int m_nWeekday = 0;
    int m_nDay = 0;
    // 1 Jan .. 12 Dec.
    int m_nMonth = 0;
    int m_nYear = 0;
    int m_nHour = 0;
    int m_nMinute = 0;
    int m_nSecond = 0;
    SipTimeZone m_Zone;
};
