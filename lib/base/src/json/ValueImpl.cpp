/*
 * Stores one JSON node and does the work on whole trees: lookup, change, comparison, copying and
 * teardown. m_type decides which payload member exists; containers own their children through
 * shared pointers, and a child points back through a raw m_parent. Setters that change something
 * call markModified(), which climbs those links, so attaching or detaching a child must keep
 * m_parent right. The Unchecked methods fill a tree without touching the flag. Objects with enough
 * properties get a NameIndex, which has to follow appends and removals. Tree walks use an explicit
 * stack, so deep nesting does not use up the call stack.
 */
#include "zor/base/json/ValueImpl.h"

#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "ReleaseBatch.h"
#include "zor/base/Ascii.h"

namespace zor::base::json {

namespace {

// Hash of the name as the lookup sees it: case folded, up to a zero byte.
std::uint32_t nameHash(std::string_view name) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (char c : name) {
        // Must agree with namesMatch(): names that match there need the same hash, or the index
        // would miss them. "Key" and "key\0x" therefore hash alike.
        if (c == '\0') {
            break;
        }
        h ^= ascii::ToLower(static_cast<unsigned char>(c));
        h *= 16777619u;
    }
    return h;
}

bool isContainer(const ValueImpl& node) {
    return node.getType() == ValueImpl::Type::Array || node.getType() == ValueImpl::Type::Object;
}

// Truncation toward zero that saturates instead of overflowing.
std::int64_t doubleToInt64(double d) {
    // NaN fails both range tests below, and casting it to an integer is undefined behaviour.
    if (std::isnan(d)) {
        return 0;
    }
    // The bound is 2^63, which a double holds exactly; the largest int64 is one less and has no
    // exact double. Casting a value at or above the bound would be undefined, so 1e19 gives
    // 9223372036854775807.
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
    // Negative zero passes this test too and gives 0. For values below zero, -1.5 truncates to -1
    // and becomes 18446744073709551615, while -1e30 saturates first and becomes
    // 9223372036854775808.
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
    // One Double is enough to compare as doubles, so Integer 1 equals Double 1.0, and a large
    // integer is rounded before the comparison.
    if (ka == K::Double || kb == K::Double) {
        return a.getDouble() == b.getDouble();
    }
    // Two unsigned numbers must also agree in hex notation. Against an Integer the flag is
    // ignored, so Integer 16 equals both a hex and a plain Unsigned 16, although those two differ
    // from each other.
    if (ka == K::Unsigned && kb == K::Unsigned) {
        return a.getUnsigned() == b.getUnsigned() && a.isHex() == b.isHex();
    }
    // Integer with integer or unsigned: the 64-bit patterns.
    return a.getUnsigned() == b.getUnsigned();
}

// Getters that return a reference hand this out when the node has no string of its own; a local
// string would be gone on return.
const std::string kEmpty;

}  // namespace

// Open addressing over property positions. Slots hold the position plus one
// (0: empty) and the name's hash; names are compared through the positions,
// so moving properties in their vector leaves the index valid.
class ValueImpl::NameIndex {
public:
    // Stored positions start at one, so an occupied slot is never zero, even for position 0 with a
    // hash of 0.
    static constexpr std::uint64_t kEmptySlot = 0;

    explicit NameIndex(const ValueImpl::PropertyList& properties) { rebuild(properties); }

    std::size_t find(const ValueImpl::PropertyList& properties, std::string_view name,
                     std::uint32_t hash) const {
        // The slot count is a power of two, so masking replaces the modulo and wraps the probe
        // back to the start.
        std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            std::uint64_t slot = m_slots[i];
            // An empty slot ends the search, and the result is the property count, as in a linear
            // lookup. The loop has no other exit for a missing name, so the table must never fill
            // up.
            if (slot == kEmptySlot) {
                return properties.size();
            }
            auto position = static_cast<std::size_t>(slot & 0xFFFFFFFFu) - 1;
            // Comparing the stored hashes first skips most name comparisons; the names still
            // decide, since different names can share a hash.
            if (static_cast<std::uint32_t>(slot >> 32) == hash &&
                namesMatch(properties[position].name, name)) {
                return position;
            }
        }
    }

    // The last property was just appended; its name is not in the index.
    void appended(const ValueImpl::PropertyList& properties) {
        // Keeps the table at most half full. With 32 slots the 15th property still fits, as 16 * 2
        // is 32; the 16th needs 34, so the table is rebuilt with 64.
        if ((properties.size() + 1) * 2 > m_slots.size()) {
            rebuild(properties);
            return;
        }
        insert(properties.size() - 1, nameHash(properties.back().name));
    }

    // Needed whenever positions shift, as slots refer to properties by position. The capacity
    // starts at 32 and only doubles, which keeps it a power of two for the mask.
    void rebuild(const ValueImpl::PropertyList& properties) {
        std::size_t capacity = 32;
        while (capacity < (properties.size() + 1) * 2) {
            capacity *= 2;
        }
        m_slots.assign(capacity, kEmptySlot);
        for (std::size_t i = 0; i < properties.size(); ++i) {
            std::uint32_t hash = nameHash(properties[i].name);
            // The first of names that answer alike wins, as in a linear lookup.
            if (find(properties, properties[i].name, hash) == properties.size()) {
                insert(i, hash);
            }
        }
    }

