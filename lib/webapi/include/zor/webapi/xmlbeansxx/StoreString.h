#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xmlbeansxx {

class StringStorage;

// A text in one word. The thousands of name constants of the generated
// classes refer to one interned copy of each namespace name and local name:
//   0           no text (only after free() or destruction)
//   even        address of a private NUL-terminated copy, owned here
//   odd 2i+1    entry i of the process-wide StringStorage
// Texts end at their first NUL byte.
class StoreString {
public:
    // The empty text, which is always interned (reference 1).
    StoreString() noexcept : m_word(1) {}
    // The interned reference when the text is interned, else a private copy;
    // it never interns.
    StoreString(const std::string& text);  // NOLINT(google-explicit-constructor)
    StoreString(const char* text);         // NOLINT(google-explicit-constructor)
    // A reference is copied as it is; a private copy is made again from its
    // text, so it becomes a reference if that text was interned meanwhile.
    StoreString(const StoreString& other);
    // Takes over the word; other becomes the empty text.
    StoreString(StoreString&& other) noexcept : m_word(other.m_word) { other.m_word = 1; }
    StoreString& operator=(const StoreString& other);
    StoreString& operator=(StoreString&& other) noexcept;
    ~StoreString() { free(); }

    // Releases a private copy, then as StoreString(text).
    void construct(const std::string& text);
    void construct(const char* text);

    // Interns the text and returns a reference to it.
    static StoreString store(const std::string& text);
    static StoreString store(const char* text);

    std::string toString() const { return c_str(); }
    // The text; valid while this object holds it (an interned text for the
    // life of the process). "" for no text.
    const char* c_str() const noexcept;
    std::size_t length() const noexcept;

    // Releases a private copy; the word becomes 0.
    void free() noexcept;

    bool isStored() const noexcept { return (m_word & 1) != 0; }
    std::uintptr_t word() const noexcept { return m_word; }

    // Texts compare byte for byte, whatever their representation.
    bool operator==(const StoreString& other) const noexcept;
    bool operator!=(const StoreString& other) const noexcept { return !(*this == other); }

    // The process-wide table, made on first use and destroyed at exit.
    static StringStorage& getStorage();

private:
    struct Word {};
    StoreString(Word, std::uintptr_t word) noexcept : m_word(word) {}
    void assign(const char* text);

    std::uintptr_t m_word;
};

// The process-wide table of interned texts. Entries are never removed, so
// a reference and the text it points to stay valid until exit. Entry 0 is the
// empty text. Texts are interned while the generated name constants are made
// at load time; a reader-writer lock keeps later additions from other threads
// safe as well.
class StringStorage {
public:
    StringStorage();
    ~StringStorage();
    StringStorage(const StringStorage&) = delete;
    StringStorage& operator=(const StringStorage&) = delete;

    // A null pointer counts as the empty text; a text present changes nothing.
    void add(const char* text);
    void add(const std::string& text) { add(text.c_str()); }
    bool isStored(const char* text) const { return get(text) != 0; }
    bool isStored(const std::string& text) const { return get(text.c_str()) != 0; }
    // The reference 2i+1 of an interned text, or 0.
    std::uintptr_t get(const char* text) const;
    std::uintptr_t get(const std::string& text) const { return get(text.c_str()); }

    // The text of a reference handed out by get(); "" for anything else.
    const char* textOf(std::uintptr_t reference) const noexcept;
    std::size_t size() const;

private:
    std::uintptr_t addLocked(const char* text);

    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::string_view, std::uintptr_t> m_map;  // keys are the entries below
    std::vector<char*> m_entries;                       // owned copies, by index
};

}  // namespace xmlbeansxx
