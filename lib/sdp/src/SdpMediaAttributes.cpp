/*
 * Reads single a= lines of an SDP media section into attribute objects and prints them back as SDP
 * text. A reader asks the scanner to match a pattern, converts the captured groups, and yields
 * null both when the pattern does not match and when a value is refused. The templated readers
 * take a maker as parameter, so that Scan, which returns a raw pointer, and detail::ScanShared,
 * which returns a shared_ptr, run the same parsing. Print works from the stored values in a normal
 * form, so its text can differ from the line that was read.
 */
#include "zor/sip/SdpMediaAttributes.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "SdpAttributeMaking.h"
#include "SdpAttributeReading.h"
#include "SdpLineMatchers.h"
#include "zor/base/Ascii.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

namespace zor::sip {

using detail::SplitWords;

namespace {

// RFC 4566 token characters, with "(" and ")" where SDP's set has braces.
#define SDP_TOKEN_CLASS "[\\!\\#\\$\\%\\&\\'\\*\\+\\-\\.\\^\\_\\(\\|\\)\\~\\`0-9a-zA-Z]"
// In the scanner's patterns "(*" opens a group that takes no capture number. The first value is
// therefore capture 0 and the repeated ones after the commas are the spans of capture 1:
// "content:main,slides" gives "main" in capture 0 and one span, "slides", in capture 1.
constexpr const char* kContentPattern = "content:(" SDP_TOKEN_CLASS "+)(*,(" SDP_TOKEN_CLASS "+))*";
// Capture 0 is the payload type and capture 1 the whole rest of the line, which
// SdpLyncVideoCapability::Scan takes apart itself.
constexpr const char* kLyncCapsPattern = "x-caps:([0-9]+) (.*)";
constexpr const char* kSsrcRangePattern = "x-ssrc-range:(\\d+)-(\\d+)";
#undef SDP_TOKEN_CLASS

// Indexed by the enum value minus one. SubTypeName and ReadIntValue both rely on this order, so a
// new sub type needs the same place here and in the enum, and the last value of both ranges has to
// move with it.
const char* const kSubTypeNames[] = {"ptime", "maxptime", "X-audio-level"};
const char* const kDirectionNames[] = {"inactive", "recvonly", "sendonly", "sendrecv"};
// Indexed by FBValueType itself, with no offset. SdpMediaChannel::SetSdpFeedbackType uses the same
// values as an index into its bit table, so the enum and the two tables have to keep one order.
const char* const kFeedbackTexts[] = {"nack pli",
                                      "ccm fir",
                                      "ccm fir tmmbr",
                                      "ccm tmmbr",
                                      "nack",
                                      "goog-remb",
                                      "x-message app send:dsh recv:dsh",
                                      "x-message app send:src,x-pli recv:src,x-pli",
                                      "x-art"};
const char* const kSourceAttributeNames[] = {"msid", "mslabel", "cname", "label"};
// The same order as kSourceAttributeNames. These capitals are compared with the name that was
// read, while the lower-case table supplies the name that is printed.
const char* const kSourceAttributeKeys[] = {"MSID", "MSLABEL", "CNAME", "LABEL"};

bool IsDigits(std::string_view text) {
    // An empty text is no number; without this test the loop would accept it, having found no
    // wrong character.
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// One x-caps field as strtol reads it: blanks, a sign and the digits it
// begins with; 0 for text that is none ("x", an empty field). Nothing for a
// number beyond the field's type, which makes the line malformed.
template <class T>
std::optional<T> CapsInteger(std::string_view text) {
    // The range from '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage
    // return, which together with the space are the blanks strtol skips in the C locale.
    while (!text.empty() &&
           (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only the digits at the front count and what follows them is ignored: " +12x" gives 12, while
    // "x12" has no leading digits and gives 0.
    const std::string_view digits = detail::LeadingDigits(text);
    if (digits.empty()) {
        return T{0};
    }
    if constexpr (std::is_signed_v<T>) {
        // The sign is handed over together with the digits because the negative range reaches one
        // further than the positive one: -2147483648 fits 32 bits, 2147483648 does not.
        return detail::ReadSigned<T>(negative, digits);
    } else {
        const std::optional<T> value = zor::base::ReadDecimal<T>(digits);
        // On an unsigned field a minus sign is accepted for zero only: "-0" gives 0 and "-5" gives
        // nothing. An empty optional also compares unequal to 0, so a negative number that is too
        // large ends here as well.
        if (negative && value != T{0}) {
            return std::nullopt;
        }
        return value;
    }
}

float CapsFloat(const std::string& text) {
    std::istringstream in(text);
    // Another global locale could expect a comma as the decimal mark; the classic one reads
    // "29.97" the same way everywhere.
    in.imbue(std::locale::classic());
    float value = 0;
    // A rate that cannot be read, overflows or is not finite becomes 0. Unlike an integer field
    // beyond its range, it does not refuse the line.
    if (!(in >> value) || !std::isfinite(value)) {
        return 0;
    }
    return value;
}

}  // namespace

// ----------------------------------------------------------------- ptime

const char* SdpIntValue::SubTypeName(int subType) {
    // A value outside the enum gives an empty text and not null, so the result can be streamed
    // without a check.
    return subType >= PTIME && subType <= X_AUDIO_LEVEL ? kSubTypeNames[subType - 1] : "";
}

namespace {
// M decides only how the object is made and held: detail::MakeRaw gives a plain pointer,
// detail::MakeShared a shared_ptr. Both can be returned as nullptr, which lets one body serve Scan
// and ScanShared. The other templated readers below are built the same way.
template <class M>
typename M::template Ptr<SdpIntValue> ReadIntValue(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kIntValuePattern)) {
        return nullptr;
    }
    const std::string_view name = scanner.CaptureView(0);
    // This starting value stands only if no table name equals capture 0; otherwise the loop
    // overwrites it.
    SdpIntValue::SubType subType = SdpIntValue::PTIME;
    for (int i = SdpIntValue::PTIME; i <= SdpIntValue::X_AUDIO_LEVEL; ++i) {
        if (name == kSubTypeNames[i - 1]) {
            subType = static_cast<SdpIntValue::SubType>(i);
        }
    }
    // A span for capture 1 means that a minus sign was present, and capture 2 holds the digits. A
    // value outside the signed 32-bit range yields nothing and the line is refused.
    const std::optional<std::int32_t> value =
        detail::ReadSigned<std::int32_t>(scanner.CaptureSpans(1) > 0, scanner.CaptureView(2));
    if (!value) {
        return nullptr;
    }
    return M::template Make<SdpIntValue>(subType, *value);
}
}  // namespace

// The caller takes ownership of the result. Null does not tell a line of another kind from one of
// this kind with a value out of range.
SdpIntValue* SdpIntValue::Scan(SdpScanner& scanner) {
    return ReadIntValue<detail::MakeRaw>(scanner);
}

// This explicit specialisation lets generic code reach the reader through the attribute type
// alone. SdpContentAttribute, SdpLyncVideoCapability and SdpSsrcRange define only Scan here.
template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpIntValue>(SdpScanner& scanner) {
    return ReadIntValue<detail::MakeShared>(scanner);
}

void SdpIntValue::Print(SipPrinter& printer) const {
    printer << "a=" << SubTypeName(m_nSubType) << ":" << static_cast<int>(m_nValue)
            << SipPrinter::EndOfLine();
}

// ---------------------------------------------------------------- rtpmap

namespace {
template <class M>
typename M::template Ptr<SdpRtpMapEntry> ReadRtpMap(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kRtpMapPattern)) {
        return nullptr;
    }
    // Payload types have 7 bits: 127 passes, 128 leaves the optional empty and the check below
    // refuses the line.
    const auto payloadType =
        zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(0), detail::kMaxPayloadType);
    const auto clockRate = zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(2));
    // Zero records that no channel count was given. A count that is present but too large leaves
    // the optional empty instead, so the line is refused and not mistaken for one without a count.
    const auto channels = scanner.CaptureSpans(3) > 0
                              ? zor::base::ReadDecimal<std::int32_t>(scanner.CaptureView(3))
                              : std::optional<std::int32_t>(0);
    if (!payloadType || !clockRate || !channels) {
        return nullptr;
    }
    return M::template Make<SdpRtpMapEntry>(*payloadType, scanner.Capture(1), *clockRate,
                                            *channels);
}
}  // namespace

