#include "SdpLineMatchers.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace zor::sip::detail {

namespace {

// Byte sets of the patterns' bracket classes.
class ByteSet {
public:
    constexpr ByteSet(std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) {
            // "a-z", "A-Z" and "0-9" span ranges; any other text lists its
            // bytes.
            if (part == "a-z" || part == "A-Z" || part == "0-9") {
                for (int c = static_cast<unsigned char>(part[0]);
                     c <= static_cast<unsigned char>(part[2]); ++c) {
                    m_Bits[static_cast<std::size_t>(c)] = true;
                }
            } else {
                for (char c : part) {
                    m_Bits[static_cast<unsigned char>(c)] = true;
                }
            }
        }
    }
    constexpr bool operator()(char c) const { return m_Bits[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> m_Bits{};
};

constexpr ByteSet kDigit{"0-9"};
constexpr ByteSet kAlnum{"a-z", "A-Z", "0-9"};
constexpr ByteSet kAddress{"a-z", "A-Z", "0-9", ".:"};
constexpr ByteSet kCandidateAddress{"a-z", "A-Z", "0-9", ".:-"};
constexpr ByteSet kFoundation{"a-z", "A-Z", "0-9", "+/"};
constexpr ByteSet kSipToken{"a-z", "A-Z", "0-9", "-.!%*_+~'`"};
constexpr ByteSet kSdpToken{"a-z", "A-Z", "0-9", "!#$%&'*+-.^_(|)~`"};
constexpr ByteSet kIceChars{"a-z", "A-Z", "0-9", "+/-_"};
constexpr ByteSet kMidToken{"a-z", "A-Z", "0-9", ":"};
constexpr ByteSet kEncodingName{"a-z", "A-Z", "0-9", "-"};
constexpr ByteSet kTransport{"a-z", "A-Z", "/"};
constexpr ByteSet kExtMapUri{"a-z", "A-Z", "-:"};
constexpr ByteSet kSsrcValue{"a-z", "A-Z", "0-9", "/-+"};
constexpr ByteSet kGroupSemantics{"A-Z", "-"};
constexpr ByteSet kGroupMembers{"0-9", " "};
constexpr ByteSet kSuite{"a-z", "A-Z", "0-9", "_"};
constexpr ByteSet kKey{"a-z", "A-Z", "0-9", "/=+"};
constexpr ByteSet kAttributeName{"a-z", "A-Z", "-"};
constexpr ByteSet kSpaceOrTab{" \t"};

// Byte by byte: short texts, mostly told apart by their first bytes, and no
// library call.
bool StartsWith(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (text[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

// A read position in a value.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_Text(text) {}

    bool AtEnd() const { return m_Pos == m_Text.size(); }
    std::size_t Pos() const { return m_Pos; }
    std::string_view Rest() const { return m_Text.substr(m_Pos); }
    char Peek() const { return m_Text[m_Pos]; }

    bool Literal(std::string_view text) {
        if (StartsWith(m_Text.substr(m_Pos), text)) {
            m_Pos += text.size();
            return true;
        }
        return false;
    }
    bool Char(char c) {
        if (m_Pos < m_Text.size() && m_Text[m_Pos] == c) {
            ++m_Pos;
            return true;
        }
        return false;
    }
    // The longest run of bytes of the set; its length.
    template <class Set>
    std::size_t Run(const Set& set) {
        const std::size_t start = m_Pos;
        while (m_Pos < m_Text.size() && set(m_Text[m_Pos])) {
            ++m_Pos;
        }
        return m_Pos - start;
    }
    // A run of at least one byte of the set, captured as `group`.
    template <class Set>
    bool Capture(const Set& set, std::size_t group, SdpLineCaptures& captures) {
        const std::size_t start = m_Pos;
        if (Run(set) == 0) {
            return false;
        }
        captures.Add(group, start, m_Pos - start);
        return true;
    }
    // One of the words, captured as `group`.
    bool CaptureWord(std::initializer_list<std::string_view> words, std::size_t group,
                     SdpLineCaptures& captures) {
        for (std::string_view word : words) {
            if (Literal(word)) {
                captures.Add(group, m_Pos - word.size(), word.size());
                return true;
            }
        }
        return false;
    }
    void CaptureRest(std::size_t group, SdpLineCaptures& captures) {
        captures.Add(group, m_Pos, m_Text.size() - m_Pos);
        m_Pos = m_Text.size();
    }

private:
    std::string_view m_Text;
    std::size_t m_Pos = 0;
};

LineVerdict Verdict(bool matched) {
    return matched ? LineVerdict::Match : LineVerdict::NoMatch;
}

// The word that ends at a space or the end of the text.
std::string_view WordAt(const Cursor& cursor) {
    const std::string_view rest = cursor.Rest();
    return rest.substr(0, rest.find(' '));
}

LineVerdict MatchVersion(std::string_view value, SdpLineCaptures&) {
    return Verdict(value == "0");
}

LineVerdict MatchOrigin(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    const std::size_t user = value.find(' ');
    if (user == 0 || user == std::string_view::npos) {
        return LineVerdict::NoMatch;
    }
    captures.Add(0, 0, user);
    in.Literal(value.substr(0, user));
    return Verdict(in.Char(' ') && in.Capture(kDigit, 1, captures) && in.Char(' ') &&
                   in.Capture(kDigit, 2, captures) && in.Literal(" IN IP") &&
                   in.CaptureWord({"4", "6"}, 3, captures) && in.Char(' ') &&
                   in.Capture(kAddress, 4, captures) && in.AtEnd());
}

LineVerdict MatchConnection(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    return Verdict(in.Literal("IN IP") && in.CaptureWord({"4", "6"}, 0, captures) && in.Char(' ') &&
                   in.Capture(kAddress, 1, captures) && in.AtEnd());
}

LineVerdict MatchBandwidth(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    return Verdict(in.Capture(kSdpToken, 0, captures) && in.Char(':') &&
                   in.Capture(kDigit, 1, captures) && in.AtEnd());
}

LineVerdict MatchTime(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    return Verdict(in.Capture(kDigit, 0, captures) && in.Char(' ') &&
                   in.Capture(kDigit, 1, captures) && in.AtEnd());
}

LineVerdict MatchMediaStandard(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    const std::string_view media = WordAt(in);
    if (media != "audio" && media != "video" && media != "application" && media != "control" &&
        media != "applicationsharing" && media != "text") {
        return LineVerdict::NoMatch;
    }
    captures.Add(0, 0, media.size());
    in.Literal(media);
    if (!(in.Char(' ') && in.Capture(kDigit, 1, captures) && in.Char(' ') &&
          in.Capture(kTransport, 2, captures))) {
        return LineVerdict::NoMatch;
    }
    do {
        if (!(in.Char(' ') && in.Capture(kDigit, 3, captures))) {
            return LineVerdict::NoMatch;
        }
    } while (!in.AtEnd());
    return LineVerdict::Match;
}

// A run of 1 to `most` digits captured as `group`, then a space.
bool BoundedNumber(Cursor& in, std::size_t most, std::size_t group, SdpLineCaptures& captures) {
    const std::size_t start = in.Pos();
    const std::size_t length = in.Run(kDigit);
    if (length == 0 || length > most) {
        return false;
    }
    captures.Add(group, start, length);
    return in.Char(' ');
}

LineVerdict MatchCandidate(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.CaptureWord({"candidate", "x-candidate-ipv6"}, 0, captures) && in.Char(':'))) {
        return LineVerdict::NoMatch;
    }
    const std::size_t foundation = in.Pos();
    const std::size_t foundationLength = in.Run(kFoundation);
    if (foundationLength == 0 || foundationLength > 32 || !in.Char(' ')) {
        return LineVerdict::NoMatch;
    }
    captures.Add(1, foundation, foundationLength);
    if (!(BoundedNumber(in, 5, 2, captures) && in.Capture(kSipToken, 3, captures) && in.Char(' ') &&
          BoundedNumber(in, 10, 4, captures) && in.Capture(kCandidateAddress, 5, captures) &&
          in.Char(' ') && in.Capture(kDigit, 6, captures) && in.Literal(" typ ") &&
          in.Capture(kSipToken, 7, captures))) {
        return LineVerdict::NoMatch;
    }
    if (in.AtEnd()) {
        return LineVerdict::Match;
    }
    if (in.Peek() != ' ') {
        return LineVerdict::NoMatch;
    }
    const std::size_t last = in.Rest().find_last_not_of(' ');
    if (last == std::string_view::npos) {
        // Spaces only: either part of the pattern may take them.
        return LineVerdict::Undecided;
    }
    // Trailing spaces are left to the pattern's end.
    captures.Add(8, in.Pos(), last + 1);
    return LineVerdict::Match;
}

LineVerdict MatchIntValue(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.CaptureWord({"ptime", "maxptime", "X-audio-level"}, 0, captures) && in.Char(':'))) {
        return LineVerdict::NoMatch;
    }
    if (in.Char('-')) {
        captures.Add(1, in.Pos() - 1, 1);
    }
    return Verdict(in.Capture(kDigit, 2, captures) && in.AtEnd());
}

