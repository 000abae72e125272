#pragma once

namespace conference {

// Holds one value of the enumeration T. Each derived holder gives the text
// of its value from its enumeration's table.
template <class T>
class Enum {
public:
    explicit Enum(T value) : m_value(value) {}
    virtual ~Enum() = default;
    Enum(const Enum&) = default;
    Enum& operator=(const Enum&) = default;

    Enum& operator=(T value) {
        m_value = value;
        return *this;
    }
    T GetValue() const { return m_value; }
    operator T() const { return m_value; }

    // The text of the held value; "" for a value without one.
    virtual const char* GetText() const = 0;

private:
    T m_value;
};

}  // namespace conference