private:
    void insert(std::size_t position, std::uint32_t hash) {
        std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        // Takes the first free slot after the hash position. Names with the same hash share one
        // probe path, so the one inserted earlier is met first.
        while (m_slots[i] != kEmptySlot) {
            i = (i + 1) & mask;
        }
        m_slots[i] = (static_cast<std::uint64_t>(hash) << 32) | (position + 1);
    }

    std::vector<std::uint64_t> m_slots;
};

// Defined here, after NameIndex, because the owning pointer to the index needs the complete type
// to delete it.
ValueImpl::Extra::Extra() = default;
ValueImpl::Extra::~Extra() = default;

// The string and list members are constructed by hand, so exactly the one that fits m_type comes
// to life. Touching another one, or changing m_type later, would use an object that was never
// built.
ValueImpl::ValueImpl(Type type, NodeArena* arena) : m_type(type) {
    switch (type) {
        case Type::String:
            new (&m_string) std::string();
            break;
        case Type::Array:
            new (&m_elements) ElementList(ListAllocator<ValueImplPtr>(arena));
            break;
        case Type::Object:
            new (&m_properties) PropertyList(ListAllocator<Property>(arena));
            break;
        default:
            break;
    }
}

void ValueImpl::destroyContainer() {
    if (hasChildren()) {
        // Take the tree apart from here without recursing: a container that
        // nobody else holds gives up its children before it is released.
        // The arena counts of the nodes that go are handed back at once.
        ReleaseBatch batch;
        // Holds containers that this teardown now owns alone. Each still has children when it is
        // pushed.
        std::vector<ValueImplPtr> pending;
        releaseChildren(pending);
        while (!pending.empty()) {
            ValueImplPtr node = std::move(pending.back());
            pending.pop_back();
            // Once emptied, the node dies at the end of this pass with no children left, so its
            // own destructor has nothing to descend into.
            node->releaseChildren(pending);
        }
    }
    // The list was built with placement new and must be destroyed explicitly. Anything but an
    // array is taken for an object, so this may be called on containers only.
    if (m_type == Type::Array) {
        m_elements.~vector();
    } else {
        m_properties.~vector();
    }
}

// Empties this container. Children it alone owns and that have children themselves move to out for
// the caller to take apart; other solely owned ones are freed by clear().
void ValueImpl::releaseChildren(std::vector<ValueImplPtr>& out) {
    auto take = [&](ValueImplPtr& child) {
        // A count of one means this list is the last owner, so the child goes away with it.
        if (child.use_count() == 1) {
            if (child->hasChildren()) {
                out.push_back(std::move(child));
            }
        } else if (child->m_parent == this) {
            // Someone else keeps this child alive, and its raw parent pointer would dangle once
            // this node is gone. A child that has since moved to another container keeps that
            // parent.
            child->m_parent = nullptr;
        }
    };
    if (m_type == Type::Array) {
        for (ValueImplPtr& child : m_elements) {
            take(child);
        }
        m_elements.clear();
    } else if (m_type == Type::Object) {
        for (Property& property : m_properties) {
            take(property.value);
        }
        m_properties.clear();
        // The index holds positions of properties that no longer exist.
        if (m_extra) {
            m_extra->index.reset();
        }
    }
}

// Created on first use, so nodes without a comment or name index do not pay for either.
ValueImpl::Extra& ValueImpl::extra() {
    if (!m_extra) {
        m_extra = std::make_unique<Extra>();
    }
    return *m_extra;
}

