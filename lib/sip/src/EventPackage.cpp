/*
 * Converts an event package name and its parameters between text and fields, keeping id apart from
 * the generic parameters.
 */
#include "zor/sip/EventPackage.h"

#include "zor/base/StringUtils.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipPrinter.h"

namespace zor::sip {

void EventPackage::Scan(LineScanner& scanner) {
    m_sPackage = scanner.nextToken().ToString();
    m_sId.clear();
    m_Params.clear();
    while (scanner.match(";")) {
        // Lower case lets "ID" match below, and SipGenericParam compares names byte for byte.
        const std::string name = zor::base::toLower(scanner.nextToken().ToString());
        if (name == "id") {
            scanner.skip("=");
            m_sId = scanner.nextToken().ToString();
        } else {
            SipGenericParam param;
            param.ScanAfterName(name, scanner);
            m_Params.push_back(std::move(param));
        }
    }
}

void EventPackage::Print(SipPrinter& printer) const {
    printer << m_sPackage;
    // The id comes first wherever it was read: "x;a=1;ID=7" prints as "x;id=7;a=1".
    if (!m_sId.empty()) {
        printer << ";id=" << m_sId;
    }
    for (const auto& p : m_Params) {
        printer << ";";
        p.Print(printer);
    }
}

}  // namespace zor::sip
