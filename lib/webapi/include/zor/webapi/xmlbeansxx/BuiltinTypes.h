#pragma once

// Every built-in simple type of XML Schema.
#include "zor/webapi/xmlbeansxx/XmlAnySimpleType.h"
#include "zor/webapi/xmlbeansxx/XmlBoolean.h"
#include "zor/webapi/xmlbeansxx/XmlDateTime.h"
#include "zor/webapi/xmlbeansxx/XmlDecimal.h"
#include "zor/webapi/xmlbeansxx/XmlDouble.h"
#include "zor/webapi/xmlbeansxx/XmlString.h"
#include "zor/webapi/xmlbeansxx/XmlTextTypes.h"
