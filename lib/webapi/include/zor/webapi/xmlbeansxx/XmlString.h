#pragma once

#include <string>

#include "zor/webapi/xmlbeansxx/XmlAnySimpleType.h"

// The string types of XML Schema and their derivation tree. None of them
// checks, replaces or collapses white space: the text is kept as given.
namespace xmlbeansxx {

class XmlString : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlString)

    // Byte-wise equality of the texts.
    bool operator==(const XmlString& other) const;
    bool operator!=(const XmlString& other) const { return !(*this == other); }
    // The two texts joined.
    XmlString operator+(const XmlString& other) const;
    // Length in bytes.
    int length() const;
    // The bytes [begin, end); negative indexes count from the end. Throws
    // IllegalArgumentsException for indexes outside the text.
    XmlString substring(int begin, int end) const;
    XmlString substring(int begin) const;
    // An empty s gives true, an s longer than the text false.
    bool endsWith(const XmlString& s) const;
};

class XmlNormalizedString : public XmlString {
    XMLBEANSXX_SIMPLE_TYPE(XmlNormalizedString)
};

class XmlToken : public XmlNormalizedString {
    XMLBEANSXX_SIMPLE_TYPE(XmlToken)
};

class XmlLanguage : public XmlToken {
    XMLBEANSXX_SIMPLE_TYPE(XmlLanguage)
};

class XmlNMTOKEN : public XmlToken {
    XMLBEANSXX_SIMPLE_TYPE(XmlNMTOKEN)
};

class XmlName : public XmlToken {
    XMLBEANSXX_SIMPLE_TYPE(XmlName)
};

class XmlNCName : public XmlName {
    XMLBEANSXX_SIMPLE_TYPE(XmlNCName)
};

class XmlID : public XmlNCName {
    XMLBEANSXX_SIMPLE_TYPE(XmlID)
};

class XmlIDREF : public XmlNCName {
    XMLBEANSXX_SIMPLE_TYPE(XmlIDREF)
};

class XmlENTITY : public XmlNCName {
    XMLBEANSXX_SIMPLE_TYPE(XmlENTITY)
};

}  // namespace xmlbeansxx
