#pragma once

#include <memory>

// The idle inhibitor. SystemUi's worker thread calls OnInhibit while
// `inhibited` is false and then sets it, OnUninhibit while it is true and
// then clears it; the calls may block on the platform.
class SystemIdle {
public:
    virtual ~SystemIdle() = default;
    virtual void OnInhibit() = 0;
    virtual void OnUninhibit() = 0;

    bool inhibited = false;
};

// The platform's inhibitor, not inhibiting.
std::shared_ptr<SystemIdle> CreateSystemIdle();
