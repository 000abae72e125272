/*
 * Writes a call's statistics as JSON, either into a json::Object tree or straight as text. The
 * Layout overloads fix the members' names, order and number types once and send them to a sink:
 * Members builds the tree, DirectText writes characters. serialize runs one record through
 * Members, which calls serialize again for nested records; render runs a whole CallInfo through
 * DirectText. to_string prints an existing tree with TextWriter. TextWriter and DirectText have to
 * agree on spacing and line breaks, so a change to one belongs in the other.
 */
#include "stats/CallStatsSerializer.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "endpoint/KDCallReasonCode.h"
#include "stats/CallStatsEnums.h"
#include "zor/base/NtpTime.h"
#include "zor/base/json/ValueImpl.h"
#include "zor/medialib/MediaStreamType.h"

namespace stats {

namespace json = zor::base::json;
using namespace EndpointObject;

namespace {

// The document's layout, one function per record, written once for both
// sinks: Members (the tree) and DirectText (the text).
template <class Sink>
void Layout(const std::shared_ptr<CallInfo>& info, Sink& add);
template <class Sink>
void Layout(const std::shared_ptr<SignalingInfo>& info, Sink& add);
template <class Sink>
void Layout(const std::shared_ptr<RTPInfo>& info, Sink& add);
template <class Sink>
void Layout(const std::shared_ptr<MediaInfo>& info, Sink& add);
template <class Sink>
void Layout(const std::shared_ptr<RTPStreamInfo>& info, Sink& add);
template <class Sink>
void Layout(const std::shared_ptr<RTPStatisticsInfo>& info, Sink& add);
template <class Sink>
void Layout(const std::shared_ptr<RTPTotalInfo>& info, Sink& add);

// ---- building ----

// Appends members to an object. Into the empty object that serialize is
// given, where the names are known to be new, without the name lookup of
// put; into any other object by put.
class Members {
public:
    // The fast path needs an existing object node without members; a null node or a filled object
    // goes through put. The choice is made once and stays while members are added, so on the fast
    // path nothing notices a name that a Layout adds twice.
    explicit Members(json::Object& out)
        : m_out(out),
          m_node(out.getImpl().get()),
          m_fresh(m_node != nullptr && m_node->getType() == json::ValueImpl::Type::Object &&
                  m_node->getNumProperties() == 0) {}
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;
    // As put does, once for all members.
    ~Members() {
        // An object that received no members, as with a null RTPInfo, is not marked.
        if (m_fresh && m_node->getNumProperties() != 0) {
            m_node->setModified(true);
        }
    }

