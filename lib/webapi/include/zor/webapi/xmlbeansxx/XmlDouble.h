#pragma once

#include <string>

#include "zor/webapi/xmlbeansxx/XmlAnySimpleType.h"

// xs:double and xs:float. The text is not checked when it is set; a reader
// skips leading white space, reads one number and ignores what follows it,
// and throws IllegalArgumentsException when no number can be read.
namespace xmlbeansxx {

class XmlDouble : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlDouble)

    virtual double getDoubleValue() const;
    virtual void setDoubleValue(double value);
};

class XmlFloat : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlFloat)

    virtual float getFloatValue() const;
    virtual void setFloatValue(float value);
};

}  // namespace xmlbeansxx