SdpRtpMapEntry* SdpRtpMapEntry::Scan(SdpScanner& scanner) {
    return ReadRtpMap<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpRtpMapEntry>(SdpScanner& scanner) {
    return ReadRtpMap<detail::MakeShared>(scanner);
}

void SdpRtpMapEntry::Print(SipPrinter& printer) const {
    printer << "a=rtpmap:" << m_nPayloadType << " " << m_sEncodingName << "/" << m_nClockRate;
    // One channel is the default in SDP, so it is left out along with the 0 of an absent count:
    // "L16/44100/1" is printed as "L16/44100", while "opus/48000/2" keeps its "/2".
    if (m_nChannels > 1) {
        printer << "/" << static_cast<int>(m_nChannels);
    }
    printer << SipPrinter::EndOfLine();
}

// ------------------------------------------------------------------ fmtp

namespace {
template <class M>
typename M::template Ptr<SdpFormatParameters> ReadFormatParameters(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kFmtpPattern)) {
        return nullptr;
    }
    // The parameters begin after the run of spaces, however the match split
    // it; a text of spaces only is kept so that it prints back the same.
    std::string parameters = scanner.Capture(1);
    // For a text of spaces only the search gives npos, and erase(0, npos) would empty the string,
    // hence the test. With "  mode=1" the result is 2 and "mode=1" remains.
    const std::size_t first = parameters.find_first_not_of(' ');
    if (first != std::string::npos) {
        parameters.erase(0, first);
    }
    const auto payloadType =
        zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(0), detail::kMaxPayloadType);
    if (!payloadType) {
        return nullptr;
    }
    return M::template Make<SdpFormatParameters>(*payloadType, std::move(parameters));
}
}  // namespace

