#include "zor/sip/SdpIceCandidate.h"

#include <charconv>
#include <cstring>
#include <string>

#include "SdpAttributeMaking.h"
#include "SdpAttributeReading.h"
#include "SdpLineMatchers.h"
#include "zor/base/Ascii.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

namespace zor::sip {

using detail::SplitWords;
using detail::SplitWordViews;

namespace {

// RFC 5245 section 15.2.
constexpr const char* kRemoteCandidatesPattern = "remote-candidates:([a-zA-Z0-9\\.: ]+) *$";

// A decimal number within [low, high]; nothing otherwise.
std::optional<std::uint32_t> ReadInRange(std::string_view text, std::uint32_t low,
                                         std::uint32_t high) {
    const std::optional<std::uint32_t> value = zor::base::ReadDecimal(text, high);
    if (!value || *value < low) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

int ToIceCandidateType(const char* text) {
    if (text == nullptr) {
        return ICE_CANDIDATE_NONE;
    }
    if (std::strcmp(text, "host") == 0) {
        return ICE_CANDIDATE_HOST;
    }
    if (std::strcmp(text, "srflx") == 0) {
        return ICE_CANDIDATE_SRFLX;
    }
    if (std::strcmp(text, "prflx") == 0) {
        return ICE_CANDIDATE_PRFLX;
    }
    if (std::strcmp(text, "relay") == 0) {
        return ICE_CANDIDATE_RELAY;
    }
    return ICE_CANDIDATE_NONE;
}

const char* IceCandidateTypeName(int type) {
    switch (type) {
        case ICE_CANDIDATE_HOST:
            return "host";
        case ICE_CANDIDATE_SRFLX:
            return "srflx";
        case ICE_CANDIDATE_PRFLX:
            return "prflx";
        case ICE_CANDIDATE_RELAY:
            return "relay";
        default:
            return "unknown";
    }
}

namespace {
template <class M>
typename M::template Ptr<SdpIceCandidate> ReadCandidate(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kCandidatePattern)) {
        return nullptr;
    }
    auto candidate = std::make_shared<IceCandidate>();
    const bool ipv6Line = scanner.CaptureView(0) == "x-candidate-ipv6";
    candidate->foundation = scanner.CaptureView(1);
    // Numbers beyond their fields (a priority of ten digits past 32 bits, a
    // port past 16) make the line malformed.
    const auto component = zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(2));
    const auto priority = zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(4));
    const auto port =
        zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(6), detail::kMaxPort);
    if (!component || !priority || !port) {
        return nullptr;
    }
    candidate->component = *component;
    candidate->transport = scanner.CaptureView(3);
    candidate->priority = *priority;
    candidate->address = scanner.CaptureView(5);
    candidate->port = *port;

    const bool hasRest = scanner.CaptureSpans(8) > 0;
    // Only the first four words after the type are looked at.
    std::string_view rest[4];
    const std::size_t words = hasRest ? SplitWordViews(scanner.CaptureView(8), rest, 4) : 0;

    // RFC 6544 section 4.5; only a tcptype right after the type is seen.
    if (hasRest && zor::base::ascii::EqualsIgnoreCase(candidate->transport, "TCP") && words >= 2 &&
        rest[0] == "tcptype") {
        if (zor::base::ascii::EqualsIgnoreCase(rest[1], "active")) {
            candidate->transport = "TCP-ACT";
        } else if (zor::base::ascii::EqualsIgnoreCase(rest[1], "passive")) {
            candidate->transport = "TCP-PASS";
        }
    }

    const std::string_view type = scanner.CaptureView(7);
    candidate->type = type == "host"    ? ICE_CANDIDATE_HOST
                      : type == "srflx" ? ICE_CANDIDATE_SRFLX
                      : type == "prflx" ? ICE_CANDIDATE_PRFLX
                      : type == "relay" ? ICE_CANDIDATE_RELAY
                                        : ICE_CANDIDATE_NONE;
    if (candidate->type == ICE_CANDIDATE_NONE) {
        return nullptr;
    }
    if (candidate->type != ICE_CANDIDATE_HOST) {
        // Derived candidates name their base: raddr and rport come first.
        if (words < 4 || rest[0] != "raddr" || rest[2] != "rport") {
            return nullptr;
        }
        const std::optional<std::uint32_t> port = ReadInRange(rest[3], 1, 65535);
        std::optional<zor::net::inet_address> related =
            detail::ParseIpLiteral(std::string(rest[1]));
        if (!port || !related) {
            return nullptr;
        }
        related->port(static_cast<std::uint16_t>(*port));
        candidate->relatedAddress = *related;
    }
    return M::template Make<SdpIceCandidate>(std::move(candidate), true, ipv6Line);
}
}  // namespace

