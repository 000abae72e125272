#pragma once

#include <cstdint>
#include <string>

// An engine option of the public interface with an optional value.
class KDTOption {
public:
    enum _Option : std::int32_t {
        Invalid = 0,
        NoLogging = 1,
    };

    explicit KDTOption(_Option option = Invalid);
    KDTOption(_Option option, std::uint32_t value);
    KDTOption(_Option option, const std::string& value);

    // Value type of an option: 1 for NoLogging, 0 for every other option.
    static std::int32_t GetValueType(_Option option);

    _Option GetOptionId() const { return m_option; }
    std::int32_t GetType() const { return m_valueType; }
    bool IsValueSet() const { return m_valueSet; }
    std::uint32_t GetIntValue() const { return m_intValue; }
    const std::string& GetStringValue() const { return m_stringValue; }

    void SetIntValue(std::uint32_t value);
    void SetStringValue(const std::string& value);

    // "Invalid", "NoLogging", or "Unknown option name".
    const char* GetName() const;
    // Sets the option from its name (ASCII case ignored; Invalid if unknown),
    // the matching value type, and forgets any value.
    KDTOption& GetOption(const char* name);

private:
    _Option m_option;
    std::int32_t m_valueType;
    bool m_valueSet = false;
    std::uint32_t m_intValue = 0;
    std::string m_stringValue;
};
