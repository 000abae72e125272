#pragma once

#include <cstdint>

#include "MediaEngine/MediaEngine.h"

namespace zor::net {
class IOChannelDispatcher;
}

// The engine's references on the process-wide dispatcher "DefDisp" (owned by
// zor::net::DefaultDispatcher). The first reference also brings up the TLS
// library state (g_TLSInitializer), the SRTP library and the asynchronous DNS
// service; the last takes them down again. Never release the last reference
// on "DefDisp" itself.
class MediaEngine::DefaultDispatcher {
public:
    DefaultDispatcher() = delete;

    // Throws std::exception when the lock cannot be taken.
    static void AddRef();
    static void Release();
    // "DefDisp" while referenced, else null.
    static zor::net::IOChannelDispatcher* Get();
    static std::int32_t GetRefCount();
};
