#pragma once

#include <memory>
#include <vector>

#include "zor/webapi/xmlbeansxx/XmlAnySimpleType.h"

// The built-in types that are carried as text only: lists (one text, items
// not split), URIs, qualified names (prefixes not resolved), notations,
// durations and the binary encodings (kept in their encoded form).
namespace xmlbeansxx {

class XmlIDREFS : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlIDREFS)
};

class XmlENTITIES : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlENTITIES)
};

class XmlNMTOKENS : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlNMTOKENS)
};

class XmlQName : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlQName)
};

class XmlNOTATION : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlNOTATION)
};

class XmlAnyURI : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlAnyURI)
};

class XmlDuration : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlDuration)
};

using ByteArray = std::shared_ptr<std::vector<unsigned char>>;

// The byte-array accessors throw NotImplementedException: the encoded text
// is read and written as text only.
class XmlHexBinary : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlHexBinary)

    virtual ByteArray getByteArrayValue() const;
    virtual void setByteArrayValue(ByteArray value);
};

class XmlBase64Binary : public XmlAnySimpleType {
    XMLBEANSXX_SIMPLE_TYPE(XmlBase64Binary)

    virtual ByteArray getByteArrayValue() const;
    virtual void setByteArrayValue(ByteArray value);
};

}  // namespace xmlbeansxx
