#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zor/base/Exception.h"

namespace zor::base::json {

class ValueImpl;

// Thrown by every refused change to a tree; the description is one of the
// fixed texts ("Not an object", "Index out of bounds", ...), the code -1.
class CannotModify : public ExceptionTemplate<CannotModify> {
public:
    explicit CannotModify(const char* description, std::int64_t code = -1)
        : ExceptionTemplate(description, code) {}
};

class String;
class Integer;
class Unsigned;
class Double;
class Boolean;
class Null;
class Array;
class Object;

// A handle on a shared node, or on none (undefined). Copies share the node.
// Reading never throws: a view of another type is undefined and getters take a
// default. Changes through an undefined view throw CannotModify.
class Value {
public:
    Value() = default;
    explicit Value(std::shared_ptr<ValueImpl> node) : m_node(std::move(node)) {}
    Value(const Value&) = default;
    Value(Value&&) = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) = default;
    virtual ~Value();

    bool isDefined() const { return m_node != nullptr; }
    void undefine() { m_node.reset(); }

    bool isString() const;
    bool isNumeric() const;
    bool isBoolean() const;
    bool isNull() const;
    bool isArray() const;
    bool isObject() const;
    bool isInteger() const;
    bool isUnsigned() const;
    bool isDouble() const;

    // False when either side is undefined; otherwise node equality.
    friend bool operator==(const Value& a, const Value& b);

    // An independent copy of the tree (undefined for an undefined value).
    Value deepCopy() const;

    bool isModified() const;
    void setModified(bool modified);

    String asString() const;
    Integer asInteger() const;
    Unsigned asUnsigned() const;
    Double asDouble() const;
    Boolean asBoolean() const;
    Null asNull() const;
    Array asArray() const;
    Object asObject() const;

    operator String() const;
    operator Integer() const;
    operator Unsigned() const;
    operator Double() const;
    operator Boolean() const;
    operator Null() const;
    operator Array() const;
    operator Object() const;

    const std::shared_ptr<ValueImpl>& getImpl() const { return m_node; }

protected:
    std::shared_ptr<ValueImpl> m_node;
};

// Typed views. Each holds a node of its type or none; the constructor from a
// node pointer checks the type. makeNew(...) points the handle at a new node
// and leaves the old one alone.

class String : public Value {
public:
    explicit String(std::string text);
    explicit String(const char* text) : String(std::string(text)) {}
    explicit String(std::shared_ptr<ValueImpl> node);
    void makeNew(std::string text);

    std::string get(const std::string& defaultValue = std::string()) const;
    void set(std::string_view text);
};

// Any number node; reads convert from the node's kind.
class Integer : public Value {
public:
    explicit Integer(std::int64_t value);
    explicit Integer(std::shared_ptr<ValueImpl> node);
    void makeNew(std::int64_t value);

    std::int64_t get(std::int64_t defaultValue = 0) const;
    void set(std::int64_t value);
};

class Unsigned : public Value {
public:
    explicit Unsigned(std::uint64_t value, bool hex = false);
    explicit Unsigned(std::shared_ptr<ValueImpl> node);
    void makeNew(std::uint64_t value, bool hex = false);

    std::uint64_t get(std::uint64_t defaultValue = 0) const;
    void set(std::uint64_t value, bool hex = false);
    bool isHex() const;
};

class Double : public Value {
public:
    explicit Double(double value);
    explicit Double(std::shared_ptr<ValueImpl> node);
    void makeNew(double value);

    double get(double defaultValue = 0.0) const;
    void set(double value);
};

class Boolean : public Value {
public:
    explicit Boolean(bool value);
    explicit Boolean(std::shared_ptr<ValueImpl> node);
    void makeNew(bool value);

    bool get(bool defaultValue = false) const;
    void set(bool value);
};

class Null : public Value {
public:
    Null();
    explicit Null(std::shared_ptr<ValueImpl> node);
    void makeNew();
};

class Array : public Value {
public:
    Array();
    explicit Array(std::shared_ptr<ValueImpl> node);
    void makeNew();

    std::size_t getSize() const;
    void setSize(std::size_t size);
    // Element index (shared); undefined past the end; a new null value when
    // this view is undefined.
    Value getAt(std::size_t index) const;
    void setAt(std::size_t index, const Value& value);
    void add(const Value& value);
    void removeAt(std::size_t index);
    void removeLast();
    // Appends deep copies of other's elements.
    void append(const Array& other);
};

// Properties in insertion order, looked up by name without regard to ASCII
// letter case; each with an optional comment. The object has its own comment.
class Object : public Value {
public:
    explicit Object(std::string_view comment = {});
    explicit Object(std::shared_ptr<ValueImpl> node);
    void makeNew(std::string_view comment = {});

    std::size_t getNumNames() const;
    std::size_t getSize() const { return getNumNames(); }
    std::string getName(std::size_t index) const;
    bool contains(std::string_view name) const;
    Value get(std::string_view name) const;
    std::string getComment() const;
    std::string getComment(std::string_view name) const;

    void put(std::string_view name, const Value& value, std::string_view comment = {});
    void setComment(std::string_view comment);
    void setComment(std::string_view name, std::string_view comment);
    void remove(std::string_view name);
    // Adds deep copies of other's properties; existing ones are replaced only
    // with overwrite.
    void append(const Object& other, bool overwrite);
    // Takes the property name out of the object that holds this one.
    void detach(std::string_view name);
};

}  // namespace zor::base::json
