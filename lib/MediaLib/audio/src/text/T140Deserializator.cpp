/*
 * Turns a block holding a Boost text archive into a t140::message and passes that on. OnFrame
 * hands the bytes to Parse, which reads the items in their fixed order through an ArchiveReader.
 * Reader and Parse share one ParseResult: a malformed text stops the parse with a reason, while
 * eof and fail record how the input ran out. OnFrame forwards the message only when the result has
 * no reason and is ok.
 */
#include "zor/medialib/T140Deserializator.h"

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"
#include "zor/t140/message.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <list>
#include <utility>

namespace zor::medialib {

namespace {

constexpr std::string_view kSignature = "serialization::archive";

// Reads the items of a Boost text archive as its text_iarchive does: a number
// skips white space first; a string is a length, one separating character
// (only when the length is not 0) and that many bytes. A number that cannot
// be read is a malformed archive; running out of input while a number ends
// there sets eof, inside a string's bytes eof and fail. Nothing is allocated
// beyond what the input holds.
class ArchiveReader {
public:
    ArchiveReader(std::string_view in, T140Deserializator::ParseResult& result)
        : m_in(in), m_result(result) {}

    // A number above max is reported like one that cannot be read. On failure the value may
    // already be overwritten, so callers must not use it.
    bool Unsigned(std::uint64_t max, std::uint64_t& value) {
        if (!Digits(value) || value > max) {
            return Malformed("input stream error");
        }
        return true;
    }
    bool Signed32(std::int32_t& value) {
        SkipSpace();
        bool negative = false;
        if (m_pos < m_in.size() && (m_in[m_pos] == '-' || m_in[m_pos] == '+')) {
            negative = m_in[m_pos] == '-';
            ++m_pos;
        }
        std::uint64_t magnitude = 0;
        // The negative side reaches one further: -2147483648 is accepted while 2147483648 is not.
        // The negation below is done in 64 bits because that magnitude does not fit in an int32.
        const std::uint64_t limit = negative
                                        ? std::uint64_t{1} << 31
                                        : std::uint64_t{std::numeric_limits<std::int32_t>::max()};
        if (!Digits(magnitude) || magnitude > limit) {
            return Malformed("input stream error");
        }
        value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                         : static_cast<std::int32_t>(magnitude);
        return true;
    }
    // False with fail set when the input ends first.
    bool String(std::string& text) {
        std::uint64_t length = 0;
        return Unsigned(std::numeric_limits<std::uint64_t>::max(), length) &&
               StringBytes(length, text);
    }
    // The bytes of a string whose length was read.
    bool StringBytes(std::uint64_t length, std::string& text) {
        // No separator is consumed for an empty string; the next number skips it as white space.
        if (length == 0) {
            text.clear();
            return true;
        }
        // The first test keeps the subtraction from wrapping, and comparing what is left with the
        // length avoids a sum that a huge length could overflow. With " abc" left, length 3 passes
        // (4 - 1 = 3) and length 4 fails.
        if (m_pos >= m_in.size() || m_in.size() - m_pos - 1 < length) {
            m_pos = m_in.size();
            m_result.eof = true;
            m_result.fail = true;
            return false;
        }
        ++m_pos;  // the separating blank
        text.assign(m_in.substr(m_pos, static_cast<std::size_t>(length)));
        m_pos += static_cast<std::size_t>(length);
        return true;
    }
    bool Malformed(const char* reason) {
        // The first reason wins, so a later failure cannot hide the original one.
        if (m_result.malformed.empty()) {
            m_result.malformed = reason;
        }
        return false;
    }
    std::size_t remaining() const { return m_in.size() - m_pos; }

private:
    void SkipSpace() {
        while (m_pos < m_in.size() && IsSpace(m_in[m_pos])) {
            ++m_pos;
        }
    }
    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    // Skips white space, then one or more decimal digits (no sign).
    bool Digits(std::uint64_t& value) {
        SkipSpace();
        value = 0;
        const std::size_t start = m_pos;
        while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
            const auto digit = static_cast<std::uint64_t>(m_in[m_pos] - '0');
            // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a
            // digit 5 still fits, giving the 64-bit maximum, while a digit 6 is refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                return false;
            }
            value = value * 10 + digit;
            ++m_pos;
        }
        if (m_pos == start) {
            return false;
        }
        // A number touching the end of the input may have been cut short, so eof is noted although
        // the digits read so far are returned.
        if (m_pos == m_in.size()) {
            m_result.eof = true;
        }
        return true;
    }

    std::string_view m_in;
    std::size_t m_pos = 0;
    T140Deserializator::ParseResult& m_result;
};

