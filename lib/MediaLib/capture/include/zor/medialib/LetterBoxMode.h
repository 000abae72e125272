#pragma once

#include <cstdint>

namespace zor::medialib {

// How a picture is fitted into its view. Any other non-zero value places the
// picture as LETTERBOX_ALIGNED does.
enum LetterBoxMode : std::int32_t {
    LETTERBOX_NONE = 0,      // stretched over the whole view
    LETTERBOX_CENTERED = 1,  // aspect kept, centred
    LETTERBOX_ALIGNED = 2,   // aspect kept, touching the right or bottom edge
    LETTERBOX_PREVIEW = 3,   // as LETTERBOX_CENTERED
};

}  // namespace zor::medialib
