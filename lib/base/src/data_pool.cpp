#include "zor/base/data_pool.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace zor::base {

// The cache proper. Blocks hold it weakly, so a block that goes after the pool
// finds nothing to return to and frees itself.
struct data_pool::shared {
    shared(std::size_t size, std::size_t limit) : blockSize(size), maxFree(limit) {
        // Returning a block must not allocate: the recycler runs in destructors.
        free.reserve(limit);
        controls.reserve(limit);
    }
    ~shared() {
        for (unsigned char* bytes : free) {
            delete[] bytes;
        }
        for (void* control : controls) {
            ::operator delete(control);
        }
    }

    const std::size_t blockSize;
    const std::size_t maxFree;
    std::mutex lock;
    std::vector<unsigned char*> free;  // guarded by lock
    // Idle memory of the blocks' shared-pointer control blocks (one size).
    std::vector<void*> controls;  // guarded by lock
};

// Allocator of the pooled blocks' control blocks: a steady flow of blocks
// allocates nothing.
template <class T>
struct data_pool::control_allocator {
    using value_type = T;

    explicit control_allocator(std::weak_ptr<shared> p) : pool(std::move(p)) {}
    template <class U>
    control_allocator(const control_allocator<U>& other) : pool(other.pool) {}

    T* allocate(std::size_t n) {
        if (n == 1) {
            if (const std::shared_ptr<shared> owner = pool.lock()) {
                std::unique_lock<std::mutex> guard(owner->lock, std::try_to_lock);
                if (guard.owns_lock() && !owner->controls.empty()) {
                    void* memory = owner->controls.back();
                    owner->controls.pop_back();
                    return static_cast<T*>(memory);
                }
            }
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1) {
            if (const std::shared_ptr<shared> owner = pool.lock()) {
                std::lock_guard<std::mutex> guard(owner->lock);
                if (owner->controls.size() < owner->maxFree) {
                    owner->controls.push_back(p);
                    return;
                }
            }
        }
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const control_allocator<U>&) const noexcept {
        return true;
    }

    std::weak_ptr<shared> pool;
};

// Deleter of pooled blocks.
struct data_pool::recycler {
    std::weak_ptr<shared> pool;

    void operator()(unsigned char* bytes) const noexcept {
        if (const std::shared_ptr<shared> owner = pool.lock()) {
            std::lock_guard<std::mutex> guard(owner->lock);
            if (owner->free.size() < owner->maxFree) {
                owner->free.push_back(bytes);
                return;
            }
        }
        delete[] bytes;
    }
};

data_pool::data_pool(std::size_t blockSize, std::size_t maxFree)
    : m_shared(std::make_shared<shared>(blockSize, maxFree)) {}

data_pool::~data_pool() = default;

data_pool::block data_pool::allocate(std::size_t size) {
    block result;
    if (size > m_shared->blockSize) {
        // On failure shared_ptr frees the array itself.
        result.holder = std::shared_ptr<unsigned char>(new unsigned char[size],
                                                       std::default_delete<unsigned char[]>());
        result.data = result.holder.get();
        result.capacity = size;
        return result;
    }

    unsigned char* bytes = nullptr;
    {
        std::unique_lock<std::mutex> guard(m_shared->lock, std::try_to_lock);
        if (guard.owns_lock() && !m_shared->free.empty()) {
            bytes = m_shared->free.back();
            m_shared->free.pop_back();
        }
    }
    if (bytes == nullptr) {
        bytes = new unsigned char[m_shared->blockSize];
    }
    // On failure shared_ptr runs the recycler, which gives the block back or
    // frees it.
    result.holder = std::shared_ptr<unsigned char>(bytes, recycler{m_shared},
                                                   control_allocator<char>(m_shared));
    result.data = bytes;
    result.capacity = m_shared->blockSize;
    return result;
}

std::size_t data_pool::block_size() const noexcept {
    return m_shared->blockSize;
}

std::size_t data_pool::max_free() const noexcept {
    return m_shared->maxFree;
}

std::size_t data_pool::cached() const {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->free.size();
}

}  // namespace zor::base
