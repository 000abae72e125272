#pragma once

#include <cstddef>
#include <memory>

namespace zor::base {

// Byte blocks for receive paths, recycled instead of freed.
//
// Requests up to the block size get a block of exactly that size, taken from
// the cache of free blocks when one is there and no other thread is using the
// cache at that moment (a taker never waits), otherwise a new one. Larger
// requests get a block of exactly the requested size that is never cached.
// A pooled block returns to the cache when its last holder lets it go while
// the pool exists and the cache holds fewer than `maxFree` blocks; otherwise
// it is freed. Blocks may outlive the pool: they are then freed by their last
// holder. All operations are safe from any thread.
class data_pool {
public:
    static constexpr std::size_t kDefaultBlockSize = 6144;
    static constexpr std::size_t kDefaultMaxFree = 10;

    struct block {
        std::shared_ptr<unsigned char> holder;  // owns the storage; the last copy recycles it
        unsigned char* data = nullptr;          // holder.get()
        std::size_t capacity = 0;               // bytes of storage at data
    };

    explicit data_pool(std::size_t blockSize = kDefaultBlockSize,
                       std::size_t maxFree = kDefaultMaxFree);
    ~data_pool();
    data_pool(const data_pool&) = delete;
    data_pool& operator=(const data_pool&) = delete;

    // A block of at least `size` bytes. Throws std::bad_alloc after freeing
    // whatever it had taken.
    block allocate(std::size_t size);

    std::size_t block_size() const noexcept;
    std::size_t max_free() const noexcept;
    // Free blocks held in the cache now.
    std::size_t cached() const;

private:
    struct shared;
    struct recycler;
    template <class T>
    struct control_allocator;

    std::shared_ptr<shared> m_shared;
};

}  // namespace zor::base
