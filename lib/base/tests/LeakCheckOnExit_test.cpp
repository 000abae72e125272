#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kMaxChunks = 200000;
void* g_chunks[kMaxChunks];

// In a forked child: puts this thread's block for a dlopened module 16 bytes
// past a page boundary, then runs the leak check. 0 when the check ran.
int CheckWithBlockAtPageOffset16() {
    void* module = dlopen(DYNAMIC_TLS_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return 10;
    }
    auto value = reinterpret_cast<long* (*)()>(dlsym(module, "DynamicTlsValue"));
    if (value == nullptr) {
        return 11;
    }
    // The block is as small as the module's TLS: it comes next from the same
    // size class, one step on from the chunks taken here.
    int n = 0;
    for (; n < kMaxChunks; ++n) {
        g_chunks[n] = std::malloc(sizeof(long));
        if (n > 0) {
            const auto p = reinterpret_cast<std::intptr_t>(g_chunks[n]);
            const auto step = p - reinterpret_cast<std::intptr_t>(g_chunks[n - 1]);
            if ((p + step) % 4096 == 16) {
                break;
            }
        }
    }
    if (reinterpret_cast<std::uintptr_t>(value()) % 4096 != 16) {
        return 12;
    }
    // Dies in the tracer when the block's range is misread.
    __lsan_do_recoverable_leak_check();
    for (int i = 0; i <= n && i < kMaxChunks; ++i) {
        std::free(g_chunks[i]);
    }
    return 0;
}
#endif

TEST(LeakCheckOnExit, ScansADynamicTlsBlockAtAnyHeapOffset) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer builds only";
#else
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        _exit(CheckWithBlockAtPageOffset16());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "leak check died with signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 12) << "the block did not land 16 bytes past a page";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
