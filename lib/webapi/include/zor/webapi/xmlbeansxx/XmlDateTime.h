#pragma once

#include <string>

#include "zor/webapi/xmlbeansxx/XmlAnySimpleType.h"

// The date and time types. A text is not checked when it is set; it is read
// only when compared, split or converted. The calendar value is seconds
// since 1970-01-01 00:00:00 UTC: setters write the UTC fields, getters take
// the numbers of the text (stopping at the first character that does not
// fit the pattern; a missing number counts as 0) as local time.
namespace xmlbeansxx {

class XmlInteger;

class XmlDate : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlDate)

    // "%Y-%m-%d" of the UTC date.
    virtual long getCalendarValue() const;
    virtual void setCalendarValue(const long& value);

    // Byte-wise order of the texts (so by date for DDDD-DD-DD in one zone).
    bool operator<(const XmlDate& other) const;
    bool operator==(const XmlDate& other) const;
    bool operator!=(const XmlDate& other) const { return !(*this == other); }
    bool operator<=(const XmlDate& other) const { return !(other < *this); }
    bool operator>=(const XmlDate& other) const { return !(*this < other); }
    bool operator>(const XmlDate& other) const { return other < *this; }

    // Always -1: no difference of days is computed.
    XmlInteger daysFrom(const XmlDate& other) const;
};

class XmlTime : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlTime)

    // "HH:MM:SS" of the UTC time of day; read as that time on 1970-01-01.
    virtual long getCalendarValue() const;
    virtual void setCalendarValue(const long& value);

    // Byte-wise order of the texts, as XmlDate.
    bool operator<(const XmlTime& other) const;
    bool operator==(const XmlTime& other) const;
    bool operator!=(const XmlTime& other) const { return !(*this == other); }
    bool operator<=(const XmlTime& other) const { return !(other < *this); }
    bool operator>=(const XmlTime& other) const { return !(*this < other); }
    bool operator>(const XmlTime& other) const { return other < *this; }
};

class XmlDateTime : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlDateTime)

    // "%Y-%m-%dT%H:%M:%SZ" of the UTC time.
    virtual long getCalendarValue() const;
    virtual void setCalendarValue(const long& value);

    // The text before the first "T" / after it, up to the first "Z". Both
    // throw XmlSimpleTypeException when there is no "T".
    XmlDate datePart() const;
    XmlTime timePart() const;

    // Date parts first, then time parts.
    bool operator<(const XmlDateTime& other) const;
    bool operator==(const XmlDateTime& other) const;
    bool operator!=(const XmlDateTime& other) const { return !(*this == other); }
    bool operator<=(const XmlDateTime& other) const { return !(other < *this); }
    bool operator>=(const XmlDateTime& other) const { return !(*this < other); }
    bool operator>(const XmlDateTime& other) const { return other < *this; }
};

// The partial dates: text only; their calendar accessors throw
// NotImplementedException.
#define XMLBEANSXX_PARTIAL_DATE(Type)                     \
    class Type : public XmlAnySimpleType {                \
        XMLBEANSXX_SIMPLE_TYPE(Type)                      \
        virtual long getCalendarValue() const;            \
        virtual void setCalendarValue(const long& value); \
    };

XMLBEANSXX_PARTIAL_DATE(XmlGYearMonth)
XMLBEANSXX_PARTIAL_DATE(XmlGYear)
XMLBEANSXX_PARTIAL_DATE(XmlGMonthDay)
XMLBEANSXX_PARTIAL_DATE(XmlGDay)
XMLBEANSXX_PARTIAL_DATE(XmlGMonth)

#undef XMLBEANSXX_PARTIAL_DATE

}  // namespace xmlbeansxx