LineVerdict MatchRtpMap(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.Literal("rtpmap:") && in.Capture(kDigit, 0, captures) && in.Char(' ') &&
          in.Capture(kEncodingName, 1, captures) && in.Char('/') &&
          in.Capture(kDigit, 2, captures))) {
        return LineVerdict::NoMatch;
    }
    if (in.AtEnd()) {
        return LineVerdict::Match;
    }
    return Verdict(in.Char('/') && in.Capture(kDigit, 3, captures) && in.AtEnd());
}

LineVerdict MatchFmtp(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.Literal("fmtp:") && in.Capture(kDigit, 0, captures) && in.Char(' '))) {
        return LineVerdict::NoMatch;
    }
    if (in.AtEnd()) {
        return LineVerdict::NoMatch;
    }
    if (in.Peek() == ' ') {
        // More spaces: the split between the two parts is the pattern's.
        return LineVerdict::Undecided;
    }
    in.CaptureRest(1, captures);
    return LineVerdict::Match;
}

LineVerdict MatchDirection(std::string_view value, SdpLineCaptures& captures) {
    if (value == "inactive" || value == "recvonly" || value == "sendonly" || value == "sendrecv") {
        captures.Add(0, 0, value.size());
        return LineVerdict::Match;
    }
    return LineVerdict::NoMatch;
}

