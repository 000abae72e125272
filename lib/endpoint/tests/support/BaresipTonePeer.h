#pragma once

// baresip as a tone peer inside the test's namespace: it plays a tone from a
// file, plays what it decodes into a null sink of our daemon (which paces
// the decoding) and dumps it (sndfile) under <dir>/dumps.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "IsolatedNetwork.h"
#include "ToneWav.h"

namespace endpoint::test {

struct TonePeerSpec {
    std::string dir;
    int hz = 440;
    unsigned rate = 8000;
    unsigned channels = 1;
    double amplitude = 16384;
    // Loaded before aufile, alsa and sndfile, each "name.so".
    std::vector<std::string> modules{"opus.so", "g722.so"};
    std::string sink = "peer";
    // False where the test loaded the sink once for several peers.
    bool loadSink = true;
};

// Fills `options` for `spec`: directory, 150 s, the tone file source, the
// sink, the veth media address and the modules with the dump path.
inline void TonePeerOptions(const TonePeerSpec& spec, zor::sip::test::BaresipOptions* options) {
    std::filesystem::create_directories(spec.dir + "/dumps");
    const std::string source = spec.dir + "/tone.wav";
    WriteToneWav(source, spec.hz, spec.rate, spec.channels, 120, spec.amplitude);
    if (spec.loadSink) {
        const auto sink = zor::test::RunTool(
            "pactl load-module module-null-sink sink_name=" + spec.sink + " 2>&1");
        ASSERT_EQ(sink.status, 0) << sink.output;
    }
    options->directory = spec.dir;
    options->seconds = 150;
    options->audioSource = "aufile," + source;
    options->audioPlayer = "alsa,pulse:DEVICE=" + spec.sink;
    options->mediaAddress = zor::net::test::IsolatedVeth::kAddress;
    std::string config;
    for (const std::string& module : spec.modules) {
        config += "module\t" + module + "\n";
    }
    options->extraConfig = config +
                           "module\taufile.so\nmodule\talsa.so\nmodule\tsndfile.so\nsnd_path\t" +
                           spec.dir + "/dumps\n";
}

}  // namespace endpoint::test
