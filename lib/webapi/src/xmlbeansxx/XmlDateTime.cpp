/*
 * Gives the XML Schema date and time types their conversions between text and a count of seconds,
 * and their ordering. The text is the only state: getters scan it into number fields and pass them
 * to mktime, while setters break the count down as UTC and format it. Comparison does not go
 * through the count; it works on the text, and XmlDateTime first splits itself into an XmlDate and
 * an XmlTime. The partial dates have no such conversion and throw.
 */
#include "zor/webapi/xmlbeansxx/XmlDateTime.h"

#include <climits>
#include <cstdio>
#include <ctime>

#include "Lexical.h"
#include "SimpleTypeDefine.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/XmlDecimal.h"

namespace xmlbeansxx {

XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlDate, XmlAnySimpleType, "date")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlTime, XmlAnySimpleType, "time")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlDateTime, XmlAnySimpleType, "dateTime")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlGYearMonth, XmlAnySimpleType, "gYearMonth")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlGYear, XmlAnySimpleType, "gYear")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlGMonthDay, XmlAnySimpleType, "gMonthDay")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlGDay, XmlAnySimpleType, "gDay")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlGMonth, XmlAnySimpleType, "gMonth")

namespace {

// Byte-wise order (unsigned bytes, a proper prefix first).
bool TextLess(const std::string& a, const std::string& b) {
    return a.compare(b) < 0;
}

// The fields taken as local time; daylight saving time is the platform's
// choice. Values far outside the calendar give whatever mktime makes of
// them (-1 when it cannot).
long LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // Widened first, because subtracting 1900 from a year near INT_MIN would overflow an int. Year
    // 2024 becomes 124.
    const long long tmYear = static_cast<long long>(year) - 1900;
    fields.tm_year = tmYear < INT_MIN ? INT_MIN : static_cast<int>(tmYear);
    // The same guard for the month: tm_mon counts from 0, so March (3) becomes 2, and INT_MIN is
    // passed on without the subtraction.
    fields.tm_mon = month == INT_MIN ? INT_MIN : month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return static_cast<long>(std::mktime(&fields));
}

// The UTC fields of t, or false when the platform cannot break it down.
bool UtcFields(long t, std::tm& fields) {
    const std::time_t time = static_cast<std::time_t>(t);
    // gmtime_r fills the caller's own struct, so threads do not share a result as they would with
    // gmtime.
    return gmtime_r(&time, &fields) != nullptr;
}

// Years outside 0..9999 are written with as many digits as they need; a time
// the platform cannot break down gives an empty text.
std::string FormatDate(const std::tm& f) {
    char buffer[48];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 are written as 2024 and 03. The sum
    // is made in long long so that a very large year does not overflow.
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d",
                  static_cast<long long>(f.tm_year) + 1900, f.tm_mon + 1, f.tm_mday);
    return buffer;
}

// Expects fields as gmtime_r leaves them, at most two digits each; the eight characters and the
// terminator then fit the buffer.
std::string FormatTime(const std::tm& f) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", f.tm_hour, f.tm_min, f.tm_sec);
    return buffer;
}

}  // namespace

// --- XmlDate ---

long XmlDate::getCalendarValue() const {
    int f[3];
    // The fields arrive in the order of the text, year, month, day, and the result is midnight
    // local time at the start of that day.
    detail::ScanFields(getSimpleContent(), "--", f, 3);
    return LocalTime(f[0], f[1], f[2], 0, 0, 0);
}

void XmlDate::setCalendarValue(const long& value) {
    std::tm f{};
    // 86400 is stored as 1970-01-02; a count that cannot be broken down is stored as empty text.
    setSimpleContent(UtcFields(value, f) ? FormatDate(f) : std::string());
}

// Compares text, which follows the calendar where the fields are zero-padded to equal width:
// 2024-09-30 comes before 2024-10-01.
bool XmlDate::operator<(const XmlDate& other) const {
    return TextLess(getSimpleContent(), other.getSimpleContent());
}

// Neither side being less means the two texts have the same bytes.
bool XmlDate::operator==(const XmlDate& other) const {
    return !(*this < other) && !(other < *this);
}