    void Add(std::string_view name, json::ValueImplPtr value) {
        if (m_fresh) {
            m_node->appendPropertyUnchecked(std::string(name), std::move(value), std::string());
        } else {
            m_out.put(name, json::Value(std::move(value)));
        }
    }
    void String(std::string_view name, std::string value) {
        Add(name, std::make_shared<json::ValueImpl>(std::move(value)));
    }
    void Unsigned(std::string_view name, std::uint64_t value) {
        Add(name, std::make_shared<json::ValueImpl>(value, false));
    }
    // Fields the document types as unsigned 32-bit whatever their record type.
    void U32(std::string_view name, std::int64_t value) {
        // The cast keeps the low 32 bits: -1 is written as 4294967295.
        Unsigned(name, static_cast<std::uint32_t>(value));
    }
    void Integer(std::string_view name, std::int64_t value) {
        Add(name, std::make_shared<json::ValueImpl>(value));
    }
    void Double(std::string_view name, double value) {
        Add(name, std::make_shared<json::ValueImpl>(value));
    }
    void Boolean(std::string_view name, bool value) {
        Add(name, std::make_shared<json::ValueImpl>(value));
    }
    // Fills the child completely, then attaches it. A null record still yields a member, since
    // serialize accepts null and the Layout functions supply defaults or write nothing.
    template <typename Record>
    void Child(std::string_view name, const std::shared_ptr<Record>& record) {
        json::Object child;
        CallStatsSerializer::serialize(record, child);
        Add(name, child.getImpl());
    }

private:
    // The order of these fields matters: they are initialized as declared, and m_fresh reads
    // m_node, which is taken from the object. m_node is a borrowed pointer, so the object has to
    // outlive this sink.
    json::Object& m_out;
    json::ValueImpl* const m_node;
    const bool m_fresh;
};

// Lets a missing record be laid out like a default-constructed one, so the document keeps the same
// members either way. The reference is to the caller's record or to a static, so it must not be
// kept longer than the caller's shared_ptr.
template <typename Record>
const Record& OrDefault(const std::shared_ptr<Record>& record) {
    if (record) {
        return *record;
    }
    static const Record none;
    return none;
}

// Preferred to the template for this record type, because a non-template wins when both match
// equally. It is needed to pass constructor arguments: the placeholder has an unknown stream type.
const RTPStreamInfo& OrDefault(const std::shared_ptr<RTPStreamInfo>& record) {
    if (record) {
        return *record;
    }
    static const RTPStreamInfo none(zor::medialib::MEDIA_STREAM_UNKNOWN, 0);
    return none;
}

// An NTP fraction counts units of 1/2^32 second, and 4294967296 is 2^32. Seconds 3 with fraction
// 2147483648 give 3.5.
double Seconds(const zor::base::NtpTime& time) {
    return static_cast<double>(time.seconds) + static_cast<double>(time.fraction) / 4294967296.0;
}

// ---- text ----

// `text` as a JSON string, valid UTF-8 whatever its bytes.
void AppendQuoted(std::string& out, std::string_view text);

// Shortest text that reads back as the same double; no locale; null when
// not finite.
void AppendDouble(std::string& out, double value) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Whole values below 1e5 print as integers, as the shortest form of
    // them is (from 1e5 on the exponent form is shorter); not -0.
    if (value > -1e5 && value < 1e5 && value != 0.0 &&
        value == static_cast<double>(static_cast<std::int32_t>(value))) {
        // The range test stands before the cast in the condition above, because casting a double
        // outside the int32 range is undefined. The longest text here is "-99999", so the buffer
        // suffices. 30.0 prints as "30" on this path; 29.97 and 100000.0 go on to the general one,
        // which gives "29.97" and "1e+05".
        char digits[12];
        const std::to_chars_result whole =
            std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(value));
        out.append(digits, whole.ptr);
        return;
    }
    // The shortest form of a double takes at most 24 characters, as in "-1.7976931348623157e+308",
    // so the conversion cannot run out of room and its error code needs no test.
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

template <typename Number>
void AppendInteger(std::string& out, Number value) {
    // A 64-bit integer needs at most 20 characters, sign included.
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Prints a tree without recursion: m_stack holds the containers still open, so deep nesting uses
// heap memory instead of call stack. m_level is the indent depth and can be smaller than the
// stack, because an array printed on one line does not raise it. The frames borrow their nodes, so
// the tree must stay unchanged while it is printed.
class TextWriter {
public:
    explicit TextWriter(std::string& text) : m_text(text) {}

    void Document(const json::ValueImpl* root);

private:
    using Type = json::ValueImpl::Type;

    // One open container. `next` is the index of the element to write next, so next - 1 is the
    // latest one begun and next == Count() means that only the closing bracket is left.
    struct Frame {
        const json::ValueImpl* node;
        std::size_t next;
        bool isObject;
        bool longForm;  // arrays: one element per line
        std::size_t Count() const {
            return isObject ? node->getNumProperties() : node->getArraySize();
        }
    };

    void Open(const json::ValueImpl& node);
    void Close(const Frame& frame);
    void Separate(const Frame& frame);
    void Scalar(const json::ValueImpl& node);
    void Number(const json::ValueImpl& node);
    void Quoted(std::string_view text);
    void Indent();

    std::string& m_text;
    std::vector<Frame> m_stack;
    std::size_t m_level = 0;
};

bool IsContainer(const json::ValueImpl& node) {
    return node.getType() == json::ValueImpl::Type::Array ||
           node.getType() == json::ValueImpl::Type::Object;
}

// Arrays estimated this wide or wider print one element per line.
constexpr std::size_t kShortArrayWidth = 40;

// A rough measure: a string counts its bytes, any other scalar 5, quotes and separators nothing.
// Seven numbers give 35 and stay on one line, eight give 40 and print one per line. A nested
// container returns a width far over the limit, so its array always takes the long form.
std::size_t EstimateWidth(const json::ValueImpl& array) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < array.getArraySize(); ++i) {
        const json::ValueImpl& element = *array.getArrayElementAt(i);
        if (IsContainer(element)) {
            return 1000;
        }
        width +=
            element.getType() == json::ValueImpl::Type::String ? element.getString().size() : 5;
    }
    return width;
}

