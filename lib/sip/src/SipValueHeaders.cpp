#include "zor/sip/SipValueHeaders.h"

#include "zor/base/StringUtils.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

using zor::sip::LineScanner;

// --- Call-ID, CSeq ---

void SipHdrCallID::ResetContents() {
    m_CallID = SipCallID();
}
void SipHdrCallID::ScanContents(LineScanner& scanner) {
    m_CallID.Scan(scanner);
}
void SipHdrCallID::PrintContents(SipPrinter& printer) const {
    m_CallID.Print(printer);
}

void SipHdrCSeq::ResetContents() {
    m_CSeq = SipCSeq();
    m_Method = SipMethod();
}

void SipHdrCSeq::ScanContents(LineScanner& scanner) {
    m_CSeq.Scan(scanner);
    m_Method.Scan(scanner, true);
}

void SipHdrCSeq::PrintContents(SipPrinter& printer) const {
    m_CSeq.Print(printer);
    printer << " ";
    m_Method.Print(printer);
}

const SipHdrCSeq* CSeqOf(const SipHeader::HeaderVector& headers) {
    return static_cast<const SipHdrCSeq*>(SipHeader::Find(SipHeader::HDR_CSEQ, headers));
}

SipHdrCSeq* CSeqOf(SipHeader::HeaderVector& headers) {
    return static_cast<SipHdrCSeq*>(SipHeader::Find(SipHeader::HDR_CSEQ, headers));
}

// --- numbers ---

void SipHdrContentLength::ScanContents(LineScanner& scanner) {
    m_nLength = scanner.nextInt();
}

void SipHdrContentLength::PrintContents(SipPrinter& printer) const {
    printer << static_cast<unsigned>(m_nLength);
}

void SipHdrMaxForwards::ScanContents(LineScanner& scanner) {
    m_nMaxForwards = scanner.nextInt();
}

void SipHdrMaxForwards::PrintContents(SipPrinter& printer) const {
    printer << static_cast<unsigned>(m_nMaxForwards);
}

// --- media type, disposition, identifiers ---

void SipHdrContentType::ResetContents() {
    m_MediaType = SipMediaType();
}
void SipHdrContentType::ScanContents(LineScanner& scanner) {
    m_MediaType.Scan(scanner);
}
void SipHdrContentType::PrintContents(SipPrinter& printer) const {
    m_MediaType.Print(printer);
}

void SipHdrContentDisposition::ResetContents() {
    m_Disposition.Reset();
}
void SipHdrContentDisposition::ScanContents(LineScanner& scanner) {
    m_Disposition.Scan(scanner);
}
void SipHdrContentDisposition::PrintContents(SipPrinter& printer) const {
    m_Disposition.Print(printer);
}

void SipHdrContentID::PrintContents(SipPrinter& printer) const {
    printer << "<" << m_sId << ">";
}

SipHdrGeolocation::SipHdrGeolocation(const std::string& id) : m_sId(id), m_sLocation("cid:" + id) {}

void SipHdrGeolocation::ResetContents() {
    m_sId.clear();
    m_sLocation.clear();
}

void SipHdrGeolocation::PrintContents(SipPrinter& printer) const {
    printer << "<" << m_sLocation << ">;"
            << "inserted-by=\"" << m_sId << "\"";
}

// --- Expires, Min-Expires, Event ---

void SipHdrExpires::ResetContents() {
    m_Expires = SipExpires();
}
void SipHdrExpires::ScanContents(LineScanner& scanner) {
    m_Expires.Scan(scanner);
}
void SipHdrExpires::PrintContents(SipPrinter& printer) const {
    m_Expires.Print(printer);
}

void SipHdrEvent::ResetContents() {
    m_Event = zor::sip::EventPackage();
}
void SipHdrEvent::ScanContents(LineScanner& scanner) {
    m_Event.Scan(scanner);
}
void SipHdrEvent::PrintContents(SipPrinter& printer) const {
    m_Event.Print(printer);
}

// --- Subscription-State ---

void SipHdrSubscriptionState::ResetContents() {
    m_sState.clear();
    m_nExpires = 0;
    m_nRetryAfter = 0;
    m_sReason.clear();
}

