/*
 * Wraps shared JSON nodes in typed handles. A Value holds a shared pointer to a ValueImpl, or
 * nothing, in which case it is undefined. Turning it into a typed handle checks the node's type
 * and gives an undefined handle on a mismatch instead of failing; on a match both handles share
 * the node, so a change through one shows in the other. Reads on an undefined handle fall back to
 * a default or empty result, while content setters throw CannotModify. The node's own setters do
 * not repeat these tests, so handle, index and value must be checked here first.
 */
#include "zor/base/json/Value.h"

#include "zor/base/json/ValueImpl.h"

namespace zor::base::json {

namespace {

using Type = ValueImpl::Type;

// Keeps the node only if its type fits, so a handle built this way holds a matching node or none.
// The typed methods rely on that: once m_node is set they call the node's typed setters without
// looking at the type again.
std::shared_ptr<ValueImpl> ofType(std::shared_ptr<ValueImpl> node, Type type) {
    if (node && node->getType() == type) {
        return node;
    }
    return nullptr;
}

bool hasType(const std::shared_ptr<ValueImpl>& node, Type type) {
    return node && node->getType() == type;
}

// Stricter than the conversions to number handles: a Double node holding 5.0 converts to Integer,
// yet isInteger() is false for it.
bool hasKind(const std::shared_ptr<ValueImpl>& node, ValueImpl::NumberKind kind) {
    return hasType(node, Type::Number) && node->getNumberKind() == kind;
}

}  // namespace

// Value

Value::~Value() = default;

bool Value::isString() const {
    return hasType(m_node, Type::String);
}
bool Value::isNumeric() const {
    return hasType(m_node, Type::Number);
}
bool Value::isBoolean() const {
    return hasType(m_node, Type::Boolean);
}
bool Value::isNull() const {
    return hasType(m_node, Type::Null);
}
bool Value::isArray() const {
    return hasType(m_node, Type::Array);
}
bool Value::isObject() const {
    return hasType(m_node, Type::Object);
}
bool Value::isInteger() const {
    return hasKind(m_node, ValueImpl::NumberKind::Integer);
}
bool Value::isUnsigned() const {
    return hasKind(m_node, ValueImpl::NumberKind::Unsigned);
}
bool Value::isDouble() const {
    return hasKind(m_node, ValueImpl::NumberKind::Double);
}

// Undefined equals nothing, not even another undefined value, so this cannot be used to test for
// undefined.
bool operator==(const Value& a, const Value& b) {
    if (!a.m_node || !b.m_node) {
        return false;
    }
    return *a.m_node == *b.m_node;
}

// The result is a separate tree, so changing it leaves this one alone. Property comments are
// copied, but an object's own comment is not.
Value Value::deepCopy() const {
    return m_node ? Value(m_node->deepCopy()) : Value();
}

bool Value::isModified() const {
    return m_node && m_node->isModified();
}

// Marking climbs to the containers above the node, clearing goes down into its children. Unlike
// the content setters, this ignores an undefined value without throwing.
void Value::setModified(bool modified) {
    if (m_node) {
        m_node->setModified(modified);
    }
}

// Shares the node instead of copying it, so set() on the result changes the tree this value
// belongs to. The other typed conversions below work the same way.
String Value::asString() const {
    return String(m_node);
}
Integer Value::asInteger() const {
    return Integer(m_node);
}
Unsigned Value::asUnsigned() const {
    return Unsigned(m_node);
}
Double Value::asDouble() const {
    return Double(m_node);
}
Boolean Value::asBoolean() const {
    return Boolean(m_node);
}
Null Value::asNull() const {
    return Null(m_node);
}
Array Value::asArray() const {
    return Array(m_node);
}
Object Value::asObject() const {
    return Object(m_node);
}

// A wrong type raises no exception in these operators either; the caller gets an undefined handle
// and has to test for it.
Value::operator String() const {
    return asString();
}
Value::operator Integer() const {
    return asInteger();
}
Value::operator Unsigned() const {
    return asUnsigned();
}
Value::operator Double() const {
    return asDouble();
}
Value::operator Boolean() const {
    return asBoolean();
}
Value::operator Null() const {
    return asNull();
}
Value::operator Array() const {
    return asArray();
}
Value::operator Object() const {
    return asObject();
}

// String

String::String(std::string text) : Value(std::make_shared<ValueImpl>(std::move(text))) {}

String::String(std::shared_ptr<ValueImpl> node) : Value(ofType(std::move(node), Type::String)) {}

// Points this handle at a fresh node. A container or another handle that holds the old node keeps
// it, so use set() to change the text in place.
void String::makeNew(std::string text) {
    m_node = std::make_shared<ValueImpl>(std::move(text));
}

// The default stands in only for an undefined handle; an existing but empty string is returned as
// empty.
std::string String::get(const std::string& defaultValue) const {
    return m_node ? m_node->getString() : defaultValue;
}

void String::set(std::string_view text) {
    if (!m_node) {
        throw CannotModify("Not a string");
    }
    m_node->setString(text);
}

// Integer

Integer::Integer(std::int64_t value) : Value(std::make_shared<ValueImpl>(value)) {}

// Accepts a number of any kind, so get() may have to convert: a Double 2.75 reads as 2, an
// Unsigned 18446744073709551615 as -1.
Integer::Integer(std::shared_ptr<ValueImpl> node) : Value(ofType(std::move(node), Type::Number)) {}

void Integer::makeNew(std::int64_t value) {
    m_node = std::make_shared<ValueImpl>(value);
}

std::int64_t Integer::get(std::int64_t defaultValue) const {
    return m_node ? m_node->getInteger() : defaultValue;
}

// Turns the shared node into the Integer kind whatever kind it had, so other handles on it see the
// new kind too.
void Integer::set(std::int64_t value) {
    if (!m_node) {
        throw CannotModify("Not numeric");
    }
    m_node->setInteger(value);
}

// Unsigned

Unsigned::Unsigned(std::uint64_t value, bool hex)
    : Value(std::make_shared<ValueImpl>(value, hex)) {}

Unsigned::Unsigned(std::shared_ptr<ValueImpl> node)
    : Value(ofType(std::move(node), Type::Number)) {}

void Unsigned::makeNew(std::uint64_t value, bool hex) {
    m_node = std::make_shared<ValueImpl>(value, hex);
}

// Negative integers come back as their 64-bit pattern: an Integer -1 reads as
// 18446744073709551615.
std::uint64_t Unsigned::get(std::uint64_t defaultValue) const {
    return m_node ? m_node->getUnsigned() : defaultValue;
}

// The hex flag is part of the stored value: setting 16 with hex over a plain 16 counts as a
// change.
void Unsigned::set(std::uint64_t value, bool hex) {
    if (!m_node) {
        throw CannotModify("Not numeric");
    }
    m_node->setUnsigned(value, hex);
}

bool Unsigned::isHex() const {
    return m_node && m_node->isHex();
}

// Double

Double::Double(double value) : Value(std::make_shared<ValueImpl>(value)) {}

Double::Double(std::shared_ptr<ValueImpl> node) : Value(ofType(std::move(node), Type::Number)) {}

void Double::makeNew(double value) {
    m_node = std::make_shared<ValueImpl>(value);
}

// Large integers may be rounded, as a double holds 53 significant bits: 9007199254740993 reads as
// 9007199254740992.
double Double::get(double defaultValue) const {
    return m_node ? m_node->getDouble() : defaultValue;
}

void Double::set(double value) {
    if (!m_node) {
        throw CannotModify("Not numeric");
    }
    m_node->setDouble(value);
}

// Boolean

Boolean::Boolean(bool value) : Value(std::make_shared<ValueImpl>(value)) {}

Boolean::Boolean(std::shared_ptr<ValueImpl> node) : Value(ofType(std::move(node), Type::Boolean)) {}

void Boolean::makeNew(bool value) {
    m_node = std::make_shared<ValueImpl>(value);
}

bool Boolean::get(bool defaultValue) const {
    return m_node ? m_node->getBoolean() : defaultValue;
}

void Boolean::set(bool value) {
    if (!m_node) {
        throw CannotModify("Not a boolean");
    }
    m_node->setBoolean(value);
}

// Null

Null::Null() : Value(std::make_shared<ValueImpl>(Type::Null)) {}

// A handle that got a node of another type is undefined, which differs from the default
// constructor's result, a defined value that is null.
Null::Null(std::shared_ptr<ValueImpl> node) : Value(ofType(std::move(node), Type::Null)) {}

void Null::makeNew() {
    m_node = std::make_shared<ValueImpl>(Type::Null);
}

// Array

Array::Array() : Value(std::make_shared<ValueImpl>(Type::Array)) {}

Array::Array(std::shared_ptr<ValueImpl> node) : Value(ofType(std::move(node), Type::Array)) {}

void Array::makeNew() {
    m_node = std::make_shared<ValueImpl>(Type::Array);
}

std::size_t Array::getSize() const {
    return m_node ? m_node->getArraySize() : 0;
}

// Growing fills the new places with null values; shrinking drops elements from the end.
void Array::setSize(std::size_t size) {
    if (!m_node) {
        throw CannotModify("Not an array");
    }
    m_node->setArraySize(size);
}

Value Array::getAt(std::size_t index) const {
    if (!m_node) {
        return Null();
    }
    // An index equal to the size is already out of range. The result is then undefined, which
    // callers can tell from a stored null, since that is defined.
    if (index >= m_node->getArraySize()) {
        return Value();
    }
    return Value(m_node->getArrayElementAt(index));
}

void Array::setAt(std::size_t index, const Value& value) {
    if (!m_node) {
        throw CannotModify("Not an array");
    }
    if (index >= m_node->getArraySize()) {
        throw CannotModify("Index out of bounds");
    }
    // The node dereferences the value it is given, so an undefined one must be stopped here.
    if (!value.isDefined()) {
        throw CannotModify("Cannot set array element to undefined value");
    }
    // The array takes the node itself, not a copy. If old and new are equal in content, though,
    // the old node stays and the caller's value does not become part of the array.
    m_node->setArrayElementAt(index, value.getImpl());
}

void Array::add(const Value& value) {
    if (!m_node) {
        throw CannotModify("Not an array");
    }
    if (!value.isDefined()) {
        throw CannotModify("Cannot add undefined value to array");
    }
    // Stores the node itself, so later changes through the caller's handle show up in the array.
    m_node->appendArrayElement(value.getImpl());
}

void Array::removeAt(std::size_t index) {
    if (!m_node) {
        throw CannotModify("Not an array");
    }
    if (index >= m_node->getArraySize()) {
        throw CannotModify("Index out of bounds");
    }
    m_node->removeArrayElementAt(index);
}

void Array::removeLast() {
    if (!m_node) {
        throw CannotModify("Not an array");
    }
    // On an empty array the subtraction below would wrap around to the largest size_t and be used
    // as an index.
    if (m_node->getArraySize() == 0) {
        throw CannotModify("Array is empty");
    }
    m_node->removeArrayElementAt(m_node->getArraySize() - 1);
}

void Array::append(const Array& other) {
    if (!m_node) {
        throw CannotModify("Not an array");
    }
    if (!other.isDefined()) {
        throw CannotModify("Argument is not an array");
    }
    // Copies the elements deeply, unlike add(), so later changes to the other array do not reach
    // this one.
    m_node->appendArray(*other.getImpl());
}

// Object

Object::Object(std::string_view comment) : Value(std::make_shared<ValueImpl>(Type::Object)) {
    // An empty comment changes nothing here, while a non-empty one goes through the normal setter
    // and leaves the new object marked as modified.
    m_node->setComment(comment);
}

Object::Object(std::shared_ptr<ValueImpl> node) : Value(ofType(std::move(node), Type::Object)) {}

void Object::makeNew(std::string_view comment) {
    m_node = std::make_shared<ValueImpl>(Type::Object);
    m_node->setComment(comment);
}

std::size_t Object::getNumNames() const {
    return m_node ? m_node->getNumProperties() : 0;
}

std::string Object::getName(std::size_t index) const {
    if (!m_node || index >= m_node->getNumProperties()) {
        return std::string();
    }
    return m_node->getPropertyName(index);
}

// Names are matched without regard to ASCII case, so "ID" finds a property named "id".
bool Object::contains(std::string_view name) const {
    return m_node && m_node->containsProperty(name);
}

Value Object::get(std::string_view name) const {
    if (!m_node) {
        return Value();
    }
    std::size_t index = m_node->findProperty(name);
    // findProperty() reports a miss as the number of properties, one past the last valid index.
    // The result is then undefined, as opposed to a property whose value is null.
    if (index == m_node->getNumProperties()) {
        return Value();
    }
    return Value(m_node->getPropertyValue(index));
}

std::string Object::getComment() const {
    return m_node ? m_node->getComment() : std::string();
}

std::string Object::getComment(std::string_view name) const {
    if (!m_node) {
        return std::string();
    }
    std::size_t index = m_node->findProperty(name);
    if (index == m_node->getNumProperties()) {
        return std::string();
    }
    return m_node->getPropertyComment(index);
}

// If a property already answers to the name, its value, its spelling and its comment are all
// replaced, so passing an empty comment erases the old one.
void Object::put(std::string_view name, const Value& value, std::string_view comment) {
    if (!m_node) {
        throw CannotModify("Not an object");
    }
    if (!value.isDefined()) {
        throw CannotModify("Cannot set object property to undefined value");
    }
    m_node->setProperty(name, value.getImpl(), comment);
}

void Object::setComment(std::string_view comment) {
    if (!m_node) {
        throw CannotModify("Not an object");
    }
    m_node->setComment(comment);
}

void Object::setComment(std::string_view name, std::string_view comment) {
    if (!m_node) {
        throw CannotModify("Not an object");
    }
    std::size_t index = m_node->findProperty(name);
    // A missing name is an error here, whereas remove() accepts it silently.
    if (index == m_node->getNumProperties()) {
        throw CannotModify("Not such property");
    }
    m_node->setPropertyComment(index, comment);
}

void Object::remove(std::string_view name) {
    if (!m_node) {
        throw CannotModify("Not an object");
    }
    m_node->removeProperty(name);
}

// Merges deep copies of the other object's properties. Appending {"A": 2, "b": 3} to {"a": 1} adds
// b in either case; a stays 1 without overwrite and becomes 2 with it.
void Object::append(const Object& other, bool overwrite) {
    if (!m_node) {
        throw CannotModify("Not an object");
    }
    if (!other.isDefined()) {
        throw CannotModify("Argument is not an object");
    }
    m_node->appendObject(*other.getImpl(), overwrite);
}

// The name is looked up in the object that holds this one, not among this object's own properties.
// Nothing happens if there is no such holder.
void Object::detach(std::string_view name) {
    if (!m_node) {
        throw CannotModify("Not an object");
    }
    m_node->detachObject(name);
}

}  // namespace zor::base::json