// Each pass either closes the top container or writes one element of it. For an object with the
// member "a" holding the array 1, 2 the lines are an opening brace, then four spaces and "a": [1,
// 2], then the closing brace.
void TextWriter::Document(const json::ValueImpl* root) {
    // Gives the same text as an empty object. A root that is an array or a scalar is treated this
    // way too.
    if (root == nullptr || root->getType() != Type::Object) {
        m_text += "{\n}\n";
        return;
    }
    Open(*root);
    while (!m_stack.empty()) {
        Frame& frame = m_stack.back();
        if (frame.next == frame.Count()) {
            // Copied, because pop_back destroys the frame that `frame` refers to while Close still
            // needs its values.
            const Frame done = frame;
            m_stack.pop_back();
            Close(done);
            // The separator after a closed container belongs to its parent, whose `next` already
            // counts it. The root has no parent and gets none.
            if (!m_stack.empty()) {
                Separate(m_stack.back());
            }
            continue;
        }
        // Advanced before the value is written: Separate compares it with the count to recognize
        // the last element, and a nested container finds its parent up to date when it closes.
        const std::size_t index = frame.next++;
        const json::ValueImpl* value;
        if (frame.isObject) {
            Indent();
            Quoted(frame.node->getPropertyName(index));
            m_text += ": ";
            value = frame.node->getPropertyValue(index).get();
        } else {
            // Elements of a short array follow one another on the line, so only the long form
            // indents.
            if (frame.longForm) {
                Indent();
            }
            value = frame.node->getArrayElementAt(index).get();
        }
        // Opening pushes a frame, which may move the stack's storage and leave `frame` dangling;
        // hence the jump to the next pass. The separator follows when the container closes.
        if (IsContainer(*value)) {
            Open(*value);  // `frame` is not used after this
            continue;
        }
        Scalar(*value);
        Separate(frame);
    }
    m_text += '\n';
}

// The level rises only where a line break was written, and Close lowers it under the same
// condition; the two have to stay matched or all later lines shift.
void TextWriter::Open(const json::ValueImpl& node) {
    Frame frame{&node, 0, node.getType() == Type::Object, false};
    if (frame.isObject) {
        m_text += "{\n";
        ++m_level;
    } else {
        frame.longForm = EstimateWidth(node) >= kShortArrayWidth;
        m_text += '[';
        if (frame.longForm) {
            m_text += '\n';
            ++m_level;
        }
    }
    m_stack.push_back(frame);
}

void TextWriter::Close(const Frame& frame) {
    if (frame.isObject || frame.longForm) {
        // Separate ends an object's last member with a line break but writes nothing after an
        // array's last element, so a long array gets its break here.
        if (!frame.isObject) {
            m_text += '\n';
        }
        // Lowered before the indent, so the bracket lines up with the line that opened the
        // container.
        --m_level;
        Indent();
    }
    m_text += frame.isObject ? '}' : ']';
}

// After the element frame.next - 1 of frame.
void TextWriter::Separate(const Frame& frame) {
    // Relies on `next` having been advanced past the element just written. With 2 elements, next
    // is 1 after the first, which gets a comma, and 2 after the last.
    const bool last = frame.next == frame.Count();
    if (frame.isObject) {
        m_text += last ? "\n" : ",\n";
    } else if (!last) {
        m_text += frame.longForm ? ",\n" : ", ";
    }
}

void TextWriter::Indent() {
    m_text.append(4 * m_level, ' ');
}

void TextWriter::Scalar(const json::ValueImpl& node) {
    switch (node.getType()) {
        case Type::String:
            Quoted(node.getString());
            break;
        case Type::Number:
            Number(node);
            break;
        case Type::Boolean:
            m_text += node.getBoolean() ? "true" : "false";
            break;
        // Covers null and whatever else is not named above. Containers do not come here, since
        // Document opens them instead.
        default:
            m_text += "null";
            break;
    }
}

