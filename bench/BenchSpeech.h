// Recorded speech for audio benches: both parties of a call send it, so
// each side's Opus coder meets the same signal (on a tone libopus picks
// CELT for an application-audio peer and the hybrid mode for our voice
// signal, three times the coding work).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zor::bench {

// A recorded prompt, 73 s.
inline const std::string kSpeechPrompt =
    "/usr/share/asterisk/sounds/en_US_f_Allison/demo-instruct.g722";

// The prompt as a WAV file in `dir`, at `rate` and `channels`, repeated to
// last at least `seconds`; empty when it cannot be made (callers then send
// tones).
inline std::string SpeechWav(const std::string& dir, unsigned rate, unsigned channels,
                             int seconds) {
    const std::string path = dir + "/speech_" + std::to_string(rate) + "_" +
                             std::to_string(channels) + ".wav";
    const int loops = seconds / 73 + 1;
    const std::string command = "ffmpeg -nostdin -loglevel error -y -stream_loop " +
                                std::to_string(loops) + " -f g722 -i " + kSpeechPrompt + " -ar " +
                                std::to_string(rate) + " -ac " + std::to_string(channels) +
                                " -c:a pcm_s16le " + path;
    const bool ok =
        ::access(kSpeechPrompt.c_str(), R_OK) == 0 && std::system(command.c_str()) == 0;
    if (!ok) {
        std::fprintf(stderr, "no speech file (%s): the calls send tones\n", command.c_str());
    }
    return ok ? path : std::string();
}

}  // namespace zor::bench
