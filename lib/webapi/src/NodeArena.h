#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include <sanitizer/asan_interface.h>

namespace zor::webapi::detail {

// Memory for the many small nodes one parse makes, taken from blocks by
// bumping a pointer instead of one malloc per node. Each allocation carries
// its block's address in a 16-byte header, and a block goes back to the heap
// when the last allocation in it is freed and the arena has moved past it, so
// nodes may outlive the arena and die on any thread. Freed space inside a
// live block is not reused: a node kept after its document is gone keeps its
// block (at most kMaxBlock bytes).
//
// Not thread-safe for allocation: one arena serves one parser.
class NodeArena {
public:
    NodeArena() = default;
    ~NodeArena() { retire(); }
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    void* allocate(std::size_t bytes) {
        const std::size_t need = kHeader + ((bytes + kAlign - 1) & ~(kAlign - 1));
        if (m_block == nullptr || m_end - m_next < static_cast<std::ptrdiff_t>(need)) {
            if (need > kMaxBlock - kHeader) {
                throw std::bad_alloc();
            }
            grow();
        }
        char* at = m_next;
        m_next += need;
        ++m_handedOut;
        *reinterpret_cast<Block**>(at) = m_block;
        return at + kHeader;
    }

    static void deallocate(void* pointer, std::size_t bytes) noexcept {
        Block* block = *reinterpret_cast<Block**>(static_cast<char*>(pointer) - kHeader);
        // Freed space is never handed out again: under AddressSanitizer a
        // later use of it is reported like a use of freed heap memory.
        ASAN_POISON_MEMORY_REGION(pointer, bytes);
        release(block, 1);
    }

private:
    static constexpr std::size_t kAlign = 16;
    static constexpr std::size_t kHeader = 16;
    static constexpr std::size_t kFirstBlock = 4096;
    static constexpr std::size_t kMaxBlock = 64 * 1024;
    // Starting count of a block in use: the arena settles its share (this
    // less what it handed out) when it moves on, so handing out needs no
    // atomic operation.
    static constexpr std::uint64_t kOpen = std::uint64_t{1} << 62;

    struct alignas(kAlign) Block {
        std::atomic<std::uint64_t> count{kOpen};
    };

    static void release(Block* block, std::uint64_t n) noexcept {
        if (block->count.fetch_sub(n, std::memory_order_acq_rel) == n) {
            block->~Block();
            ::operator delete(static_cast<void*>(block));
        }
    }

    void retire() noexcept {
        if (m_block != nullptr) {
            release(m_block, kOpen - m_handedOut);
            m_block = nullptr;
        }
    }

    void grow() {
        retire();
        const std::size_t size = m_nextSize;
        if (m_nextSize < kMaxBlock) {
            m_nextSize *= 2;
        }
        char* memory = static_cast<char*>(::operator new(size));
        m_block = new (memory) Block;
        m_handedOut = 0;
        m_next = memory + sizeof(Block);
        m_end = memory + size;
    }

    Block* m_block = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::uint64_t m_handedOut = 0;
    std::size_t m_nextSize = kFirstBlock;
};

// Allocator for std::allocate_shared over a NodeArena. Allocating needs the
// arena alive; freeing does not (it reads the block from the header), so
// the copy kept in a shared_ptr's control block may outlive the arena.
template <typename T>
class NodeArenaAllocator {
public:
    using value_type = T;

    explicit NodeArenaAllocator(NodeArena* arena) noexcept : m_arena(arena) {}
    template <typename U>
    NodeArenaAllocator(const NodeArenaAllocator<U>& other) noexcept : m_arena(other.m_arena) {}

    T* allocate(std::size_t n) { return static_cast<T*>(m_arena->allocate(n * sizeof(T))); }
    void deallocate(T* pointer, std::size_t n) noexcept {
        NodeArena::deallocate(pointer, n * sizeof(T));
    }

    template <typename U>
    bool operator==(const NodeArenaAllocator<U>& other) const noexcept {
        return m_arena == other.m_arena;
    }

    NodeArena* m_arena;
};

}  // namespace zor::webapi::detail
