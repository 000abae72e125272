#include "zor/sip/SipMediaType.h"

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

using zor::sip::LineScanner;

namespace {

struct TypeEntry {
    const char* pattern;
    const char* name;
    SipMediaType::Type code;
};

// In the order they are tried.
constexpr TypeEntry kTypes[] = {
    {"multipart", "multipart", SipMediaType::TYPE_MULTIPART},
    {"application", "application", SipMediaType::TYPE_APPLICATION},
    {"text", "text", SipMediaType::TYPE_TEXT},
    {"message", "message", SipMediaType::TYPE_MESSAGE},
    {"\\*", "*", SipMediaType::TYPE_ANY},
};

struct SubTypeEntry {
    const char* pattern;
    const char* name;
    SipMediaType::SubType code;
};

constexpr SubTypeEntry kSubTypes[] = {
    {"alternative", "alternative", SipMediaType::SUBTYPE_ALTERNATIVE},
    {"mixed", "mixed", SipMediaType::SUBTYPE_MIXED},
    {"sdp", "sdp", SipMediaType::SUBTYPE_SDP},
    {"media_control\\+xml", "media_control+xml", SipMediaType::SUBTYPE_MEDIA_CONTROL_XML},
    {"presentation_token_control\\+xml", "presentation_token_control+xml",
     SipMediaType::SUBTYPE_PRESENTATION_TOKEN_CONTROL_XML},
    {"zelvane_chat", "zelvane_chat", SipMediaType::SUBTYPE_ZELVANE_CHAT},
    {"pidf\\+xml", "pidf+xml", SipMediaType::SUBTYPE_PIDF_XML},
    {"csta\\+xml", "csta+xml", SipMediaType::SUBTYPE_CSTA_XML},
    {"msrtc-media-relay-auth\\+xml", "msrtc-media-relay-auth+xml",
     SipMediaType::SUBTYPE_MSRTC_MEDIA_RELAY_AUTH_XML},
    {"vnd-microsoft-roaming-provisioning-v2\\+xml", "vnd-microsoft-roaming-provisioning-v2+xml",
     SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_PROVISIONING_V2_XML},
    {"vnd-microsoft-roaming-self\\+xml", "vnd-microsoft-roaming-self+xml",
     SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_SELF_XML},
    {"ms-location-profile-definition\\+xml", "ms-location-profile-definition+xml",
     SipMediaType::SUBTYPE_MS_LOCATION_PROFILE_DEFINITION_XML},
    {"plain", "plain", SipMediaType::SUBTYPE_PLAIN},
    {"html", "html", SipMediaType::SUBTYPE_HTML},
    {"sipfrag", "sipfrag", SipMediaType::SUBTYPE_SIPFRAG},
    {"\\*", "*", SipMediaType::SUBTYPE_ANY},
    {"ms-conf-invite\\+xml", "ms-conf-invite+xml", SipMediaType::SUBTYPE_MS_CONF_INVITE_XML},
    {"cccp\\+xml", "cccp+xml", SipMediaType::SUBTYPE_CCCP_XML},
    {"conference-info\\+xml", "conference-info+xml", SipMediaType::SUBTYPE_CONFERENCE_INFO_XML},
    {"gw-sdp", "gw-sdp", SipMediaType::SUBTYPE_GW_SDP},
    {"simple-message-summary", "simple-message-summary",
     SipMediaType::SUBTYPE_SIMPLE_MESSAGE_SUMMARY},
};

}  // namespace

SipMediaType::SipMediaType(const std::string& type, const std::string& subtype) {
    m_nType = TYPE_EXTENSION;
    m_sType = type;
    for (const auto& t : kTypes) {
        if (SipUtils::EqualIgnoreCase(type, t.name)) {
            m_nType = t.code;
            m_sType.clear();
            break;
        }
    }
    m_nSubType = SUBTYPE_EXTENSION;
    m_sSubType = subtype;
    for (const auto& s : kSubTypes) {
        if (SipUtils::EqualIgnoreCase(subtype, s.name)) {
            m_nSubType = s.code;
            m_sSubType.clear();
            break;
        }
    }
}

const char* SipMediaType::TypeName(Type type) {
    for (const auto& t : kTypes) {
        if (t.code == type) {
            return t.name;
        }
    }
    return "";
}

const char* SipMediaType::SubTypeName(SubType subtype) {
    for (const auto& s : kSubTypes) {
        if (s.code == subtype) {
            return s.name;
        }
    }
    return "";
}

std::string SipMediaType::GetTypeText() const {
    return m_nType == TYPE_EXTENSION ? m_sType : std::string(TypeName(m_nType));
}

std::string SipMediaType::GetSubTypeText() const {
    return m_nSubType == SUBTYPE_EXTENSION ? m_sSubType : std::string(SubTypeName(m_nSubType));
}

void SipMediaType::Scan(LineScanner& scanner) {
    m_sType.clear();
    m_sSubType.clear();
    m_Q = SipQValue();
    m_Params.clear();

    m_nType = TYPE_NONE;
    for (const auto& t : kTypes) {
        if (scanner.match(t.pattern, true)) {
            m_nType = t.code;
            break;
        }
    }
    if (m_nType == TYPE_NONE) {
        m_sType = scanner.nextToken().ToString();
        m_nType = TYPE_EXTENSION;
    }
    scanner.skip("/");
    m_nSubType = SUBTYPE_NONE;
    for (const auto& s : kSubTypes) {
        if (scanner.match(s.pattern, true)) {
            m_nSubType = s.code;
            break;
        }
    }
    if (m_nSubType == SUBTYPE_NONE) {
        m_sSubType = scanner.nextToken().ToString();
        m_nSubType = SUBTYPE_EXTENSION;
    }
    while (scanner.match(";")) {
        if (scanner.match("q", true)) {
            scanner.skip("=");
            m_Q.Scan(scanner);
        } else {
            SipGenericParam param;
            param.Scan(scanner);
            m_Params.push_back(std::move(param));
        }
    }
}

void SipMediaType::Print(SipPrinter& printer) const {
    printer << GetTypeText() << "/" << GetSubTypeText();
    if (m_Q.m_nValue >= 0) {
        printer << ";q=";
        m_Q.Print(printer);
    }
    for (const auto& p : m_Params) {
        printer << ";";
        p.Print(printer);
    }
}

void SipMediaType::GetMediaTypeString(std::string& out) const {
    out = GetTypeText();
    out += "/";
    out += GetSubTypeText();
}

std::string SipMediaType::ToString() const {
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer);
    return printer.TakeText();
}

void SipMediaType::AddGenericParam(SipGenericParam& param) {
    SipStringPrinter printer;
    printer.Reserve(4096);
    param.Print(printer);
    param.clear();
    const std::string text = printer.TakeText();
    LineScanner scanner(text, nullptr);
    SipGenericParam added;
    added.Scan(scanner);
    m_Params.push_back(std::move(added));
}