LineVerdict MatchExtMap(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.Literal("extmap:") && in.Capture(kDigit, 0, captures)) || in.AtEnd()) {
        return LineVerdict::NoMatch;
    }
    if (in.Peek() == '/' &&
        !in.CaptureWord({"/sendonly", "/recvonly", "/sendrecv", "/inactive"}, 1, captures)) {
        return LineVerdict::NoMatch;
    }
    if (!(in.Char(' ') && in.Capture(kExtMapUri, 2, captures))) {
        return LineVerdict::NoMatch;
    }
    if (in.AtEnd()) {
        return LineVerdict::Match;
    }
    // Extension attributes may split in more than one way.
    return in.Peek() == ' ' ? LineVerdict::Undecided : LineVerdict::NoMatch;
}

LineVerdict MatchMidNumber(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    return Verdict(in.Literal("mid:") && in.Capture(kDigit, 0, captures) && in.AtEnd());
}

LineVerdict MatchMidToken(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    return Verdict(in.Literal("mid:") && in.Capture(kMidToken, 0, captures) && in.AtEnd());
}

LineVerdict MatchMsidSemantic(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    return Verdict(in.Literal("msid-semantic: WMS ") && in.Capture(kAlnum, 0, captures) &&
                   in.AtEnd());
}

LineVerdict MatchSsrc(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.Literal("ssrc:") && in.Capture(kDigit, 0, captures) && in.Char(' ') &&
          in.CaptureWord({"msid", "mslabel", "cname", "label"}, 1, captures) && in.Char(':') &&
          in.Capture(kSsrcValue, 2, captures))) {
        return LineVerdict::NoMatch;
    }
    if (in.AtEnd()) {
        return LineVerdict::Match;
    }
    if (in.Peek() != ' ') {
        return LineVerdict::NoMatch;
    }
    in.CaptureRest(3, captures);
    return LineVerdict::Match;
}

LineVerdict MatchSsrcGroup(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    return Verdict(in.Literal("ssrc-group:") && in.Capture(kGroupSemantics, 0, captures) &&
                   in.Char(' ') && in.Capture(kGroupMembers, 1, captures) && in.AtEnd());
}

LineVerdict MatchRtcpFb(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.Literal("rtcp-fb:") && in.Capture(kSdpToken, 0, captures) && in.Char(' ') &&
          !in.AtEnd())) {
        return LineVerdict::NoMatch;
    }
    in.CaptureRest(1, captures);
    return LineVerdict::Match;
}

LineVerdict MatchIcePwd(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    return Verdict(in.Literal("ice-pwd:") && in.Capture(kIceChars, 0, captures) && in.AtEnd());
}

LineVerdict MatchIceUfrag(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    return Verdict(in.Literal("ice-ufrag:") && in.Capture(kIceChars, 0, captures) && in.AtEnd());
}

LineVerdict MatchRtcp(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.Literal("rtcp:") && in.Capture(kDigit, 0, captures))) {
        return LineVerdict::NoMatch;
    }
    for (;;) {
        if (in.Run(kSpaceOrTab) == 0) {
            return Verdict(in.AtEnd());
        }
        if (in.AtEnd()) {
            return LineVerdict::Match;
        }
        if (!(in.Literal("IN") && in.Run(kSpaceOrTab) > 0 && in.Literal("IP") &&
              in.CaptureWord({"4", "6"}, 1, captures) && in.Run(kSpaceOrTab) > 0 &&
              in.Capture(kAddress, 2, captures))) {
            return LineVerdict::NoMatch;
        }
    }
}

LineVerdict MatchRtcpMux(std::string_view value, SdpLineCaptures&) {
    return Verdict(value == "rtcp-mux");
}