// Class information of a serialized class: tracking flag (only 0, untracked,
// is this layout's) and class version (any; the items are the same).
bool ClassInfo(ArchiveReader& in) {
    std::uint64_t tracking = 0;
    std::uint64_t version = 0;
    // A tracking value of 1 gets its own reason below; anything larger already fails here as a
    // stream error.
    if (!in.Unsigned(1, tracking) || !in.Unsigned(0xFFFFFFFFu, version)) {
        return false;
    }
    if (tracking != 0) {
        return in.Malformed("tracked objects are not of this layout");
    }
    return true;
}

}  // namespace

T140Deserializator::T140Deserializator()
    : category(zor::log::Category::GetInstance("medialib.t140.deserializator")) {}

// Succeeds only with ok set. An early return leaves out untouched, since it is assigned after the
// last item has been read, but it can be filled while ok is still false because of eof.
T140Deserializator::ParseResult T140Deserializator::Parse(std::string_view text,
                                                          t140::message& out) {
    ParseResult result;
    if (text.size() > kMaxMessageBytes) {
        result.malformed = "message over 65536 bytes";
        return result;
    }
    ArchiveReader in(text, result);
    std::uint64_t signatureLength = 0;
    if (!in.Unsigned(std::numeric_limits<std::uint64_t>::max(), signatureLength)) {
        return result;
    }
    // Checking the length first means that no other string is ever copied: a valid text begins
    // with "22 serialization::archive".
    if (signatureLength != kSignature.size()) {
        in.Malformed("invalid signature");
        return result;
    }
    std::string signature;
    {
        if (!in.StringBytes(signatureLength, signature)) {
            return result;
        }
        if (signature != kSignature) {
            in.Malformed("invalid signature");
            return result;
        }
        std::uint64_t library = 0;
        if (!in.Unsigned(0xFFFF, library)) {
            return result;
        }
        if (library < kMinLibraryVersion || library > kMaxLibraryVersion) {
            in.Malformed("unsupported version");
            return result;
        }
        std::int32_t id = 0;
        std::int32_t type = 0;
        std::string source;
        // The order is the archive's own: class information of the message, its id, type and
        // source, then class information of the target group and of its list. The short circuit
        // stops at the first item that fails.
        if (!ClassInfo(in) || !in.Signed32(id) || !in.Signed32(type) || !in.String(source) ||
            !ClassInfo(in) || !ClassInfo(in)) {
            return result;
        }
        std::uint64_t count = 0;
        std::uint64_t itemVersion = 0;
        if (!in.Unsigned(std::numeric_limits<std::uint64_t>::max(), count)) {
            return result;
        }
        // The count comes from the input, so it is limited before it drives the loop.
        if (count > kMaxTargets) {
            in.Malformed("more than 256 targets");
            return result;
        }
        // The item version is present once, even when the list is empty.
        if (!in.Unsigned(0xFFFFFFFFu, itemVersion)) {
            return result;
        }
        std::list<std::string> targets;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string name;
            if (!in.String(name)) {
                return result;
            }
            targets.push_back(std::move(name));
        }
        std::uint64_t flags = 0;
        std::string payload;
        if (!in.Unsigned(0xFFFFFFFFu, flags) || !in.String(payload)) {
            return result;
        }
        out = t140::message(id, static_cast<t140::msg_type>(type), source,
                            t140::target_group(std::move(targets)), std::move(payload), false);
        out.flags(static_cast<std::uint32_t>(flags));
    }
    // An empty payload whose length 0 is the very last character sets eof and is refused; with a
    // line end after it, the same text is ok.
    result.ok = !result.eof && !result.fail && !result.bad;
    return result;
}

Error T140Deserializator::OnFrame(IPutBufferPin*, mem_block* block) {
    // An empty block is not an error, but nothing is sent on for it.
    if (block == nullptr || block->length == 0) {
        return Error::Success;
    }
    if (block->data == nullptr) {
        return Error::DeserializationFailed;
    }
    t140::message message;
    ParseResult result;
    try {
        result = Parse(std::string_view(reinterpret_cast<const char*>(block->data), block->length),
                       message);
    } catch (const std::exception& e) {
        // Exceptions such as a failed allocation join the malformed path, so they do not leave
        // OnFrame.
        result.malformed = e.what();
    }
    if (!result.malformed.empty()) {
        category.Error("An exception occurred during t140 deserialization process: %s",
                       result.malformed.c_str());
        return Error::DeserializationFailed;
    }
    if (!result.ok) {
        category.Error(
            "de-serialization has been done, but an error has occured. eof %d, bad %d, fail %d",
            result.eof ? 1 : 0, result.bad ? 1 : 0, result.fail ? 1 : 0);
        return Error::DeserializationFailed;
    }
    mem_block out(block->type);
    // The data pointer leads to the message object itself, not to text, and length stays 0. The
    // object lives on this stack frame, so a receiver may use it only during the call.
    out.data = reinterpret_cast<std::uint8_t*>(&message);
    out.length = 0;
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
