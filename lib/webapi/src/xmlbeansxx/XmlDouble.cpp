/*
 * Keeps double and float values as text, parsed by a stream on each read and formatted by
 * TextUtils on each write.
 */
#include "zor/webapi/xmlbeansxx/XmlDouble.h"

#include <locale>
#include <sstream>

#include "SimpleTypeDefine.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/TextUtils.h"

namespace xmlbeansxx {

XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlDouble, XmlAnySimpleType, "double")
XMLBEANSXX_DEFINE_SIMPLE_TYPE(XmlFloat, XmlAnySimpleType, "float")

namespace {

// One number from the start of the untrimmed text (leading white space
// skipped); what follows it is ignored.
template <class T>
T ReadFloating(const std::string& text, const char* typeName) {
    std::istringstream in(text);
    // The classic locale fixes the decimal point as "."; with the program's global locale, "1.5"
    // could stop at 1.
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    // Empty text fails, and so does a number too large for T: "1e39" throws for float but reads as
    // a double.
    if (in.fail()) {
        throw IllegalArgumentsException("Cannot convert value='" + text + "' to " + typeName + ".");
    }
    return value;
}

}  // namespace

double XmlDouble::getDoubleValue() const {
    return ReadFloating<double>(getSimpleContent(), "double");
}

void XmlDouble::setDoubleValue(double value) {
    setSimpleContent(TextUtils::doubleToString(value));
}

float XmlFloat::getFloatValue() const {
    return ReadFloating<float>(getSimpleContent(), "float");
}

void XmlFloat::setFloatValue(float value) {
    setSimpleContent(TextUtils::floatToString(value));
}

}  // namespace xmlbeansxx
