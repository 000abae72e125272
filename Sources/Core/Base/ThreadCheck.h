// The GUI-thread check of public entries: in builds with assertions (no
// NDEBUG) a call on another thread logs the place and aborts.
#pragma once

namespace orvo {

// True on the thread of the QCoreApplication instance; false without one.
bool isGuiThread();

[[noreturn]] void failGuiThreadCheck(const char* function, const char* file, int line);

}  // namespace orvo

#ifdef NDEBUG
#define ORVO_DCHECK_GUI_THREAD() static_cast<void>(0)
#else
#define ORVO_DCHECK_GUI_THREAD()                  \
    (::orvo::isGuiThread() ? static_cast<void>(0) \
                           : ::orvo::failGuiThreadCheck(__func__, __FILE__, __LINE__))
#endif
