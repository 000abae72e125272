#pragma once

#include "zor/medialib/Error.h"

class mem_block;

namespace zor::medialib {

class Media;

// How a capture or playback engine hands its output to the filter that owns
// it. Not owned by the engine, nor deleted through this interface.
class MLPushInterface {
public:
    virtual Error DeliverStart() = 0;
    virtual void DeliverStop() = 0;
    virtual Error DeliverMediaChange(const Media& media) = 0;
    virtual Error DeliverFrame(mem_block* block) = 0;

protected:
    ~MLPushInterface() = default;
};

}  // namespace zor::medialib
