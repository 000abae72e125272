#pragma once

#include "zor/medialib/mem_block.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Pooled shared-data blocks for the receive path. Taking (the allocation
// calls and deep_clone) is for one thread at a time, the pool's owner;
// blocks and buffers come back from any thread when their last reference
// goes. Each of the three stores keeps at most kMaxIdle idle objects; blocks
// outliving the pool are freed by their last owner.
class object_pool_mem_block_with_shared_data {
public:
    static constexpr std::size_t kMaxIdle = 200;
    static constexpr std::size_t kBufferSize = 1500;

    object_pool_mem_block_with_shared_data();
    ~object_pool_mem_block_with_shared_data();
    object_pool_mem_block_with_shared_data(const object_pool_mem_block_with_shared_data&) = delete;
    object_pool_mem_block_with_shared_data& operator=(
        const object_pool_mem_block_with_shared_data&) = delete;

    // A chain head; its owner also releases the pooled blocks linked behind it.
    std::shared_ptr<shared_mem_block_with_shared_data> shared_mem_alloc_block_with_shared_data(
        std::shared_ptr<std::uint8_t> buffer, std::uint32_t length, mem_block_type type);
    std::shared_ptr<shared_mem_block_with_shared_data> shared_mem_alloc_block_with_shared_data(
        std::size_t size, mem_block_type type);

    // A block to link behind a head made above (never freed by the caller).
    mem_block_with_shared_data* mem_alloc_block_with_shared_data(
        std::shared_ptr<std::uint8_t> buffer, std::uint32_t length, mem_block_type type);
    mem_block_with_shared_data* mem_alloc_block_with_shared_data(std::size_t size,
                                                                 mem_block_type type);

    // A new chain of pooled blocks sharing the source's buffers and fields.
    std::shared_ptr<shared_mem_block_with_shared_data> deep_clone(
        const shared_mem_block_with_shared_data& source);

    // A data buffer: a pooled kBufferSize one for sizes up to kBufferSize,
    // else one of exactly `size` bytes. Null when memory cannot be had.
    std::shared_ptr<std::uint8_t> take_data(std::size_t size);

    // Idle objects in each store (snapshots).
    std::size_t idle_heads() const;
    std::size_t idle_blocks() const;
    std::size_t idle_buffers() const;

    struct store;

private:
    std::shared_ptr<store> m_heads;
    std::shared_ptr<store> m_blocks;
    std::shared_ptr<store> m_buffers;
    // The memory of the chain heads' shared-pointer control blocks.
    std::shared_ptr<store> m_controls;
};
