// Compiled into every sanitized executable: the defaults its runtime reads
// before ASAN_OPTIONS (which can still override them).

// The __tls_get_addr interceptor of GCC 12's and clang 14's runtimes takes a
// dynamic TLS block that starts 16 bytes past a page boundary for glibc 2.19's
// layout and reads the two words before it (heap metadata since glibc 2.25)
// as the block's range; the leak checker's tracer then crashes scanning it.
// glibc mallocs those blocks, so the heap scan reaches them without it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
