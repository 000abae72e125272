#include "zor/sip/SdpScanner.h"

#include "zor/sip/SipParsingException.h"

namespace zor::sip {

namespace {
// A line: one word character, "=", a value without CR or LF, CRLF or LF.
constexpr const char* kLinePattern = "(\\w)=([^\\r\\n]*)(*\\r\\n|\\n)";
// The last line of a body may lack its line end.
constexpr const char* kLastLinePattern = "(\\w)=([^\\r\\n]*)";
}  // namespace

SdpScanner::SdpScanner(std::string text)
    : m_sText(std::move(text)),
      m_nRemaining(m_sText.size()),
      m_LinePattern(kLinePattern),
      m_LastLinePattern(kLastLinePattern),
      m_Value(m_sText, 0, 0),
      m_ValuePattern(static_cast<const char*>(nullptr)) {}

void SdpScanner::FetchLine() {
    const zor::base::SubString rest(m_sText, m_nPosition, m_nRemaining);
    zor::base::RegExp* line = nullptr;
    if (m_LinePattern.Match(rest)) {
        line = &m_LinePattern;
    } else if (m_LastLinePattern.Match(rest) &&
               m_LastLinePattern.GetMatch().length == m_nRemaining) {
        line = &m_LastLinePattern;
    }
    if (line != nullptr) {
        const zor::base::SubString value = line->GetCapture(1);
        const std::size_t length = line->GetMatch().length;
        m_cLineType = *line->GetCapture(0).data();
        m_Value = zor::base::SubString(m_sText, value.offset, value.length);
        m_nPosition += length;
        m_nRemaining -= length;
        m_bConsumed = false;
    } else {
        m_cLineType = '?';
        m_Value = zor::base::SubString(m_sText, m_nPosition, m_nRemaining);
        m_nPosition = m_sText.size();
        m_nRemaining = 0;
        m_bConsumed = true;
    }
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
    m_sLastPattern = pattern;
    m_ValuePattern = pattern;
    if (!m_ValuePattern.Match(m_Value) || m_ValuePattern.GetMatch().length != m_Value.length) {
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
    if (!m_ValuePattern.IsMatchAvailable() || group >= m_ValuePattern.CaptureBuffers() ||
        span >= m_ValuePattern.CaptureSpans(group)) {
        return std::string();
    }
    return m_ValuePattern.GetCapture(group, span).ToString();
}

std::size_t SdpScanner::CaptureSpans(std::size_t group) const {
    if (!m_ValuePattern.IsMatchAvailable() || group >= m_ValuePattern.CaptureBuffers()) {
        return 0;
    }
    return m_ValuePattern.CaptureSpans(group);
}

const char* SdpScanner::GetSdpLineText() const {
    m_sLineText = m_Value.ToString();
    return m_sLineText.c_str();
}

const char* SdpScanner::GetSdpPattern() const {
    return m_sLastPattern.c_str();
}

}  // namespace zor::sip
