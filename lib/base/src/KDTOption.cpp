/*
 * Holds one option together with its value type and an optional integer or string value. The value
 * type always follows from the option, so the constructors and the lookup by name derive it again
 * through GetValueType.
 */
#include "zor/base/KDTOption.h"

#include "KDTNames.h"
#include "zor/base/Ascii.h"

KDTOption::KDTOption(_Option option) : m_option(option), m_valueType(GetValueType(option)) {}

KDTOption::KDTOption(_Option option, std::uint32_t value)
    : m_option(option), m_valueType(GetValueType(option)), m_valueSet(true), m_intValue(value) {}

KDTOption::KDTOption(_Option option, const std::string& value)
    : m_option(option), m_valueType(GetValueType(option)), m_valueSet(true), m_stringValue(value) {}

std::int32_t KDTOption::GetValueType(_Option option) {
    return option == NoLogging ? 1 : 0;
}

// Marks the value as set even when it is 0, which m_intValue alone could not show.
void KDTOption::SetIntValue(std::uint32_t value) {
    m_intValue = value;
    m_valueSet = true;
}

void KDTOption::SetStringValue(const std::string& value) {
    m_stringValue = value;
    m_valueSet = true;
}

const char* KDTOption::GetName() const {
    switch (m_option) {
        case Invalid:
            return "Invalid";
        case NoLogging:
            return "NoLogging";
    }
    return "Unknown option name";
}

// Changes this object. Any value set earlier belonged to the former option, so the set flag and
// string are reset, and a setter must be called afterwards.
KDTOption& KDTOption::GetOption(const char* name) {
    m_option = name != nullptr && zor::base::ascii::EqualsIgnoreCase(name, "NoLogging") ? NoLogging
                                                                                        : Invalid;
    m_valueType = GetValueType(m_option);
    m_valueSet = false;
    m_stringValue.clear();
    return *this;
}
