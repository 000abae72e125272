#pragma once

// Content-Disposition value (RFC 3261 20.11).

#include <string>
#include <vector>

#include "zor/sip/SipValues.h"

class SipContentDisposition {
public:
    enum Type : int {
        NONE = 0,
        INLINE = 1,
        ATTACHMENT = 2,
        FORM_DATA = 3,
        SIGNAL = 4,
        ALERT = 5,
        ICON = 6,
        RENDER = 7,
        RECIPIENT_LIST_HISTORY = 8,
        SESSION = 9,
        SIGNED_RECEIPT_PROTOCOL = 10,
        SIGNED_RECEIPT_MICALG = 11,
        AIB = 12,
        EARLY_SESSION = 13,
        RECIPIENT_LIST = 14,
        NOTIFICATION = 15,
        BY_REFERENCE = 16,
        EXTENSION = 17,
    };
    enum Handling : int {
        HANDLING_NONE = 0,
        HANDLING_OPTIONAL = 1,
        HANDLING_REQUIRED = 2,
        HANDLING_OTHER = 3,
    };

    SipContentDisposition() = default;
    explicit SipContentDisposition(Type type) : m_nType(type) {}

    // The type and handling value are compared as whole tokens (any case).
    void Scan(zor::sip::LineScanner& scanner);
    void Print(SipPrinter& printer) const;
    std::string ToString() const;
    void Reset();

    static const char* TypeName(Type type);

    Type m_nType = NONE;
    std::string m_sType;
    Handling m_nHandling = HANDLING_NONE;
    std::string m_sHandling;
    std::vector<SipGenericParam> m_Params;
};