SdpFormatParameters* SdpFormatParameters::Scan(SdpScanner& scanner) {
    return ReadFormatParameters<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpFormatParameters>(SdpScanner& scanner) {
    return ReadFormatParameters<detail::MakeShared>(scanner);
}

void SdpFormatParameters::Print(SipPrinter& printer) const {
    printer << "a=fmtp:" << m_nPayloadType << " " << m_sParameters << SipPrinter::EndOfLine();
}

// ------------------------------------------------------------- direction

const char* SdpDirection::DirectionName(int direction) {
    return direction >= INACTIVE && direction <= SENDRECV ? kDirectionNames[direction - 1] : "";
}

namespace {
template <class M>
typename M::template Ptr<SdpDirection> ReadDirection(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kDirectionPattern)) {
        return nullptr;
    }
    const std::string_view name = scanner.CaptureView(0);
    // The enum values run in table order, one above the index: "sendonly" is entry 2 of the table
    // and so gives the value 3.
    for (int i = SdpDirection::INACTIVE; i <= SdpDirection::SENDRECV; ++i) {
        if (name == kDirectionNames[i - 1]) {
            return M::template Make<SdpDirection>(static_cast<SdpDirection::Direction>(i));
        }
    }
    return nullptr;
}
}  // namespace

SdpDirection* SdpDirection::Scan(SdpScanner& scanner) {
    return ReadDirection<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpDirection>(SdpScanner& scanner) {
    return ReadDirection<detail::MakeShared>(scanner);
}

void SdpDirection::Print(SipPrinter& printer) const {
    // A value that is no direction prints no line at all; DirectionName would give an empty text
    // for it and leave a bare "a=".
    if (m_nDirection < INACTIVE || m_nDirection > SENDRECV) {
        return;
    }
    printer << "a=" << DirectionName(m_nDirection) << SipPrinter::EndOfLine();
}

// --------------------------------------------------------------- content

SdpContentAttribute* SdpContentAttribute::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kContentPattern)) {
        return nullptr;
    }
    // Nothing after the match can refuse the line, so the object can be made at once and filled in
    // place. The caller takes ownership.
    auto* attribute = new SdpContentAttribute();
    attribute->AddValue(scanner.Capture(0));
    const std::size_t more = scanner.CaptureSpans(1);
    for (std::size_t i = 0; i < more; ++i) {
        attribute->AddValue(scanner.Capture(1, i));
    }
    return attribute;
}

