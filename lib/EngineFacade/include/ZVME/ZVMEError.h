#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The domain of every facade error and the user-information key under which a
// parameter failure carries its entries.
inline constexpr const char* ZVMEErrorDomain = "ZVMEErrorDomain";
inline constexpr const char* ZVMEValidationErrorsKey = "ZVMEValidationErrors";

class ZVMEError;
// Null on success.
using ZVMEErrorPtr = std::shared_ptr<const ZVMEError>;

// KDValidationErrorCode: the code of one rejected parameter.
enum KDValidationErrorCode : std::int32_t {
    KDVE_EmptyString = 0,
    KDVE_StringTooLong = 1,
    KDVE_InvalidSyntax = 2,
    KDVE_InvalidCharacter = 3,
    KDVE_IntegerNegative = 4,
    KDVE_IntegerNonPositive = 5,
    KDVE_IntegerOutOfRange = 6,
    KDVE_EnumerationOutOfRange = 7,
    KDVE_InvalidArgumentType = 8,
    KDVE_InvalidValue = 9,
    KDVE_MissingArgument = 10,
    KDVE_AlreadyExists = 11,
    KDVE_NullPointer = 12,
};

// One rejected parameter.
class ZVMEValidationError {
public:
    virtual ~ZVMEValidationError() = default;
    // Position in the operation's argument list, from 1.
    virtual std::int64_t parameterIndex() const = 0;
    virtual std::string parameterName() const = 0;
    virtual std::int32_t errorCode() const = 0;
    // The code's text (or the one the rejecting check gave).
    virtual std::string errorDescription() const = 0;
};

// A rejected text: where in it, and its limits.
class ZVMEStringValidationError : public virtual ZVMEValidationError {
public:
    virtual std::string value() const = 0;
    virtual std::int64_t offset() const = 0;
    virtual bool mustBeNonEmpty() const = 0;
    // -1: no limit.
    virtual std::int64_t maxLength() const = 0;
};

// A rejected number and its bounds.
class ZVMEIntegerValidationError : public virtual ZVMEValidationError {
public:
    virtual std::int64_t value() const = 0;
    virtual std::int64_t minValue() const = 0;
    virtual std::int64_t maxValue() const = 0;
};

// The entries of one code -1 error, in argument order.
class ZVMEValidationErrors {
public:
    virtual ~ZVMEValidationErrors() = default;
    virtual std::uint64_t count() const = 0;
    // An index not below count() gives null and the code-0 error.
    virtual std::shared_ptr<ZVMEValidationError> objectAtIndex(std::uint64_t index,
                                                               ZVMEErrorPtr* error) const = 0;
    // A snapshot of every entry (the string and integer kinds as such).
    virtual std::vector<std::shared_ptr<ZVMEValidationError>> allObjects() const = 0;
    // "" and 0 while there are no entries.
    virtual std::string interfaceID() const = 0;
    virtual std::string interfaceName() const = 0;
    virtual std::int64_t methodID() const = 0;
    virtual std::string methodName() const = 0;
};

// A facade failure: code -1 (parameters rejected, with validationErrors()),
// 1 (a key that is neither a name nor a position) or 0 (everything else; with
// the engine's code and text when an engine exception ended the operation).
class ZVMEError {
public:
    ZVMEError(std::int64_t code, std::shared_ptr<const ZVMEValidationErrors> validationErrors,
              std::int64_t engineCode, std::string description)
        : m_code(code),
          m_validationErrors(std::move(validationErrors)),
          m_engineCode(engineCode),
          m_description(std::move(description)) {}

    std::string domain() const { return ZVMEErrorDomain; }
    std::int64_t code() const { return m_code; }
    // The entry under ZVMEValidationErrorsKey; null unless code() is -1.
    const std::shared_ptr<const ZVMEValidationErrors>& validationErrors() const {
        return m_validationErrors;
    }
    // 0 unless an engine exception or result code ended the operation.
    std::int64_t engineCode() const { return m_engineCode; }
    // "" when nothing more is known.
    const std::string& description() const { return m_description; }

private:
    std::int64_t m_code;
    std::shared_ptr<const ZVMEValidationErrors> m_validationErrors;
    std::int64_t m_engineCode;
    std::string m_description;
};
