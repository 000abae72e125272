#pragma once

// The ICE handlers for the STUN filters' sources. The handlers' header and
// the STUN codec's types both declare MS_STREAM_AUDIO, _VIDEO and _DATA in
// zor::fwt (constants there, enumerators here) with the same values; the
// STUN filters use neither, so the handlers' copies are renamed while their
// header is read.
#define MS_STREAM_AUDIO ICE_HANDLERS_MS_STREAM_AUDIO
#define MS_STREAM_VIDEO ICE_HANDLERS_MS_STREAM_VIDEO
#define MS_STREAM_DATA ICE_HANDLERS_MS_STREAM_DATA
#include "zor/fwt/IceCandidateHandlers.h"
#undef MS_STREAM_AUDIO
#undef MS_STREAM_VIDEO
#undef MS_STREAM_DATA
