/*
 * Reads and prints the c=, b= and t=/r= lines of an SDP body, plus numbers that are kept as text.
 * The Match functions take lines from the scanner and return a new object, or null when nothing
 * usable was found; b= and r= lines are consumed in a loop, so one object can stand for several
 * lines.
 */
#include "zor/sip/SdpValues.h"
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string_view>

#include "SdpAttributeReading.h"
#include "SdpLineMatchers.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"

namespace zor::sip {

zor::net::inet_address ToInetAddress(const std::string& text) {
    // Text that is not an IP literal becomes the wildcard address, so callers cannot tell a parse
    // failure from a wildcard.
    return detail::ParseIpLiteral(text).value_or(zor::net::inet_address::default_any());
}

SdpConnectionInfo* SdpConnectionInfo::Match(SdpScanner& scanner) {
    if (!scanner.MatchLine('c', detail::kConnectionPattern)) {
        return nullptr;
    }
    // The IP4/IP6 token is not trusted: the address text decides the family.
    const std::optional<zor::net::inet_address> address =
        detail::ParseIpLiteral(scanner.Capture(1));
    if (address) {
        return new SdpConnectionInfo(*address);
    }
    return nullptr;
}

void SdpConnectionInfo::Print(SipPrinter& printer) const {
    printer << "c=";
    PrintContents(printer);
    printer << SipPrinter::EndOfLine();
}

void SdpConnectionInfo::PrintContents(SipPrinter& printer) const {
    printer << (m_Address.is_v6() ? "IN IP6 " : "IN IP4 ") << m_Address.to_address_string();
}

const char* SdpBandwidthInfo::ModifierText(int modifier) {
    switch (modifier) {
        case CT:
            return "CT";
        case AS:
            return "AS";
        case TIAS:
            return "TIAS";
        default:
            return "";
    }
}

// Reduces a run of b= lines to one value. The first AS line wins for good; until one appears, each
// later usable line replaces the earlier. CT:1000, AS:512, TIAS:300000 therefore gives AS:512,
// while TIAS:300000, CT:1000 gives CT:1000. Lines that are skipped are still consumed, and null
// comes back if none was usable.
SdpBandwidthInfo* SdpBandwidthInfo::Match(SdpScanner& scanner) {
    SdpBandwidthInfo* info = nullptr;
    while (scanner.MatchLine('b', detail::kBandwidthPattern)) {
        const std::string_view token = scanner.CaptureView(0);
        const std::string_view head = token.substr(0, 4);
        int modifier = 0;
        if (head == "TIAS") {
            modifier = TIAS;
        } else if (head == "CT") {
            modifier = CT;
        } else if (head == "AS") {
            modifier = AS;
        } else {
            continue;
        }
        const std::optional<std::uint32_t> number =
            zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(1));
        if (!number) {
            // Beyond 32 bits: dropped as a line of an unknown modifier is.
            continue;
        }
        if (info == nullptr) {
            info = new SdpBandwidthInfo(modifier, *number);
        } else if (info->m_nModifier != AS) {
            info->m_nModifier = modifier;
            info->m_nValue = *number;
        }
    }
    return info;
}

void SdpBandwidthInfo::Print(SipPrinter& printer) const {
    printer << "b=" << ModifierText(m_nModifier) << ":" << static_cast<unsigned int>(m_nValue)
            << SipPrinter::EndOfLine();
}

SdpTime* SdpTime::Match(SdpScanner& scanner) {
    if (!scanner.MatchLine('t', detail::kTimePattern)) {
        return nullptr;
    }
    auto* time = new SdpTime(scanner.Capture(0), scanner.Capture(1));
    // The r= lines belong to the t= line just read, so they are collected here, unparsed and in
    // their order, and Print writes them back after it.
    while (scanner.MatchLine('r', nullptr)) {
        time->AddRepeatTime(scanner.GetValueText());
    }
    return time;
}

void SdpTime::Print(SipPrinter& printer) const {
    printer << "t=" << m_sStart << " " << m_sStop << SipPrinter::EndOfLine();
    for (const std::string& repeat : m_RepeatTimes) {
        printer << "r=" << repeat << SipPrinter::EndOfLine();
    }
}

SdpNumericString& SdpNumericString::operator=(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminator.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, value);
    m_sText = buffer;
    return *this;
}

// Reads the leading digits and stops at the first other character: "12ab" gives 12 and an empty
// text gives 0. Values beyond 64 bits wrap around. The text itself is untouched, so Print keeps
// leading zeros.
std::uint64_t SdpNumericString::GetNumericValue() const {
    std::uint64_t value = 0;
    for (char c : m_sText) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10u + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

void SdpNumericString::Print(SipPrinter& printer) const {
    printer << m_sText;
}

}  // namespace zor::sip