XmlInteger XmlDate::daysFrom(const XmlDate& /*other*/) const {
    return XmlInteger(-1);
}

// --- XmlTime ---

long XmlTime::getCalendarValue() const {
    int f[3];
    detail::ScanFields(getSimpleContent(), "::", f, 3);
    // The time is placed on 1 January 1970, so the result is a moment on that local day.
    return LocalTime(1970, 1, 1, f[0], f[1], f[2]);
}

void XmlTime::setCalendarValue(const long& value) {
    std::tm f{};
    setSimpleContent(UtcFields(value, f) ? FormatTime(f) : std::string());
}

bool XmlTime::operator<(const XmlTime& other) const {
    return TextLess(getSimpleContent(), other.getSimpleContent());
}

bool XmlTime::operator==(const XmlTime& other) const {
    return !(*this < other) && !(other < *this);
}

// --- XmlDateTime ---

long XmlDateTime::getCalendarValue() const {
    int f[6];
    detail::ScanFields(getSimpleContent(), "--T::", f, 6);
    return LocalTime(f[0], f[1], f[2], f[3], f[4], f[5]);
}

void XmlDateTime::setCalendarValue(const long& value) {
    std::tm f{};
    // The trailing Z marks the text as UTC, matching the fields it is made from: 0 is stored as
    // 1970-01-01T00:00:00Z.
    setSimpleContent(UtcFields(value, f) ? FormatDate(f) + "T" + FormatTime(f) + "Z"
                                         : std::string());
}

XmlDate XmlDateTime::datePart() const {
    const std::string text = getSimpleContent();
    const std::size_t t = text.find('T');
    if (t == std::string::npos) {
        throw XmlSimpleTypeException("T separator not found in dateTime", text);
    }
    XmlDate date;
    // In 2024-03-05T10:20:30Z the T is at index 10, so the first ten characters are the date.
    date.setSimpleContent(text.substr(0, t));
    return date;
}

XmlTime XmlDateTime::timePart() const {
    const std::string text = getSimpleContent();
    const std::size_t t = text.find('T');
    if (t == std::string::npos) {
        throw XmlSimpleTypeException("T separator not found in dateTime", text);
    }
    // The search starts after the T. With T at 10 and Z at 19, eight characters are taken from
    // index 11, giving 10:20:30. Without a Z the rest of the text is the time, including an offset
    // such as +01:00.
    const std::size_t z = text.find('Z', t + 1);
    XmlTime time;
    time.setSimpleContent(
        text.substr(t + 1, z == std::string::npos ? std::string::npos : z - t - 1));
    return time;
}

// The times decide only when the dates are equal. Both dates are split off first, so a missing T
// on either side throws.
bool XmlDateTime::operator<(const XmlDateTime& other) const {
    const XmlDate date = datePart();
    const XmlDate otherDate = other.datePart();
    if (date != otherDate) {
        return date < otherDate;
    }
    return timePart() < other.timePart();
}

// A closing Z plays no part, because timePart drops it: 2024-03-05T10:00:00Z equals
// 2024-03-05T10:00:00.
bool XmlDateTime::operator==(const XmlDateTime& other) const {
    return !(*this < other) && !(other < *this);
}

// --- partial dates ---

#define XMLBEANSXX_DEFINE_PARTIAL_DATE(Type)                       \
    long Type::getCalendarValue() const {                          \
        throw NotImplementedException(#Type "::getCalendarValue"); \
    }                                                              \
    void Type::setCalendarValue(const long& /*value*/) {           \
        throw NotImplementedException(#Type "::setCalendarValue"); \
    }

// The type name becomes part of the exception's message, as in "XmlGYear::getCalendarValue".
XMLBEANSXX_DEFINE_PARTIAL_DATE(XmlGYearMonth)
XMLBEANSXX_DEFINE_PARTIAL_DATE(XmlGYear)
XMLBEANSXX_DEFINE_PARTIAL_DATE(XmlGMonthDay)
XMLBEANSXX_DEFINE_PARTIAL_DATE(XmlGDay)
XMLBEANSXX_DEFINE_PARTIAL_DATE(XmlGMonth)

}  // namespace xmlbeansxx
