#pragma once

#include <string>

namespace xmlbeansxx {

// One owned, NUL-terminated copy of a text.
class SimpleString {
public:
    explicit SimpleString(const std::string& text);
    SimpleString(const SimpleString& other);
    SimpleString& operator=(const SimpleString& other);
    ~SimpleString();

    // Releases the copy held and takes a copy of other's text.
    void copyFrom(const SimpleString& other);
    const char* c_str() const noexcept { return m_text; }

private:
    char* m_text;
};

}  // namespace xmlbeansxx
