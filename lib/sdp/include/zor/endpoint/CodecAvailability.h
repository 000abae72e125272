#pragma once

// Which payload classes this engine can code. The media library implements
// it and the endpoint installs the instance; tests install their own. With
// none installed every payload counts as available. Streams leave
// unavailable payloads out of their lists, so offers and answers skip them.

#include <memory>

#include "zor/medialib/PayloadClass.h"

namespace endpoint {

class CodecAvailability {
public:
    virtual ~CodecAvailability() = default;

    // Null while none is installed. Safe from any thread.
    static std::shared_ptr<CodecAvailability> GetInstance();
    // Installs (or with null, removes) the process's instance.
    static void SetInstance(std::shared_ptr<CodecAvailability> instance);
    // The installed instance's answer; true with none installed.
    static bool IsPayloadAvailable(zor::medialib::PayloadClass payloadClass, unsigned clockRate);

    virtual bool IsAvailable(zor::medialib::PayloadClass payloadClass,
                             unsigned clockRate) const = 0;
};

}  // namespace endpoint
