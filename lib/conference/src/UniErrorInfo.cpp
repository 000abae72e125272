/*
 * Defines the key names of a UniErrorInfo and the lookup of its values.
 */
#include "conference/UniErrorInfo.h"

namespace conference {

const char* const UniErrorInfo::TargetIdentityKey = "TARGET_IDENTITY_KEY";
const char* const UniErrorInfo::TargetNameKey = "TARGET_NAME_KEY";
const char* const UniErrorInfo::OperationKey = "OPERATION_KEY";
const char* const UniErrorInfo::ErrorCodeKey = "ERROR_CODE_KEY";
const char* const UniErrorInfo::ErrorDescriptionKey = "ERROR_DESCRIPTION_KEY";

// A missing key gives an empty string, so a caller cannot tell it from a key stored with an empty
// value.
std::string UniErrorInfo::Get(const std::string& key) const {
    const auto found = m_values.find(key);
    return found == m_values.end() ? std::string() : found->second;
}

}  // namespace conference
