#include "zor/sip/SdpScanner.h"

#include <cstring>

#include "SdpLineMatchers.h"
#include "zor/sip/SipParsingException.h"

namespace zor::sip {

namespace {
bool IsWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

std::size_t SdpLineCaptures::Spans(std::size_t group) const {
    if (group < kIndexedGroups) {
        return m_Counts[group];
    }
    std::size_t count = 0;
    for (const Span& span : m_Spans) {
        count += span.group == group ? 1 : 0;
    }
    return count;
}

const SdpLineCaptures::Span* SdpLineCaptures::Find(std::size_t group, std::size_t span) const {
    if (group < kIndexedGroups) {
        if (span >= m_Counts[group]) {
            return nullptr;
        }
        if (span == 0) {
            return &m_Spans[m_First[group]];
        }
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
        const char* p = static_cast<const char*>(
            std::memchr(begin + 2, '\n', static_cast<std::size_t>(end - begin - 2)));
        if (p == nullptr) {
            p = end;
        }
        if (const void* cr =
                std::memchr(begin + 2, '\r', static_cast<std::size_t>(p - begin - 2))) {
            p = static_cast<const char*>(cr);
        }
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

bool SdpScanner::MatchLine(char type, const char* pattern) {
    return Offer(type, pattern);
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

std::string SdpScanner::Capture(std::size_t group, std::size_t span) const {
    return std::string(CaptureView(group, span));
}

std::string_view SdpScanner::CaptureView(std::size_t group, std::size_t span) const {
    if (m_bHandCaptures) {
        const SdpLineCaptures::Span* found = m_LineCaptures.Find(group, span);
        return found == nullptr ? std::string_view()
                                : m_Value.view().substr(found->offset, found->length);
    }
    if (m_ValuePattern == nullptr || !m_ValuePattern->IsMatchAvailable() ||
        group >= m_ValuePattern->CaptureBuffers() || span >= m_ValuePattern->CaptureSpans(group)) {
        return std::string_view();
    }
    return m_ValuePattern->GetCapture(group, span).view();
}

std::size_t SdpScanner::CaptureSpans(std::size_t group) const {
    if (m_bHandCaptures) {
        return m_LineCaptures.Spans(group);
    }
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
