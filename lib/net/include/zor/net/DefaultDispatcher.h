#pragma once

#include <chrono>
#include <cstdint>

#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {

// The engine's process-wide dispatcher "DefDisp", on which signalling,
// endpoint and facade work runs. Reference counted: the first AddRef creates
// it (priority class Highest, watched by a deadlock detector that ends the
// process when it stops answering for kWatchdogTimeout), the last Release
// destroys it after the work queued so far has run. A last Release on the
// dispatcher's own thread hands the destruction to another thread, which the
// next first AddRef and the process's exit wait for.
class DefaultDispatcher {
public:
    static constexpr const char* kName = "DefDisp";
    static constexpr std::chrono::seconds kWatchdogTimeout{30};

    static IOChannelDispatcher& AddRef();
    static void Release();
    // The dispatcher while referenced, else null.
    static IOChannelDispatcher* Get();
    static std::int64_t GetRefCount();
};

}  // namespace zor::net