const std::string& ValueImpl::getString() const {
    return m_type == Type::String ? m_string : kEmpty;
}

std::int64_t ValueImpl::getInteger() const {
    if (m_type != Type::Number) {
        return 0;
    }
    switch (m_kind) {
        case NumberKind::Integer:
        case NumberKind::Unsigned:
            // Reinterprets the bits, so an Unsigned above the int64 range reads as negative.
            return static_cast<std::int64_t>(m_bits);
        case NumberKind::Double:
            return doubleToInt64(std::bit_cast<double>(m_bits));
    }
    return 0;
}

std::uint64_t ValueImpl::getUnsigned() const {
    if (m_type != Type::Number) {
        return 0;
    }
    switch (m_kind) {
        case NumberKind::Integer:
        case NumberKind::Unsigned:
            return m_bits;
        case NumberKind::Double:
            return doubleToUint64(std::bit_cast<double>(m_bits));
    }
    return 0;
}

double ValueImpl::getDouble() const {
    if (m_type != Type::Number) {
        return 0.0;
    }
    switch (m_kind) {
        case NumberKind::Integer:
            // The signed cast has to come first: the bits of -1 converted directly would give
            // about 1.8e19.
            return static_cast<double>(static_cast<std::int64_t>(m_bits));
        case NumberKind::Unsigned:
            return static_cast<double>(m_bits);
        case NumberKind::Double:
            return std::bit_cast<double>(m_bits);
    }
    return 0.0;
}

bool ValueImpl::isHex() const {
    return m_type == Type::Number && m_kind == NumberKind::Unsigned && m_hex;
}

void ValueImpl::markModified() {
    // Stops at the first node already marked, on the rule that the ancestors of a marked node are
    // marked as well. Repeated changes in one place therefore cost little.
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
    // Clears downward and leaves the ancestors alone. Only marked children are followed, since an
    // unmarked one is taken to have nothing marked below it.
    std::vector<ValueImpl*> pending{this};
    while (!pending.empty()) {
        ValueImpl* node = pending.back();
        pending.pop_back();
        // A node held in two places of the tree can be queued twice; the second visit ends here.
        if (!node->m_modified) {
            continue;
        }
        node->m_modified = false;
        if (node->m_type == Type::Array) {
            for (const ValueImplPtr& child : node->m_elements) {
                if (child->m_modified) {
                    pending.push_back(child.get());
                }
            }
        } else if (node->m_type == Type::Object) {
            for (const Property& property : node->m_properties) {
                if (property.value->m_modified) {
                    pending.push_back(property.value.get());
                }
            }
        }
    }
}

// Writes the string member without a type test, so the node must be a String. As in the other
// setters, storing an equal value does not mark the tree as modified.
void ValueImpl::setString(std::string_view value) {
    if (m_string == value) {
        return;
    }
    m_string.assign(value);
    markModified();
}

void ValueImpl::setInteger(std::int64_t value) {
    auto bits = static_cast<std::uint64_t>(value);
    // The kind counts as well as the bits: setting 5 over an Unsigned 5 is a change.
    if (m_kind == NumberKind::Integer && m_bits == bits) {
        return;
    }
    m_kind = NumberKind::Integer;
    m_bits = bits;
    m_hex = false;
    markModified();
}

void ValueImpl::setUnsigned(std::uint64_t value, bool hex) {
    if (m_kind == NumberKind::Unsigned && m_bits == value && m_hex == hex) {
        return;
    }
    m_kind = NumberKind::Unsigned;
    m_bits = value;
    m_hex = hex;
    markModified();
}

void ValueImpl::setDouble(double value) {
    // Compares as numbers, not bits: -0.0 over 0.0 is no change, while NaN equals nothing and is
    // stored and marked each time.
    if (m_kind == NumberKind::Double && std::bit_cast<double>(m_bits) == value) {
        return;
    }
    m_kind = NumberKind::Double;
    m_bits = std::bit_cast<std::uint64_t>(value);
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
    std::size_t old = getArraySize();
    if (size == old) {
        return;
    }
    ElementList& elements = m_elements;
    if (size < old) {
        for (std::size_t i = size; i < old; ++i) {
            // A dropped element may live on in some handle and must not report changes to this
            // array any more.
            elements[i]->m_parent = nullptr;
        }
        elements.resize(size);
    } else {
        elements.reserve(size);
        for (std::size_t i = old; i < size; ++i) {
            // Each new place gets a real node of type Null, since other methods dereference
            // elements without a test. Growing from 2 to 5 adds three nodes, at 2, 3 and 4.
            auto null = std::make_shared<ValueImpl>(Type::Null);
            null->m_parent = this;
            elements.push_back(std::move(null));
        }
    }
    markModified();
}

