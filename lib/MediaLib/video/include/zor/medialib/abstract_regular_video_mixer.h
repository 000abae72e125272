#pragma once

#include "zor/medialib/abstract_video_mixer.h"

namespace zor::medialib {

// A mixer that composes its panels by one layout.
class abstract_regular_video_mixer : public abstract_video_mixer {
public:
    ~abstract_regular_video_mixer() override = default;
};

}  // namespace zor::medialib
