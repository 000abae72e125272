#include "zor/medialib/object_pool_mem_block.h"

#include "zor/base/non_blocking/queue.h"
#include "zor/platform/AlignedMemory.h"

#include <atomic>
#include <new>

// Idle raw memory of one kind of object. Returning threads reserve a place
// in `count` before pushing, so the store never holds more than kMaxIdle.
struct object_pool_mem_block_with_shared_data::store {
    using release_fn = void (*)(void*);

    explicit store(release_fn freeMemory) : release(freeMemory) {}
    ~store() {
        while (void** p = idle.front()) {
            release(*p);
            idle.pop();
        }
    }

    // Any thread: keeps the memory when there is room, else frees it.
    void give_back(void* memory) {
        if (count.fetch_add(1, std::memory_order_acq_rel) >= kMaxIdle) {
            count.fetch_sub(1, std::memory_order_acq_rel);
            release(memory);
            return;
        }
        idle.push(std::move(memory));
    }

    // Owner thread: idle memory or null.
    void* take() {
        void** p = idle.front();
        if (p == nullptr) {
            return nullptr;
        }
        void* memory = *p;
        idle.pop();
        count.fetch_sub(1, std::memory_order_acq_rel);
        return memory;
    }

    zor::base::non_blocking::queue<void*, kMaxIdle> idle;
    std::atomic<std::size_t> count{0};
    release_fn release;
};

namespace {

using pool = object_pool_mem_block_with_shared_data;

void FreeObjectMemory(void* p) {
    ::operator delete(p);
}

void FreeBufferMemory(void* p) {
    zor::platform::AlignedFree(p);
}

template <class T>
void ReturnObject(T* object, const std::weak_ptr<pool::store>& weakStore) {
    object->~T();
    if (auto s = weakStore.lock()) {
        s->give_back(object);
    } else {
        ::operator delete(object);
    }
}

template <class T, class... Args>
T* MakeObject(pool::store& s, Args&&... args) {
    void* memory = s.take();
    if (memory == nullptr) {
        memory = ::operator new(sizeof(T));
    }
    try {
        return new (memory) T(std::forward<Args>(args)...);
    } catch (...) {
        ::operator delete(memory);
        throw;
    }
}

// Owner of a chain: destroys the head, then each chained block in order.
struct chain_deleter {
    std::weak_ptr<pool::store> heads;
    std::weak_ptr<pool::store> blocks;

    void operator()(shared_mem_block_with_shared_data* head) const {
        mem_block* next = head->next;
        ReturnObject(head, heads);
        while (next != nullptr) {
            auto* block = static_cast<mem_block_with_shared_data*>(next);
            next = block->next;
            ReturnObject(block, blocks);
        }
    }
};

// Allocates the control blocks of the chain heads' shared pointers from a
// store (taking on the pool's owner thread), so a steady flow of heads
// allocates nothing.
template <class T>
struct control_allocator {
    using value_type = T;

    explicit control_allocator(std::weak_ptr<pool::store> s) : controls(std::move(s)) {}
    template <class U>
    control_allocator(const control_allocator<U>& other) : controls(other.controls) {}

    T* allocate(std::size_t n) {
        if (n == 1) {
            if (auto s = controls.lock()) {
                if (void* memory = s->take()) {
                    return static_cast<T*>(memory);
                }
            }
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1) {
            if (auto s = controls.lock()) {
                s->give_back(p);
                return;
            }
        }
        ::operator delete(p);
    }
    // Equal when they share a store: memory one takes, the other may give back.
    template <class U>
    bool operator==(const control_allocator<U>& other) const noexcept {
        return !controls.owner_before(other.controls) && !other.controls.owner_before(controls);
    }

    std::weak_ptr<pool::store> controls;
};

}  // namespace

pool::object_pool_mem_block_with_shared_data()
    : m_heads(std::make_shared<store>(&FreeObjectMemory)),
      m_blocks(std::make_shared<store>(&FreeObjectMemory)),
      m_buffers(std::make_shared<store>(&FreeBufferMemory)),
      m_controls(std::make_shared<store>(&FreeObjectMemory)) {}