void ValueImpl::setArrayElementAt(std::size_t index, const ValueImplPtr& value) {
    ValueImplPtr& slot = m_elements[index];
    // Compares content, not identity, so an equal value leaves the old node in place and the tree
    // unmarked.
    if (*slot == *value) {
        return;
    }
    // The old element may also sit in another container that took it later; that parent link is
    // not ours to clear.
    if (slot->m_parent == this) {
        slot->m_parent = nullptr;
    }
    slot = value;
    value->m_parent = this;
    markModified();
}

void ValueImpl::appendArrayElement(const ValueImplPtr& value) {
    m_elements.push_back(value);
    // A node knows a single parent, the container that took it last, and reports changes through
    // that one.
    value->m_parent = this;
    markModified();
}

// Links the child but leaves the modified flag alone, which suits building a tree as opposed to
// editing it.
void ValueImpl::appendElementUnchecked(ValueImplPtr value) {
    value->m_parent = this;
    if (m_elements.capacity() == 0) {
        m_elements.reserve(4);
    }
    m_elements.push_back(std::move(value));
}

// Moves the nodes over and leaves the source empty, so the caller can go on using that vector.
void ValueImpl::appendElementsUnchecked(std::vector<ValueImplPtr>& from) {
    if (from.empty()) {
        return;
    }
    m_elements.reserve(m_elements.size() + from.size());
    for (ValueImplPtr& value : from) {
        value->m_parent = this;
        m_elements.push_back(std::move(value));
    }
    from.clear();
}

void ValueImpl::appendPropertiesUnchecked(std::vector<Property>& from) {
    if (from.empty()) {
        return;
    }
    // Decided once from the final size, so that small batches skip the index step for each
    // property.
    const bool indexed =
        (m_extra && m_extra->index) || m_properties.size() + from.size() >= kIndexThreshold;
    m_properties.reserve(m_properties.size() + from.size());
    for (Property& property : from) {
        property.value->m_parent = this;
        m_properties.push_back(std::move(property));
        if (indexed) {
            // The index can take in only the last property, so this has to run after each single
            // push. Below the threshold it does nothing yet.
            indexAppended();
        }
    }
    from.clear();
}

void ValueImpl::removeArrayElementAt(std::size_t index) {
    ElementList& elements = m_elements;
    // The parent link is cleared before erase, which may free the element.
    elements[index]->m_parent = nullptr;
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
    markModified();
}

void ValueImpl::appendArray(const ValueImpl& other) {
    if (other.getArraySize() == 0) {
        return;
    }
    // A snapshot, so that appending an array to itself copies it once.
    const std::vector<ValueImplPtr> source(other.m_elements.begin(), other.m_elements.end());
    ElementList& elements = m_elements;
    // May move the element storage. If the other array is this one, iterating it directly would
    // break here; the snapshot makes [1, 2] appended to itself [1, 2, 1, 2].
    elements.reserve(elements.size() + source.size());
    for (const ValueImplPtr& element : source) {
        ValueImplPtr copy = element->deepCopy();
        copy->m_parent = this;
        elements.push_back(std::move(copy));
    }
    markModified();
}

const std::string& ValueImpl::getComment() const {
    return m_extra ? m_extra->comment : kEmpty;
}

void ValueImpl::setComment(std::string_view comment) {
    // A missing Extra reads as an empty comment, so clearing a comment that was never set
    // allocates nothing.
    if (getComment() == comment) {
        return;
    }
    extra().comment.assign(comment);
    markModified();
}

void ValueImpl::setCommentUnchecked(std::string comment) {
    // An empty comment needs no Extra, but if one exists it has to be overwritten, or an old
    // comment would stay.
    if (!comment.empty() || m_extra) {
        extra().comment = std::move(comment);
    }
}

// Equal as zero-terminated strings, ASCII letters folded.
bool ValueImpl::namesMatch(std::string_view a, std::string_view b) {
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        unsigned char ca = ascii::ToLower(static_cast<unsigned char>(a[i]));
        if (ca != ascii::ToLower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
        // Both names end at this zero byte, and whatever follows it is ignored.
        if (ca == 0) {
            return true;
        }
    }
    if (a.size() == b.size()) {
        return true;
    }
    // The shorter name is used up, so they match only if the longer one ends here too: "key"
    // matches "key\0x" but not "keys".
    return (a.size() > common ? a[common] : b[common]) == '\0';
}

