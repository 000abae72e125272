#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <cstdint>

namespace zor::medialib {

// Pass-through put-buffer filter that records the last control call that
// went through it: 1 media change, 2 start, 0 stop (or none yet).
class FilterChainDebug : public put_buffer_filter {
public:
    const char* GetFilterName() const override { return "FilterChainDebug"; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override {
        state = 1;
        return put_buffer_filter::OnMediaChange(pin, media);
    }
    Error OnStart(IMediaPin* pin) override {
        state = 2;
        return put_buffer_filter::OnStart(pin);
    }
    void OnStop(IMediaPin* pin) override {
        state = 0;
        put_buffer_filter::OnStop(pin);
    }

    std::int32_t state = 0;
};

}  // namespace zor::medialib
