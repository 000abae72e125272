#pragma once

// The key/value error record a failed conference request hands to its
// completion handlers.

#include <map>
#include <string>

#include "zor/base/NonCopyable.h"

namespace conference {

class UniErrorInfo : public zor::base::NonCopyable {
public:
    static const char* const TargetIdentityKey;
    static const char* const TargetNameKey;
    static const char* const OperationKey;
    static const char* const ErrorCodeKey;
    static const char* const ErrorDescriptionKey;

    UniErrorInfo() = default;
    virtual ~UniErrorInfo() = default;

    // Inserts the key or replaces its value.
    void Set(const std::string& key, const std::string& value) { m_values[key] = value; }
    // The value of the key; "" when it is not set.
    std::string Get(const std::string& key) const;
    bool Has(const std::string& key) const { return m_values.count(key) != 0; }
    const std::map<std::string, std::string>& GetValues() const { return m_values; }

private:
    std::map<std::string, std::string> m_values;
};

}  // namespace conference
