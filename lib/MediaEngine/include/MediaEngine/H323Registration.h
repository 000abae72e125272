#pragma once

// The endpoint's H.323 registration as the facade sees it. The desktop
// endpoint has none: it hands out an empty pointer.
class H323Registration {
public:
    virtual ~H323Registration() = 0;
};

inline H323Registration::~H323Registration() = default;
