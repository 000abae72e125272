#pragma once

#include "zor/medialib/FilterTemplates.h"

namespace zor::medialib {

// Passes media changes, start, stop and frames from "in" to "out" unchanged;
// a fixed joint a graph can re-wire behind.
class PassThruSourceFilter : public put_buffer_filter {
public:
    PassThruSourceFilter() { in_pin.pass_through(&out_pin); }
    const char* GetFilterName() const override { return "PassThruSourceFilter"; }
};

}  // namespace zor::medialib
