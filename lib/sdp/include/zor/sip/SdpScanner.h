#pragma once

#include <cstddef>
#include <string>

#include "zor/base/RegExp.h"
#include "zor/sip/SdpScannerData.h"

namespace zor::sip {

// Reads an SDP body line by line for the SDP readers. Each reader offers
// itself the current line with MatchLine (or ScanLine when the line must be
// there); a line not taken stays current for the next reader.
class SdpScanner : public SdpScannerData {
public:
    explicit SdpScanner(std::string text);
    SdpScanner(const SdpScanner&) = delete;
    SdpScanner& operator=(const SdpScanner&) = delete;

    // Reads the next line. A text that is no line ends the readable text; a
    // final line without CR LF or LF still counts as a line.
    void FetchLine();

    // True, and the line consumed, when the current line has letter `type`
    // and `pattern` (when given) matches its whole value. The captures are
    // then in GetValuePattern().
    bool MatchLine(char type, const char* pattern = nullptr);
    // As MatchLine for a line that must be present: throws
    // SipParsingException (SdpEndOfMessage when nothing could be read,
    // SdpUnexpectedLine otherwise).
    void ScanLine(char type, const char* pattern = nullptr);

    // '?' when no line could be read.
    char GetLineType() const { return m_cLineType; }
    bool IsConsumed() const { return m_bConsumed; }
    const zor::base::SubString& GetValue() const { return m_Value; }
    std::string GetValueText() const { return m_Value.ToString(); }
    const std::string& GetText() const { return m_sText; }
    // Characters not yet read.
    std::size_t GetRemaining() const { return m_nRemaining; }

    // The pattern of the last MatchLine; after a match it holds the captures.
    const zor::base::RegExp& GetValuePattern() const { return m_ValuePattern; }
    // Text of one occurrence of a capture of the last match; empty when the
    // group took no part.
    std::string Capture(std::size_t group, std::size_t span = 0) const;
    std::size_t CaptureSpans(std::size_t group) const;

    char GetSdpLineType() const override { return m_cLineType; }
    const char* GetSdpLineText() const override;
    const char* GetSdpPattern() const override;

private:
    bool Offer(char type, const char* pattern);

    std::string m_sText;
    std::size_t m_nPosition = 0;
    std::size_t m_nRemaining = 0;
    zor::base::RegExp m_LinePattern;
    zor::base::RegExp m_LastLinePattern;
    bool m_bConsumed = true;
    char m_cLineType = '?';
    zor::base::SubString m_Value;
    zor::base::RegExp m_ValuePattern;
    std::string m_sLastPattern;
    mutable std::string m_sLineText;
};

}  // namespace zor::sip
