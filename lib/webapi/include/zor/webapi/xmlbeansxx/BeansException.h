#pragma once

#include <exception>
#include <string>

// The exceptions of the data-binding runtime: a family of their own beside
// zor::base::Exception. Every kind holds one composed message; a kind passes
// its composed text to its base, so prefixes add up ("Xml:While parsing: x").
// Code that builds or reads XML bodies catches BeansException and logs
// getMessage().
namespace xmlbeansxx {

class BeansException : public std::exception {
public:
    explicit BeansException(const std::string& message) : m_message(message) {}
    ~BeansException() override = default;

    const char* what() const noexcept override { return m_message.c_str(); }
    virtual std::string getMessage() const { return m_message; }

private:
    std::string m_message;
};

class NotImplementedException : public BeansException {
public:
    explicit NotImplementedException(const std::string& text)
        : BeansException("Not implemented:" + text) {}
};

class XmlException : public BeansException {
public:
    explicit XmlException(const std::string& text) : BeansException("Xml:" + text) {}
};

class CalendarException : public BeansException {
public:
    explicit CalendarException(const std::string& text) : BeansException("Calendar: " + text) {}
};

class XmlParseException : public XmlException {
public:
    explicit XmlParseException(const std::string& text) : XmlException("While parsing: " + text) {}
};

class XmlSerializeException : public XmlException {
public:
    explicit XmlSerializeException(const std::string& text)
        : XmlException("While serializing: " + text) {}
};

class XmlIllegalValueException : public XmlException {
public:
    XmlIllegalValueException(const std::string& typeName, const std::string& value)
        : XmlException("Setting invalid value '" + value + "' into object of type '" + typeName +
                       "'") {}
};

class ClassCastException : public BeansException {
public:
    explicit ClassCastException(const std::string& text)
        : BeansException("Invalid Class Cast: " + text) {}
};

class XmlSimpleTypeException : public XmlException {
public:
    XmlSimpleTypeException(const std::string& text, const std::string& value)
        : XmlException(text + " in '" + value + "'") {}
};

class IllegalArgumentsException : public BeansException {
public:
    explicit IllegalArgumentsException(const std::string& text)
        : BeansException("Illegal arguments: " + text) {}
};

class IllegalStateException : public BeansException {
public:
    explicit IllegalStateException(const std::string& text)
        : BeansException("Illegal state " + text) {}
};

class AssertionFailedException : public BeansException {
public:
    explicit AssertionFailedException(const std::string& text)
        : BeansException("Assertion Failed: " + text) {}
};

class NullPtrException : public BeansException {
public:
    explicit NullPtrException(const std::string& text)
        : BeansException("NUllPtr exception: " + text) {}
};

}  // namespace xmlbeansxx