pool::~object_pool_mem_block_with_shared_data() = default;

std::shared_ptr<std::uint8_t> pool::take_data(std::size_t size) {
    if (size > kBufferSize) {
        std::uint8_t* exact = zor::platform::AlignedMalloc(size);
        if (exact == nullptr) {
            return nullptr;
        }
        return std::shared_ptr<std::uint8_t>(exact, ippi_free());
    }
    auto* buffer = static_cast<std::uint8_t*>(m_buffers->take());
    if (buffer == nullptr) {
        buffer = zor::platform::AlignedMalloc(kBufferSize);
        if (buffer == nullptr) {
            return nullptr;
        }
    }
    std::weak_ptr<store> weakStore = m_buffers;
    return std::shared_ptr<std::uint8_t>(buffer, [weakStore](std::uint8_t* p) {
        if (auto s = weakStore.lock()) {
            s->give_back(p);
        } else {
            zor::platform::AlignedFree(p);
        }
    });
}

std::shared_ptr<shared_mem_block_with_shared_data> pool::shared_mem_alloc_block_with_shared_data(
    std::shared_ptr<std::uint8_t> buffer, std::uint32_t length, mem_block_type type) {
    auto* head =
        MakeObject<shared_mem_block_with_shared_data>(*m_heads, std::move(buffer), length, type);
    return std::shared_ptr<shared_mem_block_with_shared_data>(
        head, chain_deleter{m_heads, m_blocks}, control_allocator<char>(m_controls));
}

std::shared_ptr<shared_mem_block_with_shared_data> pool::shared_mem_alloc_block_with_shared_data(
    std::size_t size, mem_block_type type) {
    auto data = take_data(size);
    auto length = data ? static_cast<std::uint32_t>(size) : 0u;
    return shared_mem_alloc_block_with_shared_data(std::move(data), length, type);
}

mem_block_with_shared_data* pool::mem_alloc_block_with_shared_data(
    std::shared_ptr<std::uint8_t> buffer, std::uint32_t length, mem_block_type type) {
    return MakeObject<mem_block_with_shared_data>(*m_blocks, std::move(buffer), length, type);
}

mem_block_with_shared_data* pool::mem_alloc_block_with_shared_data(std::size_t size,
                                                                   mem_block_type type) {
    auto data = take_data(size);
    auto length = data ? static_cast<std::uint32_t>(size) : 0u;
    return mem_alloc_block_with_shared_data(std::move(data), length, type);
}

namespace {

void CopyAllFields(mem_block_with_shared_data& dst, const mem_block& src) {
    if (const auto* shared = dynamic_cast<const mem_block_with_shared_data*>(&src)) {
        dst.shared_data = shared->shared_data;
    }
    dst.data = src.data;
    dst.length = src.length;
    dst.time = src.time;
    dst.type = src.type;
    dst.flags = src.flags;
    dst.sequence_number = src.sequence_number;
    dst.timestamp = src.timestamp;
    dst.ssrc = src.ssrc;
    dst.csrcs = src.csrcs;
    dst.payload_type = src.payload_type;
    dst.audio_level = src.audio_level;
    dst.active_speaker = src.active_speaker;
    dst.frame_info = src.frame_info;
    dst.callback = src.callback;
}

}  // namespace

std::shared_ptr<shared_mem_block_with_shared_data> pool::deep_clone(
    const shared_mem_block_with_shared_data& source) {
    auto head = shared_mem_alloc_block_with_shared_data(nullptr, 0, source.type);
    CopyAllFields(*head, source);
    head->attached = source.attached;
    mem_block* tail = head.get();
    for (const mem_block* b = source.next; b != nullptr; b = b->next) {
        // Linked at once, so the head's owner frees it should a later step throw.
        auto* copy = mem_alloc_block_with_shared_data(nullptr, 0, b->type);
        tail->next = copy;
        tail = copy;
        CopyAllFields(*copy, *b);
    }
    return head;
}

std::size_t pool::idle_heads() const {
    return m_heads->count.load();
}

std::size_t pool::idle_blocks() const {
    return m_blocks->count.load();
}

std::size_t pool::idle_buffers() const {
    return m_buffers->count.load();
}
