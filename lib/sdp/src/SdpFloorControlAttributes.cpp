#include "zor/sip/SdpFloorControlAttributes.h"

#include <optional>
#include <string_view>

#include "SdpAttributeReading.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"

namespace zor::sip {

namespace {

constexpr const char* kSessionIdPattern = "x-applicationsharing-session-id:([a-zA-Z0-9\\-]+)";
constexpr const char* kRolePattern = "x-applicationsharing-role:(sharer|viewer)";
constexpr const char* kMediaTypePattern = "x-applicationsharing-media-type:(rdp|$)";
constexpr const char* kFloorCtrlPattern = "floorctrl:([a-zA-Z\\-]+)";
constexpr const char* kConfIdPattern = "confid:(\\d+)";
constexpr const char* kUserIdPattern = "userid:(\\d+)";
constexpr const char* kFloorIdPattern = "floorid:([0-9\\-]+)";
constexpr const char* kFloorIdStreamPattern = "floorid:([0-9\\-]+) m-stream:([0-9a-zA-Z/\\-\\+]+)";
constexpr const char* kLabelPattern = "label:([0-9a-zA-Z/\\-\\+]+)";

const char* const kFloorCtrlRoles[] = {"c-only", "s-only", "c-s"};

// An optional minus, then digits up to the first other character (0
// without any); nothing beyond 32 bits.
std::optional<std::int32_t> ReadFloorId(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = detail::LeadingDigits(text.substr(negative ? 1 : 0));
    if (digits.empty()) {
        return 0;
    }
    return detail::ReadSigned<std::int32_t>(negative, digits);
}

}  // namespace

SdpAppSharingSessionID* SdpAppSharingSessionID::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kSessionIdPattern)) {
        return nullptr;
    }
    return new SdpAppSharingSessionID(scanner.Capture(0));
}

const char* const SdpAppSharingRole::SharingRoles[2] = {"sharer", "viewer"};

SdpAppSharingRole* SdpAppSharingRole::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kRolePattern)) {
        return nullptr;
    }
    return new SdpAppSharingRole(scanner.Capture(0) == SharingRoles[VIEWER] ? VIEWER : SHARER);
}

void SdpAppSharingRole::Print(SipPrinter& printer) const {
    if (m_nRole < SHARER || m_nRole > VIEWER) {
        return;
    }
    printer << "a=x-applicationsharing-role:" << SharingRoles[m_nRole] << SipPrinter::EndOfLine();
}

const char* const SdpAppSharingMediaType::SharingMediaTypes[2] = {"", "rdp"};

SdpAppSharingMediaType* SdpAppSharingMediaType::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kMediaTypePattern)) {
        return nullptr;
    }
    return new SdpAppSharingMediaType(scanner.Capture(0) == SharingMediaTypes[RDP] ? RDP : EMPTY);
}

void SdpAppSharingMediaType::Print(SipPrinter& printer) const {
    if (m_nMediaType < EMPTY || m_nMediaType > RDP) {
        return;
    }
    printer << "a=x-applicationsharing-media-type:" << SharingMediaTypes[m_nMediaType]
            << SipPrinter::EndOfLine();
}

const char* SdpFloorCtrl::RoleName(int role) {
    return role >= C_ONLY && role <= C_S ? kFloorCtrlRoles[role - 1] : nullptr;
}

SdpFloorCtrl* SdpFloorCtrl::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kFloorCtrlPattern)) {
        return nullptr;
    }
    // Told apart by the first four characters, as peers write "c-only"
    // and "s-only" with varying tails.
    const std::string role = scanner.Capture(0);
    if (role.compare(0, 4, "c-on") == 0) {
        return new SdpFloorCtrl(C_ONLY);
    }
    if (role.compare(0, 4, "s-on") == 0) {
        return new SdpFloorCtrl(S_ONLY);
    }
    return new SdpFloorCtrl(role == "c-s" ? C_S : NONE);
}

void SdpFloorCtrl::Print(SipPrinter& printer) const {
    if (const char* name = RoleName(m_nRole)) {
        printer << "a=floorctrl:" << name << SipPrinter::EndOfLine();
    }
}

SdpConfId* SdpConfId::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kConfIdPattern)) {
        return nullptr;
    }
    const auto id = zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(0));
    return id ? new SdpConfId(*id) : nullptr;
}

void SdpConfId::Print(SipPrinter& printer) const {
    printer << "a=confid:" << m_nId << SipPrinter::EndOfLine();
}

SdpUserId* SdpUserId::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kUserIdPattern)) {
        return nullptr;
    }
    const auto id = zor::base::ReadDecimal<std::uint32_t>(scanner.CaptureView(0));
    return id ? new SdpUserId(*id) : nullptr;
}

void SdpUserId::Print(SipPrinter& printer) const {
    printer << "a=userid:" << m_nId << SipPrinter::EndOfLine();
}

SdpFloorId* SdpFloorId::Scan(SdpScanner& scanner) {
    if (scanner.MatchLine('a', kFloorIdPattern)) {
        const std::optional<std::int32_t> id = ReadFloorId(scanner.CaptureView(0));
        return id ? new SdpFloorId(*id) : nullptr;
    }
    if (scanner.MatchLine('a', kFloorIdStreamPattern)) {
        const std::optional<std::int32_t> id = ReadFloorId(scanner.CaptureView(0));
        return id ? new SdpFloorId(*id, scanner.Capture(1)) : nullptr;
    }
    return nullptr;
}

void SdpFloorId::Print(SipPrinter& printer) const {
    printer << "a=floorid:" << static_cast<int>(m_nId);
    if (!m_sLabel.empty()) {
        printer << " m-stream:" << m_sLabel;
    }
    printer << SipPrinter::EndOfLine();
}

SdpLabel* SdpLabel::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kLabelPattern)) {
        return nullptr;
    }
    return new SdpLabel(scanner.Capture(0));
}

}  // namespace zor::sip
