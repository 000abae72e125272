#pragma once

namespace zor::platform {
struct SystemPaths;
}

// The machine's processor core counts, read once per process and cached; the
// video and audio components size their worker pools with them. May be called
// from any thread: concurrent first calls read the value once.
class CPUInfo {
public:
    // Physical cores. Throws what ProcCPUInfo throws; a failed read is tried
    // again by the next call.
    static unsigned GetNumberOfCPUCores();
    // Logical cores (hardware threads).
    static unsigned GetNumberOfLogicalCores();
    // No effect on this platform.
    static void BindThreadToCore(unsigned core);

    // Forgets both counts; later reads look under `paths`.
    static void ResetForTest(const zor::platform::SystemPaths& paths);
};
