#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "TestFiles.h"

namespace facade::test {

// Plays a 1 kHz tone at half of full scale for three seconds on the sink
// "spk" of the test's PulseAudio daemon, on a thread the caller joins.
inline std::thread PlayToneOnSpk() {
    return std::thread([] {
        const zor::test::ToolResult played = zor::test::RunTool(
            "python3 -c 'import math,struct,sys; sys.stdout.buffer.write(b\"\".join("
            "struct.pack(\"<h\", int(16383*math.sin(2*math.pi*1000*i/48000))) "
            "for i in range(3*48000)))' | pacat --device=spk --format=s16le --rate=48000 "
            "--channels=1 --raw 2>&1",
            20);
        EXPECT_EQ(played.status, 0) << played.output;
    });
}

}  // namespace facade::test
