#pragma once

#include <cstddef>

namespace zor::base::json {

class NodeArena;

// While one is open on a thread, the releases that thread makes of the nodes
// of one arena are counted here and handed to the arena in one operation when
// it closes, instead of one atomic operation per node. Opening one while one
// is open already does nothing.
class ReleaseBatch {
public:
    ReleaseBatch() noexcept : m_open(t_open == nullptr) {
        if (m_open) {
            t_open = this;
        }
    }
    ~ReleaseBatch();
    ReleaseBatch(const ReleaseBatch&) = delete;
    ReleaseBatch& operator=(const ReleaseBatch&) = delete;

    // Counts one release of a node of arena in the open batch; false when
    // there is none or it counts for another arena.
    static bool take(NodeArena* arena) noexcept {
        ReleaseBatch* batch = t_open;
        if (batch == nullptr) {
            return false;
        }
        if (batch->m_arena != arena) {
            if (batch->m_arena != nullptr) {
                return false;
            }
            batch->m_arena = arena;
        }
        ++batch->m_count;
        return true;
    }

private:
    // The library is loaded with the program, so the batch pointer can live
    // in the static TLS block: no lookup call per release.
    static inline constinit thread_local ReleaseBatch* t_open
        __attribute__((tls_model("initial-exec"))) = nullptr;

    bool m_open;
    NodeArena* m_arena = nullptr;
    std::size_t m_count = 0;
};

}  // namespace zor::base::json