void TextWriter::Number(const json::ValueImpl& node) {
    // Each kind is printed from its own type: passing 64-bit integers through double would lose
    // digits above 2^53.
    switch (node.getNumberKind()) {
        case json::ValueImpl::NumberKind::Integer:
            AppendInteger(m_text, node.getInteger());
            break;
        case json::ValueImpl::NumberKind::Unsigned:
            // Decimal even when marked hexadecimal: JSON has no other form.
            AppendInteger(m_text, node.getUnsigned());
            break;
        case json::ValueImpl::NumberKind::Double:
            AppendDouble(m_text, node.getDouble());
            break;
    }
}

// Length of the well-formed UTF-8 sequence at the start of `bytes` (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), or 0 with
// `skip` set to the length of its longest valid prefix (at least 1).
std::size_t Utf8Sequence(std::string_view bytes, std::size_t& skip) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // `bytes` must not be empty; AppendQuoted calls this only while bytes remain.
    const unsigned char lead = byte(0);
    std::size_t length;
    // These bounds apply to the second byte alone; later ones range over 80 to BF. E0 and F0 raise
    // the lower bound to shut out overlong forms, ED lowers the upper one to shut out surrogates,
    // and F4 lowers it to end at U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        // A continuation byte without a lead, or C0, C1 and F5 to FF, which begin no valid
        // sequence.
        skip = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // The size is tested first, so a sequence cut off by the end of the text fails here
        // without a read past it.
        const bool ok = i < bytes.size() && byte(i) >= (i == 1 ? low : 0x80) &&
                        byte(i) <= (i == 1 ? high : 0xBF);
        if (!ok) {
            // Leaves the offending byte unskipped, as it may begin the next character. For E2 82
            // 41 the third byte fails and skip is 2: one replacement character is written and the
            // "A" is kept.
            skip = i;
            return 0;
        }
    }
    return length;
}

void TextWriter::Quoted(std::string_view text) {
    AppendQuoted(m_text, text);
}

// Copies in runs instead of byte by byte: the text from `start` up to `i` has been checked but not
// appended. Each replacement first flushes that run and then moves `start` past the bytes it
// replaced; skipping either step would lose or repeat text.
void AppendQuoted(std::string& m_text, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    m_text += '"';
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // JSON demands escapes only for control characters below 0x20, the quote and the
        // backslash; 0x7F passes as it is.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t skip = 0;
            // A well-formed sequence stays in the run and is copied as raw UTF-8, without an
            // escape.
            if (const std::size_t length = Utf8Sequence(text.substr(i), skip)) {
                i += length;
                continue;
            }
            m_text.append(text, start, i - start);
            m_text += "\xEF\xBF\xBD";  // U+FFFD
            i += skip;
            start = i;
            continue;
        }
        m_text.append(text, start, i - start);
        switch (c) {
            case '\b':
                m_text += "\\b";
                break;
            case '\t':
                m_text += "\\t";
                break;
            case '\n':
                m_text += "\\n";
                break;
            case '\f':
                m_text += "\\f";
                break;
            case '\r':
                m_text += "\\r";
                break;
            case '"':
                m_text += "\\\"";
                break;
            case '\\':
                m_text += "\\\\";
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                m_text.append(escape, sizeof escape);
                break;
            }
        }
        start = ++i;
    }
    // Flushes the last run; a text with nothing to replace is copied here in a single append.
    m_text.append(text, start, text.size() - start);
    m_text += '"';
}

// The members written straight as text, laid out as TextWriter lays out the
// tree Members would build: the service's document without the tree.
class DirectText {
public:
    explicit DirectText(std::string& text) : m_text(text) {}

    // Opens the outer object before calling `members`, since Name needs an entry in m_members to
    // count in, and ends the text with a line break as TextWriter does.
    template <typename F>
    void Document(F&& members) {
        Open();
        members();
        Close();
        m_text += '\n';
    }