bool ValueImpl::containsProperty(std::string_view name) const {
    return findProperty(name) < getNumProperties();
}

// Returns the position of the first match, or the property count if there is none. The index and
// the linear scan must agree on which of several matching names wins.
std::size_t ValueImpl::findProperty(std::string_view name) const {
    if (m_type != Type::Object) {
        return 0;
    }
    const ValueImpl::PropertyList& properties = m_properties;
    if (m_extra && m_extra->index) {
        return m_extra->index->find(properties, name, nameHash(name));
    }
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (namesMatch(properties[i].name, name)) {
            return i;
        }
    }
    return properties.size();
}

// Call after each append. On reaching the threshold it indexes all properties at once; from then
// on it adds just the last one.
void ValueImpl::indexAppended() {
    if (m_extra && m_extra->index) {
        m_extra->index->appended(m_properties);
    } else if (m_properties.size() >= kIndexThreshold) {
        extra().index = std::make_unique<NameIndex>(m_properties);
    }
}

void ValueImpl::rebuildIndex() {
    // An object that shrank below the threshold goes back to linear lookup.
    if (m_properties.size() < kIndexThreshold) {
        if (m_extra) {
            m_extra->index.reset();
        }
    } else if (m_extra && m_extra->index) {
        m_extra->index->rebuild(m_properties);
    } else {
        extra().index = std::make_unique<NameIndex>(m_properties);
    }
}

// Does not look for an existing property of that name and does not mark the tree. If a matching
// name is there already, lookups keep finding the earlier one.
void ValueImpl::appendPropertyUnchecked(std::string name, ValueImplPtr value, std::string comment) {
    value->m_parent = this;
    if (m_properties.capacity() == 0) {
        m_properties.reserve(4);  // fewer regrowths for the many small objects
    }
    m_properties.emplace_back(std::move(name), std::move(value), std::move(comment));
    indexAppended();
}

void ValueImpl::setProperty(std::string_view name, const ValueImplPtr& value,
                            std::string_view comment) {
    std::size_t index = findProperty(name);
    if (index == getNumProperties()) {
        value->m_parent = this;
        m_properties.emplace_back(std::string(name), value, std::string(comment));
        indexAppended();
        markModified();
        return;
    }
    Property& slot = m_properties[index];
    // The exact spelling matters here, unlike in the lookup: putting "KEY" over "key" with the
    // same value still rewrites the name and marks the object.
    if (slot.name == name && slot.comment == comment && *slot.value == *value) {
        return;
    }
    // The new name answers to the same lookup as the old: the index holds.
    ValueImplPtr old = std::move(slot.value);
    slot.name.assign(name);
    slot.value = value;
    slot.comment.assign(comment);
    // The local pointer keeps the replaced node alive up to here, so its parent link can still be
    // read. If the same node was put back, it stays linked.
    if (old != value && old->m_parent == this) {
        old->m_parent = nullptr;
    }
    value->m_parent = this;
    markModified();
}

void ValueImpl::setPropertyComment(std::size_t index, std::string_view comment) {
    Property& property = m_properties[index];
    if (property.comment == comment) {
        return;
    }
    property.comment.assign(comment);
    markModified();
}

void ValueImpl::removeProperty(std::string_view name) {
    std::size_t index = findProperty(name);
    if (index == getNumProperties()) {
        return;
    }
    PropertyList& properties = m_properties;
    // Holds the value beyond the erase, so it is released only when the function ends, after list
    // and index are consistent again.
    ValueImplPtr removed = std::move(properties[index].value);
    removed->m_parent = nullptr;
    properties.erase(properties.begin() + static_cast<std::ptrdiff_t>(index));
    if (m_extra && m_extra->index) {
        // Erasing shifts the later positions: removing 3 of 20 properties' positions moves 4 to 19
        // down by one, and the index would point at wrong entries.
        rebuildIndex();
    }
    markModified();
}

