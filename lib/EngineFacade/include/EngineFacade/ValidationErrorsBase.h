#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZVME/ZVMEError.h"

namespace zor::base {
class InvalidParameterException;
}

namespace facade {

// One rejected parameter as the facade keeps it: a copy of the engine's
// parameter exception (its texts owned here), of the same kind.
struct ValidationEntry {
    enum class Kind { Base, String, Integer };

    Kind kind = Kind::Base;
    std::int64_t index = 0;
    std::string name;
    std::int32_t code = 0;
    std::string description;
    // String kind.
    std::string text;
    std::int64_t offset = 0;
    std::int64_t maxLength = -1;
    bool mustBeNonEmpty = false;
    // Integer kind.
    std::int64_t value = 0;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;

    static ValidationEntry FromException(const zor::base::InvalidParameterException& e);
};

// The text of a code 0-12; "" for any other.
const char* ValidationDescription(std::int64_t code);

// The validation-error collector of one facade object: its interface
// identity, the operation that last reported, and the entries gathered by
// the running validated operation. A validated operation holds Mutex() for
// its whole run, including the engine call; the entries are touched only
// under it.
class ValidationErrorsBase {
public:
    ValidationErrorsBase(std::string interfaceID, std::string interfaceName);
    ValidationErrorsBase(const ValidationErrorsBase&) = delete;
    ValidationErrorsBase& operator=(const ValidationErrorsBase&) = delete;

    std::mutex& Mutex() { return m_mutex; }

    std::size_t ErrorCount() const { return m_entries.size(); }
    // Null is ignored; otherwise a copy of the same kind is added.
    void AddInvalidArg(const zor::base::InvalidParameterException* entry);
    // A base-kind entry with the code's text ("" above 12).
    void AddInvalidArg(std::uint64_t index, std::string name, std::int32_t code);
    void AddInvalidArg(std::uint64_t index, std::string name, std::int32_t code,
                       std::string description);

    // The code -1 error holding a copy of the entries, named after `method`
    // (a selector, "transfer:targetDisplayName:"); the collector's entries
    // are emptied, its method fields keep their values.
    ZVMEErrorPtr InvalidArgs(const std::string& method, std::int64_t methodID = 0);

    const std::string& InterfaceID() const { return m_interfaceID; }
    const std::string& InterfaceName() const { return m_interfaceName; }
    const std::string& MethodName() const { return m_methodName; }
    std::int64_t MethodID() const { return m_methodID; }

private:
    const std::string m_interfaceID;
    const std::string m_interfaceName;
    std::int64_t m_methodID = 0;
    std::string m_methodName;
    std::vector<std::shared_ptr<const ValidationEntry>> m_entries;
    std::mutex m_mutex;
};

// The code -1 error with these entries; interface texts may be empty.
ZVMEErrorPtr MakeValidationError(std::string interfaceID, std::string interfaceName,
                                 std::int64_t methodID, std::string methodName,
                                 std::vector<std::shared_ptr<const ValidationEntry>> entries);
// The code-0 error; engineCode and description say what ended the operation.
ZVMEErrorPtr MakeFailure(std::int64_t engineCode = 0, std::string description = {});

// The causes of the facade's own code-0 errors (its operation shapes and
// collections).
inline constexpr const char* kNoEngineObject = "the object wraps no engine object";
inline constexpr const char* kEngineRefused = "the engine refused the operation";
inline constexpr const char* kNoPlaceForResult = "no place for the result was given";
inline constexpr const char* kIndexBeyondCount = "the index is not below the count";
inline constexpr const char* kNoKey = "no key was given";

}  // namespace facade
