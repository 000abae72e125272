#include "zor/sip/SipContentDisposition.h"

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

using zor::sip::LineScanner;

namespace {

// Indexed by type code; 0 and 17 have no fixed name.
constexpr const char* kTypeNames[] = {
    "",
    "inline",
    "attachment",
    "form-data",
    "signal",
    "alert",
    "icon",
    "render",
    "recipient-list-history",
    "session",
    "signed-receipt-protocol",
    "signed-receipt-micalg",
    "aib",
    "early-session",
    "recipient-list",
    "notification",
    "by-reference",
};
constexpr int kNamedTypes = sizeof(kTypeNames) / sizeof(kTypeNames[0]);

}  // namespace

const char* SipContentDisposition::TypeName(Type type) {
    return type > NONE && type < kNamedTypes ? kTypeNames[type] : "";
}

void SipContentDisposition::Scan(LineScanner& scanner) {
    const std::string token = scanner.nextToken().ToString();
    m_nType = EXTENSION;
    m_sType = token;
    for (int code = 1; code < kNamedTypes; ++code) {
        if (SipUtils::EqualIgnoreCase(token, kTypeNames[code])) {
            m_nType = static_cast<Type>(code);
            m_sType.clear();
            break;
        }
    }
    m_nHandling = HANDLING_NONE;
    m_sHandling.clear();
    m_Params.clear();
    while (scanner.match(";")) {
        if (scanner.match("handling", true)) {
            scanner.skip("=");
            const std::string value = scanner.nextToken().ToString();
            if (SipUtils::EqualIgnoreCase(value, "optional")) {
                m_nHandling = HANDLING_OPTIONAL;
                m_sHandling.clear();
            } else if (SipUtils::EqualIgnoreCase(value, "required")) {
                m_nHandling = HANDLING_REQUIRED;
                m_sHandling.clear();
            } else {
                m_nHandling = HANDLING_OTHER;
                m_sHandling = value;
            }
        } else {
            SipGenericParam param;
            param.Scan(scanner);
            m_Params.push_back(std::move(param));
        }
    }
}

void SipContentDisposition::Print(SipPrinter& printer) const {
    if (m_nType == EXTENSION) {
        printer << m_sType;
    } else if (m_nType > NONE && m_nType < kNamedTypes) {
        printer << kTypeNames[m_nType];
    } else {
        printer << "????";
    }
    switch (m_nHandling) {
        case HANDLING_OPTIONAL:
            printer << ";handling=optional";
            break;
        case HANDLING_REQUIRED:
            printer << ";handling=required";
            break;
        case HANDLING_OTHER:
            printer << ";handling=" << m_sHandling;
            break;
        default:
            break;
    }
    for (const auto& p : m_Params) {
        printer << ";";
        p.Print(printer);
    }
}

std::string SipContentDisposition::ToString() const {
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer);
    return printer.TakeText();
}

void SipContentDisposition::Reset() {
    *this = SipContentDisposition();
}