bool SdpContentAttribute::IsContentType(const std::string& value) const {
    for (const std::string& v : m_Values) {
        // The comparison is exact, case included: asking for "Main" does not find a stored "main".
        if (v == value) {
            return true;
        }
    }
    return false;
}

void SdpContentAttribute::Print(SipPrinter& printer) const {
    printer << "a=content:";
    for (std::size_t i = 0; i < m_Values.size(); ++i) {
        if (i > 0) {
            printer << ",";
        }
        printer << m_Values[i];
    }
    printer << SipPrinter::EndOfLine();
}

// --------------------------------------------------------------- rtcp-fb

const char* SdpRtcpFeedbackCapability::ValueText(int valueType) {
    // Null, unlike the empty text of the other name functions, marks a type without fixed wording.
    // Print uses it to fall back on the stored text.
    return valueType >= NACK_PLI && valueType <= X_ART ? kFeedbackTexts[valueType] : nullptr;
}

namespace {
template <class M>
typename M::template Ptr<SdpRtcpFeedbackCapability> ReadRtcpFeedback(SdpScanner& scanner) {
    using Feedback = SdpRtcpFeedbackCapability;
    if (!scanner.MatchLine('a', detail::kRtcpFbPattern)) {
        return nullptr;
    }
    const std::string_view format = scanner.CaptureView(0);
    const std::string_view text = scanner.CaptureView(1);

    Feedback::FBValueType valueType = Feedback::OTHER;
    bool keepText = true;
    // The whole text has to be equal, so "nack" does not catch "nack pli" whatever the order of
    // the table. The loop ends at GOOG_REMB because the x-message and x-art types are decided by
    // the branches below.
    for (int i = Feedback::NACK_PLI; i <= Feedback::GOOG_REMB; ++i) {
        if (text == kFeedbackTexts[i]) {
            valueType = static_cast<Feedback::FBValueType>(i);
            keepText = false;
            break;
        }
    }
    if (keepText) {
        // x-message texts are sorted by the roles they mention, not by their exact wording.
        // keepText stays true on this path, so the text read is stored even when a type is found;
        // with no known role the type remains OTHER.
        if (text.size() >= 10 && text.compare(0, 9, "x-message") == 0) {
            // The roles follow "x-message app ".
            if (text.size() >= 15) {
                // "x-message app " has 14 characters, so the roles start at offset 14: for
                // "x-message app send:dsh recv:dsh" this is "send:dsh recv:dsh". The size test
                // above guarantees at least one character here.
                const std::string_view roles = text.substr(14);
                // "dsh" is tested first and wins when both roles appear. "src" counts only
                // together with "x-pli".
                if (roles.find("dsh") != std::string_view::npos) {
                    valueType = Feedback::X_MESSAGE_DSH;
                } else if (roles.find("src") != std::string_view::npos &&
                           roles.find("x-pli") != std::string_view::npos) {
                    valueType = Feedback::X_MESSAGE_SRC_XPLI;
                }
            }
        } else if (text == "x-art") {
            valueType = Feedback::X_ART;
            keepText = false;
        }
    }

    // Capture 0 is one of three kinds: "*" for all payload types, digits for a single one, and any
    // other text for a token. Digits beyond 7 bits refuse the line; they do not fall back to a
    // token.
    Feedback::FBFormat kind = Feedback::FORMAT_TOKEN;
    std::optional<std::int32_t> payloadType;
    if (format == "*") {
        kind = Feedback::FORMAT_ALL;
    } else if (IsDigits(format)) {
        kind = Feedback::FORMAT_PAYLOAD_TYPE;
        payloadType = zor::base::ReadDecimal<std::int32_t>(format, detail::kMaxPayloadType);
        if (!payloadType) {
            return nullptr;
        }
    }
    // Made only after the last check that can fail, so that no early return leaves a raw object
    // behind.
    auto attribute = M::template Make<Feedback>(valueType, kind);
    if (keepText) {
        attribute->SetOtherValue(std::string(text));
    }
    if (kind == Feedback::FORMAT_PAYLOAD_TYPE) {
        attribute->SetPayloadType(*payloadType);
    } else if (kind == Feedback::FORMAT_TOKEN) {
        attribute->SetFormatToken(std::string(format));
    }
    return attribute;
}
}  // namespace

