#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zor/sip/SipException.h"

namespace zor::sip {
class InputScanner;
class LineScanner;
class SdpScannerData;
}  // namespace zor::sip

// The one failure of SIP and SDP text parsing: a numbered kind with its fixed
// description, and where it happened (stream, scanned line or SDP line).
class SipParsingException : public SipException {
public:
    // The kind is also the exception's code.
    enum ExceptionType : int {
        IncorrectEndOfLine = 0,
        EndOfMessageInHeaders = 1,
        EndOfMessageInPayload = 2,
        GarbageAfterMessage = 3,
        MultipleMessagesPerDatagram = 4,
        ExpectedSequenceNotFound = 5,
        TokenExpected = 6,
        WordExpected = 7,
        QuotedStringExpected = 8,
        IntegerExpected = 9,
        UnterminatedQuotedString = 10,
        UnterminatedComment = 11,
        PositivePortExpected = 12,
        SdpEndOfMessage = 13,
        SdpUnexpectedLine = 14,
        SdpUnsupportedMediaType = 15,
        Unused16 = 16,
        UnsupportedMethod = 17,
        UnsupportedProtocol = 18,
        UnsupportedVersion = 19,
        UnsupportedTransport = 20,
        UnsupportedUserType = 21,
        HostExpected = 22,
        QValueExpected = 23,
        TimeZoneExpected = 24,
        MonthExpected = 25,
        TimeExpected = 26,
        UnsupportedMediaType = 27,
        TimestampExpected = 28,
        IncorrectStatusCode = 29,
        IncorrectWarningCode = 30,
        URIExpected = 31,
        URLHeaderExpected = 32,
        GenericParamValueExpected = 33,
        ContactAddressExpected = 34,
        MalformedRequestLine = 35,
        MalformedHeaderLine = 36,
        MultipleHeadersNotAllowed = 37,
        MissingContentType = 38,
        UnsupportedContentType = 39,
    };
    static constexpr int kTypeCount = 40;

    // Where the exception was built from.
    enum Source : int { FromStream = 0, FromLine = 1, FromSdp = 2 };

    SipParsingException(ExceptionType type, const zor::sip::InputScanner& stream);
    SipParsingException(ExceptionType type, const zor::sip::LineScanner& line);
    SipParsingException(ExceptionType type, const zor::sip::SdpScannerData& sdp);
    SipParsingException(const SipParsingException&) = default;
    SipParsingException& operator=(const SipParsingException&) = default;

    zor::base::Exception* Clone() const override { return new SipParsingException(*this); }
    [[noreturn]] void Throw() const override { throw SipParsingException(*this); }

    // Overwrites the stream fields, or clears them for null.
    void SetStreamData(const zor::sip::InputScanner* stream);
    // Overwrites text, column and pattern.
    void SetHeaderData(const zor::sip::LineScanner& line);
    // Overwrites SDP line type, text and pattern.
    void SetSDPData(const zor::sip::SdpScannerData& sdp);

    // A diagnostic on standard output.
    void Print() const;

    ExceptionType GetType() const { return m_nType; }
    Source GetSource() const { return m_nSource; }
    int GetStreamMode() const { return m_nStreamMode; }
    int GetLineNumber() const { return m_nLineNumber; }
    const std::string& GetText() const { return m_sText; }
    std::size_t GetBufferedSize() const { return m_nBufferedSize; }
    int GetColumn() const { return m_nColumn; }
    // Empty text when no pattern was recorded.
    const char* GetPattern() const { return m_sPattern.c_str(); }
    char GetSdpLineType() const { return m_cSdpLineType; }

    // Description of a kind; "" outside the table.
    static const char* DescriptionOf(int type);

    static const char* const m_sDescriptions[kTypeCount];

private:
    ExceptionType m_nType;
    Source m_nSource;
    int m_nStreamMode = 0;
    int m_nLineNumber = 0;
    std::string m_sText;
    std::size_t m_nBufferedSize = 0;
    int m_nColumn = 0;
    // A copy: a pattern text may be built by the caller and gone by the time
    // the exception is looked at.
    std::string m_sPattern;
    char m_cSdpLineType = 0;
};