LineVerdict MatchCrypto(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.Literal("crypto:") && in.Capture(kDigit, 0, captures) && in.Run(kSpaceOrTab) > 0 &&
          in.Capture(kSuite, 1, captures) && in.Run(kSpaceOrTab) > 0 && in.Literal("inline:"))) {
        return LineVerdict::NoMatch;
    }
    const std::size_t key = in.Pos();
    if (!in.Capture(kKey, 2, captures)) {
        return LineVerdict::NoMatch;
    }
    const std::string_view keyText = value.substr(key, in.Pos() - key);
    if (keyText.find("KDR=") != std::string_view::npos ||
        keyText.find("WSH=") != std::string_view::npos) {
        // The key's end may also read as a session parameter.
        return LineVerdict::Undecided;
    }
    if (in.Literal("|2^")) {
        const std::size_t start = in.Pos() - 3;
        if (in.Run(kDigit) == 0) {
            return LineVerdict::Undecided;
        }
        captures.Add(3, start, in.Pos() - start);
    }
    if (in.Char('|')) {
        const std::size_t start = in.Pos() - 1;
        if (!(in.Run(kDigit) > 0 && in.Char(':') && in.Run(kDigit) > 0)) {
            return LineVerdict::Undecided;
        }
        captures.Add(4, start, in.Pos() - start);
    }
    in.Run(kSpaceOrTab);
    // Session parameters are left to the pattern.
    return in.AtEnd() ? LineVerdict::Match : LineVerdict::Undecided;
}

LineVerdict MatchStringValue(std::string_view value, SdpLineCaptures& captures) {
    Cursor in(value);
    if (!(in.Capture(kAttributeName, 0, captures) && in.Char(':') && !in.AtEnd())) {
        return LineVerdict::NoMatch;
    }
    in.CaptureRest(1, captures);
    return LineVerdict::Match;
}

struct MatcherEntry {
    const char* pattern;
    LineMatcher matcher;
};

// The most frequent lines first.
constexpr MatcherEntry kMatchers[] = {
    {kCandidatePattern, &MatchCandidate},
    {kRtpMapPattern, &MatchRtpMap},
    {kRtcpFbPattern, &MatchRtcpFb},
    {kSsrcPattern, &MatchSsrc},
    {kFmtpPattern, &MatchFmtp},
    {kConnectionPattern, &MatchConnection},
    {kDirectionPattern, &MatchDirection},
    {kMidNumberPattern, &MatchMidNumber},
    {kMidTokenPattern, &MatchMidToken},
    {kRtcpMuxPattern, &MatchRtcpMux},
    {kRtcpPattern, &MatchRtcp},
    {kCryptoPattern, &MatchCrypto},
    {kExtMapPattern, &MatchExtMap},
    {kIntValuePattern, &MatchIntValue},
    {kMediaStandardPattern, &MatchMediaStandard},
    {kBandwidthPattern, &MatchBandwidth},
    {kSsrcGroupPattern, &MatchSsrcGroup},
    {kIceUfragPattern, &MatchIceUfrag},
    {kIcePwdPattern, &MatchIcePwd},
    {kMsidSemanticPattern, &MatchMsidSemantic},
    {kStringValuePattern, &MatchStringValue},
    {kVersionPattern, &MatchVersion},
    {kOriginPattern, &MatchOrigin},
    {kTimePattern, &MatchTime},
};

// The matchers by pattern address, open addressing: a look-up per offered
// line costs a hash and a compare or two instead of a walk of the list.
class MatcherTable {
public:
    MatcherTable() {
        for (const MatcherEntry& entry : kMatchers) {
            std::size_t slot = SlotOf(entry.pattern);
            while (m_Slots[slot].pattern != nullptr) {
                slot = (slot + 1) % kSlots;
            }
            m_Slots[slot] = entry;
        }
    }

    LineMatcher Find(const char* pattern) const {
        for (std::size_t slot = SlotOf(pattern);; slot = (slot + 1) % kSlots) {
            if (m_Slots[slot].pattern == pattern) {
                return m_Slots[slot].matcher;
            }
            if (m_Slots[slot].pattern == nullptr) {
                return nullptr;
            }
        }
    }

private:
    static constexpr std::size_t kSlots = 128;
    static_assert(std::size(kMatchers) < kSlots / 2);

    static std::size_t SlotOf(const char* pattern) {
        const auto bits = reinterpret_cast<std::uintptr_t>(pattern);
        return static_cast<std::size_t>((bits >> 3) ^ (bits >> 10)) % kSlots;
    }

    std::array<MatcherEntry, kSlots> m_Slots{};
};

}  // namespace

LineMatcher LineMatcherFor(const char* pattern) {
    if (pattern == nullptr) {
        return nullptr;
    }
    static const MatcherTable table;
    return table.Find(pattern);
}

}  // namespace zor::sip::detail