    // This and the following methods up to Child answer the same calls as those of Members. Layout
    // is compiled against both sinks, so a new kind of member has to be added to both.
    void String(std::string_view name, std::string_view value) {
        Name(name);
        AppendQuoted(m_text, value);
    }
    void Unsigned(std::string_view name, std::uint64_t value) {
        Name(name);
        AppendInteger(m_text, value);
    }
    void U32(std::string_view name, std::int64_t value) {
        // Wraps as Members::U32 does, so both sinks show the same number.
        Unsigned(name, static_cast<std::uint32_t>(value));
    }
    void Integer(std::string_view name, std::int64_t value) {
        Name(name);
        AppendInteger(m_text, value);
    }
    void Double(std::string_view name, double value) {
        Name(name);
        AppendDouble(m_text, value);
    }
    void Boolean(std::string_view name, bool value) {
        Name(name);
        m_text += value ? "true" : "false";
    }
    // Stays in this sink: Layout calls back into the same object, and m_members tells how deep the
    // nesting is. A null record is left to Layout, as with Members.
    template <typename Record>
    void Child(std::string_view name, const std::shared_ptr<Record>& record) {
        Name(name);
        Open();
        Layout(record, *this);
        Close();
    }

private:
    // ",\n", the indent and the quoted name with ": ", in one append. Names
    // are the layout's own identifiers, which need no escapes.
    void Name(std::string_view name) {
        // Reads the count and raises it in one step: 0 marks the object's first member. An object
        // has to be open, or back() has nothing to refer to.
        const bool first = m_members.back()++ == 0;
        // The number of open objects is the depth: members of the outer object get 4 spaces, those
        // of its children 8.
        const std::size_t indent = 4 * m_members.size();
        char line[160];
        // The 6 covers the comma, the line break, two quotes, the colon and the space. At 8 spaces
        // of indent a name of up to 146 bytes fits the buffer; a longer one takes the slower way
        // to the same text.
        if (name.size() + indent + 6 > sizeof line) {
            m_text += first ? "" : ",\n";
            Indent();
            AppendQuoted(m_text, name);
            m_text += ": ";
            return;
        }
        char* p = line;
        // The separator goes before every member but the first, because this sink cannot know
        // whether another one follows. TextWriter knows the count and writes it after the element;
        // the resulting text is the same.
        if (!first) {
            *p++ = ',';
            *p++ = '\n';
        }
        std::memset(p, ' ', indent);
        p += indent;
        *p++ = '"';
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        *p++ = '"';
        *p++ = ':';
        *p++ = ' ';
        m_text.append(line, static_cast<std::size_t>(p - line));
    }
    void Open() {
        m_text += "{\n";
        m_members.push_back(0);
    }
    void Close() {
        // Name leaves the last member's line open, so it is ended here. An empty object already
        // has its line break from Open.
        if (m_members.back() != 0) {
            m_text += '\n';
        }
        // Popped before the indent, so the brace stands one level further out than the members.
        m_members.pop_back();
        Indent();
        m_text += '}';
    }
    // Four spaces per object open.
    void Indent() { m_text.append(4 * m_members.size(), ' '); }

    std::string& m_text;
    // Members written so far, one count per open object.
    std::vector<std::size_t> m_members;
};

}  // namespace

