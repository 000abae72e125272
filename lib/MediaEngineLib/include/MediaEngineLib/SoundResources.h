#pragma once

#include <string>

// The path of a bundled sound ("InboundCallRing.wav", "DialTone_US.wav"),
// looked up beside the loaded libVelmora: the installed share folder, then the
// build tree's "sounds". Empty when it is in neither or the name is not a
// plain file name.
std::string FindSoundResource(const std::string& name);