SdpRtcpFeedbackCapability* SdpRtcpFeedbackCapability::Scan(SdpScanner& scanner) {
    return ReadRtcpFeedback<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpRtcpFeedbackCapability>(SdpScanner& scanner) {
    return ReadRtcpFeedback<detail::MakeShared>(scanner);
}

void SdpRtcpFeedbackCapability::Print(SipPrinter& printer) const {
    printer << "a=rtcp-fb:";
    switch (m_nFormat) {
        case FORMAT_PAYLOAD_TYPE:
            printer << static_cast<std::uint32_t>(m_nPayloadType);
            break;
        case FORMAT_TOKEN:
            printer << m_sFormatToken;
            break;
        default:
            printer << "*";
            break;
    }
    printer << " ";
    // The fixed wording has precedence over the stored text. An x-message line that was recognised
    // by its roles is thus printed in the wording of the table, even if it was read in another.
    if (const char* fixed = ValueText(m_nValueType)) {
        printer << fixed;
    } else {
        printer << m_sOtherValue;
    }
    printer << SipPrinter::EndOfLine();
}

// ---------------------------------------------------------------- extmap

const char* SdpRtpHeaderExtMap::UriRead(int type) {
    // ReadExtMap calls this for the types from TRANSMISSION_TIME_OFFSET to ACTIVE_SPEAKER and
    // compares the result with a string_view, which must not be built from null. A type added
    // inside that range therefore needs its own case here.
    switch (type) {
        case TRANSMISSION_TIME_OFFSET:
            return URI_TOFFSET;
        case AUDIO_LEVEL:
            return URI_AUDIO_LEVEL;
        case FRAME_INFO:
            return URI_FRAME_INFO;
        case ACTIVE_SPEAKER:
            return URI_ACTIVE_SPEAKER;
        default:
            return nullptr;
    }
}

const char* SdpRtpHeaderExtMap::UriPrinted(int type) {
    // The audio level alone has a separate URI for output. Other known types print the URI they
    // are read with, and an unknown type gives null, on which Print writes no line.
    return type == AUDIO_LEVEL ? URI_AUDIO_LEVEL_PRINTED : UriRead(type);
}

namespace {
template <class M>
typename M::template Ptr<SdpRtpHeaderExtMap> ReadExtMap(SdpScanner& scanner) {
    using ExtMap = SdpRtpHeaderExtMap;
    if (!scanner.MatchLine('a', detail::kExtMapPattern)) {
        return nullptr;
    }
    const std::string_view uri = scanner.CaptureView(2);
    const std::optional<std::int32_t> identifier =
        zor::base::ReadDecimal<std::int32_t>(scanner.CaptureView(0));
    if (!identifier) {
        return nullptr;
    }
    for (int type = ExtMap::TRANSMISSION_TIME_OFFSET; type <= ExtMap::ACTIVE_SPEAKER; ++type) {
        if (uri == ExtMap::UriRead(type)) {
            return M::template Make<ExtMap>(static_cast<ExtMap::RtpHeaderExtensionType>(type),
                                            *identifier);
        }
    }
    // An extension we neither send nor read: the line is dropped.
    return nullptr;
}
}  // namespace

SdpRtpHeaderExtMap* SdpRtpHeaderExtMap::Scan(SdpScanner& scanner) {
    return ReadExtMap<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpRtpHeaderExtMap>(SdpScanner& scanner) {
    return ReadExtMap<detail::MakeShared>(scanner);
}

void SdpRtpHeaderExtMap::Print(SipPrinter& printer) const {
    const char* uri = UriPrinted(m_nType);
    if (uri == nullptr) {
        return;
    }
    // Unsigned, so that any identifier read prints as digits again.
    printer << "a=extmap:" << static_cast<std::uint32_t>(m_nIdentifier) << " " << uri
            << SipPrinter::EndOfLine();
}

// ---------------------------------------------------------------- x-caps

SdpLyncVideoCapability* SdpLyncVideoCapability::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kLyncCapsPattern)) {
        return nullptr;
    }
    const auto payloadType =
        zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(0), detail::kMaxPayloadType);
    if (!payloadType) {
        return nullptr;
    }
    std::vector<VideoCapInfo> caps;
    for (const std::string& entry : SplitWords(scanner.Capture(1), ';')) {
        // Fields keep their places: "1::3" has an empty second field.
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Cuts the entry at each colon: "1:640:360" gives "1", "640" and "360".
        for (;;) {
            const std::size_t colon = entry.find(':', start);
            // At the last field colon is npos, and substr cuts the huge length npos - start down
            // to the rest of the entry.
            fields.push_back(entry.substr(start, colon - start));
            // Six fields are the most that are taken: in "1:2:3:4:5:6:7" the loop stops after "6"
            // and the rest is ignored.
            if (colon == std::string::npos || fields.size() == 6) {
                break;
            }
            start = colon + 1;
        }
        // A short entry is filled up with empty fields, which are then read as 0: "1:640" gives id
        // 1, width 640 and zeros for the others. The indexes 0 to 5 below rely on this size.
        fields.resize(6);
        const auto id = CapsInteger<std::int32_t>(fields[0]);
        const auto width = CapsInteger<std::uint32_t>(fields[1]);
        const auto height = CapsInteger<std::uint32_t>(fields[2]);
        const auto bitrate = CapsInteger<std::int32_t>(fields[4]);
        const auto flags = CapsInteger<std::int32_t>(fields[5]);
        // A single number beyond its field refuses the whole line, along with the entries already
        // collected.
        if (!id || !width || !height || !bitrate || !flags) {
            return nullptr;
        }
        VideoCapInfo info;
        info.id = *id;
        info.width = *width;
        info.height = *height;
        info.frameRate = CapsFloat(fields[3]);
        info.bitrate = *bitrate;
        info.flags = *flags;
        caps.push_back(info);
    }
    return new SdpLyncVideoCapability(*payloadType, caps);
}

