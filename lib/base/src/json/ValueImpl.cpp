#include "zor/base/json/ValueImpl.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace zor::base::json {

namespace {

// Names compare as zero-terminated strings.
std::string_view lookupKey(std::string_view name) {
    const void* zero = std::memchr(name.data(), '\0', name.size());
    return zero ? name.substr(0, static_cast<const char*>(zero) - name.data()) : name;
}

inline unsigned char foldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

struct FoldedHash {
    std::size_t operator()(std::string_view name) const noexcept {
        // FNV-1a over the case-folded bytes.
        std::uint64_t h = 14695981039346656037ull;
        for (char c : name) {
            h ^= foldAscii(static_cast<unsigned char>(c));
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};

struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (foldAscii(static_cast<unsigned char>(a[i])) !=
                foldAscii(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    }
};

bool isContainer(const ValueImpl& node) {
    return node.getType() == ValueImpl::Type::Array || node.getType() == ValueImpl::Type::Object;
}

// Truncation toward zero that saturates instead of overflowing.
std::int64_t doubleToInt64(double d) {
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (d <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(d);
}

std::uint64_t doubleToUint64(double d) {
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    if (d >= 0) {
        return static_cast<std::uint64_t>(d);
    }
    // Negative: as the integer kind read as unsigned.
    return static_cast<std::uint64_t>(doubleToInt64(d));
}

bool numbersEqual(const ValueImpl& a, const ValueImpl& b) {
    using K = ValueImpl::NumberKind;
    K ka = a.getNumberKind();
    K kb = b.getNumberKind();
    if (ka == K::Double || kb == K::Double) {
        return a.getDouble() == b.getDouble();
    }
    if (ka == K::Unsigned && kb == K::Unsigned) {
        return a.getUnsigned() == b.getUnsigned() && a.isHex() == b.isHex();
    }
    // Integer with integer or unsigned: the 64-bit patterns.
    return a.getUnsigned() == b.getUnsigned();
}

}  // namespace

class ValueImpl::NameIndex {
public:
    std::unordered_map<std::string_view, std::size_t, FoldedHash, FoldedEqual> map;
};

Property::Property(std::string name_, ValueImplPtr value_, std::string comment_)
    : name(std::move(name_)), value(std::move(value_)), comment(std::move(comment_)) {}

Property::~Property() = default;

ValueImpl::ValueImpl(Type type) : m_type(type) {}

ValueImpl::ValueImpl(std::string value) : m_type(Type::String), m_string(std::move(value)) {}

ValueImpl::ValueImpl(std::int64_t value)
    : m_type(Type::Number), m_kind(NumberKind::Integer), m_integer(value) {}

ValueImpl::ValueImpl(std::uint64_t value, bool hex)
    : m_type(Type::Number), m_kind(NumberKind::Unsigned), m_hex(hex), m_unsigned(value) {}

ValueImpl::ValueImpl(double value)
    : m_type(Type::Number), m_kind(NumberKind::Double), m_double(value) {}

ValueImpl::ValueImpl(bool value) : m_type(Type::Boolean), m_boolean(value) {}

ValueImpl::~ValueImpl() {
    if (m_elements.empty() && m_properties.empty()) {
        return;
    }
    // Take the tree apart from here without recursing: a child that nobody
    // else holds gives up its own children before it is released.
    std::vector<ValueImplPtr> pending;
    releaseChildren(pending);
    while (!pending.empty()) {
        ValueImplPtr node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() == 1) {
            node->releaseChildren(pending);
        }
    }
}

void ValueImpl::releaseChildren(std::vector<ValueImplPtr>& out) {
    m_index.reset();
    for (ValueImplPtr& child : m_elements) {
        if (child->m_parent == this) {
            child->m_parent = nullptr;
        }
        out.push_back(std::move(child));
    }
    m_elements.clear();
    for (std::shared_ptr<Property>& property : m_properties) {
        if (property->value->m_parent == this) {
            property->value->m_parent = nullptr;
        }
        if (property.use_count() == 1) {
            out.push_back(std::move(property->value));
        }
    }
    m_properties.clear();
}

std::int64_t ValueImpl::getInteger() const {
    if (m_type != Type::Number) {
        return 0;
    }
    switch (m_kind) {
        case NumberKind::Integer:
            return m_integer;
        case NumberKind::Unsigned:
            return static_cast<std::int64_t>(m_unsigned);
        case NumberKind::Double:
            return doubleToInt64(m_double);
    }
    return 0;
}

std::uint64_t ValueImpl::getUnsigned() const {
    if (m_type != Type::Number) {
        return 0;
    }
    switch (m_kind) {
        case NumberKind::Integer:
            return static_cast<std::uint64_t>(m_integer);
        case NumberKind::Unsigned:
            return m_unsigned;
        case NumberKind::Double:
            return doubleToUint64(m_double);
    }
    return 0;
}

double ValueImpl::getDouble() const {
    if (m_type != Type::Number) {
        return 0.0;
    }
    switch (m_kind) {
        case NumberKind::Integer:
            return static_cast<double>(m_integer);
        case NumberKind::Unsigned:
            return static_cast<double>(m_unsigned);
        case NumberKind::Double:
            return m_double;
    }
    return 0.0;
}

bool ValueImpl::isHex() const {
    return m_type == Type::Number && m_kind == NumberKind::Unsigned && m_hex;
}

void ValueImpl::markModified() {
    for (ValueImpl* node = this; node && !node->m_modified; node = node->m_parent) {
        node->m_modified = true;
    }
}

void ValueImpl::setModified(bool modified) {
    if (modified) {
        markModified();
        return;
    }
    if (!m_modified) {
        return;
    }
    std::vector<ValueImpl*> pending{this};
    while (!pending.empty()) {
        ValueImpl* node = pending.back();
        pending.pop_back();
        if (!node->m_modified) {
            continue;
        }
        node->m_modified = false;
        for (const ValueImplPtr& child : node->m_elements) {
            if (child->m_modified) {
                pending.push_back(child.get());
            }
        }
        for (const auto& property : node->m_properties) {
            if (property->value->m_modified) {
                pending.push_back(property->value.get());
            }
        }
    }
}

void ValueImpl::setString(std::string_view value) {
    if (m_string == value) {
        return;
    }
    m_string.assign(value);
    markModified();
}

void ValueImpl::setInteger(std::int64_t value) {
    if (m_kind == NumberKind::Integer && m_integer == value) {
        return;
    }
    m_kind = NumberKind::Integer;
    m_integer = value;
    m_unsigned = 0;
    m_double = 0.0;
    m_hex = false;
    markModified();
}

void ValueImpl::setUnsigned(std::uint64_t value, bool hex) {
    if (m_kind == NumberKind::Unsigned && m_unsigned == value && m_hex == hex) {
        return;
    }
    m_kind = NumberKind::Unsigned;
    m_unsigned = value;
    m_hex = hex;
    m_integer = 0;
    m_double = 0.0;
    markModified();
}

void ValueImpl::setDouble(double value) {
    if (m_kind == NumberKind::Double && m_double == value) {
        return;
    }
    m_kind = NumberKind::Double;
    m_double = value;
    m_integer = 0;
    m_unsigned = 0;
    m_hex = false;
    markModified();
}

void ValueImpl::setBoolean(bool value) {
    if (m_boolean == value) {
        return;
    }
    m_boolean = value;
    markModified();
}

void ValueImpl::setArraySize(std::size_t size) {
    std::size_t old = m_elements.size();
    if (size == old) {
        return;
    }
    if (size < old) {
        for (std::size_t i = size; i < old; ++i) {
            m_elements[i]->m_parent = nullptr;
        }
        m_elements.resize(size);
    } else {
        m_elements.reserve(size);
        for (std::size_t i = old; i < size; ++i) {
            auto null = std::make_shared<ValueImpl>(Type::Null);
            null->m_parent = this;
            m_elements.push_back(std::move(null));
        }
    }
    markModified();
}

void ValueImpl::setArrayElementAt(std::size_t index, const ValueImplPtr& value) {
    ValueImplPtr& slot = m_elements[index];
    if (*slot == *value) {
        return;
    }
    if (slot->m_parent == this) {
        slot->m_parent = nullptr;
    }
    slot = value;
    value->m_parent = this;
    markModified();
}

void ValueImpl::appendArrayElement(const ValueImplPtr& value) {
    m_elements.push_back(value);
    value->m_parent = this;
    markModified();
}

void ValueImpl::appendElementUnchecked(ValueImplPtr value) {
    value->m_parent = this;
    m_elements.push_back(std::move(value));
}

void ValueImpl::removeArrayElementAt(std::size_t index) {
    m_elements[index]->m_parent = nullptr;
    m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(index));
    markModified();
}

void ValueImpl::appendArray(const ValueImpl& other) {
    // A snapshot, so that appending an array to itself copies it once.
    std::vector<ValueImplPtr> source = other.m_elements;
    if (source.empty()) {
        return;
    }
    m_elements.reserve(m_elements.size() + source.size());
    for (const ValueImplPtr& element : source) {
        ValueImplPtr copy = element->deepCopy();
        copy->m_parent = this;
        m_elements.push_back(std::move(copy));
    }
    markModified();
}

void ValueImpl::setComment(std::string_view comment) {
    if (m_comment == comment) {
        return;
    }
    m_comment.assign(comment);
    markModified();
}

bool ValueImpl::namesMatch(std::string_view a, std::string_view b) {
    return FoldedEqual()(lookupKey(a), lookupKey(b));
}

bool ValueImpl::containsProperty(std::string_view name) const {
    return findProperty(name) < m_properties.size();
}

std::size_t ValueImpl::findProperty(std::string_view name) const {
    std::string_view key = lookupKey(name);
    if (m_index) {
        auto it = m_index->map.find(key);
        return it == m_index->map.end() ? m_properties.size() : it->second;
    }
    FoldedEqual equal;
    for (std::size_t i = 0; i < m_properties.size(); ++i) {
        if (equal(lookupKey(m_properties[i]->name), key)) {
            return i;
        }
    }
    return m_properties.size();
}

void ValueImpl::indexAppended(std::size_t index) {
    if (m_index) {
        m_index->map.try_emplace(lookupKey(m_properties[index]->name), index);
    } else if (m_properties.size() >= kIndexThreshold) {
        rebuildIndex();
    }
}

void ValueImpl::rebuildIndex() {
    if (m_properties.size() < kIndexThreshold) {
        m_index.reset();
        return;
    }
    if (!m_index) {
        m_index = std::make_unique<NameIndex>();
    }
    m_index->map.clear();
    m_index->map.reserve(m_properties.size());
    for (std::size_t i = 0; i < m_properties.size(); ++i) {
        // The first of equal keys wins, as in the linear lookup.
        m_index->map.try_emplace(lookupKey(m_properties[i]->name), i);
    }
}

void ValueImpl::appendPropertyUnchecked(std::string name, ValueImplPtr value, std::string comment) {
    value->m_parent = this;
    m_properties.push_back(
        std::make_shared<Property>(std::move(name), std::move(value), std::move(comment)));
    indexAppended(m_properties.size() - 1);
}

void ValueImpl::setProperty(std::string_view name, const ValueImplPtr& value,
                            std::string_view comment) {
    std::size_t index = findProperty(name);
    if (index == m_properties.size()) {
        value->m_parent = this;
        m_properties.push_back(
            std::make_shared<Property>(std::string(name), value, std::string(comment)));
        indexAppended(index);
        markModified();
        return;
    }
    std::shared_ptr<Property>& slot = m_properties[index];
    if (slot->name == name && slot->comment == comment && *slot->value == *value) {
        return;
    }
    ValueImplPtr old = slot->value;
    if (m_index) {
        m_index->map.erase(lookupKey(slot->name));
    }
    slot = std::make_shared<Property>(std::string(name), value, std::string(comment));
    if (m_index) {
        m_index->map.try_emplace(lookupKey(slot->name), index);
    }
    if (old != value && old->m_parent == this) {
        old->m_parent = nullptr;
    }
    value->m_parent = this;
    markModified();
}

void ValueImpl::setPropertyComment(std::size_t index, std::string_view comment) {
    Property& property = *m_properties[index];
    if (property.comment == comment) {
        return;
    }
    property.comment.assign(comment);
    markModified();
}

void ValueImpl::removeProperty(std::string_view name) {
    std::size_t index = findProperty(name);
    if (index == m_properties.size()) {
        return;
    }
    // Keep the node alive until the index no longer refers to its name.
    std::shared_ptr<Property> removed = m_properties[index];
    removed->value->m_parent = nullptr;
    m_properties.erase(m_properties.begin() + static_cast<std::ptrdiff_t>(index));
    if (m_index) {
        rebuildIndex();
    }
    markModified();
}

void ValueImpl::appendObject(const ValueImpl& other, bool overwrite) {
    // A snapshot, so that merging an object into itself is well defined.
    std::vector<std::shared_ptr<Property>> source = other.m_properties;
    bool changed = false;
    for (const auto& property : source) {
        std::size_t index = findProperty(property->name);
        if (index == m_properties.size()) {
            ValueImplPtr copy = property->value->deepCopy();
            copy->m_parent = this;
            m_properties.push_back(
                std::make_shared<Property>(property->name, std::move(copy), property->comment));
            indexAppended(index);
            changed = true;
        } else if (overwrite) {
            Property& existing = *m_properties[index];
            ValueImplPtr copy = property->value->deepCopy();
            copy->m_parent = this;
            if (existing.value->m_parent == this) {
                existing.value->m_parent = nullptr;
            }
            existing.value = std::move(copy);
            existing.comment = property->comment;
            changed = true;
        }
    }
    if (changed) {
        markModified();
    }
}

void ValueImpl::detachObject(std::string_view name) {
    if (m_parent && m_parent->m_type == Type::Object) {
        m_parent->removeProperty(name);
    }
}

bool ValueImpl::operator==(const ValueImpl& other) const {
    std::vector<std::pair<const ValueImpl*, const ValueImpl*>> pending;
    const ValueImpl* a = this;
    const ValueImpl* b = &other;
    for (;;) {
        if (a != b) {
            if (a->m_type != b->m_type) {
                return false;
            }
            switch (a->m_type) {
                case Type::String:
                    if (a->m_string != b->m_string) {
                        return false;
                    }
                    break;
                case Type::Number:
                    if (!numbersEqual(*a, *b)) {
                        return false;
                    }
                    break;
                case Type::Boolean:
                    if (a->m_boolean != b->m_boolean) {
                        return false;
                    }
                    break;
                case Type::Null:
                    break;
                case Type::Array:
                    if (a->m_elements.size() != b->m_elements.size()) {
                        return false;
                    }
                    for (std::size_t i = 0; i < a->m_elements.size(); ++i) {
                        pending.emplace_back(a->m_elements[i].get(), b->m_elements[i].get());
                    }
                    break;
                case Type::Object:
                    if (a->m_properties.size() != b->m_properties.size()) {
                        return false;
                    }
                    for (std::size_t i = 0; i < a->m_properties.size(); ++i) {
                        const Property& pa = *a->m_properties[i];
                        const Property& pb = *b->m_properties[i];
                        if (pa.name != pb.name || pa.comment != pb.comment) {
                            return false;
                        }
                        pending.emplace_back(pa.value.get(), pb.value.get());
                    }
                    break;
            }
        }
        if (pending.empty()) {
            return true;
        }
        std::tie(a, b) = pending.back();
        pending.pop_back();
    }
}

namespace {

// The node's own content without children, own comment or flags.
ValueImplPtr shallowCopy(const ValueImpl& node) {
    using T = ValueImpl::Type;
    switch (node.getType()) {
        case T::String:
            return std::make_shared<ValueImpl>(node.getString());
        case T::Number:
            switch (node.getNumberKind()) {
                case ValueImpl::NumberKind::Integer:
                    return std::make_shared<ValueImpl>(node.getInteger());
                case ValueImpl::NumberKind::Unsigned:
                    return std::make_shared<ValueImpl>(node.getUnsigned(), node.isHex());
                case ValueImpl::NumberKind::Double:
                    return std::make_shared<ValueImpl>(node.getDouble());
            }
            break;
        case T::Boolean:
            return std::make_shared<ValueImpl>(node.getBoolean());
        default:
            break;
    }
    return std::make_shared<ValueImpl>(node.getType());
}

}  // namespace

ValueImplPtr ValueImpl::deepCopy() const {
    ValueImplPtr root = shallowCopy(*this);
    if (!isContainer(*this)) {
        return root;
    }
    std::vector<std::pair<const ValueImpl*, ValueImpl*>> pending{{this, root.get()}};
    while (!pending.empty()) {
        auto [source, target] = pending.back();
        pending.pop_back();
        target->m_elements.reserve(source->m_elements.size());
        for (const ValueImplPtr& element : source->m_elements) {
            ValueImplPtr copy = shallowCopy(*element);
            if (isContainer(*element)) {
                pending.emplace_back(element.get(), copy.get());
            }
            target->appendElementUnchecked(std::move(copy));
        }
        target->m_properties.reserve(source->m_properties.size());
        for (const auto& property : source->m_properties) {
            ValueImplPtr copy = shallowCopy(*property->value);
            if (isContainer(*property->value)) {
                pending.emplace_back(property->value.get(), copy.get());
            }
            target->appendPropertyUnchecked(property->name, std::move(copy), property->comment);
        }
    }
    return root;
}

}  // namespace zor::base::json
