#include "PulseRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PulseAudioServer.h"
#include "TestFiles.h"

namespace zor::platform::test {

using zor::test::RunTool;
using zor::test::ShellQuote;

std::string MakeToneFile(const zor::test::TempDir& dir, const std::string& name, int hz,
                         double seconds) {
    const std::string path = dir.Path(name);
    const auto r = RunTool("ffmpeg -nostdin -loglevel error -y -f lavfi -i " +
                           ShellQuote("sine=frequency=" + std::to_string(hz) +
                                      ":sample_rate=48000:duration=" + std::to_string(seconds)) +
                           " -ac 1 -c:a pcm_s16le " + ShellQuote(path) + " 2>&1");
    if (r.status != 0) {
        ADD_FAILURE() << r.output;
    }
    return path;
}

std::vector<std::int16_t> RecordMonitor(const zor::test::TempDir& dir, double seconds,
                                        const std::string& monitor) {
    const std::string path = dir.Path("monitor.raw");
    const auto bytes = static_cast<long>(seconds * 48000) * 2;
    RunTool("parec --device=" + ShellQuote(monitor) +
                " --latency-msec=20 --format=s16le --rate=48000 --channels=1 --raw | head -c " +
                std::to_string(bytes) + " > " + ShellQuote(path),
            20);
    const std::string data = zor::test::ReadWholeFile(path);
    std::vector<std::int16_t> samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

double ToneShare(const std::vector<std::int16_t>& samples, double hz, double rate) {
    const double w = 2 * M_PI * hz / rate;
    double s1 = 0, s2 = 0, power = 0;
    for (std::int16_t v : samples) {
        const double x = v;
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        power += x * x;
    }
    if (power <= 0) {
        return 0;
    }
    const double tone = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * tone / (double(samples.size()) * power);
}

}  // namespace zor::platform::test
