#include "zor/sip/SdpFloorControlAttributes.h"

#include "SdpAttributeReading.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"

namespace zor::sip {

using detail::ReadDecimal32;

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

// An optional minus, then digits up to the first other character.
std::int32_t ReadSigned32(const std::string& text) {
    if (!text.empty() && text[0] == '-') {
        return static_cast<std::int32_t>(0u - ReadDecimal32(std::string_view(text).substr(1)));
    }
    return static_cast<std::int32_t>(ReadDecimal32(text));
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
    return new SdpConfId(ReadDecimal32(scanner.Capture(0)));
}

void SdpConfId::Print(SipPrinter& printer) const {
    printer << "a=confid:" << m_nId << SipPrinter::EndOfLine();
}

SdpUserId* SdpUserId::Scan(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', kUserIdPattern)) {
        return nullptr;
    }
    return new SdpUserId(ReadDecimal32(scanner.Capture(0)));
}

void SdpUserId::Print(SipPrinter& printer) const {
    printer << "a=userid:" << m_nId << SipPrinter::EndOfLine();
}

SdpFloorId* SdpFloorId::Scan(SdpScanner& scanner) {
    if (scanner.MatchLine('a', kFloorIdPattern)) {
        return new SdpFloorId(ReadSigned32(scanner.Capture(0)));
    }
    if (scanner.MatchLine('a', kFloorIdStreamPattern)) {
        return new SdpFloorId(ReadSigned32(scanner.Capture(0)), scanner.Capture(1));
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
