#pragma once

#include <cstdint>
#include <vector>

namespace zor::test {

// A deterministic speech-like test signal: a glottal pulse train with a
// wandering pitch (100-220 Hz) through three moving formant resonators,
// breath noise, and syllables of about 200 ms separated by short pauses.
// Peaks stay near -6 dBFS.
std::vector<std::int16_t> SpeechLikeSignal(int sampleRate, int samples, unsigned seed = 1);

}  // namespace zor::test
