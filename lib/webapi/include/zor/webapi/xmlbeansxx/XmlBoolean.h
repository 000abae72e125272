#pragma once

#include <string>

#include "zor/webapi/xmlbeansxx/XmlAnySimpleType.h"

namespace xmlbeansxx {

// xs:boolean. The value is read from the text each time: "1" and "true" in
// any letter case are true, every other text (untrimmed) is false.
class XmlBoolean : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlBoolean)

    // "true" or "false", from getBooleanValue().
    std::string getCanonicalContent() const override;

    bool getBooleanValue() const;
    void setBooleanValue(bool value);
    explicit operator bool() const { return getBooleanValue(); }

    // Each gives a new XmlBoolean; || and && read the second value only when
    // the first does not decide.
    XmlBoolean operator==(const XmlBoolean& other) const;
    XmlBoolean operator!() const;
    XmlBoolean operator||(const XmlBoolean& other) const;
    XmlBoolean operator&&(const XmlBoolean& other) const;

    static XmlBoolean of(bool value);
};

}  // namespace xmlbeansxx
