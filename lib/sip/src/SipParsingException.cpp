#include "zor/sip/SipParsingException.h"

#include <cstdio>

#include "zor/sip/InputScanner.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SdpScannerData.h"

const char* const SipParsingException::m_sDescriptions[SipParsingException::kTypeCount] = {
    "Incorrect End Of Line sequence",
    "End of message while parsing headers",
    "End of message while parsing payload",
    "Garbage after message",
    "Multiple SIP messages per datagram",
    "Expected sequence not found",
    "Token expected",
    "Word expected",
    "Quoted string expected",
    "Integer expected",
    "Unterminated quoted string",
    "Unterminated comment",
    "Positive port value expected",
    "End of message encountered while parsing SDP",
    "Unexpected SDP line encountered",
    "Unsupported SDP media type",
    "",
    "Unsupported SIP method",
    "Unsupported protocol",
    "Unsupported SIP version",
    "Unsupported transport protocol",
    "Unsupported user type",
    "Hostname or address expected",
    "Q value expected",
    "Time zone expected",
    "Month expected",
    "Time expected",
    "Unsupported media type",
    "Timestamp expected",
    "Incorrect status code",
    "Warning code expected",
    "URI expected",
    "URL-embedder SIP header expected",
    "The value of a generic parameter expected",
    "Contact address expected",
    "Malformed request line",
    "Malformed header line",
    "Multiple headers of this type not allowed",
    "Missing content type",
    "Unsupported content type",
};

const char* SipParsingException::DescriptionOf(int type) {
    return type >= 0 && type < kTypeCount ? m_sDescriptions[type] : "";
}

SipParsingException::SipParsingException(ExceptionType type, const zor::sip::InputScanner& stream)
    : SipException(DescriptionOf(type), type), m_nType(type), m_nSource(FromStream) {
    SetStreamData(&stream);
}

SipParsingException::SipParsingException(ExceptionType type, const zor::sip::LineScanner& line)
    : SipException(DescriptionOf(type), type), m_nType(type), m_nSource(FromLine) {
    SetStreamData(line.GetOwner());
    SetHeaderData(line);
}

SipParsingException::SipParsingException(ExceptionType type, const zor::sip::SdpScannerData& sdp)
    : SipException(DescriptionOf(type), type), m_nType(type), m_nSource(FromSdp) {
    SetSDPData(sdp);
}

void SipParsingException::SetStreamData(const zor::sip::InputScanner* stream) {
    if (stream == nullptr) {
        m_nStreamMode = 0;
        m_nLineNumber = 0;
        m_sText.clear();
        m_nBufferedSize = 0;
        return;
    }
    m_nStreamMode = stream->m_nMode;
    m_nLineNumber = stream->GetLineCount();
    m_sText = stream->GetLine();
    m_nBufferedSize = stream->get_buffer_size();
}

void SipParsingException::SetHeaderData(const zor::sip::LineScanner& line) {
    m_sText = line.GetLine();
    m_nColumn = static_cast<int>(line.GetPosition());
    m_sPattern = line.GetPattern();
}

void SipParsingException::SetSDPData(const zor::sip::SdpScannerData& sdp) {
    m_cSdpLineType = sdp.GetSdpLineType();
    const char* text = sdp.GetSdpLineText();
    m_sText = text ? text : "";
    const char* pattern = sdp.GetSdpPattern();
    m_sPattern = pattern ? pattern : "";
}

void SipParsingException::Print() const {
    const long code = static_cast<long>(GetCode());
    switch (m_nSource) {
        case FromStream:
            if (m_nStreamMode == 0 || m_nStreamMode == 1) {
                std::printf("SIP input: in line %d, exception %ld: %s\n", m_nLineNumber, code,
                            GetDescription());
                std::printf("%s\n", m_sText.c_str());
            } else if (m_nStreamMode == 2) {
                std::printf("SIP payload: exception %ld: %s\n", code, GetDescription());
                std::printf("Payload length: %d\n", static_cast<int>(m_nBufferedSize));
            }
            break;
        case FromLine:
            std::printf("SIP input: in line %d, exception %ld: %s\n", m_nLineNumber, code,
                        GetDescription());
            std::printf("%s\n", m_sText.c_str());
            std::printf("%*.*s^\n", m_nColumn, m_nColumn, "");
            std::printf("Regexp: <%s>\n", GetPattern());
            break;
        case FromSdp:
            std::printf("SDP: exception %ld: %s\n", code, GetDescription());
            std::printf("%c=%s\n", m_cSdpLineType, m_sText.c_str());
            std::printf("Regexp: <%s>\n", GetPattern());
            break;
    }
    std::fflush(stdout);
}