void SdpLyncVideoCapability::Print(SipPrinter& printer) const {
    printer << "a=x-caps:" << m_nPayloadType << " ";
    for (std::size_t i = 0; i < m_Caps.size(); ++i) {
        const VideoCapInfo& info = m_Caps[i];
        std::ostringstream rate;
        rate.imbue(std::locale::classic());
        // The default float format prints up to six significant digits without trailing zeros, so
        // 30 becomes "30" and 29.97 stays "29.97".
        rate << info.frameRate;
        if (i > 0) {
            printer << ";";
        }
        printer << static_cast<int>(info.id) << ":" << info.width << ":" << info.height << ":"
                << rate.str() << ":" << static_cast<int>(info.bitrate) << ":"
                << static_cast<int>(info.flags);
    }
    printer << SipPrinter::EndOfLine();
}

// ------------------------------------------------------------------- mid

namespace {
template <class M>
typename M::template Ptr<SdpMediaIdentifier> ReadMediaIdentifier(SdpScanner& scanner) {
    using Mid = SdpMediaIdentifier;
    // The number form has to be tried first, because digits fit the token form too; the other way
    // round no identifier would be stored as a number.
    if (scanner.MatchLine('a', detail::kMidNumberPattern)) {
        const std::string_view digits = scanner.CaptureView(0);
        // TOKEN is reserved to mark an identifier held as text, so the largest number allowed is
        // one below it.
        const std::optional<std::uint32_t> number =
            zor::base::ReadDecimal<std::uint32_t>(digits, Mid::TOKEN - 1);
        if (number) {
            return M::template Make<Mid>(*number);
        }
        // Too large for a number: kept as the token it also is.
        return M::template Make<Mid>(std::string(digits));
    }
    if (scanner.MatchLine('a', detail::kMidTokenPattern)) {
        return M::template Make<Mid>(scanner.Capture(0));
    }
    return nullptr;
}
}  // namespace

