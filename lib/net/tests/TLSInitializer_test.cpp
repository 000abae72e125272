#include "zor/net/TLSInitializer.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zor::net {
namespace {

using namespace std::chrono_literals;

TEST(TLSInitializerTest, LocksSerialiseThreadsWhileTheInstanceLives) {
    // Without an instance the callback touches nothing.
    TLSInitializer::OpenSSL_locking_function(CRYPTO_LOCK, 0, __FILE__, __LINE__);

    g_TLSInitializer = std::make_shared<TLSInitializer>();
    ASSERT_GE(g_TLSInitializer->lock_count(), 1u);
    TLSInitializer::OpenSSL_locking_function(CRYPTO_LOCK, 0, __FILE__, __LINE__);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        TLSInitializer::OpenSSL_locking_function(CRYPTO_LOCK, 0, __FILE__, __LINE__);
        taken = true;
        TLSInitializer::OpenSSL_locking_function(CRYPTO_UNLOCK, 0, __FILE__, __LINE__);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(taken);  // held by this thread
    // Any thread may give a lock back.
    TLSInitializer::OpenSSL_locking_function(CRYPTO_UNLOCK, 0, __FILE__, __LINE__);
    other.join();
    EXPECT_TRUE(taken);

    // Numbers outside the table are ignored.
    TLSInitializer::OpenSSL_locking_function(CRYPTO_LOCK, -1, __FILE__, __LINE__);
    TLSInitializer::OpenSSL_locking_function(
        CRYPTO_LOCK, static_cast<int>(g_TLSInitializer->lock_count()), __FILE__, __LINE__);

    // After the instance has gone OpenSSL may still call: nothing happens,
    // and the library stays usable by the next instance.
    g_TLSInitializer.reset();
    TLSInitializer::OpenSSL_locking_function(CRYPTO_LOCK, 0, __FILE__, __LINE__);
    TLSInitializer::OpenSSL_locking_function(CRYPTO_LOCK, 0, __FILE__, __LINE__);
    g_TLSInitializer = std::make_shared<TLSInitializer>();
    TLSInitializer::OpenSSL_locking_function(CRYPTO_LOCK, 0, __FILE__, __LINE__);
    TLSInitializer::OpenSSL_locking_function(CRYPTO_UNLOCK, 0, __FILE__, __LINE__);
    g_TLSInitializer.reset();
}

}  // namespace
}  // namespace zor::net
