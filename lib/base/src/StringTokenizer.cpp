#include "zor/base/StringTokenizer.h"

#include "zor/base/StringUtils.h"

namespace zor::base {

const char* const StringTokenizer::DEFAULT_DELIMS = " \t\n\r\f";

StringTokenizer::NoMoreTokensException::operator std::string() const {
    // The position prints with "%d", so npos reads -1.
    return "No more tokens in '" + m_Text + "' at position '" +
           stringprintf("%d", static_cast<int>(m_Position)) + " where delimiters are '" + m_Delims +
           "' and we are " + (m_ReturnDelims ? "" : "not") + " returning them";
}

StringTokenizer::StringTokenizer(const std::string& text, const char* delims, bool returnDelims)
    : m_Text(text), m_Delims(delims ? delims : ""), m_ReturnDelims(returnDelims), m_Pos(0) {
    if (!m_ReturnDelims) {
        m_Pos = m_Text.find_first_not_of(m_Delims);
    }
}

bool StringTokenizer::Advance(size_type& pos, std::string* token) const {
    const size_type n = m_Text.size();
    if (pos == npos || pos >= n) {
        return false;
    }
    size_type start = pos;
    if (m_ReturnDelims) {
        if (IsDelim(m_Text[pos])) {
            if (token) {
                token->assign(1, m_Text[pos]);
            }
            ++pos;
            return true;
        }
    } else {
        // Only after a change of delimiters or with a caller's own position
        // can the position stand on a delimiter here.
        while (start < n && IsDelim(m_Text[start])) {
            ++start;
        }
        if (start >= n) {
            return false;
        }
    }
    const size_type end = m_Delims.empty() ? npos : m_Text.find_first_of(m_Delims, start);
    if (end == npos) {
        if (token) {
            token->assign(m_Text, start, npos);
        }
        pos = npos;
        return true;
    }
    if (token) {
        token->assign(m_Text, start, end - start);
    }
    if (m_ReturnDelims) {
        pos = end;
    } else {
        pos = m_Text.find_first_not_of(m_Delims, end);
    }
    return true;
}

std::string StringTokenizer::nextToken(size_type& pos) const {
    std::string token;
    if (!Advance(pos, &token)) {
        throw NoMoreTokensException(m_Text, m_Delims, m_ReturnDelims, pos);
    }
    return token;
}

std::string StringTokenizer::nextToken() {
    return nextToken(m_Pos);
}

std::string StringTokenizer::nextToken(const std::string& delims) {
    m_Delims = delims;
    return nextToken();
}

void StringTokenizer::setDelimiters(const std::string& delims) {
    m_Delims = delims;
    if (m_ReturnDelims) {
        return;
    }
    if (m_Pos == npos || m_Pos >= m_Text.size()) {
        m_Pos = npos;
        return;
    }
    m_Pos = m_Text.find_first_not_of(m_Delims, m_Pos);
}

std::size_t StringTokenizer::countTokens() const {
    std::size_t count = 0;
    size_type pos = m_Pos;
    while (Advance(pos, nullptr)) {
        ++count;
    }
    return count;
}

bool StringTokenizer::isAtDelim(size_type pos) const {
    return pos < m_Text.size() && IsDelim(m_Text[pos]);
}

}  // namespace zor::base
