#pragma once

#include <string>

#include "zor/webapi/xmlbeansxx/XmlAnySimpleType.h"

// The decimal and integer types. There is no multi-precision arithmetic: the
// decimal value is a long double and the integer value an unsigned 64-bit
// number (a minus sign gives the two's complement, so "-5" reads as 2^64 - 5
// and as the int -5). The text is checked whenever it is set as a whole
// (setSimpleContent and the text constructors); the value setters store
// their output unchecked. No integer type checks the range of its schema
// type.
namespace xmlbeansxx {

class XmlDecimal : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlDecimal)

    // Stores the text, then reads it as a decimal (XmlIllegalValueException
    // for "xs:decimal"); the refused text stays stored.
    void setSimpleContent(const std::string& text) override;

    virtual int getIntValue() const;
    virtual void setIntValue(int value);
    virtual unsigned long getLongValue() const { return getMpzValue(); }
    virtual void setLongValue(const unsigned long& value) { setMpzValue(value); }
    // getIntValue() within -32768..32767, else IllegalArgumentsException.
    virtual short getShortValue() const;
    virtual void setShortValue(short value) { setIntValue(value); }
    // getIntValue() within 0..255, else IllegalArgumentsException.
    virtual unsigned char getByteValue() const;
    virtual void setByteValue(unsigned char value) { setIntValue(value); }

    // The collapsed text read as a decimal.
    long double getMpfValue() const;
    void setMpfValue(const long double& value);
    // The collapsed text read as an integer (XmlIllegalValueException for
    // "xs:integer"); above 2^64 - 1 saturates.
    unsigned long getMpzValue() const;
    void setMpzValue(const unsigned long& value);

    explicit operator long double() const { return getMpfValue(); }
};

class XmlInteger : public XmlDecimal {
    XMLBEANSXX_SIMPLE_TYPE(XmlInteger)

    // The text is the int's decimal form, set through setSimpleContent.
    explicit XmlInteger(int value);

    // Stores the text, then reads it as an integer.
    void setSimpleContent(const std::string& text) override;

    explicit operator int() const { return getIntValue(); }
    explicit operator unsigned long() const { return getMpzValue(); }
};

class XmlNonPositiveInteger : public XmlInteger {
    XMLBEANSXX_SIMPLE_TYPE(XmlNonPositiveInteger)
};

class XmlNegativeInteger : public XmlNonPositiveInteger {
    XMLBEANSXX_SIMPLE_TYPE(XmlNegativeInteger)
};

class XmlNonNegativeInteger : public XmlInteger {
    XMLBEANSXX_SIMPLE_TYPE(XmlNonNegativeInteger)
};

class XmlUnsignedLong : public XmlNonNegativeInteger {
    XMLBEANSXX_SIMPLE_TYPE(XmlUnsignedLong)
};

class XmlUnsignedInt : public XmlUnsignedLong {
    XMLBEANSXX_SIMPLE_TYPE(XmlUnsignedInt)
};

class XmlUnsignedShort : public XmlUnsignedInt {
    XMLBEANSXX_SIMPLE_TYPE(XmlUnsignedShort)
};

class XmlUnsignedByte : public XmlUnsignedShort {
    XMLBEANSXX_SIMPLE_TYPE(XmlUnsignedByte)
};

class XmlPositiveInteger : public XmlNonNegativeInteger {
    XMLBEANSXX_SIMPLE_TYPE(XmlPositiveInteger)
};

class XmlLong : public XmlInteger {
    XMLBEANSXX_SIMPLE_TYPE(XmlLong)
};

class XmlInt : public XmlLong {
    XMLBEANSXX_SIMPLE_TYPE(XmlInt)
};

class XmlShort : public XmlInt {
    XMLBEANSXX_SIMPLE_TYPE(XmlShort)
};

class XmlByte : public XmlShort {
    XMLBEANSXX_SIMPLE_TYPE(XmlByte)
};

}  // namespace xmlbeansxx
