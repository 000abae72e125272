#pragma once

// The reason codes the CSTA documents return.
#include "conference/ConferenceServiceTypes.h"
#include "conference/ConferenceTypes.h"
#include "conference/ParticipantTypes.h"
