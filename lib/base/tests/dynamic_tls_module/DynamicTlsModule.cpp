// A module with one thread-local of the general dynamic model: a thread's
// first use of it has glibc malloc the thread's block for this module.
thread_local long t_value;

extern "C" __attribute__((visibility("default"))) long* DynamicTlsValue() {
    return &t_value;
}
