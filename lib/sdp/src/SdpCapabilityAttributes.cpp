#include "zor/sip/SdpCapabilityAttributes.h"

#include <optional>
#include <string_view>

#include "SdpAttributeReading.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"

namespace zor::sip {

namespace {

constexpr const char* kCsupPattern = "csup:([a-zA-Z0-9\\-]+)(,[a-zA-Z0-9\\-]+)*";
constexpr const char* kCreqPattern = "creq:([a-zA-Z0-9\\-]+)(,[a-zA-Z0-9\\-]+)*";
constexpr const char* kTcapPattern = "tcap:(\\d+)( [a-zA-Z/]+){1,}";
constexpr const char* kAcapPattern = "acap:(\\d+) (.+)";
constexpr const char* kPcfgPattern = "pcfg:(\\d+)( t=[^ ]+)?( a=[^ ]+)?";
constexpr const char* kAcfgPattern = "acfg:(\\d+)( t=[^ ]+)?( a=[^ ]+)?";

// The leading decimal digits; 0 when there are none, nothing beyond an int
// (the line is then malformed).
std::optional<int> Number(std::string_view text) {
    const std::string_view digits = detail::LeadingDigits(text);
    if (digits.empty()) {
        return 0;
    }
    return zor::base::ReadDecimal<int>(digits);
}

// The text of a " x=..." group after its three-character head; "" when the
// group took no part.
std::string AfterHead(const SdpScanner& scanner, std::size_t group) {
    return scanner.CaptureSpans(group) > 0 ? scanner.Capture(group).substr(3) : std::string();
}

}  // namespace

template <SdpAttribute::Type T>
bool SdpOptionTagAttribute<T>::ScanTags(SdpScanner& scanner, const char* pattern,
                                        SdpOptionTagAttribute& into) {
    if (!scanner.MatchLine('a', pattern)) {
        return false;
    }
    into.AddOptionalTag(scanner.Capture(0));
    for (std::size_t i = 0; i < scanner.CaptureSpans(1); ++i) {
        into.AddOptionalTag(scanner.Capture(1, i).substr(1));
    }
    return true;
}

template <SdpAttribute::Type T>
void SdpOptionTagAttribute<T>::Print(SipPrinter& printer) const {
    if (m_Tags.empty()) {
        return;
    }
    printer << "a=" << Name() << ":";
    for (std::size_t i = 0; i < m_Tags.size(); ++i) {
        if (i > 0) {
            printer << ",";
        }
        printer << m_Tags[i];
    }
    printer << SipPrinter::EndOfLine();
}

template class SdpOptionTagAttribute<SdpAttribute::CAPABILITY_SUPPORTED>;
template class SdpOptionTagAttribute<SdpAttribute::CAPABILITY_REQUIRED>;

SdpCapabilitySupported* SdpCapabilitySupported::Scan(SdpScanner& scanner) {
    auto attribute = std::make_unique<SdpCapabilitySupported>();
    return ScanTags(scanner, kCsupPattern, *attribute) ? attribute.release() : nullptr;
}

SdpCapabilityRequired* SdpCapabilityRequired::Scan(SdpScanner& scanner) {
    auto attribute = std::make_unique<SdpCapabilityRequired>();
    return ScanTags(scanner, kCreqPattern, *attribute) ? attribute.release() : nullptr;
}

SdpTransportCapability* SdpTransportCapability::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kTcapPattern)) {
        return nullptr;
    }
    const std::optional<int> number = Number(scanner.CaptureView(0));
    if (!number) {
        return nullptr;
    }
    auto attribute = std::make_unique<SdpTransportCapability>(*number);
    for (std::size_t i = 0; i < scanner.CaptureSpans(1); ++i) {
        const SdpTransportType type = ParseSDPTransportString(scanner.Capture(1, i).substr(1));
        if (type == SDP_TRANSPORT_UNKNOWN) {
            return nullptr;
        }
        attribute->AddTransport(type);
    }
    return attribute.release();
}

void SdpTransportCapability::Print(SipPrinter& printer) const {
    if (m_Transports.empty()) {
        return;
    }
    printer << "a=tcap:" << static_cast<unsigned int>(m_nNumber);
    for (SdpTransportType type : m_Transports) {
        printer << " " << ToString(type);
    }
    printer << SipPrinter::EndOfLine();
}

SdpAttributeCapability* SdpAttributeCapability::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kAcapPattern)) {
        return nullptr;
    }
    const std::optional<int> number = Number(scanner.CaptureView(0));
    if (!number) {
        return nullptr;
    }
    SdpScanner inner(scanner.Capture(1) + "\r\n");
    std::unique_ptr<SdpAttribute> attribute(SdpAttribute::Match(inner));
    return new SdpAttributeCapability(*number, std::move(attribute));
}

void SdpAttributeCapability::Print(SipPrinter& printer) const {
    if (!m_Attribute) {
        return;
    }
    printer << "a=acap:" << static_cast<unsigned int>(m_nNumber) << " ";
    m_Attribute->Print(printer);
}

SdpPotentialConfiguration* SdpPotentialConfiguration::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kPcfgPattern)) {
        return nullptr;
    }
    const std::optional<int> number = Number(scanner.CaptureView(0));
    if (!number) {
        return nullptr;
    }
    return new SdpPotentialConfiguration(*number, AfterHead(scanner, 1), AfterHead(scanner, 2));
}

void SdpPotentialConfiguration::Print(SipPrinter& printer) const {
    if (m_sTransports.empty() && m_sAttributes.empty()) {
        return;
    }
    printer << "a=pcfg:" << static_cast<unsigned int>(m_nNumber);
    if (!m_sTransports.empty()) {
        printer << " t=" << m_sTransports;
    }
    if (!m_sAttributes.empty()) {
        printer << " a=" << m_sAttributes;
    }
    printer << SipPrinter::EndOfLine();
}

SdpActualConfiguration* SdpActualConfiguration::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kAcfgPattern)) {
        return nullptr;
    }
    const std::optional<int> number = Number(scanner.CaptureView(0));
    const std::optional<int> transport = Number(AfterHead(scanner, 1));
    if (!number || !transport) {
        return nullptr;
    }
    return new SdpActualConfiguration(*number, *transport, AfterHead(scanner, 2));
}

void SdpActualConfiguration::Print(SipPrinter& printer) const {
    if (m_nTransport == 0 && m_sAttributes.empty()) {
        return;
    }
    printer << "a=acfg:" << static_cast<unsigned int>(m_nNumber);
    if (m_nTransport != 0) {
        printer << " t=" << static_cast<unsigned int>(m_nTransport);
    }
    if (!m_sAttributes.empty()) {
        printer << " a=" << m_sAttributes;
    }
    printer << SipPrinter::EndOfLine();
}

}  // namespace zor::sip
