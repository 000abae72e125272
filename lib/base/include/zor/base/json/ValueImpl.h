#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zor::base::json {

class ValueImpl;
using ValueImplPtr = std::shared_ptr<ValueImpl>;
class NodeArena;

// Memory of the reader's arena for the lists of the nodes it makes (while
// the read lasts), of the heap otherwise; each block remembers which.
void* allocateList(NodeArena* arena, std::size_t bytes);
void deallocateList(void* memory, std::size_t bytes) noexcept;

// The allocator of a node's list. Lists with different arenas never trade
// memory: the allocator does not propagate and a copy takes the heap.
template <class T>
class ListAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    ListAllocator() noexcept = default;
    explicit ListAllocator(NodeArena* arena) noexcept : m_arena(arena) {}
    template <class U>
    ListAllocator(const ListAllocator<U>& other) noexcept : m_arena(other.arena()) {}

    T* allocate(std::size_t n) { return static_cast<T*>(allocateList(m_arena, n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { deallocateList(p, n * sizeof(T)); }
    ListAllocator select_on_container_copy_construction() const { return ListAllocator(); }
    NodeArena* arena() const noexcept { return m_arena; }

    friend bool operator==(const ListAllocator& a, const ListAllocator& b) {
        return a.m_arena == b.m_arena;
    }

private:
    NodeArena* m_arena = nullptr;
};

// One property of an object: the name as spelled by the put that stored it,
// the value node (never empty) and the property's comment. Objects keep their
// properties by value, in order.
class Property {
public:
    Property(std::string name_, ValueImplPtr value_, std::string comment_)
        : name(std::move(name_)), value(std::move(value_)), comment(std::move(comment_)) {}

    std::string name;
    ValueImplPtr value;
    std::string comment;
};

// A node of a JSON tree. Nodes are shared through ValueImplPtr; the handles in
// Value.h are the interface callers normally use. The operations here make no
// type or range checks: the handles check first and throw CannotModify.
//
// Invariants kept by every operation:
// - a node's parent, when set, is a live container that holds the node
//   (a container clears the parent link of its children when it dies or lets
//   one go), so walking up the parent links never touches freed memory;
// - an object never holds two properties whose names answer to the same
//   lookup (ASCII case folded, compared up to a zero byte);
// - no operation recurses along the depth of a tree: walks use explicit
//   stacks, so arbitrarily deep trees can be compared, copied and destroyed.
// A container must not be stored into itself or into its own subtree.
class ValueImpl {
public:
    enum class Type : std::uint8_t { String, Number, Boolean, Null, Array, Object };
    using ElementList = std::vector<ValueImplPtr, ListAllocator<ValueImplPtr>>;
    using PropertyList = std::vector<Property, ListAllocator<Property>>;
    enum class NumberKind : std::uint8_t { Integer, Unsigned, Double };

    // Objects of at least this many properties keep a hash index of names.
    static constexpr std::size_t kIndexThreshold = 16;

    // An empty node of the type: "", the integer 0, false, null, [] or {}.
    explicit ValueImpl(Type type) : ValueImpl(type, nullptr) {}
    // An array's or object's lists take the memory of the arena's read.
    ValueImpl(Type type, NodeArena* arena);
    explicit ValueImpl(std::string value) : m_type(Type::String) {
        new (&m_string) std::string(std::move(value));
    }
    explicit ValueImpl(std::string_view value) : m_type(Type::String) {
        new (&m_string) std::string(value);
    }
    explicit ValueImpl(const char* value) : ValueImpl(std::string_view(value)) {}
    explicit ValueImpl(std::int64_t value)
        : m_type(Type::Number),
          m_kind(NumberKind::Integer),
          m_bits(static_cast<std::uint64_t>(value)) {}
    ValueImpl(std::uint64_t value, bool hex)
        : m_type(Type::Number), m_kind(NumberKind::Unsigned), m_hex(hex), m_bits(value) {}
    explicit ValueImpl(double value)
        : m_type(Type::Number),
          m_kind(NumberKind::Double),
          m_bits(std::bit_cast<std::uint64_t>(value)) {}
    explicit ValueImpl(bool value) : m_type(Type::Boolean), m_boolean(value) {}
    ValueImpl(const ValueImpl&) = delete;
    ValueImpl& operator=(const ValueImpl&) = delete;
    ~ValueImpl() {
        if (m_type == Type::String) {
            m_string.~basic_string();
        } else if (m_type == Type::Array || m_type == Type::Object) {
            destroyContainer();
        }
    }

    Type getType() const { return m_type; }
    NumberKind getNumberKind() const { return m_kind; }
    ValueImpl* getParent() const { return m_parent; }

    // Scalars. A node of another type gives "", 0, 0.0 or false.
    const std::string& getString() const;
    std::int64_t getInteger() const;
    std::uint64_t getUnsigned() const;
    double getDouble() const;
    bool getBoolean() const { return m_boolean; }
    bool isHex() const;

    // Setters leave the node alone when nothing would change; otherwise they
    // store the value (and for numbers the kind) and mark the node modified.
    void setString(std::string_view value);
    void setInteger(std::int64_t value);
    void setUnsigned(std::uint64_t value, bool hex);
    void setDouble(double value);
    void setBoolean(bool value);

    bool isModified() const { return m_modified; }
    // true: sets the flag here and on each ancestor up to the first one that
    // already has it. false: clears this node and, below each node it clears,
    // the children whose flag is set.
    void setModified(bool modified);

    // Arrays.
    std::size_t getArraySize() const { return m_type == Type::Array ? m_elements.size() : 0; }
    void setArraySize(std::size_t size);
    const ValueImplPtr& getArrayElementAt(std::size_t index) const { return m_elements[index]; }
    void setArrayElementAt(std::size_t index, const ValueImplPtr& value);
    void appendArrayElement(const ValueImplPtr& value);
    void removeArrayElementAt(std::size_t index);
    // Appends deep copies of other's elements.
    void appendArray(const ValueImpl& other);

    // The node's own comment (objects).
    const std::string& getComment() const;
    void setComment(std::string_view comment);

    // Objects.
    std::size_t getNumProperties() const {
        return m_type == Type::Object ? m_properties.size() : 0;
    }
    const std::string& getPropertyName(std::size_t index) const { return m_properties[index].name; }
    bool containsProperty(std::string_view name) const;
    // Index of the property that answers to name, or getNumProperties().
    std::size_t findProperty(std::string_view name) const;
    const ValueImplPtr& getPropertyValue(std::size_t index) const {
        return m_properties[index].value;
    }
    const std::string& getPropertyComment(std::size_t index) const {
        return m_properties[index].comment;
    }
    const Property& getProperty(std::size_t index) const { return m_properties[index]; }
    // The put rule: replaces in place a property that answers to name (unless
    // name spelling, comment and value are all equal already) or appends one.
    void setProperty(std::string_view name, const ValueImplPtr& value, std::string_view comment);
    void setPropertyComment(std::size_t index, std::string_view comment);
    void removeProperty(std::string_view name);
    // The merge rule: adds deep copies of other's properties.
    void appendObject(const ValueImpl& other, bool overwrite);
    // Removes the property name from this node's parent object, if any.
    void detachObject(std::string_view name);

    // Node equality: kinds of numbers compare by value, own comments are
    // ignored, property order and name spelling count.
    bool operator==(const ValueImpl& other) const;
    // An independent, unmodified, parentless copy without own comments.
    ValueImplPtr deepCopy() const;

    // Builders for the reader, which has already checked the name: no lookup,
    // no modified marking.
    void appendPropertyUnchecked(std::string name, ValueImplPtr value, std::string comment);
    void appendElementUnchecked(ValueImplPtr value);
    // Moves all of from to the end of the properties or elements; from is
    // left empty.
    void appendPropertiesUnchecked(std::vector<Property>& from);
    void appendElementsUnchecked(std::vector<ValueImplPtr>& from);
    void setCommentUnchecked(std::string comment);

    // Case-insensitive name match (ASCII letters only, up to a zero byte).
    static bool namesMatch(std::string_view a, std::string_view b);

private:
    class NameIndex;
    // What few nodes need: an own comment, the name index of a big object.
    struct Extra {
        Extra();
        ~Extra();
        std::string comment;
        std::unique_ptr<NameIndex> index;
    };

    Extra& extra();
    void markModified();
    void indexAppended();
    void rebuildIndex();
    // Lets go of the children: those that nobody else holds and that have
    // children of their own go to out (the destructor takes them apart in a
    // loop instead of recursing); parent links of survivors are cleared.
    void releaseChildren(std::vector<ValueImplPtr>& out);
    bool hasChildren() const {
        return (m_type == Type::Array && !m_elements.empty()) ||
               (m_type == Type::Object && !m_properties.empty());
    }
    // The destructor's part for arrays and objects.
    void destroyContainer();

    // m_bits holds the integer, the unsigned value or the bits of the double,
    // as m_kind says. The union holds what the type (fixed when the node is
    // made) needs: the string, the elements or the properties; scalars of the
    // other types use none of it.
    ValueImpl* m_parent = nullptr;
    bool m_modified = false;
    Type m_type;
    NumberKind m_kind = NumberKind::Integer;
    bool m_hex = false;
    bool m_boolean = false;
    std::uint64_t m_bits = 0;
    union {
        std::string m_string;
        ElementList m_elements;
        PropertyList m_properties;
    };
    std::unique_ptr<Extra> m_extra;
};

}  // namespace zor::base::json
