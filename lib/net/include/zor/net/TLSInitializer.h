#pragma once

#include <memory>
#include <vector>

namespace zor::base {
class BinarySemaphore;
}

namespace zor::net {

// Prepares OpenSSL for the process: error texts, algorithms, and a lock table
// for libraries that ask their user for locks. The engine keeps exactly one
// instance in g_TLSInitializer for as long as its default dispatcher lives;
// every certificate, TLS channel and HTTPS exchange lives inside that time.
//
// OpenSSL 3 locks for itself and cannot be initialised a second time in one
// process, so the destructor leaves the library initialised (it is cleaned
// up at process exit) and the locking callback is never installed there.
class TLSInitializer {
public:
    TLSInitializer();
    ~TLSInitializer();

    TLSInitializer(const TLSInitializer&) = delete;
    TLSInitializer& operator=(const TLSInitializer&) = delete;

    // Takes (mode with the lock bit) or gives back lock `n` of the process's
    // instance; does nothing without an instance or for a number outside its
    // table. The locks have no owner: any thread may give one back.
    static void OpenSSL_locking_function(int mode, int n, const char* file, int line);

    // Releases the calling thread's OpenSSL state (its random generators and
    // error queue) at once, rather than in a key destructor at thread exit
    // that may still run while the process ends. For a thread about to end.
    static void ReleaseThreadState();

    // Locks in the table (the library's count of locks).
    std::size_t lock_count() const { return m_locks.size(); }

private:
    std::vector<std::unique_ptr<base::BinarySemaphore>> m_locks;
};

}  // namespace zor::net

// The process's instance; empty while no engine dispatcher exists.
extern std::shared_ptr<zor::net::TLSInitializer> g_TLSInitializer;
