/*
 * Builds SIP responses, either from a request being answered or from a received status line, and
 * prints them. The answering constructor clones the headers that tie the response to its request,
 * in their original order, which keeps the Via and Record-Route sequences intact. Match reads the
 * status line alone and adds no headers.
 */
#include "zor/sip/SipResponse.h"

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipRequest.h"

SipResponse::SipResponse() : m_Protocol(SipProtocol::Sip20()), m_Status(200) {}

// The request must not be null, since its headers are read at once.
SipResponse::SipResponse(const SipStatusCode& status, const std::shared_ptr<SipRequest>& request,
                         const SipToken& toTag)
    : m_Protocol(SipProtocol::Sip20()), m_Status(status) {
    for (const auto& header : request->m_Headers) {
        switch (header->GetType()) {
            case SipHeader::HDR_FROM:
            case SipHeader::HDR_CALL_ID:
            case SipHeader::HDR_CSEQ:
            case SipHeader::HDR_RECORD_ROUTE:
            case SipHeader::HDR_VIA:
                m_Headers.emplace_back(header->Clone());
                break;
            case SipHeader::HDR_TO: {
                auto* to = static_cast<SipHdrTo*>(header->Clone());
                // A tag already present identifies an existing dialog and is kept; toTag fills in
                // only a missing one. The change is made on the clone, so the request's own header
                // stays untouched.
                if (to->m_Address.m_Tag.empty()) {
                    to->m_Address.m_Tag = toTag;
                }
                m_Headers.emplace_back(to);
                break;
            }
            default:
                break;
        }
    }
    const SipMethod::Method method = request->GetMethod().GetMethod();
    if (method == SipMethod::INVITE || method == SipMethod::OPTIONS ||
        method == SipMethod::EXTENSION) {
        m_Headers.emplace_back(SipHdrAllow::GetSupportedMethodsHdr());
    }
    AddCommonHeaders();
}

SipResponse::~SipResponse() = default;

void SipResponse::AddCommonHeaders() {
    m_Headers.emplace_back(SipHdrUserAgent::Me());
}

SipResponse* SipResponse::Match(zor::sip::LineScanner& scanner) {
    scanner.m_bAutoSkipLWS = false;
    // The space after the three digits is required even when no reason follows. The digits are not
    // range-checked here: "SIP/2.0 700 x" passes this test, and m_Status.Scan then throws.
    if (!scanner.doMatch("[[:sip-token:]]+/[[:sip-token:]]+ \\d\\d\\d ", false, false)) {
        return nullptr;
    }
    std::unique_ptr<SipResponse> response(new SipResponse());
    response->m_Protocol.Scan(scanner, false);
    scanner.skip(" ");
    // Scan also sets the default phrase for the code, so the received reason has to be stored
    // after it.
    response->m_Status.Scan(scanner);
    scanner.skip(" ");
    // The rest of the line, possibly empty, is the reason phrase.
    response->m_Status.SetReason(scanner.GetRest().ToString());
    scanner.SetPosition(scanner.GetLine().size());
    return response.release();
}

void SipResponse::Print(SipPrinter& printer, bool compact) {
    m_Protocol.Print(printer);
    printer << " ";
    m_Status.Print(printer);
    printer << SipPrinter::EndOfLine();
    PrintPayload(printer, compact);
}

void SipResponse::Normalize() {
    NormalizeHeaders();
}