SdpMediaIdentifier* SdpMediaIdentifier::Scan(SdpScanner& scanner) {
    return ReadMediaIdentifier<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpMediaIdentifier>(SdpScanner& scanner) {
    return ReadMediaIdentifier<detail::MakeShared>(scanner);
}

void SdpMediaIdentifier::Print(SipPrinter& printer) const {
    printer << "a=mid:";
    if (IsToken()) {
        printer << m_sToken;
    } else {
        printer << m_nNumber;
    }
    printer << SipPrinter::EndOfLine();
}

// --------------------------------------------------------- msid-semantic

namespace {
template <class M>
typename M::template Ptr<SdpMsidSemantic> ReadMsidSemantic(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kMsidSemanticPattern)) {
        return nullptr;
    }
    // Capture 0 is the identifier. The semantic is not captured: WMS is the one value this reader
    // sets.
    return M::template Make<SdpMsidSemantic>(SdpMsidSemantic::WMS, scanner.Capture(0));
}
}  // namespace

SdpMsidSemantic* SdpMsidSemantic::Scan(SdpScanner& scanner) {
    return ReadMsidSemantic<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpMsidSemantic>(SdpScanner& scanner) {
    return ReadMsidSemantic<detail::MakeShared>(scanner);
}

void SdpMsidSemantic::Print(SipPrinter& printer) const {
    printer << "a=msid-semantic: ";
    if (m_nSemantic == WMS) {
        printer << "WMS";
    }
    printer << " " << m_sIdentifier << SipPrinter::EndOfLine();
}

// ------------------------------------------------------------ ssrc-group

namespace {
template <class M>
typename M::template Ptr<SdpSpecificSourceGroup> ReadSourceGroup(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kSsrcGroupPattern)) {
        return nullptr;
    }
    // The members are digits and spaces only: each run of digits is one.
    const std::string_view members = scanner.CaptureView(1);
    std::vector<std::uint32_t> ssrcs;
    // The count only sizes the vector in advance; the loop finds the members on its own.
    ssrcs.reserve(detail::CountWords(members));
    std::size_t i = 0;
    while (i < members.size()) {
        const std::size_t start = members.find_first_not_of(' ', i);
        // Only spaces are left, as after the last member of a line with trailing blanks.
        if (start == std::string_view::npos) {
            break;
        }
        // The last member has no space behind it, and min turns the npos into the end of the text.
        // In "11  22" the runs are 0 to 2 and 4 to 6, so the double space adds no empty member.
        const std::size_t end = std::min(members.find(' ', start), members.size());
        const std::optional<std::uint32_t> ssrc =
            zor::base::ReadDecimal<std::uint32_t>(members.substr(start, end - start));
        // One member beyond 32 bits, such as 4294967296, refuses the whole group, because a
        // shortened one would link the wrong sources.
        if (!ssrc) {
            return nullptr;
        }
        ssrcs.push_back(*ssrc);
        i = end;
    }
    return M::template Make<SdpSpecificSourceGroup>(scanner.Capture(0), std::move(ssrcs));
}
}  // namespace