SdpIceCandidate* SdpIceCandidate::Scan(SdpScanner& scanner) {
    return ReadCandidate<detail::MakeRaw>(scanner);
}

template <>
std::shared_ptr<SdpAttribute> detail::ScanShared<SdpIceCandidate>(SdpScanner& scanner) {
    return ReadCandidate<detail::MakeShared>(scanner);
}

void SdpIceCandidate::Print(SipPrinter& printer) const {
    if (!m_Candidate) {
        return;
    }
    const IceCandidate& c = *m_Candidate;
    // The line is put together here and written at once: an offer has
    // hundreds of candidates, and each write to the printer has its cost.
    std::string line;
    line.reserve(96 + c.foundation.size() + c.address.size());
    auto number = [&line](std::uint32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        line.append(digits, static_cast<std::size_t>(end - digits));
    };
    line +=
        (m_bIpv6Line && detail::IsIpv6Literal(c.address)) ? "a=x-candidate-ipv6:" : "a=candidate:";
    const bool udp = SipUtils::EqualIgnoreCase(c.transport, "UDP");
    const char* transport = c.transport.c_str();
    if (!m_bVerbatimTransport) {
        transport = udp ? "udp" : "tcp";
    }
    line += c.foundation;
    line += ' ';
    number(c.component);
    line += ' ';
    line += transport;
    line += ' ';
    number(c.priority);
    line += ' ';
    line += c.address;
    line += ' ';
    number(c.port);
    line += " typ ";
    line += IceCandidateTypeName(c.type);
    // A related address read from a line always has its port (1-65535), so
    // "raddr 0.0.0.0 rport 9" is written back and stays readable.
    if (c.type != ICE_CANDIDATE_HOST &&
        (c.relatedAddress.is_address_specified() || c.relatedAddress.is_port_specified())) {
        line += " raddr ";
        line += c.relatedAddress.to_address_string();
        line += " rport ";
        number(c.relatedAddress.port());
    }
    if (!m_bVerbatimTransport && !udp) {
        line += " tcptype ";
        line += SipUtils::EqualIgnoreCase(c.transport, "TCP-ACT") ? "active" : "passive";
    }
    printer << line << SipPrinter::EndOfLine();
}

SdpRemoteIceCandidates* SdpRemoteIceCandidates::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kRemoteCandidatesPattern)) {
        return nullptr;
    }
    const std::vector<std::string> words = SplitWords(scanner.Capture(0));
    if (words.size() % 3 != 0) {
        return nullptr;
    }
    auto attribute = std::make_unique<SdpRemoteIceCandidates>();
    for (std::size_t i = 0; i < words.size(); i += 3) {
        const std::optional<std::uint32_t> component = ReadInRange(words[i], 1, 256);
        const std::optional<std::uint32_t> port = ReadInRange(words[i + 2], 1, 65535);
        if (!component || !port) {
            return nullptr;
        }
        auto entry = std::make_shared<RemoteIceCandidate>();
        entry->component = *component;
        entry->address = words[i + 1];
        entry->port = *port;
        attribute->AddCandidate(entry);
    }
    return attribute.release();
}

void SdpRemoteIceCandidates::Print(SipPrinter& printer) const {
    if (m_Candidates.empty()) {
        return;
    }
    printer << "a=remote-candidates:";
    const char* separator = "";
    for (const auto& entry : m_Candidates) {
        if (entry) {
            printer << separator << entry->component << " " << entry->address << " " << entry->port;
            separator = " ";
        }
    }
    printer << SipPrinter::EndOfLine();
}

}  // namespace zor::sip