namespace {

// The order of the calls is the order of the members in the document, here and in the other Layout
// functions.
template <class Sink>
void Layout(const std::shared_ptr<CallInfo>& info, Sink& add) {
    const CallInfo& call = OrDefault(info);
    add.String("CallID", call.callId);
    add.String("Type", enums::to_string(call.GetType()));
    add.String("RemoteDisplayName", call.remoteDisplayName);
    add.String("RemoteURL", call.remoteUrl);
    add.String("RemoteContact", call.remoteContact);
    add.String("LocalDisplayName", call.localDisplayName);
    add.String("LocalURL", call.localUrl);
    add.String("StartTime", call.startTime.string());
    add.String("AcceptTime", call.acceptTime.string());
    add.String("EndTime", call.endTime.string());
    // The record holds the reason as a plain value; one without a name in the enum's table prints
    // as "Unknown".
    add.String("EndReasonCode", enums::to_string(static_cast<KDCallReasonCode>(call.reasonCode)));
    add.String("PreviousCallID", call.previousCallId);
    add.Boolean("RemoteSupportsTransfer", call.remoteSupportsTransfer);
    add.Boolean("Secured", call.secured);
    // With null pointers, SignalingInfo and MediaInfo still appear with default values, while
    // RTPInfo appears as an empty object.
    add.Child("SignalingInfo", call.signalingInfo);
    add.Child("RTPInfo", call.rtpInfo);
    add.Child("MediaInfo", call.mediaInfo);
}

template <class Sink>
void Layout(const std::shared_ptr<SignalingInfo>& info, Sink& add) {
    const SignalingInfo& s = OrDefault(info);
    add.Boolean("IceIsControlling", s.iceIsControlling);
    add.Boolean("IceIsActive", s.iceIsActive);
    add.String("SIPRoute", s.sipRoute);
    add.String("SIPVias", s.sipVias);
    add.String("RemoteSIPServer", s.remoteSipServer);
    add.String("RemoteSIPUserAgent", s.remoteSipUserAgent);
    add.U32("SIPInviteResponseCode", s.inviteResponseCode);
    add.String("SIPInviteResponseMessage", s.inviteResponseMessage);
    add.U32("SIPInviteWarningCode", s.warningCode);
    add.String("SIPInviteWarningHost", s.warningHost);
    add.String("SIPInviteWarningMessage", s.warningMessage);
}

template <class Sink>
void Layout(const std::shared_ptr<RTPInfo>& info, Sink& add) {
    // No default record here: the streams depend on the call, so without the record there is
    // nothing to list.
    if (!info) {
        return;
    }
    // Fixes both the choice and the order of streams; rows of other types, such as text or FECC,
    // are not written.
    for (const auto type : {zor::medialib::MEDIA_STREAM_AUDIO, zor::medialib::MEDIA_STREAM_VIDEO,
                            zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO}) {
        const auto& row = info->row(type);
        // Only the first entry of a row is used, and an empty row or a null entry leaves its
        // member out. Readers therefore have to expect any of "Audio", "MainVideo" and
        // "PresentationVideo" to be absent.
        if (!row.empty() && row.front()) {
            add.Child(enums::to_string(type), row.front());
        }
    }
}

template <class Sink>
void Layout(const std::shared_ptr<MediaInfo>& info, Sink& add) {
    const MediaInfo& m = OrDefault(info);
    add.String("AudioCaptureDevice", m.audioCaptureDevice);
    add.Integer("AudioTransmitSamplingRate", m.audioTransmitSamplingRate);
    add.String("AudioPlaybackDevice", m.audioPlaybackDevice);
    add.Integer("AudioReceiveSamplingRate", m.audioReceiveSamplingRate);
    add.String("VideoCaptureDevice", m.videoCaptureDevice);
    add.String("VideoCaptureDeviceStatus", enums::to_string(m.videoCaptureDeviceStatus));
    // Sizes go through U32 but sampling rates and aspect ratios through Integer, which keeps the
    // sign: -1 would print as 4294967295 in the one and as -1 in the other.
    add.U32("VideoCaptureWidth", m.videoCaptureWidth);
    add.U32("VideoCaptureHeight", m.videoCaptureHeight);
    add.Integer("VideoCapturePictureAspectRatioNum", m.videoCapturePictureAspectRatioNum);
    add.Integer("VideoCapturePictureAspectRatioDenom", m.videoCapturePictureAspectRatioDenom);
    add.Double("VideoCaptureNominalRate", m.videoCaptureNominalRate);
    add.Double("VideoCaptureCurrentRate", m.videoCaptureCurrentRate);
    add.Double("VideoCaptureAverageRate", m.videoCaptureAverageRate);
    add.String("VideoPlaybackMethod", m.videoPlaybackMethod);
    add.U32("VideoPlaybackWidth", m.videoPlaybackWidth);
    add.U32("VideoPlaybackHeight", m.videoPlaybackHeight);
    add.Integer("VideoPlaybackPictureAspectRatioNum", m.videoPlaybackPictureAspectRatioNum);
    add.Integer("VideoPlaybackPictureAspectRatioDenom", m.videoPlaybackPictureAspectRatioDenom);
    add.Double("VideoPlaybackCurrentRate", m.videoPlaybackCurrentRate);
    add.Double("VideoPlaybackAverageRate", m.videoPlaybackAverageRate);
    add.U32("TransmitResolutionConstraint", m.transmitResolutionConstraint);
    add.U32("ReceiveResolutionConstraint", m.receiveResolutionConstraint);
    add.U32("VideoTransmitWidth", m.videoTransmitWidth);
    add.U32("VideoTransmitHeight", m.videoTransmitHeight);
    add.String("PresentationVideoCaptureDevice", m.presentationVideoCaptureDevice);
    add.String("PresentationVideoCaptureDeviceStatus",
               enums::to_string(m.presentationVideoCaptureDeviceStatus));
    add.U32("PresentationVideoCaptureWidth", m.presentationVideoCaptureWidth);
    add.U32("PresentationVideoCaptureHeight", m.presentationVideoCaptureHeight);
    add.Integer("PresentationVideoCapturePictureAspectRatioNum",
                m.presentationVideoCapturePictureAspectRatioNum);
    add.Integer("PresentationVideoCapturePictureAspectRatioDenom",
                m.presentationVideoCapturePictureAspectRatioDenom);
    add.Double("PresentationVideoCaptureNominalRate", m.presentationVideoCaptureNominalRate);
    add.Double("PresentationVideoCaptureCurrentRate", m.presentationVideoCaptureCurrentRate);
    add.Double("PresentationVideoCaptureAverageRate", m.presentationVideoCaptureAverageRate);
    add.String("PresentationVideoPlaybackMethod", m.presentationVideoPlaybackMethod);
    add.U32("PresentationVideoPlaybackWidth", m.presentationVideoPlaybackWidth);
    add.U32("PresentationVideoPlaybackHeight", m.presentationVideoPlaybackHeight);
    add.Integer("PresentationVideoPlaybackPictureAspectRatioNum",
                m.presentationVideoPlaybackPictureAspectRatioNum);
    add.Integer("PresentationVideoPlaybackPictureAspectRatioDenom",
                m.presentationVideoPlaybackPictureAspectRatioDenom);
    add.Double("PresentationVideoPlaybackCurrentRate", m.presentationVideoPlaybackCurrentRate);
    add.Double("PresentationVideoPlaybackAverageRate", m.presentationVideoPlaybackAverageRate);
    // The record holds one pair of constraints for both kinds of video.
    add.U32("PresentationTransmitResolutionConstraint", m.transmitResolutionConstraint);
    add.U32("PresentationReceiveResolutionConstraint", m.receiveResolutionConstraint);
    add.U32("PresentationVideoTransmitWidth", m.presentationVideoTransmitWidth);
    add.U32("PresentationVideoTransmitHeight", m.presentationVideoTransmitHeight);
    add.String("VideoReceptionStatus", enums::to_string(m.videoReceptionStatus));
    add.String("AudioReceptionStatus", enums::to_string(m.audioReceptionStatus));
    add.String("VideoCaptureFormat", m.videoCaptureFormat);
    add.Integer("AECResets", m.AECResets);
    add.Double("EchoAttenuation", m.echoAttenuation);
    add.Double("ResidualEcho", m.residualEcho);
    add.Double("EchoCoupling", m.echoCoupling);
    add.Double("MicAudioLevel", m.micAudioLevel);
}

template <class Sink>
void Layout(const std::shared_ptr<RTPStreamInfo>& info, Sink& add) {
    // For a null record the placeholder of unknown type is used, and it is asked for its TOS
    // values below like a real stream.
    const RTPStreamInfo& s = OrDefault(info);
    add.String("MediaType", s.name);
    add.U32("LocalRTPPort", s.localRTPPort);
    add.U32("LocalRTCPPort", s.localRTCPPort);
    add.String("RemoteIP", s.remoteIP);
    add.U32("RemoteRTPPort", s.remoteRTPPort);
    add.U32("RemoteRTCPPort", s.remoteRTCPPort);
    // Asked now, so they follow the current networking settings.
    add.Unsigned("SendingMediaTOS", s.GetSendingMediaTOS());
    add.Unsigned("SendingControlTOS", s.GetSendingControlTOS());
    add.Child("CurrentSending", s.currentSending);
    add.Child("CurrentReceiving", s.currentReceiving);
    add.Child("TotalSending", s.totalSending);
    add.Child("TotalReceiving", s.totalReceiving);
}

// Apart from the codec the values are doubles, so in the text a rate that is NaN or infinite
// appears as null, not as 0.
template <class Sink>
void Layout(const std::shared_ptr<RTPStatisticsInfo>& info, Sink& add) {
    const RTPStatisticsInfo& s = OrDefault(info);
    add.String("Codec", s.codec);
    add.Double("WireDataRate", s.wireDataRate);
    add.Double("PayloadDataRate", s.payloadDataRate);
    add.Double("PacketRate", s.packetRate);
    add.Double("FrameRate", s.frameRate);
    add.Double("Jitter", s.jitter);
    add.Double("PacketLossFraction", s.packetLossFraction);
    add.Double("ProtectedPayloadDataRate", s.protectedPayloadDataRate);
}

template <class Sink>
void Layout(const std::shared_ptr<RTPTotalInfo>& info, Sink& add) {
    const RTPTotalInfo& t = OrDefault(info);
    add.String("Codec", t.codec);
    add.Double("Duration", Seconds(t.duration));
    // KiB from all 64 bits: no wrap after 4 GiB.
    add.Unsigned("WireBytes", t.wireByteTotal >> 10);
    // The shift divides by 1024 and rounds down: 1023 bytes give 0 and 1536 give 1.
    add.Unsigned("PayloadBytes", t.payloadByteTotal >> 10);
    // These counters are cut to 32 bits: one that passed 4294967295 would start again from 0 in
    // the document.
    add.U32("Packets", t.packets);
    add.U32("Frames", t.frames);
    add.U32("LostPackets", t.lostPackets);
    add.U32("LatePackets", t.latePackets);
    add.U32("DroppedPackets", t.droppedPackets);
    add.U32("DroppedFrames", t.droppedFrames);
    add.U32("SkippedFrames", t.skippedFrames);
    add.Double("AverageJitter", t.averageJitter);
}

}  // namespace