SdpSpecificSourceGroup* SdpSpecificSourceGroup::Scan(SdpScanner& scanner) {
    return ReadSourceGroup<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpSpecificSourceGroup>(SdpScanner& scanner) {
    return ReadSourceGroup<detail::MakeShared>(scanner);
}

void SdpSpecificSourceGroup::Print(SipPrinter& printer) const {
    printer << "a=ssrc-group:" << m_sSemantics;
    for (std::uint32_t ssrc : m_Ssrcs) {
        printer << " " << ssrc;
    }
    if (m_Ssrcs.empty()) {
        // A member list of spaces only was read: the separator and one
        // space, so that the line reads back as the same empty group.
        printer << "  ";
    }
    printer << SipPrinter::EndOfLine();
}

// ------------------------------------------------------------------ ssrc

const char* SdpSpecificSource::AttributeNameText(int name) {
    return name >= MSID && name <= LABEL ? kSourceAttributeNames[name - 1] : "";
}

namespace {
template <class M>
typename M::template Ptr<SdpSpecificSource> ReadSpecificSource(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kSsrcPattern)) {
        return nullptr;
    }
    const std::string_view name = scanner.CaptureView(1);
    using Source = SdpSpecificSource;
    Source::AttributeName attributeName = Source::MSID;
    for (int i = Source::MSID; i <= Source::LABEL; ++i) {
        // Case is ignored, so "CNAME" and "cname" name the same attribute; Print writes the
        // lower-case form for both.
        if (zor::base::ascii::EqualsIgnoreCase(name, kSourceAttributeKeys[i - 1])) {
            attributeName = static_cast<Source::AttributeName>(i);
        }
    }
    std::string applicationData;
    if (scanner.CaptureSpans(3) > 0) {
        // Only the first word of capture 3 is kept and later words are dropped. If there is no
        // word, the text stays empty, which Print takes as absent.
        std::string_view first;
        if (detail::SplitWordViews(scanner.CaptureView(3), &first, 1) == 1) {
            applicationData = first;
        }
    }
    const std::optional<std::uint32_t> ssrc =
        zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(0));
    if (!ssrc) {
        return nullptr;
    }
    return M::template Make<SdpSpecificSource>(attributeName, *ssrc, scanner.Capture(2),
                                               std::move(applicationData));
}
}  // namespace

SdpSpecificSource* SdpSpecificSource::Scan(SdpScanner& scanner) {
    return ReadSpecificSource<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpSpecificSource>(SdpScanner& scanner) {
    return ReadSpecificSource<detail::MakeShared>(scanner);
}

void SdpSpecificSource::Print(SipPrinter& printer) const {
    printer << "a=ssrc:" << m_nSsrc << " " << AttributeNameText(m_nName) << ":" << m_sValue;
    if (!m_sApplicationData.empty()) {
        printer << " " << m_sApplicationData;
    }
    printer << SipPrinter::EndOfLine();
}

// ---------------------------------------------------------- x-ssrc-range

SdpSsrcRange* SdpSsrcRange::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kSsrcRangePattern)) {
        return nullptr;
    }
    const auto first = zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(0), MAX_SSRC);
    const auto last = zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(1), MAX_SSRC);
    // Both ends have to lie between 1 and MAX_SSRC and be in order. "5-5" is a valid range of one,
    // while "0-5" and "9-3" are refused.
    if (!first || !last || *first < 1 || *first > *last) {
        return nullptr;
    }
    return new SdpSsrcRange(*first, *last);
}

void SdpSsrcRange::Print(SipPrinter& printer) const {
    printer << "a=x-ssrc-range:" << m_nFirst << "-" << m_nLast << SipPrinter::EndOfLine();
}

}  // namespace zor::sip
