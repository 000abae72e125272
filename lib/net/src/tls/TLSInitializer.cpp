#include "zor/net/TLSInitializer.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "zor/base/Semaphore.h"

std::shared_ptr<zor::net::TLSInitializer> g_TLSInitializer;

namespace zor::net {

TLSInitializer::TLSInitializer() {
    const int count = CRYPTO_num_locks();
    m_locks.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        m_locks.push_back(std::make_unique<base::BinarySemaphore>(false));
    }
#if OPENSSL_VERSION_NUMBER < 0x10100000L
    if (CRYPTO_get_locking_callback() == nullptr) {
        CRYPTO_set_locking_callback(&TLSInitializer::OpenSSL_locking_function);
    }
    SSL_load_error_strings();
    SSL_library_init();
#else
    // Loads the error texts, ciphers and digests once per process; later
    // calls return at once.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
#endif
}

TLSInitializer::~TLSInitializer() {
#if OPENSSL_VERSION_NUMBER < 0x10100000L
    COMP_zlib_cleanup();
    ERR_remove_thread_state(nullptr);
    ERR_free_strings();
    EVP_cleanup();
    CRYPTO_cleanup_all_ex_data();
#endif
    // The callback stays installed; from now on it finds no table.
    m_locks.clear();
}

void TLSInitializer::OpenSSL_locking_function(int mode, int n, const char* file, int line) {
    const std::shared_ptr<TLSInitializer> instance = g_TLSInitializer;
    if (!instance || n < 0 || static_cast<std::size_t>(n) >= instance->m_locks.size()) {
        return;
    }
    base::BinarySemaphore& lock = *instance->m_locks[static_cast<std::size_t>(n)];
    if (mode & CRYPTO_LOCK) {
        lock.Wait();
    } else {
        lock.Unlock();
    }
}

void TLSInitializer::ReleaseThreadState() {
    OPENSSL_thread_stop();
}

}  // namespace zor::net