// `out` may already hold members; they then stay, and put handles the new ones. The sink's
// destructor completes its work on return, so `add` has to live in this scope.
void CallStatsSerializer::serialize(const std::shared_ptr<CallInfo>& info, json::Object& out) {
    Members add(out);
    Layout(info, add);
}

// Called by users of the class and also by Members::Child, where the record's type selects the
// overload. A new nested record type needs its own overload here as well as a Layout.
void CallStatsSerializer::serialize(const std::shared_ptr<SignalingInfo>& info, json::Object& out) {
    Members add(out);
    Layout(info, add);
}

// A null `info` adds nothing and leaves `out` as it was.
void CallStatsSerializer::serialize(const std::shared_ptr<RTPInfo>& info, json::Object& out) {
    Members add(out);
    Layout(info, add);
}

void CallStatsSerializer::serialize(const std::shared_ptr<MediaInfo>& info, json::Object& out) {
    Members add(out);
    Layout(info, add);
}

void CallStatsSerializer::serialize(const std::shared_ptr<RTPStreamInfo>& info, json::Object& out) {
    Members add(out);
    Layout(info, add);
}

void CallStatsSerializer::serialize(const std::shared_ptr<RTPStatisticsInfo>& info,
                                    json::Object& out) {
    Members add(out);
    Layout(info, add);
}

void CallStatsSerializer::serialize(const std::shared_ptr<RTPTotalInfo>& info, json::Object& out) {
    Members add(out);
    Layout(info, add);
}

std::string CallStatsSerializer::render(const std::shared_ptr<CallInfo>& info) {
    std::string text;
    // Only a starting size that spares repeated growth; a longer document still fits.
    text.reserve(12 * 1024);
    render(info, text);
    return text;
}

void CallStatsSerializer::render(const std::shared_ptr<CallInfo>& info, std::string& out) {
    // Drops the old contents. Common library implementations keep the capacity, so a caller that
    // renders repeatedly into one string avoids new allocations.
    out.clear();
    DirectText add(out);
    add.Document([&] { Layout(info, add); });
}

std::string CallStatsSerializer::to_string(json::Object& object) {
    std::string text;
    text.reserve(8192);
    // Reads the object's node without changing it; an object without a node prints as an empty
    // one.
    TextWriter(text).Document(object.getImpl().get());
    return text;
}

}  // namespace stats
