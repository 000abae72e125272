/*
 * Builds, parses, prints and normalizes SIP requests. A request made from a method and URI starts
 * with the common headers, while Match fills in only the request line and leaves the headers
 * empty. The request owns its URI, which is cloned from the caller's or created by the scan, and
 * may have none, in which case IsValid is false.
 */
#include "zor/sip/SipRequest.h"

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipURL.h"

SipRequest::SipRequest() = default;

SipRequest::SipRequest(const SipMethod& method, const SipURLBase* uri)
    : m_Method(method), m_Protocol(SipProtocol::Sip20()) {
    if (uri != nullptr) {
        m_pRequestURI.reset(uri->Clone());
    }
    AddCommonHeaders();
    if (m_Method.GetMethod() == SipMethod::INVITE || m_Method.GetMethod() == SipMethod::SUBSCRIBE) {
        m_Headers.emplace_back(SipHdrAllow::GetSupportedMethodsHdr());
    }
}

SipRequest::~SipRequest() = default;

void SipRequest::AddCommonHeaders() {
    m_Headers.emplace_back(SipHdrUserAgent::Me());
    auto maxForwards = std::make_shared<SipHdrMaxForwards>();
    maxForwards->m_nMaxForwards = 70;
    m_Headers.push_back(std::move(maxForwards));
}

SipRequest* SipRequest::Match(zor::sip::LineScanner& scanner) {
    // The request line is separated by exact single spaces, so automatic skipping must be off
    // before the pattern is tried.
    scanner.m_bAutoSkipLWS = false;
    // Only tests the shape of the line; the scans below read it again from the start. A null
    // result means this is no request line, whereas a line that has the shape but bad parts
    // throws.
    if (!scanner.doMatch("[[:sip-token:]]+ [^ \t]+ [[:sip-token:]]+/[[:sip-token:]]+", false,
                         false)) {
        return nullptr;
    }
    std::unique_ptr<SipRequest> request(new SipRequest());
    request->m_Method.Scan(scanner, true);
    scanner.skip(" ");
    request->m_pRequestURI.reset(SipURLBase::Scan(scanner, true));
    scanner.skip(" ");
    request->m_Protocol.Scan(scanner, false);
    if (scanner.GetRemainingLength() != 0) {
        throw SipParsingException(SipParsingException::MalformedRequestLine, scanner);
    }
    return request.release();
}

void SipRequest::SetRequestURI(const SipURLBase& uri) {
    // The clone is made before the old URI is released, so passing this request's own URI works.
    m_pRequestURI.reset(uri.Clone());
}

void SipRequest::Print(SipPrinter& printer, bool compact) {
    m_Method.Print(printer);
    printer << " ";
    if (m_pRequestURI) {
        m_pRequestURI->Print(printer);
    }
    printer << " ";
    m_Protocol.Print(printer);
    printer << SipPrinter::EndOfLine();
    PrintPayload(printer, compact);
}

bool SipRequest::IsValid() const {
    return m_Method.GetMethod() != SipMethod::NONE && m_pRequestURI &&
           m_Protocol.m_nName != SipProtocol::NAME_NONE &&
           m_Protocol.m_nVersion != SipProtocol::VERSION_NONE && SipMessage::IsValid();
}

void SipRequest::Normalize() {
    // The cast is valid only after IsSipURL; URIs of other schemes stay as they are.
    if (m_pRequestURI && m_pRequestURI->IsSipURL()) {
        static_cast<SipURL&>(*m_pRequestURI).Normalize(SipURL::CONTEXT_REQUEST_URI);
    }
    NormalizeHeaders();
}

bool SipRequest::CanAddContactToResponse() const {
    return m_Method.GetMethod() != SipMethod::MESSAGE;
}
