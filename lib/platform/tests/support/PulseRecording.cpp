#include "PulseRecording.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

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
            static_cast<int>(seconds) + 20);
    const std::string data = zor::test::ReadWholeFile(path);
    std::vector<std::int16_t> samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

MonitorRecorder::MonitorRecorder(const zor::test::TempDir& dir, const std::string& monitor)
    : m_path(dir.Path("background-monitor.raw")) {
    // Made before fork: only async-signal-safe calls run in the child.
    const std::string command = "exec parec --device=" + ShellQuote(monitor) +
                                " --latency-msec=20 --format=s16le --rate=48000 --channels=1"
                                " --raw > " +
                                ShellQuote(m_path);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

MonitorRecorder::~MonitorRecorder() {
    Stop();
}

bool MonitorRecorder::Started(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Samples().empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::int16_t> MonitorRecorder::Samples() const {
    const std::string data = zor::test::ReadWholeFile(m_path);
    std::vector<std::int16_t> samples(data.size() / 2);
    if (!samples.empty()) {
        std::memcpy(samples.data(), data.data(), samples.size() * 2);
    }
    return samples;
}

std::vector<std::int16_t> MonitorRecorder::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    return Samples();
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