void SipHdrSubscriptionState::ScanContents(LineScanner& scanner) {
    m_sState = scanner.nextToken().ToString();
    while (scanner.match(";")) {
        const std::string name = zor::base::toLower(scanner.nextToken().ToString());
        scanner.skip("=");
        if (name == "expires") {
            m_nExpires = static_cast<std::int32_t>(scanner.nextInt());
        } else if (name == "retry-after") {
            m_nRetryAfter = static_cast<std::int32_t>(scanner.nextInt());
        } else if (name == "reason") {
            m_sReason = scanner.nextToken().ToString();
        } else if (!scanner.matchQuotedString()) {
            scanner.nextToken();  // a parameter nobody uses: read and dropped
        }
    }
}

void SipHdrSubscriptionState::PrintContents(SipPrinter& printer) const {
    printer << m_sState;
    if (m_nExpires != 0) {
        // As read: an unsigned count of seconds.
        printer << ";expires=" << static_cast<unsigned>(m_nExpires);
    }
    if (!m_sReason.empty()) {
        printer << ";reason=" << m_sReason;
    }
    if (m_nRetryAfter > 0) {
        printer << ";retry-after=" << static_cast<int>(m_nRetryAfter);
    }
}

// --- Timestamp ---

void SipHdrTimestamp::ResetContents() {
    m_Time = SipTimestamp();
    m_Delay = SipTimestamp();
}

void SipHdrTimestamp::ScanContents(LineScanner& scanner) {
    m_Time.Scan(scanner);
    m_Delay.Match(scanner);
}

void SipHdrTimestamp::PrintContents(SipPrinter& printer) const {
    m_Time.Print(printer);
    if (!m_Delay.m_sText.empty()) {
        printer << " ";
        m_Delay.Print(printer);
    }
}

// --- Warning ---

void SipHdrWarning::ResetContents() {
    m_WarnCode = SipWarnCode();
    m_Agent = SipHost();
}

void SipHdrWarning::ScanContents(LineScanner& scanner) {
    m_WarnCode.Scan(scanner);
    m_Agent.Scan(scanner);
    m_WarnCode.SetText(SipUtils::Unquote(scanner.nextQuotedString().ToString()));
}

void SipHdrWarning::PrintContents(SipPrinter& printer) const {
    printer << static_cast<unsigned>(m_WarnCode.GetCode()) << " ";
    m_Agent.Print(printer);
    printer << " " << SipUtils::Quote(m_WarnCode.GetText());
}

// --- Subject ---

void SipHdrSubject::ScanContents(LineScanner& scanner) {
    m_sSubject = scanner.nextText().ToString();
}

void SipHdrSubject::PrintContents(SipPrinter& printer) const {
    printer << m_sSubject;
}

// --- Priority ---

namespace {
const char* const kPriorityWords[] = {"non-urgent", "normal", "urgent", "emergency"};
}

void SipHdrPriority::ScanContents(LineScanner& scanner) {
    for (int p = NON_URGENT; p <= EMERGENCY; ++p) {
        if (scanner.match(kPriorityWords[p], true)) {
            m_nPriority = static_cast<Priority>(p);
            return;
        }
    }
}

void SipHdrPriority::PrintContents(SipPrinter& printer) const {
    const int p = m_nPriority;
    printer << kPriorityWords[p >= NON_URGENT && p <= EMERGENCY ? p : NORMAL];
}

// --- Refer-Sub ---

void SipHdrReferSub::ResetContents() {
    m_bFlag = false;
    m_Params.clear();
}

void SipHdrReferSub::ScanContents(LineScanner& scanner) {
    if (scanner.match("true", true)) {
        m_bFlag = true;
    } else if (scanner.match("false", true)) {
        m_bFlag = false;
    }
    while (scanner.match(";")) {
        SipGenericParam param;
        param.Scan(scanner);
        m_Params.push_back(std::move(param));
    }
}

void SipHdrReferSub::PrintContents(SipPrinter& printer) const {
    printer << (m_bFlag ? "true" : "false");
    for (const auto& p : m_Params) {
        printer << ";";
        p.Print(printer);
    }
}

bool SipHdrReferSub::operator==(const SipHdrReferSub& other) const {
    return m_bFlag == other.m_bFlag && m_Params == other.m_Params;
}
