#include "zor/sip/SdpScanner.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "SdpLineMatchers.h"
#include "zor/sip/SipParsingException.h"

namespace zor::sip {

namespace {
bool IsWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first CR or LF in [p, end); `end` when there is none. Sixteen bytes
// at a time where SSE2 is there, then eight at a time: a byte equal to CR or
// LF becomes zero after the XOR, and the lowest byte flagged by the
// zero-byte test is always a true zero.
const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf16 = _mm_set1_epi8('\n');
    const __m128i cr16 = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hit = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, lf16), _mm_cmpeq_epi8(block, cr16)));
        if (hit != 0) {
            return p + std::countr_zero(static_cast<unsigned int>(hit));
        }
        p += 16;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t lf = word ^ (kOnes * '\n');
        const std::uint64_t cr = word ^ (kOnes * '\r');
        const std::uint64_t hit = (((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHigh;
        if (hit != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return p + (std::countr_zero(hit) >> 3);
            } else {
                break;
            }
        }
        p += 8;
    }
    while (p != end && *p != '\n' && *p != '\r') {
        ++p;
    }
    return p;
}
}  // namespace

std::size_t SdpLineCaptures::CountSpans(std::size_t group) const {
    std::size_t count = 0;
    for (const Span& span : m_Spans) {
        count += span.group == group ? 1 : 0;
    }
    return count;
}

const SdpLineCaptures::Span* SdpLineCaptures::FindLater(std::size_t group, std::size_t span) const {
    if (group < kIndexedGroups && span >= m_Counts[group]) {
        return nullptr;
    }
    for (const Span& s : m_Spans) {
        if (s.group == group) {
            if (span == 0) {
                return &s;
            }
            --span;
        }
    }
    return nullptr;
}

SdpScanner::SdpScanner(std::string text)
    : m_sOwnText(std::move(text)),
      m_pText(&m_sOwnText),
      m_nRemaining(m_sOwnText.size()),
      m_Value(m_sOwnText, 0, 0) {}

SdpScanner::SdpScanner(const std::string* text)
    : m_pText(text), m_nRemaining(text->size()), m_Value(*text, 0, 0) {}

void SdpScanner::FetchLine() {
    // A line is a word character ("\\w": ASCII letter, digit or '_'), "=", a
    // value without CR or LF, then CR LF, LF, or the end of the text. A lone
    // CR ends the readable text. Split by hand: a pattern per line cost more
    // than the rest of a parse.
    const char* const begin = m_pText->data() + m_nPosition;
    const char* const end = begin + m_nRemaining;
    std::size_t length = 0;
    std::size_t valueLength = 0;
    bool found = false;
    if (m_nRemaining >= 2 && IsWordByte(static_cast<unsigned char>(begin[0])) && begin[1] == '=') {
        // The value ends at the first LF, or at a CR before it.
        const char* p = FindLineBreak(begin + 2, end);
        valueLength = static_cast<std::size_t>(p - begin) - 2;
        if (p == end) {
            length = m_nRemaining;
            found = true;
        } else if (*p == '\n') {
            length = static_cast<std::size_t>(p - begin) + 1;
            found = true;
        } else if (p + 1 != end && p[1] == '\n') {
            length = static_cast<std::size_t>(p - begin) + 2;
            found = true;
        }
    }
    if (found) {
        m_cLineType = begin[0];
        m_Value = zor::base::SubString(*m_pText, m_nPosition + 2, valueLength);
        m_nPosition += length;
        m_nRemaining -= length;
        m_bConsumed = false;
    } else {
        m_cLineType = '?';
        m_Value = zor::base::SubString(*m_pText, m_nPosition, m_nRemaining);
        m_nPosition = m_pText->size();
        m_nRemaining = 0;
        m_bConsumed = true;
    }
}

zor::base::RegExp* SdpScanner::PatternFor(const char* pattern) {
    // Patterns are mostly literals: the same pointer is the same text, but a
    // pointer may also be reused for another text, hence the comparison.
    for (PatternSlot& slot : m_Patterns) {
        if (slot.pattern == pattern && std::strcmp(slot.regExp->GetExp(), pattern) == 0) {
            slot.regExp->InvalidateMatch();
            return slot.regExp.get();
        }
    }
    for (PatternSlot& slot : m_Patterns) {
        if (std::strcmp(slot.regExp->GetExp(), pattern) == 0) {
            slot.pattern = pattern;
            slot.regExp->InvalidateMatch();
            return slot.regExp.get();
        }
    }
    m_Patterns.push_back({pattern, std::make_unique<zor::base::RegExp>(pattern)});
    return m_Patterns.back().regExp.get();
}

bool SdpScanner::Offer(char type, const char* pattern) {
    if (m_bConsumed) {
        FetchLine();
        if (m_bConsumed) {
            return false;
        }
    }
    if (m_cLineType != type) {
        return false;
    }
    if (pattern == nullptr) {
        m_bConsumed = true;
        return true;
    }
    if (const detail::LineMatcher matcher = detail::LineMatcherFor(pattern)) {
        m_LineCaptures.Clear();
        const detail::LineVerdict verdict = matcher(m_Value.view(), m_LineCaptures);
        if (verdict != detail::LineVerdict::Undecided) {
            m_bHandCaptures = true;
            m_pLastPattern = pattern;
            if (verdict == detail::LineVerdict::NoMatch) {
                m_LineCaptures.Clear();
                return false;
            }
            m_bConsumed = true;
            return true;
        }
    }
    m_bHandCaptures = false;
    m_ValuePattern = PatternFor(pattern);
    // The cache's copy of the text: no copy per line.
    m_pLastPattern = m_ValuePattern->GetExp();
    if (!m_ValuePattern->Match(m_Value) || m_ValuePattern->GetMatch().length != m_Value.length) {
        return false;
    }
    m_bConsumed = true;
    return true;
}

void SdpScanner::ScanLine(char type, const char* pattern) {
    if (Offer(type, pattern)) {
        return;
    }
    if (m_cLineType == '?' && m_bConsumed) {
        throw SipParsingException(SipParsingException::SdpEndOfMessage, *this);
    }
    throw SipParsingException(SipParsingException::SdpUnexpectedLine, *this);
}

std::string_view SdpScanner::PatternCaptureView(std::size_t group, std::size_t span) const {
    if (m_ValuePattern == nullptr || !m_ValuePattern->IsMatchAvailable() ||
        group >= m_ValuePattern->CaptureBuffers() || span >= m_ValuePattern->CaptureSpans(group)) {
        return std::string_view();
    }
    return m_ValuePattern->GetCapture(group, span).view();
}

std::size_t SdpScanner::PatternCaptureSpans(std::size_t group) const {
    if (m_ValuePattern == nullptr || !m_ValuePattern->IsMatchAvailable() ||
        group >= m_ValuePattern->CaptureBuffers()) {
        return 0;
    }
    return m_ValuePattern->CaptureSpans(group);
}

const char* SdpScanner::GetSdpLineText() const {
    m_sLineText = m_Value.ToString();
    return m_sLineText.c_str();
}

const char* SdpScanner::GetSdpPattern() const {
    return m_pLastPattern;
}

}  // namespace zor::sip
