#pragma once

// The main video's Microsoft video source requests as the media session
// control keeps them: the request in force, which the desktop handler
// applies to the encoder.

#include "zor/medialib/mem_block.h"

struct VSRVideoState {
    // Cleared, with the request, each time the main video channel starts.
    bool started = false;
    zor::medialib::MSVideoSourceRequest request;
};
