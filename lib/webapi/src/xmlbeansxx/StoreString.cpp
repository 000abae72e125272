#include "zor/webapi/xmlbeansxx/StoreString.h"

#include <cstring>
#include <mutex>

#include "TextCopy.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/QName.h"
#include "zor/webapi/xmlbeansxx/SimpleString.h"

namespace xmlbeansxx {

namespace detail {

char* copyText(const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    if ((reinterpret_cast<std::uintptr_t>(copy) & 1) != 0) {
        delete[] copy;
        throw IllegalStateException("");
    }
    std::memcpy(copy, text, length + 1);
    return copy;
}

void releaseText(char* text) noexcept {
    delete[] text;
}

}  // namespace detail

// --- StringStorage ---

StringStorage::StringStorage() {
    addLocked("");
}

StringStorage::~StringStorage() {
    m_map.clear();
    for (char* entry : m_entries) {
        detail::releaseText(entry);
    }
}

void StringStorage::add(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    std::unique_lock lock(m_mutex);
    addLocked(text);
}

std::uintptr_t StringStorage::addLocked(const char* text) {
    auto found = m_map.find(std::string_view(text));
    if (found != m_map.end()) {
        return found->second;
    }
    char* copy = detail::copyText(text);
    const std::uintptr_t reference = 2 * m_entries.size() + 1;
    try {
        m_entries.push_back(copy);
    } catch (...) {
        detail::releaseText(copy);
        throw;
    }
    try {
        m_map.emplace(std::string_view(copy), reference);
    } catch (...) {
        m_entries.pop_back();
        detail::releaseText(copy);
        throw;
    }
    return reference;
}

std::uintptr_t StringStorage::get(const char* text) const {
    if (text == nullptr) {
        text = "";
    }
    const std::string_view key(text);
    std::shared_lock lock(m_mutex);
    auto found = m_map.find(key);
    return found == m_map.end() ? 0 : found->second;
}

const char* StringStorage::textOf(std::uintptr_t reference) const noexcept {
    if ((reference & 1) == 0) {
        return "";
    }
    const std::size_t index = reference >> 1;
    std::shared_lock lock(m_mutex);
    return index < m_entries.size() ? m_entries[index] : "";
}

std::size_t StringStorage::size() const {
    std::shared_lock lock(m_mutex);
    return m_entries.size();
}

// --- StoreString ---

StringStorage& StoreString::getStorage() {
    static StringStorage storage;
    return storage;
}

StoreString::StoreString(const std::string& text) : m_word(0) {
    assign(text.c_str());
}

StoreString::StoreString(const char* text) : m_word(0) {
    assign(text);
}

StoreString::StoreString(const StoreString& other) : m_word(0) {
    if (other.isStored() || other.m_word == 0) {
        m_word = other.m_word;
    } else {
        assign(other.c_str());
    }
}

StoreString& StoreString::operator=(const StoreString& other) {
    if (this != &other) {
        StoreString copy(other);
        free();
        m_word = copy.m_word;
        copy.m_word = 1;
    }
    return *this;
}

StoreString& StoreString::operator=(StoreString&& other) noexcept {
    if (this != &other) {
        free();
        m_word = other.m_word;
        other.m_word = 1;
    }
    return *this;
}

void StoreString::assign(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    const std::uintptr_t reference = getStorage().get(text);
    m_word = reference != 0 ? reference : reinterpret_cast<std::uintptr_t>(detail::copyText(text));
}

void StoreString::construct(const std::string& text) {
    construct(text.c_str());
}

void StoreString::construct(const char* text) {
    // Copy first: text may be this object's own private copy.
    StoreString fresh(text);
    free();
    m_word = fresh.m_word;
    fresh.m_word = 1;
}

StoreString StoreString::store(const std::string& text) {
    return store(text.c_str());
}

StoreString StoreString::store(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    StringStorage& storage = getStorage();
    storage.add(text);
    return StoreString(Word{}, storage.get(text));
}

const char* StoreString::c_str() const noexcept {
    if (m_word == 0) {
        return "";
    }
    if (isStored()) {
        return getStorage().textOf(m_word);
    }
    return reinterpret_cast<const char*>(m_word);
}

std::size_t StoreString::length() const noexcept {
    return std::strlen(c_str());
}

void StoreString::free() noexcept {
    if (m_word != 0 && !isStored()) {
        detail::releaseText(reinterpret_cast<char*>(m_word));
    }
    m_word = 0;
}

bool StoreString::operator==(const StoreString& other) const noexcept {
    if (isStored() && other.isStored()) {
        return m_word == other.m_word;
    }
    return std::strcmp(c_str(), other.c_str()) == 0;
}

// --- QName ---

QName QName::store(const char* namespaceName, const char* localName) {
    return QName(StoreString::store(namespaceName), StoreString::store(localName));
}

QName QName::store(const std::string& namespaceName, const std::string& localName) {
    return store(namespaceName.c_str(), localName.c_str());
}

QName QName::store(const std::string& namespaceName, const std::string& localName,
                   const std::string& third) {
    QName name = store(namespaceName.c_str(), localName.c_str());
    name.m_third = third;
    return name;
}

std::string QName::toString() const {
    const char* ns = m_namespace.c_str();
    if (*ns == '\0') {
        return m_localName.toString();
    }
    return std::string("{") + ns + "}" + m_localName.c_str();
}

// --- SimpleString ---

SimpleString::SimpleString(const std::string& text) : m_text(detail::copyText(text.c_str())) {}

SimpleString::SimpleString(const SimpleString& other) : m_text(detail::copyText(other.m_text)) {}

SimpleString& SimpleString::operator=(const SimpleString& other) {
    copyFrom(other);
    return *this;
}

SimpleString::~SimpleString() {
    detail::releaseText(m_text);
}

void SimpleString::copyFrom(const SimpleString& other) {
    if (this == &other) {
        return;
    }
    char* copy = detail::copyText(other.m_text);
    detail::releaseText(m_text);
    m_text = copy;
}

}  // namespace xmlbeansxx
