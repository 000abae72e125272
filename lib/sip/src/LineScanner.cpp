#include "zor/sip/LineScanner.h"

#include <cstring>
#include <limits>

#include "zor/sip/SipParsingException.h"

namespace zor::sip {

namespace {

constexpr const char* kToken = "[[:sip-token:]]+";
// Token characters and the separators a SIP word may hold (RFC 3261 word).
constexpr const char* kWord = "[[:sip-token:]()<>:\\\\\"/\\[\\]?{}]+";
constexpr const char* kText = "(*[[:sip-text:]]| )*";
constexpr const char* kQuoted = "\"((*[[:sip-qdtext:]]|\\\\[[:sip-quoted-pair-second:]])*)\"";
constexpr const char* kInt = "[0-9]+";
constexpr const char* kOpen = "\\(";
constexpr const char* kClose = "\\)";
constexpr const char* kCommentText = "[^()\\\\]+|\\\\[[:sip-quoted-pair-second:]]";

}  // namespace

LineScanner::LineScanner(std::string&& line, InputScanner* owner)
    : m_pOwner(owner), m_sLine(std::move(line)), m_Pattern("") {}

LineScanner::LineScanner(const std::string& line, InputScanner* owner)
    : m_pOwner(owner), m_sLine(line), m_Pattern("") {}

void LineScanner::skipLWS() {
    if (m_nPosition < m_sLine.size() && m_sLine[m_nPosition] == ' ') {
        ++m_nPosition;
    }
}

void LineScanner::SetPosition(std::size_t position) {
    m_nPosition = position < m_sLine.size() ? position : m_sLine.size();
}

bool LineScanner::matchHere(const char* pattern, bool ignoreCase, bool consume) {
    // Reassigning the pattern is a cache lookup; a loop that reads with one
    // pattern skips even that.
    if (std::strcmp(m_Pattern.GetExp(), pattern ? pattern : "") != 0) {
        m_Pattern = pattern;
    }
    if (!m_Pattern.Match(GetRest(), ignoreCase)) {
        return false;
    }
    if (consume) {
        m_nPosition += m_Pattern.GetMatch().length;
    }
    return true;
}

void LineScanner::fail(int type) const {
    throw SipParsingException(static_cast<SipParsingException::ExceptionType>(type), *this);
}

bool LineScanner::match(const char* pattern, bool ignoreCase, bool consume) {
    autoSkip();
    const bool matched = matchHere(pattern, ignoreCase, consume);
    autoSkip();
    return matched;
}

bool LineScanner::doMatch(const char* pattern, bool ignoreCase, bool consume) {
    return matchHere(pattern, ignoreCase, consume);
}

void LineScanner::skip(const char* pattern, bool ignoreCase) {
    if (!match(pattern, ignoreCase, true)) {
        fail(SipParsingException::ExpectedSequenceNotFound);
    }
}

zor::base::SubString LineScanner::nextToken() {
    if (!match(kToken)) {
        fail(SipParsingException::TokenExpected);
    }
    return m_Pattern.GetMatch();
}

bool LineScanner::matchToken() {
    return match(kToken);
}

zor::base::SubString LineScanner::nextWord() {
    if (!match(kWord)) {
        fail(SipParsingException::WordExpected);
    }
    return m_Pattern.GetMatch();
}

bool LineScanner::matchWord() {
    return match(kWord);
}

zor::base::SubString LineScanner::nextText() {
    if (!match(kText)) {
        // Only when the engine gave up; an empty run is still a result.
        return zor::base::SubString(m_sLine, m_nPosition, 0);
    }
    return m_Pattern.GetMatch();
}

zor::base::SubString LineScanner::nextQuotedString() {
    if (!match(kQuoted)) {
        fail(SipParsingException::QuotedStringExpected);
    }
    return m_Pattern.GetMatch();
}

bool LineScanner::matchQuotedString() {
    return match(kQuoted);
}

zor::base::SubString LineScanner::nextHugeQuotedString() {
    autoSkip();
    zor::base::SubString result(m_sLine, m_nPosition, 0);
    if (m_nPosition < m_sLine.size() && m_sLine[m_nPosition] == '"') {
        const std::size_t close = m_sLine.find('"', m_nPosition + 1);
        if (close != std::string::npos) {
            result.length = close + 1 - m_nPosition;
            m_nPosition = close + 1;
        }
    }
    autoSkip();
    return result;
}

bool LineScanner::matchInt(std::uint32_t& value) {
    autoSkip();
    const std::size_t start = m_nPosition;
    if (!matchHere(kInt, false, true)) {
        autoSkip();
        return false;
    }
    // Values above 2^32-1 are refused rather than wrapped.
    std::uint64_t v = 0;
    for (const char c : m_Pattern.GetMatch().view()) {
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > std::numeric_limits<std::uint32_t>::max()) {
            m_nPosition = start;
            return false;
        }
    }
    value = static_cast<std::uint32_t>(v);
    autoSkip();
    return true;
}

bool LineScanner::matchInt() {
    std::uint32_t ignored = 0;
    return matchInt(ignored);
}

std::uint32_t LineScanner::nextInt() {
    std::uint32_t value = 0;
    if (!matchInt(value)) {
        fail(SipParsingException::IntegerExpected);
    }
    return value;
}

bool LineScanner::matchComment() {
    if (!match(kOpen)) {
        return false;
    }
    int depth = 1;
    for (;;) {
        if (match(kCommentText)) {
            continue;
        }
        if (match(kOpen)) {
            ++depth;
            continue;
        }
        if (match(kClose)) {
            if (depth == 1) {
                return true;
            }
            --depth;
            continue;
        }
        fail(SipParsingException::UnterminatedComment);
    }
}

}  // namespace zor::sip
