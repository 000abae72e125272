#pragma once

// A header list with one typed body: every message, and every body part of a
// multipart message.

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipHeader.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPayload.h"

class SipPrinter;

namespace zor::sip {
class InputScanner;
class LineScanner;
}  // namespace zor::sip

class SipMessagePart {
public:
    SipMessagePart();
    // Clones of the source's headers and payload; the exception list is not
    // copied.
    SipMessagePart(const SipMessagePart& other);
    SipMessagePart& operator=(const SipMessagePart&) = delete;
    virtual ~SipMessagePart();

    // A plain part made with the copy constructor; the caller owns it. A
    // message does not override it, so cloning a message copies only its
    // headers and body.
    virtual SipMessagePart* Clone() const;
    // Headers, the empty line, then the body text unchanged.
    virtual void Print(SipPrinter& printer, bool compact);

    void RemoveAllHeaders(SipHeader::Type type);
    // Splits splittable list headers into one header per item, then sorts the
    // list stably by header type.
    void NormalizeHeaders();
    // Reads one unfolded header line and appends the header; throws
    // SipParsingException (36 text left after the value, 37 a second header of
    // a single kind).
    void ScanHeader(zor::sip::LineScanner& scanner);
    void PrintHeaders(SipPrinter& printer, bool compact) const;
    std::string ToString();

    // Types the body by the part's Content-Type; throws SipParsingException
    // (39 for a missing or unsupported type; the SDP parser's own kinds). The
    // scanner only gives the position of a raised exception and may be null.
    void SetPartPayloadData(std::string text, zor::sip::InputScanner* scanner);
    // Replaces Content-Length and Content-Type by ones made from the payload.
    void PreparePartPayload(bool withLength);

    // The header list, in the order read or appended; callers append directly.
    std::vector<std::shared_ptr<SipHeader>> m_Headers;
    // The body; empty when the part has none. Shared, never copied on hand-over.
    std::shared_ptr<SipPayload> m_pPayload;
    // The failures the framing met while reading this message.
    std::vector<SipParsingException> m_Exceptions;
};
