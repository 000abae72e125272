#include "zor/webapi/XmlNamespace.h"

namespace zor::webapi {

// init_priority: before the ordinary static objects of other translation
// units (generated bindings, protocol clients) that copy these bindings.
#define ZOR_XML_EARLY __attribute__((init_priority(200)))

const XmlNamespace XmlNamespace::m_nullNamespace ZOR_XML_EARLY("", "");
const XmlNamespace XmlNamespace::m_xmlNamespace ZOR_XML_EARLY(
    "xml", "http://www.w3.org/XML/1998/namespace");

const XmlNamespace ZELVANE_NS ZOR_XML_EARLY("", "http://www.zelvane.com/webapi/2008/namespace");
const XmlNamespace ZELVANE_NS_2006 ZOR_XML_EARLY("",
                                                 "http://www.zelvane.com/webapi/2006/namespace");
const XmlNamespace MEDIAENGINE_NS
    ZOR_XML_EARLY("", "http://www.zelvane.com/mediaengine/2009/namespace");
const XmlNamespace XLINK_NS ZOR_XML_EARLY("xlink", "http://www.w3.org/1999/xlink");
const XmlNamespace SOAP_NS ZOR_XML_EARLY("soap", "http://schemas.xmlsoap.org/soap/envelope/");

}  // namespace zor::webapi