void ValueImpl::appendObject(const ValueImpl& other, bool overwrite) {
    if (other.getNumProperties() == 0) {
        return;
    }
    // A snapshot, so that merging an object into itself is well defined.
    const std::vector<Property> source(other.m_properties.begin(), other.m_properties.end());
    // Without overwrite a merge may add nothing, and then the object must not be marked.
    bool changed = false;
    for (const Property& property : source) {
        // Looked up anew for each property, so matching names within the source are seen as well:
        // the first is added, the next counts as existing.
        std::size_t index = findProperty(property.name);
        if (index == getNumProperties()) {
            ValueImplPtr copy = property.value->deepCopy();
            copy->m_parent = this;
            m_properties.emplace_back(property.name, std::move(copy), property.comment);
            indexAppended();
            changed = true;
        } else if (overwrite) {
            Property& existing = m_properties[index];
            ValueImplPtr copy = property.value->deepCopy();
            copy->m_parent = this;
            if (existing.value->m_parent == this) {
                existing.value->m_parent = nullptr;
            }
            existing.value = std::move(copy);
            // Value and comment are replaced, but the existing spelling of the name stays, unlike
            // in setProperty().
            existing.comment = property.comment;
            changed = true;
        }
    }
    if (changed) {
        markModified();
    }
}

void ValueImpl::detachObject(std::string_view name) {
    if (m_parent && m_parent->m_type == Type::Object) {
        // This may release the container's reference to this node, so nothing of the node is used
        // afterwards.
        m_parent->removeProperty(name);
    }
}

bool ValueImpl::operator==(const ValueImpl& other) const {
    std::vector<std::pair<const ValueImpl*, const ValueImpl*>> pending;
    const ValueImpl* a = this;
    const ValueImpl* b = &other;
    for (;;) {
        // A node equals itself without a look at its content, even if it holds NaN.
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
                case Type::Array: {
                    std::size_t size = a->getArraySize();
                    // Equal sizes are checked before pairing, so the loop can index both lists.
                    if (size != b->getArraySize()) {
                        return false;
                    }
                    for (std::size_t i = 0; i < size; ++i) {
                        pending.emplace_back(a->m_elements[i].get(), b->m_elements[i].get());
                    }
                    break;
                }
                case Type::Object: {
                    std::size_t size = a->getNumProperties();
                    if (size != b->getNumProperties()) {
                        return false;
                    }
                    for (std::size_t i = 0; i < size; ++i) {
                        const Property& pa = a->m_properties[i];
                        const Property& pb = b->m_properties[i];
                        // Properties are compared in order, with exact names and comments, so
                        // {"a": 1, "b": 2} differs from {"b": 2, "a": 1}. The objects' own
                        // comments play no part.
                        if (pa.name != pb.name || pa.comment != pb.comment) {
                            return false;
                        }
                        pending.emplace_back(pa.value.get(), pb.value.get());
                    }
                    break;
                }
            }
        }
        // No pair is left and none differed, so the trees are equal.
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
            // The copy keeps the number's kind and its hex flag, so it prints and compares like
            // the source.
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
    // Null, Array and Object end up here; the containers start out empty and are filled by
    // deepCopy().
    return std::make_shared<ValueImpl>(node.getType());
}

}  // namespace

ValueImplPtr ValueImpl::deepCopy() const {
    ValueImplPtr root = shallowCopy(*this);
    if (!isContainer(*this)) {
        return root;
    }
    // Pairs a source container with its still empty copy. The raw pointers stay valid because the
    // source tree owns one side and root the other.
    std::vector<std::pair<const ValueImpl*, ValueImpl*>> pending{{this, root.get()}};
    while (!pending.empty()) {
        auto [source, target] = pending.back();
        pending.pop_back();
        if (source->m_type == Type::Array) {
            target->m_elements.reserve(source->m_elements.size());
            for (const ValueImplPtr& element : source->m_elements) {
                ValueImplPtr copy = shallowCopy(*element);
                if (isContainer(*element)) {
                    // Taken before the copy is moved into its parent; the move hands over
                    // ownership, but the node stays at the same address.
                    pending.emplace_back(element.get(), copy.get());
                }
                target->appendElementUnchecked(std::move(copy));
            }
            continue;
        }
        target->m_properties.reserve(source->m_properties.size());
        for (const Property& property : source->m_properties) {
            ValueImplPtr copy = shallowCopy(*property.value);
            if (isContainer(*property.value)) {
                pending.emplace_back(property.value.get(), copy.get());
            }
            // Sets the parent and builds the name index on the way, without marking the new tree
            // as modified.
            target->appendPropertyUnchecked(property.name, std::move(copy), property.comment);
        }
    }
    return root;
}

}  // namespace zor::base::json
