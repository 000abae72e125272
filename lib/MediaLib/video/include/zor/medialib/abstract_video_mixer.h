#pragma once

#include "zor/medialib/knowledge_consumer.h"
#include "zor/medialib/video_mixer_interface.h"

namespace zor::medialib {

// A video mixer configured from settings.
class abstract_video_mixer : public video_mixer_interface, public knowledge_consumer {
public:
    ~abstract_video_mixer() override = default;
};

}  // namespace zor::medialib
