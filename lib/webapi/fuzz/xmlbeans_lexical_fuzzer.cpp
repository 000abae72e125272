// The lexical readers of the built-in simple, number and date-time types on
// arbitrary text: the checked types refuse only with their own exception,
// the integer reading agrees with the standard stream extraction, and values
// written by the setters read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>

#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/BuiltinTypes.h"
#include "zor/webapi/xmlbeansxx/TextUtils.h"

namespace {

using namespace xmlbeansxx;

// Unlike assert, abort also fires in builds with NDEBUG, and the fuzzer records it as a crash for
// the current input.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The reference for integer values. Extraction into an unsigned type wraps negatives, so "-5"
// gives 2^64 - 5 where unsigned long has 64 bits. An overflowing number gives the maximum and text
// without digits gives 0. The fail bit is ignored because only the value is compared.
std::uint64_t StreamReading(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    unsigned long value = 0;
    in >> value;
    return value;
}

void Integers(const std::string& text) {
    // Only the reference side works on collapsed text. XmlInteger and XmlDecimal get the raw text,
    // so they must deal with surrounding white space themselves to agree with it.
    const std::string trimmed = TextUtils::collapse(text);
    bool accepted = true;
    try {
        XmlInteger integer(text);
        Check(integer.getSimpleContent() == text);
        const std::uint64_t value = integer.getMpzValue();
        Check(value == StreamReading(trimmed));
        // The int is the low 32 bits of the 64-bit value: 4294967295 reads as -1.
        Check(integer.getIntValue() ==
              static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
        // Narrow readings have their own handlers, so refusing a short or a byte does not count as
        // refusing the text in the accepted check below.
        try {
            const short s = integer.getShortValue();
            Check(s == integer.getIntValue());
        } catch (const IllegalArgumentsException&) {
            Check(integer.getIntValue() < -32768 || integer.getIntValue() > 32767);
        }
        try {
            Check(integer.getByteValue() == integer.getIntValue());
        } catch (const IllegalArgumentsException&) {
            // The cast turns negatives into large numbers, so a refusal is allowed below 0 and
            // above 255. Every value from 0 to 255 must be accepted: 200 has to come back as 200.
            Check(static_cast<unsigned>(integer.getIntValue()) > 255);
        }
        XmlUnsignedLong copy;
        copy.setMpzValue(value);
        Check(XmlUnsignedLong(copy.getSimpleContent()).getMpzValue() == value);
        XmlInt narrow;
        narrow.setIntValue(integer.getIntValue());
        Check(XmlInt(narrow.getSimpleContent()).getIntValue() == integer.getIntValue());
    } catch (const XmlIllegalValueException&) {
        accepted = false;
    }
    Check(accepted == TextUtils::checkInteger(trimmed));

    accepted = true;
    try {
        XmlDecimal decimal(text);
        const long double value = decimal.getMpfValue();
        Check(value == value);  // never NaN: no exponent, no letters
        (void)decimal.getCanonicalContent();
    } catch (const XmlIllegalValueException&) {
        accepted = false;
    }
    Check(accepted == TextUtils::checkDecimal(trimmed));
}

void Floating(const std::string& text) {
    try {
        const double d = XmlDouble(text).getDoubleValue();
        XmlDouble copy;
        copy.setDoubleValue(d);
        (void)copy.getSimpleContent();
    } catch (const IllegalArgumentsException&) {
    }
    try {
        (void)XmlFloat(text).getFloatValue();
    } catch (const IllegalArgumentsException&) {
    }
    // Built outside any try block: whatever the text, reading it as a boolean must not throw.
    const XmlBoolean b(text);
    Check(b.getCanonicalContent() == (b.getBooleanValue() ? "true" : "false"));
}

// Years that an int holds when written and read again (normalisation may
// carry a clamped field past INT_MAX).
bool InYearRange(long t) {
    return t > -30000000000000000L && t < 30000000000000000L;
}

void Dates(const std::string& text) {
    const XmlDate date(text);
    const long day = date.getCalendarValue();
    XmlDate dateCopy;
    dateCopy.setCalendarValue(day);
    if (day != -1 && InYearRange(day) && !dateCopy.getSimpleContent().empty()) {
        // The zone is UTC, so the date read back is the day read.
        Check(dateCopy.getCalendarValue() == day);
    }
    const XmlDateTime dateTime(text);
    const long moment = dateTime.getCalendarValue();
    XmlDateTime dateTimeCopy;
    dateTimeCopy.setCalendarValue(moment);
    if (moment != -1 && InYearRange(moment) && !dateTimeCopy.getSimpleContent().empty()) {
        Check(dateTimeCopy.getCalendarValue() == moment);
    }
    XmlTime time(text);
    time.setCalendarValue(time.getCalendarValue());
    try {
        const XmlDate part = dateTime.datePart();
        const XmlTime rest = dateTime.timePart();
        // The parts must lose at least one character, the separator: "2024-01-02T10:00:00" has 19,
        // its parts 10 and 8.
        Check(part.getSimpleContent().size() + rest.getSimpleContent().size() < text.size());
        Check(!(dateTime < dateTime) && dateTime == dateTime);
    } catch (const XmlSimpleTypeException&) {
        // A refusal is accepted only for text without a 'T', so even a malformed value that
        // contains one must split.
        Check(text.find('T') == std::string::npos);
    }
    Check(!(date < date) && date <= date);
    (void)TextUtils::checkDate(text);
}

void Strings(const std::string& text, int begin, int end) {
    const XmlString s(text);
    try {
        const XmlString part = s.substring(begin, end);
        Check(part.length() <= s.length());
        // Reached only when the two-argument call did not throw. The rest of the string from begin
        // on must be a suffix of it.
        Check(s.endsWith(s.substring(begin)));
    } catch (const IllegalArgumentsException&) {
    }
}

}  // namespace

// Runs once before the first input. Dates depends on it: in a zone with clock changes, a local
// time could read back as a different moment. tzset makes the C library take up the new TZ.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 256) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    Integers(text);
    Floating(text);
    Dates(text);
    // The signed casts give positions from -128 to 127 (byte 0xFF becomes -1), so negative,
    // reversed and past-the-end ranges all get tried.
    Strings(text, static_cast<std::int8_t>(data[0]), static_cast<std::int8_t>(data[1]));
    return 0;
}
