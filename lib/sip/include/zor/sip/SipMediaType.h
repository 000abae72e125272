#pragma once

// type/subtype with parameters (Content-Type, Accept; RFC 3261 20.15).

#include <string>
#include <vector>

#include "zor/sip/SipValues.h"

class SipMediaType {
public:
    enum Type : int {
        TYPE_NONE = 0,
        TYPE_EXTENSION = 1,
        TYPE_ANY = 2,
        TYPE_APPLICATION = 3,
        TYPE_TEXT = 4,
        TYPE_MESSAGE = 5,
        TYPE_MULTIPART = 6,
    };
    enum SubType : int {
        SUBTYPE_NONE = 0,
        SUBTYPE_EXTENSION = 1,
        SUBTYPE_ANY = 2,
        SUBTYPE_SDP = 3,
        SUBTYPE_MEDIA_CONTROL_XML = 4,
        SUBTYPE_PRESENTATION_TOKEN_CONTROL_XML = 5,
        SUBTYPE_ZELVANE_CHAT = 6,
        SUBTYPE_PIDF_XML = 7,
        SUBTYPE_CSTA_XML = 8,
        SUBTYPE_MSRTC_MEDIA_RELAY_AUTH_XML = 9,
        SUBTYPE_VND_MICROSOFT_ROAMING_PROVISIONING_V2_XML = 10,
        SUBTYPE_VND_MICROSOFT_ROAMING_SELF_XML = 11,
        SUBTYPE_MS_LOCATION_PROFILE_DEFINITION_XML = 12,
        SUBTYPE_PLAIN = 13,
        SUBTYPE_HTML = 14,
        SUBTYPE_SIPFRAG = 15,
        SUBTYPE_MIXED = 16,
        SUBTYPE_ALTERNATIVE = 17,
        SUBTYPE_MS_CONF_INVITE_XML = 18,
        SUBTYPE_CCCP_XML = 19,
        SUBTYPE_CONFERENCE_INFO_XML = 20,
        SUBTYPE_GW_SDP = 21,
        SUBTYPE_SIMPLE_MESSAGE_SUMMARY = 22,
    };

    SipMediaType() = default;
    SipMediaType(Type type, SubType subtype) : m_nType(type), m_nSubType(subtype) {}
    // Extension texts; a text that names a known type or subtype (any case)
    // becomes that code.
    SipMediaType(const std::string& type, const std::string& subtype);

    // Type and subtype names are literals tried in a fixed order (any case),
    // then ";" parameters; "q" goes to m_Q.
    void Scan(zor::sip::LineScanner& scanner);
    // type "/" subtype, ";q=" when q is set, then the other parameters.
    void Print(SipPrinter& printer) const;
    void GetMediaTypeString(std::string& out) const;
    std::string ToString() const;

    // Appends the parameter as it reads back after printing; `param` is
    // emptied.
    void AddGenericParam(SipGenericParam& param);

    Type GetType() const { return m_nType; }
    SubType GetSubType() const { return m_nSubType; }
    // The printed type and subtype names.
    std::string GetTypeText() const;
    std::string GetSubTypeText() const;
    bool IsMultipart() const { return m_nType == TYPE_MULTIPART; }

    // Names of the codes ("" for none and extension).
    static const char* TypeName(Type type);
    static const char* SubTypeName(SubType subtype);

    Type m_nType = TYPE_NONE;
    SubType m_nSubType = SUBTYPE_NONE;
    std::string m_sType;
    std::string m_sSubType;
    // Below 0 when absent.
    SipQValue m_Q;
    std::vector<SipGenericParam> m_Params;
};
