#pragma once

#include <cstdint>
#include <string>

namespace zor::base {

// Root of the engine's own exceptions. Deliberately not derived from
// std::exception, so a handler for standard exceptions never catches one.
// The description always points to static text and is shared by copies.
class Exception {
public:
    virtual ~Exception() = default;

    virtual const char* GetDescription() const { return m_description; }
    virtual std::int64_t GetCode() const { return m_code; }
    // A heap copy with the dynamic type, owned by the caller.
    virtual Exception* Clone() const = 0;
    // Throws a copy with the dynamic type.
    [[noreturn]] virtual void Throw() const = 0;

protected:
    Exception(const char* description, std::int64_t code)
        : m_description(description ? description : ""), m_code(code) {}
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

private:
    const char* m_description;
    std::int64_t m_code;
};

// Gives the family class T its Clone() and Throw(). A kind derived further
// from T with members of its own overrides both the same way.
template <class T>
class ExceptionTemplate : public Exception {
public:
    ExceptionTemplate(const char* description, std::int64_t code) : Exception(description, code) {}

    Exception* Clone() const override { return new T(GetDescription(), GetCode()); }
    [[noreturn]] void Throw() const override { throw T(GetDescription(), GetCode()); }
};

// Parameter-validation failure; the description is the entry `code` of the
// table below.
class InvalidParameterException : public Exception {
public:
    enum Code : std::int64_t {
        EmptyString = 0,
        StringTooLong = 1,
        InvalidSyntax = 2,
        InvalidCharacter = 3,
        IntegerNegative = 4,
        IntegerNonPositive = 5,
        IntegerOutOfRange = 6,
        EnumerationOutOfRange = 7,
        InvalidArgumentType = 8,
        InvalidValue = 9,
        MissingArgument = 10,
        AlreadyExists = 11,
        NullPointer = 12,
    };

    InvalidParameterException(std::int64_t code, unsigned position, const char* name)
        : Exception(DescriptionOf(code), code), m_position(position), m_name(name ? name : "") {}

    unsigned GetPosition() const { return m_position; }
    const char* GetName() const { return m_name; }

    Exception* Clone() const override { return new InvalidParameterException(*this); }
    [[noreturn]] void Throw() const override { throw InvalidParameterException(*this); }

    // Text of a code; codes outside the table give "Invalid value".
    static const char* DescriptionOf(std::int64_t code);

private:
    unsigned m_position;
    const char* m_name;
};

class InvalidIntegerParameterException : public InvalidParameterException {
public:
    InvalidIntegerParameterException(std::int64_t code, unsigned position, const char* name,
                                     std::uint64_t value, std::uint64_t minimum,
                                     std::uint64_t maximum)
        : InvalidParameterException(code, position, name),
          m_value(value),
          m_minimum(minimum),
          m_maximum(maximum) {}

    std::uint64_t GetValue() const { return m_value; }
    std::uint64_t GetMinimum() const { return m_minimum; }
    std::uint64_t GetMaximum() const { return m_maximum; }

    Exception* Clone() const override { return new InvalidIntegerParameterException(*this); }
    [[noreturn]] void Throw() const override { throw InvalidIntegerParameterException(*this); }

private:
    std::uint64_t m_value;
    std::uint64_t m_minimum;
    std::uint64_t m_maximum;
};

class InvalidStringParameterException : public InvalidParameterException {
public:
    static constexpr std::uint64_t NoMaximumLength = ~std::uint64_t{0};

    InvalidStringParameterException(std::int64_t code, unsigned position, const char* name,
                                    std::string value, const char* rule = nullptr,
                                    std::uint64_t maxLength = NoMaximumLength,
                                    std::uint64_t valuePosition = 0, bool mustNotBeEmpty = false)
        : InvalidParameterException(code, position, name),
          m_value(std::move(value)),
          m_rule(rule),
          m_maxLength(maxLength),
          m_valuePosition(code == EmptyString ? 1 : valuePosition),
          m_mustNotBeEmpty(mustNotBeEmpty) {}

    const std::string& GetValue() const { return m_value; }
    const char* GetRule() const { return m_rule; }
    std::uint64_t GetMaxLength() const { return m_maxLength; }
    std::uint64_t GetValuePosition() const { return m_valuePosition; }
    bool MustNotBeEmpty() const { return m_mustNotBeEmpty; }

    Exception* Clone() const override { return new InvalidStringParameterException(*this); }
    [[noreturn]] void Throw() const override { throw InvalidStringParameterException(*this); }

private:
    std::string m_value;
    const char* m_rule;
    std::uint64_t m_maxLength;
    std::uint64_t m_valuePosition;
    bool m_mustNotBeEmpty;
};

// An operation that the current state does not allow.
class InvalidOperationException : public ExceptionTemplate<InvalidOperationException> {
public:
    InvalidOperationException(const char* description, std::int64_t code = 0)
        : ExceptionTemplate(description, code) {}
};

}  // namespace zor::base
