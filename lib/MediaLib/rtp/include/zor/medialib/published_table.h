#pragma once

#include <atomic>
#include <memory>

namespace zor::medialib {

// A table that one thread publishes and another reads without locks. The
// writer builds a complete new table and exchanges it into the pending slot
// (freeing a table still pending there); the reader takes the pending slot
// on each read, makes it current and frees the old current one. Reads are
// made by one thread at a time; the writer never touches the current table.
template <class T>
class published_table {
public:
    published_table() = default;
    ~published_table() { delete m_pending.exchange(nullptr, std::memory_order_acq_rel); }
    published_table(const published_table&) = delete;
    published_table& operator=(const published_table&) = delete;

    void publish(std::unique_ptr<T> table) {
        delete m_pending.exchange(table.release(), std::memory_order_acq_rel);
    }

    // The newest published table; an empty (value-initialised) one before
    // the first publication.
    const T& read() const {
        if (T* fresh = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
            m_current.reset(fresh);
        }
        if (!m_current) {
            m_current = std::make_unique<T>();
        }
        return *m_current;
    }

private:
    mutable std::unique_ptr<T> m_current;
    mutable std::atomic<T*> m_pending{nullptr};
};

}  // namespace zor::medialib
